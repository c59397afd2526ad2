// The in-game screen: the screen record shown while playing, the local map
// viewer and the in-game state the window layer and the camera read (chat
// line, pending block line).
//
// Main thread only, no locks.
#pragma once

#include "ui/hud.h"

// The screen shown while playing: draws the world, turns cursor motion into
// mouse look.
extern Hud hud_ingame;

// Set while a local map file is viewed without a server connection: the
// camera mode keys and the debug keys work then.
extern bool ingame_local_map;

// Opens an existing map file as a local map without a server connection: the
// map is loaded under the lock, every chunk remeshed, the local player placed
// at (256, 63, 256) with the first-person camera, and the in-game screen made
// current. Returns false (changing nothing) when `path` is not a readable file.
bool hud_join_local_map(const char* path);

// The state data of a server has arrived: the team selection menu opens.
void ingame_team_menu_open();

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
