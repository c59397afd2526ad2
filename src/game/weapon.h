// Ray tests against the map and straight block lines, shared by the tools,
// the tracers and the block-line packets.
//
// Any thread; map queries take map_lock shared one cell at a time.
#pragma once

#include <cstdint>

enum HitKind : int { HIT_NOTHING = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };

// Result of a ray test. Cells are internal coordinates (x, height, z).
struct HitResult {
    int kind;
    float distance;     // from the ray origin to where it enters the hit cell
    int x, y, z;        // the solid cell hit
    int empty_x, empty_y, empty_z;  // the cell the ray crossed just before it
    int player;         // for HIT_PLAYER
    int part;           // 0 torso, 1 head, 2 arms, 3 legs
};

constexpr float RAY_RANGE = 128.0f;

// Walks the cells along origin + s * direction for s up to 128. Returns true
// with the first solid cell and the cell before it; false when nothing solid
// is met or the ray leaves the map (x or z outside 0..511, height outside
// 0..63) first. The direction need not be normalised.
bool ray_cast_blocks(float ox, float oy, float oz, float dx, float dy, float dz,
                     HitResult* out);

constexpr int BLOCK_LINE_MAX = 64;

struct BlockCell {
    int x, y, z;
};

// The cells of a straight line of blocks from start to end (inclusive) in map
// cells (x, y horizontal, z depth), at most 64; the line stops where it would
// leave the map. Returns the number of cells written to `out`.
int block_line(BlockCell start, BlockCell end, BlockCell out[BLOCK_LINE_MAX]);
