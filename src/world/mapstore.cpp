#include "world/mapstore.h"

#include <array>
#include <bit>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"

// ================================================================ helpers

namespace {

constexpr uint32_t INITIAL_LIST_CAPACITY = 512;
// Capacity a list that has shrunk to nothing grows to on its next insertion.
constexpr uint32_t MIN_GROWN_CAPACITY = 8;
constexpr int MAX_COLUMN_WORDS = 4;  // 64-bit words for a column of up to 256 voxels

inline size_t bit_index(const MapStore* s, int x, int y, int z) {
    return (size_t)z + (size_t)s->depth * ((size_t)x + (size_t)y * (size_t)s->width);
}

inline int get_bit(const uint32_t* words, size_t index) {
    return (words[index >> 5] >> (index & 31)) & 1;
}

inline void set_bit(uint32_t* words, size_t index) {
    words[index >> 5] |= 1u << (index & 31);
}

inline void clear_bit(uint32_t* words, size_t index) {
    words[index >> 5] &= ~(1u << (index & 31));
}

// Clears bits [from, to).
void clear_bits(uint32_t* words, size_t from, size_t to) {
    if (from >= to) return;
    size_t first = from >> 5, last = (to - 1) >> 5;
    uint32_t head = ~0u << (from & 31);             // bits from `from` up in the first word
    uint32_t tail = ~0u >> (31 - ((to - 1) & 31));  // bits up to `to - 1` in the last word
    if (first == last) {
        words[first] &= ~(head & tail);
        return;
    }
    words[first] &= ~head;
    for (size_t i = first + 1; i < last; i++) words[i] = 0;
    words[last] &= ~tail;
}

inline bool in_range(const MapStore* s, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < s->width && y < s->height && z < s->depth;
}

inline int wrap(int v, int size) {
    return (int)((uint32_t)v % (uint32_t)size);
}

inline MapColorList* area_of(const MapStore* s, int x, int y) {
    return &s->areas[(y / 16) * s->areas_x + x / 16];
}

// Index of the first entry whose key is not below key.
uint32_t lower_bound(const MapColorList* list, uint32_t key) {
    uint32_t lo = 0, hi = list->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (list->entries[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool list_resize(MapColorList* list, uint32_t capacity) {
    if (list->in_block) {
        // Storage in the store's block is never freed or moved on its own: a
        // list that shrinks keeps it, one that grows moves to its own.
        if (capacity <= list->capacity) return true;
        auto* own = (MapColorEntry*)malloc((size_t)capacity * sizeof(MapColorEntry));
        if (!own) return false;
        memcpy(own, list->entries, (size_t)list->count * sizeof(MapColorEntry));
        *list = {own, list->count, capacity, 0};
        return true;
    }
    if (capacity == 0) {
        free(list->entries);
        list->entries = nullptr;
        list->capacity = 0;
        return true;
    }
    auto* grown = (MapColorEntry*)realloc(list->entries, (size_t)capacity * sizeof(MapColorEntry));
    if (!grown) return false;
    list->entries = grown;
    list->capacity = capacity;
    return true;
}

bool list_grow(MapColorList* list) {
    uint32_t capacity = list->count * 2;
    if (capacity < MIN_GROWN_CAPACITY) capacity = MIN_GROWN_CAPACITY;
    if (list_resize(list, capacity)) return true;
    log_error("Map colour list could not grow to %u entries; colour dropped", capacity);
    return false;
}

void list_insert(MapColorList* list, uint32_t key, uint32_t color) {
    uint32_t at = lower_bound(list, key);
    if (at < list->count && list->entries[at].key == key) {
        list->entries[at].color = color;
        return;
    }
    if (list->count == list->capacity && !list_grow(list)) return;
    memmove(&list->entries[at + 1], &list->entries[at],
            (size_t)(list->count - at) * sizeof(MapColorEntry));
    list->entries[at] = {key, color};
    list->count++;
}

// Appends an entry known to sort after every entry of the list. Entries that
// would break the order (only malformed files produce them) are refused.
bool list_append(MapColorList* list, uint32_t key, uint32_t color) {
    if (list->count > 0 && list->entries[list->count - 1].key >= key) return false;
    if (list->count == list->capacity && !list_grow(list)) return true;
    list->entries[list->count++] = {key, color};
    return true;
}

void list_remove(MapColorList* list, uint32_t key) {
    uint32_t at = lower_bound(list, key);
    if (at >= list->count || list->entries[at].key != key) return;
    memmove(&list->entries[at], &list->entries[at + 1],
            (size_t)(list->count - at - 1) * sizeof(MapColorEntry));
    list->count--;
    // Shrinking never fails in practice; if it does the old storage is kept.
    if (4 * list->count <= list->capacity) list_resize(list, list->capacity / 2);
}

const MapColorEntry* list_find(const MapColorList* list, uint32_t key) {
    uint32_t at = lower_bound(list, key);
    if (at < list->count && list->entries[at].key == key) return &list->entries[at];
    return nullptr;
}

// A full-size geometry is 2 MiB: aligned to a huge page and advised to use
// one, it costs one page fault instead of 512 when it is first written.
void* allocate_geometry(size_t bytes) {
    constexpr size_t HUGE_PAGE = 2u << 20;
    if (bytes >= HUGE_PAGE) {
        size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void* p = aligned_alloc(HUGE_PAGE, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);
        return p;
    }
    return malloc(bytes);
}

bool valid_size(int width, int height, int depth) {
    return width >= 1 && width <= 4096 && height >= 1 && height <= 4096 && depth >= 1 &&
           depth <= 256;
}

// Allocates the area lists and the geometry, every bit set to fill (0 or 1).
bool allocate(MapStore* s, int width, int height, int depth, int fill) {
    memset(s, 0, sizeof(*s));
    if (!valid_size(width, height, depth)) {
        log_error("Map size %dx%dx%d not supported", width, height, depth);
        return false;
    }
    s->width = width;
    s->height = height;
    s->depth = depth;
    s->areas_x = (width + 15) / 16;
    s->area_count = s->areas_x * ((height + 15) / 16);
    s->areas = (MapColorList*)calloc((size_t)s->area_count, sizeof(MapColorList));
    CHECK_ALLOC(s->areas);
    for (int i = 0; i < s->area_count; i++) {
        s->areas[i].entries =
            (MapColorEntry*)malloc(INITIAL_LIST_CAPACITY * sizeof(MapColorEntry));
        CHECK_ALLOC(s->areas[i].entries);
        s->areas[i].capacity = INITIAL_LIST_CAPACITY;
    }
    s->geometry_words = ((size_t)width * height * depth + 31) / 32;
    s->geometry = (uint32_t*)allocate_geometry(s->geometry_words * sizeof(uint32_t));
    CHECK_ALLOC(s->geometry);
    memset(s->geometry, fill ? 0xFF : 0x00, s->geometry_words * sizeof(uint32_t));
    return true;
}

// Column bit masks: bit z of word z / 64 is voxel z of the column.
struct ColumnBits {
    uint64_t w[MAX_COLUMN_WORDS];
};

void column_bits(const MapStore* s, int x, int y, ColumnBits* out) {
    size_t base = bit_index(s, x, y, 0);
    if ((s->depth & 31) == 0) {
        // Whole words: on a little-endian machine two 32-bit words are one
        // 64-bit word, so the column is copied as it lies.
        const uint32_t* src = s->geometry + (base >> 5);
        int words = s->depth / 32;
        if constexpr (std::endian::native == std::endian::little) {
            memcpy(out->w, src, (size_t)words * 4);
        } else {
            for (int i = 0; i < MAX_COLUMN_WORDS; i++) out->w[i] = 0;
            for (int i = 0; i < words; i++) out->w[i >> 1] |= (uint64_t)src[i] << ((i & 1) * 32);
        }
        for (int i = (words + 1) / 2; i < MAX_COLUMN_WORDS; i++) out->w[i] = 0;
        if (words & 1) out->w[words / 2] &= 0xFFFFFFFFull;
        return;
    }
    memset(out, 0, sizeof(*out));
    for (int z = 0; z < s->depth; z++)
        if (get_bit(s->geometry, base + z)) out->w[z >> 6] |= 1ull << (z & 63);
}

inline int column_bit(const ColumnBits* c, int z) {
    return (int)((c->w[z >> 6] >> (z & 63)) & 1);
}

// The first z in [from, depth) whose bit equals set, or depth.
inline int next_bit(const ColumnBits* c, int from, int depth, bool set) {
    for (int i = from >> 6; i < MAX_COLUMN_WORDS && (i << 6) < depth; i++) {
        uint64_t word = set ? c->w[i] : ~c->w[i];
        if (i == from >> 6) word &= ~0ull << (from & 63);
        if (word) {
            int z = (i << 6) + __builtin_ctzll(word);
            return z < depth ? z : depth;
        }
    }
    return depth;
}

// Exposed solid voxels of column (x, y) by the exposure rule, as a mask.
void column_exposed(const MapStore* s, int x, int y, const ColumnBits* solid, ColumnBits* out) {
    // Neighbours wrap like mapstore_is_solid: -1 as an unsigned 32-bit value
    // modulo the size (width - 1 for the power-of-two sizes in use).
    ColumnBits n[4];
    column_bits(s, x, y + 1 == s->height ? 0 : y + 1, &n[0]);
    column_bits(s, x, y == 0 ? wrap(-1, s->height) : y - 1, &n[1]);
    column_bits(s, x + 1 == s->width ? 0 : x + 1, y, &n[2]);
    column_bits(s, x == 0 ? wrap(-1, s->width) : x - 1, y, &n[3]);
    int words = (s->depth + 63) / 64;
    for (int i = 0; i < words; i++) {
        uint64_t sides = n[0].w[i] & n[1].w[i] & n[2].w[i] & n[3].w[i];
        // below(z) = solid(z + 1); the bottom layer counts as covered.
        uint64_t below = solid->w[i] >> 1;
        if (i + 1 < MAX_COLUMN_WORDS) below |= solid->w[i + 1] << 63;
        // above(z) = solid(z - 1); z = 0 is always exposed.
        uint64_t above = solid->w[i] << 1;
        if (i > 0) above |= solid->w[i - 1] >> 63;
        uint64_t covered = sides & above & below;
        out->w[i] = solid->w[i] & ~covered;
    }
    int last = s->depth - 1;  // nothing below the bottom layer
    if (column_bit(solid, last)) {
        // The shift above pulled in bit depth (always 0); redo the bottom voxel.
        bool exposed = !column_bit(&n[0], last) || !column_bit(&n[1], last) ||
                       !column_bit(&n[2], last) || !column_bit(&n[3], last) || last == 0 ||
                       !column_bit(solid, last - 1);
        if (exposed) out->w[last >> 6] |= 1ull << (last & 63);
        else out->w[last >> 6] &= ~(1ull << (last & 63));
    }
    for (int i = words; i < MAX_COLUMN_WORDS; i++) out->w[i] = 0;
}

}  // namespace

// ================================================================ queries

int mapstore_is_solid(const MapStore* s, int x, int y, int z) {
    if (z < 0) return 0;
    if (z >= s->depth) return 1;
    return get_bit(s->geometry, bit_index(s, wrap(x, s->width), wrap(y, s->height), z));
}

int mapstore_is_exposed(const MapStore* s, int x, int y, int z) {
    if (z < 0) return 1;
    if (z < s->depth) {
        if (!mapstore_is_solid(s, x, y + 1, z) || !mapstore_is_solid(s, x, y - 1, z) ||
            !mapstore_is_solid(s, x + 1, y, z) || !mapstore_is_solid(s, x - 1, y, z))
            return 1;
    }
    if (z + 1 < s->depth && !mapstore_is_solid(s, x, y, z + 1)) return 1;
    if (z == 0) return 1;
    if (z - 1 < s->depth && !mapstore_is_solid(s, x, y, z - 1)) return 1;
    return 0;
}

uint32_t mapstore_get_color(const MapStore* s, int x, int y, int z) {
    if (!in_range(s, x, y, z)) return 0;
    if (!get_bit(s->geometry, bit_index(s, x, y, z))) return 0;
    const MapColorEntry* e = list_find(area_of(s, x, y), mapstore_key(x, y, z));
    return e ? e->color : MAPSTORE_DEFAULT_COLOR;
}

size_t mapstore_entry_count(const MapStore* s) {
    size_t n = 0;
    for (int i = 0; i < s->area_count; i++) n += s->areas[i].count;
    return n;
}

// ================================================================ edits

static void mapstore_put_color(MapStore* s, int x, int y, int z, uint32_t color) {
    if (!in_range(s, x, y, z)) return;
    if (get_bit(s->geometry, bit_index(s, x, y, z)) && !mapstore_is_exposed(s, x, y, z)) return;
    list_insert(area_of(s, x, y), mapstore_key(x, y, z), color);
}

static void mapstore_remove_color(MapStore* s, int x, int y, int z) {
    if (!in_range(s, x, y, z)) return;
    if (!get_bit(s->geometry, bit_index(s, x, y, z))) return;
    list_remove(area_of(s, x, y), mapstore_key(x, y, z));
}

static const int NEIGHBOURS[6][3] = {
    {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1},
};

void mapstore_set_block(MapStore* s, int x, int y, int z, uint32_t color) {
    if (!in_range(s, x, y, z)) return;
    mapstore_put_color(s, x, y, z, color);
    set_bit(s->geometry, bit_index(s, x, y, z));
    for (const auto& d : NEIGHBOURS) {
        int nx = x + d[0], ny = y + d[1], nz = z + d[2];
        if (mapstore_is_solid(s, nx, ny, nz) && !mapstore_is_exposed(s, nx, ny, nz))
            mapstore_remove_color(s, nx, ny, nz);
    }
}

void mapstore_set_air(MapStore* s, int x, int y, int z) {
    if (!in_range(s, x, y, z)) return;
    bool was_exposed[6];
    for (int i = 0; i < 6; i++) {
        int nx = x + NEIGHBOURS[i][0], ny = y + NEIGHBOURS[i][1], nz = z + NEIGHBOURS[i][2];
        was_exposed[i] = !mapstore_is_solid(s, nx, ny, nz) || mapstore_is_exposed(s, nx, ny, nz);
    }
    mapstore_remove_color(s, x, y, z);
    clear_bit(s->geometry, bit_index(s, x, y, z));
    for (int i = 0; i < 6; i++) {
        int nx = x + NEIGHBOURS[i][0], ny = y + NEIGHBOURS[i][1], nz = z + NEIGHBOURS[i][2];
        if (!was_exposed[i] && mapstore_is_exposed(s, nx, ny, nz))
            mapstore_put_color(s, nx, ny, nz, MAPSTORE_DEFAULT_COLOR);
    }
}

// ================================================================ reading VXL

namespace {

// Bounds-checked view of the file: the decoder looks ahead to the next span's
// header, so it checks each span's extent with has() before reading inside it.
struct VxlReader {
    const uint8_t* data;
    size_t length;

    bool has(size_t offset, size_t bytes) const {
        return offset < length && bytes <= length - offset;
    }
};

struct DecodeStats {
    size_t dropped;  // colours naming z beyond the depth or out of order
};

// Little-endian 32-bit value (a colour: blue, green, red, shade).
inline uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Appends what append_run cannot copy in one go, entry by entry, dropping
// colours outside the map or out of order.
[[gnu::noinline]] void append_run_checked(const MapStore* s, MapColorList* list, uint32_t column_key,
                                          int z_first, int n, const uint8_t* bytes,
                                          DecodeStats* stats) {
    for (int i = 0; i < n; i++) {
        int z = z_first + i;
        if (z < 0 || z >= s->depth ||
            !list_append(list, column_key | (uint32_t)z, read_u32(bytes + (size_t)i * 4)))
            stats->dropped++;
    }
}

// Appends the colours of voxels z_first .. z_first + n - 1 of the column whose
// z = 0 key is column_key, read from n 4-byte colours at bytes. min_z is the
// lowest z that sorts after the list's last entry (0 when that entry belongs to
// an earlier column, which always sorts first); it is kept up to date here. A
// run that lies inside the map and starts at or after min_z (every run of a
// well-formed file) is copied in one go; anything else goes entry by entry.
[[gnu::always_inline]] inline void append_run(const MapStore* s, MapColorList* list,
                                              uint32_t column_key, int& min_z, int z_first,
                                              int n, const uint8_t* bytes, DecodeStats* stats) {
    if (n <= 0) return;
    if (z_first < min_z || z_first + n > s->depth) [[unlikely]] {
        append_run_checked(s, list, column_key, z_first, n, bytes, stats);
        if (list->count && (list->entries[list->count - 1].key & ~0xFFu) == column_key)
            min_z = (int)(list->entries[list->count - 1].key & 0xFF) + 1;
        return;
    }
    uint32_t count = list->count;
    if (count + (uint32_t)n > list->capacity) [[unlikely]] {
        while (list->count + (uint32_t)n > list->capacity)
            if (!list_grow(list)) return;
    }
    MapColorEntry* out = list->entries + count;
    uint32_t key = column_key | (uint32_t)z_first;
    // Runs are mostly one or two colours: a plain loop beats a vector one.
#pragma clang loop vectorize(disable) unroll(disable)
    for (int i = 0; i < n; i++) {
        uint32_t color;
        if constexpr (std::endian::native == std::endian::little) memcpy(&color, bytes + (size_t)i * 4, 4);
        else color = read_u32(bytes + (size_t)i * 4);
        out[i] = {key + (uint32_t)i, color};
    }
    list->count = count + (uint32_t)n;
    min_z = z_first + n;
}

// Clears the air voxels [from, to) of a column starting at bit `column`; a
// column of 64 voxels is one aligned 64-bit word.
template <bool DEPTH_64>
inline void clear_air(MapStore* s, size_t column, int from, int to) {
    if (from >= to) return;
    if constexpr (DEPTH_64) {
        uint64_t range = (~0ull << from) & (~0ull >> (64 - to));  // 0 <= from < to <= 64
        uint64_t word;
        uint32_t* at = s->geometry + (column >> 5);
        memcpy(&word, at, 8);
        word &= ~range;
        memcpy(at, &word, 8);
    } else {
        clear_bits(s->geometry, column + (size_t)from, column + (size_t)to);
    }
}

// Decodes the columns; returns false (after logging) on truncated or malformed
// data, leaving what was decoded so far. DEPTH_64: the map is 64 voxels deep
// on a little-endian machine, so each column is one 64-bit word.
template <bool DEPTH_64>
bool decode_columns(MapStore* s, const VxlReader& r) {
    DecodeStats stats{};
    size_t offset = 0;
    const uint8_t* data = r.data;
    const int depth = s->depth;
    size_t column = 0;  // bit of voxel (x, y, 0)
    for (int y = 0; y < s->height; y++) {
        MapColorList* row = s->areas + (size_t)(y / 16) * (size_t)s->areas_x;
        for (int x = 0; x < s->width; x++, column += (size_t)depth) {
            MapColorList* list = row + x / 16;
            const uint32_t column_key = mapstore_key(x, y, 0);
            int min_z = 0;
            for (;;) {
                if (!r.has(offset, 4)) [[unlikely]] {
                    log_error("VXL data truncated at byte %zu (column %d,%d)", offset, x, y);
                    return false;
                }
                int n = data[offset], first = data[offset + 1], last = data[offset + 2],
                    air = data[offset + 3];
                int top = last - first + 1;
                if (top < 0) [[unlikely]] {
                    log_error("VXL span at byte %zu has a colour run ending before it starts",
                              offset);
                    return false;
                }
                size_t span = n ? (size_t)n * 4 : (size_t)top * 4 + 4;
                if (n && n < top + 1) [[unlikely]] {
                    log_error("VXL span at byte %zu is shorter than its colours", offset);
                    return false;
                }
                if (!r.has(offset, span)) [[unlikely]] {
                    log_error("VXL data truncated in the span at byte %zu (column %d,%d)", offset,
                              x, y);
                    return false;
                }
                clear_air<DEPTH_64>(s, column, air, first < depth ? first : depth);
                append_run(s, list, column_key, min_z, first, top, data + offset + 4, &stats);
                if (n == 0) {
                    offset += span;
                    break;
                }
                size_t next = offset + span;
                if (!r.has(next, 4)) [[unlikely]] {
                    log_error("VXL data truncated at byte %zu (column %d,%d)", next, x, y);
                    return false;
                }
                int next_air = data[next + 3];
                int bottom = n - 1 - top;
                append_run(s, list, column_key, min_z, next_air - bottom, bottom,
                           data + offset + 4 + (size_t)top * 4, &stats);
                offset = next;
            }
        }
    }
    if (stats.dropped)
        log_warn("VXL data names %zu colours outside the map or out of order; ignored",
                 stats.dropped);
    if (offset != r.length)
        log_warn("VXL data has %zu bytes after the last column", r.length - offset);
    return true;
}

void give_default(MapStore* s, int x, int y, int z) {
    MapColorList* list = area_of(s, x, y);
    uint32_t key = mapstore_key(x, y, z);
    if (!list_find(list, key)) list_insert(list, key, MAPSTORE_DEFAULT_COLOR);
}

// Colours for voxels that the file leaves uncoloured because they are only
// exposed across the map's wrap-around.
void edge_pass(MapStore* s) {
    for (int z = 0; z < s->depth; z++) {
        for (int x = 0; x < s->width; x++) {
            int a = get_bit(s->geometry, bit_index(s, x, 0, z));
            int b = get_bit(s->geometry, bit_index(s, x, s->height - 1, z));
            if (a && !b) give_default(s, x, 0, z);
            else if (!a && b) give_default(s, x, s->height - 1, z);
        }
        for (int y = 0; y < s->height; y++) {
            int a = get_bit(s->geometry, bit_index(s, 0, y, z));
            int b = get_bit(s->geometry, bit_index(s, s->width - 1, y, z));
            if (a && !b) give_default(s, 0, y, z);
            else if (!a && b) give_default(s, s->width - 1, y, z);
        }
    }
}

// ---------------------------------------------------------------- staged reader
// Maps 64 voxels deep on a little-endian machine are read in one pass, by rows
// of areas (16 map rows), checking every span as decode_columns does. Each
// column's solid word is built in a register and stored once; its colours go
// in file order (which is key order) into a staging array that stays in
// cache. When a row of areas is done, its colours and the defaults edge_pass
// would add are copied area by area into one block of exactly their number.
// The file is walked once because the walk is most of the cost: each span's
// place depends on the one before. Data with any fault, or a colour that would
// be dropped, goes to the single-pass reader instead, which logs it; so the
// stored result and the log are those of the single-pass reader.

// Bits z and up of a column word, for any byte z (none from 64 on):
// BITS_FROM[a] & ~BITS_FROM[b] is the range [a, b) cut to the column, empty
// when b <= a.
constexpr auto BITS_FROM = [] {
    std::array<uint64_t, 256> bits{};
    for (int z = 0; z < 64; z++) bits[(size_t)z] = ~0ull << z;
    return bits;
}();

// A run stages two colours whatever its length (nearly all have one or two),
// so a column takes up to 64 colours and two more entries in the stage, and a
// run reads up to READ_PAST bytes past its start (or past the end of its span).
constexpr size_t COLUMN_ROOM = 66;
constexpr size_t READ_PAST = 8;

inline uint64_t column_word(const MapStore* s, int x, int y) {
    uint64_t word;
    memcpy(&word, s->geometry + 2 * ((size_t)x + (size_t)y * (size_t)s->width), 8);
    return word;
}

inline int key_x(uint32_t key) {
    return (int)(key >> 8 & 0xFFF);
}

// One entry from a colour in the file, stored as one 64-bit word (key in the
// low half on a little-endian machine).
inline void stage_entry(MapColorEntry* out, uint32_t key, const uint8_t* bytes) {
    uint32_t color;
    memcpy(&color, bytes, 4);
    const uint64_t entry = (uint64_t)color << 32 | key;
    memcpy(out, &entry, 8);
}

// Stages the n colours at bytes as the entries key, key + 1, ...: the first
// two whatever n is, unless exact (a run near the end of the data).
[[gnu::always_inline]] inline MapColorEntry* stage_run(MapColorEntry* out, uint32_t key, const uint8_t* bytes, int n,
                                                       bool exact) {
    if (n > 2 || exact) [[unlikely]] {
        for (int i = 0; i < n; i++) stage_entry(out + i, key + (uint32_t)i, bytes + (size_t)i * 4);
    } else {
#if defined(__SSE2__)
        // Keys key, key + 1 and the two colours interleaved in one store.
        const __m128i keys = _mm_add_epi32(_mm_set1_epi32((int)key), _mm_setr_epi32(0, 1, 0, 0));
        const __m128i colors = _mm_loadl_epi64((const __m128i*)bytes);
        _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi32(keys, colors));
#else
        stage_entry(out, key, bytes);
        stage_entry(out + 1, key + 1, bytes + 4);
#endif
    }
    return out + n;
}

// Stages the colours of the columns of one map row whose solid words go to
// [geometry, geometry_end), the first keyed column_key, from q (the data ends
// at end); q and out move past them. Returns false at a fault or a colour
// decode_columns would drop. Spans that reach into the last READ_PAST bytes
// are staged colour by colour.
[[gnu::noinline]] bool stage_columns(const uint8_t*& q_ref, const uint8_t* end, MapColorEntry*& out_ref,
                                     uint8_t* geometry, const uint8_t* geometry_end, uint32_t column_key) {
    const uint8_t* q = q_ref;
    MapColorEntry* out = out_ref;
    for (; geometry != geometry_end; geometry += 8, column_key += 1u << 8) {
        uint64_t air = 0;
        int min_z = 0;  // the lowest z the next colour may have
        for (;;) {
            if (end - q < 4) [[unlikely]] return false;
            const int n = q[0], first = q[1], last = q[2], top = last - first + 1;
            air |= BITS_FROM[q[3]] & ~BITS_FROM[first];
            if (top > 0) {
                if (first < min_z || last > 63) [[unlikely]] return false;
                min_z = last + 1;
            } else if (top < 0) [[unlikely]] {
                return false;
            }
            // The bottom run ends where the next span's air starts, so that
            // span's header must be there too.
            const size_t need = n ? (size_t)n * 4 + 4 : (size_t)top * 4 + 4, room = (size_t)(end - q);
            if (need > room) [[unlikely]] return false;
            const bool exact = room - need < READ_PAST;
            if (n == 0) {
                out = stage_run(out, column_key | (uint32_t)first, q + 4, top, exact);
                q += (size_t)top * 4 + 4;
                break;
            }
            if (n < top + 1) [[unlikely]] return false;
            out = stage_run(out, column_key | (uint32_t)first, q + 4, top, exact);
            const int bottom = n - 1 - top, next_air = q[(size_t)n * 4 + 3];
            if (bottom > 0) {
                if (next_air - bottom < min_z || next_air > 64) [[unlikely]] return false;
                min_z = next_air;
            }
            out = stage_run(out, column_key | (uint32_t)(next_air - bottom), q + 4 + (size_t)top * 4, bottom, exact);
            q += (size_t)n * 4;
        }
        const uint64_t solid = ~air;
        memcpy(geometry, &solid, 8);
    }
    q_ref = q;
    out_ref = out;
    return true;
}

// The colours of up to 16 map rows, in file order.
struct RowStage {
    MapColorEntry* entries = nullptr;
    size_t room = 0;
    uint32_t* ends = nullptr;  // entries staged up to and with part a of row r (16 columns), at r * areas_x + a

    ~RowStage() {
        free(entries);
        free(ends);
    }
    uint32_t start(int areas_x, int r, int a) const {
        size_t i = (size_t)r * areas_x + a;
        return i ? ends[i - 1] : 0;
    }
};

// Stages the columns of map rows ay .. ay + rows - 1 and stores their solid
// words; p moves past them. Returns false at the first fault or colour that
// decode_columns would drop.
[[gnu::noinline]] bool stage_rows(MapStore* s, const uint8_t*& p, const uint8_t* end, int ay, int rows,
                                  RowStage& stage) {
    const int width = s->width, areas_x = s->areas_x;
    if (!stage.ends) {
        stage.ends = (uint32_t*)malloc((size_t)16 * areas_x * sizeof(uint32_t));
        CHECK_ALLOC(stage.ends);
    }
    size_t used = 0;
    for (int r = 0; r < rows; r++) {
        // Room for the whole row, so that no column needs to check.
        if (used + (size_t)width * COLUMN_ROOM > stage.room) {
            stage.room = used + (size_t)width * (COLUMN_ROOM + 2 * 16);  // and two a column for the rows to come
            stage.entries = (MapColorEntry*)realloc(stage.entries, stage.room * sizeof(MapColorEntry));
            CHECK_ALLOC(stage.entries);
        }
        MapColorEntry* const entries = stage.entries;
        MapColorEntry* out = entries + used;
        const uint8_t* q = p;
        uint8_t* geometry = (uint8_t*)s->geometry + (size_t)8 * width * (ay + r);
        uint32_t column_key = mapstore_key(0, ay + r, 0);
        for (int a = 0; a < areas_x; a++) {
            const int columns = a * 16 + 16 < width ? 16 : width - a * 16;
            if (!stage_columns(q, end, out, geometry, geometry + (size_t)8 * columns, column_key)) return false;
            column_key += (uint32_t)columns << 8;
            geometry += (size_t)8 * columns;
            stage.ends[(size_t)r * areas_x + a] = (uint32_t)(out - entries);
        }
        p = q;
        used = (size_t)(out - entries);
    }
    return true;
}

// The voxels of column (x, y), whose staged entries are [from, to), that get
// the default colour: solid ones that the file leaves uncoloured and whose
// neighbour across the map's wrap-around is air (what edge_pass adds).
uint64_t edge_defaults(const MapStore* s, int x, int y, const MapColorEntry* from, const MapColorEntry* to) {
    const int width = s->width, height = s->height;
    uint64_t neighbours = ~0ull, coloured = 0;
    if (y == 0) neighbours &= column_word(s, x, height - 1);
    if (y == height - 1) neighbours &= column_word(s, x, 0);
    if (x == 0) neighbours &= column_word(s, width - 1, y);
    if (x == width - 1) neighbours &= column_word(s, 0, y);
    for (const MapColorEntry* e = from; e < to; e++) coloured |= 1ull << (e->key & 63);
    return column_word(s, x, y) & ~neighbours & ~coloured;
}

// Copies a column's entries [from, to) to out with the default colour merged
// in for the voxels `defaults`.
MapColorEntry* merge_defaults(MapColorEntry* out, const MapColorEntry* from, const MapColorEntry* to,
                              uint32_t column_key, uint64_t defaults) {
    while (defaults) {
        const uint32_t key = column_key | (uint32_t)std::countr_zero(defaults);
        defaults &= defaults - 1;
        while (from < to && from->key < key) *out++ = *from++;
        *out++ = {key, MAPSTORE_DEFAULT_COLOR};
    }
    while (from < to) *out++ = *from++;
    return out;
}

// Goes through the staged entries [from, to) of columns x0 .. x1 - 1 of map
// row y in order: column(x, from, to) for each column on the map's edge,
// rest(from, to) for the columns between.
template <typename Column, typename Rest>
void visit_part(const MapStore* s, int x0, int x1, int y, const MapColorEntry* from, const MapColorEntry* to,
                Column column, Rest rest) {
    auto column_end = [&](const MapColorEntry* e, int x) {
        while (e < to && key_x(e->key) == x) e++;
        return e;
    };
    if (y == 0 || y == s->height - 1) {
        for (int x = x0; x < x1; x++) {
            const MapColorEntry* e = column_end(from, x);
            column(x, from, e);
            from = e;
        }
        return;
    }
    if (x0 == 0) {
        const MapColorEntry* e = column_end(from, 0);
        column(0, from, e);
        from = e;
    }
    if (x1 == s->width && s->width > 1) {
        const MapColorEntry* last = to;
        while (last > from && key_x(last[-1].key) == s->width - 1) last--;
        rest(from, last);
        column(s->width - 1, last, to);
    } else {
        rest(from, to);
    }
}

// Copies the staged colours of map rows ay .. ay + rows - 1 into one block,
// a list per area, with the defaults of the columns on the map's edges merged
// in. Needs the solid words of the first and last map rows.
void finish_rows(MapStore* s, int ay, int rows, const RowStage& stage) {
    const int width = s->width, areas_x = s->areas_x;
    auto part = [&](int r, int a, auto column, auto rest) {
        const int x0 = a * 16, x1 = x0 + 16 < width ? x0 + 16 : width;
        visit_part(s, x0, x1, ay + r, stage.entries + stage.start(areas_x, r, a),
                   stage.entries + stage.ends[(size_t)r * areas_x + a], column, rest);
    };
    std::vector<uint32_t> counts((size_t)areas_x);
    size_t total = 0;
    for (int a = 0; a < areas_x; a++) {
        uint32_t count = 0;
        for (int r = 0; r < rows; r++)
            part(
                r, a,
                [&](int x, const MapColorEntry* from, const MapColorEntry* to) {
                    count += (uint32_t)(to - from) + (uint32_t)std::popcount(edge_defaults(s, x, ay + r, from, to));
                },
                [&](const MapColorEntry* from, const MapColorEntry* to) { count += (uint32_t)(to - from); });
        counts[(size_t)a] = count;
        total += count;
    }
    // Never empty storage: a snapshot copies from it.
    MapColorEntry* block = (MapColorEntry*)malloc((total ? total : 1) * sizeof(MapColorEntry));
    CHECK_ALLOC(block);
    s->blocks[ay / 16] = block;

    MapColorEntry* out = block;
    for (int a = 0; a < areas_x; a++) {
        s->areas[(size_t)(ay / 16) * areas_x + a] = {out, counts[(size_t)a], counts[(size_t)a], 1};
        for (int r = 0; r < rows; r++)
            part(
                r, a,
                [&](int x, const MapColorEntry* from, const MapColorEntry* to) {
                    out = merge_defaults(out, from, to, mapstore_key(x, ay + r, 0),
                                         edge_defaults(s, x, ay + r, from, to));
                },
                [&](const MapColorEntry* from, const MapColorEntry* to) {
                    memcpy(out, from, (size_t)(to - from) * sizeof(MapColorEntry));
                    out += to - from;
                });
    }
}

// Returns 1 like mapstore_create, or -1 (nothing left allocated) when the data
// is for the single-pass reader.
int create_staged_64(MapStore* s, int width, int height, const uint8_t* data, size_t length) {
    memset(s, 0, sizeof(*s));
    s->width = width;
    s->height = height;
    s->depth = 64;
    s->areas_x = (width + 15) / 16;
    s->area_count = s->areas_x * ((height + 15) / 16);
    s->areas = (MapColorList*)calloc((size_t)s->area_count, sizeof(MapColorList));
    CHECK_ALLOC(s->areas);
    s->block_count = (height + 15) / 16;
    s->blocks = (MapColorEntry**)calloc((size_t)s->block_count, sizeof(MapColorEntry*));
    CHECK_ALLOC(s->blocks);
    s->geometry_words = (size_t)width * height * 2;
    s->geometry = (uint32_t*)allocate_geometry(s->geometry_words * sizeof(uint32_t));
    CHECK_ALLOC(s->geometry);

    // The first row of areas is finished last: its defaults depend on the
    // last map row.
    RowStage first, rest;
    const uint8_t* p = data;
    const uint8_t* const end = data + length;
    for (int ay = 0; ay < height; ay += 16) {
        const int rows = height - ay < 16 ? height - ay : 16;
        if (!stage_rows(s, p, end, ay, rows, ay == 0 ? first : rest)) {
            mapstore_free(s);
            return -1;
        }
        if (ay > 0) finish_rows(s, ay, rows, rest);
    }
    finish_rows(s, 0, height < 16 ? height : 16, first);
    if (p != end) log_warn("VXL data has %zu bytes after the last column", (size_t)(end - p));
    return 1;
}

}  // namespace

int mapstore_create_single_pass(MapStore* s, int width, int height, int depth, const uint8_t* data,
                                size_t length) {
    if (!allocate(s, width, height, depth, 1)) return 0;
    bool depth_64 = depth == 64 && std::endian::native == std::endian::little;
    VxlReader reader{data, length};
    if (!(depth_64 ? decode_columns<true>(s, reader) : decode_columns<false>(s, reader))) return 0;
    edge_pass(s);
    return 1;
}

int mapstore_create(MapStore* s, int width, int height, int depth, const uint8_t* data,
                    size_t length) {
    if (!data) {
        if (!allocate(s, width, height, depth, 0)) return 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                mapstore_set_block(s, x, y, depth - 1, MAPSTORE_DEFAULT_COLOR);
        return 1;
    }
    if (depth == 64 && std::endian::native == std::endian::little && valid_size(width, height, depth)) {
        int r = create_staged_64(s, width, height, data, length);
        if (r >= 0) return r;
    }
    return mapstore_create_single_pass(s, width, height, depth, data, length);
}

int mapstore_create_from_geometry(MapStore* s, int width, int height, int depth,
                                  const uint32_t* solid,
                                  uint32_t (*color_at)(void* user, int x, int y, int z),
                                  void* user) {
    if (!allocate(s, width, height, depth, 0)) return 0;
    memcpy(s->geometry, solid, s->geometry_words * sizeof(uint32_t));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            ColumnBits bits, exposed;
            column_bits(s, x, y, &bits);
            column_exposed(s, x, y, &bits, &exposed);
            MapColorList* list = area_of(s, x, y);
            for (int z = 0; z < depth; z++)
                if (column_bit(&exposed, z))
                    list_append(list, mapstore_key(x, y, z), color_at(user, x, y, z));
        }
    }
    return 1;
}

