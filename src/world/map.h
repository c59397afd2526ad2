// The game's one map: a 512 x 512 x 64 MapStore and the reader-writer lock
// around it. Shared (std::shared_lock) for every query, snapshot and file
// write; exclusive for every edit and for replacing the whole map. No other
// lock is taken while map_lock is held. Any thread may take it.
//
// On top of the store this module gives the game's view of the map: the
// locked single-cell queries.
#pragma once

#include <cstdint>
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

// ---------------------------------------------------------------- queries

// Map coordinates (x, y horizontal, z down), shared lock around one lookup.
int map_is_solid(int x, int y, int z);
// The stored colour (blue in the low byte), 0 for air or outside the map.
uint32_t map_get_color(int x, int y, int z);
// Solidity for the grenade physics: x and y outside the map are moved once by
// 512, above the top is air, the bottom layer is tested one layer higher and
// below the map is solid.
int map_is_solid_clamped(int x, int y, int z);

// Swaps the red and blue bytes: store colours <-> packed red | green << 8 |
// blue << 16.
inline uint32_t map_color_swap(uint32_t c) {
    return (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
}

