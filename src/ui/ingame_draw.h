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

#include <cstdint>

struct UiContext;

// hud_ingame's render_2d. Also decides whether the frame renderer draws the
// first-person view (hud_ingame.draw_first_person).
void ingame_render_2d(UiContext* ui, float scale_x, float scale_y);

// ---------------------------------------------------------------- shared by the parts

// Current colour from a packed red | green << 8 | blue << 16 colour, scaled.
void hud_colour(uint32_t packed, float scale = 1.0f);
// Text with its left edge at x, its top at y.
void hud_text(const char* text, float x, float y, float size);
// Text centred on x, or ending at x.
void hud_text_centred(const char* text, float x, float y, float size);
void hud_text_right(const char* text, float x, float y, float size);
// A player's team colour; white for spectators and unknown teams.
uint32_t hud_team_colour(int team);

// The scoreboard: ping, team scores and the three player columns.
void hud_draw_scoreboard(float scale_y);
// The large map (view_map on) or the minimap with the sector name.
void hud_draw_map(bool large, float scale_y, float now);
