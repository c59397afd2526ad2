// The game's one map: a 512 x 512 x 64 MapStore and the reader-writer lock
// around it. Shared (std::shared_lock) for every query, snapshot and file
// write; exclusive for every edit and for replacing the whole map. No other
// lock is taken while map_lock is held. Any thread may take it.
//
// On top of the store this module gives the game's view of the map: the
// locked single-cell queries, the block edit (which also marks the chunks for
// remeshing, after the lock is released), the table of damaged blocks, and
// the falling blocks: after removals a worker thread finds groups that no
// longer reach the ground, removes them and turns each into a FallingPiece
// that the main loop moves until it lands and breaks into debris.
//
// Threads: queries and edits from any thread; block_damage and the falling
// piece update on the main thread only; the falling-block worker is the one
// thread started by map_falling_init. Lock order: falling_pieces.lock, then
// map_lock or particles.lock (never the other way round).
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "base/list.h"
#include "world/mesh.h"
#include "world/mapstore.h"
#include "world/tesselator.h"

constexpr int MAP_WIDTH = 512;
constexpr int MAP_HEIGHT = 512;  // map y, world z
constexpr int MAP_DEPTH = 64;

extern MapStore map;
extern std::shared_mutex map_lock;

// Creates the empty map (one solid floor layer). Start-up calls it before any
// thread that reads the map is started.
void map_init();

// Puts `fresh` (a full-size store, built outside the lock) in place of the map
// under map_lock taken exclusively and frees the old store; `fresh` is left
// empty. Readers never see a half-built map.
void map_replace(MapStore* fresh);

// ---------------------------------------------------------------- queries

// The cell (floor) that holds coordinate v, kept within +-1e9 so that any
// float converts to an int, NaN and infinities included; such cells lie far
// outside the map.
int map_cell_floor(float v);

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

// ---------------------------------------------------------------- edits

constexpr uint32_t MAP_AIR = 0xFFFFFFFFu;

// World coordinates (y up, inside the map). MAP_AIR removes the block; any
// other colour (red, green, blue in bytes 0-2) places it. Marks the chunks
// dirty after releasing the lock.
void map_edit_block(int x, int y, int z, uint32_t color);

// After the block at world (x, y, z) was removed: queues its solid neighbours
// (never across the map's edge, never down into the two ground layers) for
// the support test of the falling-block worker.
void map_check_floating(int x, int y, int z);

// Queues one world position for the support test.
void map_queue_block_check(int x, int y, int z);

// Packed block key of a world position: y | x << 8 | z << 20.
inline uint32_t map_block_key(int x, int y, int z) {
    return (uint32_t)y | (uint32_t)x << 8 | (uint32_t)z << 20;
}
inline int map_key_x(uint32_t key) {
    return (int)(key >> 8 & 0xFFF);
}
inline int map_key_y(uint32_t key) {
    return (int)(key & 0xFF);
}
inline int map_key_z(uint32_t key) {
    return (int)(key >> 20);
}

// ---------------------------------------------------------------- damage

struct BlockDamage {
    int damage;          // 0..100
    float hit_time;      // window_time of the last hit
    float request_time;  // of the last destruction request; starts at the lowest float
};

// Packed block key -> BlockDamage. Main thread only.
extern HashMap block_damage;

// ---------------------------------------------------------------- falling blocks

struct FallingPiece {
    HashMap blocks;      // packed key -> colour (red, green, blue in bytes 0-2)
    float velocity[3];   // position changes by velocity * 32 per second
    float position[3];   // world position of the pivot
    float pivot[3];      // mean block position + 0.5; block b sits at b - pivot
    float angle_x;       // degrees
    float angle_y;       // degrees
    int block_count;
    int spin;            // bit 0: angle x grows, bit 1: angle y grows
    int mesh_created;    // set by the renderer once the mesh is uploaded
    MeshBuffer mesh;
    Tesselator tesselator;  // float vertices, no normals, until uploaded
};

struct BlockPosition {
    int x, y, z;  // world coordinates
};

// The queues live on the heap and are never destroyed: the worker may still be
// waiting on the block-check queue while the process exits.
extern BlockingQueue& block_check_queue;    // BlockPosition
extern BlockingQueue& falling_block_queue;  // FallingPiece, made by the worker
extern LockedList falling_pieces;          // FallingPiece, in flight

// Creates the damage table, the two queues and the piece list and, unless
// told otherwise (tests drive falling_block_check themselves), starts the
// falling-block worker. Start-up, once.
void map_falling_init(bool start_worker = true);

// The falling-block worker's thread body: takes block positions from the
// block-check queue and puts the pieces it makes into the falling-block
// queue, forever; a position with y = MAP_WORKER_STOP ends it (tests).
void falling_block_worker();
constexpr int MAP_WORKER_STOP = -0x7FFFFFFF;

// The support test of one queued block (the worker's step for one item):
// when the connected group around world (x, y, z) no longer reaches the two
// bottom layers, removes it from the map, builds its piece with the mesh and
// returns 1. Returns 0 when the block is ground, air or supported. Without
// `with_mesh` (the server, which never draws) the tesselator stays empty.
int falling_block_check(int x, int y, int z, FallingPiece* out, bool with_mesh = true);

// What the falling pieces tell the client: a piece arriving from the worker
// (the debris sound) or bouncing (the bounce sound) at its position, the
// debris of a landed piece (one call per block, at its world position, with
// its colour), and the release of a piece's uploaded mesh. The client's
// start-up registers them; null hooks do nothing (the server, the world
// alone). Main thread, like the updates that call them.
enum FallingSound { FALLING_SOUND_DEBRIS = 0, FALLING_SOUND_BOUNCE = 1 };
struct FallingPieceHooks {
    void (*sound)(int sound, const float position[3]);
    void (*debris)(const float position[3], uint32_t color, float now);
    void (*release_mesh)(MeshBuffer* mesh);
};
void map_set_falling_hooks(FallingPieceHooks hooks);

// Advances one piece by dt seconds; returns 1 when it landed (its debris
// hook is called for each block and its blocks and mesh released).
int falling_piece_update(FallingPiece* piece, float dt, float now);

// Main loop, once per variable step: moves the pieces the worker finished
// into the list (debris sound at each), then advances every piece.
void falling_blocks_update(float dt, float now);