void mapstore_free(MapStore* s) {
    if (s->areas) {
        for (int i = 0; i < s->area_count; i++)
            if (!s->areas[i].in_block) free(s->areas[i].entries);
        free(s->areas);
    }
    if (s->blocks) {
        for (int i = 0; i < s->block_count; i++) free(s->blocks[i]);
        free(s->blocks);
    }
    free(s->geometry);
    memset(s, 0, sizeof(*s));
}

// ================================================================ writing VXL

namespace {

constexpr size_t PIECE = 1024;

struct ColumnWriter {
    const MapStore* s;
    uint32_t* cursors;
    uint8_t* stage;
    size_t staged;

    void put(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        uint8_t* p = stage + staged;
        p[0] = a, p[1] = b, p[2] = c, p[3] = d;
        staged += 4;
    }

    // The colours of exposed voxels z in [from, to) of column (x, y), read
    // at the area's cursor. Locals keep the byte stores from forcing reloads.
    void put_colors(const MapColorList* list, uint32_t& cursor_ref, int x, int y, int from, int to) {
        uint32_t cursor = cursor_ref;
        const uint32_t count = list->count;
        const MapColorEntry* entries = list->entries;
        uint8_t* p = stage + staged;
        for (int z = from; z < to; z++, p += 4) {
            uint32_t key = mapstore_key(x, y, z);
            while (cursor < count && entries[cursor].key < key) cursor++;
            uint32_t color = MAPSTORE_DEFAULT_COLOR;
            if (cursor < count && entries[cursor].key == key) color = entries[cursor++].color;
            p[0] = (uint8_t)color, p[1] = (uint8_t)(color >> 8), p[2] = (uint8_t)(color >> 16), p[3] = 0x7F;
        }
        staged += (size_t)(to > from ? to - from : 0) * 4;
        cursor_ref = cursor;
    }

