// cubequarrier-server from outside: scripted clients over loopback ENet.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <thread>

#include "client_driver.h"
#include "game/weapon.h"
#include "server_harness.h"

namespace {

// Depth z grows downwards: GROUND itself is solid, GROUND - 1 (49) is the lowest free cell, where
// blocks are built, and GROUND + 1 lies one deeper in the earth.
constexpr int GROUND = 50;  // depth of the flat test map's surface

// Writes the map into the server's own directory, so the ServerRun must exist before its arguments
// do. The extra options follow --map unchanged.
std::vector<std::string> flat_args(ServerRun& server, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Connects, receives the map and joins.
void enter(TestClient& c, const std::string& name, int team, int weapon = 0) {
    // A failed ASSERT leaves this helper but not the test that called it: the test is marked as
    // failed and runs on with a client that has not joined. The order is fixed too, as a join is
    // made by a client that has its map.
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.load_map());
    ASSERT_TRUE(c.join(name, team, weapon));
}

// Reads a payload as packet type P. The payload starts after the packet id, so the caller must
// already have matched the id, and P must be the type that belongs to it. A payload that does not
// parse fails the test, but p is returned all the same.
template <class P>
P decode(const Received& r) {
    P p{};
    EXPECT_TRUE(packet_read(r.payload.data(), r.payload.size(), &p));
    return p;
}

// Meant for packets whose first field is the player id, such as spawns, kept inputs and
// health-free relays; the test for an empty payload has to come before the index.
bool is_from(const Received& r, uint8_t id) {
    return !r.payload.empty() && r.payload[0] == id;
}

// ---------------------------------------------------------------- discovery

TEST(ServerDiscovery, AnswersPingAndLanQueryOnTheGamePort) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--name", "Test LAN", "--max-players", "12"})));
    EXPECT_EQ(udp_query("127.0.0.1", 32887, "HELLO").substr(0, 2), "HI");
    // Silence is the expected result here and comes back as an empty string, so the query gets a
    // short limit of 300.
    EXPECT_EQ(udp_query("127.0.0.1", 32887, "garbage", 300), "");

    std::string answer = udp_query("255.255.255.255", 32887, "HELLOLAN");
    nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(j.is_object()) << answer;
    EXPECT_EQ(j["name"], "Test LAN");
    EXPECT_EQ(j["game_mode"], "ctf");
    EXPECT_EQ(j["map"], "flat");
    EXPECT_EQ(j["players_current"], 0);
    EXPECT_EQ(j["players_max"], 12);

    TestClient a;
    // A connection alone is counted: this client has neither loaded the map nor joined a team, yet
    // players_current goes from 0 to 1.
    ASSERT_TRUE(a.connect());
    j = nlohmann::json::parse(udp_query("255.255.255.255", 32887, "HELLOLAN"), nullptr, false);
    EXPECT_EQ(j["players_current"], 1);
}

TEST(ServerDiscovery, GamePortOutsideTheDiscoveryRangeStillAnswersLanQueries) {
    ServerRun server;
    // The port is given twice, as an option for the server and as an argument for the harness, and
    // the two must agree.
    ASSERT_TRUE(server.start(flat_args(server, {"--port", "40000", "--mode", "tc"}), 40000));
    std::string answer;
    int from = 0;
    // Tries the ten ports 32882 to 32891 and stops at the first answer. The port that was asked
    // says nothing about the game port, so the sender's port is taken from the reply into from.
    for (int port = 32882; port <= 32891 && answer.empty(); port++)
        answer = udp_query("255.255.255.255", port, "HELLOLAN", 300, &from);
    nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(j.is_object()) << answer;
    EXPECT_EQ(j["game_mode"], "tc");
    // The answer comes from the game port, the address a browser joins.
    EXPECT_EQ(from, 40000);
}

// ---------------------------------------------------------------- connections

TEST(ServerConnection, RefusesWrongProtocolsAndAFullServer) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--max-players", "1"})));
    // Without --protocol4 even version 4 is refused. The result of connect is not looked at,
    // because the refusal is read from the disconnect reason, 3 for a wrong protocol.
    for (uint32_t protocol : {0u, 4u, 5u}) {
        TestClient c;
        c.connect(32887, protocol);
        uint32_t reason = 0;
        ASSERT_TRUE(c.wait_disconnect(&reason)) << protocol;
        EXPECT_EQ(reason, 3u) << protocol;
    }
    // With a limit of one player, this client takes the last place merely by being connected. The
    // next one is turned away with reason 4, which tells a full server from a wrong protocol.
    TestClient first;
    ASSERT_TRUE(first.connect());
    TestClient second;
    second.connect();
    uint32_t reason = 0;
    ASSERT_TRUE(second.wait_disconnect(&reason));
    EXPECT_EQ(reason, 4u);
    // Gives a disconnect time to arrive before the check that the first client kept its place.
    first.pump(100);
    EXPECT_TRUE(first.connected());
}

// Handshakes that are never completed: each source sends ENet's connect and
// never acknowledges the answer (its host is never serviced again).
struct HalfOpenFlood {
    std::vector<ENetHost*> hosts;
    ~HalfOpenFlood() {
        for (ENetHost* h : hosts) enet_host_destroy(h);
    }
    void send(int sources, int connects_each) {
        for (int s = 0; s < sources; s++) {
            ENetAddress bind{};
            std::string ip = "127.0.1." + std::to_string(s + 1);
            enet_address_set_host_ip(&bind, ip.c_str());
            ENetHost* h = enet_host_create(&bind, size_t(connects_each), 1, 0, 0);
            ASSERT_NE(h, nullptr) << ip;
            hosts.push_back(h);
            ENetAddress to{};
            enet_address_set_host_ip(&to, "127.0.0.1");
            to.port = 32887;
            for (int i = 0; i < connects_each; i++) ASSERT_NE(enet_host_connect(h, &to, 1, 3), nullptr);
            enet_host_flush(h);
        }
    }
};

