// The GPU mesh record that chunks, falling pieces and models carry: the names
// of the GL objects holding one static mesh and its counts. Only the renderer
// (render/meshbuffer.h) creates, fills, draws and releases it; the world
// stores it beside its meshes and never calls GL.
#pragma once

#include <cstdint>

enum MeshFormat {
    MESH_FORMAT_I16_QUADS = 0,  // 3 x signed 16-bit per vertex, quads
    MESH_FORMAT_F32_QUADS = 1,  // 3 x float per vertex, quads
    MESH_FORMAT_F32_POINTS = 2, // 3 x float per vertex, points
};

struct MeshBuffer {
    uint32_t display_list;
    uint32_t vertex_buffer;
    uint32_t count;     // vertices uploaded last
    uint32_t capacity;  // largest count ever uploaded (vertex-buffer storage in vertices)
    uint8_t has_normals;
    uint8_t has_colors;
};
