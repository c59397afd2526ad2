#include "world/mapstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/log.h"
#include "world/mapgen.h"

namespace {

// A store built from a predicate; colours encode the position so that every
// entry can be traced back to its voxel.
template <typename Solid>
void make_store(MapStore* s, int w, int h, int d, Solid solid) {
    std::vector<uint32_t> bits(((size_t)w * h * d + 31) / 32, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int z = 0; z < d; z++)
                if (solid(x, y, z)) {
                    size_t i = (size_t)z + (size_t)d * ((size_t)x + (size_t)y * w);
                    bits[i >> 5] |= 1u << (i & 31);
                }
    ASSERT_EQ(mapstore_create_from_geometry(
                  s, w, h, d, bits.data(),
                  [](void*, int x, int y, int z) { return (uint32_t)(x * 7 + y * 131 + z * 3 + 1); },
                  nullptr),
              1);
}

bool has_entry(const MapStore* s, int x, int y, int z) {
    const MapColorList& list = s->areas[(y / 16) * s->areas_x + x / 16];
    for (uint32_t i = 0; i < list.count; i++)
        if (list.entries[i].key == mapstore_key(x, y, z)) return true;
    return false;
}

// Every list sorted and unique, and an entry for exactly the exposed solid voxels.
void expect_invariant(const MapStore* s) {
    for (int a = 0; a < s->area_count; a++) {
        const MapColorList& list = s->areas[a];
        for (uint32_t i = 1; i < list.count; i++)
            ASSERT_LT(list.entries[i - 1].key, list.entries[i].key);
    }
    size_t exposed = 0;
    for (int y = 0; y < s->height; y++)
        for (int x = 0; x < s->width; x++)
            for (int z = 0; z < s->depth; z++) {
                bool want = mapstore_is_solid(s, x, y, z) && mapstore_is_exposed(s, x, y, z);
                exposed += want;
                ASSERT_EQ(has_entry(s, x, y, z), want) << x << "," << y << "," << z;
            }
    EXPECT_EQ(mapstore_entry_count(s), exposed);
}

std::vector<uint8_t> encode(const MapStore* s) {
    std::vector<uint8_t> out;
    mapstore_write_vxl_memory(s, out);
    return out;
}

void expect_same_map(const MapStore* a, const MapStore* b) {
    ASSERT_EQ(a->geometry_words, b->geometry_words);
    EXPECT_EQ(0, memcmp(a->geometry, b->geometry, a->geometry_words * 4));
    for (int i = 0; i < a->area_count; i++) {
        ASSERT_EQ(a->areas[i].count, b->areas[i].count) << "area " << i;
        for (uint32_t j = 0; j < a->areas[i].count; j++) {
            ASSERT_EQ(a->areas[i].entries[j].key, b->areas[i].entries[j].key);
            ASSERT_EQ(a->areas[i].entries[j].color & 0xFFFFFF, b->areas[i].entries[j].color & 0xFFFFFF);
        }
    }
}

}  // namespace

TEST(MapStore, GeneratedMapRoundTripsThroughVxl) {
    MapStore gen;
    ASSERT_EQ(mapgen_generate(&gen, MAPGEN_DEMO_SEED), 1);
    std::vector<uint8_t> bytes = encode(&gen);
    MapStore read;
    ASSERT_EQ(mapstore_create(&read, 512, 512, 64, bytes.data(), bytes.size()), 1);
    expect_same_map(&gen, &read);
    for (int a = 0; a < read.area_count; a += 97)
        for (uint32_t j = 0; j < read.areas[a].count; j++)
            ASSERT_EQ(read.areas[a].entries[j].color >> 24, 0x7Fu);
    EXPECT_EQ(encode(&read), bytes);

    // Through a file as well.
    // A name of this process's own: other test runs may share the directory.
    std::string path = testing::TempDir() + "/roundtrip_" + std::to_string(getpid()) + ".vxl";
    EXPECT_EQ(mapstore_write_vxl(&read, path.c_str()), bytes.size());
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> file(bytes.size() + 1);
    EXPECT_EQ(fread(file.data(), 1, file.size(), f), bytes.size());
    fclose(f);
    file.resize(bytes.size());
    EXPECT_EQ(file, bytes);
    std::remove(path.c_str());
    EXPECT_EQ(mapstore_write_vxl(&read, "/nonexistent-dir/x.vxl"), 0u);
    mapstore_free(&read);
    mapstore_free(&gen);
}