TEST(ServerConnection, HalfOpenConnectionsKeepNoPlayerOut) {
    // One source holding many, and more sources than the host has peers.
    struct Case {
        int sources, connects_each;
    };
    for (Case k : {Case{1, 40}, Case{60, 2}}) {
        SCOPED_TRACE(std::to_string(k.sources) + " sources");
        ServerRun server;
        ASSERT_TRUE(server.start(flat_args(server, {"--max-players", "4"})));
        for (int wave = 0; wave < 2; wave++) {
            HalfOpenFlood flood;
            flood.send(k.sources, k.connects_each);
            if (testing::Test::HasFatalFailure()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto start = std::chrono::steady_clock::now();
            TestClient fresh;
            ASSERT_TRUE(fresh.connect()) << "wave " << wave;
            ASSERT_TRUE(fresh.load_map()) << "wave " << wave;
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            printf("%d half-open connections from %d sources, wave %d: a fresh player had the map in %.2f s\n",
                   k.sources * k.connects_each, k.sources, wave, seconds);
            EXPECT_LT(seconds, 3.0) << "wave " << wave;
        }
        EXPECT_TRUE(server.wait_for_log("half-open connections are holding peer slots", 15));
    }
}

TEST(ServerConnection, AcceptsProtocolFourWhenConfigured) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--protocol4"})));
    TestClient c;
    ASSERT_TRUE(c.connect(32887, 4));
    // The argument true makes the client say it has the map already, so this covers the handshake
    // and the state data without a map transfer.
    EXPECT_TRUE(c.load_map(true));
}

TEST(ServerLifecycle, SignalsDisconnectEveryoneAndExitZero) {
    // One server per signal, since the process ends with it. SIGTERM and SIGINT must lead to the
    // same orderly end.
    for (int sig : {SIGTERM, SIGINT}) {
        ServerRun server;
        ASSERT_TRUE(server.start(flat_args(server)));
        TestClient a;
        enter(a, "Alice", 0);
        server.signal(sig);
        uint32_t reason = 0;
        ASSERT_TRUE(a.wait_disconnect(&reason));
        EXPECT_EQ(reason, 5u);
        // A wait of 0 looks at what has been received already: the connection is gone by now, so
        // the farewell message must have come before the disconnect.
        EXPECT_TRUE(a.receives(PACKET_CHAT, 0, [](const Received& r) { return r.payload[1] == CHAT_TYPE_BIG_BEEP2; }));
        EXPECT_EQ(server.stop(sig), 0) << server.console();
    }
}

TEST(ServerLifecycle, RefusesBadOptionsAndMissingMaps) {
    const std::string binary = std::string(CQ_BINARY_DIR) + "/cubequarrier-server";
    ServerRun scratch;  // only for its directory
    const std::string garbage = scratch.dir() + "/garbage.vxl";
    FILE* f = fopen(garbage.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("not a map", f);
    fclose(f);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    // The exit code tells the kinds of failure apart: 2 for an option that is unknown, out of
    // range or lacks its value, 1 for a map that is missing or cannot be read, 0 for the help
    // text.
    const std::vector<Case> cases = {
        {{"--help"}, 0},
        {{"--port", "0"}, 2},
        {{"--port", "70000"}, 2},
        {{"--max-players", "33"}, 2},
        {{"--mode", "deathmatch"}, 2},
        {{"--capture-limit"}, 2},
        {{"--frobnicate"}, 2},
        {{"--map", "/nonexistent/map.vxl"}, 1},
        {{"--map", garbage}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {binary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_command(argv), c.exit_code) << c.args[0];
    }
}

// ---------------------------------------------------------------- join flow

TEST(ServerJoin, SendsTheMapOrSkipsItWhenCached) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--capture-limit", "3"})));

    TestClient a;
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(a.load_map(false));  // also checks the CRC-32 of the decoded map
    // The size announced at the start of the transfer must equal the bytes that came in, and more
    // than one chunk shows that the map was really sent in pieces.
    EXPECT_EQ(a.map_start.map_size, a.map_stream.size());
    EXPECT_GT(a.map_chunks, 1);
    EXPECT_EQ(map_ground(a.map, 10, 10), GROUND);
    EXPECT_EQ(a.state.mode, GAMEMODE_CTF);
    EXPECT_STREQ(a.state.team_name[0], "Blue");
    EXPECT_STREQ(a.state.team_name[1], "Green");
    EXPECT_EQ(a.state.ctf.capture_limit, 3);
    EXPECT_EQ(a.state.ctf.intel_flags, 0);
    // x = 256 separates the sides: team 0 has its base below it and team 1 above it. The spawn
    // checks of the later join test use the same line.
    EXPECT_LT(a.state.ctf.base[0].x, 256);
    EXPECT_GT(a.state.ctf.base[1].x, 256);
    EXPECT_FLOAT_EQ(a.state.ctf.base[0].z, (float)GROUND);

    // The first client stays connected, so the ids must differ. This one claims to have the map
    // and therefore must receive no chunk at all.
    TestClient b;
    ASSERT_TRUE(b.connect());
    ASSERT_TRUE(b.load_map(true));
    EXPECT_EQ(b.map_chunks, 0);
    EXPECT_NE(b.id, a.id);
}

TEST(ServerJoin, SpawnsAnnouncesAndReportsLeaving) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    EXPECT_LT(a.pos.x, 256);  // the first team's side
    EXPECT_TRUE(a.receives(PACKET_CHAT, 2000, [](const Received& r) {
        return r.payload[1] == CHAT_TYPE_BIG_WHITE;  // the welcome
    }));
    enter(b, "Bob", 1, 2);
    EXPECT_GT(b.pos.x, 256);

    Received r;
    // The filter passes over spawns of other players, Alice's own included.
    ASSERT_TRUE(a.wait_for(PACKET_SPAWN, &r, 3000, [&](const Received& p) { return is_from(p, b.id); }));
    PacketSpawn s = decode<PacketSpawn>(r);
    EXPECT_EQ(s.name, "Bob");
    EXPECT_EQ(s.team, 1);
    EXPECT_EQ(s.weapon, 2);

    // A late joiner hears of both players before its state data; a taken
    // name gets a number.
    TestClient c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.load_map(true));
    int infos = 0;
    // Reads until no further player info comes for 100 ms. The third client has not joined yet, so
    // the count must be exactly two.
    while (c.wait_for(PACKET_PLAYER_INFO, &r, 100)) {
        PacketPlayerInfo info = decode<PacketPlayerInfo>(r);
        EXPECT_TRUE(info.name == "Alice" || info.name == "Bob");
        infos++;
    }
    EXPECT_EQ(infos, 2);
    ASSERT_TRUE(c.join("Alice", 0));
    // Watched from Alice's side, because the server picks the final name: the request said
    // "Alice", and the others must hear "Alice2".
    ASSERT_TRUE(a.wait_for(PACKET_SPAWN, &r, 3000, [&](const Received& p) { return is_from(p, c.id); }));
    EXPECT_EQ(decode<PacketSpawn>(r).name, "Alice2");

    b.disconnect();
    ASSERT_TRUE(a.wait_for(PACKET_PLAYER_LEFT, &r));
    EXPECT_EQ(r.payload[0], b.id);
}

