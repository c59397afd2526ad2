#include "server/world.h"

#include <cmath>
#include <mutex>
#include <queue>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "app/log.h"
#include "server/mapstream.h"
#include "world/map.h"
#include "world/mapgen.h"

// ---------------------------------------------------------------- loading

bool world_load_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        log_error("cannot open map file '%s'", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);

    MapStore loaded{};
    if (!mapstore_create(&loaded, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, bytes.data(), bytes.size())) {
        log_error("map file '%s' is not a valid 512 x 512 x 64 VXL map", path.c_str());
        mapstore_free(&loaded);
        return false;
    }
    {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        map = loaded;
    }
    mapstream_invalidate();
    log_info("loaded map '%s' (%zu bytes)", path.c_str(), bytes.size());
    return true;
}

void world_generate(uint32_t seed) {
    MapStore generated{};
    mapgen_generate(&generated, seed);
    {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        map = generated;
    }
    mapstream_invalidate();
    log_info("generated map from seed %u", seed);
}

// ---------------------------------------------------------------- queries

bool world_inside(int x, int y, int z) {
    return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_HEIGHT && z >= 0 && z < MAP_DEPTH;
}

bool world_is_solid(int x, int y, int z) {
    if (!world_inside(x, y, z)) return false;
    std::shared_lock lock(map_lock);
    return mapstore_is_solid(&map, x, y, z) != 0;
}

int world_ground_depth(int x, int y) {
    x = x < 0 ? 0 : x >= MAP_WIDTH ? MAP_WIDTH - 1 : x;
    y = y < 0 ? 0 : y >= MAP_HEIGHT ? MAP_HEIGHT - 1 : y;
    std::shared_lock lock(map_lock);
    for (int z = 0; z < MAP_DEPTH; z++)
        if (mapstore_is_solid(&map, x, y, z)) return z;
    return MAP_DEPTH - 1;
}

// Cells that block a line of sight: solid blocks and everything outside the
// map horizontally or below it; the sky above the map is open.
static bool sight_blocked(int x, int y, int z) {
    if (z < 0) return false;
    if (x < 0 || x >= MAP_WIDTH || y < 0 || y >= MAP_HEIGHT || z >= MAP_DEPTH) return true;
    return mapstore_is_solid(&map, x, y, z) != 0;
}

bool world_line_clear(WorldPoint a, WorldPoint b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
        !std::isfinite(b.y) || !std::isfinite(b.z))
        return false;
    float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    float p[3] = {a.x, a.y, a.z};
    int cell[3], end[3], step[3];
    float t_max[3], t_delta[3];
    const float q[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; i++) {
        cell[i] = (int)std::floor(p[i]);
        end[i] = (int)std::floor(q[i]);
        if (d[i] > 0) {
            step[i] = 1;
            t_delta[i] = 1.0f / d[i];
            t_max[i] = ((float)cell[i] + 1 - p[i]) / d[i];
        } else if (d[i] < 0) {
            step[i] = -1;
            t_delta[i] = -1.0f / d[i];
            t_max[i] = (p[i] - (float)cell[i]) / -d[i];
        } else {
            step[i] = 0;
            t_delta[i] = INFINITY;
            t_max[i] = INFINITY;
        }
    }
    int budget = std::abs(end[0] - cell[0]) + std::abs(end[1] - cell[1]) + std::abs(end[2] - cell[2]) + 1;
    if (budget > 4096) return false;
    std::shared_lock lock(map_lock);
    // The cells of both end points are the eyes and bodies themselves.
    for (int i = 0; i < budget; i++) {
        int axis = t_max[0] < t_max[1] ? (t_max[0] < t_max[2] ? 0 : 2) : (t_max[1] < t_max[2] ? 1 : 2);
        if (t_max[axis] > 1.0f) break;
        cell[axis] += step[axis];
        t_max[axis] += t_delta[axis];
        if (cell[0] == end[0] && cell[1] == end[1] && cell[2] == end[2]) break;
        if (sight_blocked(cell[0], cell[1], cell[2])) return false;
    }
    return true;
}

// ---------------------------------------------------------------- edits

static uint32_t store_colour(uint32_t packed) {
    uint32_t r = packed & 0xFF, g = (packed >> 8) & 0xFF, b = (packed >> 16) & 0xFF;
    return b | g << 8 | r << 16;
}

static bool remove_locked(int x, int y, int z) {
    if (!world_inside(x, y, z) || !mapstore_is_solid(&map, x, y, z)) return false;
    mapstore_set_air(&map, x, y, z);
    return true;
}

int world_build(int x, int y, int z, uint32_t colour) {
    if (!world_inside(x, y, z)) return 0;
    {
        std::unique_lock lock(map_lock);
        mapstore_set_block(&map, x, y, z, store_colour(colour));
    }
    mapstream_invalidate();
    return 1;
}

