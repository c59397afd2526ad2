// The real client against the scripted peer: block edits from the server cut
// a hole into a wall and cut a beam loose, which falls as one piece.
#include <gtest/gtest.h>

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

constexpr uint32_t GREEN = 0x00C000;  // stored colours: blue in the low byte
constexpr uint32_t RED = 0xE00000;

// Map coordinates: x, y horizontal, z depth. A green wall at x 215 (heights
// 1..40), a red beam at height 14 reaching from x 205 to the wall, held only
// by one connector block at (214, 251).
std::vector<uint8_t> scene_vxl() {
    MapStore store{};
    mapstore_create(&store, 512, 512, 64, nullptr, 0);
    for (int y = 236; y <= 276; y++)
        for (int z = 23; z <= 62; z++) mapstore_set_block(&store, 215, y, z, GREEN);
    for (int x = 205; x <= 213; x++)
        for (int y = 250; y <= 252; y++) mapstore_set_block(&store, x, y, 49, RED);
    mapstore_set_block(&store, 214, 251, 49, RED);
    std::vector<uint8_t> out;
    mapstore_write_vxl_memory(&store, out);
    mapstore_free(&store);
    return out;
}

bool reddish(Rgb c) {
    return c.r > c.g + 40 && c.r > c.b + 40;
}
bool greenish(Rgb c) {
    return c.g > c.r + 40 && c.g > c.b + 20;
}
bool sky(Rgb c) {
    return c.b > c.r + 40 && c.g > c.r + 20;
}

double fraction(const Image& img, int x0, int y0, int w, int h, bool (*test)(Rgb)) {
    int hits = 0, total = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++, total++) hits += test(image_pixel(img, x, y));
    return total ? (double)hits / total : 0;
}

// With CQ_KEEP_SHOTS set, the screenshots are kept in the build directory.
void keep(const Image& img, const char* name) {
    if (getenv("CQ_KEEP_SHOTS")) image_save_png(img, std::string(CQ_BINARY_DIR) + "/" + name);
}

}  // namespace

TEST(FallingBlocksClient, BlockEditsCutAHoleAndDropABeam) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    ASSERT_TRUE(client.start_connected(peer.address())) << client.console();

    peer.send_map(peer_zlib(scene_vxl()), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    // The local player stands at map (185.5, 256.5) looking along +x at the wall.
    PacketSpawn spawn{};
    spawn.player_id = 0;
    spawn.weapon = 0;
    spawn.team = 0;
    spawn.pos = {185.5f, 256.5f, 58.0f};
    spawn.name = "tester";
    peer.send(PACKET_SPAWN, peer_packet(spawn));
    ASSERT_TRUE(client.wait_for_log("map data was", 30)) << client.console();

    // Screen positions for a 70 degree view from eye height about 2.4: the
    // wall's centre at eye level, the beam up and to the left.
    const int hole_x = 392, hole_y = 260, hole_w = 16, hole_h = 20;
    const int beam_x = 295, beam_y = 60, beam_w = 35, beam_h = 110;
    auto hole_open = [&](const Image& shot) { return fraction(shot, hole_x, hole_y, hole_w, hole_h, sky) > 0.9; };
    auto beam_shown = [&](const Image& shot, double share) {
        return fraction(shot, beam_x, beam_y, beam_w, beam_h, reddish) > share;
    };

    // Meshing and the landing take their time: wait for the scene to show.
    Image before;
    auto scene_ready = [&] {
        return before.width == 800 && fraction(before, hole_x, hole_y, hole_w, hole_h, greenish) > 0.9 &&
               beam_shown(before, 0.2);
    };
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
        screenshot_window(client, &before);
        if (scene_ready()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.width, 800u);
    EXPECT_GT(fraction(before, hole_x, hole_y, hole_w, hole_h, greenish), 0.9);
    EXPECT_GT(fraction(before, beam_x, beam_y, beam_w, beam_h, reddish), 0.2);

    // A grenade edit opens a 3 x 3 hole in the wall around eye level; a
    // destroy edit removes the beam's only connector. The frames are watched
    // (a capture takes milliseconds) until the hole is open and the beam has
    // left its place; on the way the beam is seen moving.
    peer.send(PACKET_BLOCK_EDIT, peer_packet(PacketBlockEdit{1, BLOCK_ACTION_GRENADE, 215, 256, 59}));
    peer.send(PACKET_BLOCK_EDIT, peer_packet(PacketBlockEdit{1, BLOCK_ACTION_DESTROY, 214, 251, 49}));
    auto beam_moved = [&](const Image& shot) {
        int changed = 0;
        for (int y = beam_y; y < beam_y + beam_h; y++)
            for (int x = beam_x; x < beam_x + beam_w; x++) {
                Rgb p = image_pixel(shot, x, y), q = image_pixel(before, x, y);
                changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30;
            }
        return changed > beam_w * beam_h / 20;
    };
    Image falling, after;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
        Image shot;
        screenshot_window(client, &shot);
        if (shot.width != before.width || shot.height != before.height) continue;
        if (falling.empty() && beam_moved(shot) && beam_shown(shot, 0.1)) falling = shot;
        if (hole_open(shot) && !beam_shown(shot, 0.01)) {
            after = shot;
            break;
        }
    }
    keep(before, "falling_before.png");
    keep(falling, "falling_during.png");
    keep(after, "falling_after.png");
    ASSERT_FALSE(after.empty()) << "the hole did not open or the beam stayed";

    // The hole shows the sky behind the wall.
    EXPECT_GT(fraction(after, hole_x, hole_y, hole_w, hole_h, sky), 0.9);
    // The beam is drawn while it falls, then it is gone from where it was,
    // also once everything has settled.
    ASSERT_FALSE(falling.empty()) << "the beam was not drawn while it fell";
    EXPECT_GT(fraction(falling, beam_x, beam_y, beam_w, beam_h, reddish), 0.1);
    EXPECT_LT(fraction(after, beam_x, beam_y, beam_w, beam_h, reddish), 0.01);
    // It bounces for several seconds and ends in debris; once it has settled
    // its place stays empty (clear in every frame for three seconds).
    auto clear_since = std::chrono::steady_clock::now();
    bool stays_clear = false;
    for (auto end = clear_since + std::chrono::seconds(60); std::chrono::steady_clock::now() < end && !stays_clear;) {
        Image shot;
        screenshot_window(client, &shot);
        ASSERT_FALSE(shot.empty());
        if (beam_shown(shot, 0.01)) clear_since = std::chrono::steady_clock::now();
        stays_clear = std::chrono::steady_clock::now() - clear_since > std::chrono::seconds(3);
    }
    EXPECT_TRUE(stays_clear) << "the beam's place did not stay empty";

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}
