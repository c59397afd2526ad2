#include "render/model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "game/camera.h"
#include "net/maptransfer.h"
#include "render/gl.h"
#include "render/matrix.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/weapon_art.h"
#include "world/tesselator.h"

// ================================================================ globals

// Each side's quads are one run in the meshes; this order puts the sides that
// face the camera together in one or two runs in most views (the top with one
// x side and one y side).
const int kv6_side_order[6] = {0, 2, 4, 1, 3, 5};
bool kv6_skip_back_sides = true;
bool kv6_stream = true;

Kv6Model model_playerdead;
Kv6Model model_playerhead;
Kv6Model model_playertorso;
Kv6Model model_playertorsoc;
Kv6Model model_playerarms;
Kv6Model model_playerleg;
Kv6Model model_playerlegc;
Kv6Model model_intel;
Kv6Model model_base;
Kv6Model model_semi;
Kv6Model model_smg;
Kv6Model model_shotgun;
Kv6Model model_spade;
Kv6Model model_block;
Kv6Model model_grenade;
Kv6Model model_semi_tracer;
Kv6Model model_smg_tracer;
Kv6Model model_shotgun_tracer;
Kv6Model model_semi_casing;
Kv6Model model_smg_casing;
Kv6Model model_shotgun_casing;

namespace {

struct ModelFile {
    Kv6Model* model;
    const char* path;
    float scale;
    float limit;  // 0: none
};

const ModelFile model_files[KV6_MODEL_COUNT] = {
    {&model_playerdead, "kv6/playerdead.kv6", 0.1f, 0.0f},
    {&model_playerhead, "kv6/playerhead.kv6", 0.1f, 1.2f},
    {&model_playertorso, "kv6/playertorso.kv6", 0.1f, 1.8f},
    {&model_playertorsoc, "kv6/playertorsoc.kv6", 0.1f, 1.6f},
    {&model_playerarms, "kv6/playerarms.kv6", 0.1f, 2.0f},
    {&model_playerleg, "kv6/playerleg.kv6", 0.1f, 2.0f},
    {&model_playerlegc, "kv6/playerlegc.kv6", 0.1f, 1.6f},
    {&model_intel, "kv6/intel.kv6", 0.2f, 0.0f},
    {&model_base, "kv6/cp.kv6", 0.278f, 0.0f},
    {&model_semi, "kv6/semi.kv6", 0.05f, 2.25f},
    {&model_smg, "kv6/smg.kv6", 0.05f, 2.25f},
    {&model_shotgun, "kv6/shotgun.kv6", 0.05f, 2.25f},
    {&model_spade, "kv6/spade.kv6", 0.05f, 2.25f},
    {&model_block, "kv6/block.kv6", 0.05f, 2.25f},
    {&model_grenade, "kv6/grenade.kv6", 0.05f, 2.25f},
    {&model_semi_tracer, "kv6/semitracer.kv6", 0.05f, 0.0f},
    {&model_smg_tracer, "kv6/smgtracer.kv6", 0.05f, 0.0f},
    {&model_shotgun_tracer, "kv6/shotguntracer.kv6", 0.05f, 0.0f},
    {&model_semi_casing, "kv6/semicasing.kv6", 0.0125f, 0.0f},
    {&model_smg_casing, "kv6/smgcasing.kv6", 0.0125f, 0.0f},
    {&model_shotgun_casing, "kv6/shotguncasing.kv6", 0.0125f, 0.0f},
};

const char* const vertex_shader_text =
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "uniform float dist_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n"
    "\tvec3 N = normalize(model*vec4(gl_Normal,0)).xyz;\n"
    "\tvec3 L = normalize(vec3(0,-1,1));\n"
    "\tfloat d = clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n"
    "\tgl_FrontColor = mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = size/gl_Position.w;\n"
    "}\n";

const char* const fragment_shader_text =
    "void main(void) {\n"
    "\tgl_FragColor = gl_Color;\n"
    "}\n";

// A program of the two shader texts; the shaders go with the program.
GLuint link_program(const char* vertex_text, const char* fragment_text) {
    GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vs, 1, &vertex_text, nullptr);
    glCompileShader(vs);
    GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fs, 1, &fragment_text, nullptr);
    glCompileShader(fs);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

int model_program = -1;
int builds = 0;
long vertices_drawn = 0;
long draws = 0;

float normal_table[256][3];
bool normal_table_made = false;

