// KV6 voxel models: every movable object of the game (body parts, tools and
// guns, intel, bases, grenades, tracers, casings) is a "Kvxl" file read once at
// start-up. A model is drawn either as lit cubes (the default) or, with the
// setting voxlap_models, as one point sprite per voxel, through a small GLSL
// program when OpenGL 2 is there. Each model keeps two GPU meshes, one for its
// own colours and one for its team-colour (pure black) voxels; they are built
// on the first draw and released when settings are applied, so the next draw
// rebuilds them in the new style and buffer mode.
//
// Loading and the mesh builders touch no GL and may be called from tests; the
// draws and kv6_release run on the main thread with the GL context. No locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/meshbuffer.h"

struct Tesselator;

// One voxel: file order is x ascending, then y ascending, then h descending.
struct Kv6Voxel {
    uint16_t x, y;
    uint16_t h;          // height from the bottom: zsiz - 1 - z
    uint8_t visfaces;    // face bits, see KV6_FACE_*
    uint32_t color;      // blue | green << 8 | red << 16 | normal index << 24
};

enum : uint8_t {
    KV6_FACE_X0 = 1,      // at x
    KV6_FACE_X1 = 2,      // at x + 1
    KV6_FACE_Y0 = 4,      // at y
    KV6_FACE_Y1 = 8,      // at y + 1
    KV6_FACE_TOP = 16,    // at h + 1
    KV6_FACE_BOTTOM = 32, // at h
};

// Where each side's quads lie in a tesselator the cube builder filled
// (indexed like the KV6_FACE_* bits: x, x + 1, y, y + 1, top, bottom), and
// the lowest and highest plane they lie in along their axis, in mesh
// coordinates (x, h, y).
struct Kv6FaceRanges {
    uint32_t begin[6], end[6];  // quads
    int32_t lo[6], hi[6];
};

// A mesh's data kept in memory after its upload, so that a stream of draws
// (kv6_batch_begin) can place it on the CPU: per quad of a cube mesh its 4
// corners (12 16-bit coordinates), its side (face index), normal and face
// colour; per voxel of a point mesh its position (3 floats), normal and
// colour (4 bytes; none for the team mesh).
struct Kv6Kept {
    uint32_t count;  // quads or points
    void* positions;
    int8_t* normals;   // 3 per quad or point
    uint8_t* colors;   // 3 per quad, 4 per point
    uint8_t* sides;    // cubes only
};

struct Kv6Model {
    uint16_t xsiz, ysiz, zsiz;
    float xpivot, ypivot;
    float zpivot;          // from the bottom: zsiz - the file's zpivot
    uint8_t uploaded;      // GPU meshes exist
    uint8_t colorize;      // draw own-colour voxels in the override colour (block model)
    MeshBuffer mesh_a;     // own colours
    MeshBuffer mesh_b;     // team colour
    Kv6Voxel* voxels;
    uint32_t voxel_count;  // 0 for an empty or refused model
    float scale;           // world units per voxel
    float red, green, blue;  // override colour, 0..1
    // How the meshes were built, so a draw or release after the settings
    // changed without kv6_release still matches the GL objects.
    uint8_t built_points;
    uint8_t built_vertex_buffers;
    // Where each side lies in the cube meshes, so that a draw leaves out the
    // sides that face away from the camera.
    Kv6FaceRanges sides_a, sides_b;
    Kv6Kept kept_a, kept_b;
};

// ---------------------------------------------------------------- the loaded models

extern Kv6Model model_playerdead;
extern Kv6Model model_playerhead;
extern Kv6Model model_playertorso;
extern Kv6Model model_playertorsoc;
extern Kv6Model model_playerarms;
extern Kv6Model model_playerleg;
extern Kv6Model model_playerlegc;
extern Kv6Model model_intel;
extern Kv6Model model_base;  // "kv6/cp.kv6": tents and territories
extern Kv6Model model_semi;
extern Kv6Model model_smg;
extern Kv6Model model_shotgun;
extern Kv6Model model_spade;
extern Kv6Model model_block;
extern Kv6Model model_grenade;
extern Kv6Model model_semi_tracer;
extern Kv6Model model_smg_tracer;
extern Kv6Model model_shotgun_tracer;
extern Kv6Model model_semi_casing;
extern Kv6Model model_smg_casing;
extern Kv6Model model_shotgun_casing;

constexpr int KV6_MODEL_COUNT = 21;
// The 21 models in load order.
Kv6Model* kv6_model_at(int index);

