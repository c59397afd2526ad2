// KV6 reading and the cube meshes: files written here (by a writer of the
// test's own) read back voxel for voxel, lying files are refused with a log
// line, the shipped models load within their limits, and the face shading,
// team-colour split, colour override and greedy merge of the cube builder.
#include "render/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "log_capture.h"
#include "world/tesselator.h"

namespace {

struct Vox {
    int x, y, z;  // file axes, z down
    uint8_t r, g, b;
    uint8_t faces = 63;
    uint8_t normal = 0;
};

struct Fixture {
    uint32_t xsiz, ysiz, zsiz;
    float xpivot, ypivot, zpivot;
    std::vector<Vox> voxels;  // sorted by x, y, then z ascending (top first)
};

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void putf(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

std::vector<uint8_t> encode(const Fixture& f) {
    std::vector<uint8_t> b = {'K', 'v', 'x', 'l'};
    put32(b, f.xsiz), put32(b, f.ysiz), put32(b, f.zsiz);
    putf(b, f.xpivot), putf(b, f.ypivot), putf(b, f.zpivot);
    put32(b, uint32_t(f.voxels.size()));
    std::vector<uint32_t> xlen(f.xsiz);
    std::vector<uint16_t> ylen(size_t(f.xsiz) * f.ysiz);
    for (const Vox& v : f.voxels) {
        b.insert(b.end(), {v.b, v.g, v.r, 128, uint8_t(v.z), uint8_t(v.z >> 8), v.faces, v.normal});
        xlen[v.x]++;
        ylen[size_t(v.x) * f.ysiz + v.y]++;
    }
    for (uint32_t v : xlen) put32(b, v);
    for (uint16_t v : ylen) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    return b;
}

// A small model: two columns, a team-colour voxel, assorted faces and normals.
Fixture sample() {
    return {3, 2, 4, 1.5f, 1.0f, 3.0f,
            {{0, 0, 1, 200, 10, 20, 16 | 1, 7},
             {0, 0, 2, 0, 0, 0, 32 | 1, 255},
             {0, 1, 3, 90, 91, 92, 63, 3},
             {2, 1, 0, 1, 2, 3, 2 | 8, 128}}};
}

struct Emptied : ::testing::Test {
    Kv6Model m = {};
    ~Emptied() override { kv6_free(&m); }
};

using Kv6Read = Emptied;

TEST_F(Kv6Read, WrittenModelReadsBackVoxelForVoxel) {
    Fixture f = sample();
    std::vector<uint8_t> bytes = encode(f);
    bytes.insert(bytes.end(), 768, 0x55);  // a palette after the tables is ignored
    ASSERT_TRUE(kv6_load_memory(&m, bytes.data(), bytes.size(), 0.25f));
    EXPECT_EQ(m.xsiz, 3);
    EXPECT_EQ(m.ysiz, 2);
    EXPECT_EQ(m.zsiz, 4);
    EXPECT_FLOAT_EQ(m.xpivot, 1.5f);
    EXPECT_FLOAT_EQ(m.ypivot, 1.0f);
    EXPECT_FLOAT_EQ(m.zpivot, 1.0f);  // 4 - 3: measured from the bottom
    EXPECT_FLOAT_EQ(m.scale, 0.25f);
    EXPECT_EQ(m.uploaded, 0);
    EXPECT_EQ(m.colorize, 0);
    ASSERT_EQ(m.voxel_count, f.voxels.size());
    for (size_t i = 0; i < f.voxels.size(); i++) {
        const Vox& v = f.voxels[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.voxels[i].x, v.x);
        EXPECT_EQ(m.voxels[i].y, v.y);
        EXPECT_EQ(m.voxels[i].h, 4 - 1 - v.z);
        EXPECT_EQ(m.voxels[i].visfaces, v.faces);
        EXPECT_EQ(m.voxels[i].color, uint32_t(v.b) | v.g << 8 | v.r << 16 | uint32_t(v.normal) << 24);
    }
}

TEST_F(Kv6Read, LyingFilesAreRefusedWithALogLine) {
    const std::vector<uint8_t> good = encode(sample());
    const size_t tables = 32 + 8 * 4;  // start of the column counts
    auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> wrong_magic = good;
    wrong_magic[0] = 'k';
    std::vector<uint8_t> bad_column = good;
    bad_column[good.size() - 2] = 9;  // the last column claims 9 voxels
    std::vector<uint8_t> deep_voxel = good;
    deep_voxel[32 + 4] = 4;  // first voxel at z = 4 of a model 4 deep
    const Case cases[] = {
        {"wrong magic", wrong_magic},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 31)},
        {"voxel count beyond the file", patch32(good, 28, 0x20000000u)},
        {"voxel count one too many", patch32(good, 28, 5)},
        {"x size beyond the file", patch32(good, 4, 100000u)},
        {"y size over 16 bits", patch32(good, 8, 0x10001u)},
        {"z size over 16 bits", patch32(good, 12, 0xFFFFFFFFu)},
        {"column lengths cut off", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"column counts cut off", std::vector<uint8_t>(good.begin(), good.begin() + tables + 2)},
        {"column lengths disagree", bad_column},
        {"voxel below the model", deep_voxel},
        {"empty", {}},
    };
    // Every case logs from the same line: a clock of our own keeps the log's
    // per-site rate limit from swallowing the later ones.
    static double clock = 1000.0;
    log_set_clock([] { return clock; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock += 2.0;
        LogCapture log;
        // An exact-size copy, so a read past the end shows under AddressSanitizer.
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_FALSE(kv6_load_memory(&m, exact.empty() ? nullptr : exact.data(), exact.size(), 0.1f));
        EXPECT_EQ(m.voxel_count, 0u);
        EXPECT_EQ(m.voxels, nullptr);
        EXPECT_NE(log.text().find("Data not in kv6 format"), std::string::npos) << log.text();
    }
    log_set_clock(nullptr);
}

TEST_F(Kv6Read, SizeLimitAcceptsEqualAndEmptiesLarger) {
    // A model exactly at its limit is kept even where the product of the
    // float scale and size rounds above the float limit (18 x 0.1f).
    struct Case {
        int largest;
        float scale, limit;
        bool kept;
    } cases[] = {
        {18, 0.1f, 1.8f, true},  {19, 0.1f, 1.8f, false},     {12, 0.1f, 1.2f, true},
        {13, 0.1f, 1.2f, false}, {45, 0.05f, 2.25f, true},    {46, 0.05f, 2.25f, false},
        {12, 0.1875f, 2.25f, true}, {12, 0.1875f, 2.2f, false},
    };
    for (const Case& c : cases) {
        Fixture f = sample();
        f.ysiz = (uint32_t)c.largest;
        f.voxels = {{0, c.largest - 1, 0, 5, 5, 5}};
        std::vector<uint8_t> b = encode(f);
        ASSERT_TRUE(kv6_load_memory(&m, b.data(), b.size(), c.scale));
        LogCapture log;
        EXPECT_EQ(kv6_check_size(&m, c.limit), c.kept) << c.largest << " x " << c.scale;
        EXPECT_EQ(m.voxel_count, c.kept ? 1u : 0u) << c.largest << " x " << c.scale;
        EXPECT_EQ(log.text().find("Model dimensions too large") != std::string::npos, !c.kept);
    }
}

TEST(Kv6Files, EveryShippedModelLoadsWithinItsLimit) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(CQ_BINARY_DIR "/resources");
    LogCapture log;
    kv6_init();
    std::filesystem::current_path(previous);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    for (int i = 0; i < KV6_MODEL_COUNT; i++) {
        SCOPED_TRACE(i);
        const Kv6Model* m = kv6_model_at(i);
        EXPECT_GT(m->voxel_count, 0u);
        EXPECT_EQ(m->uploaded, 0);
    }
    // The body parts stand on their hit-box pivots.
    EXPECT_FLOAT_EQ(model_playerhead.xpivot, 2.5f);
    EXPECT_FLOAT_EQ(model_playerhead.zpivot, 0.5f);
    EXPECT_FLOAT_EQ(model_playertorso.zpivot, 9.5f);
    EXPECT_EQ(model_playerleg.zsiz, 12);
    EXPECT_EQ(model_block.colorize, 1);
    EXPECT_FLOAT_EQ(model_base.scale, 0.278f);
    EXPECT_EQ(kv6_gun_model(2), &model_shotgun);
    EXPECT_EQ(kv6_casing_model(7), &model_semi_casing);
}

