#include "world/chunk.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "world/map.h"

// ================================================================ state

Chunk chunks[CHUNK_COUNT];
// Both queues are allocated once and not destroyed at exit, so a detached worker that is still
// waiting on one does not see it torn down under it.
BlockingQueue& chunk_work_queue = *new BlockingQueue();
BlockingQueue& chunk_result_queue = *new BlockingQueue();

namespace {

HashMap dirty_set;  // Chunk* -> ChunkJob
// Held for every access to dirty_set, including the whole flush, so a mark lands either in the
// flush under way or in the next one.
std::mutex dirty_lock;

constexpr unsigned QUEUE_CAPACITY = 1024;
constexpr unsigned DIRTY_BUCKETS = 64;
constexpr int MAX_WORKERS = 16;

// Columns the meshers read around a chunk: one on each side, and nine
// towards lower map y for the sky shade.
constexpr int READ_BEFORE_X = 1, READ_AFTER_X = 1;
// The nine rows match the shade loop in chunk_mesh_voxels, which reads y - 1 down to y - 9. A
// longer loop needs a larger value here, or Occupancy is indexed before its first row.
constexpr int READ_BEFORE_Y = 9, READ_AFTER_Y = 1;

// "map ready": the chunks of the newest map not uploaded yet, and since when
// the map is awaited (main thread, but guarded: cheap and safe).
std::mutex ready_lock;
bool ready_waiting[CHUNK_COUNT];
// Equals the number of true flags in ready_waiting; the two change together under ready_lock.
int ready_left = 0;
bool ready_origin_set = false;
std::chrono::steady_clock::time_point ready_origin;

void note_uploaded(int index) {
    {
        std::lock_guard<std::mutex> guard(ready_lock);
        if (!ready_waiting[index]) return;
        ready_waiting[index] = false;
        if (--ready_left > 0) return;
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ready_origin);
        log_info("map ready in %d ms", (int)ms.count());
        ready_origin_set = false;
    }
    // Meshing the whole map leaves tens of megabytes free in the workers'
    // heaps, which keep up to the trim threshold each; they go back to the
    // system once the map is in, not at every remesh of a few chunks.
    malloc_trim(0);
}

// Workers read settings while another thread may change them, so the int is read atomically.
// Relaxed order is enough because no other data is published through the value.
int read_setting(int& value) {
    return std::atomic_ref<int>(value).load(std::memory_order_relaxed);
}

void create_dirty_set(unsigned buckets) {
    if (hashmap_create(&dirty_set, buckets) != 0) {
        log_error("Could not create the dirty-chunk set");
        return;
    }
    // The key is the pointer value itself, hashed and compared as bytes, so marking one chunk many
    // times between flushes leaves a single job.
    dirty_set.key_size = sizeof(Chunk*);
    dirty_set.value_size = sizeof(ChunkJob);
    dirty_set.hash = hash_bytes;
    dirty_set.equal = equal_bytes;
}

void mark(int cx, int cz) {
    Chunk* chunk = &chunks[cz * CHUNKS_PER_SIDE + cx];
    ChunkJob job{cx, cz, chunk};
    std::lock_guard<std::mutex> guard(dirty_lock);
    // A set that could not be created has no buckets; marks are then dropped instead of writing
    // into it.
    if (dirty_set.buckets) hashmap_put(&dirty_set, &chunk, &job);  // failure: not remeshed
}

}  // namespace

// ================================================================ chunk table and queues

void chunk_init() {
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            Chunk* c = &chunks[cy * CHUNKS_PER_SIDE + cx];
            *c = {};
            // The same height max_height_of gives a chunk without voxels.
            c->max_height = 1;
            c->cx = cx;
            c->cy = cy;
        }
    // Queues that already have storage mean a repeated call: they are emptied and kept, since
    // workers may be waiting on them, and only the dirty set is built anew.
    if (chunk_work_queue.data) {
        // Results still queued own their vertices and overview tiles.
        blocking_queue_clear(&chunk_work_queue);
        ChunkResult stale;
        // Testing the count before each take keeps this from blocking only while no other thread
        // takes results, so a repeated call belongs on the thread that uploads.
        while (blocking_queue_count(&chunk_result_queue) > 0) {
            blocking_queue_take(&chunk_result_queue, &stale);
            chunk_result_free(&stale);
        }
        std::lock_guard<std::mutex> guard(dirty_lock);
        hashmap_free(&dirty_set);
        create_dirty_set(DIRTY_BUCKETS);
        return;
    }
    if (!blocking_queue_create(&chunk_work_queue, sizeof(ChunkJob), QUEUE_CAPACITY) ||
        !blocking_queue_create(&chunk_result_queue, sizeof(ChunkResult), QUEUE_CAPACITY))
        check_alloc_failed("blocking_queue_create", __LINE__);
    create_dirty_set(DIRTY_BUCKETS);
}

// Maps usable processors to workers: 1 to 3 give 1, 8 gives 4, 31 gives 15, and 32 or more give
// the maximum of 16.
int chunk_worker_count(int n) {
    if (n > 31) return MAX_WORKERS;
    if (n > 3) return n / 2;
    return 1;
}

