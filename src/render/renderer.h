// Frame renderer: draws one frame of the 3D world. Clears to the sky (fog)
// colour, uploads freshly meshed chunks from the meshing workers, sets the
// projection and the view for the current camera mode, applies one of two fog
// methods, draws the visible chunks nearest first (over the map repeated on
// every side, so the view wraps), then the entities, the block damage overlay
// and the block cursor, and finally lets the current screen draw its 3D overlay
// and its 2D pass. The sky (fog) colour and the map-loading state are the map
// transfer's (net/maptransfer.h): while a map is received the frame clears to
// black and draws no world.
//
// Main thread only (it owns the GL context). Takes, each only while reading:
// the chunk result queue's lock, the effect list locks, and map_lock shared for
// each single block query.
#pragma once

#include <cstdint>

// True while the world pass runs (read by model drawing).
extern bool drawing_world;

// The frame's own scratch state. Start-up calls it once the context is
// current. The fog gradient and the minimap every uploaded chunk paints its
// tile into are the texture module's (render/texture.h).
void renderer_init();

// What the current screen asks of the frame: whether the world is drawn,
// whether the first-person view is, its own 3D drawing after the world and its
// 2D pass. The screen framework answers; start-up registers it (the renderer
// sits below the screens). A null hook means no (draws nothing).
struct RendererScreenHooks {
    bool (*draws_world)();
    bool (*draws_first_person)();
    void (*render_3d)();
    void (*render_2d)(int width, int height);
};
void renderer_set_screen_hooks(RendererScreenHooks hooks);

// The whole frame.
void frame_render();

// The frame's view without GL: projection, the current camera mode's view, an
// identity model matrix and the frustum planes. frame_render calls it first.
void frame_view(int width, int height);

// Takes every finished meshing result and uploads the newest one of each
// chunk; every result's memory is freed. Returns the number of meshes
// uploaded.
int chunks_upload();

// The chunk pass: distance and frustum culling over the repeated map, nearest
// first. Returns the number of chunk meshes drawn.
int chunks_draw();

// One entry of the visible-chunk list: chunk coordinates 0..31 and the map
// repetition it is drawn in (-1, 0 or 1 on each axis).
struct VisibleChunk {
    int cx, cz;
    int wrap_x, wrap_z;
    int distance_key;  // squared horizontal distance to the camera, whole blocks
};

// The culling and ordering of chunks_draw without the drawing: fills `out`
// (room for `capacity` entries) and returns the count. Needs the frustum of
// the current frame.
int chunks_visible(float cam_x, float cam_z, VisibleChunk* out, int capacity);

// Whether the camera at (x, y, z) (y up) is inside a solid block, which hides the
// world. Any position is safe: one far outside the map, or not finite, is in no
// block.
bool camera_in_block(float x, float y, float z);

// Light 0 ambient and diffuse from the sky occlusion above the world cell
// (x, y, z), y up. Called before each model is drawn.
void model_light_at(int x, int y, int z);
// The brightness model_light_at uses, 0..0.5.
float model_light_level(int x, int y, int z);

// Chunks drawn by the last frame (for the statistics overlay and benchmarks).
extern int renderer_chunks_drawn;
// Chunk vertices the last frame's chunk pass drew (each chunk counted once).
extern uint32_t renderer_vertices_drawn;