TEST(MapStore, ShadeBytesAreReplacedAndColoursKept) {
    // 1 x 1 x 4 map: air at z 0, solid 1..3; only z 1 is exposed. Shade 0x20.
    const uint8_t vxl[] = {0, 1, 1, 0, 0x11, 0x22, 0x33, 0x20};
    MapStore s;
    ASSERT_EQ(mapstore_create(&s, 1, 1, 4, vxl, sizeof vxl), 1);
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 1), 0x20332211u);
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 0), 0u);                      // air
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 2), MAPSTORE_DEFAULT_COLOR);  // buried
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 4), 0u);                      // out of range
    std::vector<uint8_t> want = {0, 1, 1, 0, 0x11, 0x22, 0x33, 0x7F};
    EXPECT_EQ(encode(&s), want);
    mapstore_free(&s);
}

TEST(MapStore, SolidQueriesWrapAndClampVertically) {
    MapStore s;
    make_store(&s, 32, 16, 8, [](int x, int, int z) { return z >= 4 || x == 31; });
    EXPECT_EQ(mapstore_is_solid(&s, 5, 5, -1), 0);
    EXPECT_EQ(mapstore_is_solid(&s, 5, 5, 8), 1);
    EXPECT_EQ(mapstore_is_solid(&s, -1, 3, 1), 1);  // x = 31
    EXPECT_EQ(mapstore_is_solid(&s, 32, 3, 1), 0);  // x = 0
    EXPECT_EQ(mapstore_is_solid(&s, 31, -1, 1), mapstore_is_solid(&s, 31, 15, 1));
    mapstore_free(&s);
}

TEST(MapStore, EditsKeepColoursForExactlyTheExposedVoxels) {
    MapStore s;
    make_store(&s, 32, 32, 16, [](int x, int y, int z) { return z >= 8 + (x + y) % 5; });
    expect_invariant(&s);

    // Placing on a surface voxel buries it; digging the block out again gives
    // the uncovered voxel the default colour, not its old one.
    int x = 10, y = 10, z = 8 + (x + y) % 5;
    mapstore_set_block(&s, x, y, z - 1, 0x123456);
    EXPECT_FALSE(has_entry(&s, x, y, z) && !mapstore_is_exposed(&s, x, y, z));
    EXPECT_EQ(mapstore_get_color(&s, x, y, z - 1), 0x123456u);
    mapstore_set_air(&s, x, y, z - 1);
    EXPECT_EQ(mapstore_get_color(&s, x, y, z - 1), 0u);
    expect_invariant(&s);

    // Random edits away from the edge columns keep the invariant everywhere.
    // (A block placed into a fully enclosed cavity keeps its colour entry
    // while buried, so such placements are left out.)
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; i++) {
        int ex = 1 + (int)(rng() % 30), ey = 1 + (int)(rng() % 30), ez = (int)(rng() % 16);
        if (rng() % 2) {
            bool enclosed = mapstore_is_solid(&s, ex + 1, ey, ez) && mapstore_is_solid(&s, ex - 1, ey, ez) &&
                            mapstore_is_solid(&s, ex, ey + 1, ez) && mapstore_is_solid(&s, ex, ey - 1, ez) &&
                            mapstore_is_solid(&s, ex, ey, ez + 1) && mapstore_is_solid(&s, ex, ey, ez - 1) &&
                            ez > 0;
            if (!enclosed) mapstore_set_block(&s, ex, ey, ez, rng() & 0xFFFFFF);
        } else {
            mapstore_set_air(&s, ex, ey, ez);
        }
    }
    expect_invariant(&s);

    // Out-of-range edits are ignored.
    size_t entries = mapstore_entry_count(&s);
    mapstore_set_block(&s, 32, 0, 0, 1);
    mapstore_set_block(&s, 0, 0, 16, 1);
    mapstore_set_air(&s, -1, 0, 15);
    EXPECT_EQ(mapstore_entry_count(&s), entries);
    mapstore_free(&s);
}

