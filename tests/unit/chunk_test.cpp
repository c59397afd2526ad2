#include "world/chunk.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/config.h"
#include "world/map.h"
#include "world/mapgen.h"

namespace {

// A 32 x 32 x 64 world of the given voxels (map coordinates, colour with blue
// in the low byte); everything else is air.
struct Voxel {
    int x, y, z;
    uint32_t color;
};

struct World {
    MapStore store;
    std::map<std::tuple<int, int, int>, uint32_t> colors;

    explicit World(const std::vector<Voxel>& voxels, int size = 32) {
        std::vector<uint32_t> bits((size_t)size * size * 64 / 32, 0);
        for (const Voxel& v : voxels) {
            size_t i = (size_t)v.z + 64 * ((size_t)v.x + (size_t)v.y * size);
            bits[i >> 5] |= 1u << (i & 31);
            colors[{v.x, v.y, v.z}] = v.color;
        }
        mapstore_create_from_geometry(
            &store, size, size, 64, bits.data(),
            [](void* user, int x, int y, int z) {
                auto& c = ((World*)user)->colors;
                auto it = c.find({x, y, z});
                return it == c.end() ? 0x808080u : it->second;
            },
            this);
    }
    ~World() { mapstore_free(&store); }
};

struct Quad {
    int16_t v[12];
    uint8_t c[16];
    bool operator==(const Quad& o) const {
        return memcmp(v, o.v, sizeof v) == 0 && memcmp(c, o.c, sizeof c) == 0;
    }
};

std::vector<Quad> quads(const Tesselator& t) {
    std::vector<Quad> out(t.count);
    for (uint32_t i = 0; i < t.count; i++) {
        memcpy(out[i].v, (int16_t*)t.vertices + i * 12, sizeof out[i].v);
        memcpy(out[i].c, t.colors + i * 16, sizeof out[i].c);
    }
    return out;
}

enum Mesher { VOXEL, VOXEL_AO, GREEDY };

std::vector<Quad> mesh(const MapStore* store, int cx, int cy, Mesher m, int* max_height = nullptr) {
    MapSnapshot s;
    EXPECT_EQ(chunk_snapshot(store, &s, cx, cy), 1);
    Tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_I16, 0);
    int h = m == GREEDY ? chunk_mesh_greedy(&s, cx, cy, &t) : chunk_mesh_voxels(&s, cx, cy, m == VOXEL_AO, &t);
    if (max_height) *max_height = h;
    std::vector<Quad> q = quads(t);
    tesselator_free(&t);
    snapshot_free(&s);
    return q;
}

// World-space bounds of a quad: min and max per axis.
void bounds(const Quad& q, int lo[3], int hi[3]) {
    for (int a = 0; a < 3; a++) {
        lo[a] = hi[a] = q.v[a];
        for (int k = 1; k < 4; k++) {
            lo[a] = std::min(lo[a], (int)q.v[k * 3 + a]);
            hi[a] = std::max(hi[a], (int)q.v[k * 3 + a]);
        }
    }
}

using ChunkSet = std::set<std::pair<int, int>>;

void ensure_chunks() {
    static bool done = (chunk_init(), true);
    (void)done;
}

std::vector<std::pair<int, int>> take_jobs() {
    std::vector<std::pair<int, int>> jobs;
    while (blocking_queue_count(&chunk_work_queue) > 0) {
        ChunkJob job;
        blocking_queue_take(&chunk_work_queue, &job);
        EXPECT_EQ(job.chunk, &chunks[job.cy * CHUNKS_PER_SIDE + job.cx]);
        jobs.push_back({job.cx, job.cy});
    }
    return jobs;
}

}  // namespace