// Marks the chunk holding the column and each neighbour whose mesh looks at it across a border.
// The z here is the map's y. For example, x = 16, z = 20 is local (0, 4) in chunk (1, 1), so chunk
// (0, 1) is marked as well.
void chunk_mark_dirty(int x, int z) {
    // Edits are range-checked before they get here; a stray position must not
    // index outside the chunk table.
    if (x < 0 || z < 0 || x >= CHUNKS_PER_SIDE * CHUNK_SIZE || z >= CHUNKS_PER_SIDE * CHUNK_SIZE) return;
    int cx = x / CHUNK_SIZE, cz = z / CHUNK_SIZE;
    int mx = x % CHUNK_SIZE, mz = z % CHUNK_SIZE;
    const int last = CHUNKS_PER_SIDE - 1;
    mark(cx, cz);
    if (mx == 0 && x > 0) mark(cx - 1, cz);
    if (mz == 0 && z > 0) mark(cx, cz - 1);
    if (mx == 15 && x <= 510) mark(cx + 1, cz);
    if (mz == 15 && z <= 510) mark(cx, cz + 1);
    // A face tests only the cell straight in front of it, but ambient occlusion also reads corner
    // cells, so a column in a chunk's corner then affects the diagonal chunk too.
    if (read_setting(settings.ambient_occlusion)) {
        if (mx == 0 && mz == 0 && x > 0 && z > 0) mark(cx - 1, cz - 1);
        if (mx == 15 && mz == 15 && x <= 510 && z <= 510) mark(cx + 1, cz + 1);
        if (mx == 0 && x > 0 && mz == 15 && z <= 510) mark(cx - 1, cz + 1);
        if (mx == 15 && x <= 510 && mz == 0 && z > 0) mark(cx + 1, cz - 1);
    }
    // The map wraps, so a column on its outer edge borders the chunk on the opposite side. The
    // tests above leave these cases out because cx - 1 or cx + 1 would fall outside the table.
    if (x == 0) mark(last, cz);
    if (x == 511) mark(0, cz);
    if (z == 0) mark(cx, last);
    if (z == 511) mark(cx, 0);
}

void chunk_flush_dirty() {
    std::lock_guard<std::mutex> guard(dirty_lock);
    if (!dirty_set.buckets || dirty_set.count == 0) return;
    Chunk* keys[CHUNK_COUNT];
    int n = 0;
    // Keys are copied out during the walk and removed afterwards, so the table does not change
    // while it is being iterated. Keys are distinct pointers into the chunk table, so CHUNK_COUNT
    // slots hold them all.
    hashmap_for_each(&dirty_set, [&](void* key, void* value) {
        blocking_queue_put(&chunk_work_queue, value);
        if (n < CHUNK_COUNT) memcpy(&keys[n++], key, sizeof(Chunk*));
    });
    for (int i = 0; i < n; i++) hashmap_remove(&dirty_set, &keys[i]);
    hashmap_resize(&dirty_set, 8);
}

// Starts the clock for the "map ready" message. A nonzero restart moves the origin to now; with
// zero, a clock already running keeps its earlier origin.
void chunk_map_awaited(int restart) {
    std::lock_guard<std::mutex> guard(ready_lock);
    if (restart || !ready_origin_set) ready_origin = std::chrono::steady_clock::now();
    ready_origin_set = true;
}

void chunk_remesh_all() {
    {
        // An origin set by chunk_map_awaited is kept, so the logged time includes the wait for the
        // map and not just the meshing.
        std::lock_guard<std::mutex> guard(ready_lock);
        if (!ready_origin_set) ready_origin = std::chrono::steady_clock::now();
        ready_origin_set = true;
        for (bool& w : ready_waiting) w = true;
        ready_left = CHUNK_COUNT;
    }
    // Jobs still waiting are superseded, since every chunk is queued again below.
    blocking_queue_clear(&chunk_work_queue);
    // Queues square rings from the centre of the map outwards, so the middle is meshed first. Ring
    // k spans lo to hi on both axes: k = 0 covers chunks 15 and 16, k = 1 covers 14 to 17.
    for (int k = 0; k < CHUNKS_PER_SIDE / 2; k++) {
        int lo = 15 - k, hi = 16 + k;
        for (int t = 0; t <= 2 * k + 1; t++) {
            // One step along each of the four sides at once. The sides share their end points, so
            // a corner chunk is queued twice; k = 0 makes eight jobs for four chunks.
            const int order[4][2] = {{lo + t, lo}, {lo + t, hi}, {lo, lo + t}, {hi, lo + t}};
            for (const auto& p : order) {
                ChunkJob job{p[0], p[1], &chunks[p[1] * CHUNKS_PER_SIDE + p[0]]};
                blocking_queue_put(&chunk_work_queue, &job);
            }
        }
    }
}

// ================================================================ meshing

namespace {

uint64_t snapshot_column(const MapSnapshot* s, int x, int y);

// Solidity for meshing, copied once per chunk into one 64-bit mask per column
// of the region the meshers read: map x and y wrap, above the top (z < 0) is
// air, below the bottom (z >= depth) is solid. Chunks are 64 voxels deep; a
// deeper snapshot is cut at 64.
struct Occupancy {
    static constexpr int W = CHUNK_SIZE + READ_BEFORE_X + READ_AFTER_X;
    static constexpr int H = CHUNK_SIZE + READ_BEFORE_Y + READ_AFTER_Y;
    // Kept unwrapped so that callers can pass neighbours such as x = -1 directly: for chunk 0, ox
    // is -1 and the index becomes 0.
    int ox, oy;  // map position of column [0][0], unwrapped
    int depth;
    uint64_t column[H][W];

