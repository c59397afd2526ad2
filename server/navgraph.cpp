/*
 * Keeps a table of standing depths per column for quick lookups and runs one resumable A* search
 * for paths. The search does not use that table: it tests the live map cell by cell, under
 * map_lock. navsearch_begin sets up the single global search state, navsearch_run advances it by a
 * budget, and navsearch_path reads the result by following parent links back from the end cell.
 * Starting another search discards the previous one, so a path must be read before that.
 */
#include "server/navgraph.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "world/map.h"

constexpr int W = MAP_WIDTH;
constexpr int H = MAP_HEIGHT;
constexpr int D = MAP_DEPTH;

// Extra cost of a move per block dug or built: a few steps' worth, so that a
// short detour on foot is preferred and a long one is not.
constexpr float DIG_COST = 3.0f;
constexpr float BUILD_COST = 4.0f;
constexpr float WATER_COST = 1.0f;  // wading is slow
// Above 1 the search leans towards the goal and expands fewer cells, at the price of sometimes
// returning a path dearer than the cheapest.
constexpr float HEURISTIC_WEIGHT = 1.2f;

// Only the first column_count entries of a column are valid; a rescan leaves old values behind
// them.
static int8_t column_levels[W * H][NAV_LEVELS];
static uint8_t column_count[W * H];

// Map solidity as the bots see it; the caller holds map_lock. Outside the map
// horizontally counts as solid (nobody walks there), above it as free.
static bool solid(int x, int y, int z) {
    if (x < 0 || x >= W || y < 0 || y >= H || z >= D) return true;
    if (z < 0) return false;
    return mapstore_is_solid(&map, x, y, z) != 0;
}

// Tests the cells above the block at z, from z - 1 to z - 3, and not the block itself; callers
// check the footing separately.
static bool body_free(int x, int y, int z) {
    for (int k = 1; k <= NAV_CLEARANCE; k++)
        if (solid(x, y, z - k)) return false;
    return true;
}

static void scan_column(int x, int y) {
    int8_t* out = column_levels[y * W + x];
    int n = 0;
    // Starting with a full run lets a block at depth 0 count as a place to stand.
    int free_run = NAV_CLEARANCE;  // the sky above the map
    for (int z = 0; z < D && n < NAV_LEVELS; z++) {
        if (mapstore_is_solid(&map, x, y, z)) {
            // With blocks at 10 and 14 and nothing between, cells 11 to 13 make a run of 3 and
            // both depths are stored. With the lower block at 13 the run is 2 and only 10 is.
            if (free_run >= NAV_CLEARANCE) out[n++] = (int8_t)z;
            free_run = 0;
        } else {
            free_run++;
        }
    }
    column_count[y * W + x] = (uint8_t)n;
}

void navgraph_build() {
    std::shared_lock lock(map_lock);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) scan_column(x, y);
}

void navgraph_column_changed(int x, int y) {
    if (x < 0 || x >= W || y < 0 || y >= H) return;
    // Taken here, so the caller must not already hold map_lock on this thread.
    std::shared_lock lock(map_lock);
    scan_column(x, y);
}

int navgraph_levels(int x, int y, int8_t out[NAV_LEVELS]) {
    if (x < 0 || x >= W || y < 0 || y >= H) return 0;
    int n = column_count[y * W + x];
    for (int i = 0; i < n; i++) out[i] = column_levels[y * W + x][i];
    return n;
}

int navgraph_standing_below(int x, int y, float feet_depth) {
    int8_t levels[NAV_LEVELS];
    int n = navgraph_levels(x, y, levels);
    int best = -1;
    for (int i = 0; i < n; i++) {
        float below = (float)levels[i] - feet_depth;
        // Levels come highest first, so the first match is the nearest. One block above the feet
        // is tolerated: with feet at 40 and levels 20, 39 and 45, the result is 39.
        if (below >= -1.0f && below <= 12.0f) {
            best = levels[i];
            break;
        }
    }
    return best;
}

// ---------------------------------------------------------------- the search

