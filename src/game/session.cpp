/*
 * Clears the game state and then runs the registered hooks, so a hook finds the players, chat,
 * camera and lists already reset. The hooks stay registered from one reset to the next.
 */
#include "game/session.h"

#include <cstdint>
#include <vector>

#include "base/list.h"
#include "game/camera.h"
#include "game/chat.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "world/map.h"

namespace {

void (*reset_hooks[SESSION_RESET_HOOKS_MAX])() = {};

// A list that start-up has not made yet holds nothing to forget.
void empty(LockedList* list) {
    if (!list->data) return;
    locked_list_iterate(list, [](void*) { return true; });
}

}  // namespace

void session_reset() {
    players_reset();
    local_player_id = 0;
    local_player_counters_reset();
    weapon_reset();
    block_line_start = {};
    chat_reset();
    chat_mode = 0;
    chat_input[0] = 0;
    camera_reset();
    if (block_damage.buckets) {
        // The keys are gathered first, because removing entries while walking the map would change
        // it under the walk.
        std::vector<uint32_t> keys;
        hashmap_for_each(&block_damage, [&](const void* k, void*) { keys.push_back(*(const uint32_t*)k); });
        for (uint32_t k : keys) hashmap_remove(&block_damage, &k);
    }
    empty(&particles);
    empty(&tracers);
    empty(&grenades);
    for (auto hook : reset_hooks)
        if (hook) hook();
}

int session_add_reset_hook(void (*hook)()) {
    for (auto& slot : reset_hooks) {
        // Slots fill from the front and are not freed, so the first empty one also proves the hook
        // is not registered further on.
        if (slot == hook) return 1;
        if (!slot) {
            slot = hook;
            return 1;
        }
    }
    return 0;
}