TEST(MapStore, DiggingAtTheEdgeExposesTheWrappedNeighbourWithoutAnEntry) {
    MapStore s;
    make_store(&s, 32, 32, 8, [](int, int, int z) { return z >= 2; });
    ASSERT_FALSE(has_entry(&s, 0, 5, 4));
    mapstore_set_air(&s, 31, 5, 4);
    EXPECT_TRUE(mapstore_is_exposed(&s, 0, 5, 4));
    EXPECT_FALSE(has_entry(&s, 0, 5, 4));
    EXPECT_EQ(mapstore_get_color(&s, 0, 5, 4), MAPSTORE_DEFAULT_COLOR);
    EXPECT_TRUE(has_entry(&s, 30, 5, 4));  // the same-side neighbour gets one
    mapstore_free(&s);
}

TEST(MapStore, WrapExposedVoxelsGetColoursWhenRead) {
    // 2 x 1 x 4: column 0 solid 1..3, column 1 solid 3 only. The file colours
    // only what it sees; the edge pass colours column 0's voxel at z 2, which
    // is exposed only through the wrap to column 1.
    const uint8_t vxl[] = {
        0, 1, 1, 0, 1, 1, 1, 1,  // column 0: top colour at z 1, solid below
        0, 3, 3, 0, 2, 2, 2, 2,  // column 1: air 0..2, colour at z 3
    };
    MapStore s;
    ASSERT_EQ(mapstore_create(&s, 2, 1, 4, vxl, sizeof vxl), 1);
    EXPECT_TRUE(has_entry(&s, 0, 0, 2));
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 2), MAPSTORE_DEFAULT_COLOR);
    EXPECT_EQ(mapstore_get_color(&s, 1, 0, 3), 0x02020202u);
    mapstore_free(&s);
}

TEST(MapStore, EncodesColumnsAsSpans) {
    // Every column solid from z 5 to 8 in a 16-deep map.
    MapStore s;
    make_store(&s, 16, 16, 16, [](int, int, int z) { return z >= 5 && z <= 8; });
    std::vector<uint8_t> bytes = encode(&s);
    ASSERT_EQ(bytes.size(), 256u * 16);
    auto c5 = mapstore_get_color(&s, 0, 0, 5), c8 = mapstore_get_color(&s, 0, 0, 8);
    std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 16);
    std::vector<uint8_t> want = {3, 5, 5, 0, (uint8_t)c5, (uint8_t)(c5 >> 8), (uint8_t)(c5 >> 16), 0x7F,
                                 (uint8_t)c8, (uint8_t)(c8 >> 8), (uint8_t)(c8 >> 16), 0x7F,
                                 0, 16, 15, 9};
    EXPECT_EQ(first, want);
    mapstore_free(&s);

    // A column whose exposed voxels reach the bottom after a buried stretch is
    // two spans, the second starting its air at that run.
    make_store(&s, 2, 1, 16, [](int x, int, int z) { return z >= 5 && (x == 0 || z <= 9); });
    bytes = encode(&s);
    ASSERT_GE(bytes.size(), 8u + 4 + 6 * 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{2, 5, 5, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12),
              (std::vector<uint8_t>{0, 10, 15, 10}));
    MapStore back;
    ASSERT_EQ(mapstore_create(&back, 2, 1, 16, bytes.data(), bytes.size()), 1);
    expect_same_map(&s, &back);
    mapstore_free(&back);
    mapstore_free(&s);

    // An all-air column.
    make_store(&s, 1, 1, 16, [](int, int, int) { return false; });
    EXPECT_EQ(encode(&s), (std::vector<uint8_t>{0, 16, 15, 0}));
    mapstore_free(&s);
}

TEST(MapStore, EmptyMapIsOneFloorLayer) {
    MapStore s;
    ASSERT_EQ(mapstore_create(&s, 512, 512, 64, nullptr, 0), 1);
    EXPECT_EQ(mapstore_entry_count(&s), 262144u);
    for (int a = 0; a < s.area_count; a++)
        for (uint32_t i = 0; i < s.areas[a].count; i++) {
            ASSERT_EQ(s.areas[a].entries[i].key & 0xFF, 63u);
            ASSERT_EQ(s.areas[a].entries[i].color, MAPSTORE_DEFAULT_COLOR);
        }
    EXPECT_EQ(mapstore_is_solid(&s, 100, 100, 62), 0);
    EXPECT_EQ(mapstore_is_solid(&s, 100, 100, 63), 1);
    mapstore_free(&s);
}