TEST(ServerJoin, AutoJoinSpawnsPlayersWithoutATeamChoice) {
    ServerRun server;
    // The respawn time of one second keeps the wait for the second spawn, after the change of
    // team, within its three-second limit.
    ASSERT_TRUE(server.start(flat_args(server, {"--auto-join", "1", "--respawn", "1"})));
    TestClient a;
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(a.load_map(true));
    Received r;
    // No join was sent, so this spawn comes from the server alone, with the team from --auto-join
    // and a name made from the player id.
    ASSERT_TRUE(a.wait_for(PACKET_SPAWN, &r, 3000, [&](const Received& p) { return is_from(p, a.id); }));
    PacketSpawn s = decode<PacketSpawn>(r);
    EXPECT_EQ(s.team, 1);
    EXPECT_EQ(s.name, "Player" + std::to_string(a.id));
    // A later choice from the team menu still counts, as a change of team.
    PacketPlayerInfo choice{};
    choice.player_id = a.id;
    choice.team = 0;
    choice.name = "Alice";
    a.send(choice);
    // The change of team first kills the player and then spawns it on the new side, so the kill is
    // awaited before the spawn.
    ASSERT_TRUE(a.wait_for(PACKET_KILL, &r));
    EXPECT_EQ(decode<PacketKill>(r).kill_type, KILL_TEAM_CHANGE);
    ASSERT_TRUE(a.wait_for(PACKET_SPAWN, &r, 3000, [&](const Received& p) { return is_from(p, a.id); }));
    EXPECT_EQ(decode<PacketSpawn>(r).team, 0);
}

// ---------------------------------------------------------------- movement

TEST(ServerPlay, SimulatesAndRelaysMovement) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);

    // Facing along +x makes the forward key (0x01) change x, which is the coordinate compared
    // below.
    a.send(PacketOrientation{{1, 0, 0}});
    a.send(PacketInputKeys{a.id, 0x01});
    Received r;
    ASSERT_TRUE(b.wait_for(PACKET_INPUT_KEYS, &r, 3000, [&](const Received& p) { return is_from(p, a.id); }));
    EXPECT_EQ(r.payload[1], 0x01);

    a.send(PacketReload{a.id, 3, 40});
    ASSERT_TRUE(b.wait_for(PACKET_RELOAD, &r, 3000));
    EXPECT_EQ(r.payload[0], a.id);

    // The server walks Alice forward itself and tells everyone 10 times a second.
    Float3 at0{}, at1{};
    // Two samples about a second apart: no position report is sent in between, so more than 3
    // blocks of progress must come from the server's own simulation.
    ASSERT_TRUE(b.motion_of(a.id, &at0, 1000));
    b.pump(1000);
    ASSERT_TRUE(b.motion_of(a.id, &at1, 1000));
    float x1 = at1.x;
    EXPECT_GT(x1 - at0.x, 3.0f);

    // A report that jumps far from where the server has the player is corrected.
    a.clear();
    // The earlier packets were cleared, so a position that arrives now answers this jump of 60
    // blocks.
    a.send(PacketPosition{{x1 + 60, a.pos.y, a.pos.z}});
    ASSERT_TRUE(a.wait_for(PACKET_POSITION, &r));
    // The forward key is still down, so the server's Alice has moved on from x1 by the time the
    // correction comes. Within 12 blocks allows for that and still rules out the reported x1 + 60.
    EXPECT_LT(std::fabs(decode<PacketPosition>(r).pos.x - x1), 12.0f);
}

// ---------------------------------------------------------------- blocks

