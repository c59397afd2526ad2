// Text, textured and rotated quads drawn in a hidden window over the 2D
// projection and read back with glReadPixels: glyphs land where font_render
// and font_text_width say, in both fonts and at several sizes, long texts go
// out in batches, sizes are baked once and dropped on a resize, and the
// textured and rotated quads put each texel where their corners say.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "app/window.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "game/tracer.h"
#include "world/chunk.h"
#include "world/mapstore.h"
#include "gl_window.h"
#include "log_capture.h"

namespace {

constexpr int W = 640, H = 480;

// Rows top first, RGBA; (x, y) below are in these image coordinates.
struct Frame {
    std::vector<uint8_t> px;
    const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * W + x) * 4]; }
    bool lit(int x, int y) const { return at(x, y)[0] > 96; }
};

Frame read_frame() { return {gl_read_pixels(W, H)}; }

void save_png(const Frame& f, const char* name) { gl_save_png(f.px, W, H, name); }

struct Box {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // inclusive
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// Lit pixels inside the image rectangle [x0, x1) x [y0, y1).
Box lit_box(const Frame& f, int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = std::max(0, y0); y < std::min(H, y1); y++)
        for (int x = std::max(0, x0); x < std::min(W, x1); x++)
            if (f.lit(x, y)) b.add(x, y);
    return b;
}

// Where the glyph quads of `text` fall, in image coordinates, computed from
// the baked records of the current font.
Box quads_box(const char* text, float x, float y, float size) {
    const FontBaked* font = font_find(size);
    Box b;
    if (!font) return b;
    float px = x, py = 0.75f * size;
    for (const char* p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            px = x;
            py += size;
            continue;
        }
        if (c < 31 || c > 127) continue;
        const FontGlyph& g = font->glyphs[c - 31];
        float gx0 = std::floor(px + g.xoff + 0.5f), gy0 = std::floor(py + g.yoff + 0.5f);
        float gx1 = gx0 + (g.x1 - g.x0), gy1 = gy0 + (g.y1 - g.y0);
        px += g.advance;
        if (gx1 <= gx0) continue;
        // Screen y up: the quad spans y - gy1 .. y - gy0, i.e. image rows
        // H - (y - gy0) .. H - (y - gy1) - 1.
        b.add(static_cast<int>(gx0), H - static_cast<int>(y - gy0));
        b.add(static_cast<int>(gx1) - 1, H - static_cast<int>(y - gy1) - 1);
    }
    return b;
}

void clear() {
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    matrix_setup_2d(W, H);
}

class TextAndQuads : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(hidden_gl_window(W, H, "text"));
        ASSERT_TRUE(gl_load_assets(W, H));
    }
    static void TearDownTestSuite() {
        if (hidden_gl_window(W, H, "text")) gl_release_assets();
    }
    void SetUp() override {
        font_type = 0;
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glColor4f(1, 1, 1, 1);
    }
};

}  // namespace