    Occupancy(const MapSnapshot* s, int cx, int cy)
        : ox(cx * CHUNK_SIZE - READ_BEFORE_X), oy(cy * CHUNK_SIZE - READ_BEFORE_Y),
          depth(s->depth < 64 ? s->depth : 64) {
        for (int ly = 0; ly < H; ly++) {
            int y = oy + ly;
            // One correction is enough because the region overhangs the map by at most nine
            // columns. With cy = 0 and a height of 512, the first row is y = -9, which reads row
            // 503.
            if (y < 0) y += s->height;
            else if (y >= s->height) y -= s->height;
            for (int lx = 0; lx < W; lx++) {
                int x = ox + lx;
                if (x < 0) x += s->width;
                else if (x >= s->width) x -= s->width;
                column[ly][lx] = snapshot_column(s, x, y);
            }
        }
    }

    // x and y must lie within the copied region; they are not checked. The z tests come first
    // because a shift by a negative count or by 64 is undefined, and depth is at most 64.
    int solid(int x, int y, int z) const {
        if (z < 0) return 0;
        if (z >= depth) return 1;
        return (int)((column[y - oy][x - ox] >> z) & 1);
    }
};

// The bits of column (x, y) of the snapshot, for depths up to 64.
uint64_t snapshot_column(const MapSnapshot* s, int x, int y) {
    // At full depth a column is two consecutive 32-bit words, z 0 to 31 and then 32 to 63, so it
    // is copied without testing voxels one by one.
    if (s->depth == 64) {
        int lx = x - s->origin_x;
        // The region may straddle the map edge. With origin_x 511 and a width of 512, x = 0 gives
        // -511, which wraps to local column 1.
        if (lx < 0) lx += s->width;
        int ly = y - s->origin_y;
        if (ly < 0) ly += s->height;
        const uint32_t* w = s->geometry + 2 * ((size_t)lx + (size_t)ly * s->span_x);
        return (uint64_t)w[0] | (uint64_t)w[1] << 32;
    }
    uint64_t bits = 0;
    for (int z = 0; z < s->depth && z < 64; z++)
        if (snapshot_is_solid(s, x, y, z)) bits |= 1ull << z;
    return bits;
}

// Cube faces by the tesselator's numbering: vertex offsets in world axes.
constexpr int CUBE_VERTICES[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // 0: -x
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},  // 1: +x
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // 2: -y
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},  // 3: +y
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},  // 4: -z
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // 5: +z
};

// Mixes two systems: cube_face counts along world axes, open is a step in map axes. The top face
// therefore has open z of -1, as map z grows downwards.
struct VoxelFace {
    int cube_face;
    int open[3];  // map offset of the open neighbour
    // Fixed brightness of the face by direction, from 1.0 on top to 0.5 underneath.
    float factor;
};

// Emitting order of a voxel's faces.
constexpr VoxelFace VOXEL_FACES[6] = {
    {CUBE_FACE_NEG_Z, {0, -1, 0}, 0.875f}, {CUBE_FACE_POS_Z, {0, 1, 0}, 0.625f},
    {CUBE_FACE_NEG_X, {-1, 0, 0}, 0.75f},  {CUBE_FACE_POS_X, {1, 0, 0}, 0.75f},
    {CUBE_FACE_POS_Y, {0, 0, -1}, 1.0f},   {CUBE_FACE_NEG_Y, {0, 0, 1}, 0.5f},
};

// Map offsets (from the voxel) of the cells that occlude each vertex of each
// face: side 1, side 2 and the corner.
struct OcclusionCells {
    int cell[4][3][3];
};

// Finds, for each vertex, the three cells in the open layer before the face that touch it. Face
// -z, vertex 0 steps by (-1, -1, 0) in world axes: the sides become map (-1, -1, 0) and (0, -1,
// 1), the corner (-1, -1, 1).
OcclusionCells make_occlusion(const VoxelFace& f) {
    OcclusionCells o{};
    // Faces are numbered in pairs per axis, so 0 and 1 give X, 2 and 3 give Y, 4 and 5 give Z.
    int normal_axis = f.cube_face / 2;  // world axis of the face normal
    for (int v = 0; v < 4; v++) {
        int step[3] = {0, 0, 0};  // world steps towards the vertex
        for (int a = 0; a < 3; a++)
            if (a != normal_axis) step[a] = CUBE_VERTICES[f.cube_face][v][a] ? 1 : -1;
        int sides[2][3] = {{0, 0, 0}, {0, 0, 0}};
        int k = 0;
        for (int a = 0; a < 3; a++)
            if (a != normal_axis) sides[k++][a] = step[a];
        // World (X, Y, Z) step -> map (x, y, z) step: (X, Z, -Y).
        auto to_map = [&](const int w[3], int out[3]) {
            out[0] = f.open[0] + w[0];
            out[1] = f.open[1] + w[2];
            out[2] = f.open[2] - w[1];
        };
        to_map(sides[0], o.cell[v][0]);
        to_map(sides[1], o.cell[v][1]);
        to_map(step, o.cell[v][2]);
    }
    return o;
}

const struct OcclusionTable {
    OcclusionCells faces[6];
    OcclusionTable() {
        for (int i = 0; i < 6; i++) faces[i] = make_occlusion(VOXEL_FACES[i]);
    }
} OCCLUSION;

