/*
 * Checks the matrix stack, the 4x4 float matrix maths and the view-frustum box test against values
 * worked out by hand. The mat4_ functions work on arrays the test passes in, while calls such as
 * matrix_translate change the global model_matrix. The stack, the three global matrices and
 * frustum_planes outlive each test, so a test first drains the stack or sets the matrices it
 * depends on. The frustum tests go through a fixture that sets all three matrices and then derives
 * the planes from them.
 */
#include "render/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "log_capture.h"

namespace {

// Gives all sixteen elements different values, so a lost, swapped or stale element shows up in a
// comparison.
void fill(float* m, float base) {
    for (int i = 0; i < 16; i++) m[i] = base + static_cast<float>(i);
}

// With eps 0 the elements must be equal, which suits matrices that were only copied; computed ones
// need the default tolerance.
void expect_matrix_near(const float* a, const float* b, float eps = 1e-5f) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

// Pops into a scratch array so that emptying the stack leaves the global matrices untouched. The
// loop ends only because every pop above depth zero lowers the depth.
void drain_stack() {
    float scratch[16];
    while (matrix_stack_depth() > 0) matrix_pop(scratch);
}

TEST(MatrixStack, NinthPushOverflowsAndKeepsTheEighthSave) {
    drain_stack();
    LogCapture log;
    float saved[9][16];
    // Bases run 0, 100, ... 800, so no two saves share a value and a popped matrix identifies its
    // push.
    for (int i = 0; i < 9; i++) {
        fill(saved[i], 100.0f * static_cast<float>(i));
        matrix_push(saved[i]);
    }
    EXPECT_EQ(matrix_stack_depth(), 8);
    // The expected text includes a source file and line number, so a message reporting another
    // line fails here.
    EXPECT_NE(log.text().find("FATAL matrix.c:66: Matrix stack overflow!"), std::string::npos)
        << log.text();

    float out[16];
    matrix_pop(out);
    // The top must be the eighth save, 700 to 715. Seeing 800 would mean the refused push had
    // overwritten it.
    expect_matrix_near(out, saved[7]);
    drain_stack();
}

TEST(MatrixStack, PopAtDepthZeroUnderflowsAndLeavesTheMatrix) {
    drain_stack();
    LogCapture log;
    fill(model_matrix, 3.0f);
    float before[16];
    mat4_copy(model_matrix, before);
    matrix_pop(model_matrix);
    expect_matrix_near(model_matrix, before, 0.0f);
    EXPECT_EQ(matrix_stack_depth(), 0);
    EXPECT_NE(log.text().find("FATAL matrix.c:75: Matrix stack underflow!"), std::string::npos)
        << log.text();
}

TEST(MatrixStack, ProjectionSavedAcrossModelPushesIsRestoredExactly) {
    drain_stack();
    mat4_perspective(1.2f, 4.0f / 3.0f, 0.1f, 192.0f, projection_matrix);
    float original[16];
    mat4_copy(projection_matrix, original);

    // One stack serves every matrix, and the caller names the destination on each pop. The
    // projection goes in first, so both model saves must come off before it.
    matrix_push(projection_matrix);
    matrix_identity(model_matrix);
    matrix_push(model_matrix);
    matrix_translate(1, 2, 3);
    matrix_push(model_matrix);
    matrix_rotate(0.5f, 0, 1, 0);
    matrix_pop(model_matrix);
    matrix_pop(model_matrix);
    // Alters the projection after saving it, so the exact match below can only come from the pop.
    float moved[3] = {0.0f, -0.25f, 0.0f};
    mat4_translate(projection_matrix, moved);
    matrix_pop(projection_matrix);

    expect_matrix_near(projection_matrix, original, 0.0f);
    EXPECT_EQ(matrix_stack_depth(), 0);
}

TEST(Matrix, OrientTowardsStraightUpRotatesQuarterTurnAboutZ) {
    matrix_identity(model_matrix);
    // The length 0.5 shows that the direction need not be normalised.
    matrix_orient_towards(0.0f, 0.5f, 0.0f);
    float expected[16];
    mat4_identity(expected);
    float z_axis[3] = {0, 0, 1};
    mat4_rotate(expected, static_cast<float>(M_PI / 2), z_axis);
    expect_matrix_near(model_matrix, expected);

    // +X of the model now points up.
    float out[4];
    // The fourth argument is w; with 0 a translation has no effect and only the direction is
    // turned.
    matrix_transform_point(1, 0, 0, 0, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);
}

TEST(Matrix, OrientTowardsTurnsPlusXOntoTheDirection) {
    const float dirs[][3] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -3}, {1, 1, 1}, {-2, -1, 0.5f}};
    for (const auto& d : dirs) {
        matrix_identity(model_matrix);
        matrix_orient_towards(d[0], d[1], d[2]);
        // The result is compared with the unit direction: (0, 0, -3) has length 3, so +X must land
        // on (0, 0, -1).
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float out[4];
        matrix_transform_point(1, 0, 0, 0, out);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], d[i] / len, 1e-5f) << d[0] << d[1] << d[2];
    }
    // A zero direction leaves the matrix alone (rotation by -atan2(0, 0) = 0).
    matrix_identity(model_matrix);
    matrix_orient_towards(0, 0, 0);
    float id[16];
    mat4_identity(id);
    expect_matrix_near(model_matrix, id);
}