TEST(ServerPlay, AppliesAndEchoesBlockEditsAndRemovesFloatingBlocks) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);
    // Whole cell coordinates under Alice; top is 49, the free cell resting on the surface.
    int x = (int)a.pos.x, y = (int)a.pos.y, top = GROUND - 1;
    // True when client c hears of exactly this edit by Alice within two seconds. receives takes
    // the matching packet out, so the same echo is not found twice. A false result costs the full
    // two seconds.
    auto echoed = [&](TestClient& c, uint8_t action, int bx, int by, int bz) {
        return c.receives(PACKET_BLOCK_EDIT, 2000, [&](const Received& r) {
            PacketBlockEdit e = decode<PacketBlockEdit>(r);
            return e.player_id == a.id && e.action == action && e.x == bx && e.y == by && e.z == bz;
        });
    };

    // The held tool has to fit the edits that follow: 1 before building, 0 before digging, 2
    // before shooting. The server learns of it through this packet.
    a.send(PacketHeldTool{a.id, 1});
    // The first colour byte is the lowest one in the map: {0x30, 0x20, 0x10} is read back as
    // 0x102030 at the end of this test.
    a.send(PacketBlockColour{a.id, {0x30, 0x20, 0x10}});
    a.send(PacketBlockEdit{a.id, 0, x + 2, y, top});
    EXPECT_TRUE(echoed(a, 0, x + 2, y, top));
    EXPECT_TRUE(echoed(b, 0, x + 2, y, top));
    // A block each 0.3 s by the server's tick clock, which a loaded server
    // reads late: the blocks come a second apart.
    a.pump(1000);
    // Cell 48 rests on the block just placed at 49, which makes it the floating one once 49 is dug
    // out.
    a.send(PacketBlockEdit{a.id, 0, x + 2, y, top - 1});
    EXPECT_TRUE(echoed(b, 0, x + 2, y, top - 1));
    a.pump(1000);
    a.send(PacketBlockEdit{a.id, 0, x + 40, y, top});  // out of reach
    EXPECT_FALSE(echoed(b, 0, x + 40, y, top));

    // Both ends belong to the line: y to y + 3 gives the four blocks checked on the fresh map
    // below.
    a.send(PacketBlockLine{a.id, {x - 2, y, top}, {x - 2, y + 3, top}});
    EXPECT_TRUE(b.receives(PACKET_BLOCK_LINE, 2000));

    // Digging out the lower block leaves the one above it floating.
    a.send(PacketHeldTool{a.id, 0});
    a.send(PacketBlockEdit{a.id, 1, x + 2, y, top});
    EXPECT_TRUE(echoed(b, 1, x + 2, y, top));
    // Action 2 digs deeper than action 1: struck at 50 it also removes 51 and leaves 52, as the
    // fresh map must show.
    a.send(PacketBlockEdit{a.id, 2, x, y + 4, GROUND});
    EXPECT_TRUE(echoed(b, 2, x, y + 4, GROUND));

    // A flood of gun shots at the ground knocks out only so much.
    a.send(PacketHeldTool{a.id, 2});
    a.pump(1100);
    // Edits Bob has already received must not enter the count of shot-out blocks.
    b.clear();
    // Thirty different cells, so an accepted shot cannot hide behind a block that is already gone.
    // Between 5 and 10 may fall, a range that leaves room for the server's timing.
    for (int i = 0; i < 30; i++) a.send(PacketBlockEdit{a.id, 1, x + i, y + 8, GROUND});
    b.pump(500);
    int destroyed = 0;
    while (b.receives(PACKET_BLOCK_EDIT, 100)) destroyed++;
    EXPECT_GE(destroyed, 5);
    EXPECT_LE(destroyed, 10);

    // A grenade at Alice's feet takes out the ground around it.
    a.send(PacketGrenade{a.id, 0.2f, {a.pos.x, a.pos.y - 3, a.pos.z}, {0, 0, 0}});
    Received r;
    ASSERT_TRUE(b.wait_for(PACKET_GRENADE, &r, 2000));
    // Action 3 marks a blast. The filter skips edits with action 1 that may remain from the shots.
    ASSERT_TRUE(b.wait_for(PACKET_BLOCK_EDIT, &r, 3000, [](const Received& p) { return p.payload[1] == 3; }));
    PacketBlockEdit blast = decode<PacketBlockEdit>(r);
    ASSERT_TRUE(a.wait_for(PACKET_HEALTH, &r));  // Alice stood right beside it
    EXPECT_LT(r.payload[0], 100);

    // A newcomer that downloads the map sees the server's own state, whatever edits the others
    // were told of. This is how the fall of the upper block is checked.
    TestClient c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.load_map(false));
    EXPECT_FALSE(mapstore_is_solid(&c.map, x + 2, y, top));
    EXPECT_FALSE(mapstore_is_solid(&c.map, x + 2, y, top - 1));  // fell
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(mapstore_is_solid(&c.map, x - 2, y + i, top)) << i;
        EXPECT_EQ(mapstore_get_color(&c.map, x - 2, y + i, top) & 0xFFFFFF, 0x102030u) << i;
    }
    EXPECT_FALSE(mapstore_is_solid(&c.map, x, y + 4, GROUND));
    EXPECT_FALSE(mapstore_is_solid(&c.map, x, y + 4, GROUND + 1));
    EXPECT_TRUE(mapstore_is_solid(&c.map, x, y + 4, GROUND + 2));
    EXPECT_FALSE(mapstore_is_solid(&c.map, blast.x, blast.y, blast.z));
    // A diagonal neighbour of the reported cell is gone as well: one blast packet stands for more
    // than one block.
    EXPECT_FALSE(mapstore_is_solid(&c.map, blast.x + 1, blast.y - 1, blast.z + 1));
}

// ---------------------------------------------------------------- combat

