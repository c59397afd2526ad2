// Checks the generated resources tree: every file start-up loads exists and
// parses, models fit their limits and match the hit boxes, sounds are real
// audio, the flag atlas follows the browser's layout and the fonts bake.
// The parsers here are written independently of tools/mkassets on purpose.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <unistd.h>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// Count the rasteriser's assertions instead of compiling them out, so a bake
// that breaks its contract fails the test in every build type.
static int stbtt_assertions = 0;
#define STBTT_assert(x) ((x) ? (void)0 : (void)stbtt_assertions++)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ui/flagcodes.h"

namespace {

// Ends in a slash, so the relative paths below can be appended as they are.
const std::string root = CQ_BINARY_DIR "/resources/";

std::vector<uint8_t> load(const std::string& rel)
{
    // A missing file gives an empty vector rather than an error; the decoders and the size checks
    // of the parsers then report it.
    std::ifstream f(root + rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Reads little-endian whatever the host's byte order: the bytes 01 02 00 00 give 513. There is no
// bounds check, so callers compare offsets with the file size first.
uint32_t u32(const std::vector<uint8_t>& d, size_t o)
{
    return uint32_t(d[o]) | uint32_t(d[o + 1]) << 8 | uint32_t(d[o + 2]) << 16 | uint32_t(d[o + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& d, size_t o) { return uint16_t(d[o] | d[o + 1] << 8); }
float f32(const std::vector<uint8_t>& d, size_t o)
{
    // Copies the bit pattern into the float; a cast would convert the number instead.
    uint32_t v = u32(d, o);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ------------------------------------------------------------------ PNG

const char* const pictures[] = {
    "png/splash.png",     "png/health.png",       "png/block.png",         "png/grenade.png",
    "png/semiammo.png",   "png/smgammo.png",      "png/shotgunammo.png",   "png/semi.png",
    "png/smg.png",        "png/shotgun.png",      "png/white.png",         "png/target.png",
    "png/indicator.png",  "png/player.png",       "png/medical.png",       "png/intel.png",
    "png/command.png",    "png/tracer.png",       "png/ui/wait.png",       "png/ui/join.png",
    "png/ui/reload.png",  "png/ui/bg.png",        "png/ui/input.png",      "png/ui/box_empty.png",
    "png/ui/box_check.png", "png/ui/collapsed.png", "png/ui/expanded.png", "png/ui/flags.png",
    "png/ui/alert.png",
};

struct Picture {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Four bytes per pixel, row by row: in a picture 16 wide, (3, 2) starts at byte (2 * 16 + 3) *
    // 4 = 140. The coordinates are not checked.
    const unsigned char* at(unsigned x, unsigned y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Picture decode(const std::string& rel)
{
    Picture p;
    std::vector<uint8_t> file = load(rel);
    unsigned err = lodepng::decode(p.rgba, p.w, p.h, file);
    // A failed decode is reported but does not stop the caller, so tests that index pixels first
    // assert that the width is not 0.
    EXPECT_EQ(err, 0u) << rel << ": " << lodepng_error_text(err);
    return p;
}

TEST(Assets, EveryPictureDecodesWithVisibleContent)
{
    for (const char* path : pictures) {
        SCOPED_TRACE(path);
        Picture p = decode(path);
        ASSERT_GT(p.w, 0u);
        EXPECT_LE(std::max(p.w, p.h), 1024u);
        size_t opaque = 0;
        // Starts at 3 to look at the alpha byte of each RGBA pixel.
        for (size_t i = 3; i < p.rgba.size(); i += 4)
            opaque += p.rgba[i] > 0;
        EXPECT_GT(opaque, 0u) << "fully transparent";
    }
    // Pictures drawn at a fixed pixel size or with a fixed aspect.
    EXPECT_EQ(decode("png/target.png").w, 16u);
    EXPECT_EQ(decode("png/target.png").h, 16u);
    Picture splash = decode("png/splash.png");
    // Cross-multiplied to stay in whole numbers: 800 x 600 gives 2400 on both sides.
    EXPECT_EQ(splash.w * 3, splash.h * 4) << "the splash screen is drawn at 4:3";
    // Tinted at draw time, so it must be white.
    Picture white = decode("png/white.png");
    // Covers the alpha bytes as well, so the picture must also be fully opaque.
    for (size_t i = 0; i < white.rgba.size(); i++)
        ASSERT_EQ(white.rgba[i], 255);
}


// Cell rectangle in pixels from the browser's texture coordinates.
struct Cell {
    unsigned x, y, w, h;
};
Cell flag_cell(const Picture& atlas, int col, double row_v)
{
    // The factors are 18/256 and 12/256. In an atlas 256 pixels square a cell is 18 x 12, and
    // column 3 of row 2 (row_v 0.09375) starts at (54, 24).
    return {unsigned(std::lround(col * 0.0703125 * atlas.w)), unsigned(std::lround(row_v * atlas.h)),
            unsigned(std::lround(0.0703125 * atlas.w)), unsigned(std::lround(0.046875 * atlas.h))};
}

// Colour at a point given as a fraction of the cell.
std::array<int, 3> cell_colour(const Picture& atlas, Cell c, double fx, double fy)
{
    // The products are truncated, so fractions below 1 stay inside the cell: (0.5, 0.85) of an 18
    // x 12 cell is pixel (9, 10).
    const unsigned char* p = atlas.at(c.x + unsigned(fx * c.w), c.y + unsigned(fy * c.h));
    return {p[0], p[1], p[2]};
}

size_t opaque_pixels(const Picture& atlas, Cell c)
{
    // Alpha above 0 counts, so half-transparent edge pixels are included.
    size_t n = 0;
    for (unsigned y = c.y; y < c.y + c.h; y++)
        for (unsigned x = c.x; x < c.x + c.w; x++)
            n += atlas.at(x, y)[3] > 0;
    return n;
}

TEST(Assets, FlagAtlasFollowsTheCountryTable)
{
    Picture atlas = decode("png/ui/flags.png");
    ASSERT_GT(atlas.w, 0u);
    // Cells must fall on whole pixels or neighbouring flags blur into each other.
    EXPECT_DOUBLE_EQ(0.0703125 * atlas.w, std::round(0.0703125 * atlas.w));
    // A size of 256 gives exactly 12 here, while 100 would give 4.6875 and fail.
    EXPECT_DOUBLE_EQ(0.046875 * atlas.h, std::round(0.046875 * atlas.h));

    for (int i = 0; i < 251; i++) {
        // Flags fill rows of 14, so entry 20 sits in column 6 of row 1.
        Cell c = flag_cell(atlas, i % 14, (i / 14) * 0.046875);
        // More than a third of the cell must be covered, which for 18 x 12 means at least 73
        // pixels. Flags that are not rectangular can still pass.
        EXPECT_GT(opaque_pixels(atlas, c), size_t(c.w * c.h / 3)) << flag_codes[i] << " at cell " << i;
    }
    // 0.9375 is 20 * 0.046875, so this is the first cell of row 20. The loop below therefore
    // checks cells 251 to 279, the ones between the table and this flag.
    Cell unknown = flag_cell(atlas, 0, 0.9375);
    EXPECT_EQ(opaque_pixels(atlas, unknown), size_t(unknown.w * unknown.h)) << "unknown-country flag";
    // Nothing between the table's end and the unknown flag.
    for (int i = 251; i < 20 * 14; i++)
        EXPECT_EQ(opaque_pixels(atlas, flag_cell(atlas, i % 14, (i / 14) * 0.046875)), 0u) << "cell " << i;

    // A few flags sampled at points that tell them apart: a misplaced table
    // entry or a swapped cell shows up here.
    auto index_of = [](const std::string& code) {
        // A code that is not in the table gives the index one past its last entry.
        return int(std::find(std::begin(flag_codes), std::end(flag_codes), code) - std::begin(flag_codes));
    };
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        // Each channel may be off by up to 59, which leaves room for shading: a wanted 20 accepts
        // 79 but not 80.
        return std::abs(got[0] - want[0]) < 60 && std::abs(got[1] - want[1]) < 60 && std::abs(got[2] - want[2]) < 60;
    };
    struct Sample {
        const char* code;
        double fx, fy;
        std::array<int, 3> colour;
    };
    const Sample samples[] = {
        {"JP", 0.5, 0.5, {200, 0, 40}},   {"JP", 0.1, 0.15, {255, 255, 255}}, {"DE", 0.5, 0.15, {20, 20, 20}},
        {"DE", 0.5, 0.85, {255, 200, 0}}, {"FR", 0.15, 0.5, {0, 56, 168}},    {"FR", 0.85, 0.5, {206, 17, 38}},
        {"IT", 0.15, 0.5, {0, 140, 70}},  {"NL", 0.5, 0.15, {206, 17, 38}},   {"NL", 0.5, 0.85, {0, 56, 168}},
        {"UA", 0.5, 0.2, {0, 56, 168}},   {"UA", 0.5, 0.8, {252, 209, 22}},   {"ZW", 0.9, 0.5, {22, 22, 22}},
        {"ID", 0.5, 0.2, {206, 17, 38}},  {"PL", 0.5, 0.2, {255, 255, 255}},  {"SE", 0.1, 0.15, {0, 56, 168}},
    };
    for (const Sample& s : samples) {
        int i = index_of(s.code);
        Cell c = flag_cell(atlas, i % 14, (i / 14) * 0.046875);
        auto got = cell_colour(atlas, c, s.fx, s.fy);
        EXPECT_TRUE(near(got, s.colour)) << s.code << " at (" << s.fx << ", " << s.fy << "): " << got[0] << ","
                                         << got[1] << "," << got[2];
    }
}

// ------------------------------------------------------------------ KV6

struct Voxel {
    // A voxel's position, with z counted from the top of the model.
    int x, y, z;
    // `faces` holds one bit for each of the six sides that is open, and `normal` is an index for
    // table_normal.
    uint8_t r, g, b, faces, normal;
};

struct Model {
    int xsiz, ysiz, zsiz;
    float xpivot, ypivot, zpivot;
    std::vector<Voxel> voxels;
};

// Strict parse: every count checked against the file length before use.
bool parse_kv6(const std::vector<uint8_t>& d, Model& m, std::string& why)
{
    if (d.size() < 32 || std::memcmp(d.data(), "Kvxl", 4) != 0)
        return why = "no Kvxl header", false;
    // Held in 64 bits so that the size sum below cannot wrap, even with the largest 32-bit voxel
    // count.
    uint64_t xs = u32(d, 4), ys = u32(d, 8), zs = u32(d, 12), n = u32(d, 28);
    if (!xs || !ys || !zs || xs > 65535 || ys > 65535 || zs > 65535)
        return why = "bad sizes", false;
    // The header is 32 bytes, followed by 8 bytes per voxel, 4 per x slice and 2 per column. Four
    // voxels in a model 2 wide and 2 deep need 32 + 32 + 8 + 8 = 80 bytes. The length check that
    // follows makes the unchecked reads of these tables valid.
    uint64_t end = 32 + 8 * n + 4 * xs + 2 * xs * ys;
    if (end > d.size())
        return why = "tables reach past the end of the file", false;
    m = {int(xs), int(ys), int(zs), f32(d, 16), f32(d, 20), f32(d, 24), {}};
    // The slice counts follow the voxel records, and the column lengths follow the slice counts.
    size_t xoff = 32 + 8 * n, yoff = xoff + 4 * xs;
    uint64_t total = 0;
    for (uint64_t x = 0; x < xs; x++) {
        uint64_t col_sum = 0;
        for (uint64_t y = 0; y < ys; y++) {
            // Columns are stored with y running fastest: with ys at 4, column (2, 1) is entry 9.
            uint16_t len = u16(d, yoff + 2 * (x * ys + y));
            for (uint16_t k = 0; k < len; k++, total++) {
                // Checked before each record is read, which keeps `o` within the n records
                // measured above.
                if (total >= n)
                    return why = "column lengths exceed the voxel count", false;
                size_t o = 32 + 8 * total;
                // Colours are stored as blue, green, red, hence the descending offsets.
                m.voxels.push_back({int(x), int(y), u16(d, o + 4), d[o + 2], d[o + 1], d[o], d[o + 6], d[o + 7]});
            }
            col_sum += len;
        }
        // The file states the voxels of each x slice twice, as a slice count and as column
        // lengths, and the two must agree.
        if (col_sum != u32(d, xoff + 4 * x))
            return why = "x column count disagrees with its y lengths", false;
    }
    // Too many voxels were caught inside the loop, so this finds records that no column claims.
    if (total != n)
        return why = "column lengths do not add up to the voxel count", false;
    return true;
}

// The client's normal table (golden-angle spiral, file axes, z down).
std::array<float, 3> table_normal(int i)
{
    // Index 255 lies outside the spiral and points straight down, as z grows downwards.
    if (i == 255)
        return {0, 0, 1};
    // z climbs evenly from about -0.996 at index 0, through 0 at 127, to 0.996 at 254. The radius
    // r then gives every vector unit length.
    double g = (3.0 - std::sqrt(5.0)) / 2.0, z = (2.0 * i + 1.0) / 255.0 - 1.0, r = std::sqrt(1.0 - z * z);
    return {float(r * std::cos(i * 2 * M_PI * g)), float(r * std::sin(i * 2 * M_PI * g)), float(z)};
}

struct ModelLimit {
    const char* path;
    // The longest side in voxels times `scale` must stay within `limit`: 1.2 at a scale of 0.1
    // allows 12 voxels.
    float scale, limit; // limit 0: none
};
const ModelLimit models[] = {
    {"kv6/playerdead.kv6", 0.1f, 0},       {"kv6/playerhead.kv6", 0.1f, 1.2f},   {"kv6/playertorso.kv6", 0.1f, 1.8f},
    {"kv6/playertorsoc.kv6", 0.1f, 1.6f},  {"kv6/playerarms.kv6", 0.1f, 2.0f},   {"kv6/playerleg.kv6", 0.1f, 2.0f},
    {"kv6/playerlegc.kv6", 0.1f, 1.6f},    {"kv6/intel.kv6", 0.2f, 0},           {"kv6/cp.kv6", 0.278f, 0},
    {"kv6/semi.kv6", 0.05f, 2.25f},        {"kv6/smg.kv6", 0.05f, 2.25f},        {"kv6/shotgun.kv6", 0.05f, 2.25f},
    {"kv6/spade.kv6", 0.05f, 2.25f},       {"kv6/block.kv6", 0.05f, 2.25f},      {"kv6/grenade.kv6", 0.05f, 2.25f},
    {"kv6/semitracer.kv6", 0.05f, 0},      {"kv6/smgtracer.kv6", 0.05f, 0},      {"kv6/shotguntracer.kv6", 0.05f, 0},
    {"kv6/semicasing.kv6", 0.0125f, 0},    {"kv6/smgcasing.kv6", 0.0125f, 0},    {"kv6/shotguncasing.kv6", 0.0125f, 0},
};

Model load_model(const char* path)
{
    Model m{};
    std::string why;
    // Reports a bad file and carries on. The model may then be empty or partly filled, so callers
    // have to cope with that.
    EXPECT_TRUE(parse_kv6(load(path), m, why)) << path << ": " << why;
    return m;
}

TEST(Assets, ModelsAreWellFormedAndWithinTheirLimits)
{
    // The neighbour in the direction of each face bit: bits 0 and 1 are -x and +x, 2 and 3 are -y
    // and +y, 4 and 5 are -z and +z. The order has to match the bits in `faces`.
    const int dx[6] = {-1, 1, 0, 0, 0, 0}, dy[6] = {0, 0, -1, 1, 0, 0}, dz[6] = {0, 0, 0, 0, -1, 1};
    for (const ModelLimit& model : models) {
        SCOPED_TRACE(model.path);
        Model m = load_model(model.path);
        ASSERT_FALSE(m.voxels.empty());
        if (model.limit > 0) {
            // The small allowance absorbs float rounding when a model is exactly as long as its
            // limit.
            EXPECT_LE(std::max({m.xsiz, m.ysiz, m.zsiz}) * model.scale, model.limit + 1e-5f);
        }

        // Positions gathered up front, so each neighbour test below is a lookup instead of a scan.
        std::set<std::tuple<int, int, int>> stored;
        for (const Voxel& v : m.voxels)
            stored.insert({v.x, v.y, v.z});
        for (size_t i = 0; i < m.voxels.size(); i++) {
            const Voxel& v = m.voxels[i];
            ASSERT_LT(v.z, m.zsiz);
            // Columns run from the top down, which the client's face merge relies on.
            if (i > 0 && m.voxels[i - 1].x == v.x && m.voxels[i - 1].y == v.y) {
                // Strictly greater, so two voxels at the same place in a column fail as well.
                ASSERT_GT(v.z, m.voxels[i - 1].z) << "column not sorted at voxel " << i;
            }
            ASSERT_NE(v.faces & 63, 0) << "hidden voxel stored";
            // Only the six face bits may be set.
            ASSERT_EQ(v.faces & ~63, 0);
            // Lower than any dot product of two unit vectors, so the first open face always
            // replaces it.
            float best = -2;
            auto n = table_normal(v.normal);
            for (int f = 0; f < 6; f++) {
                int nx = v.x + dx[f], ny = v.y + dy[f], nz = v.z + dz[f];
                bool open = v.faces & (1 << f);
                bool outside = nx < 0 || ny < 0 || nz < 0 || nx >= m.xsiz || ny >= m.ysiz || nz >= m.zsiz;
                // An open face never has a stored voxel in front of it; a
                // closed one always has a cell of the model there.
                if (open) {
                    ASSERT_FALSE(stored.count({nx, ny, nz})) << "open face against a voxel";
                    // The directions are unit steps along an axis, so the product is that
                    // component of the normal. One open face that the normal leans towards is
                    // enough.
                    best = std::max(best, n[0] * dx[f] + n[1] * dy[f] + n[2] * dz[f]);
                } else {
                    // The neighbour need not be in `stored`, because voxels hidden on all sides
                    // are left out of the file. It only has to lie inside the model.
                    ASSERT_FALSE(outside) << "closed face on the model's border";
                }
            }
            // The shading normal points out of the voxel through an open face.
            ASSERT_GT(best, 0.0f) << "normal " << int(v.normal) << " at " << v.x << "," << v.y << "," << v.z;
        }
    }
}

TEST(Assets, BodyPartsMatchTheHitBoxes)
{
    // Sizes and pivots (x, y, z measured from the bottom) of the hit boxes
    // shots are tested against; the arms model carries arm A's pivot.
    struct Box {
        const char* path;
        float px, py, pz;
        int sx, sy, sz;
    };
    const Box boxes[] = {
        {"kv6/playerhead.kv6", 2.5f, 2.5f, 0.5f, 6, 6, 6},  {"kv6/playertorso.kv6", 3.5f, 1.5f, 9.5f, 8, 4, 9},
        {"kv6/playertorsoc.kv6", 3.5f, 6.5f, 6.5f, 8, 8, 7}, {"kv6/playerleg.kv6", 1.0f, 1.5f, 12.0f, 3, 5, 12},
        {"kv6/playerlegc.kv6", 1.0f, 1.5f, 7.0f, 3, 7, 8},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.path);
        Model m = load_model(b.path);
        EXPECT_EQ(m.xsiz, b.sx);
        EXPECT_EQ(m.ysiz, b.sy);
        EXPECT_EQ(m.zsiz, b.sz);
        EXPECT_FLOAT_EQ(m.xpivot, b.px);
        EXPECT_FLOAT_EQ(m.ypivot, b.py);
        // The file measures the pivot from the top and the boxes from the bottom: a head 6 high
        // needs a stored z pivot of 5.5 to give 0.5.
        EXPECT_FLOAT_EQ(m.zsiz - m.zpivot, b.pz);
    }
    Model arms = load_model("kv6/playerarms.kv6");
    EXPECT_FLOAT_EQ(arms.xpivot, 5.5f);
    EXPECT_FLOAT_EQ(arms.ypivot, -0.5f + 1.0f); // one cell of room behind arm A for arm B
    EXPECT_FLOAT_EQ(arms.zsiz - arms.zpivot, 5.5f);
}

TEST(Assets, TeamColourOnlyWhereTheTeamShows)
{
    auto team_voxels = [](const Model& m) {
        // Pure black, with all three channels 0, marks a voxel that takes the team's colour. A
        // colour of (1, 0, 0) would not count.
        return std::count_if(m.voxels.begin(), m.voxels.end(), [](const Voxel& v) { return !(v.r | v.g | v.b); });
    };
    for (const char* p : {"kv6/playerdead.kv6", "kv6/playerhead.kv6", "kv6/playertorso.kv6", "kv6/playertorsoc.kv6",
                          "kv6/playerarms.kv6", "kv6/intel.kv6", "kv6/cp.kv6"})
        EXPECT_GT(team_voxels(load_model(p)), 0) << p;
    for (const char* p : {"kv6/block.kv6", "kv6/semi.kv6", "kv6/smg.kv6", "kv6/shotgun.kv6", "kv6/spade.kv6",
                          "kv6/grenade.kv6", "kv6/semitracer.kv6", "kv6/semicasing.kv6"})
        EXPECT_EQ(team_voxels(load_model(p)), 0) << p;
}

// ------------------------------------------------------------------ WAV

struct Wav {
    int channels = 0, rate = 0, bits = 0, format = 0;
    // Interleaved by channel, so stereo holds two entries per frame and the size is frames times
    // channels.
    std::vector<int16_t> samples;
};

bool parse_wav(const std::vector<uint8_t>& d, Wav& w, std::string& why)
{
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
        return why = "not RIFF/WAVE", false;
    // The RIFF size leaves out its own 8-byte header. The ull suffix makes the sum 64 bits wide,
    // so a huge size cannot wrap round and match.
    if (u32(d, 4) + 8ull != d.size())
        return why = "RIFF size disagrees with the file", false;
    bool have_fmt = false;
    for (size_t o = 12; o + 8 <= d.size();) {
        uint32_t len = u32(d, o + 4);
        // Also done in 64 bits; passing it means the chunk's bytes can be read without further
        // checks.
        if (o + 8 + uint64_t(len) > d.size())
            return why = "chunk past the end", false;
        // At least 16 bytes are needed because the bit depth is read from bytes 14 and 15 of the
        // chunk.
        if (!std::memcmp(d.data() + o, "fmt ", 4) && len >= 16) {
            w.format = u16(d, o + 8), w.channels = u16(d, o + 10), w.rate = int(u32(d, o + 12)),
            w.bits = u16(d, o + 22);
            have_fmt = true;
        } else if (!std::memcmp(d.data() + o, "data", 4)) {
            if (!have_fmt || w.bits != 16 || len % (2 * w.channels))
                return why = "data before fmt or not whole 16-bit frames", false;
            for (size_t i = 0; i < len; i += 2)
                w.samples.push_back(int16_t(u16(d, o + 8 + i)));
            // Parsing ends with the first data chunk, and whatever follows it is not looked at.
            return true;
        }
        // An odd length is followed by a padding byte: a chunk of 5 bytes takes up 14 with its
        // header.
        o += 8 + len + (len & 1);
    }
    return why = "no data chunk", false;
}

Wav load_wav(const std::string& name)
{
    Wav w;
    std::string why;
    EXPECT_TRUE(parse_wav(load("wav/" + name + ".wav"), w, why)) << name << ": " << why;
    return w;
}

// Divides by the channels first: 22050 stereo samples at 44100 Hz last 0.25 s.
double seconds(const Wav& w) { return double(w.samples.size()) / w.channels / w.rate; }
double rms(const Wav& w)
{
    double e = 0;
    for (int16_t s : w.samples)
        e += double(s) * s;
    // The floor of 1 makes an empty recording come out as 0 instead of dividing by zero.
    return std::sqrt(e / std::max<size_t>(1, w.samples.size()));
}
int peak(const Wav& w)
{
    int p = 0;
    // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
    for (int16_t s : w.samples)
        p = std::max(p, std::abs(int(s)));
    return p;
}

// The size is spelled out, so a name removed without changing it would leave a null pointer at the
// end. The repeatability test counts these entries too.
const char* const sounds[40] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1",      "wade2",      "wade3",         "wade4",
    "jump",      "land",      "waterjump", "waterland", "explode",    "waterexplode", "grenadebounce", "pin",
    "fallhurt",  "pickup",    "horn",      "semishoot", "semireload", "smgshoot",   "smgreload",     "shotgunshoot",
    "shotgunreload", "cock",  "hitground", "hitplayer", "build",      "woosh",      "whack",         "death",
    "beep1",     "beep2",     "switch",    "empty",     "intro",      "debris",     "bounce",        "impact",
};

TEST(Assets, EverySoundIsShortAudiblePcm)
{
    for (const char* name : sounds) {
        SCOPED_TRACE(name);
        Wav w = load_wav(name);
        // Format 1 is plain, uncompressed PCM.
        EXPECT_EQ(w.format, 1);
        EXPECT_TRUE(w.channels == 1 || w.channels == 2);
        EXPECT_TRUE(w.rate == 11025 || w.rate == 22050 || w.rate == 44100 || w.rate == 48000) << w.rate;
        ASSERT_FALSE(w.samples.empty());
        EXPECT_GT(seconds(w), 0.04);
        EXPECT_LT(seconds(w), 4.0);
        EXPECT_GT(rms(w), 300.0) << "barely audible";
        // A single sample at full scale is enough to fail.
        EXPECT_LT(peak(w), 32767) << "clipped";
        // No click at either end.
        EXPECT_LT(std::abs(int(w.samples.front())), 200);
        EXPECT_LT(std::abs(int(w.samples.back())), 200);
    }
}

TEST(Assets, SoundsSoundLikeWhatTheyAre)
{
    // Footsteps are short and soft next to a rifle shot; the shotgun carries
    // more low end than the rifle; the horn is long; beeps are steady tones.
    Wav step = load_wav("footstep1"), rifle = load_wav("semishoot"), shotgun = load_wav("shotgunshoot");
    EXPECT_LT(seconds(step), 0.25);
    // Less than half the rifle's peak, compared on raw samples without regard to playback volume.
    EXPECT_LT(peak(step), peak(rifle) / 2);
    EXPECT_GT(seconds(load_wav("horn")), 1.5);

    auto zero_crossings_per_second = [](const Wav& w, double from, double to) {
        // Times become frames and then sample indices: 0.01 s of 44100 Hz stereo is frame 441,
        // index 882. Stepping by whole frames from there compares the first channel only.
        size_t a = size_t(from * w.rate) * w.channels, b = size_t(to * w.rate) * w.channels, n = 0;
        for (size_t i = a + w.channels; i < b; i += w.channels)
            n += (w.samples[i - w.channels] < 0) != (w.samples[i] < 0);
        return n / (to - from);
    };
    // Low end: fewer zero crossings in the first 50 ms.
    EXPECT_LT(zero_crossings_per_second(shotgun, 0.01, 0.06), zero_crossings_per_second(rifle, 0.01, 0.06));
    for (auto [name, hz] : {std::pair{"beep1", 880.0}, std::pair{"beep2", 1320.0}}) {
        Wav w = load_wav(name);
        // A tone crosses zero twice per cycle, so 880 Hz shows about 176 crossings in this 0.1 s
        // window, and halving the rate gives the frequency back. The 5 % tolerance is 44 Hz for
        // that beep.
        double f = zero_crossings_per_second(w, 0.02, 0.12) / 2.0;
        EXPECT_NEAR(f, hz, hz * 0.05) << name;
    }
}

// ------------------------------------------------------------------ fonts and licences

TEST(Assets, FontsBakeAndCarryTheirLicences)
{
    for (const char* slot : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"}) {
        SCOPED_TRACE(slot);
        std::vector<uint8_t> ttf = load(slot);
        ASSERT_FALSE(ttf.empty());
        stbtt_fontinfo info;
        // `info` refers to the bytes in `ttf` rather than copying them, so the vector must outlive
        // it.
        ASSERT_TRUE(stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)));
        // 224 glyphs from code 31, starting from a 64 x 64 bitmap and growing
        // it as the font cache does, at the UI size, a scaled UI size, the
        // name-label size and a large HUD size.
        for (float px : {16.0f, 29.0f, 64.0f, 96.0f}) {
            int w = 64, h = 64, r = 0;
            std::vector<unsigned char> bitmap;
            std::vector<stbtt_bakedchar> chars(224);
            // Reset once per size, so an assertion during any bitmap tried for this size fails the
            // check below.
            stbtt_assertions = 0;
            // The sides double in turn, 64 x 64, 64 x 128, 128 x 128 and so on, with 4096 x 4096
            // as the last attempt. If even that is too small, r stays at or below 0 and the
            // assertion after the loop fails.
            for (; w <= 4096 && h <= 4096; w < h ? w *= 2 : h *= 2) {
                // Zeroed again for each attempt, as a bake that ran out of room leaves part of its
                // glyphs behind.
                bitmap.assign(size_t(w) * h, 0);
                if ((r = stbtt_BakeFontBitmap(ttf.data(), 0, px, bitmap.data(), w, h, 31, 224, chars.data())) > 0)
                    break;
            }
            EXPECT_EQ(stbtt_assertions, 0) << px << " px: a glyph overflowed its bitmap during the bake";
            ASSERT_GT(r, 0) << px << " px";
            for (int c : {'A', 'g', '0', '?', '#'}) {
                // The table starts at code 31, so 'A' (65) is entry 34.
                const stbtt_bakedchar& g = chars[c - 31];
                // The box must have an area, which a missing or blank glyph would not give.
                EXPECT_GT((g.x1 - g.x0) * (g.y1 - g.y0), 0) << char(c) << " at " << px << " px";
                EXPECT_GT(g.xadvance, 0.0f) << char(c);
            }
        }
    }
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(root + "LICENSES/README.txt"));
    std::vector<uint8_t> r = load("LICENSES/README.txt");
    std::string readme(r.begin(), r.end());
    for (const char* slot : {"Fixedsys.ttf", "Terminal.ttf"}) {
        EXPECT_NE(readme.find(std::string("fonts/") + slot), std::string::npos) << slot;
        bool licence = false;
        // The file name has to begin with the font's name, and the text must be longer than 200
        // bytes so that an empty stub does not count.
        for (const auto& e : fs::directory_iterator(root + "LICENSES"))
            licence |= e.path().filename().string().rfind(slot, 0) == 0 && fs::file_size(e.path()) > 200;
        EXPECT_TRUE(licence) << "no licence text for " << slot;
    }
}

// ------------------------------------------------------------------ reproducibility

#ifdef CQ_MKASSETS
TEST(Assets, GeneratorRepeatsItselfByteForByte)
{
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's directory.
    fs::path tmp = fs::temp_directory_path() / ("cq_assets_" + std::to_string(::getpid()));
    std::string cmd = std::string("'") + CQ_MKASSETS + "' --out '" + tmp.string() + "' > /dev/null 2>&1";
    // Stops the test on failure, as the loops below need the directories the generator writes.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    size_t compared = 0;
    for (const char* dir : {"png", "kv6", "wav"})
        for (const auto& e : fs::recursive_directory_iterator(tmp / dir)) {
            if (!e.is_regular_file())
                continue;
            // The path below the output directory is the same as in the resources tree, so load()
            // finds the counterpart with it.
            std::string rel = fs::relative(e.path(), tmp).string();
            std::ifstream f(e.path(), std::ios::binary);
            std::vector<uint8_t> again{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
            // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not its bytes.
            // A file absent from the resources tree loads as empty and differs too.
            EXPECT_TRUE(again == load(rel)) << rel << " differs between two runs";
            compared++;
        }
    fs::remove_all(tmp);
    // Guards against files that are missing or extra: the tables hold 29 pictures, 21 models and
    // 40 sounds, so 90 files must have been compared.
    EXPECT_EQ(compared, std::size(pictures) + std::size(models) + std::size(sounds));
}
#endif

} // namespace
