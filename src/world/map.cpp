/*
 * Holds the game's single map behind a reader-writer lock and carries blocks that lose their
 * support from the edit to their debris. A removal reported to map_check_floating queues its solid
 * neighbours; the worker searches the group around each and, if nothing ties it to the ground,
 * cuts it out of the map and hands it over as a FallingPiece through a second queue.
 * falling_blocks_update then moves, bounces and breaks up the pieces. Queries use map coordinates
 * (z down), edits and pieces world coordinates (y up), so calls between them pass (x, z, 63 - y).
 * map_falling_init must run before the queues are used.
 */
#include "world/map.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "world/chunk.h"

MapStore map;
std::shared_mutex map_lock;

HashMap block_damage;
BlockingQueue& block_check_queue = *new BlockingQueue();
BlockingQueue& falling_block_queue = *new BlockingQueue();
LockedList falling_pieces;

namespace {
FallingPieceHooks falling_hooks = {nullptr, nullptr, nullptr};
}  // namespace

// The hooks are copied without a lock, so set them before the updates that read them run, or on
// the same thread.
void map_set_falling_hooks(FallingPieceHooks hooks) {
    falling_hooks = hooks;
}

// The empty map: one solid floor layer at the bottom in the default colour,
// the same store as mapstore_create without data gives (one edit per column,
// which took tens of milliseconds of start-up). Read from a VXL stream of
// that floor instead: per column one span with the one bottom colour.
static void create_floor(MapStore* store) {
    const size_t columns = size_t(MAP_WIDTH) * MAP_HEIGHT;
    std::vector<uint8_t> vxl(columns * 8);
    // A VXL span header followed by one colour: 0 marks the column's last span, the coloured run
    // starts and ends at z = 63, and the fourth byte is 0. The colour follows low byte first. At 8
    // bytes a column the stream takes 512 * 512 * 8 = 2097152 bytes.
    const uint8_t column[8] = {0, MAP_DEPTH - 1, MAP_DEPTH - 1, 0, uint8_t(MAPSTORE_DEFAULT_COLOR),
                               uint8_t(MAPSTORE_DEFAULT_COLOR >> 8), uint8_t(MAPSTORE_DEFAULT_COLOR >> 16),
                               uint8_t(MAPSTORE_DEFAULT_COLOR >> 24)};
    for (size_t c = 0; c < columns; c++) std::memcpy(&vxl[c * 8], column, sizeof column);
    if (!mapstore_create(store, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, vxl.data(), vxl.size())) {
        // If the stream cannot be loaded, the store is released and built again without data,
        // which gives the same floor more slowly.
        mapstore_free(store);
        mapstore_create(store, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, nullptr, 0);
    }
}

void map_init() {
    MapStore fresh{};
    create_floor(&fresh);
    map_replace(&fresh);
}

void map_replace(MapStore* fresh) {
    MapStore old;
    {
        // The lock covers only two struct copies. Freeing the old store waits until after the
        // block, so readers are not held up by it.
        std::unique_lock lock(map_lock);
        old = map;
        map = *fresh;
    }
    // The map now owns the arrays that fresh pointed to; clearing it keeps the caller from freeing
    // or editing them through the old handle.
    memset(fresh, 0, sizeof(*fresh));
    mapstore_free(&old);
}

// ---------------------------------------------------------------- queries

int map_is_solid(int x, int y, int z) {
    std::shared_lock lock(map_lock);
    return mapstore_is_solid(&map, x, y, z);
}

uint32_t map_get_color(int x, int y, int z) {
    std::shared_lock lock(map_lock);
    return mapstore_get_color(&map, x, y, z);
}

int map_cell_floor(float v) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN also ends
    // here and never reaches the int conversion, which would be undefined for it.
    if (!(v > -1e9f)) return -1000000000;
    if (v > 1e9f) return 1000000000;
    // floorf is needed because a plain cast rounds towards zero: -0.5 belongs to cell -1, not to
    // cell 0.
    return (int)floorf(v);
}

int map_is_solid_clamped(int x, int y, int z) {
    // One shift only: -1 becomes 511 and 512 becomes 0, but -600 becomes -88 and is still outside
    // when map_is_solid gets it.
    if (x < 0) x += MAP_WIDTH;
    else if (x >= MAP_WIDTH) x -= MAP_WIDTH;
    if (y < 0) y += MAP_HEIGHT;
    else if (y >= MAP_HEIGHT) y -= MAP_HEIGHT;
    if (z < 0) return 0;
    if (z == MAP_DEPTH - 1) z = MAP_DEPTH - 2;
    else if (z >= MAP_DEPTH) return 1;
    return map_is_solid(x, y, z);
}

