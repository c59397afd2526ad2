// The server browser screen, the first screen after start-up and the one the
// client returns to after leaving or losing a server: the menu frame with the
// "Servers" tab current, the server list and its requests (ui/browser.h).
//
// Main thread only; the list itself is shared with the ping thread under
// serverlist_lock.
#pragma once

#include "ui/hud.h"

extern Hud hud_serverlist;
