/*
 * Turns PNG assets and generated pixel arrays into GL textures, and draws textured 2D quads with
 * client-side vertex arrays. A loaded file passes through decoding, a resize to what the driver
 * accepts, and upload; the generated images join that path at the resize. A Texture owns both its
 * GL name and, if it was built from data, a malloc'ed RGBA copy that stays in memory after the
 * upload until release. Functions that touch GL need the context current, while the palette, fog,
 * decode and resize-with-limits functions work without one. The drawing half takes y upwards, so a
 * rectangle's y is its top edge and its height extends down.
 */
#include "render/texture.h"

#include "render/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lodepng.h>

#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "game/tracer.h"

// ================================================================ globals

Texture texture_splash, texture_health, texture_block, texture_grenade;
Texture texture_ammo_semi, texture_ammo_smg, texture_ammo_shotgun;
Texture texture_gun_semi, texture_gun_smg, texture_gun_shotgun;
Texture texture_white, texture_target, texture_indicator, texture_player;
Texture texture_medical, texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg;
Texture texture_ui_input, texture_ui_box_empty, texture_ui_box_check;
Texture texture_ui_collapsed, texture_ui_expanded, texture_ui_flags, texture_ui_alert;

// These four are built in code and are not in the file table, so shutdown has to release them by
// name.
Texture texture_palette, texture_minimap, texture_fog, texture_blank;

// This table drives both loading and release. The flag asks for linear filtering in place of the
// nearest filtering that upload sets. The number of entries must match TEXTURE_FILE_COUNT: a
// shortfall would leave null texture pointers for the load loop to write through.
const TextureFile texture_files[TEXTURE_FILE_COUNT] = {
    {&texture_splash, "png/splash.png", false},
    {&texture_health, "png/health.png", false},
    {&texture_block, "png/block.png", false},
    {&texture_grenade, "png/grenade.png", false},
    {&texture_ammo_semi, "png/semiammo.png", false},
    {&texture_ammo_smg, "png/smgammo.png", false},
    {&texture_ammo_shotgun, "png/shotgunammo.png", false},
    {&texture_gun_semi, "png/semi.png", false},
    {&texture_gun_smg, "png/smg.png", false},
    {&texture_gun_shotgun, "png/shotgun.png", false},
    {&texture_white, "png/white.png", false},
    {&texture_target, "png/target.png", false},
    {&texture_indicator, "png/indicator.png", false},
    {&texture_player, "png/player.png", false},
    {&texture_medical, "png/medical.png", false},
    {&texture_intel, "png/intel.png", false},
    {&texture_command, "png/command.png", false},
    {&texture_tracer, "png/tracer.png", false},
    {&texture_ui_wait, "png/ui/wait.png", true},
    {&texture_ui_join, "png/ui/join.png", false},
    {&texture_ui_reload, "png/ui/reload.png", false},
    {&texture_ui_bg, "png/ui/bg.png", false},
    {&texture_ui_input, "png/ui/input.png", false},
    {&texture_ui_box_empty, "png/ui/box_empty.png", false},
    {&texture_ui_box_check, "png/ui/box_check.png", false},
    {&texture_ui_collapsed, "png/ui/collapsed.png", false},
    {&texture_ui_expanded, "png/ui/expanded.png", false},
    {&texture_ui_flags, "png/ui/flags.png", true},
    {&texture_ui_alert, "png/ui/alert.png", true},
};