TEST(ChunkMesh, SingleVoxelHasSixShadedFaces) {
    World w({{5, 6, 30, 0xC00000}});  // red 192
    std::vector<Quad> q = mesh(&w.store, 0, 0, VOXEL);
    ASSERT_EQ(q.size(), 6u);
    // -Z, +Z, -X, +X, +Y, -Y: the face plane, its axis and the red component.
    const struct {
        int axis, plane, red;
    } want[6] = {{2, 6, 168}, {2, 7, 120}, {0, 5, 144}, {0, 6, 144}, {1, 34, 192}, {1, 33, 96}};
    for (int f = 0; f < 6; f++) {
        int lo[3], hi[3];
        bounds(q[f], lo, hi);
        EXPECT_EQ(lo[want[f].axis], want[f].plane) << f;
        EXPECT_EQ(hi[want[f].axis], want[f].plane) << f;
        for (int a = 0; a < 3; a++) {
            if (a != want[f].axis) {
                EXPECT_EQ(hi[a] - lo[a], 1) << f;
            }
        }
        for (int v = 0; v < 4; v++) {
            EXPECT_EQ(q[f].c[v * 4 + 0], want[f].red) << f;
            EXPECT_EQ(q[f].c[v * 4 + 1], 0);
            EXPECT_EQ(q[f].c[v * 4 + 3], 255);
        }
    }
    // With ambient occlusion on and nothing around, the colours are the same.
    EXPECT_EQ(mesh(&w.store, 0, 0, VOXEL_AO), q);
}

