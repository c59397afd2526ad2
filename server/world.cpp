/*
 * Reads and edits the shared map on the server. Queries test cells through mapstore_is_solid under
 * a shared map_lock, while block edits go through set_cell, which converts coordinates and reports
 * the changed column. A removal first clears its own cells, then passes those that really were
 * solid to world_remove_floating, which drains the queue of support checks and adds the blocks
 * that fell to the count. Changes to the map are followed by mapstream_invalidate, once per batch
 * of cells rather than per cell.
 */
#include "server/world.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "base/file.h"
#include "base/log.h"
#include "server/mapstream.h"
#include "world/map.h"
#include "world/mapgen.h"

void (*world_column_changed)(int x, int y) = nullptr;

// ---------------------------------------------------------------- loading

bool world_load_file(const std::string& path) {
    size_t size = 0;
    uint8_t* bytes = file_try_load(path.c_str(), &size);
    if (!bytes) {
        log_error("cannot open map file '%s'", path.c_str());
        return false;
    }
    // The file is decoded into a separate store, so a bad file leaves the running map as it was.
    // Only the failure path frees this store; after map_replace it is left alone here.
    MapStore loaded{};
    int complete = mapstore_create(&loaded, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, bytes, size);
    free(bytes);
    if (!complete) {
        log_error("map file '%s' is not a valid 512 x 512 x 64 VXL map", path.c_str());
        mapstore_free(&loaded);
        return false;
    }
    map_replace(&loaded);
    mapstream_invalidate();
    log_info("loaded map '%s' (%zu bytes)", path.c_str(), size);
    return true;
}

void world_generate(uint32_t seed) {
    MapStore generated{};
    mapgen_generate(&generated, seed);
    map_replace(&generated);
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
    // Depth grows downwards, so the scan from 0 finds the topmost solid block: a roof or bridge
    // counts as ground, not the floor beneath it.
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
    // Walks the grid cell by cell, with t running from 0 at a to 1 at b. From x = 0.5 to 3.5 with
    // y and z constant, t_delta is 1/3 and the first border lies at t = 1/6; cells 1 and 2 are
    // tested, and reaching cell 3, the end, stops the walk.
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
            // An axis without movement gets an infinite t_max, so it is not stepped while another
            // axis still has a border before b. If both points are equal, the loop ends at once
            // and the line is clear.
            step[i] = 0;
            t_delta[i] = INFINITY;
            t_max[i] = INFINITY;
        }
    }
    int budget = std::abs(end[0] - cell[0]) + std::abs(end[1] - cell[1]) + std::abs(end[2] - cell[2]) + 1;
    // Very long segments count as blocked, which bounds the time map_lock is held.
    if (budget > 4096) return false;
    std::shared_lock lock(map_lock);
    // The cells of both end points are the eyes and bodies themselves.
    for (int i = 0; i < budget; i++) {
        // One axis moves per step, so successive cells share a face. On a tie the later axis goes
        // first: a line through an x/y edge also tests the cell beside that edge.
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

// Edits go through the map module, which keeps the client's colour order and
// edit rules; its cell arguments are world coordinates (x, height, map y).
static void set_cell(int x, int y, int z, uint32_t colour) {
    // Depth is turned into height: z = 0 becomes 63 and z = 62 becomes 1.
    map_edit_block(x, MAP_DEPTH - 1 - z, y, colour);
    if (world_column_changed) world_column_changed(x, y);
}

int world_build(int x, int y, int z, uint32_t colour) {
    if (!world_inside(x, y, z)) return 0;
    set_cell(x, y, z, colour & 0xFFFFFF);
    mapstream_invalidate();
    return 1;
}

// Callers pass at most 27 cells, the size of removed. Cells outside the map or already empty are
// skipped, so a repeated cell counts once.
static int destroy_cells(const WorldCell* cells, int count) {
    WorldCell removed[27];
    int n = 0;
    for (int i = 0; i < count; i++) {
        const WorldCell& c = cells[i];
        if (!world_is_solid(c.x, c.y, c.z)) continue;
        set_cell(c.x, c.y, c.z, MAP_AIR);
        removed[n++] = c;
    }
    if (n == 0) return 0;
    mapstream_invalidate();
    // The support search starts only after the whole batch is gone, so it sees the final hole
    // instead of intermediate states.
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
    // The conditions keep each removed cell at depth 61 or above: z = 61 yields 61 and 60, z = 62
    // yields only 61.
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
                // Bounds are checked per cell, so a cube at the map's edge is cut rather than
                // refused. Centred at z = 61 away from the sides, it loses its lowest layer and
                // keeps 18 cells.
                if (cz < 62 && cx >= 0 && cx < MAP_WIDTH && cy >= 0 && cy < MAP_HEIGHT && cz >= 0)
                    cells[n++] = {cx, cy, cz};
            }
    return destroy_cells(cells, n);
}

// ---------------------------------------------------------------- block lines

int world_count_empty(const WorldCell* cells, int count) {
    // The lock covers the whole count, so the loop calls mapstore_is_solid directly;
    // world_is_solid would lock the same mutex again on this thread, which std::shared_mutex does
    // not allow.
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
    for (int i = count - 1; i >= 0; i--) {
        const WorldCell& c = cells[i];
        // Solidity is read again for each cell after the previous edit, so a cell listed twice is
        // set and counted once.
        if (!world_inside(c.x, c.y, c.z) || world_is_solid(c.x, c.y, c.z)) continue;
        set_cell(c.x, c.y, c.z, colour & 0xFFFFFF);
        n++;
    }
    if (n) mapstream_invalidate();
    return n;
}

// ---------------------------------------------------------------- floating blocks

void world_floating_init() {
    // The support test runs here, in the edit's own step, instead of on the
    // client's worker thread: the next packet already sees the settled map.
    map_falling_init(false);
}

int world_remove_floating(const WorldCell* removed, int count) {
    for (int i = 0; i < count; i++) {
        const WorldCell& c = removed[i];
        map_check_floating(c.x, MAP_DEPTH - 1 - c.z, c.y);
    }
    int total = 0;
    // The count is tested before each take, so the loop ends when the queue is empty instead of
    // waiting for an entry.
    while (blocking_queue_count(&block_check_queue) > 0) {
        BlockPosition p;
        blocking_queue_take(&block_check_queue, &p);
        FallingPiece piece{};
        // The clients make their own falling pieces from the same edit; the
        // server only needs the blocks gone, so it builds no mesh.
        if (!falling_block_check(p.x, p.y, p.z, &piece, false)) continue;
        total += piece.block_count;
        if (world_column_changed)
            hashmap_for_each(&piece.blocks, [](void* k, void*) {
                // The key's z part is the map's y, since the map module uses z for the second
                // horizontal axis. The hook runs per block, so a column can be reported several
                // times.
                uint32_t key = *(uint32_t*)k;
                world_column_changed(map_key_x(key), map_key_z(key));
            });
        hashmap_free(&piece.blocks);
        tesselator_free(&piece.tesselator);
    }
    if (total) {
        mapstream_invalidate();
        log_debug("removed %d floating blocks", total);
    }
    return total;
}