TEST(MapStore, ListShrunkToNothingStillTakesColours) {
    MapStore s;
    ASSERT_EQ(mapstore_create(&s, 1, 1, 2, nullptr, 0), 1);
    mapstore_set_air(&s, 0, 0, 1);
    for (int i = 0; i < 20 && s.areas[0].capacity != 0; i++) {
        mapstore_set_block(&s, 0, 0, 1, 0x010203);
        mapstore_set_air(&s, 0, 0, 1);
    }
    ASSERT_EQ(s.areas[0].capacity, 0u);
    mapstore_set_block(&s, 0, 0, 1, 0xABCDEF);
    EXPECT_EQ(mapstore_get_color(&s, 0, 0, 1), 0xABCDEFu);
    mapstore_free(&s);
}

TEST(MapStore, BadVxlIsRejectedAndStaysFreeable) {
    MapStore gen;
    mapgen_generate(&gen, 3);
    std::vector<uint8_t> bytes = encode(&gen);
    mapstore_free(&gen);
    // Truncated anywhere: in a header, in the colours, before the last column.
    for (size_t length : {(size_t)0, (size_t)3, (size_t)4, (size_t)7, bytes.size() / 2 + 1,
                          bytes.size() - 1}) {
        // Exactly sized, so that a read past the end is caught.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
        memcpy(cut.get(), bytes.data(), length);
        MapStore s;
        EXPECT_EQ(mapstore_create(&s, 512, 512, 64, cut.get(), length), 0) << length;
        mapstore_free(&s);
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int result;
        bool consistent;  // entries for exactly the exposed voxels afterwards
    };
    const Case cases[] = {
        {"run ends before it starts", {0, 5, 2, 0}, 0, false},
        {"span shorter than its colours", {1, 0, 3, 0, 1, 1, 1, 1, 0, 4, 3, 4}, 0, false},
        // z beyond the depth: colours dropped, air clamped, nothing outside written.
        {"top run below the map", {0, 6, 9, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}, 1, true},
        {"bottom colours below the map", {3, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 250, 249, 250}, 1, true},
        {"air start beyond the depth", {0, 255, 254, 200}, 1, false},
    };
    for (const Case& c : cases) {
        MapStore s;
        EXPECT_EQ(mapstore_create(&s, 1, 1, 4, c.data.data(), c.data.size()), c.result) << c.what;
        if (c.consistent) expect_invariant(&s);
        mapstore_free(&s);
    }
}

// Colours that overlap ones already read for the column are dropped, and runs
// after them are still checked against what the list really ends with.
TEST(MapStore, OverlappingColourRunsInAColumnAreDropped) {
    const std::vector<uint8_t> data = {
        3, 0, 0, 0,    0xA0, 0, 0, 0, 0xA1, 0, 0, 0,  // z 0; bottom colour z 9
        9, 5, 11, 10,  0xB5, 0, 0, 0, 0xB6, 0, 0, 0, 0xB7, 0, 0, 0, 0xB8, 0, 0, 0,
                       0xB9, 0, 0, 0, 0xBA, 0, 0, 0, 0xBB, 0, 0, 0,  // z 5..11: 5..9 overlap
                       0xBC, 0, 0, 0,                                 // bottom colour z 11 again
        0, 20, 20, 12, 0xC0, 0, 0, 0,                                 // z 20
    };
    MapStore s;
    ASSERT_EQ(mapstore_create(&s, 1, 1, 64, data.data(), data.size()), 1);
    const MapColorList& list = s.areas[0];
    const uint32_t want[][2] = {{0, 0xA0}, {9, 0xA1}, {10, 0xBA}, {11, 0xBB}, {20, 0xC0}};
    ASSERT_EQ(list.count, std::size(want));
    for (uint32_t i = 0; i < list.count; i++) {
        EXPECT_EQ(list.entries[i].key, mapstore_key(0, 0, (int)want[i][0])) << i;
        EXPECT_EQ(list.entries[i].color & 0xFFFFFF, want[i][1]) << i;
    }
    for (int z = 0; z < 64; z++) EXPECT_EQ(mapstore_is_solid(&s, 0, 0, z), z < 12 || z >= 20) << z;
    mapstore_free(&s);
}