namespace {

constexpr int TABLE_BITS = 18;
constexpr uint32_t TABLE_SIZE = 1u << TABLE_BITS;

// A cell reached by the search. An entry belongs to the current search only if its stamp matches;
// parent is an index into the table, -1 for the start.
struct Entry {
    uint32_t key;
    uint32_t stamp;
    float g;
    int32_t parent;
    uint8_t move;
    uint8_t closed;
};

// One cell may have several items in the heap, one for each time its cost improved.
struct HeapItem {
    float f;
    int32_t index;
};

struct Search {
    std::vector<Entry> table;
    std::vector<HeapItem> heap;
    uint32_t stamp = 0;
    NavRequest request{};
    NavStatus status = NAV_IDLE;
    int expanded = 0;
    int used = 0;
    int32_t result = -1;
    int32_t start = -1;
    int32_t best = -1;
    float best_h = 0;
};

Search search;

// Packs x and y into 9 bits each and z into 6, so coordinates must be within the map. For (3, 2,
// 1) the key is 3 + 2 * 512 + 262144 = 263171.
uint32_t key_of(int x, int y, int z) {
    return (uint32_t)x | (uint32_t)y << 9 | (uint32_t)z << 18;
}
int key_x(uint32_t k) { return (int)(k & 511); }
int key_y(uint32_t k) { return (int)(k >> 9 & 511); }
int key_z(uint32_t k) { return (int)(k >> 18 & 63); }

// The table slot of a cell, claimed for this search when new; -1 when full.
int32_t slot_of(uint32_t key, bool* fresh) {
    // Multiplicative hashing: the top 18 bits of the product pick the slot, and collisions move on
    // to the following slots.
    uint32_t h = (key * 2654435761u) >> (32 - TABLE_BITS);
    for (uint32_t probe = 0; probe < 64; probe++) {
        uint32_t i = (h + probe) & (TABLE_SIZE - 1);
        Entry& e = search.table[i];
        // A stamp from an earlier search means the slot is free, which spares clearing the table
        // between searches.
        if (e.stamp != search.stamp) {
            // Stopping at half full, 131072 cells, keeps the runs of occupied slots short.
            if ((uint32_t)search.used >= TABLE_SIZE / 2) return -1;
            e = Entry{key, search.stamp, INFINITY, -1, NAV_WALK, 0};
            search.used++;
            *fresh = true;
            return (int32_t)i;
        }
        if (e.key == key) {
            *fresh = false;
            return (int32_t)i;
        }
    }
    return -1;
}

float heuristic(int x, int y) {
    float dx = fabsf((float)x + 0.5f - search.request.gx), dy = fabsf((float)y + 0.5f - search.request.gy);
    float octile = dx > dy ? dx + 0.41421f * dy : dy + 0.41421f * dx;
    // Arrival counts from the edge of the goal circle, so the radius comes off. For dx 10, dy 4
    // and radius 2 this gives 10 + 1.657 - 2, about 9.66.
    float h = octile - search.request.goal_radius;
    return h > 0 ? h : 0;
}

bool at_goal(int x, int y, int z) {
    const NavRequest& r = search.request;
    float dx = (float)x + 0.5f - r.gx, dy = (float)y + 0.5f - r.gy;
    return dx * dx + dy * dy <= r.goal_radius * r.goal_radius && fabsf((float)z - r.gz) <= 3.0f;
}

void heap_push(HeapItem item) {
    std::vector<HeapItem>& h = search.heap;
    h.push_back(item);
    size_t i = h.size() - 1;
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (h[parent].f <= h[i].f) break;
        std::swap(h[parent], h[i]);
        i = parent;
    }
}

// The heap must not be empty. The last item takes the root's place and sinks until no child is
// smaller.
HeapItem heap_pop() {
    std::vector<HeapItem>& h = search.heap;
    HeapItem top = h[0];
    h[0] = h.back();
    h.pop_back();
    size_t i = 0, n = h.size();
    for (;;) {
        size_t l = 2 * i + 1, r = l + 1, m = i;
        if (l < n && h[l].f < h[m].f) m = l;
        if (r < n && h[r].f < h[m].f) m = r;
        if (m == i) break;
        std::swap(h[m], h[i]);
        i = m;
    }
    return top;
}

