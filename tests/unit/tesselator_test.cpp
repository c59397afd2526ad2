#include "world/tesselator.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Tesselator, GrowsByDoublingAndKeepsQuads) {
    for (int normals = 0; normals <= 1; normals++) {
        Tesselator t;
        tesselator_create(&t, TESSELATOR_VERTEX_I16, normals);
        EXPECT_EQ(t.capacity, 128u);
        tesselator_set_normal(&t, 1, -2, 3);
        for (int i = 0; i < 129; i++) {
            tesselator_set_color(&t, 0xFF000000u | (uint32_t)i);
            int16_t v[12];
            for (int k = 0; k < 12; k++) v[k] = (int16_t)(i * 12 + k);
            // The call may grow (move) the array: read the base only after it.
            int16_t* at = tesselator_add_quad_i16(&t, v);
            EXPECT_EQ(at, (int16_t*)t.vertices + i * 12);
        }
        EXPECT_EQ(t.count, 129u);
        EXPECT_EQ(t.capacity, 256u);
        // Every byte of the grown arrays is addressable (6144, 4096, 3072 bytes);
        // the sanitizer build catches a shorter allocation.
        int16_t first = ((int16_t*)t.vertices)[0], last = ((int16_t*)t.vertices)[128 * 12 + 11];
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 128 * 12 + 11);
        EXPECT_EQ(t.colors[128 * 16 + 12], 128);
        EXPECT_EQ(t.colors[128 * 16 + 15], 0xFF);
        if (normals) {
            EXPECT_EQ(t.normals[128 * 12 + 10], -2);
            memset(t.normals, 0, 3072);
        }
        memset(t.vertices, 0, 6144);
        memset(t.colors, 0, 4096);

        tesselator_clear(&t);
        int16_t v[12] = {};
        int16_t* at = tesselator_add_quad_i16(&t, v);
        EXPECT_EQ(at, (int16_t*)t.vertices);
        EXPECT_EQ(t.capacity, 256u);
        tesselator_free(&t);
    }
}

// Reserving sizes the arrays once to what a mesher will store; trimming gives
// a finished mesh back its spare room. Both keep the quads stored, and the
// sanitizer build catches arrays shorter than the capacity says.
TEST(Tesselator, ReserveAndTrimKeepTheQuads) {
    for (int normals = 0; normals <= 1; normals++) {
        Tesselator t;
        tesselator_create(&t, TESSELATOR_VERTEX_I16, normals);
        tesselator_set_normal(&t, 4, 5, 6);
        auto add = [&](int i) {
            tesselator_set_color(&t, 0xFF000000u | (uint32_t)i);
            int16_t v[12];
            for (int k = 0; k < 12; k++) v[k] = (int16_t)(i * 12 + k);
            tesselator_add_quad_i16(&t, v);
        };
        auto check = [&] {
            for (uint32_t i = 0; i < t.count; i++) {
                ASSERT_EQ(((int16_t*)t.vertices)[i * 12 + 11], (int16_t)(i * 12 + 11));
                ASSERT_EQ(t.colors[i * 16 + 12], (uint8_t)i);
                if (normals) {
                    ASSERT_EQ(t.normals[i * 12 + 11], 6);
                }
            }
        };
        for (int i = 0; i < 3; i++) add(i);
        tesselator_reserve(&t, 100);  // within the capacity: unchanged
        EXPECT_EQ(t.capacity, 128u);
        tesselator_reserve(&t, 1000);
        EXPECT_EQ(t.capacity, 1000u);
        check();
        memset((int16_t*)t.vertices + 999 * 12, 0, 24);
        memset(t.colors + 999 * 16, 0, 16);
        for (int i = 3; i < 1000; i++) add(i);
        EXPECT_EQ(t.capacity, 1000u);
        add(1000);  // full: doubles from the reserved size
        EXPECT_EQ(t.capacity, 2000u);
        tesselator_trim(&t);
        EXPECT_EQ(t.capacity, 1001u);
        EXPECT_EQ(t.count, 1001u);
        check();
        tesselator_clear(&t);
        tesselator_trim(&t);  // an empty mesh keeps room for one quad
        EXPECT_EQ(t.capacity, 1u);
        add(7);
        add(8);
        EXPECT_EQ(t.capacity, 2u);
        EXPECT_EQ(t.colors[16 + 12], 8);
        tesselator_free(&t);
    }
}

TEST(Tesselator, ColouredQuadsTakeOneColourPerVertex) {
    Tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_I16, 0);
    tesselator_set_color(&t, 0x11223344);
    const int16_t v[12] = {};
    const uint32_t colors[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080};
    tesselator_add_quad_i16_colored(&t, v, colors);
    const uint8_t want[16] = {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(0, memcmp(t.colors, want, 16));
    tesselator_add_quad_i16(&t, v);
    const uint8_t current[4] = {0x44, 0x33, 0x22, 0x11};  // red, green, blue, alpha
    for (int i = 0; i < 4; i++) EXPECT_EQ(0, memcmp(t.colors + 16 + i * 4, current, 4));
    tesselator_free(&t);

    // With normals, per-vertex colours come with the current normal.
    tesselator_create(&t, TESSELATOR_VERTEX_I16, 1);
    tesselator_set_normal(&t, 0, 127, -128);
    tesselator_add_quad_i16_colored(&t, v, colors);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t.normals[i * 3 + 1], 127);
        EXPECT_EQ(t.normals[i * 3 + 2], -128);
    }
    EXPECT_EQ(0, memcmp(t.colors, want, 16));
    tesselator_free(&t);
}

// Each face of the unit cube lies on its side and winds counter-clockwise seen
// from outside; face 7 is the -x face.
TEST(Tesselator, CubeFacesCoverTheCubeFacingOutwards) {
    const float outward[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    Tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_F32, 0);
    for (int face = 0; face <= 7; face++) {
        const float* v = tesselator_add_cube_face(&t, face, 2, 3, 4, 1);
        int side = face <= 5 ? face : 0;
        int axis = side / 2;
        const float origin[3] = {2, 3, 4};
        float plane = (side % 2 ? 1.0f : 0.0f) + origin[axis];
        for (int k = 0; k < 4; k++) EXPECT_EQ(v[k * 3 + axis], plane) << face;
        float a[3], b[3];
        for (int i = 0; i < 3; i++) a[i] = v[3 + i] - v[i], b[i] = v[6 + i] - v[i];
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        for (int i = 0; i < 3; i++) EXPECT_EQ(n[i], outward[side][i]) << "face " << face;
        // The four corners are distinct: the face covers the whole side.
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++)
                EXPECT_NE(0, memcmp(v + p * 3, v + q * 3, 12)) << face;
    }
    tesselator_free(&t);
}