// Start-up: loads the 21 files from kv6/ (a missing file ends the process),
// checks the size limits, and registers the mesh release with the settings
// apply step.
void kv6_init();

// Gun, tracer and casing model of a weapon (0 semi, 1 SMG, 2 shotgun; others
// give the semi's).
Kv6Model* kv6_gun_model(int weapon);
Kv6Model* kv6_tracer_model(int weapon);
Kv6Model* kv6_casing_model(int weapon);

// ---------------------------------------------------------------- loading

// Reads a file whole and fills the model (no GPU meshes). A file that cannot
// be opened ends the process; a bad one leaves an empty model.
void kv6_load(Kv6Model* model, const char* path, float scale);
// The same from bytes in memory. Returns false, with an ERROR line, for data
// that is not a well-formed KV6 (wrong magic, counts or tables beyond the end,
// tables that disagree with the voxel count, voxels outside the model); the
// model is then empty. Never reads outside [data, data + size).
bool kv6_load_memory(Kv6Model* model, const uint8_t* data, size_t size, float scale);
// Frees the voxel array (GPU meshes are left alone).
void kv6_free(Kv6Model* model);

// Empties a model whose largest dimension times its scale exceeds `limit`
// (ERROR "Model dimensions too large"). Returns false when it did.
bool kv6_check_size(Kv6Model* model, float limit);

// The normal table entry i (file axes, z down), 5 decimals.
void kv6_normal(int index, float out[3]);
// A table normal in drawing axes (y up) as signed bytes.
void kv6_normal_bytes(int index, int8_t out[3]);

// ---------------------------------------------------------------- meshes

// How the cube builder joins neighbouring equal faces into rectangles.
enum Kv6Merge {
    KV6_MERGE_NONE = 0,    // one quad per voxel face
    KV6_MERGE_COLOUR = 1,  // faces of one colour (the greedy_meshing setting)
    KV6_MERGE_SAME = 2,    // faces of one colour and one normal: drawn as KV6_MERGE_NONE
};


// Fills two tesselators (16-bit vertices with normals, created by the caller)
// with the cube faces, side by side in the order of kv6_side_order: own colours into `own`, team-colour
// voxels (and, with the colour override, every voxel in white) into `team`.
// `merge` (a Kv6Merge) joins equal neighbouring faces into rectangles. The
// ranges, when given, receive where each side starts.
extern const int kv6_side_order[6];
void kv6_build_cubes(const Kv6Model* model, int merge, Tesselator* own, Tesselator* team,
                     Kv6FaceRanges* own_ranges = nullptr, Kv6FaceRanges* team_ranges = nullptr);

// ---------------------------------------------------------------- drawing

// Draws the model with the current matrices; team 0 and 1 take that team's
// colour, any other index draws team-colour voxels black. Builds the meshes
// on first use. A null model draws nothing.
void kv6_render(Kv6Model* model, int team);
// A run of kv6_render calls with nothing else drawn between them. The
// models are not drawn one by one: each is placed by its matrix on the CPU
// (the sides facing away left out, the cube style lit there as GL lights
// it) into one stream of vertices, drawn at kv6_batch_pause or
// kv6_batch_end (before anything else is drawn) in as few draws as the
// style allows: one for each style, points through a program of their own
// that computes what the model program computes. Where the
// stream cannot give the same picture (fixed-function points without
// OpenGL 2, a second light, the fog of smooth_fog), the models are drawn
// one by one with the cube state set once for the run. The draws of the stream keep the order of
// the kv6_render calls.
void kv6_batch_begin();
void kv6_batch_pause();
void kv6_batch_end();
// Deletes both meshes and clears the uploaded flag.
void kv6_release(Kv6Model* model);
// kv6_release on every uploaded model (the settings apply hook).
void kv6_release_all();

// Cube meshes in vertex buffers are drawn without the sides that face away
// from the camera wherever GL would cull them anyway (on by default; tests
// and benchmarks turn it off to compare).
extern bool kv6_skip_back_sides;
// Whether batches stream (on by default; tests and benchmarks turn it off to
// compare with drawing model by model).
extern bool kv6_stream;

// Meshes built since start-up (both meshes of a model count once); lets tests
// and benchmarks see that a frame builds nothing.
int kv6_builds();
// Mesh draws and the vertices they sent since start-up (for the benchmarks).
long kv6_draws();
long kv6_vertices_drawn();