// In both fonts at two sizes the ink of a text lies inside the glyph quads
// the records give, starts at x, and ends within font_text_width.
TEST_F(TextAndQuads, TextLandsWhereRenderAndWidthSay) {
    const char* text = "Dig 42, fight!";
    clear();
    struct Case {
        int type;
        float size, x, y;
    } cases[] = {{0, 16, 20, 460}, {0, 32, 20, 420}, {1, 16, 20, 340}, {1, 32, 20, 300}};
    for (const Case& c : cases) {
        font_type = c.type;
        font_render(text, c.x, c.y, c.size);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    Frame f = read_frame();
    save_png(f, "text_two_fonts.png");

    for (const Case& c : cases) {
        font_type = c.type;
        SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size));
        Box quads = quads_box(text, c.x, c.y, c.size);
        ASSERT_FALSE(quads.empty());
        Box ink = lit_box(f, 0, quads.y0 - 3, W, quads.y1 + 4);
        ASSERT_FALSE(ink.empty());
        // The ink fills the glyph quads (their boxes are the glyphs' own).
        EXPECT_GE(ink.x0, quads.x0);
        EXPECT_LE(ink.x1, quads.x1);
        EXPECT_GE(ink.y0, quads.y0);
        EXPECT_LE(ink.y1, quads.y1);
        EXPECT_NEAR(ink.y0, quads.y0, 2);
        EXPECT_NEAR(ink.y1, quads.y1, 2);
        // It starts at the pen (the first glyph's bearing is small) and ends
        // inside the measured width, less than one glyph short of it.
        float drawn = c.type == 1 ? c.size * 1.5f : c.size;
        EXPECT_NEAR(ink.x0, c.x, drawn / 4);
        float width = font_text_width(text, c.size);
        EXPECT_LE(ink.x1, c.x + width);
        EXPECT_GE(ink.x1, c.x + width - c.size * 0.125f - drawn);
        // The line hangs from y: the baseline is 0.75 size below it.
        int baseline = H - static_cast<int>(c.y) + static_cast<int>(0.75f * c.size);
        EXPECT_LT(ink.y0, baseline);
        EXPECT_GE(ink.y1, baseline - 2);
        EXPECT_LE(ink.y0, H - static_cast<int>(c.y) + static_cast<int>(c.size / 2));
    }

    // Sample sheets of both fonts at several sizes, to look at.
    for (int type : {0, 1}) {
        font_type = type;
        clear();
        float y = H - 4;
        for (float size : {8.0f, 10.0f, 12.0f, 16.0f, 20.0f, 24.0f, 32.0f, 48.0f}) {
            std::string line = std::to_string(static_cast<int>(size)) + "px Quick fox: 0123456789 (#%&?)";
            font_render(line.c_str(), 4, y, size);
            y -= (type == 1 ? 1.5f : 1.0f) * size + 6;
        }
        save_png(read_frame(), type == 0 ? "text_sizes_fixedsys.png" : "text_sizes_terminal.png");
    }
}

// "a\nbc": the second line starts at x again, one size lower (the size asked
// for: Terminal's larger bake does not change the layout).
TEST_F(TextAndQuads, NewlineStartsALineOneSizeLower) {
    for (int type : {0, 1}) {
        font_type = type;
        const float size = 20, x = 100, y = 400;
        clear();
        font_render("a\nbc", x, y, size);
        Frame first = read_frame();
        clear();
        font_render("a", x, y, size);
        font_render("bc", x, y - size, size);
        Frame second = read_frame();
        EXPECT_EQ(first.px, second.px) << "type " << type;
        Box ink = lit_box(first, 0, 0, W, H);
        EXPECT_NEAR(ink.x0, x, 4);
        EXPECT_GT(ink.y1 - ink.y0, size);  // two lines
    }
}

// 640 glyphs go out in two draws of at most 341, and every line is drawn.
TEST_F(TextAndQuads, LongTextsGoOutInBatches) {
    std::string text;
    const int lines = 32, per_line = 20;
    for (int l = 0; l < lines; l++) text += std::string(per_line, 'M') + "\n";
    clear();
    int draws = font_draw_count();
    font_render(text.c_str(), 10, 470, 14);
    EXPECT_EQ(font_draw_count() - draws, 2);  // 341 + 299 glyphs
    Frame f = read_frame();
    for (int l = 0; l < lines; l++) {
        int top = H - 470 + 14 * l;
        Box line = lit_box(f, 0, top, W, top + 14);
        ASSERT_FALSE(line.empty()) << "line " << l;
        EXPECT_GT(line.x1 - line.x0, per_line * 4) << "line " << l;
    }
}

TEST_F(TextAndQuads, SkippedBytesAndEmptyWidth) {
    for (int type : {0, 1}) {
        font_type = type;
        EXPECT_FLOAT_EQ(font_text_width("", 20), 2.5f);
        EXPECT_FLOAT_EQ(font_text_width("a\x01\x1f" "b\x80\xff", 20), font_text_width("a\x1f" "b", 20));
        EXPECT_FLOAT_EQ(font_text_width_n("abcdef", 3, 20), font_text_width("abc", 20));
        // The widest line counts.
        EXPECT_FLOAT_EQ(font_text_width("ab\nabcd\nx", 20), font_text_width("abcd", 20));
    }
    font_type = 2;
    EXPECT_EQ(font_find(20), nullptr);
    EXPECT_FLOAT_EQ(font_text_width("abc", 20), 0.0f);
    font_type = 0;
    EXPECT_EQ(font_find(0), nullptr);
    EXPECT_EQ(font_find(-5), nullptr);
    EXPECT_EQ(font_find(NAN), nullptr);
}