// The key holds z in bits 0 to 7, x in bits 8 to 19 and y from bit 20. For x = 17, y = 2, z = 5 it
// is 0x201105. Ascending keys thus run by y, then x, then downwards through a column.
inline void entry_position(uint32_t key, int* x, int* y, int* z) {
    *z = (int)(key & 0xFF);
    *x = (int)((key >> 8) & 0xFFF);
    *y = (int)(key >> 20);
}

// Components must already be within 0 to 255: nothing is masked, so a larger value would spill
// into the next one.
inline uint32_t rgba(int r, int g, int b) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u;
}

// Returns one more than the highest world Y in use: a topmost voxel at z = 10 has Y = 53 and gives
// 54. The flag is needed because an entry with z above 63 yields a negative height.
int max_height_of(const MapSnapshot* s) {
    int best = 0;
    bool any = false;
    for (int i = 0; i < s->count; i++) {
        int h = 63 - (int)(s->entries[i].key & 0xFF);
        if (!any || h > best) best = h;
        any = true;
    }
    return any ? best + 1 : 1;
}

}  // namespace

// Asks for the chunk's own 16 by 16 columns and, separately, the wider region the meshers test for
// solidity. That second origin can be negative at the map edge. Callers treat a zero return as out
// of memory.
int chunk_snapshot(const MapStore* store, MapSnapshot* snapshot, int cx, int cy) {
    int x0 = cx * CHUNK_SIZE, y0 = cy * CHUNK_SIZE;
    return mapstore_snapshot_region(store, snapshot, x0, y0, x0 - READ_BEFORE_X, y0 - READ_BEFORE_Y,
                                    CHUNK_SIZE + READ_BEFORE_X + READ_AFTER_X,
                                    CHUNK_SIZE + READ_BEFORE_Y + READ_AFTER_Y);
}

namespace {

// The 27 cells around a voxel as one mask: bit neighbour_bit(dx, dy, dz) for
// the cell at map offset (dx, dy, dz), each -1..1.
constexpr int neighbour_bit(int dx, int dy, int dz) {
    return 9 * (dy + 1) + 3 * (dx + 1) + (dz + 1);
}

// Per face of the emitting order: the bit of its open neighbour, the bits of
// each vertex's side 1, side 2 and corner, and the vertex offsets in world
// axes.
struct FaceBits {
    int open;
    int occluders[4][3];
    int16_t offsets[12];
};

const struct FaceBitsTable {
    FaceBits faces[6];
    FaceBitsTable() {
        for (int f = 0; f < 6; f++) {
            const VoxelFace& face = VOXEL_FACES[f];
            faces[f].open = neighbour_bit(face.open[0], face.open[1], face.open[2]);
            for (int v = 0; v < 4; v++) {
                for (int k = 0; k < 3; k++) {
                    const int* c = OCCLUSION.faces[f].cell[v][k];
                    faces[f].occluders[v][k] = neighbour_bit(c[0], c[1], c[2]);
                }
                for (int a = 0; a < 3; a++) faces[f].offsets[v * 3 + a] = (int16_t)CUBE_VERTICES[face.cube_face][v][a];
            }
        }
    }
} FACE_BITS;

// A vertex's colour component for each face, occlusion level (0: a = 1, then
// 0.75, 0.5, 0.25) and shaded component, by the same float expressions as a
// per-vertex computation would use.
const struct VertexShades {
    uint8_t shade[6][4][256];
    VertexShades() {
        for (int f = 0; f < 6; f++)
            for (int level = 0; level < 4; level++) {
                float a = level == 3 ? 0.25f : 1.0f - 0.25f * (float)level;
                float k = VOXEL_FACES[f].factor * a;
                for (int c = 0; c < 256; c++) shade[f][level][c] = (uint8_t)(int)((float)c * k);
            }
    }
} VERTEX_SHADES;

// A column's bits widened so that bits z .. z + 2 of the result are the cells
// z - 1 .. z + 1: air above the top, solid below the bottom.
inline unsigned __int128 widened(uint64_t column, int depth) {
    return (unsigned __int128)column << 1 | ~(unsigned __int128)0 << (depth + 1);
}

}  // namespace

