// The screen framework draws a UI context's command list in a hidden window:
// rectangles, clipped text, flag icons from the atlas (the unknown flag
// included) and the screen's own pictures, square or stretched, land where
// the kit put them, with y turned from top-down to the GL's bottom-up.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/config.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "ui/screen.h"
#include "ui/uikit.h"
#include "gl_window.h"

namespace {

constexpr int W = 640, H = 480;

struct Rgba {
    int r, g, b;
};

Rgba at(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * W + x) * 4];
    return {p[0], p[1], p[2]};
}

bool lit(const std::vector<uint8_t>& px, int x, int y) {
    Rgba p = at(px, x, y);
    return p.r + p.g + p.b > 60;
}

struct Box {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // inclusive
    bool empty() const { return x1 < x0; }
};

Box lit_box(const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (lit(px, x, y)) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Mean colour of the atlas cell with its top-left texel at (u, v), from the
// picture kept after upload.
Rgba atlas_mean(float u, float v) {
    const Texture& t = texture_ui_flags;
    int x0 = static_cast<int>(u * static_cast<float>(t.width));
    int y0 = static_cast<int>(v * static_cast<float>(t.height));
    int w = static_cast<int>(0.0703125f * static_cast<float>(t.width));
    int h = static_cast<int>(0.046875f * static_cast<float>(t.height));
    long sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            for (int c = 0; c < 3; c++) sum[c] += t.pixels[(static_cast<size_t>(y) * t.width + x) * 4 + c];
    long n = static_cast<long>(w) * h;
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

Rgba screen_mean(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) {
    long sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            Rgba p = at(px, x, y);
            sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
        }
    long n = static_cast<long>(w) * h;
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

bool near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Texture* pictures(int icon, unsigned char* square) {
    if (icon == 5) *square = 1;
    return icon == 5 || icon == 6 ? &texture_white : nullptr;
}

void draw(UiContext* ui, float, float) {
    if (!ui_begin_window(ui, "all", {0, 0, W, H},
                         UI_OPT_NO_TITLE | UI_OPT_NO_FRAME | UI_OPT_NO_RESIZE | UI_OPT_NO_SCROLL))
        return;
    const UiColor white = {255, 255, 255, 255};
    ui_draw_rect(ui, {10, 20, 50, 30}, {255, 0, 0, 255});
    ui_push_clip(ui, {200, 20, 30, 40});
    ui_draw_text(ui, "WWWWWWWWWWWW", -1, {190, 25}, white);
    ui_pop_clip(ui);
    ui_draw_icon(ui, 63, {300, 100, 60, 60}, white);  // the unknown flag
    ui_draw_icon(ui, 64 + 15, {400, 100, 60, 90}, white);  // second row, second cell
    ui_draw_icon(ui, 5, {500, 100, 30, 20}, white);   // square picture
    ui_draw_icon(ui, 6, {560, 100, 30, 20}, white);   // stretched picture
    ui_draw_icon(ui, 7, {500, 200, 30, 20}, white);   // no picture
    ui_end_window(ui);
}

UiContext context;
Screen screen = {nullptr, nullptr, draw,  nullptr, nullptr, nullptr, nullptr,
              nullptr, pictures, false, false,   &context};

TEST(UiCommandList, EveryCommandLandsWhereTheKitPutIt) {
    ASSERT_TRUE(hidden_gl_window(W, H, "ui"));
    ASSERT_TRUE(gl_load_assets(W, H));
    // Released in this context at the end, whatever fails before.
    struct Release {
        ~Release() { gl_release_assets(); }
    } release;
    ASSERT_NE(texture_ui_flags.pixels, nullptr);

    glViewport(0, 0, W, H);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    matrix_setup_2d(W, H);
    screen_change(&screen);
    screen_render_2d(W, H);
    std::vector<uint8_t> px = gl_read_pixels(W, H);  // rows top first
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // The rectangle, exactly, in its colour.
    Box red = lit_box(px, 0, 0, 150, 100);
    EXPECT_EQ(red.x0, 10);
    EXPECT_EQ(red.x1, 59);
    EXPECT_EQ(red.y0, 20);
    EXPECT_EQ(red.y1, 49);
    EXPECT_TRUE(near(at(px, 30, 30), {255, 0, 0}, 2));

    // Text that starts left of its clip box is cut at the box.
    Box text = lit_box(px, 150, 0, 300, 100);
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.x0, 200);
    EXPECT_LE(text.x1, 229);
    EXPECT_GE(text.y0, 25);

    // Flags: s wide, 0.667 s high, 0.167 s below the icon's top; the texels
    // of their atlas cells.
    Box unknown = lit_box(px, 290, 90, 380, 190);
    EXPECT_EQ(unknown.x0, 300);
    EXPECT_EQ(unknown.x1, 359);
    EXPECT_NEAR(unknown.y0, 110, 1);
    EXPECT_NEAR(unknown.y1, 149, 1);
    EXPECT_TRUE(near(screen_mean(px, 300, 111, 60, 38), atlas_mean(0.0f, 0.9375f), 12));
    Box flag = lit_box(px, 390, 90, 480, 200);
    EXPECT_EQ(flag.x1 - flag.x0 + 1, 60);  // the smaller side of 60 x 90
    EXPECT_TRUE(near(screen_mean(px, 400, 111, 60, 38), atlas_mean(0.0703125f, 0.046875f), 12));
    // A wrong cell looks different: the first one, for instance.
    EXPECT_FALSE(near(atlas_mean(0.0f, 0.0f), atlas_mean(0.0703125f, 0.046875f), 12));

    // The screen's pictures: s x s when it sets the square flag, else the
    // whole rectangle; nothing for an id it has no picture for.
    Box square = lit_box(px, 490, 90, 550, 150);
    EXPECT_EQ(square.x0, 500);
    EXPECT_EQ(square.x1, 519);
    EXPECT_EQ(square.y0, 100);
    EXPECT_EQ(square.y1, 119);
    Box stretched = lit_box(px, 550, 90, 630, 150);
    EXPECT_EQ(stretched.x0, 560);
    EXPECT_EQ(stretched.x1, 589);
    EXPECT_TRUE(lit_box(px, 490, 190, 550, 250).empty());
}

}  // namespace
