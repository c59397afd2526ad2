// A hidden GLFW window for the GL tests that draw without the client: the
// context made current with GLEW loaded, and the framebuffer read back top row
// first, as the pixel checks and PNG files want it.
#pragma once

#include "render/gl.h"  // GLEW before GLFW's own GL header

#include <GLFW/glfw3.h>

#include <cstdint>
#include <vector>

// A hidden window of width x height with its context made current, or null
// when GLFW, the window or GLEW cannot be set up. Each title gets one window
// for the whole run (a test file keeps its own context and GL state). The
// windows are never destroyed: terminating GLFW unloads the driver, whose
// leftovers would then show up as leaks with no module to attribute them to.
GLFWwindow* hidden_gl_window(int width, int height, const char* title);

// The bottom-left width x height pixels of the current framebuffer, RGBA,
// top row first.
std::vector<uint8_t> gl_read_pixels(int width, int height);

// Loads the fonts and pictures of the build's asset tree into the current
// context (font_init, texture_init) with the settings at their defaults for a
// width x height window; the working directory is left as it was. False when
// the asset tree cannot be entered.
bool gl_load_assets(int width, int height);
// Releases them in the current context, which must be the one that loaded
// them, so that the next test file loads its own without leaking.
void gl_release_assets();

// Writes RGBA pixels (top row first) as the PNG `name` in the build directory,
// for looking at after a run.
void gl_save_png(const std::vector<uint8_t>& rgba, int width, int height, const char* name);