void make_normal_table() {
    if (normal_table_made) return;
    const double g = (3.0 - std::sqrt(5.0)) / 2.0;
    auto r5 = [](double v) { return static_cast<float>(std::round(v * 100000.0) / 100000.0); };
    for (int i = 0; i < 255; i++) {
        double z = (2.0 * i + 1.0) / 255.0 - 1.0;
        double r = std::sqrt(1.0 - z * z);
        double a = i * 2.0 * M_PI * g;
        normal_table[i][0] = r5(r * std::cos(a));
        normal_table[i][1] = r5(r * std::sin(a));
        normal_table[i][2] = r5(z);
    }
    normal_table[255][0] = 0.0f;
    normal_table[255][1] = 0.0f;
    normal_table[255][2] = 1.0f;
    normal_table_made = true;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float lef32(const uint8_t* p) {
    uint32_t v = le32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void make_empty(Kv6Model* m) {
    free(m->voxels);
    m->voxels = nullptr;
    m->voxel_count = 0;
    m->xsiz = m->ysiz = m->zsiz = 0;
}

bool refuse(Kv6Model* m, const char* why) {
    log_error("Data not in kv6 format (%s)", why);
    make_empty(m);
    return false;
}

bool is_team_voxel(const Kv6Voxel& v) {
    return (v.color & 0xFFFFFF) == 0;
}

// ---------------------------------------------------------------- cube faces

// The six faces in the order of their bits, with the axes a greedy rectangle
// grows along: rows along the first axis, each row along the second.
enum Axis { AXIS_X, AXIS_Y, AXIS_H };
struct FaceInfo {
    uint8_t bit;
    float shade;
    Axis first, second;
};
const FaceInfo faces[6] = {
    {KV6_FACE_X0, 0.85f, AXIS_Y, AXIS_H},     {KV6_FACE_X1, 0.8f, AXIS_Y, AXIS_H},
    {KV6_FACE_Y0, 0.95f, AXIS_X, AXIS_H},     {KV6_FACE_Y1, 0.9f, AXIS_X, AXIS_H},
    {KV6_FACE_TOP, 1.0f, AXIS_X, AXIS_Y},     {KV6_FACE_BOTTOM, 0.6f, AXIS_X, AXIS_Y},
};

// Index of the voxel at (x, y, h), or -1. The file order (x up, y up, h down)
// makes this a binary search.
long find_voxel(const Kv6Model* m, int x, int y, int h) {
    if (x < 0 || y < 0 || h < 0) return -1;
    const Kv6Voxel* begin = m->voxels;
    const Kv6Voxel* end = m->voxels + m->voxel_count;
    const Kv6Voxel* it = std::lower_bound(begin, end, 0, [&](const Kv6Voxel& v, int) {
        if (v.x != x) return v.x < x;
        if (v.y != y) return v.y < y;
        return v.h > h;
    });
    if (it == end || it->x != x || it->y != y || it->h != h) return -1;
    return it - begin;
}

// One step along an axis: x and y grow, h shrinks (the file order within a
// column), so rows started at a column's top walk down it.
void step(Axis a, int n, int* x, int* y, int* h) {
    if (a == AXIS_X) *x += n;
    else if (a == AXIS_Y) *y += n;
    else *h -= n;
}

// The greedy rectangle of face f starting at voxel `start` over voxels whose
// colour words agree with the start's in the bits of `match`: marks the
// faces it takes in `used` (one bit per face per voxel) and returns its size
// along the first and second axis.
void greedy_rect(const Kv6Model* m, int f, long start, uint32_t match, uint8_t* used, int* rows, int* len) {
    const FaceInfo& info = faces[f];
    const Kv6Voxel& s = m->voxels[start];
    uint32_t colour = s.color & match;
    auto usable = [&](long i) {
        if (i < 0) return false;
        const Kv6Voxel& v = m->voxels[i];
        return (v.visfaces & info.bit) && (v.color & match) == colour && !(used[i] & info.bit);
    };
    // First row: as long as it goes.
    int length = 0;
    {
        int x = s.x, y = s.y, h = s.h;
        long i = start;
        while (usable(i)) {
            used[i] |= info.bit;
            length++;
            step(info.second, 1, &x, &y, &h);
            i = find_voxel(m, x, y, h);
        }
    }
    int count = 1;
    std::vector<long> marked;
    for (;;) {
        int x = s.x, y = s.y, h = s.h;
        step(info.first, count, &x, &y, &h);
        marked.clear();
        for (int k = 0; k < length; k++) {
            long i = find_voxel(m, x, y, h);
            if (!usable(i)) break;
            used[i] |= info.bit;
            marked.push_back(i);
            step(info.second, 1, &x, &y, &h);
        }
        if (static_cast<int>(marked.size()) < length) {
            // A shorter row ends the rectangle and gives its faces back.
            for (long i : marked) used[i] &= static_cast<uint8_t>(~info.bit);
            break;
        }
        count++;
    }
    *rows = count;
    *len = length;
}

// The quad of face f over the rectangle whose corner voxel is at (x, y, h)
// with `rows` voxels along the first axis and `len` along the second, in
// drawing axes (x, h, y), counter-clockwise from outside.
void emit_face(Tesselator* t, int f, int x, int y, int h, int rows, int len) {
    const FaceInfo& info = faces[f];
    int sx = 1, sy = 1, sh = 1;
    auto extend = [&](Axis a, int n) {
        if (a == AXIS_X) sx = n;
        else if (a == AXIS_Y) sy = n;
        else sh = n;
    };
    extend(info.first, rows);
    extend(info.second, len);
    // h runs downwards from the start voxel: the box covers h - sh + 1 .. h.
    int x0 = x, x1 = x + sx, z0 = y, z1 = y + sy, y0 = h - sh + 1, y1 = h + 1;
    // Corners counter-clockwise from outside; bit 0 of a corner picks x1
    // over x0, bit 1 y1 over y0, bit 2 z1 over z0.
    static const uint8_t corners[6][4] = {
        {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 2, 3, 1}, {4, 5, 7, 6}, {2, 6, 7, 3}, {0, 1, 5, 4},
    };
    int16_t v[12];
    for (int k = 0; k < 4; k++) {
        uint8_t c = corners[f][k];
        v[k * 3 + 0] = static_cast<int16_t>(c & 1 ? x1 : x0);
        v[k * 3 + 1] = static_cast<int16_t>(c & 2 ? y1 : y0);
        v[k * 3 + 2] = static_cast<int16_t>(c & 4 ? z1 : z0);
    }
    tesselator_add_quad_i16(t, v);
}

// The coordinate of the plane that face f of voxel v lies in, along the
// face's axis in mesh coordinates (x, h, y).
int face_plane(int f, const Kv6Voxel& v) {
    switch (faces[f].bit) {
    case KV6_FACE_X0: return v.x;
    case KV6_FACE_X1: return v.x + 1;
    case KV6_FACE_Y0: return v.y;
    case KV6_FACE_Y1: return v.y + 1;
    case KV6_FACE_TOP: return v.h + 1;
    default: return v.h;
    }
}

// Mesh axis (0 x, 1 h, 2 y) and outward direction of each face.
const int face_axis[6] = {0, 0, 2, 2, 1, 1};
const float face_out[6] = {-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f};

// ---------------------------------------------------------------- GL

void release_buffer(MeshBuffer* b) {
    // The object type comes from the buffer itself, not from the settings
    // that may have changed since it was made.
    if (b->vertex_buffer) glDeleteBuffers(1, &b->vertex_buffer);
    if (b->display_list) glDeleteLists(b->display_list, 1);
    *b = {};
}

// Draws with the mode the mesh was built in.
void draw_buffer(const Kv6Model* m, const MeshBuffer* b, int format) {
    vertices_drawn += b->count;
    draws++;
    bool vertex_mode = mesh_buffer_vertex_mode();
    if (vertex_mode == static_cast<bool>(m->built_vertex_buffers)) {
        mesh_buffer_draw(b, format);
        return;
    }
    // The mode changed without a release: the buffer's own kind decides.
    if (b->display_list) glCallList(b->display_list);
}

float det3(const float m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

float det4(const float* a) {
    float d = 0.0f;
    for (int col = 0; col < 4; col++) {
        float minor[3][3];
        for (int r = 1; r < 4; r++)
            for (int c = 0, k = 0; c < 4; c++)
                if (c != col) minor[r - 1][k++] = a[c * 4 + r];
        d += (col % 2 ? -1.0f : 1.0f) * a[col * 4] * det3(minor);
    }
    return d;
}

// The centre of projection of a projection times modelview `a` in the
// coordinates of the mesh about to be drawn: the point that the clip
// coordinates x, y and w all vanish at. `sign` is +1 when a face turned
// towards it is front-facing in the window (counter-clockwise) and -1 under
// a mirroring transform. False when there is no such point (an orthographic
// projection) or the matrices are degenerate.
bool projection_centre_of(const float* a, float c[3], float* sign) {
    const int rows[3] = {0, 1, 3};
    float m[3][3], t[3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m[i][j] = a[j * 4 + rows[i]];
        t[i] = -a[12 + rows[i]];
    }
    float d = det3(m);
    if (d == 0.0f || !std::isfinite(d)) return false;
    for (int j = 0; j < 3; j++) {
        float mj[3][3];
        std::memcpy(mj, m, sizeof m);
        for (int i = 0; i < 3; i++) mj[i][j] = t[i];
        c[j] = det3(mj) / d;
    }
    // The window area of a triangle has the sign of det(A) / z_clip(centre)
    // times the side of its plane that the centre lies on.
    float zc = a[2] * c[0] + a[6] * c[1] + a[10] * c[2] + a[14];
    float full = det4(a);
    if (zc == 0.0f || full == 0.0f || !std::isfinite(zc) || !std::isfinite(full)) return false;
    *sign = (full > 0.0f) == (zc > 0.0f) ? 1.0f : -1.0f;
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// The same for the current GL modelview and projection.
bool projection_centre(float c[3], float* sign) {
    float mv[16], p[16], a[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    mat4_mul(p, mv, a);
    return projection_centre_of(a, c, sign);
}

// Draws the sides of a cube mesh that can face the centre of projection
// `centre` (null: every side). Back-facing sides would be culled by GL
// anyway; leaving them out spares the driver their vertices.
void draw_cube_sides(const Kv6Model* m, const MeshBuffer* b, const Kv6FaceRanges& r, const float* centre,
                     float sign) {
    if (!centre || !m->built_vertex_buffers || !mesh_buffer_vertex_mode()) {
        draw_buffer(m, b, MESH_FORMAT_I16_QUADS);
        return;
    }
    int first[6], count[6], runs = 0;
    long sent = 0;
    for (int f : kv6_side_order) {
        if (r.begin[f] == r.end[f]) continue;
        float e = centre[face_axis[f]];
        // Faces of this side lie in the planes lo..hi; one of them faces the
        // centre when the centre is beyond the nearest plane.
        bool facing = sign * face_out[f] > 0.0f ? e > static_cast<float>(r.lo[f]) - 1e-3f
                                                : e < static_cast<float>(r.hi[f]) + 1e-3f;
        if (!facing) continue;
        int begin = static_cast<int>(4 * r.begin[f]), n = static_cast<int>(4 * (r.end[f] - r.begin[f]));
        sent += n;
        if (runs && first[runs - 1] + count[runs - 1] == begin) {
            count[runs - 1] += n;
        } else {
            first[runs] = begin;
            count[runs] = n;
            runs++;
        }
    }
    vertices_drawn += sent;
    draws++;
    if (runs) mesh_buffer_draw_runs(b, MESH_FORMAT_I16_QUADS, first, count, runs);
}

void team_colour_bytes(int team, uint8_t out[3]) {
    if (team == 0 || team == 1) {
        for (int i = 0; i < 3; i++) out[i] = teams[team].colour[i];
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

void kept_free(Kv6Kept* k) {
    free(k->positions);
    free(k->normals);
    free(k->colors);
    free(k->sides);
    *k = {};
}

// A cube mesh's quads as the stream reads them: corners, and per quad one
// colour and normal (a quad's four vertices share them) and its side.
void keep_quads(Kv6Kept* k, const Tesselator& t, const Kv6FaceRanges& r) {
    kept_free(k);
    uint32_t n = t.count;
    k->count = n;
    k->positions = malloc(sizeof(int16_t) * 12 * (n ? n : 1));
    k->normals = static_cast<int8_t*>(malloc(3 * (n ? n : 1)));
    k->colors = static_cast<uint8_t*>(malloc(3 * (n ? n : 1)));
    k->sides = static_cast<uint8_t*>(malloc(n ? n : 1));
    CHECK_ALLOC(k->positions && k->normals && k->colors && k->sides);
    if (n) std::memcpy(k->positions, t.vertices, sizeof(int16_t) * 12 * n);
    for (uint32_t q = 0; q < n; q++) {
        std::memcpy(k->normals + 3 * q, t.normals + 12 * q, 3);
        std::memcpy(k->colors + 3 * q, t.colors + 16 * q, 3);
    }
    for (int f = 0; f < 6; f++)
        for (uint32_t q = r.begin[f]; q < r.end[f]; q++) k->sides[q] = static_cast<uint8_t>(f);
}

void build_cube_meshes(Kv6Model* m) {
    Tesselator own, team;
    tesselator_create(&own, TESSELATOR_VERTEX_I16, 1);
    tesselator_create(&team, TESSELATOR_VERTEX_I16, 1);
    kv6_build_cubes(m, settings.greedy_meshing ? KV6_MERGE_COLOUR : KV6_MERGE_SAME, &own, &team, &m->sides_a,
                    &m->sides_b);
    mesh_buffer_create(&m->mesh_a, true, true);
    mesh_buffer_create(&m->mesh_b, true, true);
    mesh_buffer_upload(&m->mesh_a, own.count * 4, MESH_FORMAT_I16_QUADS, own.colors, own.vertices,
                       own.normals);
    mesh_buffer_upload(&m->mesh_b, team.count * 4, MESH_FORMAT_I16_QUADS, team.colors, team.vertices,
                       team.normals);
    keep_quads(&m->kept_a, own, m->sides_a);
    keep_quads(&m->kept_b, team, m->sides_b);
    tesselator_free(&own);
    tesselator_free(&team);
}

void build_point_meshes(Kv6Model* m) {
    uint32_t n = m->voxel_count;
    float* va = static_cast<float*>(malloc(sizeof(float) * 3 * (n ? n : 1)));
    float* vb = static_cast<float*>(malloc(sizeof(float) * 3 * (n ? n : 1)));
    int8_t* na = static_cast<int8_t*>(malloc(3 * (n ? n : 1)));
    int8_t* nb = static_cast<int8_t*>(malloc(3 * (n ? n : 1)));
    uint8_t* ca = static_cast<uint8_t*>(malloc(4 * (n ? n : 1)));
    CHECK_ALLOC(va && vb && na && nb && ca);
    uint32_t a = 0, b = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Kv6Voxel& v = m->voxels[i];
        float p[3] = {(v.x - m->xpivot + 0.5f) * m->scale, (v.h - m->zpivot + 0.5f) * m->scale,
                      (v.y - m->ypivot + 0.5f) * m->scale};
        int8_t nrm[3];
        kv6_normal_bytes(static_cast<int>(v.color >> 24), nrm);
        if (is_team_voxel(v)) {
            std::memcpy(vb + 3 * b, p, sizeof p);
            std::memcpy(nb + 3 * b, nrm, 3);
            b++;
        } else {
            std::memcpy(va + 3 * a, p, sizeof p);
            std::memcpy(na + 3 * a, nrm, 3);
            ca[4 * a + 0] = static_cast<uint8_t>(v.color >> 16);
            ca[4 * a + 1] = static_cast<uint8_t>(v.color >> 8);
            ca[4 * a + 2] = static_cast<uint8_t>(v.color);
            ca[4 * a + 3] = 255;
            a++;
        }
    }
    mesh_buffer_create(&m->mesh_a, !m->colorize, true);
    mesh_buffer_create(&m->mesh_b, false, true);
    mesh_buffer_upload(&m->mesh_a, a, MESH_FORMAT_F32_POINTS, ca, va, na);
    mesh_buffer_upload(&m->mesh_b, b, MESH_FORMAT_F32_POINTS, nullptr, vb, nb);
    // Kept for the stream.
    kept_free(&m->kept_a);
    kept_free(&m->kept_b);
    m->kept_a = {a, va, na, ca, nullptr};
    m->kept_b = {b, vb, nb, nullptr, nullptr};

    if (model_program == -1 && app_opengl2) {
        model_program = static_cast<int>(link_program(vertex_shader_text, fragment_shader_text));
    }
}

void ensure_meshes(Kv6Model* m) {
    if (m->uploaded) return;
    m->built_points = settings.voxlap_models != 0;
    m->built_vertex_buffers = mesh_buffer_vertex_mode();
    if (m->built_points) build_point_meshes(m);
    else build_cube_meshes(m);
    m->uploaded = 1;
    builds++;
}

// The cube style's GL state: lighting with colour material, and texture unit
// 0 multiplying the lit colour by its environment colour (its texel takes no
// part; the unit only needs a complete texture bound). Set once for a batch
// of draws, or around a single draw.
void cube_state_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture_blank.texture_id);
    glEnable(GL_TEXTURE_2D);
}

void cube_state_off() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// Inside kv6_batch_begin .. kv6_batch_end: whether the cube state is set.
bool batch_open = false;
bool batch_cube_state = false;

void render_cubes(Kv6Model* m, int team) {
    if (!batch_cube_state) cube_state_on();
    if (batch_open) batch_cube_state = true;

    matrix_push(model_matrix);
    matrix_scale_uniform(m->scale);
    matrix_translate(-m->xpivot, -m->zpivot, -m->ypivot);
    matrix_apply_modelview();
    float centre[3], sign = 1.0f;
    bool cull = kv6_skip_back_sides && glIsEnabled(GL_CULL_FACE) && projection_centre(centre, &sign);

    // Own colours pass unchanged (times white) or take the override colour.
    // An empty mesh (a gun has no team voxels) costs no state change.
    if (m->mesh_a.count) {
        float own[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (m->colorize) own[0] = m->red, own[1] = m->green, own[2] = m->blue;
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, own);
        draw_cube_sides(m, &m->mesh_a, m->sides_a, cull ? centre : nullptr, sign);
    }
    if (m->mesh_b.count) {
        uint8_t tc[3];
        team_colour_bytes(team, tc);
        float c[4] = {tc[0] * 0.75f / 255.0f, tc[1] * 0.75f / 255.0f, tc[2] * 0.75f / 255.0f, 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
        draw_cube_sides(m, &m->mesh_b, m->sides_b, cull ? centre : nullptr, sign);
    }
    matrix_pop(model_matrix);

    if (!batch_open) cube_state_off();
}

void render_points(Kv6Model* m, int team) {
    kv6_batch_pause();
    float pixels = static_cast<float>(settings.yres) * projection_matrix[5] * 0.5f;
    float rows = 0.0f;
    for (int r = 0; r < 3; r++)
        rows += std::sqrt(model_matrix[r] * model_matrix[r] + model_matrix[4 + r] * model_matrix[4 + r] +
                          model_matrix[8 + r] * model_matrix[8 + r]);
    float s = rows * pixels * 1.414f * m->scale / 3.0f;
    bool program = app_opengl2 && model_program != -1;

    if (!program) {
        if (glPointParameterfv) {
            float attenuation[3] = {0.0f, 0.0f, 1.0f};
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        }
        glPointSize(s);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
    } else {
        GLuint p = static_cast<GLuint>(model_program);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(p);
        glUniform1f(glGetUniformLocation(p, "dist_factor"),
                    drawing_world ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(glGetUniformLocation(p, "size"), s);
        glUniform3f(glGetUniformLocation(p, "fog"), fog_colour[0], fog_colour[1], fog_colour[2]);
        glUniform3f(glGetUniformLocation(p, "camera"), camera.pos.x, camera.pos.y, camera.pos.z);
        glUniformMatrix4fv(glGetUniformLocation(p, "model"), 1, GL_FALSE, model_matrix);
    }
    if (settings.multisamples) glDisable(GL_MULTISAMPLE);

    matrix_apply_modelview();
    if (m->colorize) glColor3f(m->red, m->green, m->blue);
    draw_buffer(m, &m->mesh_a, MESH_FORMAT_F32_POINTS);
    uint8_t tc[3];
    team_colour_bytes(team, tc);
    glColor3ub(static_cast<uint8_t>(tc[0] * 0.75f), static_cast<uint8_t>(tc[1] * 0.75f),
               static_cast<uint8_t>(tc[2] * 0.75f));
    draw_buffer(m, &m->mesh_b, MESH_FORMAT_F32_POINTS);
    glColor3f(1.0f, 1.0f, 1.0f);

    if (settings.multisamples) glEnable(GL_MULTISAMPLE);
    if (program) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// ---------------------------------------------------------------- the stream

// The models of a batch placed on the CPU and drawn together, in clip
// coordinates as GL would compute them from each model's own matrices (GL
// draws them with identity matrices, which keep them exactly). Cubes: 4 clip
// coordinates, the lit colour and the fog texture's 2 coordinates per
// vertex. Points: 4 clip coordinates, the normal and the colour, and as
// texture coordinates the world position and the point size, for the
// stream's point program.
enum StreamKind { STREAM_NONE, STREAM_CUBES, STREAM_POINTS };
constexpr int CUBE_STRIDE = 9, POINT_STRIDE = 14;

int stride_of(int kind) {
    return kind == STREAM_POINTS ? POINT_STRIDE : CUBE_STRIDE;
}

// The model program with the model matrix applied before: the same
// lighting, fog and point size, from a normal already in world axes and the
// world position and size given with each point.
const char* const stream_vertex_shader_text =
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform float dist_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length(gl_MultiTexCoord0.xz-camera.xz)*dist_factor;\n"
    "\tvec3 N = normalize(vec4(gl_Normal,0)).xyz;\n"
    "\tvec3 L = normalize(vec3(0,-1,1));\n"
    "\tfloat d = clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n"
    "\tgl_FrontColor = mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = gl_MultiTexCoord0.w/gl_Position.w;\n"
    "}\n";

// -1 before the first point stream, 0 when the program failed to build.
int stream_program = -1;

bool stream_program_ready() {
    if (stream_program != -1) return stream_program != 0;
    stream_program = 0;
    GLuint program = link_program(stream_vertex_shader_text, fragment_shader_text);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        log_error("The point stream's program does not link: points are drawn one by one");
        glDeleteProgram(program);
        return false;
    }
    stream_program = static_cast<int>(program);
    return true;
}

struct Stream {
    bool open = false;
    int kind = STREAM_NONE;
    std::vector<float> data;
    size_t used = 0;  // floats of `data` filled
    // What the cube state lights with, read at the batch's start: the light
    // model's ambient and light 0's direction in eye coordinates. False when
    // GL would light or fog differently (another light, a positional light
    // 0, fog from eye distances).
    bool lighting_known = false;
    float scene[3], light[3];
    bool cull_face = false;
    // The fog texture's eye-linear planes (texture unit 1), when it is on.
    bool fog_texture = false;
    float fog_s[4], fog_t[4];
    GLuint buffer = 0;
};
Stream stream;

// Room for `vertices` more vertices; returns where they go.
float* stream_reserve(size_t vertices) {
    size_t need = stream.used + vertices * stride_of(stream.kind);
    if (stream.data.size() < need) stream.data.resize(std::max(need, stream.data.size() * 2));
    return stream.data.data() + stream.used;
}

size_t stream_vertices() {
    return stream.used / stride_of(stream.kind);
}

int uniform_location(const char* name) {
    return glGetUniformLocation(static_cast<GLuint>(stream_program), name);
}

void stream_read_state() {
    float ambient[4], position[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    bool others = false;
    for (int i = 1; i < 8; i++) others = others || glIsEnabled(GL_LIGHT0 + i);
    float len2 = position[0] * position[0] + position[1] * position[1] + position[2] * position[2];
    stream.lighting_known = !others && position[3] == 0.0f && len2 > 0.0f && !glIsEnabled(GL_FOG);
    float inv = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    for (int i = 0; i < 3; i++) {
        stream.scene[i] = ambient[i];
        stream.light[i] = position[i] * inv;
    }
    stream.cull_face = glIsEnabled(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE1);
    stream.fog_texture = glIsEnabled(GL_TEXTURE_2D) && glIsEnabled(GL_TEXTURE_GEN_S) && glIsEnabled(GL_TEXTURE_GEN_T);
    if (stream.fog_texture) {
        GLint mode_s = 0, mode_t = 0;
        glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode_s);
        glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode_t);
        glGetTexGenfv(GL_S, GL_EYE_PLANE, stream.fog_s);
        glGetTexGenfv(GL_T, GL_EYE_PLANE, stream.fog_t);
        bool eye_linear = mode_s == GL_EYE_LINEAR && mode_t == GL_EYE_LINEAR;
        stream.lighting_known = stream.lighting_known && eye_linear && !glIsEnabled(GL_TEXTURE_GEN_R) &&
                                !glIsEnabled(GL_TEXTURE_GEN_Q);
    }
    glActiveTexture(GL_TEXTURE0);
}

// The stream's vertices as GL reads them: a buffer refilled at every draw in
// the vertex-buffer mode, client memory otherwise.
void stream_bind_arrays(bool points) {
    bool buffer = mesh_buffer_vertex_mode();
    if (buffer) {
        if (!stream.buffer) glGenBuffers(1, &stream.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stream.used * sizeof(float)), stream.data.data(),
                     GL_STREAM_DRAW);
    }
    // Component `i` of the first vertex: an offset into the buffer, or an
    // address in client memory.
    auto at = [&](int i) -> const void* {
        if (buffer) return reinterpret_cast<const void*>(static_cast<uintptr_t>(i) * sizeof(float));
        return stream.data.data() + i;
    };
    const GLsizei stride = stride_of(points ? STREAM_POINTS : STREAM_CUBES) * sizeof(float);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if (points) {
        glVertexPointer(4, GL_FLOAT, stride, at(0));
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, at(4));
        glColorPointer(3, GL_FLOAT, stride, at(7));
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, stride, at(10));
    } else {
        glVertexPointer(4, GL_FLOAT, stride, at(0));
        glColorPointer(3, GL_FLOAT, stride, at(4));
        if (stream.fog_texture) {
            glClientActiveTexture(GL_TEXTURE1);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, stride, at(7));
            glClientActiveTexture(GL_TEXTURE0);
        }
    }
    if (buffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void stream_unbind_arrays(bool points) {
    if (!points && stream.fog_texture) {
        glClientActiveTexture(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glClientActiveTexture(GL_TEXTURE0);
    }
    if (points) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void stream_draw_cubes(GLsizei n) {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    stream_bind_arrays(false);
    if (stream.fog_texture) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    glDrawArrays(GL_QUADS, 0, n);
    if (stream.fog_texture) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
    }
    stream_unbind_arrays(false);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    draws++;
}

void stream_draw_points(GLsizei n) {
    GLuint p = static_cast<GLuint>(stream_program);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glUseProgram(p);
    glUniform1f(uniform_location("dist_factor"), drawing_world ? 1.0f / settings.render_distance : 0.0f);
    glUniform3f(uniform_location("fog"), fog_colour[0], fog_colour[1], fog_colour[2]);
    glUniform3f(uniform_location("camera"), camera.pos.x, camera.pos.y, camera.pos.z);
    if (settings.multisamples) glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    stream_bind_arrays(true);
    glDrawArrays(GL_POINTS, 0, n);
    stream_unbind_arrays(true);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (settings.multisamples) glEnable(GL_MULTISAMPLE);
    glUseProgram(0);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    draws++;
}

void stream_flush() {
    int kind = stream.kind;
    size_t n = stream_vertices();
    stream.kind = STREAM_NONE;
    if (kind != STREAM_NONE && n) {
        if (batch_cube_state) cube_state_off();
        batch_cube_state = false;
        if (kind == STREAM_CUBES) stream_draw_cubes(static_cast<GLsizei>(n));
        else stream_draw_points(static_cast<GLsizei>(n));
        vertices_drawn += static_cast<long>(n);
        matrix_apply_modelview();
    }
    stream.used = 0;
}

// A byte normal as GL reads it: signed normalised (times the reciprocal of
// 127) from a vertex buffer, the older (2c + 1) / 255 from the arrays a
// display list was compiled from.
float normal_component(int8_t v, bool from_buffer) {
    if (!from_buffer) return (2.0f * static_cast<float>(v) + 1.0f) / 255.0f;
    return std::max(static_cast<float>(v) * static_cast<float>(1.0 / 127.0), -1.0f);
}

// A colour byte as GL reads it: times the reciprocal from a vertex buffer,
// divided in a display list.
float colour_component(uint8_t v, bool from_buffer) {
    if (!from_buffer) return static_cast<float>(v) / 255.0f;
    return static_cast<float>(v) * static_cast<float>(1.0 / 255.0);
}

// Positions are placed by a matrix m as the driver's vertex stage computes
// m times (x, y, z, 1): ((x m0 + y m1) + z m2) + m3 over its columns, with no
// fused multiply-add, so that the stream's clip coordinates are the ones GL
// would compute from the model's own modelview.

// The quads of a cube mesh that face the centre of projection, placed by
// `vm` (the model's modelview) and `pvm` (times the projection), with the
// coordinates of the fog texture's eye planes `fog` (s, then t; null
// without it), and lit as
// the cube state lights them: light 0's ambient and diffuse and the light
// model's ambient on the colour as both materials, the normal through the
// inverse transpose `nm` (rows) and normalised; the lit colour clamped and
// times `tint` (the texture unit's constant colour).
void stream_quads(const Kv6Kept& k, const Kv6FaceRanges& sides, bool from_buffer, const float* vm,
                  const float* pvm, const float* fog, const float* nm, const float* centre, float sign,
                  const float la[3], const float ld[3], const float tint[3]) {
    const int16_t* pos = static_cast<const int16_t*>(k.positions);
    // The columns of pvm and vm; the fog planes' components, s and t in
    // lanes 0 and 1.
    __m128 c[4], e[4], planes[4];
    for (int i = 0; i < 4; i++) {
        c[i] = _mm_loadu_ps(pvm + 4 * i);
        e[i] = _mm_loadu_ps(vm + 4 * i);
        planes[i] = fog ? _mm_set_ps(0.0f, 0.0f, fog[4 + i], fog[i]) : _mm_setzero_ps();
    }
    float* out = stream_reserve(4 * static_cast<size_t>(k.count));
    float* start = out;
    // Neighbouring quads often share normal and colour: their lit colour
    // is computed once.
    int last_normal = -1, last_colour = -1;
    float dot = 0.0f, colour[3] = {};
    for (int f : kv6_side_order) {
        uint32_t begin = sides.begin[f], end = std::min(sides.end[f], k.count);
        // Facing the centre: beyond a quad's plane by the outward side. A
        // side whose planes all lie on one side of the centre is taken or
        // left out whole.
        bool outwards = sign * face_out[f] > 0.0f;
        bool test_each = false;
        if (centre && begin < end) {
            float at = centre[face_axis[f]];
            float lo = static_cast<float>(sides.lo[f]), hi = static_cast<float>(sides.hi[f]);
            bool all = outwards ? at > hi - 1e-3f : at < lo + 1e-3f;
            bool none = outwards ? !(at > lo - 1e-3f) : !(at < hi + 1e-3f);
            if (none) continue;
            test_each = !all;
        }
        for (uint32_t q = begin; q < end; q++) {
            const int16_t* v = pos + 12 * q;
            if (test_each) {
                float at = centre[face_axis[f]], plane = static_cast<float>(v[face_axis[f]]);
                if (!(outwards ? at > plane - 1e-3f : at < plane + 1e-3f)) continue;
            }
            const int8_t* nb = k.normals + 3 * q;
            int normal_key = (nb[0] & 0xFF) | (nb[1] & 0xFF) << 8 | (nb[2] & 0xFF) << 16;
            const uint8_t* cb = k.colors + 3 * q;
            int colour_key = cb[0] | cb[1] << 8 | cb[2] << 16;
            if (normal_key != last_normal) {
                float n[3] = {normal_component(nb[0], from_buffer), normal_component(nb[1], from_buffer),
                              normal_component(nb[2], from_buffer)};
                float ne[3];
                for (int r = 0; r < 3; r++)
                    ne[r] = nm[r * 4 + 0] * n[0] + nm[r * 4 + 1] * n[1] + nm[r * 4 + 2] * n[2];
                float len2 = ne[0] * ne[0] + ne[1] * ne[1] + ne[2] * ne[2];
                dot = 0.0f;
                if (len2 > 0.0f) {
                    float inv = 1.0f / std::sqrt(len2);
                    dot = ne[0] * inv * stream.light[0] + ne[1] * inv * stream.light[1] +
                          ne[2] * inv * stream.light[2];
                }
                dot = std::max(dot, 0.0f);
                last_normal = normal_key;
                last_colour = -1;
            }
            if (colour_key != last_colour) {
                for (int i = 0; i < 3; i++) {
                    float cc = colour_component(cb[i], from_buffer);
                    float lit = stream.scene[i] * cc + la[i] * cc + dot * (ld[i] * cc);
                    colour[i] = std::min(std::max(lit, 0.0f), 1.0f) * tint[i];
                }
                last_colour = colour_key;
            }
            // A quad whose corners all lie beyond one plane of the view
            // volume is left out, as clipping would leave it out.
            int outside = 0x3F;
            for (int corner = 0; corner < 4; corner++, out += CUBE_STRIDE) {
                __m128 x = _mm_set1_ps(v[3 * corner]), y = _mm_set1_ps(v[3 * corner + 1]),
                       z = _mm_set1_ps(v[3 * corner + 2]);
                // Four rows at once, in the driver's order (see above).
                __m128 clip = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c[0]), _mm_mul_ps(y, c[1])), _mm_mul_ps(z, c[2])), c[3]);
                _mm_storeu_ps(out, clip);
                float w = out[3];
                outside &= (out[0] < -w) | (out[0] > w) << 1 | (out[1] < -w) << 2 | (out[1] > w) << 3 |
                           (out[2] < -w) << 4 | (out[2] > w) << 5;
                out[4] = colour[0];
                out[5] = colour[1];
                out[6] = colour[2];
                if (fog) {
                    // As texture generation computes them: eye coordinates,
                    // then their products with the planes.
                    __m128 eye = _mm_add_ps(
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, e[0]), _mm_mul_ps(y, e[1])), _mm_mul_ps(z, e[2])), e[3]);
                    __m128 st = _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0x00), planes[0]);
                    st = _mm_add_ps(st, _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0x55), planes[1]));
                    st = _mm_add_ps(st, _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0xAA), planes[2]));
                    st = _mm_add_ps(st, _mm_mul_ps(_mm_shuffle_ps(eye, eye, 0xFF), planes[3]));
                    _mm_storel_pi(reinterpret_cast<__m64*>(out + 7), st);
                }
            }
            if (outside) out -= 4 * CUBE_STRIDE;
        }
    }
    stream.used += static_cast<size_t>(out - start);
}