// One bake per (type, size): type 1 at 20 is cached as 30 pixels, apart from
// type 0 at 30; nothing is baked again until a resize drops the cache.
TEST_F(TextAndQuads, EachSizeIsBakedOnceUntilAResize) {
    font_cache_drop();
    int bakes = font_bake_count();
    font_type = 1;
    const FontBaked* terminal = font_find(20);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(font_bake_count(), bakes + 1);
    font_type = 0;
    const FontBaked* fixed = font_find(30);
    ASSERT_NE(fixed, nullptr);
    EXPECT_NE(terminal->texture_id, fixed->texture_id);
    EXPECT_EQ(font_bake_count(), bakes + 2);
    EXPECT_EQ(font_cache_count(), 2);
    font_type = 1;
    EXPECT_EQ(font_find(20), terminal);
    for (int i = 0; i < 10; i++) font_render("again", 0, 100, 20);
    EXPECT_EQ(font_bake_count(), bakes + 2);
    EXPECT_EQ(font_cache_count(), 2);

    unsigned texture = terminal->texture_id;
    window_resize(W, H);
    EXPECT_EQ(font_cache_count(), 0);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_NE(font_find(20), nullptr);
    EXPECT_EQ(font_bake_count(), bakes + 3);
}

// The bitmap starts wide enough for the widest glyph, at large sizes too.
TEST_F(TextAndQuads, LargeSizesBakeEveryPrintableGlyph) {
    for (int type : {0, 1}) {
        font_type = type;
        for (float size : {8.0f, 120.0f, 200.0f}) {
            const FontBaked* font = font_find(size);
            ASSERT_NE(font, nullptr) << type << " " << size;
            for (int c = 33; c < 127; c++) {
                const FontGlyph& g = font->glyphs[c - 31];
                EXPECT_GT(g.x1, g.x0) << "type " << type << " size " << size << " char " << c;
                EXPECT_LE(g.x1, font->width);
                EXPECT_LE(g.y1, font->height);
            }
        }
    }
}

TEST_F(TextAndQuads, UiMeasuresFollowTheWindowHeight) {
    font_type = 0;
    settings.yres = 600;
    EXPECT_EQ(font_ui_text_height(), 16);
    EXPECT_EQ(font_ui_text_width("Servers", 0), static_cast<int>(std::ceil(font_text_width("Servers", 16))));
    EXPECT_EQ(font_ui_text_width("Servers", 3), static_cast<int>(std::ceil(font_text_width("Ser", 16))));
    settings.yres = 1080;
    EXPECT_EQ(font_ui_text_height(), 29);
    settings.yres = H;
}

