// The state of one session (one connection, one local map viewed, one demo
// played), forgotten in one place: every slot of the player table and the
// local player's slot number, the local gun's shot and reload state, the chat
// and kill feed with the centred message and the chat line, the camera, the
// block damage, and the particles, tracers and grenades in flight. State that
// outlives sessions (settings, key bindings, the map store, the screens) is
// not touched.
//
// Main thread only. Every connect, every local map or demo opened and every
// test fixture of the game state calls session_reset.
#pragma once

void session_reset();