    // Column (x, y) of a map 64 voxels deep: every mask is one word.
    void encode64(int x, int y) {
        auto load = [&](int cx, int cy) {
            const uint32_t* w = s->geometry + 2 * ((size_t)cx + (size_t)cy * s->width);
            return (uint64_t)w[0] | (uint64_t)w[1] << 32;
        };
        uint64_t solid = load(x, y);
        uint64_t sides = load(x, y + 1 == s->height ? 0 : y + 1) & load(x, y == 0 ? wrap(-1, s->height) : y - 1) &
                         load(x + 1 == s->width ? 0 : x + 1, y) & load(x == 0 ? wrap(-1, s->width) : x - 1, y);
        uint64_t above = solid << 1;                  // z = 0 is always exposed
        uint64_t below = solid >> 1 | 1ull << 63;     // nothing below the bottom layer
        uint64_t exposed = solid & ~(sides & above & below);
        uint64_t buried = solid & ~exposed;
        // First z at or after from with a set bit in word, or 64.
        auto next = [](uint64_t word, int from) {
            if (from >= 64) return 64;
            uint64_t m = word & (~0ull << from);
            return m ? __builtin_ctzll(m) : 64;
        };
        int area = (y / 16) * s->areas_x + x / 16;
        const MapColorList* list = &s->areas[area];
        uint32_t& cursor = cursors[area];
        int air = 0, z = 0;
        for (;;) {
            z = next(solid, z);
            int first = z;
            z = next(~exposed, z);
            int last = z - 1;
            z = next(~buried, z);
            int top = last - first + 1;
            if (z == 64) {
                put(0, (uint8_t)first, (uint8_t)last, (uint8_t)air);
                put_colors(list, cursor, x, y, first, last + 1);
                return;
            }
            int bottom_start = z;
            z = next(~exposed, z);
            if (z == 64) {
                put((uint8_t)(1 + top), (uint8_t)first, (uint8_t)last, (uint8_t)air);
                put_colors(list, cursor, x, y, first, last + 1);
                air = bottom_start;
                z = bottom_start;
                continue;
            }
            int bottom = z - bottom_start;
            put((uint8_t)(1 + top + bottom), (uint8_t)first, (uint8_t)last, (uint8_t)air);
            put_colors(list, cursor, x, y, first, last + 1);
            put_colors(list, cursor, x, y, bottom_start, z);
            air = z;
        }
    }