void stream_add_cubes(Kv6Model* m, int team) {
    if (stream.kind != STREAM_CUBES) stream_flush();
    stream.kind = STREAM_CUBES;
    // The modelview and its product with the projection as GL forms them
    // when the model is drawn alone.
    float full[16], vm[16], pvm[16], inv[16];
    mat4_copy(model_matrix, full);
    mat4_scale_uniform(full, m->scale);
    float pivot[3] = {-m->xpivot, -m->zpivot, -m->ypivot};
    mat4_translate(full, pivot);
    mat4_mul(view_matrix, full, vm);
    mat4_mul(projection_matrix, vm, pvm);
    float centre[3], sign = 1.0f;
    bool cull = kv6_skip_back_sides && stream.cull_face && projection_centre_of(pvm, centre, &sign);
    // The inverse, read row by row, is the normal matrix's transpose.
    if (!mat4_inverse(vm, inv)) std::memset(inv, 0, sizeof inv);
    float la[4], ld[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, la);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, ld);
    float own[3] = {1.0f, 1.0f, 1.0f};
    if (m->colorize) own[0] = m->red, own[1] = m->green, own[2] = m->blue;
    bool from_buffer = m->built_vertex_buffers;
    float fog_planes[8];
    std::memcpy(fog_planes, stream.fog_s, sizeof stream.fog_s);
    std::memcpy(fog_planes + 4, stream.fog_t, sizeof stream.fog_t);
    const float* fog = stream.fog_texture ? fog_planes : nullptr;
    stream_quads(m->kept_a, m->sides_a, from_buffer, vm, pvm, fog, inv, cull ? centre : nullptr, sign, la, ld, own);
    uint8_t tc[3];
    team_colour_bytes(team, tc);
    float tint[3] = {tc[0] * 0.75f / 255.0f, tc[1] * 0.75f / 255.0f, tc[2] * 0.75f / 255.0f};
    stream_quads(m->kept_b, m->sides_b, from_buffer, vm, pvm, fog, inv, cull ? centre : nullptr, sign, la, ld, tint);
}

