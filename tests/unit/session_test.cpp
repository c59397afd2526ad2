// One session's state is forgotten in one call: what a game on one server
// left behind (players, chat, effects in flight, block damage, the gun's
// state, the camera) is gone before the next connection, local map or demo,
// while what outlives sessions (settings) stays.
#include <gtest/gtest.h>

#include "base/config.h"
#include "game/camera.h"
#include "game/chat.h"
#include "game/session.h"
#include "game/weapon.h"
#include "game_world.h"

class Session : public game_world::GameWorld {};

TEST_F(Session, ResetForgetsWhatTheLastSessionLeft) {
    players[3].connected = players[3].alive = 1;
    local_player_id = 5;
    chat_add(0, CHAT_WHITE, "hello from the last server");
    chat_add(1, CHAT_RED, "ann killed ben");
    hud_message_show("Round over", CHAT_YELLOW, 5.0f);
    chat_mode = 2;
    snprintf(chat_input, sizeof chat_input, "half typed");
    camera.mode = CAMERA_FIRST_PERSON;
    local_player_reloading = 1;
    weapon_last_shot_time = 12.0f;
    block_damage_add(100, 20, 100, 30, 10.0f);
    ASSERT_EQ(block_damage_of(100, 20, 100), 30);
    particles_small(0x808080, 10, 20, 30, 10.0f);
    tracer_add(WEAPON_RIFLE, 10, 20, 30, 1, 0, 0, 10.0f);
    grenade_spawn(Grenade{3.0f, 10.0f, 10, 20, 30, 0, 0, 0});
    ASSERT_EQ(particles.count, 4u);
    ASSERT_EQ(tracers.count, 1u);
    ASSERT_EQ(grenades.count, 1u);
    settings.vol = 4;

    session_reset();

    EXPECT_EQ(players[3].connected, 0);
    EXPECT_EQ(players[3].alive, 0);
    EXPECT_EQ(local_player_id, 0);
    EXPECT_EQ(chat_history[0][0].text[0], 0);
    EXPECT_EQ(chat_history[1][0].text[0], 0);
    EXPECT_EQ(hud_message.duration, 0.0f);
    EXPECT_EQ(chat_mode, 0);
    EXPECT_EQ(chat_input[0], 0);
    EXPECT_EQ(camera.mode, CAMERA_SPECTATOR);
    EXPECT_EQ(local_player_reloading, 0);
    EXPECT_LT(weapon_last_shot_time, -1e8f);
    EXPECT_EQ(block_damage_of(100, 20, 100), 0);
    EXPECT_EQ(particles.count, 0u);
    EXPECT_EQ(tracers.count, 0u);
    EXPECT_EQ(grenades.count, 0u);
    EXPECT_EQ(settings.vol, 4);
}
