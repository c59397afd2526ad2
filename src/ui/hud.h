// Screens: the `Hud` descriptor (a fixed table of callbacks plus flags), the
// current screen and the switch between screens. The frame renderer asks the
// current screen whether the world is drawn and lets it draw; the window layer
// forwards keyboard, character, mouse and scroll events to it.
//
// Main thread only, no locks.
#pragma once

struct UiContext;
struct Texture;

struct Hud {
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
extern Hud* hud_current;

// Makes `screen` current: resets every toggle action to off, then calls the
// screen's init.
void hud_change(Hud* screen);

// Whether the current screen asks for the world to be drawn (and simulated).
bool hud_draws_world();
