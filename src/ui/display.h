// The one window as the screens see it: its handle (for the windowing
// library's calls the screens make: title, key names, clipboard, cursor), the
// cursor capture, the clipboard's text and fitting a size to the monitor. The window layer (app/window) sets the handle at
// start-up; without a window the handle is null and capturing does nothing.
//
// Main thread only.
#pragma once

#include <cstddef>

struct GLFWwindow;

void display_set_window(GLFWwindow* window);
GLFWwindow* window_handle();

// Captures (hides and locks) or releases the mouse cursor.
void window_capture_cursor(bool captured);

// Makes a window size fit a monitor: a size that fits no connected monitor's
// current video mode is cut to the primary monitor's (a size of 0 or less is
// first the default 800 x 600). Returns whether it changed anything. Needs the
// windowing library initialised; without a monitor nothing changes.
bool window_fit_to_monitor(int* width, int* height);

// Text in this program is one byte a character, the low byte of the code
// point (as typed characters are; a code point whose low byte is 0 gives
// nothing). Converts UTF-8 (the clipboard's) into that form in `out` of
// `size` bytes, zero-terminated; a byte that starts no whole UTF-8 sequence
// stands for itself. Returns the bytes written.
size_t text_from_utf8(const char* utf8, char* out, size_t size);

// The clipboard's text in that form, in a buffer of its own that the next
// call reuses; null when there is none or no window.
const char* window_clipboard_text();