    void encode(int x, int y) {
        if (s->depth == 64) {
            encode64(x, y);
            return;
        }
        ColumnBits solid, exposed, buried;
        column_bits(s, x, y, &solid);
        column_exposed(s, x, y, &solid, &exposed);
        for (int i = 0; i < MAX_COLUMN_WORDS; i++) buried.w[i] = solid.w[i] & ~exposed.w[i];
        int area = (y / 16) * s->areas_x + x / 16;
        const MapColorList* list = &s->areas[area];
        uint32_t& cursor = cursors[area];
        int depth = s->depth;
        int air = 0, z = 0;
        for (;;) {
            z = next_bit(&solid, z, depth, true);  // skip air
            int first = z;
            z = next_bit(&exposed, z, depth, false);  // top run
            int last = z - 1;
            z = next_bit(&buried, z, depth, false);  // buried run
            int top = last - first + 1;
            if (z == depth) {
                put(0, (uint8_t)first, (uint8_t)last, (uint8_t)air);
                put_colors(list, cursor, x, y, first, last + 1);
                return;
            }
            int bottom_start = z;
            z = next_bit(&exposed, z, depth, false);  // bottom run
            if (z == depth) {
                put((uint8_t)(1 + top), (uint8_t)first, (uint8_t)last, (uint8_t)air);
                put_colors(list, cursor, x, y, first, last + 1);
                air = bottom_start;
                z = bottom_start;
                continue;
            }
            int bottom = z - bottom_start;
            put((uint8_t)(1 + top + bottom), (uint8_t)first, (uint8_t)last, (uint8_t)air);
            put_colors(list, cursor, x, y, first, last + 1);
            put_colors(list, cursor, x, y, bottom_start, z);
            air = z;
        }
    }
};

}  // namespace