// Records a move if it makes the cell cheaper to reach. A new cell starts at infinite cost, so its
// first move is accepted; when the table has no slot, the move is dropped and the search goes on.
void relax(int32_t from, int x, int y, int z, float cost, uint8_t move) {
    bool fresh = false;
    int32_t i = slot_of(key_of(x, y, z), &fresh);
    if (i < 0) return;
    Entry& e = search.table[i];
    float g = search.table[from].g + cost;
    if (e.closed || g >= e.g) return;
    e.g = g;
    e.parent = from;
    e.move = move;
    // An older item for the same cell stays in the heap; navsearch_run skips it once the cell is
    // closed.
    heap_push({g + HEURISTIC_WEIGHT * heuristic(x, y), i});
}

// The first solid depth below z in the column within the safe drop, or -1.
int landing(int x, int y, int z) {
    for (int d = z + 1; d <= z + NAV_MAX_DROP && d < D; d++)
        if (solid(x, y, d)) return d;
    return -1;
}

// Every move from the standing cell (x, y, z); the caller holds map_lock.
void expand(int32_t from, int x, int y, int z) {
    const NavRequest& r = search.request;
    static const int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int d = 0; d < 8; d++) {
        int dx = DIRS[d][0], dy = DIRS[d][1];
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
        bool diagonal = dx != 0 && dy != 0;
        float step = diagonal ? 1.41421f : 1.0f;
        // Both columns beside the diagonal must be free at body height, so a path does not cut
        // through a wall's corner.
        if (diagonal && (!body_free(x + dx, y, z) || !body_free(x, y + dy, z))) continue;

        if (body_free(nx, ny, z)) {
            if (solid(nx, ny, z)) {
                relax(from, nx, ny, z, step + (z >= D - 1 ? WATER_COST : 0.0f), NAV_WALK);
                continue;
            }
            int land = landing(nx, ny, z);
            if (land >= 0) {
                // Each block of drop adds 0.25: falling 4 blocks straight ahead costs 2, plus the
                // water cost at the bottom layer.
                relax(from, nx, ny, land, step + 0.25f * (float)(land - z) + (land >= D - 1 ? WATER_COST : 0.0f),
                      NAV_WALK);
            } else if (!diagonal && r.blocks > 0 && z <= D - 3) {
                relax(from, nx, ny, z, step + BUILD_COST, NAV_BRIDGE);
            }
            continue;
        }
        if (diagonal) continue;

        // A step up of one block: the movement physics climbs it on its own
        // when there is headroom above the head.
        bool step_up = solid(nx, ny, z - 1) && body_free(nx, ny, z - 1) && !solid(x, y, z - NAV_CLEARANCE - 1);
        if (step_up) relax(from, nx, ny, z - 1, step + 0.5f, NAV_WALK);

        if (r.allow_dig && solid(nx, ny, z) && z - NAV_CLEARANCE >= 0 && z - 1 <= D - 3) {
            int dug = 0;
            for (int k = 1; k <= NAV_CLEARANCE; k++) dug += solid(nx, ny, z - k) ? 1 : 0;
            // Only solid cells are charged: two blocks in the way cost 1 + 2 * 3 = 7. The floor at
            // z has to exist already.
            relax(from, nx, ny, z, step + DIG_COST * (float)dug, NAV_DIG);
        }

        // Higher ground next to a wall: a pillar in this column up to one
        // block below it, then the step up.
        if (!step_up && r.blocks > 0) {
            // Tries ledges from the lowest up. From z = 40, a ledge at 36 needs a pillar up to 37,
            // which is 3 blocks and costs 1 + 1 + 3 * 4 = 14.
            for (int top = z - 2; top >= z - 1 - NAV_MAX_TOWER && top >= NAV_CLEARANCE; top--) {
                if (solid(x, y, top - NAV_CLEARANCE)) break;  // no room to climb higher here
                if (solid(nx, ny, top) && body_free(nx, ny, top)) {
                    int blocks = z - (top + 1);
                    if (blocks <= r.blocks) relax(from, nx, ny, top, step + 1.0f + BUILD_COST * (float)blocks, NAV_TOWER);
                    // Ends at the lowest usable ledge, even if there are too few blocks for it,
                    // since higher ones need more.
                    break;
                }
            }
        }
    }
}

}  // namespace

