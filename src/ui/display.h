// The one window as the screens see it: its handle (for the windowing
// library's calls the screens make: title, key names, clipboard, cursor) and
// the cursor capture. The window layer (app/window) sets the handle at
// start-up; without a window the handle is null and capturing does nothing.
//
// Main thread only.
#pragma once

struct GLFWwindow;

void display_set_window(GLFWwindow* window);
GLFWwindow* window_handle();

// Captures (hides and locks) or releases the mouse cursor.
void window_capture_cursor(bool captured);
