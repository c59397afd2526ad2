// The chunk pass set up on several threads. A software rasteriser (llvmpipe)
// does vertex work, clipping, triangle setup and binning on the thread that
// calls GL, one context at a time; with the chunk pass split into vertical
// screen strips, each strip is set up by its own context (one worker thread
// each, all in the main context's share group) at the same time. Every
// context draws with the full window's viewport, projection and modelview
// and only scissors its strip, so each pixel comes out exactly as in one
// pass; the workers' strips are drawn into offscreen colour and depth
// textures (stored top row first, as the window is) and copied 1:1 into the
// window (colour and depth) before the rest of the world pass is drawn on the
// main context as before.
//
// Used only where it pays: a software renderer and at least 6 CPUs the
// process may run on (CQ_WORLD_STRIPS=n in the environment, or a `strips`
// count given to worldsplit_init as benchmarks and tests do, sets the count),
// no multisampling, a 24-bit depth buffer and the driver's top-row-first
// framebuffers (GL_MESA_framebuffer_flip_y). Everything else, and any failure
// (context, framebuffer, copy), takes the single-context path.
//
// Main thread only. The workers draw only between worldsplit_draw's start
// and its return, so chunk meshes are uploaded and released while they are
// idle.
#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;
struct MeshBuffer;

// Everything the chunk pass's GL state is made of, taken from the frame.
struct ChunkPassState {
    float projection[16];
    float view[16];
    float clear_colour[4];
    float fog_colour[3];
    float camera_x, camera_z;
    float render_distance;
    bool smooth_fog;
    bool smooth_shading;      // ambient occlusion: GL_SMOOTH, else GL_FLAT
    unsigned fog_texture;
};

// One chunk draw of the pass, in drawing order: the mesh, the vertex runs of
// it that are drawn (a display list is drawn whole), its model matrix (the
// map repetition it is drawn in) and the window columns [x0, x1) its box may
// cover (the whole width when that is not known).
struct ChunkPassItem {
    const MeshBuffer* mesh;
    int first[3], count[3];
    int runs;
    uint32_t vertices;  // in the runs (all of a display list)
    float model[16];
    int x0, x1;
};

// The fog state of the chunk pass on the current context: texture fog (the
// gradient on unit 1 by eye-linear texgen) or smooth fog (light 1 as a spot
// above the camera). Leaves the modelview at the view.
void chunk_pass_fog(const ChunkPassState& s);

// Undoes chunk_pass_fog (and the fog of the rest of the world pass) for the
// given fog mode.
void chunk_pass_fog_undo(bool smooth_fog);

// Draws the items whose columns meet [x0, x1) with the current state,
// flushing every `flush_vertices` vertices. Returns the meshes drawn.
int chunk_pass_draw(const ChunkPassState& s, const ChunkPassItem* items, int count, int x0, int x1,
                    uint32_t flush_vertices);

// Chooses the number of strips for this renderer and machine and makes the
// worker contexts beside `main_window` (whose context is current). Logs one
// line saying how many strips the world pass uses. CQ_WORLD_STRIPS=n in the
// environment overrides the choice (1: single pass), and so does a
// `strips` above 0 (benchmarks).
void worldsplit_init(GLFWwindow* main_window, int strips = 0);
// Stops the workers and frees their contexts and textures.
void worldsplit_shutdown();
// Strips the chunk pass is split into now; 1 is the single-context path.
int worldsplit_strips();

// The split chunk pass into the window framebuffer of `width` x `height`,
// after its clear. Returns false, having drawn nothing, when the split is not
// in use (then the caller draws the single pass); `drawn` gets the meshes
// drawn.
bool worldsplit_draw(const ChunkPassState& s, const std::vector<ChunkPassItem>& items, int width, int height,
                     int* drawn);