TEST(Kv6Normals, TableAndDrawingAxes) {
    float n[3];
    kv6_normal(0, n);
    EXPECT_FLOAT_EQ(n[0], 0.08847f);
    EXPECT_FLOAT_EQ(n[1], 0.0f);
    EXPECT_FLOAT_EQ(n[2], -0.99608f);
    kv6_normal(255, n);
    EXPECT_FLOAT_EQ(n[2], 1.0f);
    int8_t b[3];
    kv6_normal_bytes(0, b);  // (x, -z, y) x 128: up in drawing axes
    EXPECT_EQ(b[0], 11);
    EXPECT_EQ(b[1], 127);
    EXPECT_EQ(b[2], 0);
}

// ---------------------------------------------------------------- cube meshes

struct Mesh {
    Tesselator own{}, team{};
    Mesh() {
        tesselator_create(&own, TESSELATOR_VERTEX_I16, 1);
        tesselator_create(&team, TESSELATOR_VERTEX_I16, 1);
    }
    ~Mesh() {
        tesselator_free(&own);
        tesselator_free(&team);
    }
};

// Colour (red, green, blue) of quad q.
std::vector<int> quad_colour(const Tesselator& t, uint32_t q) {
    const uint8_t* c = t.colors + q * 16;
    return {c[0], c[1], c[2]};
}