TEST(ServerPlay, RefusesBlocksInsideAnyPlayer) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 0);
    // Both stand on the ground, Bob three blocks along x from Alice: their
    // bodies fill depths GROUND - 3 .. GROUND - 1 of their columns.
    b.walk_to({a.pos.x + 3, a.pos.y, a.pos.z});
    int x = (int)a.pos.x, y = (int)a.pos.y;
    a.send(PacketHeldTool{a.id, 1});
    a.pump(300);
    auto line_echoed = [&](const PacketBlockLine& line) {
        b.clear();
        a.send(line);
        return b.receives(PACKET_BLOCK_LINE, 1000);
    };
    struct Case {
        const char* what;
        BlockCell start, end;
        bool built;
    } cases[] = {
        {"ending in the own feet", {x - 3, y, GROUND - 1}, {x, y, GROUND - 1}, false},
        {"through the own head", {x, y - 2, GROUND - 3}, {x, y + 2, GROUND - 3}, false},
        {"through the other's body", {x + 2, y, GROUND - 2}, {x + 4, y, GROUND - 2}, false},
        {"beside both", {x, y + 2, GROUND - 1}, {x + 4, y + 2, GROUND - 1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_echoed(PacketBlockLine{a.id, {c.start.x, c.start.y, c.start.z}, {c.end.x, c.end.y, c.end.z}}),
                  c.built)
            << c.what;

    // A single block in either body is refused too; beside them it is built.
    for (int bx : {x, x + 3}) {
        a.send(PacketBlockEdit{a.id, 0, bx, y, GROUND - 2});
        EXPECT_FALSE(b.receives(PACKET_BLOCK_EDIT, 700)) << bx;
    }
    a.send(PacketBlockEdit{a.id, 0, x + 1, y + 1, GROUND - 3});
    EXPECT_TRUE(b.receives(PACKET_BLOCK_EDIT, 2000));
}

TEST(ServerPlay, HitsHurtKillAndRespawn) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--respawn", "1"})));
    TestClient a, b;
    enter(a, "Alice", 0, 0);
    enter(b, "Bob", 1, 1);
    b.walk_to({a.pos.x + 20, a.pos.y, a.pos.z});
    b.clear();

    a.send(PacketHitReport{a.id, 3});  // oneself: ignored
    // The rifle takes 49 with this kind of hit: 100 to 51, then to 2 with the next accepted one.
    // The last hit, of another kind, has just 2 left to take.
    a.send(PacketHitReport{b.id, 0});
    a.send(PacketHitReport{b.id, 0});  // faster than the rifle fires: ignored
    Received r;
    ASSERT_TRUE(b.wait_for(PACKET_HEALTH, &r));
    EXPECT_EQ(r.payload[0], 100 - 49);
    // The server judges the rate by its tick clock, which a loaded server
    // reads late (by up to a second and more): the next shots come a whole
    // second after (the rifle's window is 0.375 s).
    a.pump(1000);
    a.send(PacketHitReport{b.id, 0});
    ASSERT_TRUE(b.wait_for(PACKET_HEALTH, &r));
    EXPECT_EQ(r.payload[0], 2);
    a.pump(1000);
    a.send(PacketHitReport{b.id, 2});
    ASSERT_TRUE(a.wait_for(PACKET_KILL, &r));
    PacketKill k = decode<PacketKill>(r);
    EXPECT_EQ(k.victim_id, b.id);
    EXPECT_EQ(k.killer_id, a.id);
    EXPECT_EQ(k.kill_type, KILL_WEAPON);
    EXPECT_EQ(k.respawn_time, 1);
    ASSERT_TRUE(b.wait_for(PACKET_SPAWN, &r, 4000, [&](const Received& p) { return is_from(p, b.id); }));
    // The test copies the spawn point into b.pos before walking again. Otherwise the reports would
    // go on from the place of death, a jump the server corrects.
    b.pos = decode<PacketSpawn>(r).pos;
    b.clear();

    // Headshot, then the spade at close range.
    b.walk_to({a.pos.x + 2, a.pos.y, a.pos.z});
    // One such hit kills from full health, so a kill is awaited with no health packet before it.
    a.send(PacketHitReport{b.id, 1});
    ASSERT_TRUE(b.wait_for(PACKET_KILL, &r));
    EXPECT_EQ(decode<PacketKill>(r).kill_type, KILL_HEADSHOT);
    ASSERT_TRUE(b.wait_for(PACKET_SPAWN, &r, 4000, [&](const Received& p) { return is_from(p, b.id); }));
    b.pos = decode<PacketSpawn>(r).pos;
    b.clear();
    b.walk_to({a.pos.x + 2, a.pos.y, a.pos.z});
    // The spade must be in hand before hits of kind 4. Each takes 80: the first leaves 20, the
    // second kills.
    a.send(PacketHeldTool{a.id, 0});
    a.pump(100);
    a.send(PacketHitReport{b.id, 4});
    ASSERT_TRUE(b.wait_for(PACKET_HEALTH, &r));
    EXPECT_EQ(r.payload[0], 20);
    a.pump(800);  // the spade's window is 0.15 s
    a.send(PacketHitReport{b.id, 4});
    ASSERT_TRUE(b.wait_for(PACKET_KILL, &r));
    EXPECT_EQ(decode<PacketKill>(r).kill_type, KILL_MELEE);

    // Out of range nothing lands.
    ASSERT_TRUE(b.wait_for(PACKET_SPAWN, &r, 4000, [&](const Received& p) { return is_from(p, b.id); }));
    // Back to the gun. Bob stays at his spawn on the far side of the map, which puts him out of
    // range.
    a.send(PacketHeldTool{a.id, 2});
    a.pump(600);
    b.clear();
    a.send(PacketHitReport{b.id, 1});
    EXPECT_FALSE(b.receives(PACKET_HEALTH, 500));

    // Nor through the ground: Bob is reported inside it, close by.
    b.pos = decode<PacketSpawn>(r).pos;
    b.walk_to({a.pos.x + 12, a.pos.y, a.pos.z});
    // Straight down to z = 54, four below the surface. At 12 blocks he is nearer than the 20 at
    // which hits landed earlier, so distance cannot be what stops this one.
    b.walk_to({a.pos.x + 12, a.pos.y, (float)GROUND + 4});
    b.clear();
    a.send(PacketHitReport{b.id, 0});
    EXPECT_FALSE(b.receives(PACKET_HEALTH, 500));
}

