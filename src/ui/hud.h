// Screens: the `Hud` descriptor (a fixed table of callbacks plus flags), the
// current screen and the switch between screens. The frame renderer asks the
// current screen whether the world is drawn and lets it draw; the window layer
// forwards keyboard, character, mouse and scroll events to it.
//
// Also the in-game screen record and the in-game state the window layer and
// the camera read (chat line). Its drawing and input handling grow with the
// in-game HUD.
//
// Main thread only, no locks.
#pragma once

struct mu_Context;
struct Texture;

struct Hud {
    void (*init)();
    void (*render_3d)();
    void (*render_2d)(mu_Context* ui, float scale_x, float scale_y);
    void (*on_key)(int action, int key_state, int ctrl, int key);
    void (*on_mouse_move)(double x, double y);
    void (*on_mouse_button)(double x, double y, int button, int state, int ctrl);
    void (*on_scroll)(double offset);
    void (*on_touch)();
    Texture* (*ui_image)(int icon, unsigned char* square);
    bool draw_world;
    bool draw_first_person;
    mu_Context* ui;
};

// The screen shown while playing: draws the world, turns cursor motion into
// mouse look.
extern Hud hud_ingame;

// Set while a local map file is viewed without a server connection: the
// camera mode keys and the debug keys work then.
extern bool ingame_local_map;

// The current screen; null only before start-up makes the first switch.
extern Hud* hud_current;

// Makes `screen` current: resets every toggle action to off, then calls the
// screen's init.
void hud_change(Hud* screen);

// Opens an existing map file as a local map without a server connection: the
// map is loaded under the lock, every chunk remeshed, the local player placed
// at (256, 63, 256) with the first-person camera, and the in-game screen made
// current. Returns false (changing nothing) when `path` is not a readable file.
bool hud_join_local_map(const char* path);

// Whether the current screen asks for the world to be drawn (and simulated).
bool hud_draws_world();

// The in-game chat line: 0 closed, 1 typing a global message, 2 a team one.
extern int chat_mode;
constexpr int CHAT_INPUT_SIZE = 128;
extern char chat_input[CHAT_INPUT_SIZE];  // at most 127 characters

// First corner of a block line being dragged with the block tool (internal
// cell: x, height, z) and whether a line is pending.
struct BlockLineStart {
    int x, y, z;
    bool pending;
};
extern BlockLineStart block_line_start;
