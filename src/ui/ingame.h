// The in-game screen: the screen record shown while playing and its input
// (tool choice, block colour, chat typing, the team and gun menus with the
// join request, leaving the game, the mouse buttons and the wheel), the local
// map viewer and the in-game state the window layer, the camera, the renderer
// and the 2D overlay read (chat line, menus, exit question, pending block
// line). The 2D overlay itself is ingame_draw.
//
// Main thread only, no locks. Packets go out through network_send_packet,
// which sends nothing while no server is connected.
#pragma once

#include <cstdint>

#include "game/chat.h"
#include "game/weapon.h"
#include "ui/screen.h"

// The screen shown while playing.
extern Screen screen_ingame;

// Set while a local map file is viewed without a server connection: the
// camera mode keys and the debug keys work then.
extern bool ingame_local_map;

// Opens an existing map file as a local map without a server connection: the
// map is loaded under the lock, every chunk remeshed, the local player placed
// at (256, 63, 256) with the first-person camera, and the in-game screen made
// current. Returns false (changing nothing) when `path` is not a readable file.
bool ingame_join_local_map(const char* path);



// The team and gun menus: 0 none, 1 team, 2 gun.
enum SelectionMenu { MENU_NONE = 0, MENU_TEAM = 1, MENU_GUN = 2 };
extern int selection_menu;
extern uint8_t join_team;  // team picked before joining, for the gun menu's join request
// "EXIT GAME? Y/N" is shown; the cursor is free meanwhile.
extern bool exit_question;
// window_time when the local player joined (for "Playing for").
extern float ingame_join_time;

// Opens or closes a menu (keeps the weapon module's menu flag in step).
void ingame_set_menu(int menu);

// Forgets the last session's menus: no team or gun menu, no team picked, no
// exit question, no local map. A session reset hook; the map viewer sets its
// flag again after the reset.
void ingame_session_reset();

// The state data arrived: before the local player has joined, the team menu
// opens and cannot be skipped.
void ingame_team_menu_open();

// Whether the local player has joined the game on the connected server.
bool ingame_joined();

// The block palette step of an arrow key (ACTION_CUBE_COLOR_*): the packed
// colour of the cell next to `colour` in that direction, rows and columns
// wrapping; a colour that is no palette cell gives (111, 111, 111). Another
// action returns the colour unchanged.
uint32_t palette_step(uint32_t colour, int action);
// The cell of a packed colour: true with column and row when it is one.
bool palette_find(uint32_t colour, int* column, int* row);

// The completion of the word after the last space of `line` (the whole line
// without a space) among `candidates`: for each position up to the shorter
// length, +2 for the same character, +1 for one equal ignoring case or a typed
// "*", and 0 in all at the first other difference. The best candidate above 0
// (the first one of equal score) replaces the word when the line's length
// plus the candidate's is at most 127. Returns whether the line changed.
bool chat_complete(char line[CHAT_INPUT_SIZE], const char* const* candidates, int count);
