// Text drawing with the two TrueType fonts shipped beside the program,
// "fonts/Fixedsys.ttf" (font type 0) and "fonts/Terminal.ttf" (type 1, every
// size drawn 1.5 times larger). Glyphs 31..254 of a (type, size) pair are
// rasterised on first use into one alpha texture and cached; the cache is
// dropped when the window changes size (sizes follow the window height). Text
// is drawn as textured triangles, all glyphs of a call in as few draws as the
// scratch arrays allow (341 glyphs each), in the 2D pass (y up) or, for name
// labels, under whatever model-view the caller set.
//
// Main thread only (GL); no locks.
#pragma once

#include <cstdint>

// Selects the font of the following calls: 0 Fixedsys, 1 Terminal; any other
// value draws and measures nothing.
extern int font_type;

// One baked glyph: its rectangle in the bitmap, its offsets from the pen
// (pixels, y downwards) and its advance.
struct FontGlyph {
    uint16_t x0, y0, x1, y1;
    float xoff, yoff;
    float advance;
};

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_GLYPHS = 224;  // codes 31..254

// A cached font: FONT_GLYPHS records (index = code - 31), its GL texture and
// the bitmap's size.
struct FontBaked {
    FontGlyph* glyphs;
    unsigned texture_id;
    uint16_t width;
    uint16_t height;
};

// Start-up, after the GL context exists: reads both font files (a missing one
// ends the program), allocates the scratch arrays and creates the cache.
// Start-up's hook wiring drops the cache on every window resize.
void font_init();
// Releases what font_init and the cache made: each baked font's texture (in
// the current context), the font files and the scratch arrays. Text is not
// drawn until font_init runs again, which it may.
void font_shutdown();

// The baked font of the current type at `size` pixels (x1.5 for type 1),
// baked now if not cached. Null for an unknown type, a font file that is not
// TrueType, or a size that is not positive or too large for the card.
const FontBaked* font_find(float size);

// The baseline of a line of text lies this fraction of the size below the
// top edge that font_render is given.
constexpr float FONT_BASELINE = 0.75f;

// Draws `text` with its top-left corner at (x, y), y up, in the current GL
// colour. '\n' starts a new line `size` lower; bytes other than 31..127 are
// skipped.
void font_render(const char* text, float x, float y, float size);

// Width in pixels of the widest line plus size / 8.
float font_text_width(const char* text, float size);
// The same for the first `len` bytes (the whole string when len <= 0).
float font_text_width_n(const char* text, int len, float size);

// The UI text size: 16 pixels at a window height of 600, growing with it
// (ceil(yres / 600 * 16)).
int font_ui_size();
// The UI kit's measures: the rounded-up width of `text` (NUL-terminated, or
// its first len bytes when len > 0) at the UI size, and the UI size itself.
int font_ui_text_width(const char* text, int len);
int font_ui_text_height();

// Deletes every cached font's texture and records; fonts are baked again on
// demand. Also on every window resize (start-up registers it).
void font_cache_drop();

// Cached (type, size) pairs, bakes and glyph draw calls done since start-up
// (for the statistics and benchmarks).
int font_cache_count();
int font_bake_count();
int font_draw_count();