TEST(MapStore, RegionSnapshotAnswersLikeTheWholeMap) {
    MapStore gen;
    mapgen_generate(&gen, MAPGEN_DEMO_SEED);
    MapSnapshot whole, part;
    ASSERT_EQ(mapstore_snapshot(&gen, &whole, 500, 3), 1);
    // Columns 495..512+4 and 510..512+11, crossing both edges.
    ASSERT_EQ(mapstore_snapshot_region(&gen, &part, 500, 3, 495, 510, 22, 14), 1);
    EXPECT_EQ(whole.count, part.count);
    for (int dy = 0; dy < 14; dy++)
        for (int dx = 0; dx < 22; dx++)
            for (int z = 0; z < 64; z++) {
                int x = (495 + dx) % 512, y = (510 + dy) % 512;
                ASSERT_EQ(snapshot_is_solid(&part, x, y, z), mapstore_is_solid(&gen, x, y, z));
                ASSERT_EQ(snapshot_is_solid(&part, 495 + dx, 510 + dy, z), snapshot_is_solid(&whole, x, y, z));
            }
    for (int y = 0; y < 16; y++)
        for (int x = 496; x < 512; x++)
            for (int z = 0; z < 64; z++) {
                uint32_t c = mapstore_is_solid(&gen, x, y, z) && mapstore_is_exposed(&gen, x, y, z)
                                 ? mapstore_get_color(&gen, x, y, z) & 0xFFFFFF
                                 : 0;
                ASSERT_EQ(snapshot_get_color(&part, x, y, z), c);
            }
    snapshot_free(&whole);
    snapshot_free(&part);
    mapstore_free(&gen);
}

namespace {

// The writer's column encoding done the slow way, voxel by voxel with the
// store's own queries and colour lookups.
std::vector<uint8_t> reference_vxl(const MapStore* s) {
    std::vector<uint8_t> out;
    auto colour = [&](int x, int y, int z) {
        uint32_t c = mapstore_get_color(s, x, y, z);
        out.insert(out.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0x7F});
    };
    auto solid = [&](int x, int y, int z) { return mapstore_is_solid(s, x, y, z) != 0; };
    auto exposed = [&](int x, int y, int z) { return solid(x, y, z) && mapstore_is_exposed(s, x, y, z); };
    for (int y = 0; y < s->height; y++)
        for (int x = 0; x < s->width; x++) {
            int air = 0, z = 0, d = s->depth;
            for (;;) {
                while (z < d && !solid(x, y, z)) z++;
                int first = z;
                while (z < d && exposed(x, y, z)) z++;
                int last = z - 1;
                while (z < d && solid(x, y, z) && !exposed(x, y, z)) z++;
                if (z == d) {
                    out.insert(out.end(), {0, (uint8_t)first, (uint8_t)last, (uint8_t)air});
                    for (int i = first; i <= last; i++) colour(x, y, i);
                    break;
                }
                int bottom = z;
                while (z < d && exposed(x, y, z)) z++;
                if (z == d) {
                    out.insert(out.end(), {(uint8_t)(1 + last - first + 1), (uint8_t)first, (uint8_t)last, (uint8_t)air});
                    for (int i = first; i <= last; i++) colour(x, y, i);
                    air = z = bottom;
                    continue;
                }
                out.insert(out.end(), {(uint8_t)(1 + last - first + 1 + z - bottom), (uint8_t)first, (uint8_t)last, (uint8_t)air});
                for (int i = first; i <= last; i++) colour(x, y, i);
                for (int i = bottom; i < z; i++) colour(x, y, i);
                air = z;
            }
        }
    return out;
}

}  // namespace

TEST(MapStore, WriterMatchesVoxelByVoxelEncoding) {
    std::mt19937 rng(11);
    for (int depth : {64, 16, 40}) {
        MapStore s;
        // Caves, overhangs and columns reaching the bottom, across the edges.
        make_store(&s, 32, 48, depth, [&](int x, int y, int z) {
            return z >= depth / 4 + (x * 7 + y * 3) % 5 && (x + y + z) % 7 != 0;
        });
        for (int i = 0; i < 400; i++) {
            int x = (int)(rng() % 32), y = (int)(rng() % 48), z = (int)(rng() % depth);
            if (rng() % 3) mapstore_set_air(&s, x, y, z);
            else mapstore_set_block(&s, x, y, z, rng() & 0xFFFFFF);
        }
        std::vector<uint8_t> got = encode(&s), want = reference_vxl(&s);
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
        EXPECT_EQ(got.size(), want.size()) << "depth " << depth;
        EXPECT_EQ(at, want.size()) << "depth " << depth << ": first difference at byte " << at;
        mapstore_free(&s);
    }
}

