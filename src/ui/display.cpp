#include "ui/display.h"

#include <GLFW/glfw3.h>

namespace {
GLFWwindow* the_window;
}  // namespace

void display_set_window(GLFWwindow* window) {
    the_window = window;
}

GLFWwindow* window_handle() {
    return the_window;
}

void window_capture_cursor(bool captured) {
    if (!the_window) return;
    glfwSetInputMode(the_window, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}