TEST(ServerPlay, ALongFallKills) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);
    // Climb in accepted steps to above the top of the map and let go.
    a.walk_to({a.pos.x, a.pos.y, -8.0f}, 3.0f);
    Received r;
    // From z = -8 to the ground at 50 is a drop of 58 blocks, hence the longer limit. A death by
    // falling names the victim as its own killer.
    ASSERT_TRUE(b.wait_for(PACKET_KILL, &r, 8000));
    PacketKill k = decode<PacketKill>(r);
    EXPECT_EQ(k.victim_id, a.id);
    EXPECT_EQ(k.killer_id, a.id);
    EXPECT_EQ(k.kill_type, KILL_FALL);
}

// ---------------------------------------------------------------- game modes

TEST(ServerModes, IntelIsTakenDroppedAndCaptured) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--capture-limit", "1", "--respawn", "1"})));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);
    const CtfState& ctf = a.state.ctf;
    // A player's position is that of the head, while bases and intel lie on the ground. With z
    // growing downwards, 2.3 is subtracted to stand on the spot.
    auto head_over = [](Float3 ground) { return Float3{ground.x, ground.y, ground.z - 2.3f}; };

    // Index 1 is the other team's intel; Alice plays for team 0 and carries it to base[0].
    a.walk_to(head_over(ctf.intel[1].pos));
    Received r;
    ASSERT_TRUE(b.wait_for(PACKET_INTEL_TAKEN, &r)) << server.console();
    EXPECT_EQ(r.payload[0], a.id);
    EXPECT_TRUE(b.receives(PACKET_CHAT, 1000, [](const Received& p) { return p.payload[1] == CHAT_TYPE_BIG_RED; }));

    // Killed on the way, Alice drops it where she stands.
    b.walk_to({a.pos.x + 10, a.pos.y, a.pos.z});
    // Bob stands 10 blocks away and needs one hit of the killing kind. The drop must name Alice,
    // the carrier, and not Bob.
    b.send(PacketHitReport{a.id, 1});
    ASSERT_TRUE(b.wait_for(PACKET_INTEL_DROPPED, &r)) << server.console();
    EXPECT_EQ(r.payload[0], a.id);
    ASSERT_TRUE(a.wait_for(PACKET_SPAWN, &r, 4000, [&](const Received& p) { return is_from(p, a.id); }));
    a.pos = decode<PacketSpawn>(r).pos;
    PacketIntelDropped dropped{};
    dropped.pos = ctf.intel[1].pos;

    // Where she fell, near Bob's spot; at his height (his position is his
    // head's already: one more lift had her float and, when reports came
    // slowly on a loaded machine, fall to her death on the way).
    a.walk_to(b.pos);
    // Bob stood at the drop's x + 10, so ten back from his place leads over the dropped intel.
    a.walk_to({a.pos.x - 10, a.pos.y, a.pos.z});
    ASSERT_TRUE(b.wait_for(PACKET_INTEL_TAKEN, &r, 3000)) << server.console();
    a.walk_to(head_over(ctf.base[0]));
    ASSERT_TRUE(b.wait_for(PACKET_INTEL_CAPTURED, &r)) << server.console();
    EXPECT_EQ(r.payload[0], a.id);
    EXPECT_EQ(r.payload[1], 1);  // the capture limit is 1: a win
    // After the capture the intel goes home: object 1 must be reported at the x from which it was
    // first taken.
    ASSERT_TRUE(b.wait_for(PACKET_OBJECT_POSITION, &r));
    PacketObjectPosition home = decode<PacketObjectPosition>(r);
    EXPECT_EQ(home.object_id, 1);
    EXPECT_FLOAT_EQ(home.pos.x, ctf.intel[1].pos.x);
}

TEST(ServerModes, RestockAtTheOwnBase) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);
    b.walk_to({a.pos.x + 10, a.pos.y, a.pos.z});
    // This kind of hit hurts without killing, so Alice can reach her base with health to restore.
    b.send(PacketHitReport{a.id, 2});
    Received r;
    ASSERT_TRUE(a.wait_for(PACKET_HEALTH, &r));
    const Float3 base = a.state.ctf.base[0];
    a.walk_to({base.x, base.y, base.z - 2.3f});
    EXPECT_TRUE(a.receives(PACKET_RESTOCK, 7000));
    // Bob is no friend of that base.
    b.walk_to({base.x + 1, base.y, base.z - 2.3f});
    EXPECT_FALSE(b.receives(PACKET_RESTOCK, 1500));
}

TEST(ServerModes, TerritoriesAreCapturedByStandingNearThem) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server, {"--mode", "tc"})));
    TestClient a, a2;
    enter(a, "Alice", 0);
    enter(a2, "Anna", 0);
    const TerritoryState& tc = a.state.tc;
    ASSERT_EQ(a.state.mode, GAMEMODE_TC);
    // Seven territories: the first belongs to team 0, the last to team 1, and the middle one,
    // index 3, to nobody, which is written as team 2.
    ASSERT_EQ(tc.count, 7);
    EXPECT_EQ(tc.territory[0].team, 0);
    EXPECT_EQ(tc.territory[3].team, 2);
    EXPECT_EQ(tc.territory[6].team, 1);

    Float3 target = {tc.territory[3].pos.x, tc.territory[3].pos.y, tc.territory[3].pos.z - 2.3f};
    a.walk_to(target);
    a2.walk_to({target.x + 1, target.y, target.z});
    Received r;
    // Alice arrives before Anna, so a progress packet with another value in this byte may come
    // first. The test waits for the one that shows both at work.
    ASSERT_TRUE(a.wait_for(PACKET_CAPTURE_PROGRESS, &r, 3000, [](const Received& p) { return p.payload[2] == 2; }));
    PacketCaptureProgress progress = decode<PacketCaptureProgress>(r);
    EXPECT_EQ(progress.territory, 3);
    EXPECT_EQ(progress.team, 0);
    // Two players capture at 0.1 per second: ten seconds.
    ASSERT_TRUE(a.wait_for(PACKET_TERRITORY_CAPTURED, &r, 25000));
    PacketTerritoryCaptured captured = decode<PacketTerritoryCaptured>(r);
    EXPECT_EQ(captured.territory, 3);
    EXPECT_EQ(captured.team, 0);
    // Team 1 still holds territory, so taking the middle one does not win the game.
    EXPECT_EQ(captured.win, 0);
}

