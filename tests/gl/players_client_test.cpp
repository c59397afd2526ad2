// The real client against the scripted peer: the team menu shows a figure of
// each team and, once playing, the held item is drawn in first person with
// the tool carousel after a switch; players that the server spawns in front
// of the local player are drawn in their team colours where they stand, a
// crouching one is lower, and a killed one lies on the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "net/bytes.h"
#include "net/packets.h"
#include "screenshot.h"
#include "test_peer.h"
#include "world/mapstore.h"

namespace {

// A grey floor at height 1 (map z 62) around the scene and, with `wall_x`, a
// wall across +x at that map x from the floor up to map z 55.
std::vector<uint8_t> floor_vxl(int wall_x = -1) {
    MapStore store{};
    mapstore_create(&store, 512, 512, 64, nullptr, 0);
    for (int x = 180; x < 240; x++)
        for (int y = 226; y < 286; y++) mapstore_set_block(&store, x, y, 62, 0x707070);
    if (wall_x >= 0)
        for (int y = 246; y < 266; y++)
            for (int z = 55; z < 62; z++) mapstore_set_block(&store, wall_x, y, z, 0x505050);
    std::vector<uint8_t> out;
    mapstore_write_vxl_memory(&store, out);
    mapstore_free(&store);
    return out;
}

PacketSpawn spawn(uint8_t id, int8_t team, float x, float y, const char* name) {
    PacketSpawn s{};
    s.player_id = id;
    s.weapon = 0;
    s.team = team;
    s.pos = {x, y, 59.0f};
    s.name = name;
    return s;
}

Image window_shot(ClientRun& client) {
    Image shot;
    screenshot_window(client, &shot);
    return shot;
}

// Kept in the build directory for looking at after a run.
void keep(const Image& img, const char* name) { image_save_png(img, std::string(CQ_BINARY_DIR) + "/" + name); }

// The team colours of peer_state_data: blue for team 0, green for team 1,
// shaded; skin, wood and trousers are neither.
bool blue(Rgb c) { return c.b > 2 * c.r && c.b > 2 * c.g && c.b > 40; }
bool green(Rgb c) { return c.g > 2 * c.r && c.g > 2 * c.b && c.g > 40; }
// The local player's block colour as the peer sets it: neither team's.
bool red(Rgb c) { return c.r > 2 * c.g && c.r > 2 * c.b && c.r > 40; }
// The spade's wooden shaft; the floor and the sky are grey and blue.
bool wood(Rgb c) { return c.r > c.g + 25 && c.g > c.b + 20; }
struct Box {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double cx = 0;
};

Box box_of(const Image& img, int from_x, int to_x, bool (*test)(Rgb), int from_y = 0, int to_y = 1 << 30) {
    Box b;
    for (int y = from_y; y < std::min(to_y, static_cast<int>(img.height)); y++)
        for (int x = from_x; x < to_x; x++) {
            if (!test(image_pixel(img, x, y))) continue;
            b.count++;
            b.cx += x;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    if (b.count) b.cx /= b.count;
    return b;
}

// Polls the client's window until `done` holds for a shot (or the time is
// up) and returns the last shot.
template <class F>
Image shot_when(ClientRun& client, double seconds, F done) {
    Image shot;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
         std::chrono::steady_clock::now() < end;) {
        shot = window_shot(client);
        if (done(shot)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shot;
}

// Connects the client to the peer and sends the floor map in capture the
// flag with the local player as id 0; the team menu is then open.
void join_floor_map(TestPeer& peer, ClientRun& client, int wall_x = -1) {
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
    // Only the 3D picture counts here: the in-game 2D layer (menus, minimap,
    // counters) is hidden.
    ASSERT_TRUE(client.key("F6"));
    peer.send_map(peer_zlib(floor_vxl(wall_x)), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();
}

// Spawns the local player (team 0, looking along +x) with a red block
// colour, closes the team menu and takes the tool of `tool_key` ("1" spade,
// "2" block).
void play_holding(TestPeer& peer, ClientRun& client, const char* tool_key, float x = 200.5f) {
    peer.send(PACKET_SPAWN, peer_packet(spawn(0, 0, x, 256.5f, "local")));
    peer.send(PACKET_BLOCK_COLOUR, peer_packet(PacketBlockColour{0, {0, 0, 220}}));
    ASSERT_TRUE(client.wait_for_log("local joined", 20)) << client.console();
    ASSERT_TRUE(client.key("Escape"));
    ASSERT_TRUE(client.key(tool_key));
}

}  // namespace

TEST(PlayersClient, TeamMenuFiguresThenTheHeldItemAndTheToolCarousel) {
    TestPeer peer;
    ClientRun client;
    join_floor_map(peer, client);
    if (HasFatalFailure()) return;

    // The team menu: a blue figure low on the left, a green one low on the
    // right, and nothing of the other team's colour on either side.
    Image menu = shot_when(client, 30, [](const Image& s) {
        return s.width == 800 && box_of(s, 0, 400, blue, 300).count > 2000 &&
               box_of(s, 400, 800, green, 300).count > 2000;
    });
    keep(menu, "players_client_menu.png");
    ASSERT_EQ(menu.width, 800u);
    EXPECT_GT(box_of(menu, 0, 400, blue, 300).count, 2000);
    EXPECT_GT(box_of(menu, 400, 800, green, 300).count, 2000);
    EXPECT_EQ(box_of(menu, 0, 400, green).count, 0);
    EXPECT_EQ(box_of(menu, 400, 800, blue).count, 0);

    // Playing with the block: the figures are gone and, once raised, the
    // red block is held in the lower right, covering no more than an eighth
    // of the view.
    play_holding(peer, client, "2");
    if (HasFatalFailure()) return;
    auto holding = [](const Image& s) {
        int block = box_of(s, 400, 800, red, 300).count;
        return s.width == 800 && block > 15000 && block < 800 * 600 / 8 && box_of(s, 0, 800, blue).count == 0 &&
               box_of(s, 0, 800, green).count == 0;
    };
    Image held = shot_when(client, 20, holding);
    keep(held, "players_client_held_block.png");
    EXPECT_TRUE(holding(held)) << box_of(held, 400, 800, red, 300).count << " red pixels held in the lower right";
    EXPECT_EQ(box_of(held, 0, 400, red).count, 0);

    // Back to the spade: for half a second the carousel shows the tools in
    // a row across the lower middle, the block among them left of the centre
    // and still red; then the spade's shaft is held in the lower right.
    ASSERT_TRUE(client.key("1"));
    auto in_carousel = [](const Image& s) {
        Box b = box_of(s, 0, 800, red, 300);
        return s.width == 800 && b.count > 200 && b.x1 < 400;
    };
    Image carousel = shot_when(client, 5, in_carousel);
    keep(carousel, "players_client_carousel.png");
    EXPECT_TRUE(in_carousel(carousel)) << "no red block in the carousel, left of the centre";
    auto spade_held = [](const Image& s) {
        return s.width == 800 && box_of(s, 0, 800, red).count == 0 && box_of(s, 560, 800, wood, 450).count > 200;
    };
    Image spade = shot_when(client, 5, spade_held);
    keep(spade, "players_client_held_spade.png");
    EXPECT_TRUE(spade_held(spade)) << "no spade held in the lower right";
    EXPECT_EQ(box_of(spade, 0, 400, wood).count, 0);

    EXPECT_EQ(client.console().find("ERROR"), std::string::npos) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(PlayersClient, OtherPlayersInTeamColoursCrouchingAndDead) {
    TestPeer peer;
    ClientRun client;
    join_floor_map(peer, client);
    if (HasFatalFailure()) return;

    // The local player looks along +x holding the spade (no team colour, so
    // only the other players count below, and small in the lower right
    // corner); six blocks ahead stand a blue player on the left (smaller map
    // y), a crouching blue one in the middle and a green one on the right.
    play_holding(peer, client, "1");
    if (HasFatalFailure()) return;
    peer.send(PACKET_SPAWN, peer_packet(spawn(1, 0, 206.5f, 254.0f, "left")));
    peer.send(PACKET_SPAWN, peer_packet(spawn(2, 0, 206.5f, 256.5f, "middle")));
    peer.send(PACKET_SPAWN, peer_packet(spawn(3, 1, 206.5f, 259.0f, "right")));
    peer.send(PACKET_INPUT_KEYS, peer_packet(PacketInputKeys{2, 0x20}));

    const int third = 800 / 3;
    // Ready when the three stand there and the team menu's figures, which
    // reach the bottom edge, have gone.
    auto ready = [&](const Image& s) {
        return s.width == 800 && box_of(s, 0, third, blue).count > 200 &&
               box_of(s, 2 * third, 800, green).count > 200 && box_of(s, third, 2 * third, blue).count > 100 &&
               box_of(s, 0, 800, blue, 540).count == 0 && box_of(s, 0, 800, green, 540).count == 0;
    };
    Image shot = shot_when(client, 60, ready);
    // Let them settle on the floor.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    shot = window_shot(client);
    keep(shot, "players_client.png");
    ASSERT_TRUE(ready(shot)) << "players not seen in their team colours";

    // Each figure where its player stands: 2.5 blocks aside at 6 ahead is
    // about 180 pixels from the centre with the 70 degree view.
    Box left = box_of(shot, 0, third, blue), right = box_of(shot, 2 * third, 800, green);
    EXPECT_NEAR(left.cx, 400 - 180, 45);
    EXPECT_NEAR(right.cx, 400 + 180, 45);
    EXPECT_EQ(box_of(shot, 0, 400, green).count, 0);
    EXPECT_EQ(box_of(shot, 2 * third, 800, blue).count, 0);

    // The crouching one's helmet and shirt are well below the standing one's.
    Box standing = box_of(shot, 0, third, blue), crouching = box_of(shot, third, 2 * third, blue);
    EXPECT_GT(crouching.y0, standing.y0 + 30);
    EXPECT_GT(crouching.y1, standing.y1 + 20);

    // Killed, the left player lies down: flat, no longer standing up.
    peer.send(PACKET_KILL, peer_packet(PacketKill{1, 3, 0, 5}));
    Image dead;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dead = window_shot(client);
        Box b = box_of(dead, 0, third, blue);
        if (b.count > 20 && b.y0 > standing.y1) break;
    }
    keep(dead, "players_client_dead.png");
    // The shirt, still the team's, lies on the floor below where the
    // standing player's shirt ended.
    Box body = box_of(dead, 0, third, blue);
    EXPECT_GT(body.count, 20);
    EXPECT_GT(body.y0, standing.y1);

    EXPECT_EQ(client.console().find("ERROR"), std::string::npos) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(PlayersClient, ABlockLineNeverFillsTheOwnBody) {
    // Face to face with a wall at map x 202, the cell in front of it is the
    // one the eyes are in.
    TestPeer peer;
    ClientRun client;
    join_floor_map(peer, client, 202);
    if (HasFatalFailure()) return;
    play_holding(peer, client, "2", 201.5f);
    if (HasFatalFailure()) return;
    auto press_and_release = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the tool is raised
        ASSERT_TRUE(client.mouse_down(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(client.mouse_up(3));
    };
    press_and_release();
    EXPECT_FALSE(peer.wait_for(has_packets_with_id(PACKET_BLOCK_LINE), 2)) << "a line into the own cell";

    // A block back from the wall, the same press and release sends a
    // one-block line in front of it.
    peer.send(PACKET_POSITION, peer_packet(PacketPosition{{200.5f, 256.5f, 59.75f}}));
    press_and_release();
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_BLOCK_LINE), 5)) << client.console();
    PacketBlockLine line{};
    PeerBytes payload = packets_with_id(peer.received(), PACKET_BLOCK_LINE)[0].payload;
    ASSERT_TRUE(packet_read(payload.data(), payload.size(), &line));
    EXPECT_EQ(line.start.x, 201);
    EXPECT_EQ(line.end.x, 201);
    EXPECT_EQ(line.end.y, 256);

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(PlayersClient, AReloadKeepsTheGunInTheHandsAndShowsNoCarousel) {
    TestPeer peer;
    ClientRun client;
    join_floor_map(peer, client);
    if (HasFatalFailure()) return;
    play_holding(peer, client, "3");
    if (HasFatalFailure()) return;
    // The rifle's wooden stock in the lower right; nothing red, for the red
    // block shows only in the carousel.
    auto gun_held = [](const Image& s) {
        return s.width == 800 && box_of(s, 400, 800, wood, 300).count > 200 && box_of(s, 0, 800, red).count == 0;
    };
    Image before = shot_when(client, 20, gun_held);
    ASSERT_TRUE(gun_held(before)) << "no rifle held";

    // One shot empties a place in the magazine; R reloads it for 2.5 s.
    ASSERT_TRUE(client.mouse_down(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.mouse_up(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(client.key("r"));
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_RELOAD), 5)) << client.console();
    for (int i = 0; i < 4; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Image during = window_shot(client);
        keep(during, "players_client_reloading.png");
        EXPECT_TRUE(gun_held(during)) << "at " << i * 0.4 + 0.4 << " s of the reload: "
                                      << box_of(during, 400, 800, wood, 300).count << " wood, "
                                      << box_of(during, 0, 800, red).count << " red";
    }

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}
