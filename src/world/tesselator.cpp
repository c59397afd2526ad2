/*
 * Builds quad meshes in memory by appending to parallel vertex, colour and normal arrays that
 * share one quad count and one capacity. An append first makes room, then writes the attributes
 * and coordinates at index count, and raises count last, so the arrays stay in step. The current
 * colour and normal are state kept in the tesselator: they apply to later quads until set again,
 * and clearing does not reset them. tesselator_create must come first, and tesselator_free ends
 * the use of the arrays.
 */
#include "world/tesselator.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

// Zeroing the struct first leaves normals null when has_normals is 0, which tesselator_free relies
// on. For 128 quads of 16-bit coordinates this allocates 128 * 4 * 6 = 3072 bytes of vertices,
// 2048 of colours and, if wanted, 1536 of normals.
void tesselator_create(Tesselator* t, int vertex_type, int has_normals) {
    memset(t, 0, sizeof(*t));
    t->vertex_type = vertex_type;
    t->has_normals = has_normals;
    t->capacity = TESSELATOR_INITIAL_CAPACITY;
    t->vertices = malloc((size_t)t->capacity * 4 * tesselator_vertex_bytes(vertex_type));
    if (!t->vertices) check_alloc_failed("tesselator_create", __LINE__);
    t->colors = (uint8_t*)malloc((size_t)t->capacity * 16);
    if (!t->colors) check_alloc_failed("tesselator_create", __LINE__);
    if (has_normals) {
        t->normals = (int8_t*)malloc((size_t)t->capacity * 12);
        if (!t->normals) check_alloc_failed("tesselator_create", __LINE__);
    }
}

namespace {

// Sets the capacity of the arrays together, growing or shrinking; capacity must not be below
// count, or stored quads are cut off. realloc may move the arrays, so coordinate pointers returned
// by earlier appends are no longer valid afterwards.
void resize(Tesselator* t, uint32_t capacity, const char* what, int line) {
    t->capacity = capacity;
    void* vertices = realloc(t->vertices, (size_t)t->capacity * 4 * tesselator_vertex_bytes(t->vertex_type));
    if (!vertices) check_alloc_failed(what, line);
    t->vertices = vertices;
    auto* colors = (uint8_t*)realloc(t->colors, (size_t)t->capacity * 16);
    if (!colors) check_alloc_failed(what, line);
    t->colors = colors;
    if (t->has_normals) {
        auto* normals = (int8_t*)realloc(t->normals, (size_t)t->capacity * 12);
        if (!normals) check_alloc_failed(what, line);
        t->normals = normals;
    }
}

}  // namespace

void tesselator_check_space(Tesselator* t) {
    // Doubling keeps the copying cost per quad constant on average: 128 becomes 256 when the 129th
    // quad arrives.
    if (t->count < t->capacity) return;
    resize(t, t->capacity * 2, "tesselator_check_space", __LINE__);
}

void tesselator_reserve(Tesselator* t, uint32_t quads) {
    if (quads > t->capacity) resize(t, quads, "tesselator_reserve", __LINE__);
}

void tesselator_trim(Tesselator* t) {
    // An empty tesselator keeps room for one quad because doubling a capacity of 0 would stay at 0
    // and the next append would have no room.
    uint32_t quads = t->count > 0 ? t->count : 1;
    if (quads < t->capacity) resize(t, quads, "tesselator_trim", __LINE__);
}

void tesselator_set_color(Tesselator* t, uint32_t color) {
    // 0xFF0000FF gives red 255, green 0, blue 0, alpha 255, whatever the machine's byte order,
    // since shifts pick the bytes.
    t->color[0] = (uint8_t)color;
    t->color[1] = (uint8_t)(color >> 8);
    t->color[2] = (uint8_t)(color >> 16);
    t->color[3] = (uint8_t)(color >> 24);
}

void tesselator_set_normal(Tesselator* t, int8_t x, int8_t y, int8_t z) {
    t->normal[0] = x;
    t->normal[1] = y;
    t->normal[2] = z;
}