int chunk_mesh_voxels(const MapSnapshot* s, int cx, int cy, int ambient_occlusion, Tesselator* out) {
    const Occupancy occ(s, cx, cy);
    static_assert(sizeof(Occupancy::column) / sizeof(uint64_t) == Occupancy::W * Occupancy::H);
    unsigned __int128 wide[Occupancy::H][Occupancy::W];
    for (int ly = 0; ly < Occupancy::H; ly++)
        for (int lx = 0; lx < Occupancy::W; lx++) wide[ly][lx] = widened(occ.column[ly][lx], occ.depth);
    // At most six quads an entry; the arrays are trimmed when the mesh is done.
    tesselator_reserve(out, out->count + 6 * (uint32_t)s->count);
    int column_x = -1, column_y = -1;
    unsigned __int128 around[9] = {};
    uint64_t sky[9] = {};  // bit z: the cell k + 1 steps diagonally above voxel z
    for (int i = 0; i < s->count; i++) {
        int x, y, z;
        entry_position(s->entries[i].key, &x, &y, &z);
        const int lx = x - occ.ox, ly = y - occ.oy;
        if (x != column_x || y != column_y) {
            column_x = x, column_y = y;
            for (int dy = 0; dy < 3; dy++)
                for (int dx = 0; dx < 3; dx++) around[dy * 3 + dx] = wide[ly + dy - 1][lx + dx - 1];
            // Cells above the top shift in as zeros: air, as they are.
            for (int k = 0; k < 9; k++) sky[k] = occ.column[ly - 1 - k][lx] << (k + 1);
        }
        uint32_t m = 0;
        for (int c = 0; c < 9; c++) m |= (uint32_t)(around[c] >> z & 7) << (3 * c);
        uint32_t c = s->entries[i].color;
        int red = (int)((c >> 16) & 0xFF), green = (int)((c >> 8) & 0xFF), blue = (int)(c & 0xFF);
        if (z != 0) {
            int shade = 127;
            for (int k = 0; k < 9; k++) shade -= (18 - 2 * k) * (int)(sky[k] >> z & 1);
            float f = (float)shade / 127.0f;
            red = (int)((float)red * f);
            green = (int)((float)green * f);
            blue = (int)((float)blue * f);
        }
        const int16_t X = (int16_t)x, Y = (int16_t)(63 - z), Z = (int16_t)y;
        for (int f = 0; f < 6; f++) {
            const FaceBits& face = FACE_BITS.faces[f];
            if (m >> face.open & 1) continue;
            int16_t* coords = (int16_t*)out->vertices + (size_t)out->count * 12;
            uint8_t* colors = out->colors + (size_t)out->count * 16;
            for (int v = 0; v < 4; v++) {
                coords[v * 3 + 0] = (int16_t)(X + face.offsets[v * 3 + 0]);
                coords[v * 3 + 1] = (int16_t)(Y + face.offsets[v * 3 + 1]);
                coords[v * 3 + 2] = (int16_t)(Z + face.offsets[v * 3 + 2]);
                int level = 0;
                if (ambient_occlusion) {
                    int s1 = m >> face.occluders[v][0] & 1, s2 = m >> face.occluders[v][1] & 1,
                        corner = m >> face.occluders[v][2] & 1;
                    level = s1 & s2 ? 3 : s1 + s2 + corner;
                }
                const uint8_t* shade = VERTEX_SHADES.shade[f][level];
                colors[v * 4 + 0] = shade[red];
                colors[v * 4 + 1] = shade[green];
                colors[v * 4 + 2] = shade[blue];
                colors[v * 4 + 3] = 255;
            }
            out->count++;
        }
    }
    return max_height_of(s);
}

namespace {

// One pass handles two opposite faces over the same slices. The order has to match the directions
// in GreedyColumns, which are looked up as pass * 2 + d.
struct GreedyPass {
    int cube_face[2];
    float factor[2];
    int slices, outer, inner;
    bool grow_outer_first;
};

constexpr GreedyPass GREEDY_PASSES[3] = {
    // Slices along map y; cells x (outer), world Y (inner).
    {{CUBE_FACE_NEG_Z, CUBE_FACE_POS_Z}, {0.875f, 0.625f}, 16, 16, 64, false},
    // Slices along map x; cells map y (outer), world Y (inner).
    {{CUBE_FACE_NEG_X, CUBE_FACE_POS_X}, {0.75f, 0.75f}, 16, 16, 64, false},
    // Slices along world Y; cells x (outer), map y (inner).
    {{CUBE_FACE_POS_Y, CUBE_FACE_NEG_Y}, {1.0f, 0.5f}, 64, 16, 16, true},
};

// The world-space box origin and extents (per world axis) of a rectangle of
// cells.
void rect_world_box(int pass, int x0, int y0, int slice, int o, int i, int no, int ni, int origin[3],
                    int extent[3]) {
    switch (pass) {
        case 0:
            origin[0] = x0 + o, origin[1] = i, origin[2] = y0 + slice;
            extent[0] = no, extent[1] = ni, extent[2] = 1;
            break;
        case 1:
            origin[0] = x0 + slice, origin[1] = i, origin[2] = y0 + o;
            extent[0] = 1, extent[1] = ni, extent[2] = no;
            break;
        default:
            origin[0] = x0 + o, origin[1] = slice, origin[2] = y0 + i;
            extent[0] = no, extent[1] = 1, extent[2] = ni;
            break;
    }
}

// The four vertices of a cube face (the tesselator's pattern) stretched over
// the box from lo to hi.
template <int FACE>
inline void put_box(int16_t* coords, const int lo[3], const int hi[3]) {
    for (int v = 0; v < 4; v++)
        for (int a = 0; a < 3; a++) coords[v * 3 + a] = (int16_t)(CUBE_VERTICES[FACE][v][a] ? hi[a] : lo[a]);
}

}  // namespace

namespace {

// The greedy mesher's view of a chunk: per column of the chunk one word per
// face direction (in the passes' order) with a bit for every solid voxel whose
// face in that direction is open, and the range of the column's colour entries.
struct GreedyColumns {
    uint64_t open[6][CHUNK_SIZE][CHUNK_SIZE];  // [direction][local y][local x]
    uint64_t any[6];                           // per direction: the depths holding a face
    // The +Y and -Y faces by depth: [direction - 4][z][local x], bit local y.
    uint16_t layer[2][64][CHUNK_SIZE];
    int start[CHUNK_SIZE * CHUNK_SIZE + 1];    // first entry of each column
    const MapSnapshot* s;
    int x0, y0;

