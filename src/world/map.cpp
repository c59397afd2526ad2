#include "world/map.h"

#include <mutex>

MapStore map;
std::shared_mutex map_lock;

void map_init() {
    std::unique_lock lock(map_lock);
    mapstore_create(&map, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, nullptr, 0);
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

int map_is_solid_clamped(int x, int y, int z) {
    if (x < 0) x += MAP_WIDTH;
    else if (x >= MAP_WIDTH) x -= MAP_WIDTH;
    if (y < 0) y += MAP_HEIGHT;
    else if (y >= MAP_HEIGHT) y -= MAP_HEIGHT;
    if (z < 0) return 0;
    if (z == MAP_DEPTH - 1) z = MAP_DEPTH - 2;
    else if (z >= MAP_DEPTH) return 1;
    return map_is_solid(x, y, z);
}