TEST(ChunkMesh, SkyShadeFromCellsDiagonallyAbove) {
    const struct {
        int k;  // the shading cell is k + 1 steps away; -1 for none
        int red;
    } cases[] = {{-1, 192}, {0, 164}, {8, 188}, {9, 192}};
    for (const auto& c : cases) {
        std::vector<Voxel> v = {{5, 20, 30, 0xC00000}};
        if (c.k >= 0) v.push_back({5, 20 - 1 - c.k, 30 - 1 - c.k, 0x00FF00});
        World w(v);
        int found = 0;
        for (const Quad& f : mesh(&w.store, 0, 1, VOXEL)) {
            int lo[3], hi[3];
            bounds(f, lo, hi);
            if (lo[1] == 34 && hi[1] == 34 && lo[2] == 20) {  // the +Y face, factor 1
                EXPECT_EQ(f.c[0], c.red) << "k " << c.k;
                found++;
            }
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(ChunkMesh, TopAndBottomLayers) {
    // Top layer: no shade even under a solid cell diagonally above (there is
    // none above z 0), and the +Y face is always there.
    World top({{3, 3, 0, 0xC00000}, {3, 2, 1, 0x00FF00}});
    std::vector<Quad> q = mesh(&top.store, 0, 0, VOXEL);
    int lo[3], hi[3];
    bool has_top = false;
    for (const Quad& f : q) {
        bounds(f, lo, hi);
        if (lo[1] == 64 && hi[1] == 64 && lo[0] == 3) {
            has_top = true;
            EXPECT_EQ(f.c[0], 192);
        }
    }
    EXPECT_TRUE(has_top);
    // Bottom layer: below it counts as solid, so no -Y face.
    World bottom({{3, 3, 63, 0xC00000}});
    q = mesh(&bottom.store, 0, 0, VOXEL);
    EXPECT_EQ(q.size(), 5u);
    for (const Quad& f : q) {
        bounds(f, lo, hi);
        EXPECT_FALSE(lo[1] == 0 && hi[1] == 0);
    }
}

TEST(ChunkMesh, AmbientOcclusionPerVertex) {
    // Voxel at (8, 8, 40); above it (z 39) two side cells of the +Y face's
    // vertex (8, 24, 8) (world X 8, world Z 8): (7, 8, 39) and (8, 7, 39),
    // the corner (7, 7, 39) stays air.
    World w({{8, 8, 40, 0xC8C8C8}, {7, 8, 39, 0x101010}, {8, 7, 39, 0x101010}});
    std::vector<Quad> q = mesh(&w.store, 0, 0, VOXEL_AO);
    const Quad* up = nullptr;
    for (const Quad& f : q) {
        int lo[3], hi[3];
        bounds(f, lo, hi);
        if (lo[1] == 24 && hi[1] == 24 && lo[0] == 8 && lo[2] == 8) up = &f;
    }
    ASSERT_TRUE(up);
    // Shade: (8, 7, 39) is the k = 0 sky cell: 200 * 109 / 127 -> 171.
    for (int v = 0; v < 4; v++) {
        int x = up->v[v * 3], z = up->v[v * 3 + 2];
        int want = x == 8 && z == 8 ? 171 / 4        // both sides solid: 0.25
                   : x == 9 && z == 9 ? 171          // nothing around
                                      : 171 * 3 / 4; // one side or corner solid
        EXPECT_EQ(up->c[v * 4], want) << x << "," << z;
    }
}

TEST(ChunkMesh, EdgeChunksSeeTheOppositeEdge) {
    World w({{0, 4, 30, 0xC00000}, {511, 4, 30, 0x00C000}}, 512);
    std::vector<Quad> q = mesh(&w.store, 0, 0, VOXEL);
    EXPECT_EQ(q.size(), 5u);  // no -X face
    for (const Quad& f : q) {
        int lo[3], hi[3];
        bounds(f, lo, hi);
        EXPECT_FALSE(lo[0] == 0 && hi[0] == 0);
    }
    EXPECT_EQ(mesh(&w.store, 31, 0, GREEDY).size(), 5u);  // no +X face on the other side
}

TEST(ChunkMesh, GreedyMergesFloorAndSplitsLShapes) {
    std::vector<Voxel> floor;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) floor.push_back({x, y, 40, 0x406080});
    World w(floor);
    std::vector<Quad> q = mesh(&w.store, 0, 0, GREEDY);
    ASSERT_EQ(q.size(), 6u);
    for (const Quad& f : q) {
        int lo[3], hi[3];
        bounds(f, lo, hi);
        int spans = (hi[0] - lo[0] == 16) + (hi[1] - lo[1] == 1) + (hi[2] - lo[2] == 16);
        EXPECT_EQ(spans, 2);  // every quad covers a whole side of the slab
    }

    // Vertical L in the wall y = 5: (2, z 40), (2, z 39) and (3, z 40):
    // height grows first, giving a 1 x 2 quad and a single one.
    World wall({{2, 5, 40, 0x404040}, {2, 5, 39, 0x404040}, {3, 5, 40, 0x404040}});
    q = mesh(&wall.store, 0, 0, GREEDY);
    std::vector<std::pair<int, int>> minus_z;  // (width, height) of the -Z quads
    for (const Quad& f : q) {
        int lo[3], hi[3];
        bounds(f, lo, hi);
        if (lo[2] == 5 && hi[2] == 5) minus_z.push_back({hi[0] - lo[0], hi[1] - lo[1]});
    }
    EXPECT_EQ(minus_z, (std::vector<std::pair<int, int>>{{1, 2}, {1, 1}}));

    // Flat L at z 40: (2, 5), (3, 5), (2, 6): x grows first.
    World flat({{2, 5, 40, 0x404040}, {3, 5, 40, 0x404040}, {2, 6, 40, 0x404040}});
    q = mesh(&flat.store, 0, 0, GREEDY);
    std::vector<std::pair<int, int>> up;  // (x size, z size) of the +Y quads
    for (const Quad& f : q) {
        int lo[3], hi[3];
        bounds(f, lo, hi);
        if (lo[1] == 24 && hi[1] == 24) {
            up.push_back({hi[0] - lo[0], hi[2] - lo[2]});
            EXPECT_EQ(f.c[0], 0x40);
        }
    }
    EXPECT_EQ(up, (std::vector<std::pair<int, int>>{{2, 1}, {1, 1}}));
}

TEST(ChunkMesh, MaxHeightAndTile) {
    World w({{0, 3, 40, 0x112233}, {5, 3, 20, 0x445566}, {5, 3, 21, 0x778899}, {6, 0, 50, 0xAABBCC}});
    int h = 0;
    mesh(&w.store, 0, 0, VOXEL, &h);
    EXPECT_EQ(h, 1 + 63 - 20);
    MapSnapshot s;
    chunk_snapshot(&w.store, &s, 0, 0);
    uint8_t tile[CHUNK_TILE_BYTES];
    chunk_build_tile(&s, tile);
    auto px = [&](int x, int y) { return std::vector<uint8_t>(tile + (x + 16 * y) * 4, tile + (x + 16 * y) * 4 + 4); };
    EXPECT_EQ(px(5, 3), (std::vector<uint8_t>{0x44, 0x55, 0x66, 255}));  // topmost voxel
    EXPECT_EQ(px(0, 3), (std::vector<uint8_t>{255, 255, 255, 255}));     // x = 0 grid line
    EXPECT_EQ(px(6, 0), (std::vector<uint8_t>{255, 255, 255, 255}));     // y = 0 grid line
    EXPECT_EQ(px(7, 7), (std::vector<uint8_t>{0, 0, 0, 0}));             // empty column
    snapshot_free(&s);

    World empty({});
    mesh(&empty.store, 1, 1, GREEDY, &h);
    EXPECT_EQ(h, 1);
}

// The per-job snapshot copies only the columns the meshers read; meshing
// every chunk of a generated map from it and from a whole-map copy must give
// the same quads.
TEST(ChunkMesh, ColumnSnapshotMeshesLikeWholeMap) {
    MapStore gen;
    mapgen_generate(&gen, MAPGEN_DEMO_SEED);
    MapSnapshot whole;
    ASSERT_EQ(mapstore_snapshot(&gen, &whole, 0, 0), 1);
    size_t total = 0;
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            MapSnapshot part;
            ASSERT_EQ(chunk_snapshot(&gen, &part, cx, cy), 1);
            MapSnapshot full = whole;  // whole geometry, this chunk's colours
            full.entries = part.entries;
            full.count = part.count;
            for (Mesher m : {VOXEL_AO, GREEDY}) {
                Tesselator a, b;
                tesselator_create(&a, TESSELATOR_VERTEX_I16, 0);
                tesselator_create(&b, TESSELATOR_VERTEX_I16, 0);
                int ha = m == GREEDY ? chunk_mesh_greedy(&part, cx, cy, &a) : chunk_mesh_voxels(&part, cx, cy, 1, &a);
                int hb = m == GREEDY ? chunk_mesh_greedy(&full, cx, cy, &b) : chunk_mesh_voxels(&full, cx, cy, 1, &b);
                ASSERT_EQ(ha, hb);
                ASSERT_EQ(a.count, b.count) << cx << "," << cy;
                ASSERT_EQ(0, memcmp(a.vertices, b.vertices, (size_t)a.count * 24)) << cx << "," << cy;
                ASSERT_EQ(0, memcmp(a.colors, b.colors, (size_t)a.count * 16)) << cx << "," << cy;
                total += a.count;
                tesselator_free(&a);
                tesselator_free(&b);
            }
            snapshot_free(&part);
        }
    EXPECT_GT(total, 100000u);
    snapshot_free(&whole);
    mapstore_free(&gen);
}

// Every chunk of the demo map meshed by each mesher, hashed over the quads'
// vertices and colours, the max height and the tile: a change to a mesher
// that should give the same mesh must keep these hashes. A change that means
// to alter the meshes updates them, with the reason in its commit.
TEST(ChunkMesh, DemoMapMeshesKeepTheirHashes) {
    struct Case {
        const char* name;
        Mesher mesher;
        uint64_t hash;
        size_t quads;
    };
    const Case cases[] = {
        {"voxel", VOXEL, 0xf8d955de89e6d18full, 597856},
        {"voxel with ambient occlusion", VOXEL_AO, 0x84575f8bdabb2db6ull, 597856},
        {"greedy", GREEDY, 0x66046feb2f1cdf77ull, 478323},
    };
    MapStore gen;
    ASSERT_EQ(mapgen_generate(&gen, MAPGEN_DEMO_SEED), 1);
    for (const Case& c : cases) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        auto add = [&](const void* data, size_t n) {
            for (size_t i = 0; i < n; i++) hash = (hash ^ ((const uint8_t*)data)[i]) * 1099511628211ull;
        };
        size_t total = 0;
        for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
            for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
                MapSnapshot s;
                ASSERT_EQ(chunk_snapshot(&gen, &s, cx, cy), 1);
                Tesselator t;
                tesselator_create(&t, TESSELATOR_VERTEX_I16, 0);
                int h = c.mesher == GREEDY ? chunk_mesh_greedy(&s, cx, cy, &t)
                                           : chunk_mesh_voxels(&s, cx, cy, c.mesher == VOXEL_AO, &t);
                uint8_t tile[CHUNK_TILE_BYTES];
                chunk_build_tile(&s, tile);
                add(&t.count, sizeof t.count);
                add(t.vertices, (size_t)t.count * 24);
                add(t.colors, (size_t)t.count * 16);
                add(&h, sizeof h);
                add(tile, sizeof tile);
                total += t.count;
                tesselator_free(&t);
                snapshot_free(&s);
            }
        EXPECT_EQ(total, c.quads) << c.name;
        EXPECT_EQ(hash, c.hash) << c.name << ": 0x" << std::hex << hash;
    }
    mapstore_free(&gen);
}

