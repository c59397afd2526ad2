// Window input: turns the windowing library's events into the program's input
// model. Keys go through the key-binding table into game actions with a held
// or toggled state (`action_pressed`); every event then reaches the current
// screen's callbacks. A few actions work on every screen: full screen, the
// screenshot and saving the map. The framebuffer-size callback keeps the
// viewport and the size settings in step with the window.
//
// Main thread only: the callbacks run inside the event processing at the end
// of each frame. Saving the map takes map_lock shared.
#pragma once

#include "base/input.h"
#include "ui/display.h"

struct GLFWwindow;

// Registers every input callback on the window and keeps the handle for the
// global keys (full screen, screenshot reads) and the cursor mode.
void window_init(GLFWwindow* window);

// Processes the window's pending events (once per frame, after the swap).
// First lets go of the buttons and the held actions whose release came in the
// previous batch together with their press, so a tap shorter than a frame is
// seen by one frame; without a window only that is done.
void window_poll_events();

// The callbacks, callable directly (tests drive them without events).
// `action` is the windowing library's press (1), release (0) or repeat (2).
void window_key(int key, int scancode, int action, int mods);
void window_char(unsigned int codepoint);
void window_mouse_button(int button, int action, int mods);
void window_cursor_pos(double x, double y);
void window_scroll(double x_offset, double y_offset);
void window_resize(int width, int height);

// Registers a function window_resize calls first, before the viewport and the
// size settings change (the font cache drops its sizes there). Start-up only;
// room for WINDOW_RESIZE_HOOKS, a registration beyond that is refused with 0.
constexpr int WINDOW_RESIZE_HOOKS = 4;
int window_add_resize_hook(void (*hook)(int width, int height));

// Global key handling for one action (kind: KeyEvent). Runs before the
// current screen sees the key.
void keys(int action, int kind, int ctrl);

// The global key actions themselves. The file names use the time in seconds
// since the epoch; each returns whether the file was written.
// Takes keys and wheel turns before the bindings and the screens see them
// (the demo player's pause and speed keys); a filter returns true for an
// event it took. Null removes it.
struct WindowInputFilter {
    bool (*key)(int key, int action);
    bool (*scroll)(double offset);
};
void window_set_input_filter(WindowInputFilter filter);

// What the record_demo key does; start-up sets it.
void window_set_record_demo_hook(void (*hook)());

void window_toggle_fullscreen();
// Writes the frame buffer as it is now; the screenshot key asks for it and the
// frame takes it through window_frame_drawn.
bool window_screenshot();
bool window_save_map();

// Called by the frame once everything is drawn, before the swap: takes the
// screenshot asked for since the last frame, so it shows this frame (the back
// buffer after a swap holds an older one).
void window_frame_drawn();
