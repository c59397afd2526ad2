// The real client against the scripted peer: players that the server spawns
// in front of the local player are drawn in their team colours where they
// stand, a crouching one is lower, and a killed one lies on the ground.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <lodepng.h>

#include "client_driver.h"
#include "net/bytes.h"
#include "net/packets.h"
#include "screenshot.h"
#include "test_peer.h"
#include "world/mapstore.h"

namespace {

// A grey floor at height 1 (map z 62) around the scene; nothing else.
std::vector<uint8_t> floor_vxl() {
    MapStore store{};
    mapstore_create(&store, 512, 512, 64, nullptr, 0);
    for (int x = 180; x < 240; x++)
        for (int y = 226; y < 286; y++) mapstore_set_block(&store, x, y, 62, 0x707070);
    std::vector<uint8_t> out;
    mapstore_write_vxl_memory(&store, out);
    mapstore_free(&store);
    return out;
}

template <class T>
PeerBytes encode(const T& packet) {
    uint8_t buf[512];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, packet);
    return PeerBytes(buf, buf + w.size);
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
    Image screen;
    WindowGeometry g{};
    if (!screenshot_screen(&screen) || !client.geometry(&g)) return Image{};
    return image_crop(screen, g.x, g.y, g.width, g.height);
}

void keep(const Image& img, const char* name) {
    if (img.empty()) return;
    std::string path = std::string(CQ_BINARY_DIR) + "/" + name;
    lodepng_encode32_file(path.c_str(), img.rgba.data(), img.width, img.height);
}

// The team colours of peer_state_data: blue for team 0, green for team 1,
// shaded; skin, wood and trousers are neither.
bool blue(Rgb c) { return c.b > 2 * c.r && c.b > 2 * c.g && c.b > 40; }
bool green(Rgb c) { return c.g > 2 * c.r && c.g > 2 * c.b && c.g > 40; }
struct Box {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double cx = 0;
};

Box box_of(const Image& img, int from_x, int to_x, bool (*test)(Rgb)) {
    Box b;
    for (int y = 0; y < static_cast<int>(img.height); y++)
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

}  // namespace

TEST(PlayersClient, OtherPlayersInTeamColoursCrouchingAndDead) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    ASSERT_TRUE(client.start({"-" + peer.address()}));
    ASSERT_TRUE(client.wait_for_log("Connection to " + peer.address() + " successful", 60))
        << client.console();
    ASSERT_FALSE(client.wait_for_window().empty());
    // Only the world counts here: the in-game 2D layer (minimap, counters)
    // is hidden.
    ASSERT_TRUE(client.key("F6"));

    peer.send_map(peer_zlib(floor_vxl()), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    // The local player (team 0) looks along +x; six blocks ahead stand a blue
    // player on the left (smaller map y), a crouching blue one in the middle
    // and a green one on the right.
    peer.send(PACKET_SPAWN, encode(spawn(0, 0, 200.5f, 256.5f, "local")));
    peer.send(PACKET_SPAWN, encode(spawn(1, 0, 206.5f, 254.0f, "left")));
    peer.send(PACKET_SPAWN, encode(spawn(2, 0, 206.5f, 256.5f, "middle")));
    peer.send(PACKET_SPAWN, encode(spawn(3, 1, 206.5f, 259.0f, "right")));
    peer.send(PACKET_INPUT_KEYS, encode(PacketInputKeys{2, 0x20}));
    ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();

    const int third = 800 / 3;
    auto ready = [&](const Image& s) {
        return s.width == 800 && box_of(s, 0, third, blue).count > 200 &&
               box_of(s, 2 * third, 800, green).count > 200 && box_of(s, third, 2 * third, blue).count > 100;
    };
    Image shot;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
        shot = window_shot(client);
        if (ready(shot)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
    peer.send(PACKET_KILL, encode(PacketKill{1, 3, 0, 5}));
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
