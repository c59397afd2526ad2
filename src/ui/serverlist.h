// The server browser screen `screen_serverlist`: the first screen after start-up
// and the one the client returns to after a game. It shows the servers of the
// list service and of the local network with their pings in a sortable,
// filterable table, the news, the new-version popup and the reason of the
// last disconnect, and joins a server, a typed address or a local map file.
//
// Main thread; the table is read under serverlist_lock (ui/browser.h), which
// the ping thread takes to add LAN servers and ping times.
#pragma once

#include "ui/screen.h"

extern Screen screen_serverlist;

// Joins a server: `address` naming an existing file opens it as a local map
// without a connection, anything else is connected to as a server address
// ("tqn://..."), waiting for the attempt (the browser's own rows, Join button
// and news links try it frame by frame instead, with a "Connecting" window).
// The window title names `name` (none: the plain title). On success the
// in-game screen becomes current; on failure the current screen stays and the
// browser shows why.
void join_server(const char* address, const char* name);
