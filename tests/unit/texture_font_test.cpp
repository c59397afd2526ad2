// The pure parts of the texture module (block palette, generated pixels, PNG
// decoding, the resize rules with their log line) and the font files check.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "render/font.h"
#include "render/texture.h"
#include "log_capture.h"

namespace {

Texture image(int w, int h, std::vector<uint8_t> rgba) {
    Texture t{};
    t.width = w;
    t.height = h;
    t.pixels = static_cast<uint8_t*>(malloc(rgba.size()));
    std::copy(rgba.begin(), rgba.end(), t.pixels);
    return t;
}

Texture blank_image(int w, int h) {
    return image(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 7));
}

}  // namespace

// Every cell against the three channel ramps a base of 31, 15 or 0 gives
// over the columns dark to light.
TEST(Palette, AllCellsFollowTheirRowBases) {
    const int ramp31[8] = {31, 95, 159, 223, 255, 255, 255, 255};
    const int ramp15[8] = {15, 47, 79, 111, 143, 175, 207, 239};
    const int ramp0[8] = {0, 0, 0, 0, 31, 95, 159, 223};
    const int bases[8][3] = {{15, 15, 15}, {31, 0, 0},  {31, 15, 0}, {31, 31, 0},
                             {0, 31, 0},   {0, 31, 31}, {0, 0, 31},  {31, 0, 31}};
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            uint32_t colour = palette_colour(c, r);
            for (int ch = 0; ch < 3; ch++) {
                int b = bases[r][ch];
                int want = b == 31 ? ramp31[c] : b == 15 ? ramp15[c] : ramp0[c];
                EXPECT_EQ(static_cast<int>((colour >> (8 * ch)) & 255), want)
                    << "column " << c << " row " << r << " channel " << ch;
            }
            EXPECT_EQ(colour >> 24, 0u);
        }
    }
    // Red first in memory: row 1 column 5 is (255, 95, 95).
    EXPECT_EQ(palette_colour(5, 1), 255u | 95u << 8 | 95u << 16);
}

TEST(Palette, TextureHoldsSixBySixSquaresInEightByEightCells) {
    std::vector<uint8_t> px(64 * 64 * 4);
    texture_palette_pixels(px.data());
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 64 + x) * 4]; };
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            uint32_t colour = palette_colour(c, r);
            for (auto [dx, dy] : {std::pair{0, 0}, {5, 5}, {5, 0}, {0, 5}}) {
                const uint8_t* p = at(8 * c + dx, 8 * r + dy);
                EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, static_cast<int>(colour)) << c << "," << r;
                EXPECT_EQ(p[3], 255);
            }
            for (auto [dx, dy] : {std::pair{6, 0}, {0, 6}, {7, 7}}) {
                const uint8_t* p = at(8 * c + dx, 8 * r + dy);
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << c << "," << r << " +" << dx << "," << dy;
            }
        }
    }
}

TEST(FogGradient, BlackAtTheCentreWhiteFrom256TexelsOut) {
    std::vector<uint8_t> px(512 * 512 * 4);
    texture_fog_pixels(px.data());
    auto grey = [&](int column, int row) {
        const uint8_t* p = &px[(static_cast<size_t>(row) * 512 + column) * 4];
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 255);
        return static_cast<int>(p[0]);
    };
    struct Case {
        int column, row, value;
    } cases[] = {
        {256, 256, 0},    // centre
        {256 + 1, 256, 0},  // v = 0.996, truncated
        {256 + 128, 256, 127},  // v = 127.5
        {256, 256 - 200, 199},  // v = 199.2
        {256 + 255, 256, 254},  // v = 254.0
        {0, 256, 255},    // distance 256: v = 255, white
        {256, 0, 255},
        {0, 0, 255},      // corner, beyond
        {256 + 180, 256 + 180, 253},  // 254.56 texels: v = 253.56
    };
    for (const Case& c : cases) EXPECT_EQ(grey(c.column, c.row), c.value) << c.column << "," << c.row;
}