    GreedyColumns(const MapSnapshot* snapshot, const Occupancy& occ, int cx, int cy)
        : s(snapshot), x0(cx * CHUNK_SIZE), y0(cy * CHUNK_SIZE) {
        const int bx = READ_BEFORE_X, by = READ_BEFORE_Y;
        const uint64_t bottom = 1ull << (occ.depth - 1);  // below the bottom layer is solid
        for (int ly = 0; ly < CHUNK_SIZE; ly++)
            for (int lx = 0; lx < CHUNK_SIZE; lx++) {
                uint64_t solid = occ.column[ly + by][lx + bx];
                open[0][ly][lx] = solid & ~occ.column[ly + by - 1][lx + bx];  // -Z
                open[1][ly][lx] = solid & ~occ.column[ly + by + 1][lx + bx];  // +Z
                open[2][ly][lx] = solid & ~occ.column[ly + by][lx + bx - 1];  // -X
                open[3][ly][lx] = solid & ~occ.column[ly + by][lx + bx + 1];  // +X
                open[4][ly][lx] = solid & ~(solid << 1);                      // +Y: above z = 0 is air
                open[5][ly][lx] = solid & ~(solid >> 1 | bottom);             // -Y
            }
        for (int d = 0; d < 6; d++) {
            any[d] = 0;
            for (int ly = 0; ly < CHUNK_SIZE; ly++)
                for (int lx = 0; lx < CHUNK_SIZE; lx++) any[d] |= open[d][ly][lx];
        }
        memset(layer, 0, sizeof layer);
        for (int d = 0; d < 2; d++)
            for (int ly = 0; ly < CHUNK_SIZE; ly++)
                for (int lx = 0; lx < CHUNK_SIZE; lx++)
                    for (uint64_t w = open[4 + d][ly][lx]; w; w &= w - 1)
                        layer[d][__builtin_ctzll(w)][lx] |= (uint16_t)(1u << ly);
        int column = 0;
        for (int i = 0; i < s->count; i++) {
            uint32_t key = s->entries[i].key;
            int c = (int)(key >> 20) - y0;
            c = c * CHUNK_SIZE + (int)((key >> 8) & 0xFFF) - x0;
            while (column <= c && column <= CHUNK_SIZE * CHUNK_SIZE) start[column++] = i;
        }
        while (column <= CHUNK_SIZE * CHUNK_SIZE) start[column++] = s->count;
    }

    // The voxel's colour, 0 when it has no entry.
    uint32_t color(int x, int y, int z) const {
        int c = (y - y0) * CHUNK_SIZE + (x - x0);
        uint32_t key = mapstore_key(x, y, z);
        for (int i = start[c]; i < start[c + 1]; i++)
            if (s->entries[i].key == key) return s->entries[i].color & 0xFFFFFF;
        return 0;
    }
};

}  // namespace

int chunk_mesh_greedy(const MapSnapshot* s, int cx, int cy, Tesselator* out) {
    int x0 = cx * CHUNK_SIZE, y0 = cy * CHUNK_SIZE;
    const Occupancy occ(s, cx, cy);
    const GreedyColumns columns(s, occ, cx, cy);
    // Merged faces rarely outnumber the exposed voxels: one growth up front.
    tesselator_reserve(out, out->count + (uint32_t)s->count);
    // Per slice and face: a row word per outer cell with a bit for every inner
    // cell that holds a colour and is not taken yet, and the cells' colours.
    uint64_t rows[2][64];
    uint32_t mask[2][16 * 64];
    for (int pass = 0; pass < 3; pass++) {
        const GreedyPass& p = GREEDY_PASSES[pass];
        for (int slice = 0; slice < p.slices; slice++) {
            // A depth where no column has a top or bottom face has nothing
            // to merge.
            if (pass == 2 && !((columns.any[4] | columns.any[5]) >> (63 - slice) & 1)) continue;
            for (int d = 0; d < 2; d++) {
                int dir = pass * 2 + d;
                if (pass == 2 && !(columns.any[dir] >> (63 - slice) & 1)) {
                    for (int o = 0; o < p.outer; o++) rows[d][o] = 0;
                    continue;
                }
                for (int o = 0; o < p.outer; o++) {
                    uint64_t row = 0;
                    if (pass < 2) {
                        // Inner cells are world Y = 63 - z of one column.
                        int lx = pass == 0 ? o : slice, ly = pass == 0 ? slice : o;
                        uint64_t word = columns.open[dir][ly][lx];
                        for (uint64_t w = word; w; w &= w - 1) {
                            int z = __builtin_ctzll(w), i = 63 - z;
                            row |= 1ull << i;
                            mask[d][o * p.inner + i] = columns.color(x0 + lx, y0 + ly, z);
                        }
                    } else {
                        // Inner cells are map y at one depth.
                        int z = 63 - slice;
                        row = columns.layer[d][z][o];
                        for (uint64_t w = row; w; w &= w - 1) {
                            int i = __builtin_ctzll(w);
                            mask[d][o * p.inner + i] = columns.color(x0 + o, y0 + i, z);
                        }
                    }
                    rows[d][o] = row;
                }
            }
            for (int o = 0; o < p.outer; o++) {
                for (int i = 0; i < p.inner; i++) {
                    uint64_t pending = (rows[0][o] | rows[1][o]) >> i;
                    if (!pending) break;
                    i += __builtin_ctzll(pending);
                    for (int d = 0; d < 2; d++) {
                        if (!((rows[d][o] >> i) & 1)) continue;
                        uint32_t color = mask[d][o * p.inner + i];
                        auto same = [&](int co, int ci) {
                            return ((rows[d][co] >> ci) & 1) && mask[d][co * p.inner + ci] == color;
                        };
                        int no = 1, ni = 1;
                        if (p.grow_outer_first) {
                            while (o + no < p.outer && same(o + no, i)) no++;
                            for (bool grow = true; grow && i + ni < p.inner;) {
                                for (int k = 0; k < no && grow; k++) grow = same(o + k, i + ni);
                                if (grow) ni++;
                            }
                        } else {
                            while (i + ni < p.inner && same(o, i + ni)) ni++;
                            for (bool grow = true; grow && o + no < p.outer;) {
                                for (int k = 0; k < ni && grow; k++) grow = same(o + no, i + k);
                                if (grow) no++;
                            }
                        }
                        uint64_t cells = (ni == 64 ? ~0ull : (1ull << ni) - 1) << i;
                        for (int a = 0; a < no; a++) rows[d][o + a] &= ~cells;  // taken
                        int origin[3], extent[3];
                        rect_world_box(pass, x0, y0, slice, o, i, no, ni, origin, extent);
                        const int hi[3] = {origin[0] + extent[0], origin[1] + extent[1], origin[2] + extent[2]};
                        float f = p.factor[d];
                        uint32_t rgba_color = rgba((int)((float)((color >> 16) & 0xFF) * f),
                                                   (int)((float)((color >> 8) & 0xFF) * f),
                                                   (int)((float)(color & 0xFF) * f));
                        if (out->count >= out->capacity) tesselator_check_space(out);
                        int16_t* coords = (int16_t*)out->vertices + (size_t)out->count * 12;
                        switch (p.cube_face[d]) {
                            case CUBE_FACE_NEG_X: put_box<CUBE_FACE_NEG_X>(coords, origin, hi); break;
                            case CUBE_FACE_POS_X: put_box<CUBE_FACE_POS_X>(coords, origin, hi); break;
                            case CUBE_FACE_NEG_Y: put_box<CUBE_FACE_NEG_Y>(coords, origin, hi); break;
                            case CUBE_FACE_POS_Y: put_box<CUBE_FACE_POS_Y>(coords, origin, hi); break;
                            case CUBE_FACE_NEG_Z: put_box<CUBE_FACE_NEG_Z>(coords, origin, hi); break;
                            default: put_box<CUBE_FACE_POS_Z>(coords, origin, hi); break;
                        }
                        uint8_t* colors = out->colors + (size_t)out->count * 16;
                        for (int v = 0; v < 4; v++) memcpy(colors + v * 4, &rgba_color, 4);  // red in the low byte
                        out->count++;
                    }
                }
            }
        }
    }
    return max_height_of(s);
}