// A point mesh placed by `mvp` (projection, view and model matrix) and the
// model matrix; `colour` null takes the mesh's own.
void stream_points(const Kv6Kept& k, bool from_buffer, const float* mvp, float size, const float* colour) {
    const float* pos = static_cast<const float*>(k.positions);
    // The columns of mvp and of the model matrix; four rows at once, in the
    // driver's order.
    __m128 c[4], mm[4];
    for (int i = 0; i < 4; i++) {
        c[i] = _mm_loadu_ps(mvp + 4 * i);
        mm[i] = _mm_loadu_ps(model_matrix + 4 * i);
    }
    float* out = stream_reserve(k.count);
    for (uint32_t i = 0; i < k.count; i++, out += POINT_STRIDE) {
        const float* p = pos + 3 * i;
        __m128 x = _mm_set1_ps(p[0]), y = _mm_set1_ps(p[1]), z = _mm_set1_ps(p[2]);
        _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c[0]), _mm_mul_ps(y, c[1])),
                                                 _mm_mul_ps(z, c[2])),
                                      c[3]));
        const int8_t* nb = k.normals + 3 * i;
        __m128 nx = _mm_set1_ps(normal_component(nb[0], from_buffer)),
               ny = _mm_set1_ps(normal_component(nb[1], from_buffer)),
               nz = _mm_set1_ps(normal_component(nb[2], from_buffer));
        // Normal, then colour over its fourth lane; world position, then
        // the size over its fourth.
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_add_ps(_mm_mul_ps(mm[0], nx), _mm_mul_ps(mm[1], ny)),
                                          _mm_mul_ps(mm[2], nz)));
        for (int ch = 0; ch < 3; ch++)
            out[7 + ch] = colour ? colour[ch] : colour_component(k.colors[4 * i + ch], from_buffer);
        _mm_storeu_ps(out + 10, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, mm[0]), _mm_mul_ps(y, mm[1])),
                                                      _mm_mul_ps(z, mm[2])),
                                           mm[3]));
        out[13] = size;
    }
    stream.used += static_cast<size_t>(k.count) * POINT_STRIDE;
}