void navsearch_begin(const NavRequest& request) {
    if (search.table.empty()) {
        search.table.assign(TABLE_SIZE, Entry{});
        search.heap.reserve(TABLE_SIZE / 2);
    }
    search.stamp++;
    if (search.stamp == 0) {  // wrapped: no entry may look current
        for (Entry& e : search.table) e.stamp = 0;
        // Cleared entries hold stamp 0, so the running stamp must never be 0.
        search.stamp = 1;
    }
    search.request = request;
    search.heap.clear();
    search.expanded = 0;
    search.used = 0;
    search.result = -1;
    search.best = -1;
    // Must come before key_of, whose packed fields would overlap for coordinates outside the map.
    if (request.sx < 0 || request.sx >= W || request.sy < 0 || request.sy >= H || request.sz < 0 ||
        request.sz >= D) {
        search.status = NAV_NONE;
        return;
    }
    bool fresh = false;
    int32_t start = slot_of(key_of(request.sx, request.sy, request.sz), &fresh);
    // The new stamp makes the whole table free, so this first claim cannot fail. The parent stays
    // -1, which is where path walks stop.
    search.table[start].g = 0;
    search.start = start;
    search.best = start;
    search.best_h = heuristic(request.sx, request.sy);
    heap_push({search.best_h, start});
    search.status = NAV_RUNNING;
}

NavStatus navsearch_run(int budget) {
    if (search.status != NAV_RUNNING) return search.status;
    // Held for one slice only, so blocks may change between slices; cells already expanded are not
    // looked at again.
    std::shared_lock lock(map_lock);
    for (int n = 0; n < budget; n++) {
        if (search.heap.empty() || search.expanded >= search.request.max_expansions) {
            // Out of cells or over the limit: the path is partial if some expanded cell came
            // horizontally closer than the start.
            search.status = search.best >= 0 && search.best != search.start ? NAV_PARTIAL : NAV_NONE;
            return search.status;
        }
        HeapItem item = heap_pop();
        Entry& e = search.table[item.index];
        // A leftover item of a closed cell. It uses up a turn of the budget but does not count as
        // expanded.
        if (e.closed) continue;
        e.closed = 1;
        search.expanded++;
        int x = key_x(e.key), y = key_y(e.key), z = key_z(e.key);
        // Tested when the cell is taken from the heap, not when it is found, so a cheaper way to
        // it can still replace the first.
        if (at_goal(x, y, z)) {
            search.result = item.index;
            search.status = NAV_FOUND;
            return search.status;
        }
        float h = heuristic(x, y);
        if (h < search.best_h) {
            search.best_h = h;
            search.best = item.index;
        }
        expand(item.index, x, y, z);
    }
    return search.status;
}

NavStatus navsearch_status() {
    return search.status;
}

int navsearch_expanded() {
    return search.expanded;
}

int navsearch_path(NavStep* out, int max) {
    int32_t end = search.status == NAV_FOUND ? search.result : search.status == NAV_PARTIAL ? search.best : -1;
    if (end < 0) return 0;
    int length = 0;
    // Links lead from the end to the start, so the steps are counted first and then written from
    // the back.
    for (int32_t i = end; search.table[i].parent >= 0; i = search.table[i].parent) length++;
    int written = length < max ? length : max;
    int at = length - 1;
    for (int32_t i = end; search.table[i].parent >= 0; i = search.table[i].parent, at--) {
        // Drops the far end when the path is too long: with 10 steps and max 4, positions 9 to 4
        // are skipped and 3 to 0 written.
        if (at >= written) continue;
        const Entry& e = search.table[i];
        out[at] = {(int16_t)key_x(e.key), (int16_t)key_y(e.key), (int8_t)key_z(e.key), e.move};
    }
    return written;
}

// Uses the same global search, so a sliced one in progress is lost. A start already at the goal
// gives 0, not -1.
int nav_find_path(const NavRequest& request, NavStep* out, int max, NavStatus* status) {
    navsearch_begin(request);
    NavStatus s = navsearch_run(1 << 30);
    if (status) *status = s;
    if (s == NAV_NONE) return -1;
    return navsearch_path(out, max);
}
