// Screens: the `Screen` descriptor (a fixed table of callbacks plus flags), the
// current screen and the switch between screens, the per-frame 2D pass of the
// current screen (for the menu screens: their UI context's frame, run around
// the screen's drawing and turned into GL drawing), and the feeding of window
// input into the current screen's UI context. The frame renderer asks the
// current screen whether the world is drawn and lets it draw; the window
// layer forwards keyboard, character, mouse and scroll events to the screen's
// callbacks and then to the screen_ui_* functions below.
//
// Main thread only, no locks.
#pragma once

struct UiContext;
struct UiStyle;
struct Texture;

struct Screen {
    void (*init)();
    void (*render_3d)();
    void (*render_2d)(UiContext* ui, float scale_x, float scale_y);
    void (*on_key)(int action, int key_state, int ctrl, int key);
    void (*on_mouse_move)(double x, double y);
    void (*on_mouse_button)(double x, double y, int button, int state, int ctrl);
    void (*on_scroll)(double offset);
    void (*on_touch)();
    Texture* (*ui_image)(int icon, unsigned char* square);
    bool draw_world;
    bool draw_first_person;
    UiContext* ui;
};

// The current screen; null only before start-up makes the first switch.
extern Screen* screen_current;

// Start-up, before the first switch: gives each of the three menu screens its
// own UI context (kept until exit). Calling it again changes nothing.
void screen_init();

// Makes `screen` current: resets every toggle action to off, sets the
// screen's UI context (if any) to a fresh one with the menu style, then calls
// the screen's init. Called from inside that same screen's UI frame (a
// screen switching to itself) it waits until the frame has been drawn.
void screen_change(Screen* screen);

// Whether the current screen asks for the world to be drawn (and simulated),
// and for the first-person view; the current screen's 3D drawing after the
// world (none when it has none). The frame renderer asks through its hooks.
bool screen_draws_world();
bool screen_draws_first_person();
void screen_render_3d();

// The fresh style of a menu screen: the kit's defaults with the three menu
// colours (panel background, button hover, scroll thumb).
void screen_reset_style(UiStyle* style);

// Scales the style's metrics to a window of `yres` pixels height (the kit's
// defaults at 600): padding, spacing, title height, scroll bar and thumb.
void screen_scale_style(UiStyle* style, int yres);

// The 2D pass of the current screen in a window of xres x yres, with the
// orthographic projection already set (origin bottom left). A screen with a
// UI context gets a UI frame around its render_2d, and its command list is
// drawn; leaves scissor test and blending as it found them off.
void screen_render_2d(int xres, int yres);

// The flag atlas "png/ui/flags.png" holds 14 flags a row; icon 64 + n is the
// flag of country n, icon 63 the unknown flag. Texture coordinates of the
// cell's top-left corner and of its size.
struct FlagCell {
    float u, v;
    float du, dv;
};
FlagCell screen_flag_cell(int icon);

// The menu screens' pictures for the kit's icons: check mark, collapsed and
// expanded header; none for any other id (the square flag is left clear).
Texture* screen_menu_icons(int icon, unsigned char* square);

// ---------------------------------------------------------------- input
// Fed into the current screen's UI context; no-ops when it has none.

void screen_ui_mouse_move(double x, double y);
// button 0 left, 1 middle, 2 right; state 0 pressed, 1 released.
void screen_ui_mouse_button(double x, double y, int button, int state);
void screen_ui_scroll(double x_offset, double y_offset);
// One typed byte.
void screen_ui_char(char c);
// A key event of a bound action (key_state 0 released, 1 pressed, 2 repeated):
// chat_send, chat_erase and ui_shift are the UI's return, backspace and
// shift keys; paste with Control pressed appends `clipboard` (may be null).
void screen_ui_action(int action, int key_state, int ctrl, const char* clipboard);
