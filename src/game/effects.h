// The client's answers to the hooks of the layers below the game: the falling
// pieces' sounds and debris particles (world/map.h) and the movement physics'
// player sounds and local eye height (game/player.h). Start-up registers them
// (app_wire_hooks); the server registers none, so its world and physics run
// silent and invisible.
//
// Main thread, like the updates that call them.
#pragma once

#include <cstdint>

struct Player;

// The debris sound of a piece arriving or the bounce of a piece (FallingSound)
// at a world position, when sound is on.
void effects_falling_sound(int sound, const float position[3]);

// Two debris particles of a landed piece's block at a world position, flying
// off in random directions.
void effects_falling_debris(const float position[3], uint32_t color, float now);

// A player's movement sound (PlayerSound), when sound is on: the local
// player's is heard from the listener in first person; everything else is
// placed at the player.
void effects_player_sound(Player* player, int sound);

// The camera's eye follows the local player's step.
void effects_local_eye_height(float height);