// The three rules: rounding up without non-power-of-two support, shrinking
// only past the limit with it, and a minimum that raises the card's limit.
TEST(TextureResize, SizesAndLogLine) {
    struct Case {
        int w, h, minimum, card_max;
        bool npot;
        int want_w, want_h;
        const char* log;  // null: nothing logged
    } cases[] = {
        {100, 60, 0, 16384, false, 128, 64, "texture original: 100:60 now: 128:64 limit: 16384"},
        {4096, 100, 0, 2048, true, 2048, 100, "texture original: 4096:100 now: 2048:100 limit: 2048"},
        {100, 60, 0, 2048, true, 100, 60, nullptr},
        {64, 32, 0, 2048, false, 64, 32, nullptr},
        {300, 20, 0, 256, false, 256, 32, "texture original: 300:20 now: 256:32 limit: 256"},
        {300, 20, 512, 256, false, 512, 32, "texture original: 300:20 now: 512:32 limit: 512"},
        {4096, 4096, 4096, 2048, true, 4096, 4096, nullptr},
    };
    for (const Case& c : cases) {
        Texture t = blank_image(c.w, c.h);
        std::string log = capture_log([&] { texture_resize_for(&t, c.minimum, c.card_max, c.npot); });
        EXPECT_EQ(t.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(t.height, c.want_h) << c.w << "x" << c.h;
        if (c.log) {
            EXPECT_NE(log.find(std::string("INFO  texture.c:267: ") + c.log), std::string::npos) << log;
            // Resampling a uniform image keeps it uniform.
            EXPECT_EQ(t.pixels[0], 7);
            EXPECT_EQ(t.pixels[(static_cast<size_t>(t.width) * t.height - 1) * 4 + 3], 7);
        } else {
            EXPECT_EQ(log, "");
        }
        free(t.pixels);
    }
}

TEST(TextureResize, NoPixelsNoResize) {
    Texture t{};
    t.width = 512;
    t.height = 300;
    std::string log = capture_log([&] { texture_resize_for(&t, 0, 256, false); });
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 300);
    EXPECT_EQ(log, "");
}

// Bilinear on the flat array: the right neighbour of a row's last pixel is
// the next row's first, and an index past the end uses the last pixel.
TEST(TextureResize, BilinearSamplesOnTheFlatArray) {
    // 3 x 2 -> 4 x 2 (no non-power-of-two support); red channel only.
    std::vector<uint8_t> px(3 * 2 * 4, 0);
    const uint8_t red[6] = {0, 100, 200, 40, 40, 80};
    for (int i = 0; i < 6; i++) px[i * 4] = red[i];
    Texture t = image(3, 2, px);
    texture_resize_for(&t, 0, 1024, false);
    ASSERT_EQ(t.width, 4);
    ASSERT_EQ(t.height, 2);
    // sx = x * 3 / 4: 0, 0.75, 1.5, 2.25.
    const int want[8] = {0, 75, 150, 160,  // x = 3 blends 200 with the next row's 40
                         40, 40, 60, 80};  // x = 3 on the last row clamps to the last pixel
    for (int i = 0; i < 8; i++) EXPECT_EQ(t.pixels[i * 4], want[i]) << "pixel " << i;
    free(t.pixels);
}

TEST(TextureDecode, GoodPngGivesItsPixels) {
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0};
    unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&png, &size, rgba, 2, 2), 0u);
    Texture t;
    EXPECT_EQ(texture_decode(&t, png, size), 1);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(t.pixels, t.pixels + 16), std::vector<uint8_t>(rgba, rgba + 16));
    EXPECT_EQ(t.texture_id, 0u);
    free(t.pixels);
    free(png);
}

TEST(TextureDecode, CorruptPngWarnsAndLeavesTheTextureEmpty) {
    const uint8_t rgba[4 * 4 * 4] = {};
    unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_EQ(lodepng_encode32(&png, &size, rgba, 4, 4), 0u);
    std::vector<uint8_t> good(png, png + size);
    free(png);
    std::vector<uint8_t> bad_crc = good;
    bad_crc[40] ^= 0x55;
    const std::vector<uint8_t> cases[] = {
        {},                                                // empty file
        {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},     // not a PNG
        std::vector<uint8_t>(good.begin(), good.begin() + 30),  // cut in the header chunk
        std::vector<uint8_t>(good.begin(), good.end() - 20),    // cut before the end
        bad_crc,
    };
    for (const auto& bytes : cases) {
        Texture t;
        t.width = 5;  // stale fields must not survive
        t.pixels = reinterpret_cast<uint8_t*>(&t);
        std::string log;
        int ok = 1;
        log = capture_log([&] { ok = texture_decode(&t, bytes.data(), bytes.size()); });
        EXPECT_EQ(ok, 0) << bytes.size();
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_EQ(t.pixels, nullptr);
        EXPECT_EQ(t.texture_id, 0u);
        EXPECT_NE(log.find("WARN  texture.c:130: Could not load texture ("), std::string::npos) << log;
    }
}

// Both font files must be there: a missing one ends the program through the
// file helper before anything else is made.
TEST(FontFiles, MissingFontFileIsFatal) {
    EXPECT_EXIT(
        {
            if (chdir("/") != 0) exit(2);
            font_init();
        },
        testing::ExitedWithCode(1), "FATAL .*ERROR: failed to open 'fonts/Fixedsys.ttf', exiting");
}