// ---------------------------------------------------------------- edits

static bool world_inside(int x, int y, int z) {
    // World y is the height and world z is map y, hence z is tested against MAP_HEIGHT and y
    // against MAP_DEPTH.
    return x >= 0 && x < MAP_WIDTH && z >= 0 && z < MAP_HEIGHT && y >= 0 && y < MAP_DEPTH;
}

void map_edit_block(int x, int y, int z, uint32_t color) {
    if (!world_inside(x, y, z)) return;
    {
        std::unique_lock lock(map_lock);
        // The test uses all 32 bits before the mask is applied, so white (0x00FFFFFF) still places
        // a block. Placed colours go from red in the low byte to the store's blue in the low byte:
        // 0x0000FF is stored as 0xFF0000.
        if (color == MAP_AIR)
            mapstore_set_air(&map, x, z, 63 - y);
        else
            mapstore_set_block(&map, x, z, 63 - y, map_color_swap(color & 0xFFFFFF));
    }
    // Marking has to follow the edit. The other way round, a flush in between could have a worker
    // mesh the old voxels and clear the mark, leaving the change undrawn.
    chunk_mark_dirty(x, z);
}

void map_queue_block_check(int x, int y, int z) {
    BlockPosition p = {x, y, z};
    blocking_queue_put(&block_check_queue, &p);
}

void map_check_floating(int x, int y, int z) {
    auto check = [](int nx, int ny, int nz) {
        // Only solid neighbours are worth a search. The swap turns world (5, 10, 7) into map cell
        // (5, 7, 53).
        if (map_is_solid(nx, nz, 63 - ny)) map_queue_block_check(nx, ny, nz);
    };
    if (x + 1 < MAP_WIDTH) check(x + 1, y, z);
    if (x > 0) check(x - 1, y, z);
    if (z + 1 < MAP_HEIGHT) check(x, y, z + 1);
    if (z > 0) check(x, y, z - 1);
    if (y > 2) check(x, y - 1, z);
    if (y + 1 < MAP_DEPTH) check(x, y + 1, z);
}

// ---------------------------------------------------------------- support search

namespace {

// Min-heap of packed keys ordered by their low byte (world y): the search
// walks downwards first, so a grounded group is usually proven supported
// after a short walk.
struct KeyHeap {
    uint32_t* keys = nullptr;
    unsigned count = 0;
    unsigned capacity = 0;

