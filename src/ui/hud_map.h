// The in-game HUD's maps: the large map (view_map on) with its grid letters,
// or the minimap in the top right corner with the sector name; on both the
// tracers, the game mode's objects, the local team's players and the camera
// arrow. Drawn by the in-game HUD (ui/ingame_draw).
//
// Main thread only (GL), inside the 2D pass.
#pragma once

void hud_draw_map(bool large, float scale_y, float now);