void chunk_build_tile(const MapSnapshot* s, uint8_t tile[CHUNK_TILE_BYTES]) {
    memset(tile, 0, CHUNK_TILE_BYTES);
    // Runs backwards so that, with entries sorted by key, the topmost voxel of a column is written
    // last and its colour stays. Columns without entries remain fully transparent.
    for (int i = s->count - 1; i >= 0; i--) {
        int x, y, z;
        entry_position(s->entries[i].key, &x, &y, &z);
        uint8_t* p = tile + ((x % CHUNK_SIZE) + CHUNK_SIZE * (y % CHUNK_SIZE)) * 4;
        uint32_t c = s->entries[i].color;
        // Draws a white grid line every 64 columns, which is every fourth chunk, in place of the
        // voxel colour.
        if (x % 64 == 0 || y % 64 == 0) {
            p[0] = p[1] = p[2] = 255;
        } else {
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
        }
        p[3] = 255;
    }
}

namespace {

// The direction (CubeFace) a 16-bit axis-aligned quad faces by its winding:
// the sign of the normal (v1 - v0) x (v2 - v0) on its one axis.
int quad_direction(const int16_t* v) {
    int e1[3], e2[3];
    for (int a = 0; a < 3; a++) {
        e1[a] = v[3 + a] - v[a];
        e2[a] = v[6 + a] - v[a];
    }
    int nx = e1[1] * e2[2] - e1[2] * e2[1];
    int ny = e1[2] * e2[0] - e1[0] * e2[2];
    int nz = e1[0] * e2[1] - e1[1] * e2[0];
    // One component is not 0 (CubeFace: 2 x axis, + 1 when positive); the
    // meshers' faces come in no predictable order, so no branches. A quad
    // without area (none is made) would count as -X.
    return 2 * (ny != 0) + 4 * (nz != 0) + (nx + ny + nz > 0);
}

}  // namespace

namespace {

// A worker's spare arrays for reordering a mesh: the reordered quads go into
// them and they become the mesh's, while the mesh's old arrays (just written,
// so warm) become the spare ones for the next chunk.
struct SpareArrays {
    void* vertices = nullptr;
    uint8_t* colors = nullptr;
    uint32_t capacity = 0;  // quads
    ~SpareArrays() {
        free(vertices);
        free(colors);
    }
};

}  // namespace