// ---------------------------------------------------------------- chat

TEST(ServerPlay, RelaysChatToAllOrToTheTeam) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    TestClient a, b, c;
    enter(a, "Alice", 0);
    enter(b, "Bob", 1);
    enter(c, "Carol", 0);
    b.clear();
    c.clear();
    // Builds the filter for one expected message. text and type are captured by value because they
    // end with this call, before the filter runs; a outlives it and is held by reference.
    auto text_is = [&](const char* text, uint8_t type) {
        return [&a, text, type](const Received& r) {
            PacketChat chat = decode<PacketChat>(r);
            return chat.player_id == a.id && chat.chat_type == type && chat.text == text;
        };
    };
    a.send(PacketChat{a.id, CHAT_TYPE_ALL, "hello all"});
    EXPECT_TRUE(b.receives(PACKET_CHAT, 2000, text_is("hello all", CHAT_TYPE_ALL)));
    EXPECT_TRUE(c.receives(PACKET_CHAT, 2000, text_is("hello all", CHAT_TYPE_ALL)));
    a.send(PacketChat{a.id, CHAT_TYPE_TEAM, "team only"});
    // Carol shares Alice's team. Once she has the message the server has relayed it, so half a
    // second is enough to see that Bob gets nothing.
    EXPECT_TRUE(c.receives(PACKET_CHAT, 2000, text_is("team only", CHAT_TYPE_TEAM)));
    EXPECT_FALSE(b.receives(PACKET_CHAT, 500, text_is("team only", CHAT_TYPE_TEAM)));
}

// ---------------------------------------------------------------- bad input

TEST(ServerRobustness, DisconnectsMisbehavingClientsWithAReason) {
    ServerRun server;
    ASSERT_TRUE(server.start(flat_args(server)));
    struct Case {
        const char* what;
        bool join_first;
        std::vector<uint8_t> packet;  // {} for a join request with the given name
        std::string name;
        uint32_t reason;
    };
    const float nan = std::nanf("");
    // The raw bytes of the number are needed because these packets are built by hand, past the
    // checks of the typed send.
    uint8_t nan_bytes[4];
    memcpy(nan_bytes, &nan, 4);
    // Reason 10 is for packets that are malformed or not allowed, 20 for names that are refused.
    // The block outside the map has x bytes FF FF FF 7F, lowest first: 2147483647, the largest
    // 32-bit value, with y and z at 0.
    const std::vector<Case> cases = {
        {"short block edit", true, {PACKET_BLOCK_EDIT, 0, 0, 1}, "", 10},
        {"unknown packet id", true, {77, 1, 2, 3}, "", 10},
        {"packet id only the server sends", true, {PACKET_STATE_DATA}, "", 10},
        {"invalid tool", true, {PACKET_HELD_TOOL, 0, 9}, "", 10},
        {"someone else's id", true, {PACKET_INPUT_KEYS, 31, 1}, "", 10},
        {"position not a number",
         true,
         {PACKET_POSITION, nan_bytes[0], nan_bytes[1], nan_bytes[2], nan_bytes[3], 0, 0, 0, 0, 0, 0, 0, 0},
         "",
         10},
        {"block outside the map", true, {PACKET_BLOCK_EDIT, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}, "", 10},
        {"chat type the server uses", true, {PACKET_CHAT, 0, 3, 'h', 'i', 0}, "", 10},
        {"empty name", false, {}, "", 20},
        {"name of blanks", false, {}, "   ", 20},
        {"name too long", false, {}, "abcdefghijklmnopqrstuvwxyz", 20},
        {"short join request", false, {PACKET_PLAYER_INFO, 0, 0}, "", 10},
    };
    // The cases share one server, so damage left by one client would show in the next. Each case
    // uses a new connection, as the last one was closed.
    for (const Case& tc : cases) {
        TestClient c;
        ASSERT_TRUE(c.connect()) << tc.what;
        ASSERT_TRUE(c.load_map(true)) << tc.what;
        if (tc.join_first) {
            ASSERT_TRUE(c.join("Mallory", 0)) << tc.what;
        }
        std::vector<uint8_t> packet = tc.packet;
        if (!tc.join_first && packet.empty()) {
            // Twelve correct bytes, packet id and own player id included, then the name and its
            // closing zero: the name is the one thing left to refuse.
            packet = {PACKET_PLAYER_INFO, c.id, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3};
            packet.insert(packet.end(), tc.name.begin(), tc.name.end());
            packet.push_back(0);
        }
        // Puts the client's real id in place of the 0, so that the intended fault is what gets it
        // disconnected. The foreign id 31 must stay. In the position packet this byte is the
        // lowest of the x value: 0x7FC00000 becomes for example 0x7FC00001, still not a number.
        if (packet.size() > 1 && packet[0] != PACKET_STATE_DATA && packet[0] != 77 && packet[0] != PACKET_INPUT_KEYS &&
            packet[0] != PACKET_PLAYER_INFO)
            packet[1] = c.id;
        // Clears the text received on joining, so that the message found after the disconnect
        // belongs to this packet.
        c.clear();
        c.send_raw(packet);
        uint32_t reason = 0;
        ASSERT_TRUE(c.wait_disconnect(&reason)) << tc.what;
        EXPECT_EQ(reason, tc.reason) << tc.what;
        // The client listed the extension for it: the reason came as text too.
        EXPECT_TRUE(c.receives(PACKET_CHAT, 0, [](const Received& r) { return r.payload[0] == 255; })) << tc.what;
    }
    // After the whole series the same process must still answer pings and let an ordinary player
    // in.
    EXPECT_EQ(udp_query("127.0.0.1", 32887, "HELLO"), "HI");
    TestClient good;
    enter(good, "Grace", 1);
}