namespace {

// Eight swatches of 8 pixels a side; the pixel builder's cell step depends on this product.
constexpr int PALETTE_SIZE = 64;
constexpr int FOG_SIZE = 512;
constexpr int MINIMAP_SIZE = 512;

// LodePNG knows codes below this; its text for others is not to be trusted.
constexpr unsigned LODEPNG_KNOWN_CODES = 114;

// Smallest power of two not below n: 5 gives 8, 64 stays 64, and anything up to 1 gives 1. The cap
// at 2^30 keeps the shift from overflowing a signed int.
int next_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// Uploads the texture's pixels (or nothing) as RGBA, nearest, repeat.
void upload(Texture* t, const uint8_t* data) {
    // A new name is generated on each call, so a texture that already has one must be released
    // first or the old name is lost.
    glGenTextures(1, &t->texture_id);
    glBindTexture(GL_TEXTURE_2D, t->texture_id);
    // RGBA rows are a multiple of 4 bytes at any width, so this alignment adds no padding. Setting
    // it here guards against a different value left by other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    // No mipmaps are uploaded, and GL's default minifying filter needs them; without this line the
    // texture would be incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Six 2D vertices with their texture coordinates from client-side arrays.
void draw_triangles(const float vertices[12], const float coords[12]) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The pointer refers to the caller's local array, which works because glDrawArrays reads it
    // before returning. No array buffer may be bound, or GL would take the pointer as an offset
    // into that buffer.
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Two triangles: (x0, y0) top left, (x1, y1) bottom right, texture corners
// alike.
void draw_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    // The quad is split along the diagonal from top left to bottom right; the coordinate list
    // below must keep the same corner order.
    const float vertices[12] = {x0, y0, x0, y1, x1, y1, x0, y0, x1, y1, x1, y0};
    const float coords[12] = {s0, t0, s0, t1, s1, t1, s0, t0, s1, t1, s1, t0};
    draw_triangles(vertices, coords);
}

// 2D texturing with alpha blending on and `texture` bound, and back off.
void begin_blended(unsigned texture) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// The blend function stays as begin_blended set it; only the enables and the binding are undone.
void end_blended() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

// ================================================================ pure pieces

uint32_t palette_colour(int column, int row) {
    // Each row is a hue given by its darkest non-black channel values; columns brighten it. The
    // result is packed with red in the lowest byte.
    static const int base[8][3] = {{15, 15, 15}, {31, 0, 0},  {31, 15, 0}, {31, 31, 0},
                                   {0, 31, 0},   {0, 31, 31}, {0, 0, 31},  {31, 0, 31}};
    row &= 7;
    uint32_t packed = 0;
    for (int ch = 0; ch < 3; ch++) {
        int b = base[row][ch];
        // A non-zero channel climbs until it saturates, and a zero channel stays at 0 through
        // column 3, then climbs towards white. In row 1, column 3 gives (223, 0, 0) and column 4
        // gives (255, 31, 31), the red having been clamped from 287. The grey row runs from 15 to
        // 239.
        int v = b > 0 ? b + 2 * column * (b + 1) : (column > 3 ? 64 * column - 225 : 0);
        packed |= static_cast<uint32_t>(std::min(v, 255)) << (8 * ch);
    }
    return packed;
}

void texture_palette_pixels(uint8_t out[PALETTE_SIZE * PALETTE_SIZE * 4]) {
    // Each swatch fills 6 x 6 pixels of its 8 x 8 cell, so the remaining 2 pixel gaps keep this
    // transparent black.
    memset(out, 0, PALETTE_SIZE * PALETTE_SIZE * 4);
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            uint32_t colour = palette_colour(c, r);
            for (int y = 0; y < 6; y++) {
                for (int x = 0; x < 6; x++) {
                    uint8_t* px = &out[((8 * r + y) * PALETTE_SIZE + 8 * c + x) * 4];
                    px[0] = static_cast<uint8_t>(colour);
                    px[1] = static_cast<uint8_t>(colour >> 8);
                    px[2] = static_cast<uint8_t>(colour >> 16);
                    px[3] = 255;
                }
            }
        }
    }
}

