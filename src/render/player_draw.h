// Player and object drawing: a player assembled from its KV6 body parts (head,
// torso, arms, two legs, or the dead body) with the walk animation, the held
// tool with its swing, sway and recoil, the first-person view of the held
// item, the spectators' name labels; the game-mode objects (intel, tents,
// territories); the player under the crosshair that the HUD names; and the
// in-game screen's 3D overlay (tool carousel, team and gun figures of the
// selection menus, game-mode icon).
//
// Main thread only (GL), inside the frame. No locks; the model drawing is
// render/model.h, the hit boxes game/hitbox.h.
#pragma once

struct Player;

// Slot index of a figure that is no real player (the selection menu's).
constexpr int PLAYER_DRAW_FIGURE = 256;

// Draws the player with the current view and projection, relative to the
// current model matrix, which it leaves as found. Writes gun_pos and gun_dir.
void player_draw(Player* player, int slot);

// The frame's player pass: every connected player except the local one that
// is inside the view and within render_distance + 2, then the player under
// the crosshair is found. Expects the world pass's matrices.
void players_draw();

// The first-person model of the local player: drawn at the camera's eye
// height, pushed down by 0.25 in the projection and, in the first-person
// camera, in front of the world. Call only when the screen asks for it; it
// draws nothing within 0.3 s of the item becoming ready.
void player_draw_first_person();

// Intel, tents and territories of the game mode, with the world pass's
// matrices.
void game_objects_draw();

// The player and body part (0 torso, 1 head, 2 arms, 3 legs) under the
// crosshair in the last frame; false when the view meets no player.
bool player_under_crosshair(int* player, int* part);

// The in-game screen's 3D overlay, drawn after the world: the tool carousel
// after a tool switch, the figures of the team menu (selection_menu 1) or the
// guns of the gun menu (2), and the game-mode icon. Leaves the depth range
// (0, 1) and the full viewport.
void hud_overlay_3d(int selection_menu);
