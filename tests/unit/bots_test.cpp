// The server's bots on a flat map, driven tick by tick without a network:
// the quota keeps the teams even as humans join, watch and leave; a bot
// sees only along clear lines within its view; it fights a player in front
// of it under the server's fire rules; and it bridges a moat only with
// blocks in hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>

#include "game/player.h"
#include "game/rules.h"
#include "net/packets.h"
#include "server/bots.h"
#include "server/internal.h"
#include "server/server.h"
#include "server/world.h"
#include "server_harness.h"

namespace {

constexpr int GROUND = 40;
float now = 1.0f;

void start(int bots, int max_players, uint8_t mode = GAMEMODE_CTF) {
    std::string path = "/tmp/cq-bots-" + std::to_string(getpid()) + ".vxl";
    write_flat_map(path, GROUND);
    ServerOptions options;
    options.map_path = path;
    options.bots = bots;
    options.max_players = max_players;
    options.respawn_seconds = 30;
    options.mode = mode;
    ASSERT_TRUE(server_init(options, false));
    unlink(path.c_str());
}

void ticks(int n) {
    for (int i = 0; i < n; i++) server_tick(now += 1.0f / 60.0f);
}

// A directly fed client that joins the team (-1: watches).
int human(int team, const char* name) {
    int slot = server_attach_client(3);
    if (slot < 0) return -1;
    uint8_t cached[2] = {PACKET_MAP_CACHED, 1};
    server_receive(slot, cached, sizeof cached);
    ticks(1);
    uint8_t packet[64];
    packet[0] = PACKET_PLAYER_INFO;
    ByteWriter w = bytes_writer(packet + 1, sizeof packet - 1);
    PacketPlayerInfo info{};
    info.player_id = (uint8_t)slot;
    info.team = (int8_t)team;
    info.weapon = WEAPON_RIFLE;
    info.held_tool = TOOL_GUN;
    info.name = name;
    packet_write(&w, info);
    server_receive(slot, packet, w.size + 1);
    return slot;
}

struct Teams {
    int bots[2] = {0, 0};
    int humans[2] = {0, 0};
    int size(int t) const { return bots[t] + humans[t]; }
};

Teams teams() {
    Teams t;
    for (int i = 0; i < server.options.max_players; i++) {
        const ServerClient& c = server.clients[i];
        if (c.state != CLIENT_JOINED || (c.next_team != 0 && c.next_team != 1)) continue;
        (bots_is_bot(i) ? t.bots : t.humans)[c.next_team]++;
    }
    return t;
}

void place(int slot, float x, float y, float yaw_x, float yaw_y) {
    Float3 at = wire_point_to_internal({x, y, (float)GROUND - 2.25f});
    players[slot].pos = players[slot].render_pos = {at.x, at.y, at.z};
    players[slot].velocity = {0, 0, 0};
    Float3 dir = wire_dir_to_internal({yaw_x, yaw_y, 0});
    players[slot].orientation = {dir.x, dir.y, dir.z};
}

int first_bot() {
    for (int i = 0; i < server.options.max_players; i++)
        if (bots_is_bot(i)) return i;
    return -1;
}

// Two bots, one per team, then a human joins Green: the Green bot leaves
// and the Blue one stays to face the human.
void bot_against_human(int* bot, int* enemy) {
    start(2, 4);
    if (::testing::Test::HasFatalFailure()) return;
    ticks(40);
    *enemy = human(1, "dave");
    ASSERT_GE(*enemy, 0);
    ticks(70);
    ASSERT_EQ(bots_count(), 1);
    *bot = first_bot();
    ASSERT_GE(*bot, 0);
    ASSERT_EQ(players[*bot].team, 0);
}

}  // namespace