size_t mapstore_encode_vxl(const MapStore* s,
                           int (*sink)(void* user, const uint8_t* bytes, size_t length),
                           void* user) {
    // One column is at most one header and one colour per voxel plus a header
    // per two voxels; the stage holds a piece and one more column.
    size_t stage_size = PIECE + (size_t)s->depth * 8 + 8;
    uint8_t* stage = (uint8_t*)malloc(stage_size);
    uint32_t* cursors = (uint32_t*)calloc((size_t)s->area_count, sizeof(uint32_t));
    CHECK_ALLOC(stage);
    CHECK_ALLOC(cursors);
    ColumnWriter w{s, cursors, stage, 0};
    size_t total = 0;
    int x = 0, y = 0;
    bool columns_left = s->height > 0;
    while (columns_left || w.staged > 0) {
        while (w.staged < PIECE && columns_left) {
            w.encode(x, y);
            if (++x == s->width) {
                x = 0;
                columns_left = ++y < s->height;
            }
        }
        size_t piece = w.staged < PIECE ? w.staged : PIECE;
        if (!sink(user, stage, piece)) break;
        total += piece;
        memmove(stage, stage + piece, w.staged - piece);
        w.staged -= piece;
    }
    free(cursors);
    free(stage);
    return total;
}

size_t mapstore_write_vxl(const MapStore* s, const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        log_error("Could not create map file '%s'", path);
        return 0;
    }
    size_t total = mapstore_encode_vxl(
        s,
        [](void* user, const uint8_t* bytes, size_t length) {
            return fwrite(bytes, 1, length, (FILE*)user) == length ? 1 : 0;
        },
        f);
    if (fclose(f) != 0) log_error("Writing map file '%s' failed", path);
    return total;
}

