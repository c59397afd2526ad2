/*
 * Gives in-process GL tests a hidden window, the fonts and textures, and a way to copy the
 * framebuffer out. Loading, releasing and reading back act on whichever context is current, so a
 * window has to be obtained first. Loading also resets the global settings and changes the working
 * directory for its duration, which affects the whole process.
 */
#include "gl_window.h"

#include <lodepng.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "app/app.h"
#include "base/config.h"
#include "render/font.h"
#include "render/texture.h"

GLFWwindow* hidden_gl_window(int width, int height, const char* title) {
    // The size is part of the key, so one title at two sizes gives two windows. A failed set-up is
    // stored as null and is not tried again.
    static std::map<std::tuple<std::string, int, int>, GLFWwindow*> windows;
    auto key = std::make_tuple(std::string(title), width, height);
    auto found = windows.find(key);
    if (found != windows.end()) {
        if (found->second) glfwMakeContextCurrent(found->second);
        return found->second;
    }
    GLFWwindow* window = nullptr;
    if (glfwInit()) {
        clock_set_source(glfwGetTime);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(width, height, title, nullptr, nullptr);
        if (window) {
            // GLEW looks up its functions through the current context, so this must come before
            // glewInit.
            glfwMakeContextCurrent(window);
            glewExperimental = GL_TRUE;
            if (glewInit() == GLEW_OK)
                gl_clear_errors();
            else
                window = nullptr;
        }
    }
    windows[key] = window;
    return window;
}

bool gl_load_assets(int width, int height) {
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(CQ_BINARY_DIR "/resources") != 0) return false;
    config_default_settings(&settings);
    settings.xres = width;
    settings.yres = height;
    app_wire_hooks();
    font_init();
    texture_init();
    return chdir(saved) == 0;
}

void gl_release_assets() {
    texture_shutdown();
    font_shutdown();
}

std::vector<uint8_t> gl_read_pixels(int width, int height) {
    size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> raw(row * static_cast<size_t>(height)), flipped(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL delivers the bottom row first: with height 3, output row 0 comes from raw row 2.
    for (int y = 0; y < height; y++)
        memcpy(&flipped[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(height - 1 - y) * row], row);
    return flipped;
}

void gl_save_png(const std::vector<uint8_t>& rgba, int width, int height, const char* name) {
    std::string path = std::string(CQ_BINARY_DIR) + "/" + name;
    lodepng_encode32_file(path.c_str(), rgba.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
}