static int destroy_cells(const WorldCell* cells, int count) {
    WorldCell removed[27];
    int n = 0;
    {
        std::unique_lock lock(map_lock);
        for (int i = 0; i < count; i++)
            if (remove_locked(cells[i].x, cells[i].y, cells[i].z)) removed[n++] = cells[i];
    }
    if (n == 0) return 0;
    mapstream_invalidate();
    return n + world_remove_floating(removed, n);
}

int world_destroy(int x, int y, int z) {
    if (z >= MAP_DEPTH - 1) return 0;
    WorldCell c = {x, y, z};
    return destroy_cells(&c, 1);
}

int world_destroy_column(int x, int y, int z) {
    WorldCell cells[3];
    int n = 0;
    if (z < 61) cells[n++] = {x, y, z + 1};
    if (z < 62) cells[n++] = {x, y, z};
    if (z > 0 && z < 63) cells[n++] = {x, y, z - 1};
    return destroy_cells(cells, n);
}

int world_destroy_cube(int x, int y, int z) {
    WorldCell cells[27];
    int n = 0;
    for (int dz = 1; dz >= -1; dz--)
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
                int cx = x + dx, cy = y + dy, cz = z + dz;
                if (cz < 62 && cx >= 0 && cx < MAP_WIDTH && cy >= 0 && cy < MAP_HEIGHT && cz >= 0)
                    cells[n++] = {cx, cy, cz};
            }
    return destroy_cells(cells, n);
}

// ---------------------------------------------------------------- block lines

int world_count_empty(const WorldCell* cells, int count) {
    std::shared_lock lock(map_lock);
    int n = 0;
    for (int i = 0; i < count; i++)
        if (world_inside(cells[i].x, cells[i].y, cells[i].z) &&
            !mapstore_is_solid(&map, cells[i].x, cells[i].y, cells[i].z))
            n++;
    return n;
}

int world_build_line(const WorldCell* cells, int count, uint32_t colour) {
    int n = 0;
    {
        std::unique_lock lock(map_lock);
        for (int i = count - 1; i >= 0; i--) {
            const WorldCell& c = cells[i];
            if (!world_inside(c.x, c.y, c.z) || mapstore_is_solid(&map, c.x, c.y, c.z)) continue;
            mapstore_set_block(&map, c.x, c.y, c.z, store_colour(colour));
            n++;
        }
    }
    if (n) mapstream_invalidate();
    return n;
}

// ---------------------------------------------------------------- floating blocks

static uint32_t cell_key(int x, int y, int z) {
    return (uint32_t)x | (uint32_t)y << 9 | (uint32_t)z << 18;
}

// Searches the group of the solid block at (x, y, z), lowest blocks (greatest
// depth) first so that a grounded group is proven after a short walk; a
// group that never reaches the two bottom layers is removed.
static int remove_group_if_floating(int x, int y, int z) {
    std::unique_lock lock(map_lock);
    if (z >= MAP_DEPTH - 2 || !mapstore_is_solid(&map, x, y, z)) return 0;
    auto deeper_last = [](const WorldCell& a, const WorldCell& b) { return a.z < b.z; };
    std::priority_queue<WorldCell, std::vector<WorldCell>, decltype(deeper_last)> heap(deeper_last);
    std::unordered_map<uint32_t, WorldCell> visited;
    heap.push({x, y, z});
    visited.emplace(cell_key(x, y, z), WorldCell{x, y, z});
    static const int offsets[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}};
    while (!heap.empty()) {
        WorldCell c = heap.top();
        heap.pop();
        if (c.z >= MAP_DEPTH - 2) return 0;
        for (const auto& o : offsets) {
            int nx = c.x + o[0], ny = c.y + o[1], nz = c.z + o[2];
            if (!world_inside(nx, ny, nz)) continue;
            uint32_t key = cell_key(nx, ny, nz);
            if (visited.count(key) || !mapstore_is_solid(&map, nx, ny, nz)) continue;
            visited.emplace(key, WorldCell{nx, ny, nz});
            heap.push({nx, ny, nz});
        }
    }
    for (const auto& [key, c] : visited) mapstore_set_air(&map, c.x, c.y, c.z);
    return (int)visited.size();
}

int world_remove_floating(const WorldCell* removed, int count) {
    int total = 0;
    for (int i = 0; i < count; i++) {
        const WorldCell& c = removed[i];
        // The client's neighbour rule: no wrap across the edge, nothing
        // from the ground layers below.
        const WorldCell around[6] = {{c.x + 1, c.y, c.z}, {c.x - 1, c.y, c.z}, {c.x, c.y + 1, c.z},
                                     {c.x, c.y - 1, c.z}, {c.x, c.y, c.z + 1}, {c.x, c.y, c.z - 1}};
        for (const WorldCell& n : around) {
            if (!world_inside(n.x, n.y, n.z)) continue;
            if (n.z == c.z + 1 && c.z >= 61) continue;
            total += remove_group_if_floating(n.x, n.y, n.z);
        }
    }
    if (total) {
        mapstream_invalidate();
        log_debug("removed %d floating blocks", total);
    }
    return total;
}