    bool init() {
        capacity = 256;
        keys = (uint32_t*)malloc(capacity * sizeof(uint32_t));
        return keys != nullptr;
    }
    void release() {
        free(keys);
        keys = nullptr;
        count = capacity = 0;
    }
    // Returns false when the array cannot grow; the old array and its keys then stay valid, so
    // release still works.
    bool push(uint32_t key) {
        if (count == capacity) {
            uint32_t* grown = (uint32_t*)realloc(keys, (size_t)capacity * 2 * sizeof(uint32_t));
            if (!grown) return false;
            keys = grown;
            capacity *= 2;
        }
        unsigned i = count++;
        // Moves parents with a higher y down into the gap until the new key fits. Equal heights
        // stop the climb, so their order is not defined.
        while (i > 0) {
            unsigned parent = (i - 1) / 2;
            if ((keys[parent] & 0xFF) <= (key & 0xFF)) break;
            keys[i] = keys[parent];
            i = parent;
        }
        keys[i] = key;
        return true;
    }
    // The heap must not be empty. The last key fills the gap left at the root by moving smaller
    // children up: with heights 3, 5, 9 it returns 3 and leaves 5, 9.
    uint32_t pop() {
        uint32_t top = keys[0];
        uint32_t last = keys[--count];
        unsigned i = 0;
        for (;;) {
            unsigned child = 2 * i + 1;
            if (child >= count) break;
            if (child + 1 < count && (keys[child + 1] & 0xFF) < (keys[child] & 0xFF)) child++;
            if ((last & 0xFF) <= (keys[child] & 0xFF)) break;
            keys[i] = keys[child];
            i = child;
        }
        if (count > 0) keys[i] = last;
        return top;
    }
};

// Blocks are connected through shared faces only; touching at an edge or corner does not hold a
// group together.
const int NEIGHBOURS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Visit order of the faces of a piece's block: neighbour offset, face of the
// tesselator's cube and shade factor.
struct PieceFace {
    int dx, dy, dz;
    int face;
    float shade;
};
const PieceFace PIECE_FACES[6] = {
    {0, -1, 0, 2, 0.5f}, {0, 1, 0, 3, 1.0f},  {0, 0, -1, 4, 0.7f},
    {0, 0, 1, 5, 0.6f},  {-1, 0, 0, 0, 0.9f}, {1, 0, 0, 1, 0.8f},
};

// Emits only faces with no neighbour inside the piece itself, so faces that touched the map before
// are drawn too. Vertices are relative to the pivot, which makes the piece turn about its middle.
void build_piece_mesh(FallingPiece* piece) {
    tesselator_create(&piece->tesselator, TESSELATOR_VERTEX_F32, 0);
    hashmap_for_each(&piece->blocks, [&](void* k, void* v) {
        uint32_t key = *(uint32_t*)k;
        uint32_t color = *(uint32_t*)v;
        int bx = map_key_x(key), by = map_key_y(key), bz = map_key_z(key);
        float r = (float)(color & 0xFF), g = (float)(color >> 8 & 0xFF),
              b = (float)(color >> 16 & 0xFF);
        for (const PieceFace& f : PIECE_FACES) {
            int nx = bx + f.dx, ny = by + f.dy, nz = bz + f.dz;
            // Neighbours outside the packed ranges cannot be in the piece.
            bool inside = nx >= 0 && nx < 4096 && ny >= 0 && ny < 256 && nz >= 0 && nz < 4096;
            if (inside) {
                uint32_t nkey = map_block_key(nx, ny, nz);
                if (hashmap_get(&piece->blocks, &nkey)) continue;
            }
            // Each channel is scaled and truncated on its own, so red 200 on the underside (0.5)
            // becomes 100. Alpha is 204 on every face.
            uint32_t shaded = (uint32_t)(r * f.shade) | (uint32_t)(g * f.shade) << 8 |
                              (uint32_t)(b * f.shade) << 16 | 204u << 24;
            tesselator_set_color(&piece->tesselator, shaded);
            tesselator_add_cube_face(&piece->tesselator, f.face, bx - piece->pivot[0],
                                     by - piece->pivot[1], bz - piece->pivot[2], 1.0f);
        }
    });
}

void release_piece(FallingPiece* p) {
    hashmap_free(&p->blocks);
    // The geometry lives either in the uploaded mesh or in the tesselator, and mesh_created tells
    // which of the two to release.
    if (p->mesh_created) {
        if (falling_hooks.release_mesh) falling_hooks.release_mesh(&p->mesh);
    } else
        tesselator_free(&p->tesselator);
}

}  // namespace