// A job's mesh comes out grouped by face direction (-X, +X, -Y, +Y, -Z, +Z),
// each direction's quads in the order the mesher made them, with the count
// of each direction; a chunk without voxels gives empty runs.
TEST(ChunkMesh, JobMeshesAreGroupedByFaceDirection) {
    std::vector<Voxel> floor;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) floor.push_back({x, y, 40, 0x40A040});
    World voxels({{5, 6, 30, 0xC00000}, {9, 2, 20, 0x00C000}}), flat(floor);
    const int emitted_as[6] = {2, 3, 5, 4, 0, 1};  // a direction's place in the meshers' order
    const struct {
        const char* name;
        const MapStore* store;
        Mesher mesher;
        uint32_t per_direction;
    } cases[] = {{"two voxels", &voxels.store, VOXEL, 2}, {"greedy floor", &flat.store, GREEDY, 1}};
    for (const auto& c : cases) {
        settings.greedy_meshing = c.mesher == GREEDY;
        settings.ambient_occlusion = 0;
        std::vector<Quad> made = mesh(c.store, 0, 0, c.mesher);
        ASSERT_EQ(made.size(), 6 * c.per_direction) << c.name;
        ChunkJob job{0, 0, nullptr};
        ChunkResult r;
        ASSERT_EQ(chunk_mesh_job(c.store, &job, &r), 1);
        std::vector<Quad> grouped = quads(r.tesselator);
        ASSERT_EQ(grouped.size(), made.size()) << c.name;
        for (int d = 0; d < 6; d++) {
            EXPECT_EQ(r.face_quads[d], c.per_direction) << c.name << " direction " << d;
            for (uint32_t k = 0; k < c.per_direction; k++)
                EXPECT_TRUE(grouped[d * c.per_direction + k] == made[k * 6 + emitted_as[d]])
                    << c.name << " direction " << d << " quad " << k;
        }
        chunk_result_free(&r);
    }
    ChunkJob empty{1, 1, nullptr};
    ChunkResult r;
    ASSERT_EQ(chunk_mesh_job(&voxels.store, &empty, &r), 1);
    EXPECT_EQ(r.tesselator.count, 0u);
    for (uint32_t n : r.face_quads) EXPECT_EQ(n, 0u);
    chunk_result_free(&r);
    settings.greedy_meshing = 0;
}

