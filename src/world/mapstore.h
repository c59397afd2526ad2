// Voxel map store: one solid/air bit per voxel plus a colour for every solid
// voxel that can be seen (one with an air neighbour), kept in sorted lists per
// 16 x 16-column area. Reads and writes the VXL format, answers solid, exposure
// and colour queries, applies single-voxel edits keeping "an entry for exactly
// the exposed solid voxels", and hands out read-only snapshots for meshing.
//
// Axes: x and y horizontal (wrapping), z vertical with z = 0 the top layer.
// Stored colours are bytes blue, green, red, fourth byte (blue in the low byte).
//
// The store has no lock of its own: the map module (world/map.h) holds
// map_lock shared for queries, snapshots and writing, exclusive for creating,
// freeing and editing. A MapSnapshot belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Colour given to a solid voxel that becomes exposed without a known colour.
constexpr uint32_t MAPSTORE_DEFAULT_COLOR = 0x674028;

struct MapColorEntry {
    uint32_t key;    // z | x << 8 | y << 20
    uint32_t color;  // blue, green, red, shade byte
};

struct MapColorList {
    MapColorEntry* entries;
    uint32_t count;
    uint32_t capacity;
    uint32_t in_block;  // 1: entries lie in one of MapStore::blocks and are not freed on their own
};

struct MapStore {
    int width;
    int height;
    int depth;
    MapColorList* areas;     // ((width + 15) / 16) x ((height + 15) / 16) lists
    int areas_x;             // lists per row of areas
    int area_count;
    MapColorEntry** blocks;  // storage the VXL reader made for the lists, one block per row of
    int block_count;         // areas (null and 0 when it made none)
    uint32_t* geometry;      // bit z + depth * (x + y * width), 1 = solid
    size_t geometry_words;
};

// A read-only copy of part or all of the geometry and of one area's colours.
// The copied columns are x in [origin_x, origin_x + span_x) and y in
// [origin_y, origin_y + span_y), taken modulo the map size; a whole-map
// snapshot has origin 0 and spans equal to the map size.
struct MapSnapshot {
    int width;       // the store's width
    int height;      // the store's height
    int depth;
    int origin_x;
    int origin_y;
    int span_x;
    int span_y;
    uint32_t* geometry;  // bit z + depth * (lx + ly * span_x)
    MapColorEntry* entries;
    int count;
};

inline uint32_t mapstore_key(int x, int y, int z) {
    return (uint32_t)z | (uint32_t)x << 8 | (uint32_t)y << 20;
}

// ---------------------------------------------------------------- the store

// Builds the store. With data, decodes it as VXL; returns 0 if the data is
// truncated or malformed (the store then holds what was decoded so far and
// must still be freed). Without data (null), the map is one solid floor layer
// at the bottom in the default colour. Returns 1 on success.
int mapstore_create(MapStore* store, int width, int height, int depth, const uint8_t* data,
                    size_t length);

// The same as mapstore_create with data, in one checked pass: what
// mapstore_create falls back to for data with faults; kept callable so that
// the two can be compared.
int mapstore_create_single_pass(MapStore* store, int width, int height, int depth, const uint8_t* data,
                                size_t length);

// Builds the store from a solid bit array laid out like MapStore::geometry;
// every exposed solid voxel gets the colour color_at returns for it (called in
// key order). Used by the map generator. Returns 1, or 0 for bad dimensions.
int mapstore_create_from_geometry(MapStore* store, int width, int height, int depth,
                                  const uint32_t* solid,
                                  uint32_t (*color_at)(void* user, int x, int y, int z),
                                  void* user);

void mapstore_free(MapStore* store);

int mapstore_is_solid(const MapStore* store, int x, int y, int z);
int mapstore_is_exposed(const MapStore* store, int x, int y, int z);
uint32_t mapstore_get_color(const MapStore* store, int x, int y, int z);
void mapstore_set_block(MapStore* store, int x, int y, int z, uint32_t color);
void mapstore_set_air(MapStore* store, int x, int y, int z);

// Number of colour entries over all areas.
size_t mapstore_entry_count(const MapStore* store);

// ---------------------------------------------------------------- VXL writing

// Encodes the store as VXL, handing out pieces of at most 1024 bytes to sink
// (which returns 0 to stop). Returns the number of bytes accepted by the sink.
size_t mapstore_encode_vxl(const MapStore* store, int (*sink)(void* user, const uint8_t* bytes,
                                                              size_t length),
                           void* user);

// Writes the store as a VXL file; returns the number of bytes written (0 if
// the file cannot be created).
size_t mapstore_write_vxl(const MapStore* store, const char* path);

// Encodes the store as VXL into memory (replacing out's contents).
size_t mapstore_write_vxl_memory(const MapStore* store, std::vector<uint8_t>& out);

// ---------------------------------------------------------------- snapshots

// Fills the snapshot with a copy of the whole geometry and of the colour list
// of the area holding column (x, y). Returns 1, or 0 when out of memory (the
// snapshot is then empty and needs no free).
int mapstore_snapshot(const MapStore* store, MapSnapshot* snapshot, int x, int y);

// Like mapstore_snapshot but copies only the columns x in [x0, x0 + w) and
// y in [y0, y0 + h) (modulo the map size; w, h at most the map size).
int mapstore_snapshot_region(const MapStore* store, MapSnapshot* snapshot, int x, int y, int x0,
                             int y0, int w, int h);

// The copied bit of voxel (x, y, z); x and y inside the copied columns, either
// as map coordinates or as the region's own unwrapped ones, z in [0, depth).
inline int snapshot_is_solid(const MapSnapshot* snapshot, int x, int y, int z) {
    int lx = x - snapshot->origin_x;
    if (lx < 0) lx += snapshot->width;
    else if (lx >= snapshot->width) lx -= snapshot->width;
    int ly = y - snapshot->origin_y;
    if (ly < 0) ly += snapshot->height;
    else if (ly >= snapshot->height) ly -= snapshot->height;
    size_t index = (size_t)z + (size_t)snapshot->depth * ((size_t)lx + (size_t)ly * snapshot->span_x);
    return (snapshot->geometry[index >> 5] >> (index & 31)) & 1;
}

// The low 24 bits of the copied entry for voxel (x, y, z), or 0 if absent.
uint32_t snapshot_get_color(const MapSnapshot* snapshot, int x, int y, int z);

void snapshot_free(MapSnapshot* snapshot);