void stream_add_points(Kv6Model* m, int team) {
    if (stream.kind != STREAM_POINTS) stream_flush();
    stream.kind = STREAM_POINTS;
    float pixels = static_cast<float>(settings.yres) * projection_matrix[5] * 0.5f;
    float rows = 0.0f;
    for (int r = 0; r < 3; r++)
        rows += std::sqrt(model_matrix[r] * model_matrix[r] + model_matrix[4 + r] * model_matrix[4 + r] +
                          model_matrix[8 + r] * model_matrix[8 + r]);
    float size = rows * pixels * 1.414f * m->scale / 3.0f;
    float vm[16], mvp[16];
    mat4_mul(view_matrix, model_matrix, vm);
    mat4_mul(projection_matrix, vm, mvp);
    float override_colour[3] = {m->red, m->green, m->blue};
    stream_points(m->kept_a, m->built_vertex_buffers, mvp, size, m->colorize ? override_colour : nullptr);
    // The team colour as the current colour takes it from bytes.
    uint8_t tc[3];
    team_colour_bytes(team, tc);
    float team_colour[3];
    for (int i = 0; i < 3; i++) team_colour[i] = static_cast<float>(static_cast<uint8_t>(tc[i] * 0.75f)) / 255.0f;
    stream_points(m->kept_b, m->built_vertex_buffers, mvp, size, team_colour);
}

}  // namespace