TEST(Matrix, RotateWithZeroAxisGivesZeroRotationPart) {
    matrix_identity(model_matrix);
    matrix_translate(5, 6, 7);
    matrix_rotate(1.0f, 0, 0, 0);
    // Elements 0 to 11 are the first three columns; the translation sits in 12 to 14 and survives.
    // A NaN from normalising the zero axis would fail these comparisons.
    for (int i = 0; i < 12; i++) EXPECT_EQ(model_matrix[i], 0.0f) << i;
    EXPECT_EQ(model_matrix[12], 5.0f);
    EXPECT_EQ(model_matrix[13], 6.0f);
    EXPECT_EQ(model_matrix[14], 7.0f);
}

TEST(Matrix, TranslateRotateScaleComposeOnTheRight) {
    matrix_identity(model_matrix);
    matrix_translate(10, 0, 0);
    matrix_rotate(static_cast<float>(M_PI / 2), 0, 1, 0);  // +X -> -Z
    matrix_scale(2, 3, 4);
    float out[4];
    // Traced through: (1, 1, 1) scales to (2, 3, 4), turns to (4, 3, -2) and moves to (14, 3, -2).
    matrix_transform_point(1, 1, 1, 1, out);
    // Scale first (2, 3, 4), then rotate about Y: (x, z) -> (z, -x), then translate.
    EXPECT_NEAR(out[0], 14.0f, 1e-5f);
    EXPECT_NEAR(out[1], 3.0f, 1e-5f);
    EXPECT_NEAR(out[2], -2.0f, 1e-5f);
    EXPECT_NEAR(out[3], 1.0f, 1e-6f);

    // This scale also applies before the earlier steps, so (2, 2, 2) becomes (1, 1, 1) and ends at
    // the same place.
    matrix_scale_uniform(0.5f);
    matrix_transform_point(2, 2, 2, 1, out);
    EXPECT_NEAR(out[0], 14.0f, 1e-5f);
    EXPECT_NEAR(out[1], 3.0f, 1e-5f);
}

TEST(Matrix, InverseUndoesAndSingularIsRefused) {
    float m[16];
    mat4_identity(m);
    float t[3] = {3, -2, 7}, axis[3] = {1, 2, 3}, s[3] = {2, 0.5f, 4};
    mat4_translate(m, t);
    mat4_rotate(m, 0.7f, axis);
    mat4_scale(m, s);
    float inv[16], prod[16], id[16];
    // Stops the test on failure, since inv would otherwise be read uninitialised.
    ASSERT_TRUE(mat4_inverse(m, inv));
    mat4_mul(m, inv, prod);
    mat4_identity(id);
    expect_matrix_near(prod, id, 1e-5f);

    float zero[16] = {};
    // Marks the output beforehand, so the check on its first element shows that a refused inverse
    // did not write there.
    fill(inv, 1.0f);
    EXPECT_FALSE(mat4_inverse(zero, inv));
    EXPECT_EQ(inv[0], 1.0f);
}

TEST(Matrix, DefaultPerspectiveAndOrtho) {
    // 800x600, 70 degrees, near 0.1, far render distance 128 + 64.
    float fovy = 70.0f * static_cast<float>(M_PI) / 180.0f;
    float aspect = 800.0f / 600.0f;
    mat4_perspective(fovy, aspect, 0.1f, 192.0f, projection_matrix);
    float f = 1.0f / std::tan(fovy / 2);
    EXPECT_NEAR(projection_matrix[5], f, 1e-5f);
    // Element 0 is f divided by the aspect, so the ratio gives back 800 / 600.
    EXPECT_NEAR(projection_matrix[5] / projection_matrix[0], 1.33333f, 1e-4f);
    // This puts -z into w, so dividing by w shrinks things with distance.
    EXPECT_FLOAT_EQ(projection_matrix[11], -1.0f);
    EXPECT_EQ(projection_matrix[15], 0.0f);
    // Points on the near and far planes land on depth -1 and +1.
    float nearp[4] = {0, 0, -0.1f, 1}, farp[4] = {0, 0, -192.0f, 1}, out[4];
    mat4_mul_vec4(projection_matrix, nearp, out);
    EXPECT_NEAR(out[2] / out[3], -1.0f, 1e-4f);
    mat4_mul_vec4(projection_matrix, farp, out);
    EXPECT_NEAR(out[2] / out[3], 1.0f, 1e-4f);

    float o[16];
    mat4_ortho(0, 800, 0, 600, -1, 1, o);
    float corner[4] = {800, 600, 0, 1};
    mat4_mul_vec4(o, corner, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
}

TEST(Matrix, LookAtMapsEyeToOriginAndTargetOntoMinusZ) {
    // The target is 10 units along +Z from the eye, so it must appear at z = -10 in view space.
    float eye[3] = {10, 5, 3}, center[3] = {10, 5, 13}, up[3] = {0, 1, 0}, m[16];
    mat4_look_at(eye, center, up, m);
    float out[3];
    mat4_mul_vec3(m, eye, 1.0f, out);
    for (float c : out) EXPECT_NEAR(c, 0.0f, 1e-5f);
    mat4_mul_vec3(m, center, 1.0f, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], -10.0f, 1e-5f);

    // Looking straight up makes f parallel to up: the matrix degenerates, no NaN.
    float above[3] = {10, 50, 3};
    mat4_look_at(eye, above, up, m);
    for (float v : m) EXPECT_FALSE(std::isnan(v));
}