namespace {

// One decode: the result, the store and the log lines it wrote.
struct Decoded {
    int result = 0;
    MapStore store{};
    std::string log;
};

Decoded decode_with(int (*create)(MapStore*, int, int, int, const uint8_t*, size_t), int w, int h, int d,
                    const std::vector<uint8_t>& bytes) {
    Decoded out;
    FILE* f = tmpfile();
    log_set_file(f);
    // Every line in a second of its own, so that the rate limit drops none.
    static double fake_now = 1e9;  // after any second the real clock has counted
    log_set_clock([] { return fake_now += 2.0; });
    // Exactly sized, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) memcpy(copy.get(), bytes.data(), bytes.size());
    out.result = create(&out.store, w, h, d, copy.get(), bytes.size());
    log_set_file(nullptr);
    log_set_clock(nullptr);
    fflush(f);
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.log.append(buf, n);
    fclose(f);
    // Only the messages: the time stamps may differ.
    std::string lines;
    size_t at = 0;
    while (at < out.log.size()) {
        size_t end = out.log.find('\n', at);
        if (end == std::string::npos) end = out.log.size();
        std::string line = out.log.substr(at, end - at);
        size_t colon = line.find(": ");
        lines += (colon == std::string::npos ? line : line.substr(colon + 2)) + "\n";
        at = end + 1;
    }
    out.log = lines;
    return out;
}

// mapstore_create against the single-pass reader: the same result, the same
// stored bits and entries (keys and whole colours), the same log lines.
void expect_same_decode(int w, int h, const std::vector<uint8_t>& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    Decoded a = decode_with(mapstore_create, w, h, 64, bytes);
    Decoded b = decode_with(mapstore_create_single_pass, w, h, 64, bytes);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.log, b.log);
    ASSERT_EQ(a.store.geometry_words, b.store.geometry_words);
    EXPECT_EQ(0, memcmp(a.store.geometry, b.store.geometry, a.store.geometry_words * 4));
    ASSERT_EQ(a.store.area_count, b.store.area_count);
    for (int i = 0; i < a.store.area_count; i++) {
        const MapColorList &la = a.store.areas[i], &lb = b.store.areas[i];
        ASSERT_EQ(la.count, lb.count) << "area " << i;
        for (uint32_t j = 0; j < la.count; j++) {
            ASSERT_EQ(la.entries[j].key, lb.entries[j].key) << "area " << i << " entry " << j;
            ASSERT_EQ(la.entries[j].color, lb.entries[j].color) << "area " << i << " entry " << j;
        }
    }
    mapstore_free(&a.store);
    mapstore_free(&b.store);
}

}  // namespace