// ---------------------------------------------------------------- options file

std::string write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fputs(text.c_str(), f);
        fclose(f);
    }
    return path;
}

nlohmann::json lan_answer() {
    return nlohmann::json::parse(udp_query("255.255.255.255", 32887, "HELLOLAN"), nullptr, false);
}

TEST(ServerOptionsFile, KeysSetOptionsAndTheCommandLineWins) {
    ServerRun server;
    std::string map = write_flat_map(server.dir() + "/flat.vxl", GROUND);
    std::string ini = write_file(server.dir() + "/server.ini",
                                 "# a comment\n[server]\n"
                                 "name = From the file; with = and #\r\n"
                                 "mode = tc\n"
                                 "  max-players=5  \n"
                                 "protocol4 = yes\n"
                                 "map = " + map + "\n"
                                 "capture-limit = 200\n");
    ASSERT_TRUE(server.start({"--config", ini, "--max-players", "7"}));
    nlohmann::json j = lan_answer();
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["name"], "From the file; with = and #");
    EXPECT_EQ(j["game_mode"], "tc");
    EXPECT_EQ(j["map"], "flat");
    EXPECT_EQ(j["players_max"], 7);  // the command line wins over the file
    TestClient c;
    ASSERT_TRUE(c.connect(32887, 4));  // protocol4 from the file
    EXPECT_TRUE(c.load_map(true));
}

TEST(ServerOptionsFile, RefusesBadFilesNamingTheLine) {
    const std::string binary = std::string(CQ_BINARY_DIR) + "/cubequarrier-server";
    ServerRun scratch;
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"port = 32887\nprot = 1\n", "server.ini:2: unknown key 'prot'"},
        {"\n\nport = 0\n", "server.ini:3: bad value for port"},
        {"protocol4 = maybe\n", "server.ini:1: bad value for protocol4"},
        {"mode = ctf\njust words\n", "server.ini:2: expected \"key = value\""},
        {"config = other.ini\n", "server.ini:1: unknown key 'config'"},
    };
    for (const Case& c : cases) {
        std::string ini = write_file(scratch.dir() + "/server.ini", c.text);
        std::string output;
        EXPECT_EQ(run_command({"sh", "-c", binary + " --config " + ini + " 2>&1"}, &output), 2) << c.text;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    std::string output;
    EXPECT_EQ(run_command({binary, "--config", scratch.dir() + "/missing.ini"}), 2);
    EXPECT_EQ(run_command({binary, "--config"}), 2);
    EXPECT_EQ(run_command({binary, "--version"}, &output), 0);
    EXPECT_EQ(output.rfind("cubequarrier-server v", 0), 0u) << output;
}

TEST(ServerOptionsFile, HangupBringsTheNextMapWhenTheRoundEnds) {
    ServerRun server;
    std::string first = write_flat_map(server.dir() + "/first.vxl", GROUND);
    std::string second = write_flat_map(server.dir() + "/second.vxl", GROUND);
    std::string ini = server.dir() + "/server.ini";
    write_file(ini, "name = First\ncapture-limit = 1\nmap = " + first + "\n");
    ASSERT_TRUE(server.start({"--config", ini}));
    TestClient a;
    enter(a, "Alice", 0);

    // A bad file changes nothing; a good one waits for the end of the round.
    write_file(ini, "name = Second\nfrobnicate = 1\n");
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for_log("options not read again")) << server.console();
    write_file(ini, "name = Second\ncapture-limit = 1\nport = 40000\nmap = " + second + "\n");
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for_log("take effect with the next map")) << server.console();
    EXPECT_FALSE(a.receives(PACKET_MAP_START, 500));
    EXPECT_EQ(lan_answer()["name"], "First");

    const CtfState& ctf = a.state.ctf;
    auto head_over = [](Float3 ground) { return Float3{ground.x, ground.y, ground.z - 2.3f}; };
    a.walk_to(head_over(ctf.intel[1].pos));
    Received r;
    ASSERT_TRUE(a.wait_for(PACKET_INTEL_TAKEN, &r)) << server.console();
    a.walk_to(head_over(ctf.base[0]));
    ASSERT_TRUE(a.wait_for(PACKET_INTEL_CAPTURED, &r)) << server.console();

    // The win starts the next map: offered to the player, who joins again.
    ASSERT_TRUE(a.wait_for(PACKET_MAP_START, &r)) << server.console();
    PacketMapStart start{};
    ASSERT_TRUE(packet_read(r.payload.data(), r.payload.size(), &start));
    EXPECT_EQ(std::string(start.name), "second");
    a.send(PacketMapCached{1});
    ASSERT_TRUE(a.wait_for(PACKET_STATE_DATA, &r)) << server.console();
    ASSERT_TRUE(a.join("Alice", 1));
    nlohmann::json j = lan_answer();
    EXPECT_EQ(j["name"], "Second");
    EXPECT_EQ(j["map"], "second");
    EXPECT_TRUE(server.wait_for_log("keep their values until a restart"));  // the port stays 32887
}

TEST(ServerOptionsFile, HangupOnAnEmptyServerChangesAtOnce) {
    ServerRun server;
    std::string ini = write_file(server.dir() + "/server.ini", "name = Before\nseed = 3\n");
    ASSERT_TRUE(server.start({"--config", ini, "--mode", "ctf"}));
    write_file(ini, "name = After\nseed = 4\nmode = tc\n");
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for_log("next map generated-4")) << server.console();
    nlohmann::json j = lan_answer();
    EXPECT_EQ(j["name"], "After");
    EXPECT_EQ(j["game_mode"], "ctf");  // the command line still wins
    TestClient c;
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.load_map());
    EXPECT_EQ(c.state.mode, 0);
}

}  // namespace
