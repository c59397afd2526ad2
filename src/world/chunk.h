// Chunk meshing: the map is drawn as 32 x 32 chunks of 16 x 16 columns, each a
// coloured quad mesh. Edits mark chunks dirty (chunk_mark_dirty, any thread),
// the main thread queues the dirty ones once per frame (chunk_flush_dirty),
// a pool of worker threads snapshots the map under map_lock (shared), meshes
// the snapshot (voxel by voxel with sky shade and optional ambient occlusion,
// or greedily merged) and paints the chunk's 16 x 16 overview tile, and the
// renderer uploads the results into the chunks' GPU meshes and draws them
// (render/chunk_mesh.h).
//
// Mesh axes: world X = map x, world Y = 63 - map z (up), world Z = map y; the
// voxel at map (x, y, z) is the unit cube from (x, 63 - z, y). Vertices are
// signed 16-bit integers, colours RGBA bytes, no normals.
//
// Locks: the dirty-chunk set has its own mutex, inside which the work queue's
// lock is taken during a flush; the queues carry their own locks. The workers
// hold map_lock only while copying their snapshot. GL calls (upload, draw) run
// on the main thread only.
#pragma once

#include <cstdint>

#include "base/list.h"
#include "world/mesh.h"
#include "world/mapstore.h"
#include "world/tesselator.h"

constexpr int CHUNK_SIZE = 16;    // columns per chunk side
constexpr int CHUNKS_PER_SIDE = 32;
constexpr int CHUNK_COUNT = CHUNKS_PER_SIDE * CHUNKS_PER_SIDE;
constexpr int CHUNK_TILE_BYTES = CHUNK_SIZE * CHUNK_SIZE * 4;

// The mesh's quads are kept in one run per face direction, in CubeFace order
// (-X, +X, -Y, +Y, -Z, +Z), so a draw can leave out the directions that face
// away from the camera.
constexpr int CHUNK_FACE_DIRECTIONS = 6;

struct Chunk {
    MeshBuffer mesh;   // 16-bit vertices, colours, no normals
    // Vertex runs of the uploaded mesh: direction d is [face_start[d],
    // face_start[d + 1]); face_start[6] is the mesh's vertex count.
    uint32_t face_start[CHUNK_FACE_DIRECTIONS + 1];
    int max_height;    // 1 + highest world Y of an exposed voxel (1 when none)
    uint8_t uploaded;  // set while one batch of results is processed
    uint8_t created;   // the mesh's GL object exists
    int cx;            // chunk column along map x
    int cy;            // chunk row along map y
};

struct ChunkJob {
    int cx;
    int cy;
    Chunk* chunk;  // null ends the worker that takes it
};

struct ChunkResult {
    Chunk* chunk;
    int max_height;
    Tesselator tesselator;  // vertex type 0, no normals, quads grouped by direction
    uint32_t face_quads[CHUNK_FACE_DIRECTIONS];  // quads of each direction, in CubeFace order
    uint8_t* tile;          // 16 x 16 RGBA, row-major (y then x within the chunk)
};

// The chunk table, index cy * 32 + cx.
extern Chunk chunks[CHUNK_COUNT];
// The queues live until the process ends and are never destroyed: workers
// still wait on them while the process exits.
extern BlockingQueue& chunk_work_queue;    // ChunkJob
extern BlockingQueue& chunk_result_queue;  // ChunkResult

// Start-up: the chunk table, both queues and the dirty-chunk set. A later
// call (a test with a GL context of its own) resets the table and empties
// the queues and the set it made the first time.
void chunk_init();
// Start-up, after chunk_init: starts the meshing workers (count 0: as many
// as chunk_worker_count gives for this machine) and logs how many. Returns
// the count.
int chunk_start_workers(int count = 0);
// Workers for n processors: 16 if n > 31, n / 2 if n > 3, else 1.
int chunk_worker_count(int processors);
// The processors this process may run on (its CPU affinity), at least 1.
int chunk_usable_processors();

// Marks the chunks an edit at map (x, z) (world X and Z, 0..511) affects.
void chunk_mark_dirty(int x, int z);
// Main thread, once per frame: queues every dirty chunk and empties the set.
void chunk_flush_dirty();
// After a new map: drops queued jobs and queues all chunks, centre first.
// When the last of them is uploaded, logs "map ready in %d ms", counted from
// chunk_map_awaited or, without it, from this call.
void chunk_remesh_all();
// A map is on its way (connecting, a map start): the next "map ready" counts
// from now. Without `restart` an earlier mark that has not been used yet
// stays (a map start during the connection counts from the connection).
void chunk_map_awaited(int restart);

// ---------------------------------------------------------------- meshing
// The meshers read voxels of the chunk's columns, their direct neighbours and
// up to 9 columns towards lower map y (sky shade); any snapshot holding those
// columns and the chunk's colour area gives the same mesh.

// Copies what meshing chunk (cx, cy) reads from the store. Caller holds
// map_lock shared. Returns 1, or 0 when out of memory.
int chunk_snapshot(const MapStore* store, MapSnapshot* snapshot, int cx, int cy);
// One quad per open face with sky shade and, when ambient_occlusion is set,
// per-vertex occlusion. Returns the max height.
int chunk_mesh_voxels(const MapSnapshot* snapshot, int cx, int cy, int ambient_occlusion,
                      Tesselator* out);
// Equal-coloured faces merged into rectangles. Returns the max height.
int chunk_mesh_greedy(const MapSnapshot* snapshot, int cx, int cy, Tesselator* out);
// Reorders a mesh's quads into one run per face direction (CubeFace order),
// keeping their order within a direction, and fits the arrays to the quads;
// face_quads gets the quads of each direction. A quad's direction is the one
// it faces by its winding (counter-clockwise seen from in front), as the
// drawing's back-face culling sees it.
void chunk_group_faces(Tesselator* mesh, uint32_t face_quads[CHUNK_FACE_DIRECTIONS]);
// The overview tile: the topmost exposed voxel of each column, white on the
// 64-block grid lines, transparent black for columns without exposed voxels.
void chunk_build_tile(const MapSnapshot* snapshot, uint8_t tile[CHUNK_TILE_BYTES]);
// Meshes a job from its snapshot by the current settings and builds the tile.
// Returns 1, or 0 when the tile could not be allocated (nothing is then left
// allocated).
int chunk_mesh_snapshot(const MapSnapshot* snapshot, const ChunkJob* job, ChunkResult* result);
// A whole job against a store as the workers run it (snapshot under the
// caller's lock, mesh by the settings, tile). Returns 1, or 0 when the
// snapshot or tile could not be allocated (nothing is then left allocated).
int chunk_mesh_job(const MapStore* store, const ChunkJob* job, ChunkResult* result);

// ---------------------------------------------------------------- main thread

// A chunk's newest result has been uploaded (render/chunk_mesh.h): the wait
// for the chunks of a new map counts it.
void chunk_note_uploaded(const Chunk* chunk);
// Frees a result's arrays and tile.
void chunk_result_free(ChunkResult* result);
