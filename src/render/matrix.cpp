/*
 * Holds the program's projection, view and model matrices with the 4x4 arithmetic behind them, and
 * copies them to OpenGL on request. Matrices are column-major as GL expects: element (row, c) is
 * at c * 4 + row and the translation is in 12..14. The matrix_* transforms multiply model_matrix
 * on the right, so the one called last acts on a vertex first. They do not touch GL; drawing sees
 * a change after matrix_apply_modelview or matrix_apply_projection. The matrices, the stack and
 * the frustum planes are unlocked globals, and frustum_box_visible judges by the last
 * frustum_extract.
 */
#include "render/matrix.h"

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "render/gl.h"

// ================================================================ routines

void mat4_identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// memmove allows src and dst to be the same matrix.
void mat4_copy(const float* src, float* dst) {
    std::memmove(dst, src, 16 * sizeof(float));
}

// Computes a * b, so b's transform is applied to a vector first. The local r lets out be a or b,
// which mat4_rotate relies on.
void mat4_mul(const float* a, const float* b, float* out) {
    float r[16];
    for (int c = 0; c < 4; c++) {
        for (int row = 0; row < 4; row++) {
            r[c * 4 + row] = a[0 * 4 + row] * b[c * 4 + 0] + a[1 * 4 + row] * b[c * 4 + 1] +
                             a[2 * 4 + row] * b[c * 4 + 2] + a[3 * 4 + row] * b[c * 4 + 3];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

void mat4_mul_vec4(const float* m, const float* v, float* out) {
    float r[4];
    for (int row = 0; row < 4; row++)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    std::memcpy(out, r, sizeof(r));
}

// w 1 transforms a point, w 0 a direction, which the translation then leaves alone. The fourth
// component is not computed, so there is no perspective divide.
void mat4_mul_vec3(const float* m, const float* v, float w, float* out) {
    float r[3];
    for (int row = 0; row < 3; row++)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * w;
    std::memcpy(out, r, sizeof(r));
}

// Builds the transposed cofactors and divides them by the determinant. Working in inv lets out be
// m itself, and on false out has not been written.
bool mat4_inverse(const float* m, float* out) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // m's first column times the matching cofactors gives the determinant. The test is for exactly
    // zero, so a nearly singular matrix still yields a result, with very large elements.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    det = 1.0f / det;
    for (int i = 0; i < 16; i++) out[i] = inv[i] * det;
    return true;
}

// Equals multiplying by a translation on the right: just the last column changes, and v is
// measured along m's own axes. After a scale by 2, a move of 3 shifts by 6.
void mat4_translate(float* m, const float* v) {
    for (int row = 0; row < 4; row++)
        m[12 + row] += m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
}

// The angle is in radians and the axis may have any length above zero. The turn is
// counter-clockwise seen from the tip of the axis: 90 degrees about y takes +z to +x.
void mat4_rotate(float* m, float angle, const float* axis) {
    float x = axis[0], y = axis[1], z = axis[2];
    float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float r[16];
    // A zero axis leaves only the c terms on the diagonal: callers accept the
    // degenerate result rather than the module dividing by zero.
    r[0] = x * x * t + c;
    r[1] = y * x * t + z * s;
    r[2] = x * z * t - y * s;
    r[3] = 0.0f;
    r[4] = x * y * t - z * s;
    r[5] = y * y * t + c;
    r[6] = y * z * t + x * s;
    r[7] = 0.0f;
    r[8] = x * z * t + y * s;
    r[9] = y * z * t - x * s;
    r[10] = z * z * t + c;
    r[11] = 0.0f;
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
    // Without an axis the whole 3x3 part becomes zero, so the product keeps just m's translation
    // and everything drawn with it collapses to one point.
    if (len == 0.0f) r[0] = r[5] = r[10] = 0.0f;
    mat4_mul(m, r, m);
}

void mat4_scale(float* m, const float* v) {
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 4; row++) m[c * 4 + row] *= v[c];
}

// The first 12 elements are the three axis columns; the translation behind them keeps its value.
void mat4_scale_uniform(float* m, float s) {
    for (int i = 0; i < 12; i++) m[i] *= s;
}

// fovy is in radians, and the planes are positive distances in front of a camera looking down -z.
// They map to depth -1 and 1: with near 1 and far 3, z -1 gives 2 - 3 = -1 over w 1, and z -3
// gives 6 - 3 = 3 over w 3.
void mat4_perspective(float fovy, float aspect, float near_plane, float far_plane, float* out) {
    float f = 1.0f / std::tan(fovy * 0.5f);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = f / aspect;
    out[5] = f;
    out[10] = (near_plane + far_plane) / (near_plane - far_plane);
    out[11] = -1.0f;
    out[14] = 2.0f * near_plane * far_plane / (near_plane - far_plane);
}

// Maps l..r, b..t and the depth range to -1..1, so no pair may be equal. For 0..800, x = 800 gives
// 800 * 0.0025 - 1 = 1.
void mat4_ortho(float l, float r, float b, float t, float n, float f, float* out) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.0f / (r - l);
    out[5] = 2.0f / (t - b);
    out[10] = -2.0f / (f - n);
    out[12] = -(r + l) / (r - l);
    out[13] = -(t + b) / (t - b);
    out[14] = -(f + n) / (f - n);
    out[15] = 1.0f;
}

