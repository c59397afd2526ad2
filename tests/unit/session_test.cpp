// One session's state is forgotten in one call: what a game on one server
// left behind (players, chat, effects in flight, block damage, the gun's
// state, the camera, and through the hooks start-up wires the HUD's death,
// damage and capture, the game-mode record and the in-game menus) is gone
// before the next connection, local map or demo, while what outlives
// sessions (settings) stays.
#include <gtest/gtest.h>

#include <cstring>

#include "base/config.h"
#include "game/camera.h"
#include "game/chat.h"
#include "game/session.h"
#include "game/weapon.h"
#include "game_world.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "ui/ingame.h"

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
    local_player_health = 20;
    local_player_ammo = 7;
    local_player_last_tool = TOOL_BLOCK;
    weapon_last_shot_time = 12.0f;
    block_line_start = {10, 20, 30, true};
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
    EXPECT_EQ(local_player_health, 100);
    EXPECT_EQ(local_player_ammo, 0);
    EXPECT_EQ(local_player_last_tool, TOOL_GUN);
    EXPECT_LT(weapon_last_shot_time, -1e8f);
    EXPECT_FALSE(block_line_start.pending);
    EXPECT_EQ(block_damage_of(100, 20, 100), 0);
    EXPECT_EQ(particles.count, 0u);
    EXPECT_EQ(tracers.count, 0u);
    EXPECT_EQ(grenades.count, 0u);
    EXPECT_EQ(settings.vol, 4);
}

// What the last server left above the game layer: a death whose respawn
// countdown would still run, a damage indicator, a capture bar, its teams,
// sky and intel, a gun menu with a team picked and the exit question.
void leave_a_session_behind() {
    death_time = 50.0f;
    respawn_seconds = 10;
    countdown_beep = 4;
    damage_time = 49.0f;
    damage_source[0] = 12.0f;
    capture_progress = {2, 1, 0.5f, 3.0f, 48.0f};
    std::memcpy(teams[0].name, "Reds", 5);
    teams[1].colour[2] = 200;
    fog_colour[0] = 0.1f;
    game_mode = GAMEMODE_TC;
    territory_state.count = 5;
    ctf_state.intel[0].pos = {100.0f, 200.0f, 30.0f};
    ingame_set_menu(MENU_GUN);
    join_team = 1;
    exit_question = true;
    ingame_local_map = true;
}

void expect_nothing_of_it_left() {
    EXPECT_EQ(death_time, 0.0f);
    EXPECT_EQ(respawn_seconds, 0);
    EXPECT_EQ(countdown_beep, 255);
    EXPECT_EQ(damage_time, 0.0f);
    EXPECT_EQ(damage_source[0], 0.0f);
    EXPECT_EQ(capture_progress.received, 0.0f);
    EXPECT_EQ(capture_progress.territory, 0);
    EXPECT_EQ(teams[0].name[0], 0);
    EXPECT_EQ(teams[1].colour[2], 0);
    EXPECT_FLOAT_EQ(fog_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(fog_colour[1], 0.9098f);
    EXPECT_EQ(game_mode, GAMEMODE_CTF);
    EXPECT_EQ(territory_state.count, 0);
    EXPECT_EQ(ctf_state.intel[0].pos.x, 0.0f);
    EXPECT_EQ(selection_menu, MENU_NONE);
    EXPECT_FALSE(weapon_menu_open);  // automatic fire is not held back by a menu gone
    EXPECT_EQ(join_team, 0);
    EXPECT_FALSE(exit_question);
    EXPECT_FALSE(ingame_local_map);
}

TEST_F(Session, ResetForgetsWhatTheHigherLayersKept) {
    leave_a_session_behind();
    session_reset();
    expect_nothing_of_it_left();

    // A connection starts from the same clean state.
    leave_a_session_behind();
    network_connect_begin("tqn://127.0.0.1:32887");  // no network here: it fails after the reset
    expect_nothing_of_it_left();
}
