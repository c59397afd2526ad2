// The game's one map: a 512 x 512 x 64 MapStore and the reader-writer lock
// around it. Shared (std::shared_lock) for every query, snapshot and file
// write; exclusive for every edit and for replacing the whole map. No other
// lock is taken while map_lock is held. Any thread may take it.
//
// The locked queries, the block edit and the falling blocks are added to this
// module by the game code; this file holds the globals and their creation.
#pragma once

#include <shared_mutex>

#include "world/mapstore.h"

constexpr int MAP_WIDTH = 512;
constexpr int MAP_HEIGHT = 512;  // map y, world z
constexpr int MAP_DEPTH = 64;

extern MapStore map;
extern std::shared_mutex map_lock;

// Creates the empty map (one solid floor layer). Start-up calls it before any
// thread that reads the map is started.
void map_init();