static void vec3_normalise(float* v) {
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of turning into NaNs.
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

static void vec3_cross(const float* a, const float* b, float* out) {
    float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof(r));
}

void mat4_look_at(const float* eye, const float* center, const float* up, float* out) {
    float f[3] = {center[0] - eye[0], center[1] - eye[1], center[2] - eye[2]};
    vec3_normalise(f);
    float s[3];
    vec3_cross(f, up, s);
    // up need not be at right angles to the view direction, so s has to be normalised; u is then
    // already a unit vector. An up parallel to the view direction leaves s and u zero.
    vec3_normalise(s);
    float u[3];
    vec3_cross(s, f, u);

    float r[16];
    // The camera's axes go into the rows, which is the transpose and so the inverse of its
    // rotation. The last column then moves eye to the origin.
    r[0] = s[0];
    r[4] = s[1];
    r[8] = s[2];
    r[1] = u[0];
    r[5] = u[1];
    r[9] = u[2];
    r[2] = -f[0];
    r[6] = -f[1];
    r[10] = -f[2];
    r[3] = r[7] = r[11] = 0.0f;
    r[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
    r[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    r[14] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    r[15] = 1.0f;
    std::memcpy(out, r, sizeof(r));
}

// ================================================================ globals

float projection_matrix[16];
float view_matrix[16];
float model_matrix[16];
// Each plane is a, b, c, d with a*x + b*y + c*z + d positive inside, in the coordinates
// model_matrix had at the last frustum_extract.
float frustum_planes[6][4];

static float matrix_stack[MATRIX_STACK_DEPTH][16];
// The number of saved matrices, and so also the index of the next free slot.
static int matrix_depth;

// ================================================================ operations

void matrix_identity(float* m) {
    mat4_identity(m);
}

// The two stack messages name the module's historical source file and lines,
// which log readers and tools key on.
void matrix_push(const float* m) {
    // On overflow nothing is saved and the depth stays, so the matching pop would take an earlier
    // matrix.
    if (matrix_depth >= MATRIX_STACK_DEPTH) {
        log_write(LOG_FATAL, "matrix.c", 66, "Matrix stack overflow!");
        return;
    }
    mat4_copy(m, matrix_stack[matrix_depth]);
    matrix_depth++;
}

// Restores into whichever matrix is passed; the stack does not record where a copy came from, so
// pushes and pops must pair up. On underflow m is left unchanged.
void matrix_pop(float* m) {
    if (matrix_depth < 1) {
        log_write(LOG_FATAL, "matrix.c", 75, "Matrix stack underflow!");
        return;
    }
    matrix_depth--;
    mat4_copy(matrix_stack[matrix_depth], m);
}

int matrix_stack_depth() {
    return matrix_depth;
}

void matrix_translate(float x, float y, float z) {
    float v[3] = {x, y, z};
    mat4_translate(model_matrix, v);
}

void matrix_rotate(float angle, float x, float y, float z) {
    float axis[3] = {x, y, z};
    mat4_rotate(model_matrix, angle, axis);
}

void matrix_scale(float sx, float sy, float sz) {
    float v[3] = {sx, sy, sz};
    mat4_scale(model_matrix, v);
}

void matrix_scale_uniform(float s) {
    mat4_scale_uniform(model_matrix, s);
}

// Turns the local x axis onto the direction: first the heading about y, then the climb about the
// turned z axis. For (0, 1, 0) the heading is 0 and the climb 90 degrees; a zero vector adds no
// turn.
void matrix_orient_towards(float x, float y, float z) {
    float v[3] = {x, y, z};
    vec3_normalise(v);
    matrix_rotate(-std::atan2(v[2], v[0]), 0.0f, 1.0f, 0.0f);
    if (v[1] == 0.0f) return;
    // Rounding can push |y| of a normalised vector a hair past 1.
    float y_clamped = v[1] > 1.0f ? 1.0f : (v[1] < -1.0f ? -1.0f : v[1]);
    // Beyond 1 asin returns NaN, which would spread through model_matrix.
    matrix_rotate(std::asin(y_clamped), 0.0f, 0.0f, 1.0f);
}

void matrix_transform_point(float x, float y, float z, float w, float* out) {
    float v[4] = {x, y, z, w};
    mat4_mul_vec4(model_matrix, v, out);
}

// GL ends up with view * model, and GL_MODELVIEW stays the current matrix mode.
void matrix_apply_modelview() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view_matrix);
    glMultMatrixf(model_matrix);
}