TEST(ChunkQueue, WorkerCountFollowsProcessors) {
    const int cases[][2] = {{1, 1}, {3, 1}, {4, 2}, {15, 7}, {31, 15}, {32, 16}, {128, 16}};
    for (const auto& c : cases) EXPECT_EQ(chunk_worker_count(c[0]), c[1]) << c[0];
}

TEST(ChunkQueue, ProcessorsAreThoseOfTheAffinity) {
    // Affinity is per thread: a thread of its own pinned to one, then to two
    // CPUs counts that many, however many the machine has online.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int i = 0; i < CPU_SETSIZE && allowed.size() < 2; i++)
        if (CPU_ISSET(i, &all)) allowed.push_back(i);
    for (size_t n = 1; n <= allowed.size(); n++) {
        int counted = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < n; i++) CPU_SET(allowed[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) counted = chunk_usable_processors();
        }).join();
        EXPECT_EQ(counted, (int)n);
    }
}

TEST(ChunkQueue, DirtyRuleMarksBordersDiagonalsAndWraps) {
    ensure_chunks();
    take_jobs();
    const struct {
        int x, z, ao;
        ChunkSet want;
    } cases[] = {
        {16, 16, 0, {{1, 1}, {0, 1}, {1, 0}}},
        {16, 16, 1, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {0, 0, 1, {{0, 0}, {31, 0}, {0, 31}}},
        {511, 511, 1, {{31, 31}, {0, 31}, {31, 0}}},
        {31, 32, 1, {{1, 2}, {2, 2}, {1, 1}, {2, 1}}},
        {40, 40, 1, {{2, 2}}},
    };
    for (const auto& c : cases) {
        settings.ambient_occlusion = c.ao;
        chunk_mark_dirty(c.x, c.z);
        chunk_mark_dirty(c.x, c.z);  // a chunk is at most once in the set
        chunk_flush_dirty();
        std::vector<std::pair<int, int>> jobs = take_jobs();
        EXPECT_EQ(ChunkSet(jobs.begin(), jobs.end()), c.want) << c.x << "," << c.z;
        EXPECT_EQ(jobs.size(), c.want.size());
        chunk_flush_dirty();  // the set is empty again
        EXPECT_EQ(blocking_queue_count(&chunk_work_queue), 0u);
    }
    settings.ambient_occlusion = 0;
}

TEST(ChunkQueue, RemeshAllSpiralsOutFromTheCentre) {
    ensure_chunks();
    ChunkJob stale{0, 0, &chunks[0]};
    blocking_queue_put(&chunk_work_queue, &stale);
    chunk_remesh_all();
    std::vector<std::pair<int, int>> jobs = take_jobs();
    ASSERT_EQ(jobs.size(), 1088u);
    std::vector<std::pair<int, int>> first(jobs.begin(), jobs.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{
                         {15, 15}, {15, 16}, {15, 15}, {16, 15}, {16, 15}, {16, 16}, {15, 16}, {16, 16}}));
    EXPECT_EQ(ChunkSet(jobs.begin(), jobs.end()).size(), 1024u);
}

