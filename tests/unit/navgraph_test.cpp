// The bots' walkable graph and path search on small maps built by hand on a
// flat ground (surface at depth 40): standing depths per column, the moves a
// path takes (walks, steps, drops, digging, pillars, bridges), a path that
// appears when a block goes, and the search run in slices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "server/navgraph.h"
#include "server/server.h"
#include "server/world.h"
#include "server_harness.h"

namespace {

constexpr int GROUND = 40;
constexpr uint32_t GREY = 0x808080;

void open_flat_world() {
    std::string path = "/tmp/cq-navgraph-" + std::to_string(getpid()) + ".vxl";
    write_flat_map(path, GROUND);
    ServerOptions options;
    options.map_path = path;
    ASSERT_TRUE(server_init(options, false));
    unlink(path.c_str());
    world_column_changed = navgraph_column_changed;
    navgraph_build();
}

// A box of blocks, both corners included.
void fill(int x0, int y0, int z0, int x1, int y1, int z1) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) world_build(x, y, z, GREY);
}

// A square wall around (cx, cy) at distance r, from depth top to the ground.
void ring_wall(int cx, int cy, int r, int top) {
    for (int d = -r; d <= r; d++) {
        fill(cx + d, cy - r, top, cx + d, cy - r, GROUND - 1);
        fill(cx + d, cy + r, top, cx + d, cy + r, GROUND - 1);
        fill(cx - r, cy + d, top, cx - r, cy + d, GROUND - 1);
        fill(cx + r, cy + d, top, cx + r, cy + d, GROUND - 1);
    }
}

NavRequest request(int sx, int sy, int sz, float gx, float gy, float gz, bool dig, int blocks) {
    NavRequest r{};
    r.sx = sx;
    r.sy = sy;
    r.sz = sz;
    r.gx = gx;
    r.gy = gy;
    r.gz = gz;
    r.goal_radius = 1.0f;
    r.max_expansions = 20000;
    r.allow_dig = dig;
    r.blocks = blocks;
    return r;
}

bool has_move(const std::vector<NavStep>& path, uint8_t move) {
    for (const NavStep& s : path)
        if (s.move == move) return true;
    return false;
}

std::vector<NavStep> find(const NavRequest& r, NavStatus* status) {
    std::vector<NavStep> path(512);
    int n = nav_find_path(r, path.data(), (int)path.size(), status);
    path.resize(n > 0 ? (size_t)n : 0);
    return path;
}

}  // namespace

TEST(NavGraph, StandingDepthsFollowEditedColumns) {
    open_flat_world();
    if (HasFatalFailure()) return;
    int8_t levels[NAV_LEVELS];
    ASSERT_EQ(navgraph_levels(100, 100, levels), 1);
    EXPECT_EQ(levels[0], GROUND);

    // A slab with exactly three free cells under it: two places to stand.
    world_build(100, 100, GROUND - 4, GREY);
    ASSERT_EQ(navgraph_levels(100, 100, levels), 2);
    EXPECT_EQ(levels[0], GROUND - 4);
    EXPECT_EQ(levels[1], GROUND);

    // A block in between leaves no room to stand on the ground or on it.
    world_build(100, 100, GROUND - 2, GREY);
    ASSERT_EQ(navgraph_levels(100, 100, levels), 1);
    EXPECT_EQ(levels[0], GROUND - 4);

    world_destroy(100, 100, GROUND - 2);
    EXPECT_EQ(navgraph_levels(100, 100, levels), 2);
    EXPECT_EQ(navgraph_standing_below(100, 100, (float)GROUND - 0.1f), GROUND);
    EXPECT_EQ(navgraph_standing_below(100, 100, (float)GROUND - 4.2f), GROUND - 4);
}