void matrix_apply_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_matrix);
}

// One unit becomes one pixel, with the origin at the bottom left. All three matrices are
// overwritten without being saved, and GL_PROJECTION is left as the current mode.
void matrix_setup_2d(float xres, float yres) {
    mat4_ortho(0.0f, xres, 0.0f, yres, -1.0f, 1.0f, projection_matrix);
    mat4_identity(view_matrix);
    mat4_identity(model_matrix);
    matrix_apply_modelview();
    matrix_apply_projection();
}

// Must run again after any of the three matrices changes. Because model_matrix is part of the
// product, the planes come out in model coordinates and boxes can be tested untransformed.
void frustum_extract() {
    float vm[16], m[16];
    mat4_mul(view_matrix, model_matrix, vm);
    mat4_mul(projection_matrix, vm, m);

    float row[4][4];
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 4; c++) row[k][c] = m[c * 4 + k];

    // A point is inside when -w <= x, y, z <= w in clip space, so each plane is the w row plus or
    // minus one other row. The order is right, left, bottom, top, far, near.
    static const int source_row[6] = {0, 0, 1, 1, 2, 2};
    static const float sign[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    for (int p = 0; p < 6; p++) {
        float* plane = frustum_planes[p];
        for (int c = 0; c < 4; c++) plane[c] = row[3][c] + sign[p] * row[source_row[p]][c];
        // Scaling the normal to length 1 makes the plane's value a distance; the box test needs
        // just its sign.
        float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (len > 0.0f)
            for (int c = 0; c < 4; c++) plane[c] /= len;
    }
}

// Expects x0 <= x1 and likewise for y and z. A true result is conservative: a box near a frustum
// edge can pass all six planes and still lie outside.
bool frustum_box_visible(float x0, float y0, float z0, float x1, float y1, float z1) {
    for (int p = 0; p < 6; p++) {
        const float* pl = frustum_planes[p];
        // The corner furthest along the plane normal decides: if even it is not
        // inside, no corner is.
        float x = pl[0] > 0.0f ? x1 : x0;
        float y = pl[1] > 0.0f ? y1 : y0;
        float z = pl[2] > 0.0f ? z1 : z0;
        // With plane (1, 0, 0, -5), a box from x 2 to 4 gives 4 - 5 = -1 and is rejected, while
        // one reaching 6 gives 1 and passes. Merely touching the plane counts as outside.
        if (pl[0] * x + pl[1] * y + pl[2] * z + pl[3] <= 0.0f) return false;
    }
    return true;
}
