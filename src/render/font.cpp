/*
 * Bakes a font's glyphs into an alpha texture on first request and draws or measures text from the
 * baked records. Both font_render and the width functions go through font_find, which turns the
 * global font_type and a size into a cache key and calls bake on a miss. Drawing fills two scratch
 * arrays with two triangles per glyph and flushes them when full and at the end of the text. The
 * cache entries own the textures and glyph records, so font_cache_drop and font_shutdown
 * invalidate every pointer that font_find has returned.
 */
#include "render/font.h"

#include "render/gl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The rasteriser is compiled into this module only.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "base/list.h"
#include "base/log.h"

int font_type = 0;

namespace {

// bake hands a FontGlyph array to stb_truetype as stbtt_bakedchar. The assertion compares sizes
// alone, so the order and types of the fields have to be kept in step by hand.
static_assert(sizeof(FontGlyph) == sizeof(stbtt_bakedchar), "glyph record layout");
static_assert(sizeof(FontBaked) == 16, "cache value layout");

constexpr int FONT_TYPES = 2;
const char* const font_files[FONT_TYPES] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

// Scratch arrays: 2 x 16-bit per vertex, 6 vertices per glyph.
constexpr int SCRATCH_BYTES = 8192;
constexpr int SCRATCH_VERTICES = SCRATCH_BYTES / 4;
// 2048 vertices / 6 is 341 whole glyphs, which take 341 * 12 * 2 = 8184 of the 8192 bytes.
constexpr int BATCH_GLYPHS = SCRATCH_VERTICES / 6;  // 341
// Texture coordinates travel as 16-bit integers: 0..1 becomes 0..8192, which fits an int16_t, and
// font_render's texture matrix divides it back. Texel 32 of 64 is sent as 4096.
constexpr float TEXCOORD_SCALE = 8192.0f;

struct CacheKey {
    int type;
    float size;
};
// Eight bytes means no padding, so equal type and size give equal key bytes, as a key hashed and
// compared by its bytes requires.
static_assert(sizeof(CacheKey) == 8, "cache key layout");

uint8_t* font_data[FONT_TYPES];
stbtt_fontinfo font_info[FONT_TYPES];
bool font_usable[FONT_TYPES];
int16_t* scratch_coords;
int16_t* scratch_positions;
HashMap cache;
bool cache_created;
int bakes;
int draws;

void cache_create() {
    if (hashmap_create(&cache, 16) != 0) check_alloc_failed("font_init", __LINE__);
    cache.key_size = sizeof(CacheKey);
    cache.value_size = sizeof(FontBaked);
    cache.hash = hash_bytes;
    cache.equal = equal_bytes;
    cache_created = true;
}

// Deletes every baked font's texture and glyph records and frees the cache.
void cache_release() {
    // The textures and glyph arrays hang off the entries, so they have to go before the map that
    // leads to them is freed.
    hashmap_for_each(&cache, [](const void*, void* value) {
        auto* baked = static_cast<FontBaked*>(value);
        glDeleteTextures(1, &baked->texture_id);
        free(baked->glyphs);
    });
    hashmap_free(&cache);
    cache_created = false;
}

// Widest glyph bitmap of the font at this pixel height.
int widest_glyph(const stbtt_fontinfo* info, float pixel_height) {
    float scale = stbtt_ScaleForPixelHeight(info, pixel_height);
    int widest = 0;
    for (int c = FONT_FIRST_CHAR; c < FONT_FIRST_CHAR + FONT_GLYPHS; c++) {
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(info, stbtt_FindGlyphIndex(info, c), scale, scale, &x0, &y0, &x1, &y1);
        if (x1 - x0 > widest) widest = x1 - x0;
    }
    return widest;
}

// Returns the cache's own record, or null when the size cannot be baked or cached. A failure
// leaves no entry behind, so the next request for that pair tries again.
const FontBaked* bake(int type, float size) {
    auto* glyphs = static_cast<FontGlyph*>(calloc(FONT_GLYPHS, sizeof(FontGlyph)));
    if (!glyphs) check_alloc_failed("font_find", 96);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);

    // The packer puts every glyph one texel from the left edge and one apart,
    // so a row must be wider than the widest glyph plus two.
    int w = 64, h = 64;
    // A widest glyph of 62 texels needs 65, so w goes from 64 to 128. The 1 << 24 bound keeps the
    // doubling from overflowing an int.
    int need = widest_glyph(&font_info[type], size) + 3;
    while (w < need && w < (1 << 24)) w *= 2;
    if (w > max_size) {
        log_warn("Font type %i at size %f has glyphs wider than the largest texture (%i)", type,
                 static_cast<double>(size), max_size);
        free(glyphs);
        return nullptr;
    }