TEST(NavGraph, PathsOnHandBuiltMaps) {
    open_flat_world();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::function<void()> build;
        NavRequest request;
        bool found;
        std::vector<uint8_t> moves;  // moves the path must contain
        int end_z;                   // depth the path ends on (found only)
    };
    // Each case builds on its own part of the map.
    std::vector<Case> cases = {
        {"step up one block", [] { fill(105, 95, GROUND - 1, 115, 105, GROUND - 1); },
         request(100, 100, GROUND, 110.5f, 100.5f, GROUND - 1, false, 0), true, {NAV_WALK}, GROUND - 1},
        {"drop of four blocks", [] { fill(196, 96, GROUND - 4, 204, 104, GROUND - 1); },
         request(200, 100, GROUND - 4, 212.5f, 100.5f, GROUND, false, 0), true, {NAV_WALK}, GROUND},
        {"wall around the start needs digging", [] { ring_wall(300, 100, 3, GROUND - 10); },
         request(300, 100, GROUND, 310.5f, 100.5f, GROUND, true, 0), true, {NAV_DIG}, GROUND},
        {"the same wall without spade or blocks", [] {},
         request(300, 100, GROUND, 310.5f, 100.5f, GROUND, false, 0), false, {}, 0},
        {"a tower needs a pillar", [] { fill(110, 298, GROUND - 6, 114, 302, GROUND - 1); },
         request(100, 300, GROUND, 112.5f, 300.5f, GROUND - 6, false, 20), true, {NAV_TOWER}, GROUND - 6},
        {"the tower without blocks", [] {},
         request(100, 300, GROUND, 112.5f, 300.5f, GROUND - 6, false, 0), false, {}, 0},
        {"a moat needs a bridge",
         [] {
             for (int x = 296; x <= 304; x++)
                 for (int y = 296; y <= 304; y++) {
                     int r = std::max(std::abs(x - 300), std::abs(y - 300));
                     if (r >= 3)
                         for (int z = GROUND; z <= GROUND + 12; z++) world_destroy(x, y, z);
                 }
         },
         request(300, 300, GROUND, 310.5f, 300.5f, GROUND, false, 10), true, {NAV_BRIDGE}, GROUND},
        {"the moat without blocks", [] {},
         request(300, 300, GROUND, 310.5f, 300.5f, GROUND, false, 0), false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.build();
        NavStatus status;
        std::vector<NavStep> path = find(c.request, &status);
        EXPECT_EQ(status == NAV_FOUND, c.found) << "status " << (int)status;
        for (uint8_t m : c.moves) EXPECT_TRUE(has_move(path, m)) << "move " << (int)m;
        if (!c.found || path.empty()) continue;
        EXPECT_EQ(path.back().z, c.end_z);
        // Consecutive steps are neighbouring columns, never more than one block up.
        int px = c.request.sx, py = c.request.sy, pz = c.request.sz;
        for (const NavStep& s : path) {
            EXPECT_LE(std::abs(s.x - px), 1);
            EXPECT_LE(std::abs(s.y - py), 1);
            if (s.move == NAV_WALK) {
                EXPECT_GE(s.z, pz - 1);
                EXPECT_LE(s.z, pz + NAV_MAX_DROP);
            }
            px = s.x, py = s.y, pz = s.z;
        }
    }
}

TEST(NavGraph, APathAppearsWhenTheBlockInTheWayIsRemoved) {
    open_flat_world();
    if (HasFatalFailure()) return;
    ring_wall(200, 200, 3, GROUND - 10);
    NavRequest r = request(200, 200, GROUND, 215.5f, 200.5f, GROUND, false, 0);
    NavStatus status;
    find(r, &status);
    EXPECT_NE(status, NAV_FOUND);
    // A doorway through the wall: the three body cells of one column.
    for (int z = GROUND - 3; z < GROUND; z++) world_destroy(203, 200, z);
    std::vector<NavStep> path = find(r, &status);
    EXPECT_EQ(status, NAV_FOUND);
    bool through = false;
    for (const NavStep& s : path) through |= s.x == 203 && s.y == 200;
    EXPECT_TRUE(through);
    EXPECT_FALSE(has_move(path, NAV_DIG));
}

TEST(NavGraph, SearchRunsInBoundedSlicesAndStopsAtItsBound) {
    open_flat_world();
    if (HasFatalFailure()) return;
    NavRequest r = request(20, 20, GROUND, 60.5f, 50.5f, GROUND, true, 0);
    NavStatus whole;
    std::vector<NavStep> one = find(r, &whole);
    ASSERT_EQ(whole, NAV_FOUND);

    navsearch_begin(r);
    int slices = 0;
    while (navsearch_run(5) == NAV_RUNNING) slices++;
    EXPECT_GT(slices, 1);
    EXPECT_EQ(navsearch_status(), NAV_FOUND);
    std::vector<NavStep> sliced(512);
    sliced.resize((size_t)navsearch_path(sliced.data(), (int)sliced.size()));
    ASSERT_EQ(sliced.size(), one.size());
    EXPECT_EQ(sliced.back().x, one.back().x);

    // A far goal with a small bound: a partial path that gets closer.
    r.gx = 400.5f;
    r.max_expansions = 300;
    NavStatus status;
    std::vector<NavStep> partial = find(r, &status);
    EXPECT_EQ(status, NAV_PARTIAL);
    ASSERT_FALSE(partial.empty());
    EXPECT_GT(partial.back().x, r.sx + 5);
    EXPECT_LE(navsearch_expanded(), 300);

    // A start outside the map finds nothing.
    r.sx = -3;
    find(r, &status);
    EXPECT_EQ(status, NAV_NONE);
}
