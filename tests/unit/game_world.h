// Shared set-up for the game-state tests: the effect lists, the map and the
// falling-block queues exist once per process (no worker thread: tests drive
// the support search themselves); each test starts from an empty map, empty
// lists and queues, reset players and a sound observer.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "audio/sound.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/session.h"
#include "game/tracer.h"
#include "world/map.h"

namespace game_world {

inline std::vector<std::string>& played() {
    static std::vector<std::string> sounds;
    return sounds;
}

inline void record_sound(const Sound* s, bool, int, float, float, float) {
    played().push_back(s->name);
}

// Map cells (map coordinates) of a box become solid grey.
inline void fill(int x0, int x1, int y0, int y1, int z0, int z1, uint32_t color = 0x808080) {
    std::unique_lock lock(map_lock);
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int z = z0; z <= z1; z++) mapstore_set_block(&map, x, y, z, color);
}

inline void drain_block_checks(std::vector<BlockPosition>* out = nullptr) {
    while (blocking_queue_count(&block_check_queue) > 0) {
        BlockPosition p;
        blocking_queue_take(&block_check_queue, &p);
        if (out) out->push_back(p);
    }
}

inline void clear_list(LockedList* list) {
    locked_list_iterate(list, [](void*) { return true; });
}

class GameWorld : public ::testing::Test {
protected:
    void SetUp() override {
        static bool created = false;
        if (!created) {
            app_wire_hooks();
            map_falling_init(false);
            grenade_init();
            particle_init();
            tracer_init();
            created = true;
        }
        {
            std::unique_lock lock(map_lock);
            mapstore_free(&map);
            mapstore_create(&map, 512, 512, 64, nullptr, 0);
        }
        drain_block_checks();
        session_reset();
        played().clear();
        sound_enabled = true;
        sound_set_observer(record_sound);
    }
    void TearDown() override {
        sound_set_observer(nullptr);
        sound_enabled = false;
    }
};

}  // namespace game_world