void chunk_group_faces(Tesselator* t, uint32_t face_quads[CHUNK_FACE_DIRECTIONS]) {
    const auto* vertices = (const int16_t*)t->vertices;
    uint32_t n = t->count;
    thread_local std::vector<uint8_t> direction;
    thread_local SpareArrays spare;
    if (direction.size() < n) direction.resize(n);
    for (int d = 0; d < CHUNK_FACE_DIRECTIONS; d++) face_quads[d] = 0;
    for (uint32_t q = 0; q < n; q++) {
        int d = quad_direction(vertices + (size_t)q * 12);
        direction[q] = (uint8_t)d;
        face_quads[d]++;
    }
    if (spare.capacity < n) {
        free(spare.vertices);
        free(spare.colors);
        spare.vertices = malloc((size_t)n * 24);
        spare.colors = (uint8_t*)malloc((size_t)n * 16);
        if (!spare.vertices || !spare.colors) check_alloc_failed("chunk_group_faces", __LINE__);
        spare.capacity = n;
    }
    uint32_t next[CHUNK_FACE_DIRECTIONS];
    for (int d = 0, at = 0; d < CHUNK_FACE_DIRECTIONS; d++) {
        next[d] = (uint32_t)at;
        at += (int)face_quads[d];
    }
    auto* grouped = (int16_t*)spare.vertices;
    for (uint32_t q = 0; q < n; q++) {
        uint32_t to = next[direction[q]]++;
        memcpy(grouped + (size_t)to * 12, vertices + (size_t)q * 12, 24);
        memcpy(spare.colors + (size_t)to * 16, t->colors + (size_t)q * 16, 16);
    }
    std::swap(t->vertices, spare.vertices);
    std::swap(t->colors, spare.colors);
    std::swap(t->capacity, spare.capacity);
    // The mesh waits in the result queue, and is uploaded from, at its size.
    tesselator_trim(t);
}

int chunk_mesh_snapshot(const MapSnapshot* snapshot, const ChunkJob* job, ChunkResult* result) {
    *result = {};
    result->chunk = job->chunk;
    result->tile = (uint8_t*)malloc(CHUNK_TILE_BYTES);
    if (!result->tile) {
        log_error("Out of memory for the tile of chunk %d,%d; chunk not remeshed", job->cx, job->cy);
        return 0;
    }
    tesselator_create(&result->tesselator, TESSELATOR_VERTEX_I16, 0);
    if (read_setting(settings.greedy_meshing))
        result->max_height = chunk_mesh_greedy(snapshot, job->cx, job->cy, &result->tesselator);
    else
        result->max_height = chunk_mesh_voxels(snapshot, job->cx, job->cy,
                                               read_setting(settings.ambient_occlusion),
                                               &result->tesselator);
    chunk_group_faces(&result->tesselator, result->face_quads);
    chunk_build_tile(snapshot, result->tile);
    return 1;
}

// Does the copying and meshing in one call on the calling thread. It takes no lock, so the caller
// must keep the store from changing meanwhile. A failed copy leaves an empty result.
int chunk_mesh_job(const MapStore* store, const ChunkJob* job, ChunkResult* result) {
    MapSnapshot snapshot;
    if (!chunk_snapshot(store, &snapshot, job->cx, job->cy)) {
        log_error("Out of memory for the snapshot of chunk %d,%d; chunk not remeshed", job->cx,
                  job->cy);
        *result = {};
        return 0;
    }
    int ok = chunk_mesh_snapshot(&snapshot, job, result);
    snapshot_free(&snapshot);
    return ok;
}

// Results travel through the queue as plain copies that share these pointers, so only the last
// holder may free them.
void chunk_result_free(ChunkResult* result) {
    tesselator_free(&result->tesselator);
    free(result->tile);
    result->tile = nullptr;
}

// ================================================================ workers

namespace {

// Copies the job's columns under the shared map lock, then meshes without it.
void worker_main() {
    for (;;) {
        ChunkJob job;
        blocking_queue_take(&chunk_work_queue, &job);
        // A job without a chunk tells the thread to end.
        if (!job.chunk) return;
        MapSnapshot snapshot;
        int copied;
        {
            // The lock is shared, so several workers can copy at once, and it is released before
            // meshing so that an edit waits only for the copy.
            std::shared_lock lock(map_lock);
            copied = chunk_snapshot(&map, &snapshot, job.cx, job.cy);
        }
        if (!copied) {
            log_error("Out of memory for the snapshot of chunk %d,%d; chunk not remeshed", job.cx,
                      job.cy);
            // The job is dropped, so the chunk keeps its old mesh until something queues it again.
            continue;
        }
        ChunkResult result;
        int meshed = chunk_mesh_snapshot(&snapshot, &job, &result);
        snapshot_free(&snapshot);
        if (!meshed) continue;
        // A result the queue did not accept still belongs to this thread.
        if (!blocking_queue_put(&chunk_result_queue, &result)) chunk_result_free(&result);
    }
}

}  // namespace

int chunk_usable_processors() {
    // The CPUs this process may run on (taskset, cgroups), not all online ones.
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail, for instance when the kernel's CPU mask is larger than cpu_set_t; the
    // number of online processors is used then, and 1 if that is unknown too.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// A count of zero or less picks the number from the usable processors. The threads are detached,
// so they cannot be joined later.
int chunk_start_workers(int count) {
    if (count <= 0) {
        count = chunk_worker_count(chunk_usable_processors());
    }
    // Named after the C module, as the matrix stack's lines are.
    log_write(LOG_INFO, "chunk.c", __LINE__, "%i cores enabled for chunk generation", count);
    for (int i = 0; i < count; i++) std::thread(worker_main).detach();
    return count;
}

// ================================================================ main thread

void chunk_note_uploaded(const Chunk* chunk) {
    note_uploaded(int(chunk - chunks));
}
