// The input state the game and the screens read: which bound actions are held
// (or toggled on) and which mouse buttons are down. The window callbacks
// (app/window) write it from the windowing library's events; the camera, the
// screens and the HUD read it.
//
// Main thread only.
#pragma once

constexpr int ACTION_PRESSED_SIZE = 64;
// 1 while the action is held (or toggled on), else 0; indexed by action id.
extern int action_pressed[ACTION_PRESSED_SIZE];

// Mouse buttons as screens see them, and their held state. A button pressed
// and let go within one batch of events stays down until the next batch, so
// the frame in between sees the click however slow frames are.
enum MouseButton { MOUSE_BUTTON_LEFT = 0, MOUSE_BUTTON_MIDDLE = 1, MOUSE_BUTTON_RIGHT = 2 };
enum MouseButtonState { MOUSE_PRESSED = 0, MOUSE_RELEASED = 1 };
extern int mouse_button_down[3];

// Key-event kinds of the global key handling.
enum KeyEvent { KEY_EVENT_DOWN = 0, KEY_EVENT_UP = 1, KEY_EVENT_REPEAT = 2 };
