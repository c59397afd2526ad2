#include "world/map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "world/mapstore.h"

// The empty map of start-up is the store that one floor edit per column makes
// (mapstore_create without data): the same bits and the same colour entries.
TEST(MapInit, FloorEqualsTheEditedFloor) {
    MapStore edited{};
    ASSERT_EQ(mapstore_create(&edited, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, nullptr, 0), 1);
    map_init();
    std::shared_lock lock(map_lock);
    ASSERT_EQ(map.geometry_words, edited.geometry_words);
    EXPECT_EQ(std::memcmp(map.geometry, edited.geometry, edited.geometry_words * sizeof(uint32_t)), 0);
    ASSERT_EQ(map.area_count, edited.area_count);
    for (int i = 0; i < edited.area_count; i++) {
        const MapColorList& a = map.areas[i];
        const MapColorList& b = edited.areas[i];
        ASSERT_EQ(a.count, b.count) << "area " << i;
        for (uint32_t e = 0; e < b.count; e++) {
            ASSERT_EQ(a.entries[e].key, b.entries[e].key) << "area " << i << " entry " << e;
            ASSERT_EQ(a.entries[e].color, b.entries[e].color) << "area " << i << " entry " << e;
        }
    }
    EXPECT_EQ(mapstore_entry_count(&map), size_t(MAP_WIDTH) * MAP_HEIGHT);
    mapstore_free(&edited);
}
