// The in-game HUD's scoreboard: ping, team scores and the players of both
// teams and the spectators in three columns sorted by kills. Drawn by the
// in-game HUD (ui/ingame_draw) while the score key is held.
//
// Main thread only (GL), inside the 2D pass.
#pragma once

void hud_draw_scoreboard(float scale_y);
