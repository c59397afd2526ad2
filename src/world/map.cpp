#include "world/map.h"

#include <mutex>

MapStore map;
std::shared_mutex map_lock;

void map_init() {
    std::unique_lock lock(map_lock);
    mapstore_create(&map, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, nullptr, 0);
}