// A 2 x 2 texture (red, green / blue, white) drawn whole, then one texel of
// it, then a plain rectangle in the current colour.
TEST_F(TextAndQuads, TexturedQuadAndRectangle) {
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture t;
    ASSERT_EQ(texture_create(&t, 2, 2, texels), 1);
    clear();
    draw_texture(&t, 100, 400, 100, 100, 0, 0, 1, 1);        // top left at (100, 400)
    draw_texture(&t, 300, 400, 50, 50, 0.5f, 0, 0.5f, 0.5f);  // only the green texel
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glColor3f(1.0f, 1.0f, 0.0f);
    draw_rect(400, 200, 40, 20);
    glColor3f(1, 1, 1);
    Frame f = read_frame();
    save_png(f, "textured_quad.png");
    auto rgb = [&](int x, int screen_y) {
        const uint8_t* p = f.at(x, H - 1 - screen_y);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(rgb(125, 375), 0xFF0000);  // top left
    EXPECT_EQ(rgb(175, 375), 0x00FF00);  // top right
    EXPECT_EQ(rgb(125, 325), 0x0000FF);  // bottom left
    EXPECT_EQ(rgb(175, 325), 0xFFFFFF);  // bottom right
    EXPECT_EQ(rgb(95, 350), 0);
    EXPECT_EQ(rgb(150, 295), 0);
    EXPECT_EQ(rgb(303, 397), 0x00FF00);
    EXPECT_EQ(rgb(347, 353), 0x00FF00);
    EXPECT_EQ(rgb(420, 190), 0xFFFF00);  // rectangle from (400, 200) down to (440, 180)
    EXPECT_EQ(rgb(420, 205), 0);
    EXPECT_EQ(rgb(420, 175), 0);
    EXPECT_EQ(rgb(445, 190), 0);
    texture_release(&t);
}

// A 100 x 50 quad turned a quarter turn counter-clockwise stands 50 wide
// and 100 tall, its texture turned with it.
TEST_F(TextAndQuads, RotatedQuadTurnsAboutItsCentre) {
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture t;
    ASSERT_EQ(texture_create(&t, 2, 2, texels), 1);
    clear();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t.texture_id);
    const float cx = 320, cy = 240, pi = 3.14159265f;
    draw_rotated_quad(cx, cy, 100, 50, pi / 2);
    draw_rotated_quad(100, 100, 60, 60, 0);  // unturned for the corner check
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    Frame f = read_frame();
    save_png(f, "rotated_quad.png");
    auto rgb = [&](float x, float screen_y) {
        const uint8_t* p = f.at(static_cast<int>(x), H - 1 - static_cast<int>(screen_y));
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // Local top left (red) went to the bottom left, top right (green) to the
    // top left, bottom right (white) to the top right, bottom left (blue) to
    // the bottom right.
    EXPECT_EQ(rgb(cx - 12, cy - 25), 0xFF0000);
    EXPECT_EQ(rgb(cx - 12, cy + 25), 0x00FF00);
    EXPECT_EQ(rgb(cx + 12, cy + 25), 0xFFFFFF);
    EXPECT_EQ(rgb(cx + 12, cy - 25), 0x0000FF);
    EXPECT_EQ(rgb(cx - 5, cy + 47), 0x00FF00);  // 100 tall now
    EXPECT_EQ(rgb(cx - 5, cy + 53), 0);
    EXPECT_EQ(rgb(cx + 28, cy), 0);  // 50 wide now
    EXPECT_EQ(rgb(cx - 28, cy), 0);
    // Unturned: (0,0) at the top left.
    EXPECT_EQ(rgb(75, 125), 0xFF0000);
    EXPECT_EQ(rgb(125, 75), 0xFFFFFF);
    texture_release(&t);
}

// Every picture of the table loaded; the palette texture shows the palette.
TEST_F(TextAndQuads, StartUpTexturesAreMadeAndDrawn) {
    for (const TextureFile& file : texture_files) {
        EXPECT_NE(file.texture->texture_id, 0u) << file.path;
        EXPECT_GT(file.texture->width, 0) << file.path;
    }
    EXPECT_EQ(texture_minimap.width, 512);
    EXPECT_EQ(texture_minimap.pixels, nullptr);
    EXPECT_NE(texture_fog.texture_id, 0u);
    EXPECT_EQ(texture_blank.width, 1);

    clear();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_texture(&texture_palette, 0, H, 64, 64);
    Frame f = read_frame();
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const uint8_t* p = f.at(8 * c + 3, 8 * r + 3);
            EXPECT_EQ(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16), palette_colour(c, r)) << c << "," << r;
            EXPECT_EQ(f.at(8 * c + 7, 8 * r + 3)[0], 0);
        }
}

// The start-up minimap texture starts transparent and takes each uploaded
// chunk's overview tile at (16 cx, 16 cy).
TEST_F(TextAndQuads, ChunkUploadsPaintTheMinimap) {
    chunk_init();
    MapStore store;
    ASSERT_EQ(mapstore_create(&store, 512, 512, 64, nullptr, 0), 1);  // the floor only
    ChunkJob job{3, 5, &chunks[5 * CHUNKS_PER_SIDE + 3]};
    ChunkResult result;
    ASSERT_EQ(chunk_mesh_job(&store, &job, &result), 1);
    std::vector<uint8_t> tile(result.tile, result.tile + CHUNK_TILE_BYTES);
    blocking_queue_put(&chunk_result_queue, &result);
    EXPECT_EQ(chunks_upload(), 1);

    std::vector<uint8_t> map(512 * 512 * 4);
    glBindTexture(GL_TEXTURE_2D, texture_minimap.texture_id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, map.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int y = 0; y < CHUNK_SIZE; y++)
        for (int x = 0; x < CHUNK_SIZE; x++)
            ASSERT_EQ(0, memcmp(&map[((80 + y) * 512 + 48 + x) * 4], &tile[(y * CHUNK_SIZE + x) * 4], 4))
                << x << "," << y;
    EXPECT_NE(tile[3], 0);  // the floor shows
    for (int i : {0, (100 * 512 + 300) * 4})
        EXPECT_EQ(map[i] | map[i + 1] | map[i + 2] | map[i + 3], 0) << i;  // never uploaded
    mesh_buffer_release(&chunks[5 * CHUNKS_PER_SIDE + 3].mesh);
    chunks[5 * CHUNKS_PER_SIDE + 3].created = 0;
    mapstore_free(&store);
}