TEST(MapStore, StagedReaderMatchesTheSinglePassOne) {
    MapStore gen;
    mapgen_generate(&gen, MAPGEN_DEMO_SEED);
    std::vector<uint8_t> demo = encode(&gen);
    mapstore_free(&gen);
    // The same columns read as other shapes: columns now meet other
    // neighbours across the wrap, so the edge defaults come into play.
    expect_same_decode(512, 512, demo, "demo map");
    expect_same_decode(256, 1024, demo, "demo map as 256 x 1024");
    expect_same_decode(1024, 256, demo, "demo map as 1024 x 256");
    std::vector<uint8_t> trailing = demo;
    trailing.insert(trailing.end(), {1, 2, 3});
    expect_same_decode(512, 512, trailing, "bytes after the last column");

    // Single columns with colours the reader must drop or spans it must refuse.
    const std::vector<uint8_t> columns[] = {
        // A top run overlapping the bottom colour before it (z 9).
        {3, 0, 0, 0, 0xA0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 9, 12, 10, 0xB9, 0, 0, 0, 0xBA, 0, 0, 0, 0xBB, 0, 0, 0,
         0xBC, 0, 0, 0},
        // A top run reaching below the map.
        {0, 62, 65, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4},
        // Bottom colours below the map, and above the top.
        {3, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 70, 69, 70},
        {4, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 2, 1, 1},
        // Faults: a run ending before it starts, a span shorter than its
        // colours, a look-ahead past the end, air beyond the depth.
        {0, 5, 2, 0},
        {1, 0, 3, 0, 1, 1, 1, 1, 0, 4, 3, 4},
        {2, 0, 0, 0, 1, 1, 1, 1},
        {0, 255, 254, 200},
        // Clean: an all-air column, and a column with a bottom run.
        {0, 64, 63, 64},
        {3, 0, 1, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 40, 41, 20, 3, 3, 3, 3, 4, 4, 4, 4},
    };
    for (const auto& column : columns) {
        expect_same_decode(1, 1, column, "column of " + std::to_string(column.size()) + " bytes");
        std::vector<uint8_t> two = column;
        two.insert(two.end(), column.begin(), column.end());
        expect_same_decode(2, 1, two, "two columns of " + std::to_string(column.size()) + " bytes");
    }

    // A small rough map of 40 x 24 (areas cut at the edges), with overhangs.
    MapStore small;
    make_store(&small, 40, 24, 64, [](int x, int y, int z) {
        int ground = 30 + (x * 7 + y * 13) % 11 - (x / 5 + y / 3) % 4;
        return z >= ground || (z >= 20 && z < 24 && (x + y) % 3 == 0);
    });
    std::vector<uint8_t> bytes = encode(&small);
    mapstore_free(&small);
    expect_same_decode(40, 24, bytes, "small map");
    expect_same_decode(24, 40, bytes, "small map as 24 x 40");
    expect_same_decode(960, 1, bytes, "small map as one row");
    expect_same_decode(1, 960, bytes, "small map as one column");

    // Truncated at every 7th byte, and corrupted one byte at a time.
    for (size_t length = 0; length < bytes.size(); length += 7)
        expect_same_decode(40, 24, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length),
                           "cut at " + std::to_string(length));
    std::mt19937 random(20);
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> bad = bytes;
        size_t at = random() % bad.size();
        bad[at] = (uint8_t)random();
        if (i % 2) bad[random() % bad.size()] ^= (uint8_t)(1u << (random() % 8));
        expect_same_decode(40, 24, bad, "byte " + std::to_string(at) + " changed, case " + std::to_string(i));
    }
}

// Lists the staged reader puts in its blocks grow out of them and shrink in
// them under edits, ending as the same map as edits on a single-pass store.
TEST(MapStore, EditsOnAStagedStoreMatchTheSinglePassOne) {
    MapStore small;
    make_store(&small, 64, 32, 64, [](int x, int y, int z) { return z >= 30 + (x * 7 + y * 13) % 11; });
    std::vector<uint8_t> bytes = encode(&small);
    mapstore_free(&small);
    MapStore a, b;
    ASSERT_EQ(mapstore_create(&a, 64, 32, 64, bytes.data(), bytes.size()), 1);
    ASSERT_EQ(mapstore_create_single_pass(&b, 64, 32, 64, bytes.data(), bytes.size()), 1);
    ASSERT_TRUE(a.areas[0].in_block);
    std::mt19937 random(7);
    for (int i = 0; i < 4000; i++) {
        int x = (int)(random() % 64), y = (int)(random() % 32), z = 25 + (int)(random() % 39);
        if (random() % 3 == 0) {
            mapstore_set_block(&a, x, y, z, 0x10000 + (uint32_t)i);
            mapstore_set_block(&b, x, y, z, 0x10000 + (uint32_t)i);
        } else {
            mapstore_set_air(&a, x, y, z);
            mapstore_set_air(&b, x, y, z);
        }
    }
    expect_same_map(&a, &b);
    // One area dug out down to its last layer, then built up again.
    for (int pass = 0; pass < 2; pass++)
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                for (int z = 0; z < 63; z++) {
                    if (pass == 0) {
                        mapstore_set_air(&a, x, y, z);
                        mapstore_set_air(&b, x, y, z);
                    } else if (z >= 40) {
                        mapstore_set_block(&a, x, y, z, 0x30201);
                        mapstore_set_block(&b, x, y, z, 0x30201);
                    }
                }
    expect_same_map(&a, &b);
    mapstore_free(&a);
    mapstore_free(&b);
}
