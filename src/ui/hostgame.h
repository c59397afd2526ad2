// The "Host game" screen, opened from the server browser: the player picks a
// map (the demo map, a VXL file typed in or picked from vxl/, or a map
// generated from a seed), the game mode, the number of bots and their skill,
// the player limit and the port; "Start" runs cubequarrier-server with those
// options (net/hosting.h), shows its progress while it loads, and joins it
// once it answers a ping. When the server fails, the screen says why and stays
// open. The hosted server ends when the player leaves the game (the browser's
// init stops it).
//
// Main thread only, no locks.
#pragma once

#include "ui/screen.h"

extern Screen screen_hostgame;