    uint8_t* bitmap = nullptr;
    for (;;) {
        auto* grown = static_cast<uint8_t*>(realloc(bitmap, static_cast<size_t>(w) * static_cast<size_t>(h)));
        if (!grown) {
            free(bitmap);
            check_alloc_failed("font_find", 105);
        }
        bitmap = grown;
        // Glyphs that do not fit keep zeroed records: no rectangle, no advance.
        memset(glyphs, 0, FONT_GLYPHS * sizeof(FontGlyph));
        // The result is positive when all glyphs fitted, and otherwise zero or the negated number
        // that did. The call clears the bitmap itself, so what realloc leaves in it does not
        // matter.
        int result = stbtt_BakeFontBitmap(font_data[type], 0, size, bitmap, w, h, FONT_FIRST_CHAR,
                                          FONT_GLYPHS, reinterpret_cast<stbtt_bakedchar*>(glyphs));
        // At the largest texture size the bake is accepted with whatever glyphs fitted. Before
        // that the shorter side doubles, the height on a tie: 64x64, 64x128, 128x128.
        if (result > 0 || (w >= max_size && h >= max_size)) break;
        if (w < h)
            w *= 2;
        else
            h *= 2;
    }
    log_write(LOG_INFO, "font.c", 116, "font texsize: %i:%ipx [size %f] type: %i", w, h,
              static_cast<double>(size), type);

    FontBaked baked = {glyphs, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    glGenTextures(1, &baked.texture_id);
    glBindTexture(GL_TEXTURE_2D, baked.texture_id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bitmap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // There are no mipmaps, and with GL's default minifying filter, which expects them, the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(bitmap);
    bakes++;

    CacheKey key = {type, size};
    // Until the put succeeds this function still owns the texture and the glyphs, so the failure
    // path releases both.
    if (hashmap_put(&cache, &key, &baked) < 0) {
        log_error("Out of memory caching font type %i at size %f", type, static_cast<double>(size));
        glDeleteTextures(1, &baked.texture_id);
        free(glyphs);
        return nullptr;
    }
    // Looked up again because baked is a local that ends with this call.
    return static_cast<const FontBaked*>(hashmap_get(&cache, &key));
}

bool printable(unsigned char c) {
    return c >= FONT_FIRST_CHAR && c <= 127;
}

// Sends the first `glyphs` quads of the scratch arrays.
void flush(int glyphs) {
    // Nothing is left over when the text was empty or its last glyph exactly filled a batch.
    if (glyphs <= 0) return;
    glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
    draws++;
}

}  // namespace

void font_init() {
    for (int t = 0; t < FONT_TYPES; t++) {
        font_data[t] = asset_load(font_files[t]);
        font_usable[t] =
            stbtt_InitFont(&font_info[t], font_data[t], stbtt_GetFontOffsetForIndex(font_data[t], 0)) != 0;
        if (!font_usable[t]) log_error("'%s' is not a TrueType font; its text is not drawn", font_files[t]);
    }
    if (!scratch_coords) {
        scratch_coords = static_cast<int16_t*>(malloc(SCRATCH_BYTES));
        if (!scratch_coords) check_alloc_failed("font_init", 55);
        scratch_positions = static_cast<int16_t*>(malloc(SCRATCH_BYTES));
        if (!scratch_positions) check_alloc_failed("font_init", 57);
    }
    if (!cache_created) cache_create();
}

const FontBaked* font_find(float size) {
    int type = font_type;
    if (type < 0 || type >= FONT_TYPES || !font_usable[type] || !cache_created) return nullptr;
    // Scaled before the key is built, so Terminal at size 16 is baked and cached as 24.
    if (type == 1) size *= 1.5f;
    // The negated comparison also rejects NaN, which would pass a plain size <= 0 test.
    if (!(size > 0.0f) || !std::isfinite(size)) return nullptr;
    CacheKey key = {type, size};
    if (auto* found = static_cast<const FontBaked*>(hashmap_get(&cache, &key))) return found;
    return bake(type, size);
}

void font_render(const char* text, float x, float y, float size) {
    const FontBaked* font = font_find(size);
    if (!font || !text) return;

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f / TEXCOORD_SCALE, 1.0f / TEXCOORD_SCALE, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // These are addresses in client memory, so no array buffer may be bound here. glDrawArrays has
    // read them by the time it returns, which lets the loop refill the same arrays after a flush.
    glVertexPointer(2, GL_SHORT, 0, scratch_positions);
    glTexCoordPointer(2, GL_SHORT, 0, scratch_coords);

    const float inv_w = 1.0f / font->width, inv_h = 1.0f / font->height;
    // py runs downwards from the top edge, like the baked offsets; it is turned to y up when the
    // corners are made.
    float px = x, py = FONT_BASELINE * size;
    int batch = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p == '\n') {
            px = x;
            py += size;
            continue;
        }
        if (!printable(*p)) continue;
        const FontGlyph& g = font->glyphs[*p - FONT_FIRST_CHAR];
        // Corners snap to whole pixels so that texels land on pixels and stay sharp. The pen
        // itself keeps its fraction, so rounding does not add up along the line.
        float x0 = std::floor(px + g.xoff + 0.5f);
        float y0 = std::floor(py + g.yoff + 0.5f);
        float x1 = x0 + static_cast<float>(g.x1 - g.x0);
        float y1 = y0 + static_cast<float>(g.y1 - g.y0);
        px += g.advance;