int falling_block_check(int x, int y, int z, FallingPiece* out, bool with_mesh) {
    if (y < 2) return 0;  // the two bottom layers are ground
    if (!world_inside(x, y, z) || !map_is_solid(x, z, 63 - y)) return 0;

    KeyHeap heap;
    HashMap visited;
    // If the heap fails, the table is never created; if the table fails, the heap must still be
    // released. release copes with both, since free accepts null.
    if (!heap.init() || hashmap_create(&visited, 256) != 0) {
        log_error("Falling block search: out of memory");
        heap.release();
        return 0;
    }
    visited.key_size = sizeof(uint32_t);
    visited.value_size = sizeof(uint32_t);
    visited.hash = hash_int;
    visited.equal = equal_int;

    uint32_t start = map_block_key(x, y, z);
    uint32_t start_color = map_color_swap(map_get_color(x, z, 63 - y));
    heap.push(start);
    // Blocks enter visited when they are pushed, not when popped, so each is in the heap at most
    // once. The table also collects the colours, because it becomes the piece's block table.
    bool ok = hashmap_put(&visited, &start, &start_color) >= 0;

    bool supported = false;
    while (ok && heap.count > 0) {
        uint32_t key = heap.pop();
        int bx = map_key_x(key), by = map_key_y(key), bz = map_key_z(key);
        // Reaching either ground layer proves support and ends the walk. From y = 10 on a plain
        // column standing on the floor, that takes ten pops, 10 down to 1.
        if (by <= 1) {
            supported = true;
            break;
        }
        for (const auto& n : NEIGHBOURS) {
            int nx = bx + n[0], ny = by + n[1], nz = bz + n[2];
            // This must come before packing: a coordinate of -1 would spill into the other fields
            // of the key.
            if (!world_inside(nx, ny, nz)) continue;
            uint32_t nkey = map_block_key(nx, ny, nz);
            if (hashmap_get(&visited, &nkey)) continue;
            if (!map_is_solid(nx, nz, 63 - ny)) continue;
            uint32_t color = map_color_swap(map_get_color(nx, nz, 63 - ny));
            if (!heap.push(nkey) || hashmap_put(&visited, &nkey, &color) < 0) {
                ok = false;
                break;
            }
        }
    }
    heap.release();
    if (!ok) {
        // Rather leave a group hanging than drop part of it.
        log_error("Falling block search: out of memory, group left in place");
        hashmap_free(&visited);
        return 0;
    }
    if (supported) {
        hashmap_free(&visited);
        return 0;
    }

    // The start block is in the table, so count is at least 1 and the division below is defined.
    double sum[3] = {0, 0, 0};
    int count = 0;
    hashmap_for_each(&visited, [&](void* k, void*) {
        uint32_t key = *(uint32_t*)k;
        int bx = map_key_x(key), by = map_key_y(key), bz = map_key_z(key);
        sum[0] += bx;
        sum[1] += by;
        sum[2] += bz;
        count++;
    });
    // The group is cut out only after the whole search has failed to find ground. Each call takes
    // map_lock exclusively and marks chunks, so no map lock may be held here.
    hashmap_for_each(&visited, [&](void* k, void*) {
        uint32_t key = *(uint32_t*)k;
        int bx = map_key_x(key), by = map_key_y(key), bz = map_key_z(key);
        if (bx < MAP_WIDTH && bz < MAP_HEIGHT && by < MAP_DEPTH) map_edit_block(bx, by, bz, MAP_AIR);
    });

    memset(out, 0, sizeof(*out));
    // A plain struct copy that passes ownership of the table to the piece; visited must not be
    // freed after this.
    out->blocks = visited;
    for (int a = 0; a < 3; a++) {
        // The 0.5 moves from block corners to centres: blocks at x = 10 and 11 have mean 10.5 and
        // pivot 11, the middle of the span 10 to 12.
        out->pivot[a] = (float)(sum[a] / count) + 0.5f;
        out->position[a] = out->pivot[a];
    }
    out->block_count = count;
    out->spin = rand() % 4;
    out->mesh_created = 0;
    if (with_mesh) build_piece_mesh(out);
    return 1;
}

void falling_block_worker() {
    for (;;) {
        BlockPosition p;
        blocking_queue_take(&block_check_queue, &p);
        if (p.y == MAP_WORKER_STOP) return;
        FallingPiece piece;
        // A piece the queue cannot take is freed; its blocks are gone either way.
        if (falling_block_check(p.x, p.y, p.z, &piece) &&
            !blocking_queue_put(&falling_block_queue, &piece))
            release_piece(&piece);
    }
}

void map_falling_init(bool start_worker) {
    if (hashmap_create(&block_damage, 16) != 0) check_alloc_failed("map_falling_init", __LINE__);
    block_damage.key_size = sizeof(uint32_t);
    block_damage.value_size = sizeof(BlockDamage);
    block_damage.hash = hash_int;
    block_damage.equal = equal_int;
    if (!locked_list_create(&falling_pieces, sizeof(FallingPiece), 32) ||
        !blocking_queue_create(&block_check_queue, sizeof(BlockPosition), 16) ||
        !blocking_queue_create(&falling_block_queue, sizeof(FallingPiece), 16))
        check_alloc_failed("map_falling_init", __LINE__);
    // Started last, because the worker waits on the block-check queue at once and needs both
    // queues ready.
    if (start_worker) std::thread(falling_block_worker).detach();
}

// ---------------------------------------------------------------- falling pieces

namespace {

// The piece's transform: translation to its position, then rotation by angle
// x about the x axis, then by angle y about the y axis.
struct PieceTransform {
    float m[3][3];
    float t[3];