// A test with a GL context of its own makes the chunks again: what the first
// call made is emptied and reused (the leak check sees anything dropped).
TEST(ChunkQueue, ASecondInitEmptiesTheQueuesAndTheDirtySet) {
    ensure_chunks();
    take_jobs();
    MapStore store{};
    ASSERT_EQ(mapstore_create(&store, 512, 512, 64, nullptr, 0), 1);
    ChunkJob job{2, 3, &chunks[3 * CHUNKS_PER_SIDE + 2]};
    ChunkResult result;
    ASSERT_EQ(chunk_mesh_job(&store, &job, &result), 1);
    blocking_queue_put(&chunk_result_queue, &result);  // owns its vertices and tile
    blocking_queue_put(&chunk_work_queue, &job);
    chunk_mark_dirty(40, 40);
    chunks[0].max_height = 9;

    chunk_init();
    EXPECT_EQ(blocking_queue_count(&chunk_work_queue), 0u);
    EXPECT_EQ(blocking_queue_count(&chunk_result_queue), 0u);
    chunk_flush_dirty();
    EXPECT_EQ(blocking_queue_count(&chunk_work_queue), 0u);
    EXPECT_EQ(chunks[0].max_height, 1);
    mapstore_free(&store);
}

// Runs last in this file: it starts the workers, which then keep taking jobs.
TEST(ChunkWorkers, MeshEveryChunkOfTheLoadedMap) {
    ensure_chunks();
    map_init();
    {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        mapgen_generate(&map, 5);
    }
    settings.greedy_meshing = 0;
    settings.ambient_occlusion = 1;
    testing::internal::CaptureStderr();
    int workers = chunk_start_workers();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(workers, 1);
    // The count line names the chunk module's C file, like the matrix lines.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex(R"( (\S+):\d+: (\d+) cores enabled for chunk generation)")))
        << err;
    EXPECT_EQ(m[1].str(), "chunk.c");
    EXPECT_EQ(m[2].str(), std::to_string(workers));
    chunk_remesh_all();
    std::vector<int> seen(CHUNK_COUNT, 0);
    for (int i = 0; i < 1088; i++) {
        ChunkResult r;
        blocking_queue_take(&chunk_result_queue, &r);
        int index = (int)(r.chunk - chunks);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, CHUNK_COUNT);
        if (seen[index]++ == 0) {
            ChunkJob job{r.chunk->cx, r.chunk->cy, r.chunk};
            ChunkResult direct;
            ASSERT_EQ(chunk_mesh_job(&map, &job, &direct), 1);
            EXPECT_EQ(direct.max_height, r.max_height);
            ASSERT_EQ(direct.tesselator.count, r.tesselator.count);
            EXPECT_EQ(0, memcmp(direct.tesselator.vertices, r.tesselator.vertices, r.tesselator.count * 24));
            EXPECT_EQ(0, memcmp(direct.tile, r.tile, CHUNK_TILE_BYTES));
            chunk_result_free(&direct);
        }
        chunk_result_free(&r);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
    EXPECT_EQ(blocking_queue_count(&chunk_result_queue), 0u);
    settings.ambient_occlusion = 0;
}
