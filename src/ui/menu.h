// The common frame of the three menu screens (server browser, settings,
// controls), so they look like tabs of one window: the tiled background
// scrolling slowly in half grey, the "Main" window (no title, frame or resize
// handle) over the middle three quarters of the window, and its first row of
// tabs, where the current screen's tab is a yellow label and the other two are
// buttons that switch screens. Called by the screens' render_2d inside their
// UI frame.
//
// Main thread only (draws with GL), no locks.
#pragma once

struct UiContext;

enum MenuTab {
    MENU_TAB_SERVERS = 0,
    MENU_TAB_SETTINGS = 1,
    MENU_TAB_CONTROLS = 2,
};

// The tiled, scrolling background over the whole window.
void menu_background(int xres, int yres);

// Draws the background, opens "Main" at its place and lays out the tab row,
// with `right_text` right-aligned in the rest of the row. A click on another
// tab switches to its screen. Returns nonzero while the window is open: the
// caller then fills the window and calls menu_end.
int menu_begin(UiContext* ui, int current_tab, const char* right_text);
void menu_end(UiContext* ui);

// Moves the open popup `name` back inside the window where its place at the
// mouse would cut it off at the right or bottom edge.
void menu_keep_popup_inside(UiContext* ui, const char* name);

// Width of `text` in the UI font.
int menu_text_width(UiContext* ui, const char* text);

// The panel "Content" filling the rest of "Main" (settings and controls).
void menu_begin_content(UiContext* ui);
void menu_end_content(UiContext* ui);

// A "?" button in the current row; a click opens the popup "Help" at the
// mouse, showing `text` (which must outlive the popup).
void menu_help_button(UiContext* ui, const char* text);

// Closes "Content" and "Main", then draws the "Help" popup while it is open:
// kept inside the window and sized to its text.
void menu_end_content_with_help(UiContext* ui);