void texture_fog_pixels(uint8_t out[FOG_SIZE * FOG_SIZE * 4]) {
    for (int i = -256; i < 256; i++) {
        for (int j = -256; j < 256; j++) {
            // Brightness grows linearly with the distance from the centre texel (256, 256): 128
            // texels away gives 127, and 256 or more gives 255, so the corners are fully white.
            float v = std::sqrt(static_cast<float>(i * i + j * j)) / 512.0f * 2.0f * 255.0f;
            uint8_t g = v < 255.0f ? static_cast<uint8_t>(v) : 255;
            uint8_t* px = &out[((i + 256) * FOG_SIZE + (j + 256)) * 4];
            px[0] = px[1] = px[2] = g;
            px[3] = 255;
        }
    }
}

// Overwrites the whole struct without freeing anything it held, so release a used texture before
// decoding into it. On success the texture takes ownership of the decoder's buffer; on failure it
// stays zeroed and 0 is returned.
int texture_decode(Texture* texture, const uint8_t* data, size_t size) {
    *texture = Texture{};
    unsigned char* pixels = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32(&pixels, &w, &h, data, size);
    if (error) {
        free(pixels);
        log_write(LOG_WARN, "texture.c", 130, "Could not load texture (%u): %s", error,
                  error >= LODEPNG_KNOWN_CODES ? "unknown error code" : lodepng_error_text(error));
        return 0;
    }
    texture->width = static_cast<int>(w);
    texture->height = static_cast<int>(h);
    texture->pixels = pixels;
    return 1;
}

// Replaces the pixels with a bilinearly resampled copy when the size doesn't suit the driver. With
// non-power-of-two support it can only shrink; otherwise each side goes up to the next power of
// two, capped by the limit, so 100 x 60 becomes 128 x 64. Each axis is handled alone, so the
// aspect ratio may change.
void texture_resize_for(Texture* texture, int minimum, int max_texture_size, bool non_power_of_two) {
    if (!texture->pixels) return;
    // The minimum wins over the driver's maximum, so a caller can rule out shrinking below a given
    // size.
    int limit = std::max(max_texture_size, minimum);
    int ow = texture->width, oh = texture->height;
    int nw, nh;
    if (non_power_of_two) {
        if (ow <= limit && oh <= limit) return;
        nw = std::min(limit, ow);
        nh = std::min(limit, oh);
    } else {
        nw = std::min(limit, next_pow2(ow));
        nh = std::min(limit, next_pow2(oh));
    }
    if (nw == ow && nh == oh) return;
    log_write(LOG_INFO, "texture.c", 267, "texture original: %i:%i now: %i:%i limit: %i", ow, oh, nw, nh,
              limit);

    auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4));
    if (!out) check_alloc_failed("texture_resize_pow2", 273);
    const uint8_t* in = texture->pixels;
    // Neighbours are taken on the flat array (a row's right neighbour at its
    // end is the next row's first pixel); indices past the end use the last.
    const size_t count = static_cast<size_t>(ow) * static_cast<size_t>(oh);
    auto sample = [&](size_t k) { return in + 4 * std::min(k, count - 1); };
    for (int y = 0; y < nh; y++) {
        float sy = static_cast<float>(y) / static_cast<float>(nh) * static_cast<float>(oh);
        int iy = static_cast<int>(sy);
        float fy = sy - static_cast<float>(iy);
        for (int x = 0; x < nw; x++) {
            // Maps the output column back to a source position. Going from 100 to 128 wide, column
            // 1 lands at 0.78, so it blends about 22% of pixel 0 with 78% of pixel 1.
            float sx = static_cast<float>(x) / static_cast<float>(nw) * static_cast<float>(ow);
            int ix = static_cast<int>(sx);
            float fx = sx - static_cast<float>(ix);
            size_t k = static_cast<size_t>(iy) * static_cast<size_t>(ow) + static_cast<size_t>(ix);
            const uint8_t* p00 = sample(k);
            const uint8_t* p10 = sample(k + 1);
            const uint8_t* p01 = sample(k + static_cast<size_t>(ow));
            const uint8_t* p11 = sample(k + static_cast<size_t>(ow) + 1);
            uint8_t* o = &out[(static_cast<size_t>(y) * static_cast<size_t>(nw) + static_cast<size_t>(x)) * 4];
            for (int c = 0; c < 4; c++) {
                float v = (1 - fx) * (1 - fy) * p00[c] + fx * (1 - fy) * p10[c] + fx * fy * p11[c] +
                          (1 - fx) * fy * p01[c];
                // The weights add up to 1, but rounding may push the sum slightly over 255, which
                // a byte can't hold.
                o[c] = static_cast<uint8_t>(std::min(v, 255.0f));
            }
        }
    }
    // The old buffer can go only now, since the sampling above reads from it.
    free(texture->pixels);
    texture->pixels = out;
    texture->width = nw;
    texture->height = nh;
}

