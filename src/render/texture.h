// Textures and 2D drawing: the interface pictures (PNG files read at start-up),
// the generated textures (block colour palette, the 512 x 512 minimap that the
// chunk uploads paint tile by tile, the fog gradient, a blank 1 x 1 texture),
// resizing of images the graphics card cannot take, and the 2D primitives the
// screens draw with on top of the orthographic projection (origin at the
// lower-left corner, y up, one unit per pixel).
//
// Main thread only (GL). The pure pieces (palette colours, the generated
// pixels, decoding and resizing with given card limits) touch no GL and may
// be called anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

struct Tracer;

struct Texture {
    int width;         // pixels
    int height;        // pixels
    unsigned texture_id;  // GL name; 0 for an empty texture (corrupt file)
    uint8_t* pixels;   // width * height RGBA, rows top first; kept after upload;
                       // null for a texture created without data
};

// The pictures, in the order texture_init loads them.
extern Texture texture_splash;
extern Texture texture_health;
extern Texture texture_block;
extern Texture texture_grenade;
extern Texture texture_ammo_semi;
extern Texture texture_ammo_smg;
extern Texture texture_ammo_shotgun;
extern Texture texture_gun_semi;
extern Texture texture_gun_smg;
extern Texture texture_gun_shotgun;
extern Texture texture_white;
extern Texture texture_target;
extern Texture texture_indicator;
extern Texture texture_player;
extern Texture texture_medical;
extern Texture texture_intel;
extern Texture texture_command;
extern Texture texture_tracer;
extern Texture texture_ui_wait;
extern Texture texture_ui_join;
extern Texture texture_ui_reload;
extern Texture texture_ui_bg;
extern Texture texture_ui_input;
extern Texture texture_ui_box_empty;
extern Texture texture_ui_box_check;
extern Texture texture_ui_collapsed;
extern Texture texture_ui_expanded;
extern Texture texture_ui_flags;
extern Texture texture_ui_alert;

// The generated textures.
extern Texture texture_palette;  // 64 x 64, 8 x 8 cells of the block palette
extern Texture texture_minimap;  // 512 x 512 overview map, no pixels kept
extern Texture texture_fog;      // 512 x 512 fog gradient (texture fog method)
extern Texture texture_blank;    // 1 x 1, transparent black

// One row of the picture table: where it is read from and whether it is
// filtered linearly.
struct TextureFile {
    Texture* texture;
    const char* path;
    bool linear;
};
constexpr int TEXTURE_FILE_COUNT = 29;
extern const TextureFile texture_files[TEXTURE_FILE_COUNT];

// Start-up, once the GL context is current: loads the 29 pictures (relative
// to the working directory; a missing file ends the program), then creates the
// generated textures.
void texture_init();
// Only the generated textures (texture_init's second half).
void texture_init_generated();
// Releases every texture texture_init makes (the pictures and the generated
// ones) in the current context, which must be the one that made them;
// texture_init may run again after it.
void texture_shutdown();
// Deletes the GL texture and frees the pixels; the texture is left empty.
void texture_release(Texture* texture);

// Loads one PNG into `texture`. A missing file ends the program (file_load);
// a file that does not decode logs WARN and leaves the texture empty (all
// fields zero). Returns 1 when a GL texture was made, else 0.
int texture_load(Texture* texture, const char* path);

// Decodes PNG bytes into texture->pixels (width and height set, no GL).
// Returns 1, or 0 with the WARN line logged and the texture left empty.
int texture_decode(Texture* texture, const uint8_t* data, size_t size);

// Makes a GL texture (nearest, repeat) of width x height from `pixels` (RGBA,
// rows top first; copied, the caller keeps its array) or without data when
// null. Resized first with the limit max(width, height). Returns 1, or 0 for
// a non-positive size (the texture is then left empty).
int texture_create(Texture* texture, int width, int height, const uint8_t* pixels);

// Both filters linear.
void texture_set_linear(Texture* texture);

// Makes the image fit the card: the limit is max(GL_MAX_TEXTURE_SIZE,
// `minimum`); with non-power-of-two support only sides above the limit
// shrink, without it each side is rounded up to a power of two and then
// limited. Resamples bilinearly and logs the change. No-op without pixels.
void texture_resize_pow2(Texture* texture, int minimum);
// The same with the card's figures given (no GL).
void texture_resize_for(Texture* texture, int minimum, int max_texture_size, bool non_power_of_two);

// The block palette colour of column c, row r (0..7 each), packed
// red | green << 8 | blue << 16.
uint32_t palette_colour(int column, int row);

// The generated pixels (RGBA, rows top first) for the tests and texture_init:
// 64 x 64 palette, 512 x 512 fog gradient.
void texture_palette_pixels(uint8_t out[64 * 64 * 4]);
void texture_fog_pixels(uint8_t out[512 * 512 * 4]);

// ---------------------------------------------------------------- 2D drawing
// Two triangles each from client-side arrays; x, y in screen units, y up.

// Untextured rectangle from the top-left corner (x, y) to (x + w, y - h) in
// the current colour and GL state; texture coordinates (0,0) at the top left
// to (1,1) at the bottom right.
void draw_rect(float x, float y, float w, float h);

// The rectangle textured with (u, v) at its top left and (u + du, v + dv) at
// its bottom right, blended by alpha. Turns texturing and blending off again.
// An empty texture draws nothing.
void draw_texture(const Texture* texture, float x, float y, float w, float h, float u = 0.0f,
                  float v = 0.0f, float du = 1.0f, float dv = 1.0f);

// A w x h rectangle centred at (x, y), turned by `angle` radians about its
// centre (counter-clockwise on screen). Texture (0,0) at the local corner
// (-w/2, +h/2), (1,1) at (+w/2, -h/2). Changes no state.
void draw_rotated_quad(float x, float y, float w, float h, float angle);

// How a map screen places the world: the large map (large != 0) or the
// minimap, its scale and its offsets.
struct MapView {
    int large;
    float scale;
    float offset_x;
    float offset_y;
};

// A tracer on the map screens, drawn with png/tracer.png, pointing along its
// flight.
void draw_map_tracer(const Tracer* tracer, const MapView* view);