// ================================================================ loading

Kv6Model* kv6_model_at(int index) {
    if (index < 0 || index >= KV6_MODEL_COUNT) return nullptr;
    return model_files[index].model;
}

Kv6Model* kv6_gun_model(int weapon) {
    return weapon_art(weapon).gun;
}

Kv6Model* kv6_tracer_model(int weapon) {
    return weapon_art(weapon).tracer;
}

Kv6Model* kv6_casing_model(int weapon) {
    return weapon_art(weapon).casing;
}

void kv6_init() {
    for (const ModelFile& f : model_files) kv6_load(f.model, f.path, f.scale);
    for (const ModelFile& f : model_files)
        if (f.limit > 0.0f) kv6_check_size(f.model, f.limit);
    model_block.colorize = 1;
    config_release_models = kv6_release_all;
}

bool kv6_load_memory(Kv6Model* m, const uint8_t* d, size_t size, float scale) {
    free(m->voxels);
    kept_free(&m->kept_a);
    kept_free(&m->kept_b);
    *m = {};
    m->scale = scale;
    m->red = m->green = m->blue = 1.0f;
    if (!d || size < 32 || std::memcmp(d, "Kvxl", 4) != 0) return refuse(m, "no Kvxl header");
    uint32_t xs = le32(d + 4), ys = le32(d + 8), zs = le32(d + 12), n = le32(d + 28);
    if (xs > 0xFFFF || ys > 0xFFFF || zs > 0xFFFF) return refuse(m, "size beyond 16 bits");
    // Everything in 64 bits: the counts come from the file.
    uint64_t voxels_end = 32ull + 8ull * n;
    uint64_t xtable_end = voxels_end + 4ull * xs;
    uint64_t ytable_end = xtable_end + 2ull * xs * ys;
    if (ytable_end > size) return refuse(m, "counts reach beyond the end of the file");

    // The column lengths must hand out exactly the voxels there are.
    uint64_t total = 0;
    const uint8_t* ytable = d + xtable_end;
    for (uint64_t i = 0; i < uint64_t(xs) * ys; i++) total += uint32_t(ytable[2 * i] | ytable[2 * i + 1] << 8);
    if (total != n) return refuse(m, "column lengths do not match the voxel count");

    m->xsiz = static_cast<uint16_t>(xs);
    m->ysiz = static_cast<uint16_t>(ys);
    m->zsiz = static_cast<uint16_t>(zs);
    m->xpivot = lef32(d + 16);
    m->ypivot = lef32(d + 20);
    m->zpivot = static_cast<float>(zs) - lef32(d + 24);
    if (n > 0) {
        m->voxels = static_cast<Kv6Voxel*>(calloc(n, sizeof(Kv6Voxel)));
        if (!m->voxels) check_alloc_failed("kv6_load", 167);
    }
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* r = d + 32 + 8ull * i;
        uint32_t z = uint32_t(r[4] | r[5] << 8);
        if (z >= zs) return refuse(m, "voxel below the bottom of the model");
        Kv6Voxel& v = m->voxels[i];
        v.h = static_cast<uint16_t>(zs - z - 1);
        v.visfaces = r[6];
        v.color = uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[7]) << 24;
    }
    uint32_t next = 0;
    for (uint32_t x = 0; x < xs; x++)
        for (uint32_t y = 0; y < ys; y++) {
            const uint8_t* c = ytable + 2ull * (uint64_t(x) * ys + y);
            uint32_t len = uint32_t(c[0] | c[1] << 8);
            for (uint32_t k = 0; k < len; k++, next++) {
                m->voxels[next].x = static_cast<uint16_t>(x);
                m->voxels[next].y = static_cast<uint16_t>(y);
            }
        }
    m->voxel_count = n;
    return true;
}