// ================================================================ GL

void texture_resize_pow2(Texture* texture, int minimum) {
    if (!texture->pixels) return;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    bool npot = strstr(gl_string(GL_EXTENSIONS), "ARB_texture_non_power_of_two") != nullptr;
    texture_resize_for(texture, minimum, max_size, npot);
}

// Returns 0 when decoding fails, leaving texture_id at 0; texture_init and draw_texture test for
// that to skip the texture.
int texture_load(Texture* texture, const char* path) {
    size_t size = 0;
    uint8_t* data = asset_load(path, &size);
    int ok = texture_decode(texture, data, size);
    free(data);
    if (!ok) return 0;
    texture_resize_pow2(texture, 0);
    upload(texture, texture->pixels);
    return 1;
}

// Copies the pixels, so the caller keeps its own buffer. Like decoding, it overwrites the struct
// without releasing earlier contents. Sizes of zero or less return 0 and leave the texture empty.
int texture_create(Texture* texture, int width, int height, const uint8_t* pixels) {
    *texture = Texture{};
    if (width <= 0 || height <= 0) return 0;
    texture->width = width;
    texture->height = height;
    if (pixels) {
        size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        texture->pixels = static_cast<uint8_t*>(malloc(bytes));
        if (!texture->pixels) check_alloc_failed(__func__, __LINE__);
        memcpy(texture->pixels, pixels, bytes);
    }
    // Passing the larger side as the minimum means the image is never scaled down here. With null
    // pixels the call does nothing, so width and height still match the zero buffer below.
    texture_resize_pow2(texture, std::max(width, height));
    if (texture->pixels) {
        upload(texture, texture->pixels);
    } else {
        // Without data the texture starts transparent black rather than with
        // whatever the driver's memory held.
        std::vector<uint8_t> zero(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        upload(texture, zero.data());
    }
    return 1;
}

void texture_set_linear(Texture* texture) {
    glBindTexture(GL_TEXTURE_2D, texture->texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_init_generated() {
    std::vector<uint8_t> palette(PALETTE_SIZE * PALETTE_SIZE * 4);
    texture_palette_pixels(palette.data());
    texture_create(&texture_palette, PALETTE_SIZE, PALETTE_SIZE, palette.data());

    // Created without data, so it has no copy in memory; the chunk upload paints into the GL
    // texture directly.
    texture_create(&texture_minimap, MINIMAP_SIZE, MINIMAP_SIZE, nullptr);

    auto* fog = static_cast<uint8_t*>(malloc(FOG_SIZE * FOG_SIZE * 4));
    if (!fog) check_alloc_failed("texture_init", 396);
    texture_fog_pixels(fog);
    texture_create(&texture_fog, FOG_SIZE, FOG_SIZE, fog);
    // texture_create has made its own copy by now.
    free(fog);
    texture_set_linear(&texture_fog);

    const uint8_t blank[4] = {0, 0, 0, 0};
    texture_create(&texture_blank, 1, 1, blank);
}

void texture_init() {
    for (const TextureFile& f : texture_files) {
        texture_load(f.texture, f.path);
        // A failed load has name 0, and setting the filter then would change GL's default texture
        // instead.
        if (f.linear && f.texture->texture_id) texture_set_linear(f.texture);
    }
    texture_init_generated();
}

// Resetting the struct afterwards makes a second release harmless and lets the texture be loaded
// again.
void texture_release(Texture* texture) {
    if (texture->texture_id) glDeleteTextures(1, &texture->texture_id);
    free(texture->pixels);
    *texture = Texture{};
}

void texture_shutdown() {
    for (const TextureFile& f : texture_files) texture_release(f.texture);
    for (Texture* t : {&texture_palette, &texture_minimap, &texture_fog, &texture_blank}) texture_release(t);
}

// ================================================================ 2D drawing

void draw_rect(float x, float y, float w, float h) {
    // Sets no blending or texture state, so the caller's current state applies. With y = 100 and h
    // = 30 it covers 70 to 100.
    draw_quad(x, y, x + w, y - h, 0.0f, 0.0f, 1.0f, 1.0f);
}

void draw_texture(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                  float dv) {
    if (!texture || !texture->texture_id) return;
    begin_blended(texture->texture_id);
    draw_quad(x, y, x + w, y - h, u, v, u + du, v + dv);
    end_blended();
}

// Rotates about the centre (x, y) by an angle in radians, counter-clockwise with y up.
void draw_rotated_quad(float x, float y, float w, float h, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    float hw = w * 0.5f, hh = h * 0.5f;
    // Local corners in the order of the texture corners (0,0), (0,1), (1,1), (1,0).
    const float local[4][2] = {{-hw, hh}, {-hw, -hh}, {hw, -hh}, {hw, hh}};
    float corner[4][2];
    for (int i = 0; i < 4; i++) {
        corner[i][0] = x + local[i][0] * c - local[i][1] * s;
        corner[i][1] = y + local[i][0] * s + local[i][1] * c;
    }
    // Same two triangles as draw_quad: corners 0 and 2 are shared along the diagonal.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    const float tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    float vertices[12], coords[12];
    for (int i = 0; i < 6; i++) {
        vertices[2 * i] = corner[order[i]][0];
        vertices[2 * i + 1] = corner[order[i]][1];
        coords[2 * i] = tex[order[i]][0];
        coords[2 * i + 1] = tex[order[i]][1];
    }
    draw_triangles(vertices, coords);
}

// The view's offset means different things in the two modes: on the large map it is the screen
// position of the world origin, on the small one the world position of the visible window's
// corner.
void draw_map_tracer(const Tracer* tracer, const MapView* view) {
    float s = view->scale;
    // 1.57075 is a hair under a right angle, as the map screens place it.
    float angle = -std::atan2(tracer->vz, tracer->vx) - 1.57075f;
    float cx, cy;
    if (view->large) {
        cx = tracer->x * s + view->offset_x;
        // World z grows down the map while screen y grows up, hence the subtraction here and the
        // negated angle above.
        cy = view->offset_y - tracer->z * s;
    } else {
        float mx = tracer->x - view->offset_x, mz = tracer->z - view->offset_y;
        // The small map shows a 128 x 128 block window and skips tracers outside it; written as a
        // negation, the test also rejects NaN.
        if (!(mx > 0.0f && mx < 128.0f && mz > 0.0f && mz < 128.0f)) return;
        // Places the window against the right edge of the screen, leaving a margin of 15 scaled
        // pixels. At scale 1 and 800 pixels wide, a tracer at (64, 64) in the window is centred on
        // (721, 521).
        cx = static_cast<float>(settings.xres) - 143.0f * s + s * mx;
        cy = s * (585.0f - mz);
    }
    begin_blended(texture_tracer.texture_id);
    draw_rotated_quad(cx, cy, 15.0f * s, 15.0f * s, angle);
    end_blended();
}
