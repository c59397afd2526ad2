// The chunks' meshes on the GPU: the upload of the meshing workers' results
// (mesh and overview tile) and the drawing of one chunk. The meshing itself,
// the queues and the chunk records are the world's (world/chunk.h).
//
// Main thread only (GL); takes the result queue's lock while taking results.
#pragma once

struct Chunk;

// Takes every finished result; of several results for one chunk only the
// newest is uploaded. Creates meshes on first use, copies the max height,
// uploads the quads and writes each tile into minimap_texture (skipped when
// 0) at (16 cx, 16 cy); frees every taken result. Returns the uploads done.
int chunk_upload_results(unsigned minimap_texture);
// Draws a chunk's mesh if it was created.
void chunk_draw(const Chunk* chunk);
