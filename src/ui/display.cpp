/*
 * Holds the window pointer that the cursor and clipboard functions test before they call GLFW, and
 * fits window sizes to the monitors. The pointer is only borrowed: nothing here creates or
 * destroys the window. Clipboard text goes through text_from_utf8() before it is handed out.
 */
#include "ui/display.h"

#include <GLFW/glfw3.h>

namespace {
GLFWwindow* the_window;
constexpr int DEFAULT_WIDTH = 800;
constexpr int DEFAULT_HEIGHT = 600;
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

bool window_fit_to_monitor(int* width, int* height) {
    bool changed = false;
    if (*width <= 0 || *height <= 0) {
        *width = DEFAULT_WIDTH;
        *height = DEFAULT_HEIGHT;
        changed = true;
    }
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; i++) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        // Fitting one monitor is enough; the result then tells only whether the default size was
        // put in.
        if (mode && *width <= mode->width && *height <= mode->height) return changed;
    }
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = primary ? glfwGetVideoMode(primary) : nullptr;
    if (!mode) return changed;
    // Each side is cut by itself: 2560 x 1000 on a 1920 x 1080 monitor becomes 1920 x 1000.
    if (*width > mode->width) *width = mode->width;
    if (*height > mode->height) *height = mode->height;
    return true;
}

size_t text_from_utf8(const char* utf8, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p && n < size - 1) {
        unsigned int cp = *p;
        int extra = cp >= 0xF8 ? 0 : cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        int taken = 0;
        if (extra > 0) {
            // For the bytes C3 A9 the mask 1F leaves 3, and 3 << 6 | 29 (hex) gives E9. The
            // terminator is no continuation byte, so a sequence cut short stops there.
            unsigned int v = cp & (0x3Fu >> extra);
            while (taken < extra && (p[1 + taken] & 0xC0) == 0x80) v = v << 6 | (p[1 + taken++] & 0x3Fu);
            if (taken == extra)
                cp = v;
            else
                taken = 0;  // not a whole sequence: the byte stands for itself
        }
        p += 1 + taken;
        if (cp & 0xFF) out[n++] = static_cast<char>(cp & 0xFF);
    }
    out[n] = 0;
    return n;
}

const char* window_clipboard_text() {
    static char text[512];
    const char* utf8 = the_window ? glfwGetClipboardString(the_window) : nullptr;
    if (!utf8) return nullptr;
    text_from_utf8(utf8, text, sizeof text);
    return text;
}