TEST(Bots, QuotaKeepsTheTeamsEvenAsHumansJoinWatchAndLeave) {
    start(4, 8);
    if (HasFatalFailure()) return;
    ticks(40);
    Teams t = teams();
    EXPECT_EQ(bots_count(), 4);
    EXPECT_EQ(t.size(0), 2);
    EXPECT_EQ(t.size(1), 2);
    for (int i = 0; i < 8; i++) {
        if (bots_is_bot(i)) {
            EXPECT_EQ(std::string(players[i].name).rfind("[bot] ", 0), 0u) << players[i].name;
        }
    }

    struct Step {
        const char* what;
        std::function<void()> act;
        int bots;
    };
    int a = -1, b = -1;
    Step steps[] = {
        {"a human joins Blue", [&] { a = human(0, "alice"); }, 3},
        {"a second human joins Blue", [&] { b = human(0, "bob"); }, 2},
        {"the first watches",
         [&] {
             uint8_t spectate[3] = {PACKET_CHANGE_TEAM, (uint8_t)a, 255};
             server_receive(a, spectate, sizeof spectate);
         },
         3},
        {"the second leaves", [&] { server_detach_client(b); }, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        ticks(70);
        Teams now_teams = teams();
        EXPECT_EQ(bots_count(), s.bots);
        EXPECT_LE(std::abs(now_teams.size(0) - now_teams.size(1)), 1)
            << now_teams.size(0) << " against " << now_teams.size(1);
        EXPECT_EQ(now_teams.size(0) + now_teams.size(1), 4);
    }
}

TEST(Bots, AHumanConnectingToAFullServerTakesABotsSlot) {
    start(4, 4);
    if (HasFatalFailure()) return;
    ticks(40);
    EXPECT_EQ(bots_count(), 4);
    EXPECT_EQ(server_attach_client(3), -1);
    ASSERT_TRUE(bots_make_room());
    int slot = human(1, "carol");
    ASSERT_GE(slot, 0);
    ticks(70);
    EXPECT_EQ(bots_count(), 3);
    Teams t = teams();
    EXPECT_EQ(t.size(0), 2);
    EXPECT_EQ(t.size(1), 2);
}

TEST(Bots, SeeOnlyAlongClearLinesWithinTheirView) {
    int bot = -1, enemy = -1;
    bot_against_human(&bot, &enemy);
    if (HasFatalFailure()) return;
    place(bot, 100.5f, 100.5f, 1, 0);
    place(enemy, 110.5f, 100.5f, -1, 0);
    EXPECT_TRUE(bots_sees(bot, enemy));

    // Behind the bot: outside its view.
    place(enemy, 90.5f, 100.5f, 1, 0);
    EXPECT_FALSE(bots_sees(bot, enemy));

    // In front, behind a wall higher than a player.
    place(enemy, 110.5f, 100.5f, -1, 0);
    for (int y = 96; y <= 105; y++)
        for (int z = GROUND - 6; z < GROUND; z++) world_build(105, y, z, 0x808080);
    EXPECT_FALSE(bots_sees(bot, enemy));
    // A gap at head height opens the view again.
    world_destroy(105, 100, GROUND - 3);
    EXPECT_TRUE(bots_sees(bot, enemy));
}

TEST(Bots, ShootAPlayerInFrontNoFasterThanTheWeaponFires) {
    int bot = -1, enemy = -1;
    bot_against_human(&bot, &enemy);
    if (HasFatalFailure()) return;
    float dir = players[bot].team == 0 ? 1.0f : -1.0f;
    Float3 at = game_player_wire_pos(bot);
    place(enemy, at.x + dir * 12.0f, at.y, -dir, 0);
    place(bot, at.x, at.y, dir, 0);

    BotStats before = bots_stats();
    float started = now;
    int shots_allowed = 0;
    while (now - started < 20.0f && players[enemy].alive) {
        ticks(1);
        // The player stays where it is, idle.
        place(enemy, at.x + dir * 12.0f, at.y, -dir, 0);
    }
    float elapsed = now - started;
    EXPECT_FALSE(players[enemy].alive) << "alive after " << elapsed << " s";
    BotStats after = bots_stats();
    shots_allowed = (int)(elapsed / weapon_rules(players[bot].weapon).fire_interval) + 1;
    EXPECT_GT(after.shots, before.shots);
    EXPECT_LE(after.shots - before.shots, shots_allowed);
}

namespace {

// An island around the bot's spawn, with a moat too deep to climb out of in
// its way; true when any block was built in the moat within 20 s.
bool builds_across_moat(int blocks) {
    start(1, 2);
    if (::testing::Test::HasFatalFailure()) return false;
    ticks(40);
    int bot = first_bot();
    if (bot < 0) return false;
    Float3 at = game_player_wire_pos(bot);
    int cx = (int)at.x, cy = (int)at.y;
    auto in_moat = [&](int x, int y) { return std::max(std::abs(x - cx), std::abs(y - cy)) >= 3; };
    for (int x = cx - 4; x <= cx + 4; x++)
        for (int y = cy - 4; y <= cy + 4; y++)
            if (in_moat(x, y))
                for (int z = GROUND; z <= GROUND + 12; z++) world_destroy(x, y, z);
    place(bot, (float)cx + 0.5f, (float)cy + 0.5f, 1, 0);
    server.clients[bot].blocks = (uint8_t)blocks;
    for (int t = 0; t < 60 * 20; t++) {
        ticks(1);
        for (int x = cx - 4; x <= cx + 4; x++)
            for (int y = cy - 4; y <= cy + 4; y++)
                if (in_moat(x, y))
                    for (int z = GROUND; z <= GROUND + 12; z++)
                        if (world_is_solid(x, y, z)) return true;
    }
    return false;
}

}  // namespace

TEST(Bots, BridgeAMoatWithBlocksInHand) {
    EXPECT_TRUE(builds_across_moat(50));
}

TEST(Bots, NeverBuildWithoutBlocks) {
    EXPECT_FALSE(builds_across_moat(0));
}

TEST(Bots, LeaveForTheNextMapAndComeBackOnIt) {
    start(2, 4);
    if (HasFatalFailure()) return;
    ticks(40);
    ASSERT_EQ(bots_count(), 2);
    // Only bots play: the next map comes at once, with the mode it names.
    ServerOptions next = server.options;
    next.map_path.clear();
    next.seed = 9;
    next.mode = GAMEMODE_TC;
    server_set_next_options(next);
    ticks(2);
    EXPECT_EQ(server.map_name, "generated-9");
    ticks(70);
    EXPECT_EQ(bots_count(), 2);
    Teams t = teams();
    EXPECT_EQ(t.bots[0], 1);
    EXPECT_EQ(t.bots[1], 1);
    for (int i = 0; i < 4; i++)
        if (server.clients[i].state != CLIENT_FREE) {
            EXPECT_TRUE(bots_is_bot(i)) << players[i].name;
            EXPECT_EQ(std::string(players[i].name).rfind("[bot] ", 0), 0u) << players[i].name;
        }
    // They play the new map: they walk.
    int bot = first_bot();
    Float3 a = game_player_wire_pos(bot);
    ticks(60 * 5);
    Float3 b = game_player_wire_pos(bot);
    EXPECT_GT(std::hypot(b.x - a.x, b.y - a.y), 3.0f);
}

TEST(Bots, TakeAndHoldTerritories) {
    start(4, 4, GAMEMODE_TC);
    if (HasFatalFailure()) return;
    int before[2] = {0, 0};
    for (int i = 0; i < modes_territory_count(); i++) {
        int owner;
        modes_territory(i, &owner);
        if (owner < 2) before[owner]++;
    }
    // Two minutes of play: each team takes neutral territories near its side.
    int after[2] = {0, 0};
    for (int t = 0; t < 60 * 120 && (after[0] <= before[0] || after[1] <= before[1]); t++) {
        ticks(1);
        if (t % 60) continue;
        after[0] = after[1] = 0;
        for (int i = 0; i < modes_territory_count(); i++) {
            int owner;
            modes_territory(i, &owner);
            if (owner < 2) after[owner]++;
        }
    }
    EXPECT_GT(after[0], before[0]);
    EXPECT_GT(after[1], before[1]);
}