        auto s = [](float v) { return static_cast<int16_t>(v); };
        auto tc = [](float v) { return static_cast<int16_t>(v * TEXCOORD_SCALE); };
        int16_t s0 = tc(g.x0 * inv_w), t0 = tc(g.y0 * inv_h), s1 = tc(g.x1 * inv_w), t1 = tc(g.y1 * inv_h);
        // With y 100, size 16 and yoff -10, py is 12 and y0 is 2, so top is 98; a glyph 10 high
        // ends at 88, the baseline.
        int16_t top = s(y - y0), bottom = s(y - y1), left = s(x0), right = s(x1);
        // Both triangles run counter-clockwise with y up, so they survive back-face culling. The
        // bitmap's rows run downwards, hence t1 at the bottom corners.
        const int16_t pos[12] = {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top};
        const int16_t tex[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        memcpy(scratch_positions + batch * 12, pos, sizeof pos);
        memcpy(scratch_coords + batch * 12, tex, sizeof tex);
        if (++batch == BATCH_GLYPHS) {
            flush(batch);
            batch = 0;
        }
    }
    flush(batch);

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture matrix is still the current one here; left scaled, it would shrink the
    // coordinates of later textured drawing.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Uses the same advances and byte filter as font_render, so measured and drawn text agree.
// Newlines and skipped bytes count towards len.
float font_text_width_n(const char* text, int len, float size) {
    const FontBaked* font = font_find(size);
    if (!font || !text) return 0.0f;
    float widest = 0.0f, line = 0.0f;
    for (int i = 0; text[i] && (len <= 0 || i < len); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            if (line > widest) widest = line;
            line = 0.0f;
        } else if (printable(c)) {
            line += font->glyphs[c - FONT_FIRST_CHAR].advance;
        }
    }
    // The last line has no newline to close it, so it is compared here. The margin uses the
    // caller's size, not the enlarged one of type 1, and an empty string still measures size / 8.
    return (line > widest ? line : widest) + size * 0.125f;
}

float font_text_width(const char* text, float size) {
    return font_text_width_n(text, 0, size);
}

int font_ui_size() {
    // Rounded up: a height of 1080 gives 28.8 and so 29.
    return static_cast<int>(std::ceil(static_cast<float>(settings.yres) / 600.0f * 16.0f));
}

int font_ui_text_width(const char* text, int len) {
    return static_cast<int>(std::ceil(font_text_width_n(text, len, static_cast<float>(font_ui_size()))));
}

int font_ui_text_height() {
    return font_ui_size();
}

void font_cache_drop() {
    // Without this check a drop before font_init or after font_shutdown would release a map that
    // does not exist.
    if (!cache_created) return;
    cache_release();
    cache_create();
}

void font_shutdown() {
    if (cache_created) cache_release();
    for (int t = 0; t < FONT_TYPES; t++) {
        free(font_data[t]);
        // Clearing the pointers and flags makes a second shutdown harmless and lets font_init
        // allocate the scratch arrays again.
        font_data[t] = nullptr;
        font_usable[t] = false;
    }
    free(scratch_coords);
    free(scratch_positions);
    scratch_coords = scratch_positions = nullptr;
}

int font_cache_count() {
    return cache_created ? static_cast<int>(cache.count) : 0;
}

int font_bake_count() {
    return bakes;
}

int font_draw_count() {
    return draws;
}
