// Matrix stack and projection: the renderer's three transformation matrices
// (projection, view, model) as process-wide state, an 8-deep save stack shared
// by every push, the hand-over of the matrices to fixed-function GL, and the six
// view-frustum planes used to skip chunks and players outside the view.
//
// Beneath it sit stateless column-major 4x4 routines (mat4_*): element (row r,
// column c) is at index c*4 + r, translation in 12..14, angles in radians.
//
// Main thread only, no locks: the frame renderer, model and UI drawing call it.
// Only matrix_apply_modelview and matrix_apply_projection talk to GL.
#pragma once

// ---------------------------------------------------------------- routines
void mat4_identity(float* m);
void mat4_copy(const float* src, float* dst);
// out = a * b; out may alias a or b.
void mat4_mul(const float* a, const float* b, float* out);
void mat4_mul_vec4(const float* m, const float* v, float* out);
// out = first three components of m * (v, w).
void mat4_mul_vec3(const float* m, const float* v, float w, float* out);
// General inverse; returns false (out untouched) when m is singular.
bool mat4_inverse(const float* m, float* out);
void mat4_translate(float* m, const float* v);
void mat4_rotate(float* m, float angle, const float* axis);
void mat4_scale(float* m, const float* v);
void mat4_scale_uniform(float* m, float s);
void mat4_perspective(float fovy, float aspect, float near_plane, float far_plane, float* out);
void mat4_ortho(float l, float r, float b, float t, float n, float f, float* out);
void mat4_look_at(const float* eye, const float* center, const float* up, float* out);

// ---------------------------------------------------------------- globals
extern float projection_matrix[16];
extern float view_matrix[16];
extern float model_matrix[16];
// Planes in the order right, left, bottom, top, far, near; (a, b, c) has length
// 1 and a point is inside when a*x + b*y + c*z + d > 0.
extern float frustum_planes[6][4];

constexpr int MATRIX_STACK_DEPTH = 8;

// ---------------------------------------------------------------- operations
void matrix_identity(float* m);
// Saves a copy of m (model or projection); logs FATAL and does nothing when the
// stack is full.
void matrix_push(const float* m);
// Restores the last saved copy into m; logs FATAL and does nothing when empty.
void matrix_pop(float* m);
int matrix_stack_depth();

void matrix_translate(float x, float y, float z);
void matrix_rotate(float angle, float x, float y, float z);
void matrix_scale(float sx, float sy, float sz);
void matrix_scale_uniform(float s);
// Turns the model's +X axis to point along (x, y, z).
void matrix_orient_towards(float x, float y, float z);
// out = model * (x, y, z, w).
void matrix_transform_point(float x, float y, float z, float w, float* out);

// GL_MODELVIEW = view * model.
void matrix_apply_modelview();
// GL_PROJECTION = projection; leaves the GL matrix mode at projection.
void matrix_apply_projection();
// projection = ortho over (0..xres, 0..yres, -1..1), view = model = identity,
// both applied: the 2D pass's coordinate system.
void matrix_setup_2d(float xres, float yres);

void frustum_extract();
// False when the box lies wholly outside one plane (a corner value of exactly 0
// counts as outside).
bool frustum_box_visible(float x0, float y0, float z0, float x1, float y1, float z1);