void kv6_load(Kv6Model* m, const char* path, float scale) {
    size_t size = 0;
    uint8_t* data = asset_load(path, &size);
    if (!kv6_load_memory(m, data, size, scale)) log_error("Model '%s' is empty", path);
    free(data);
}

void kv6_free(Kv6Model* m) {
    free(m->voxels);
    m->voxels = nullptr;
    m->voxel_count = 0;
}

bool kv6_check_size(Kv6Model* m, float limit) {
    int largest = std::max(m->xsiz, std::max(m->ysiz, m->zsiz));
    // Scales and limits such as 0.1 and 1.8 have no exact float: 18 x 0.1f
    // rounds above 1.8f. A model one voxel over the limit exceeds it by a
    // whole scale step, far more than the millionth allowed here.
    if (static_cast<double>(largest) * m->scale > static_cast<double>(limit) * (1.0 + 1e-6)) {
        log_error("Model dimensions too large");
        m->voxel_count = 0;
        return false;
    }
    return true;
}

void kv6_normal(int index, float out[3]) {
    make_normal_table();
    const float* n = normal_table[index & 255];
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
}

void kv6_normal_bytes(int index, int8_t out[3]) {
    float n[3];
    kv6_normal(index, n);
    out[0] = static_cast<int8_t>(static_cast<int>(std::lround(128.0f * n[0])));
    out[1] = static_cast<int8_t>(static_cast<int>(std::lround(-128.0f * n[2])));
    out[2] = static_cast<int8_t>(static_cast<int>(std::lround(128.0f * n[1])));
}

