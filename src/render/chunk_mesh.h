// The chunks' meshes on the GPU: the upload of the meshing workers' results
// (mesh and overview tile) and the drawing of one chunk. The meshing itself,
// the queues and the chunk records are the world's (world/chunk.h).
//
// Main thread only (GL); takes the result queue's lock while taking results.
#pragma once

#include <cstdint>

struct Chunk;

// Takes every finished result; of several results for one chunk only the
// newest is uploaded. Creates meshes on first use, copies the max height,
// uploads the quads and writes each tile into minimap_texture (skipped when
// 0) at (16 cx, 16 cy); frees every taken result. Returns the uploads done.
int chunk_upload_results(unsigned minimap_texture);
// The vertex runs of a chunk's mesh that may face a camera at `eye` (world
// coordinates, y up) when the chunk is drawn with its low corner at
// (origin_x, 0, origin_z) (the map repetition drawn): each face direction is
// left out when the camera is on the back side of all of that direction's
// planes, which only back faces remain for. Adjacent runs are joined, so at
// most 3 remain. Fills first and count, puts their total into `vertices` and
// returns the number of runs.
int chunk_face_runs(const Chunk* chunk, const float eye[3], float origin_x, float origin_z, int first[3],
                    int count[3], uint32_t* vertices);
// Draws a chunk's mesh if it was created.
void chunk_draw(const Chunk* chunk);
