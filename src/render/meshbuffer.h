// GPU mesh buffers: one static mesh on the graphics card (chunk meshes,
// falling pieces, KV6 model meshes), stored either as an OpenGL display list
// or as one vertex buffer holding all vertices, then all colours, then all
// normals. Vertex buffers are used when the driver offers OpenGL 2
// (app_opengl2) and the setting force_displaylist is off; the choice is made at every call, so all calls on
// one buffer must see the same mode. Main thread only (the GL thread).
#pragma once

#include <cstdint>

#include "world/mesh.h"
struct Tesselator;

// True when meshes live in vertex buffers (app_opengl2 and not
// settings.force_displaylist).
bool mesh_buffer_vertex_mode();

// Creates the GL object for the current mode with capacity 0.
void mesh_buffer_create(MeshBuffer* buffer, bool has_colors, bool has_normals);
// Replaces the mesh with count vertices; the arrays stay the caller's.
// colors: 4 bytes per vertex, normals: 3 signed bytes per vertex.
void mesh_buffer_upload(MeshBuffer* buffer, uint32_t count, int format, const void* colors,
                        const void* vertices, const void* normals);
// Draws the whole mesh with the current matrices and GL state.
void mesh_buffer_draw(const MeshBuffer* buffer, int format);
// Draws `n` runs of vertices (first[i], count[i]) of a mesh in a vertex
// buffer, in one call where the driver has glMultiDrawArrays.
void mesh_buffer_draw_runs(const MeshBuffer* buffer, int format, const int* first, const int* count, int n);
// Deletes the GL object the mesh holds, whichever mode made it.
void mesh_buffer_release(MeshBuffer* buffer);

// Draws a tesselator's quads straight from its arrays (client-side vertex
// arrays: no buffer object), with the current matrices and GL state.
void tesselator_draw(const Tesselator* t);