TEST_F(Emptied, CubeFacesAreShadedPerSideAndSplitByTeamColour) {
    // One own voxel with only its top and bottom open, one team voxel with
    // every face open.
    Fixture f = {2, 1, 1, 0, 0, 0, {{0, 0, 0, 200, 100, 50, 16 | 32, 0}, {1, 0, 0, 0, 0, 0, 63, 0}}};
    std::vector<uint8_t> b = encode(f);
    ASSERT_TRUE(kv6_load_memory(&m, b.data(), b.size(), 1.0f));
    Mesh mesh;
    Kv6FaceRanges own{}, team{};
    kv6_build_cubes(&m, KV6_MERGE_NONE, &mesh.own, &mesh.team, &own, &team);
    ASSERT_EQ(mesh.own.count, 2u);
    EXPECT_EQ(quad_colour(mesh.own, 0), (std::vector<int>{200, 100, 50}));  // top x 1.0
    EXPECT_EQ(quad_colour(mesh.own, 1), (std::vector<int>{120, 60, 30}));   // bottom x 0.6
    const int16_t* top = static_cast<const int16_t*>(mesh.own.vertices);
    for (int k = 0; k < 4; k++) EXPECT_EQ(top[k * 3 + 1], 1);  // at h + 1
    ASSERT_EQ(mesh.team.count, 6u);
    // Each side's quad where its range says, in the plane it names: x, x + 1,
    // y, y + 1, top, bottom, white scaled by the face's shade.
    const int expected[6] = {216, 204, 242, 229, 255, 153};
    const int plane[6] = {1, 2, 0, 1, 1, 0};
    for (int f = 0; f < 6; f++) {
        SCOPED_TRACE(f);
        ASSERT_EQ(team.end[f] - team.begin[f], 1u);
        EXPECT_EQ(quad_colour(mesh.team, team.begin[f])[0], expected[f]);
        EXPECT_EQ(team.lo[f], plane[f]);
        EXPECT_EQ(team.hi[f], plane[f]);
    }
    // The sides follow one another in the drawing order without gaps.
    uint32_t next = 0;
    for (int f : kv6_side_order) {
        EXPECT_EQ(team.begin[f], next);
        next = team.end[f];
    }
    EXPECT_EQ(own.end[4] - own.begin[4], 1u);  // the own voxel: top and bottom only
    EXPECT_EQ(own.end[5] - own.begin[5], 1u);
    EXPECT_EQ(own.end[0], own.begin[0]);
    // All faces of a voxel share its table normal.
    EXPECT_EQ(mesh.own.normals[1], 127);
}