    explicit PieceTransform(const FallingPiece* p) {
        const double pi = 3.141592653589793;
        float ax = (float)(p->angle_x * pi / 180.0), ay = (float)(p->angle_y * pi / 180.0);
        float cx = cosf(ax), sx = sinf(ax), cy = cosf(ay), sy = sinf(ay);
        // Rx * Ry
        m[0][0] = cy;       m[0][1] = 0;   m[0][2] = sy;
        m[1][0] = sx * sy;  m[1][1] = cx;  m[1][2] = -sx * cy;
        m[2][0] = -cx * sy; m[2][1] = sx;  m[2][2] = cx * cy;
        t[0] = p->position[0];
        t[1] = p->position[1];
        t[2] = p->position[2];
    }
    // in and out must be different arrays, since out is written while in is still being read. With
    // angle_y = 90 and angle_x = 0, (1, 0, 0) turns into (0, 0, -1) before the translation.
    void apply(const float in[3], float out[3]) const {
        for (int r = 0; r < 3; r++)
            out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + t[r];
    }
};

// Turns 75 degrees a second about both axes, with the signs taken from spin: spin 1 increases
// angle_x and decreases angle_y.
void turn(FallingPiece* p, float dt) {
    p->angle_x += (p->spin & 1) ? dt * 75.0f : -dt * 75.0f;
    p->angle_y += (p->spin & 2) ? dt * 75.0f : -dt * 75.0f;
}

}  // namespace

int falling_piece_update(FallingPiece* p, float dt, float now) {
    // Velocity counts in units of 32 blocks per second, so this is a downward pull of 32 blocks
    // per second squared.
    p->velocity[1] -= dt;
    PieceTransform tr(p);

    bool hit = false;
    hashmap_for_each(&p->blocks, [&](void* k, void*) {
        // The callback cannot end the iteration, so after the first hit it skips the map lookups
        // for the remaining blocks.
        if (hit) return;
        uint32_t key = *(uint32_t*)k;
        float local[3] = {
            map_key_x(key) - p->pivot[0] + 0.5f + dt * p->velocity[0] * 32.0f,
            map_key_y(key) - p->pivot[1] + 0.5f + dt * p->velocity[1] * 32.0f,
            map_key_z(key) - p->pivot[2] + 0.5f + dt * p->velocity[2] * 32.0f,
        };
        float w[3];
        tr.apply(local, w);
        if (map_is_solid((int)w[0], (int)w[2], 63 - (int)w[1])) hit = true;
    });

    if (!hit) {
        // The position advances only on a step without a hit; a bounce changes the velocity and
        // leaves the piece where it was.
        for (int a = 0; a < 3; a++) p->position[a] += dt * p->velocity[a] * 32.0f;
        turn(p, dt);
        return 0;
    }

    // Steps through the four turning directions, 3 going back to 0, so each bounce changes the
    // tumble.
    p->spin = (p->spin + 1) % 4;
    p->velocity[0] *= 0.85f;
    p->velocity[1] *= -0.85f;
    p->velocity[2] *= 0.85f;
    if (falling_hooks.sound) falling_hooks.sound(FALLING_SOUND_BOUNCE, p->position);

    // A rebound slower than 0.1 counts as landing: hitting at -0.2 leaves 0.17 and flies on,
    // hitting at -0.1 leaves 0.085 and breaks up.
    if (fabsf(p->velocity[1]) >= 0.1f) {
        turn(p, dt);
        return 0;
    }

    hashmap_for_each(&p->blocks, [&](void* k, void* v) {
        uint32_t key = *(uint32_t*)k;
        uint32_t color = *(uint32_t*)v & 0xFFFFFF;
        float local[3] = {map_key_x(key) - p->pivot[0] + 0.5f, map_key_y(key) - p->pivot[1] + 0.5f,
                          map_key_z(key) - p->pivot[2] + 0.5f};
        float w[3];
        tr.apply(local, w);
        if (falling_hooks.debris) falling_hooks.debris(w, color, now);
    });
    // Must follow the debris loop, which reads the blocks. The caller may not use the piece's
    // table or mesh after a return of 1.
    release_piece(p);
    return 1;
}

void falling_blocks_update(float dt, float now) {
    // Taking only the pieces counted here keeps the main loop from blocking on an empty queue;
    // later arrivals wait for the next call.
    unsigned ready = blocking_queue_count(&falling_block_queue);
    for (unsigned i = 0; i < ready; i++) {
        FallingPiece piece;
        blocking_queue_take(&falling_block_queue, &piece);
        if (falling_hooks.sound) falling_hooks.sound(FALLING_SOUND_DEBRIS, piece.position);
        if (!locked_list_add(&falling_pieces, &piece)) release_piece(&piece);
    }
    // Pieces just added get their first step in this same call. The callback answers true for a
    // landed piece, whose resources falling_piece_update has already released.
    locked_list_iterate<FallingPiece>(&falling_pieces, [&](FallingPiece* p) {
        return falling_piece_update(p, dt, now) == 1;
    });
}