// Map tracers: placed by the large map's scale and offsets, or on the minimap
// only while inside its 128-block window.
TEST_F(TextAndQuads, MapTracersArePlacedByTheView) {
    const uint8_t white[4] = {255, 255, 255, 255};
    Texture saved = texture_tracer;
    ASSERT_EQ(texture_create(&texture_tracer, 1, 1, white), 1);
    settings.xres = W;
    auto lit_at = [](const Frame& f, int x, int screen_y) { return f.lit(x, H - 1 - screen_y); };

    Tracer tracer{};
    tracer.x = 50;
    tracer.z = 30;
    tracer.vx = 1;
    MapView large = {1, 2.0f, 10.0f, 400.0f};  // centre (110, 340), 30 x 30
    clear();
    draw_map_tracer(&tracer, &large);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    Frame f = read_frame();
    EXPECT_TRUE(lit_at(f, 110, 340));
    EXPECT_TRUE(lit_at(f, 123, 353));
    EXPECT_FALSE(lit_at(f, 128, 340));
    EXPECT_FALSE(lit_at(f, 110, 358));

    // Minimap at scale 0.5 over the blocks (20..148, 10..138): centre
    // (xres - 143 s + 30 s, (585 - 20) s) = (583.5, 282.5), 7.5 x 7.5.
    MapView mini = {0, 0.5f, 20.0f, 10.0f};
    clear();
    draw_map_tracer(&tracer, &mini);
    f = read_frame();
    EXPECT_TRUE(lit_at(f, 583, 282));
    EXPECT_FALSE(lit_at(f, 590, 282));
    EXPECT_FALSE(lit_at(f, 583, 289));
    tracer.x = 20 + 130;  // outside the window: nothing
    clear();
    draw_map_tracer(&tracer, &mini);
    f = read_frame();
    EXPECT_TRUE(lit_box(f, 0, 0, W, H).empty());

    texture_release(&texture_tracer);
    texture_tracer = saved;
}

// texture_load from files: a good picture becomes a GL texture of its size
// (this card takes any size), a corrupt one logs the warning and stays empty.
TEST_F(TextAndQuads, LoadingPngFiles) {
    std::string dir = std::string(CQ_BINARY_DIR) + "/texture_load_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> rgba(100 * 60 * 4, 200);
    std::string good = dir + "/good.png", bad = dir + "/bad.png";
    ASSERT_EQ(lodepng_encode32_file(good.c_str(), rgba.data(), 100, 60), 0u);
    FILE* f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("\x89PNG\r\n\x1a\n but nothing more", f);
    fclose(f);

    Texture a, b;
    std::string text = capture_log([&] {
        EXPECT_EQ(texture_load(&a, good.c_str()), 1);
        EXPECT_EQ(texture_load(&b, bad.c_str()), 0);
    });

    EXPECT_NE(a.texture_id, 0u);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 60);
    EXPECT_EQ(b.texture_id, 0u);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_NE(text.find("WARN  texture.c:130: Could not load texture ("), std::string::npos) << text;
    EXPECT_EQ(text.find("texture original"), std::string::npos) << text;
    clear();
    draw_texture(&b, 0, H, W, H);  // an empty texture draws nothing
    EXPECT_TRUE(lit_box(read_frame(), 0, 0, W, H).empty());

    texture_release(&a);
    std::filesystem::remove_all(dir);
}