class Frustum : public ::testing::Test {
protected:
    void SetUp() override {
        // Camera at the origin looking down -Z, 90 degrees, square aspect.
        mat4_perspective(static_cast<float>(M_PI / 2), 1.0f, 0.1f, 100.0f, projection_matrix);
        mat4_identity(view_matrix);
        mat4_identity(model_matrix);
        // Must come last, because the planes are computed from the matrices as they stand at this
        // call. Running before every test, it also replaces planes a previous test edited by hand.
        frustum_extract();
    }
};

TEST_F(Frustum, PlanesAreNormalisedAndOrdered) {
    for (auto& p : frustum_planes)
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f);
    // right plane faces -X, left +X, bottom +Y, top -Y, far +Z, near -Z.
    EXPECT_LT(frustum_planes[0][0], 0.0f);
    EXPECT_GT(frustum_planes[1][0], 0.0f);
    EXPECT_GT(frustum_planes[2][1], 0.0f);
    EXPECT_LT(frustum_planes[3][1], 0.0f);
    EXPECT_GT(frustum_planes[4][2], 0.0f);
    EXPECT_LT(frustum_planes[5][2], 0.0f);
    // The far plane reads z + 100 > 0, so its last term is the distance from the camera.
    EXPECT_NEAR(frustum_planes[4][3], 100.0f, 1e-2f);
}

TEST_F(Frustum, BoxTests) {
    struct Case {
        float b[6];
        bool visible;
        const char* what;
    };
    // Boxes are given as minimum x, y, z, then maximum x, y, z. At 90 degrees the half-width of
    // the view equals the depth, so x = 30 at depth 11 is outside. The last box has no corner
    // inside the view, so testing corners alone would miss it.
    const Case cases[] = {
        {{-1, -1, -11, 1, 1, -9}, true, "ahead"},
        {{-1, -1, 9, 1, 1, 11}, false, "behind"},
        {{-100, -100, -200, 100, 100, -150}, false, "beyond far"},
        {{30, -1, -11, 31, 1, -9}, false, "right of the view"},
        {{-5, -5, -5, 50, 5, 5}, true, "straddling the camera"},
        {{-1000, -1000, -50, 1000, 1000, -40}, true, "larger than the view"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum_box_visible(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5]), c.visible)
            << c.what;
}

TEST_F(Frustum, BoxTouchingAPlaneExactlyIsNotVisible) {
    // A hand-made plane x > 0 makes the touching case exact in floating point.
    for (auto& p : frustum_planes) {
        // A plane of (0, 0, 0, 1) yields 1 for any point, so it never rejects a box and leaves
        // plane 1 to decide.
        p[0] = 0;
        p[1] = 0;
        p[2] = 0;
        p[3] = 1;
    }
    frustum_planes[1][0] = 1;
    frustum_planes[1][3] = 0;
    // The largest x is 0, giving a distance of exactly 0, which counts as outside; 0.001 is enough
    // to pass.
    EXPECT_FALSE(frustum_box_visible(-2, 0, 0, 0, 1, 1));
    EXPECT_TRUE(frustum_box_visible(-2, 0, 0, 0.001f, 1, 1));
}

TEST_F(Frustum, ModelAndViewMoveThePlanes) {
    // With the camera translated 1000 blocks along +X, the box ahead of the
    // origin is seen only after the same move.
    float t[3] = {-1000, 0, 0};
    mat4_translate(view_matrix, t);
    // Changing view_matrix does not move the planes until they are extracted again.
    frustum_extract();
    EXPECT_FALSE(frustum_box_visible(-1, -1, -11, 1, 1, -9));
    EXPECT_TRUE(frustum_box_visible(999, -1, -11, 1001, 1, -9));
}

}  // namespace