// Stores the colours (current, or given) and the current normal of the next
// quad; the caller then stores its coordinates and increments count.
static void store_attributes(Tesselator* t, const uint32_t* colors) {
    uint8_t* c = t->colors + (size_t)t->count * 16;
    for (int i = 0; i < 4; i++) {
        if (colors) {
            c[i * 4 + 0] = (uint8_t)colors[i];
            c[i * 4 + 1] = (uint8_t)(colors[i] >> 8);
            c[i * 4 + 2] = (uint8_t)(colors[i] >> 16);
            c[i * 4 + 3] = (uint8_t)(colors[i] >> 24);
        } else {
            memcpy(c + i * 4, t->color, 4);
        }
    }
    // A quad has one flat normal, repeated for its four vertices because the arrays hold
    // attributes per vertex.
    if (t->has_normals) {
        int8_t* n = t->normals + (size_t)t->count * 12;
        for (int i = 0; i < 4; i++) memcpy(n + i * 3, t->normal, 3);
    }
}

// The tesselator must have been created with 16-bit vertices, as the cast and the 12-value stride
// assume it. coords must not point into this tesselator's own array, which the space check may
// move before the copy. The returned pointer lets the caller adjust the quad until the next
// resize.
int16_t* tesselator_add_quad_i16(Tesselator* t, const int16_t coords[12]) {
    tesselator_check_space(t);
    store_attributes(t, nullptr);
    int16_t* v = (int16_t*)t->vertices + (size_t)t->count * 12;
    memcpy(v, coords, 12 * sizeof(int16_t));
    t->count++;
    return v;
}

float* tesselator_add_quad_f32(Tesselator* t, const float coords[12]) {
    tesselator_check_space(t);
    store_attributes(t, nullptr);
    float* v = (float*)t->vertices + (size_t)t->count * 12;
    memcpy(v, coords, 12 * sizeof(float));
    t->count++;
    return v;
}

int16_t* tesselator_add_quad_i16_colored(Tesselator* t, const int16_t coords[12],
                                         const uint32_t colors[4]) {
    tesselator_check_space(t);
    store_attributes(t, colors);
    int16_t* v = (int16_t*)t->vertices + (size_t)t->count * 12;
    memcpy(v, coords, 12 * sizeof(int16_t));
    t->count++;
    return v;
}

// The capitals are the far corner: x = 2 and size = 1 give X = 3. The normal is not derived from
// the face, so a caller that uses normals sets it beforehand.
float* tesselator_add_cube_face(Tesselator* t, int face, float x, float y, float z, float size) {
    float X = x + size, Y = y + size, Z = z + size;
    switch (face) {
        case CUBE_FACE_POS_X: {
            const float v[12] = {X, y, z, X, Y, z, X, Y, Z, X, y, Z};
            return tesselator_add_quad_f32(t, v);
        }
        case CUBE_FACE_NEG_Y: {
            const float v[12] = {x, y, z, X, y, z, X, y, Z, x, y, Z};
            return tesselator_add_quad_f32(t, v);
        }
        case CUBE_FACE_POS_Y: {
            const float v[12] = {x, Y, z, x, Y, Z, X, Y, Z, X, Y, z};
            return tesselator_add_quad_f32(t, v);
        }
        case CUBE_FACE_NEG_Z: {
            const float v[12] = {x, y, z, x, Y, z, X, Y, z, X, y, z};
            return tesselator_add_quad_f32(t, v);
        }
        case CUBE_FACE_POS_Z: {
            const float v[12] = {x, y, Z, X, y, Z, X, Y, Z, x, Y, Z};
            return tesselator_add_quad_f32(t, v);
        }
        default: {
            const float v[12] = {x, y, z, x, y, Z, x, Y, Z, x, Y, z};
            return tesselator_add_quad_f32(t, v);
        }
    }
}

// Keeps the arrays and their capacity, so refilling up to that size allocates nothing.
void tesselator_clear(Tesselator* t) {
    t->count = 0;
}

void tesselator_free(Tesselator* t) {
    free(t->vertices);
    free(t->colors);
    free(t->normals);
    // Null pointers make a second tesselator_free harmless; appending again needs
    // tesselator_create first.
    t->vertices = nullptr;
    t->colors = nullptr;
    t->normals = nullptr;
    t->count = 0;
    t->capacity = 0;
}
