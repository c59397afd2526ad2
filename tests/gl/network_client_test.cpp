// The real client against the scripted peer: connecting from the command line,
// receiving a map in many chunks and showing it, the map cache, and a kick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "net/bytes.h"
#include "net/packets.h"
#include "screenshot.h"
#include "test_peer.h"

namespace {

// Distinct colours in the image, each channel reduced to 5 bits so that
// dithering and smooth shading do not count.
int distinct_colours(const Image& image) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        seen.insert(uint32_t(image.rgba[i] >> 3) | uint32_t(image.rgba[i + 1] >> 3) << 5 |
                    uint32_t(image.rgba[i + 2] >> 3) << 10);
    return int(seen.size());
}

}  // namespace

TEST(NetworkClient, ConnectsFromTheCommandLine) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    // Connected from the command line: the connection lasts the one-second trial.
    ASSERT_TRUE(client.start_connected(peer.address(), false)) << client.console();
    EXPECT_NE(client.console().find("Connecting to 127.0.0.1 at port " + std::to_string(peer.port())),
              std::string::npos);
    EXPECT_EQ(peer.connect_versions(), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(peer.client_connected());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
    // The exit handler says goodbye instead of letting the connection time out.
    EXPECT_TRUE(peer.wait_for([&](const auto&) { return !peer.client_connected(); }, 5.0));
}

TEST(NetworkClient, ShowsAMapSentInManyChunks) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    std::vector<uint8_t> zlib = peer_zlib(peer_demo_vxl());
    ASSERT_GT(zlib.size() / 4096, 20u);
    ClientRun client;
    ASSERT_TRUE(client.start_connected(peer.address(), false)) << client.console();
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    WindowGeometry g;
    ASSERT_TRUE(client.geometry(&g));
    Image before;
    ASSERT_TRUE(screenshot_screen(&before));

    peer.send_map(zlib, nullptr, peer_state_data(0, GAMEMODE_CTF), 4096);
    ASSERT_TRUE(client.wait_for_log("map data was " + std::to_string(zlib.size()) + " bytes"))
        << client.console();
    // The overview looks straight down on the map centre: once the chunks are
    // meshed the window is full of the generated terrain's many colours.
    Image screen;
    int colours = 0;
    for (int attempt = 0; attempt < 40 && colours < 64; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(screenshot_screen(&screen));
        colours = distinct_colours(image_crop(screen, g.x, g.y, g.width, g.height));
    }
    EXPECT_GE(colours, 64) << "terrain expected in the window";
    EXPECT_TRUE(client.wait_for_log("map ready in ")) << client.console();
    EXPECT_LT(distinct_colours(image_crop(before, g.x, g.y, g.width, g.height)), colours);
    // Kept with the run directory (CQ_KEEP_RUNS) as evidence.
    image_save_png(screen, client.dir() + "/map.png");
    EXPECT_EQ(client.console().find("ERROR"), std::string::npos) << client.console();
}

TEST(NetworkClient, MapCacheIsUsedAndReported) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    std::filesystem::create_directories(client.dir() + "/cache");
    // Named after the bytes of the CRC 0xBABED00D, least significant first.
    FILE* f = std::fopen((client.dir() + "/cache/0DD0BEBA.vxl").c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> vxl = peer_demo_vxl();
    std::fwrite(vxl.data(), 1, vxl.size(), f);
    std::fclose(f);
    ASSERT_TRUE(client.start_connected(peer.address(), false)) << client.console();

    // A MapStart without CRC: no lookup, nothing sent back. The handshake that
    // follows shows that the client got past it.
    uint8_t four[4] = {0x10, 0, 0, 0};
    peer.send(PACKET_MAP_START, std::vector<uint8_t>(four, four + 4));
    peer.send(PACKET_HANDSHAKE_REQUEST, {1});
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_HANDSHAKE_REPLY), 10.0));
    EXPECT_TRUE(packets_with_id(peer.received(), PACKET_MAP_CACHED).empty());

    uint32_t cached = 0xBABED00D;
    peer.send_map({}, &cached, peer_state_data(0, GAMEMODE_CTF), 4096);
    uint32_t missing = 0x01020304;
    peer.send_map({}, &missing, peer_state_data(0, GAMEMODE_CTF), 4096);
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_MAP_CACHED, 2), 10.0));
    auto replies = packets_with_id(peer.received(), PACKET_MAP_CACHED);
    EXPECT_EQ(replies[0].payload, (std::vector<uint8_t>{1}));
    EXPECT_EQ(replies[1].payload, (std::vector<uint8_t>{0}));
    EXPECT_NE(client.console().find("cache/0DD0BEBA.vxl"), std::string::npos);
    EXPECT_NE(client.console().find("map crc32: 0xBABED00D"), std::string::npos);
}

TEST(NetworkClient, KickIsShownAndLogged) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    ASSERT_TRUE(client.start_connected(peer.address(), false)) << client.console();
    peer.disconnect(10);
    EXPECT_TRUE(client.wait_for_log("server disconnected! reason: Kicked")) << client.console();
    EXPECT_NE(client.console().find("ERROR network.cpp:"), std::string::npos);
    // The client stays up on the server list.
    EXPECT_EQ(client.wait_exit(1.0), -1);
}