// ================================================================ meshes

void kv6_build_cubes(const Kv6Model* m, int merge, Tesselator* own, Tesselator* team, Kv6FaceRanges* own_ranges,
                     Kv6FaceRanges* team_ranges) {
    uint8_t* used = nullptr;
    if (merge != KV6_MERGE_NONE && m->voxel_count) {
        used = static_cast<uint8_t*>(calloc(m->voxel_count, 1));
        CHECK_ALLOC(used);
    }
    // The colour alone, or colour and normal index: faces that agree in both
    // are lit alike, so joining them leaves the picture as it was.
    uint32_t match = merge == KV6_MERGE_COLOUR ? 0xFFFFFFu : 0xFFFFFFFFu;
    Kv6FaceRanges scratch[2];
    Kv6FaceRanges* ranges[2] = {own_ranges ? own_ranges : &scratch[0], team_ranges ? team_ranges : &scratch[1]};
    // Side by side, so that a draw can leave out the sides facing away.
    for (int f : kv6_side_order) {
        ranges[0]->begin[f] = own->count;
        ranges[1]->begin[f] = team->count;
        for (Kv6FaceRanges* r : ranges) {
            r->lo[f] = INT32_MAX;
            r->hi[f] = INT32_MIN;
        }
        for (uint32_t i = 0; i < m->voxel_count; i++) {
            const Kv6Voxel& v = m->voxels[i];
            if (!(v.visfaces & faces[f].bit)) continue;
            int rows = 1, len = 1;
            if (used) {
                if (used[i] & faces[f].bit) continue;
                greedy_rect(m, f, static_cast<long>(i), match, used, &rows, &len);
            }
            bool team_voxel = is_team_voxel(v);
            // Team voxels and, with the colour override, all others are
            // white: the draw tints them.
            Tesselator* t = team_voxel ? team : own;
            bool white = team_voxel || m->colorize;
            uint8_t r = white ? 255 : static_cast<uint8_t>(v.color >> 16);
            uint8_t g = white ? 255 : static_cast<uint8_t>(v.color >> 8);
            uint8_t b = white ? 255 : static_cast<uint8_t>(v.color);
            int8_t n[3];
            kv6_normal_bytes(static_cast<int>(v.color >> 24), n);
            tesselator_set_normal(t, n[0], n[1], n[2]);
            float k = faces[f].shade;
            uint32_t c = uint32_t(r * k) | uint32_t(g * k) << 8 | uint32_t(b * k) << 16 | 0xFF000000u;
            tesselator_set_color(t, c);
            emit_face(t, f, v.x, v.y, v.h, rows, len);
            Kv6FaceRanges* range = ranges[team_voxel ? 1 : 0];
            int plane = face_plane(f, v);
            range->lo[f] = std::min(range->lo[f], plane);
            range->hi[f] = std::max(range->hi[f], plane);
        }
        ranges[0]->end[f] = own->count;
        ranges[1]->end[f] = team->count;
    }
    free(used);
}

// ================================================================ drawing

void kv6_render(Kv6Model* m, int team) {
    if (!m || !m->voxel_count) return;
    ensure_meshes(m);
    if (stream.open && kv6_stream) {
        if (!m->built_points && stream.lighting_known) {
            stream_add_cubes(m, team);
            return;
        }
        if (m->built_points && app_opengl2 && stream_program_ready()) {
            stream_add_points(m, team);
            return;
        }
    }
    stream_flush();
    if (m->built_points) render_points(m, team);
    else render_cubes(m, team);
}

void kv6_batch_begin() {
    batch_open = true;
    stream.open = true;
    stream_read_state();
}

void kv6_batch_pause() {
    stream_flush();
    if (batch_cube_state) cube_state_off();
    batch_cube_state = false;
}

void kv6_batch_end() {
    kv6_batch_pause();
    batch_open = false;
    stream.open = false;
}

void kv6_release(Kv6Model* m) {
    if (!m) return;
    release_buffer(&m->mesh_a);
    release_buffer(&m->mesh_b);
    kept_free(&m->kept_a);
    kept_free(&m->kept_b);
    m->uploaded = 0;
}

void kv6_release_all() {
    for (const ModelFile& f : model_files)
        if (f.model->uploaded) kv6_release(f.model);
}

int kv6_builds() {
    return builds;
}

long kv6_vertices_drawn() {
    return vertices_drawn;
}

long kv6_draws() {
    return draws;
}