size_t mapstore_write_vxl_memory(const MapStore* s, std::vector<uint8_t>& out) {
    out.clear();
    return mapstore_encode_vxl(
        s,
        [](void* user, const uint8_t* bytes, size_t length) {
            auto* v = (std::vector<uint8_t>*)user;
            v->insert(v->end(), bytes, bytes + length);
            return 1;
        },
        &out);
}

// ================================================================ snapshots

int mapstore_snapshot(const MapStore* s, MapSnapshot* snap, int x, int y) {
    return mapstore_snapshot_region(s, snap, x, y, 0, 0, s->width, s->height);
}

int mapstore_snapshot_region(const MapStore* s, MapSnapshot* snap, int x, int y, int x0, int y0,
                             int w, int h) {
    memset(snap, 0, sizeof(*snap));
    if (w < 1 || h < 1 || w > s->width || h > s->height) return 0;
    x0 = wrap(x0, s->width);
    y0 = wrap(y0, s->height);
    size_t words = ((size_t)w * h * s->depth + 31) / 32;
    const MapColorList* list = area_of(s, wrap(x, s->width), wrap(y, s->height));
    auto* geometry = (uint32_t*)malloc(words * sizeof(uint32_t));
    auto* entries = (MapColorEntry*)malloc((list->count ? list->count : 1) * sizeof(MapColorEntry));
    if (!geometry || !entries) {
        free(geometry);
        free(entries);
        return 0;
    }
    if (x0 == 0 && y0 == 0 && w == s->width && h == s->height) {
        memcpy(geometry, s->geometry, words * sizeof(uint32_t));
    } else if ((s->depth & 31) == 0) {
        size_t column_words = (size_t)s->depth / 32;
        uint32_t* dst = geometry;
        for (int ly = 0; ly < h; ly++) {
            int sy = (y0 + ly) % s->height;
            int lx = 0;
            while (lx < w) {
                int sx = (x0 + lx) % s->width;
                int run = s->width - sx;
                if (run > w - lx) run = w - lx;
                memcpy(dst, s->geometry + ((size_t)sx + (size_t)sy * s->width) * column_words,
                       (size_t)run * column_words * sizeof(uint32_t));
                dst += (size_t)run * column_words;
                lx += run;
            }
        }
    } else {
        memset(geometry, 0, words * sizeof(uint32_t));
        size_t to = 0;
        for (int ly = 0; ly < h; ly++)
            for (int lx = 0; lx < w; lx++) {
                size_t from = bit_index(s, (x0 + lx) % s->width, (y0 + ly) % s->height, 0);
                for (int z = 0; z < s->depth; z++, to++)
                    if (get_bit(s->geometry, from + z)) set_bit(geometry, to);
            }
    }
    memcpy(entries, list->entries, (size_t)list->count * sizeof(MapColorEntry));
    snap->width = s->width;
    snap->height = s->height;
    snap->depth = s->depth;
    snap->origin_x = x0;
    snap->origin_y = y0;
    snap->span_x = w;
    snap->span_y = h;
    snap->geometry = geometry;
    snap->entries = entries;
    snap->count = (int)list->count;
    return 1;
}

uint32_t snapshot_get_color(const MapSnapshot* snap, int x, int y, int z) {
    uint32_t key = mapstore_key(x, y, z);
    int lo = 0, hi = snap->count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (snap->entries[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    if (lo < snap->count && snap->entries[lo].key == key) return snap->entries[lo].color & 0xFFFFFF;
    return 0;
}

void snapshot_free(MapSnapshot* snap) {
    free(snap->geometry);
    free(snap->entries);
    snap->geometry = nullptr;
    snap->entries = nullptr;
    snap->count = 0;
}
