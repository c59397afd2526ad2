// The server's copy of the world: loading or generating the map into the
// shared `map`, finding ground for spawns and objects, line-of-sight tests
// for hit checks, and the block edits the clients also apply (one block,
// the spade's column of three, the grenade's 3 x 3 x 3 cube, block lines),
// each removal followed by the removal of blocks left floating.
//
// Everything is in map coordinates: x, y horizontal (0..511), z depth
// (0 top, 63 bottom). Colours are packed red | green << 8 | blue << 16.
// Main thread only; every map access takes map_lock.
#pragma once

#include <cstdint>
#include <string>

#include "game/rules.h"

struct WorldPoint {
    float x, y, z;
};

// Called with the column of every block the server's edits change (builds,
// removals, floating blocks); null: nobody listens.
extern void (*world_column_changed)(int x, int y);

// Loads the VXL file; returns false (map untouched) when it cannot be read
// or decoded.
bool world_load_file(const std::string& path);
// Replaces the map by the generated map of the seed.
void world_generate(uint32_t seed);

// Depth of the highest solid block of column (x, y), 63 when the column has
// only the bottom layer; x and y are clamped into the map.
int world_ground_depth(int x, int y);

// Whether the straight segment between two points crosses no solid block.
bool world_line_clear(WorldPoint a, WorldPoint b);

bool world_inside(int x, int y, int z);
bool world_is_solid(int x, int y, int z);

// A block edit as a client applies it. Returns the number of blocks changed.
// Removals never touch the two bottom layers that the client keeps.
int world_build(int x, int y, int z, uint32_t colour);
int world_destroy(int x, int y, int z);        // one block, depth below 63
int world_destroy_column(int x, int y, int z); // z + 1, z, z - 1
int world_destroy_cube(int x, int y, int z);   // the 3 x 3 x 3 cube

// A map cell; block lines come from block_line (game/weapon.h).
using WorldCell = BlockCell;
// Empty cells of the line (those a line build would fill).
int world_count_empty(const WorldCell* cells, int count);
// Sets every empty cell of the line, from its last cell back to the first;
// returns how many were set.
int world_build_line(const WorldCell* cells, int count, uint32_t colour);

// Prepares the floating-block search (once, at start-up).
void world_floating_init();
// Finds groups of blocks that lost their connection to the two bottom layers
// around the given removed cells and removes them, by the client's own rules
// (world/map.h). Returns the blocks removed.
int world_remove_floating(const WorldCell* removed, int count);
