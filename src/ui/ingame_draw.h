// The in-game screen's 2D layer, drawn every frame on top of the world in the
// 2D pass (orthographic, origin bottom left, y up): network statistics, the
// map-loading screen, menu prompts, scoreboard, spectator lines, the respawn
// countdown, sight or crosshair, damage indicator, health and tool counters,
// the palette, chat and kill feed, the controls help, the capture bar, the big
// map or the minimap, the player under the crosshair, the exit question, the
// centred message and the frame-rate corner.
//
// Main thread only (GL). Reads the game state; plays the countdown beeps.
#pragma once

struct UiContext;

// screen_ingame's render_2d. Also decides whether the frame renderer draws the
// first-person view (screen_ingame.draw_first_person).
void ingame_render_2d(UiContext* ui, float scale_x, float scale_y);
