// Procedural map generator: builds a 512 x 512 x 64 map from a seed, with
// rolling terrain, hills, water valleys in the two bottom layers, overhangs,
// and a few towers joined by bridges, in smoothly varying colours. The map
// tiles seamlessly across its horizontal edges, like the wrap-around map.
// Used by tools/mkmap, the local server, tests and benchmarks; pure function
// of the seed, callable from any thread (the store must not be shared yet).
#pragma once

#include <cstdint>

#include "world/mapstore.h"

// The seed that makes the demo map.
constexpr uint32_t MAPGEN_DEMO_SEED = 1;

// Fills store (uninitialised or freed) with the generated map; returns 1.
int mapgen_generate(MapStore* store, uint32_t seed);