TEST_F(Emptied, ColourOverrideWhitensOwnVoxelsOnly) {
    Fixture f = {2, 1, 1, 0, 0, 0, {{0, 0, 0, 200, 100, 50, 16, 0}, {1, 0, 0, 0, 0, 0, 16, 0}}};
    std::vector<uint8_t> b = encode(f);
    ASSERT_TRUE(kv6_load_memory(&m, b.data(), b.size(), 1.0f));
    m.colorize = 1;
    Mesh mesh;
    kv6_build_cubes(&m, KV6_MERGE_NONE, &mesh.own, &mesh.team);
    ASSERT_EQ(mesh.own.count, 1u);
    ASSERT_EQ(mesh.team.count, 1u);
    EXPECT_EQ(quad_colour(mesh.own, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(quad_colour(mesh.team, 0), (std::vector<int>{255, 255, 255}));
}

// A 3 x 3 x 1 slab; `checker` alternates two colours, `normals` two normal
// indices in the same pattern.
Fixture slab(bool checker, bool normals = false) {
    Fixture f = {3, 3, 1, 0, 0, 0, {}};
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 3; y++) {
            uint8_t faces = 16 | 32 | (x == 0 ? 1 : 0) | (x == 2 ? 2 : 0) | (y == 0 ? 4 : 0) | (y == 2 ? 8 : 0);
            bool odd = (x + y) % 2;
            f.voxels.push_back({x, y, 0, uint8_t(checker && odd ? 60 : 180), 90, 40, faces,
                                uint8_t(normals && odd ? 40 : 0)});
        }
    return f;
}

TEST_F(Emptied, MergesJoinEqualColoursOrEqualColoursAndNormals) {
    struct Case {
        const char* name;
        bool checker, normals;
        int merge;
        uint32_t quads;
    };
    const Case cases[] = {
        {"one colour, face by face", false, false, KV6_MERGE_NONE, 9 + 9 + 12},
        {"one colour, greedy: one quad per side", false, false, KV6_MERGE_COLOUR, 6},
        {"checkerboard, greedy: nothing to join", true, false, KV6_MERGE_COLOUR, 9 + 9 + 12},
        {"one colour and normal, joined like greedy", false, false, KV6_MERGE_SAME, 6},
        {"one colour, two normals: greedy joins them", false, true, KV6_MERGE_COLOUR, 6},
        {"one colour, two normals: lit apart, kept apart", false, true, KV6_MERGE_SAME, 9 + 9 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = slab(c.checker, c.normals);
        std::vector<uint8_t> b = encode(f);
        ASSERT_TRUE(kv6_load_memory(&m, b.data(), b.size(), 1.0f));
        Mesh mesh;
        kv6_build_cubes(&m, c.merge, &mesh.own, &mesh.team);
        EXPECT_EQ(mesh.own.count, c.quads);
        EXPECT_EQ(mesh.team.count, 0u);
        if (c.quads == 6) {
            // The merged top covers the whole slab at height 1.
            int16_t lo[3] = {99, 99, 99}, hi[3] = {-99, -99, -99};
            const int16_t* v = static_cast<const int16_t*>(mesh.own.vertices);
            for (uint32_t q = 0; q < mesh.own.count; q++)
                for (int k = 0; k < 4; k++)
                    for (int a = 0; a < 3; a++) {
                        lo[a] = std::min(lo[a], v[q * 12 + k * 3 + a]);
                        hi[a] = std::max(hi[a], v[q * 12 + k * 3 + a]);
                    }
            EXPECT_EQ(lo[0], 0);
            EXPECT_EQ(hi[0], 3);
            EXPECT_EQ(lo[1], 0);
            EXPECT_EQ(hi[1], 1);
            EXPECT_EQ(lo[2], 0);
            EXPECT_EQ(hi[2], 3);
        }
    }
}

TEST_F(Emptied, GreedyColumnMergesDownItsHeight) {
    // A column four voxels tall: its side faces join into one quad each.
    Fixture f = {1, 1, 4, 0, 0, 0, {}};
    for (int z = 0; z < 4; z++)
        f.voxels.push_back({0, 0, z, 70, 80, 90, uint8_t(1 | 2 | 4 | 8 | (z == 0 ? 16 : 0) | (z == 3 ? 32 : 0)), 0});
    std::vector<uint8_t> b = encode(f);
    ASSERT_TRUE(kv6_load_memory(&m, b.data(), b.size(), 1.0f));
    Mesh mesh;
    kv6_build_cubes(&m, KV6_MERGE_COLOUR, &mesh.own, &mesh.team);
    EXPECT_EQ(mesh.own.count, 6u);
}

}  // namespace
