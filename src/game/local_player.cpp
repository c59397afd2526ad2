/*
 * Turns one frame of held actions into the key bits and jump request the physics step reads, after
 * replacing a held tool that has run out. Of the old key bits just the crouch bit is carried over,
 * because standing up may have to wait for room.
 */
#include "game/player.h"

#include "game/camera.h"

static void auto_switch(Player* p, uint8_t tool, uint8_t last, float now) {
    p->held_tool = tool;
    local_player_last_tool = last;
    p->item_ready_time = now;
    p->item_switch_time = now;
    p->item_switching = 1;
}

static bool corners_free(float x, float y, float depth) {
    return !physics_clip(x - 0.45f, y - 0.45f, depth) && !physics_clip(x - 0.45f, y + 0.45f, depth) &&
           !physics_clip(x + 0.45f, y - 0.45f, depth) && !physics_clip(x + 0.45f, y + 0.45f, depth);
}

void local_player_apply_input(const LocalInput& in, float now) {
    Player* p = &players[local_player_id];
    p->alive = 1;
    p->connected = 1;

    // The order lets one call cascade: no grenades gives the gun, and a gun without rounds then
    // gives blocks or the spade.
    if (p->held_tool == TOOL_GRENADE && local_player_grenades == 0)
        auto_switch(p, TOOL_GUN, TOOL_GRENADE, now);
    if (p->held_tool == TOOL_GUN && local_player_ammo == 0 && local_player_ammo_reserve == 0) {
        if (local_player_blocks > 0)
            auto_switch(p, TOOL_BLOCK, TOOL_GUN, now);
        else
            auto_switch(p, TOOL_SPADE, TOOL_BLOCK, now);
    }
    if (p->held_tool == TOOL_BLOCK && local_player_blocks == 0)
        auto_switch(p, TOOL_SPADE, TOOL_BLOCK, now);

    uint8_t keys = p->input_keys & INPUT_CROUCH;
    if (in.forward) keys |= INPUT_FORWARD;
    if (in.backward) keys |= INPUT_BACKWARD;
    if (in.left) keys |= INPUT_LEFT;
    if (in.right) keys |= INPUT_RIGHT;
    if (in.jump) keys |= INPUT_JUMP;
    if (in.sneak) keys |= INPUT_SNEAK;
    if (in.sprint) keys |= INPUT_SPRINT;
    // Set but not cleared here; living_step consumes it, so a press survives frames without a
    // physics step.
    if (in.jump && !p->airborne) p->jump = 1;

    bool crouching = keys & INPUT_CROUCH;
    if (in.crouch && !crouching) {
        keys |= INPUT_CROUCH;
        if (!p->airborne) {
            p->pos.y -= 0.9f;
            p->render_pos.y -= 0.9f;
            camera.eye_height -= 0.9f;
        }
    } else if (!in.crouch && crouching) {
        // Head depth in map coordinates is 63 - y.
        float d = 63.0f - p->pos.y;
        // In the air the head stays and the feet drop to 2.25 below it. Otherwise the head rises
        // 0.9, and its top, 0.45 higher, needs room at d - 1.35. Failing both, the crouch bit
        // stays and the next frame tries again.
        if (p->airborne && corners_free(p->pos.x, p->pos.z, d + 2.25f)) {
            keys &= ~INPUT_CROUCH;
        } else if (corners_free(p->pos.x, p->pos.z, d - 1.35f)) {
            p->pos.y += 0.9f;
            p->render_pos.y += 0.9f;
            keys &= ~INPUT_CROUCH;
        }
    }
    p->input_keys = keys;
}
