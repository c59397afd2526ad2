// The in-game HUD's text and colour helpers, shared by its parts (the main
// layer, the map, the scoreboard): the current colour from a packed colour,
// text placed by its left edge, centre or right edge, and the team colours.
//
// Main thread only (GL), inside the 2D pass.
#pragma once

#include <cstdint>

// Current colour from a packed red | green << 8 | blue << 16 colour, scaled.
void hud_colour(uint32_t packed, float scale = 1.0f);
// Text with its left edge at x, its top at y.
void hud_text(const char* text, float x, float y, float size);
// Text centred on x, or ending at x.
void hud_text_centred(const char* text, float x, float y, float size);
void hud_text_right(const char* text, float x, float y, float size);
// A player's team colour; white for spectators and unknown teams.
uint32_t hud_team_colour(int team);
