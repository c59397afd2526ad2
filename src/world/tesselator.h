// Tesselator: collects coloured quads, optionally with normals, into three
// growable arrays laid out as OpenGL's client-side vertex arrays want them
// (vertices: 12 coordinates per quad as 16-bit integers or floats; colours:
// 4 x RGBA bytes per quad; normals: 4 x 3 signed bytes per quad). Meshing code
// appends quads one at a time; the arrays are then drawn directly or handed to
// a MeshBuffer (render/meshbuffer.h) on the main thread.
//
// A tesselator is used by one thread at a time and needs no lock; it touches
// no OpenGL (the renderer draws it: tesselator_draw, render/meshbuffer.h).
// Growth failures end the process through check_alloc_failed.
#pragma once

#include <cstdint>

enum TesselatorVertexType {
    TESSELATOR_VERTEX_I16 = 0,  // 3 signed 16-bit coordinates per vertex
    TESSELATOR_VERTEX_F32 = 1,  // 3 floats per vertex
};

struct Tesselator {
    void* vertices;
    int8_t* normals;  // null without normals
    uint8_t* colors;
    uint32_t count;     // quads stored
    uint32_t capacity;  // quads that fit
    int has_normals;
    uint8_t color[4];   // red, green, blue, alpha of the next quads
    int8_t normal[3];
    int vertex_type;
};

constexpr uint32_t TESSELATOR_INITIAL_CAPACITY = 128;

// Cube faces for tesselator_add_cube_face; any other value means -x.
enum CubeFace {
    CUBE_FACE_NEG_X = 0,
    CUBE_FACE_POS_X = 1,
    CUBE_FACE_NEG_Y = 2,
    CUBE_FACE_POS_Y = 3,
    CUBE_FACE_NEG_Z = 4,
    CUBE_FACE_POS_Z = 5,
};

void tesselator_create(Tesselator* t, int vertex_type, int has_normals);
void tesselator_check_space(Tesselator* t);
// Bytes red, green, blue, alpha in memory order (red in the low byte).
void tesselator_set_color(Tesselator* t, uint32_t color);
void tesselator_set_normal(Tesselator* t, int8_t x, int8_t y, int8_t z);

// Appends a quad with the current colour (and normal); returns its stored
// coordinates.
int16_t* tesselator_add_quad_i16(Tesselator* t, const int16_t coords[12]);
float* tesselator_add_quad_f32(Tesselator* t, const float coords[12]);
// Appends a quad with one colour per vertex (red in the low byte); with
// normals the current normal is stored as well.
int16_t* tesselator_add_quad_i16_colored(Tesselator* t, const int16_t coords[12],
                                         const uint32_t colors[4]);
// The face of the axis-aligned cube from (x, y, z) with edge size,
// counter-clockwise seen from outside; float tesselators only.
float* tesselator_add_cube_face(Tesselator* t, int face, float x, float y, float z, float size);

// Grows the arrays to hold at least `quads` quads, exactly that many when they
// must grow (a mesher that knows its quad count up front never regrows).
void tesselator_reserve(Tesselator* t, uint32_t quads);
// Shrinks the arrays to the quads stored (at least one quad's room), for a
// finished mesh that is kept a while before it is uploaded.
void tesselator_trim(Tesselator* t);

void tesselator_clear(Tesselator* t);
// Draws every quad from client-side arrays with the current GL state.

void tesselator_free(Tesselator* t);

// Bytes per vertex of the type (6 or 12).
inline int tesselator_vertex_bytes(int vertex_type) {
    return vertex_type == TESSELATOR_VERTEX_I16 ? 6 : 12;
}
