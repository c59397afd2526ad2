// The state of one session (one connection, one local map viewed, one demo
// played), forgotten in one place: every slot of the player table and the
// local player's slot number and counters, the local gun's shot and reload
// state and a pending block line, the chat and kill feed with the centred
// message and the chat line, the camera, the block damage, and the particles,
// tracers and grenades in flight; then what the higher layers registered
// (the packet handlers' HUD state and the game-mode record, the in-game
// screen's menus and exit question). State that outlives sessions (settings,
// key bindings, the map store, the screens, caches) is not touched.
//
// Main thread only. Every connect, every local map or demo opened and every
// test fixture of the game state calls session_reset.
#pragma once

void session_reset();

// A higher layer's share of a session, forgotten by session_reset after the
// game's own state, in the order registered. The application registers them
// at start-up (app_wire_hooks); a hook already registered is not added again.
// Returns 0 when all SESSION_RESET_HOOKS_MAX slots are taken.
constexpr int SESSION_RESET_HOOKS_MAX = 8;
int session_add_reset_hook(void (*hook)());
