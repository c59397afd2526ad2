// The real client against a hostile scripted server: bad floats in every packet
// that carries a position or direction, a map stream that decodes to just under
// the cap, a flood of bad packets, and server text made to drive the terminal
// or forge log lines. The client must keep drawing the world, keep its frames
// and connection going, keep its log small and write such text escaped.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "files.h"
#include "game/player.h"
#include "net/bytes.h"
#include "net/demo.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "screenshot.h"
#include "server_harness.h"
#include "test_peer.h"
#include "world/mapstore.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

template <class T>
void send(TestPeer& peer, const T& packet) {
    peer.send(T::id, peer_packet(packet));
}

// A handshake the client must echo: proves it has handled everything sent
// before it.
bool round_trip(TestPeer& peer, uint8_t tag) {
    peer.send(PACKET_HANDSHAKE_REQUEST, {tag, 0x5A});
    return peer.wait_for(
        [tag](const std::vector<RecordedPacket>& all) {
            for (const RecordedPacket& p : packets_with_id(all, PACKET_HANDSHAKE_REPLY))
                if (p.payload == PeerBytes{tag, 0x5A}) return true;
            return false;
        },
        30.0);
}

// The share of the client's window that is not sky (the colour at the top
// centre), waiting up to 10 s for at least `wanted`; the last capture is kept
// in the run directory as `name`.png (CQ_KEEP_RUNS). A world not drawn leaves
// only the sky and fog colour.
double world_share(ClientRun& client, double wanted, const std::string& name) {
    WindowGeometry g;
    if (!client.geometry(&g)) return 0;
    double share = 0;
    Image window;
    for (int attempt = 0; attempt < 40 && share < wanted; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!screenshot_area(g, &window)) return 0;
        Rgb sky = image_pixel(window, int(window.width) / 2, 4);
        share = 1.0 - fraction_near(window, 0, 0, int(window.width), int(window.height), sky, 24);
    }
    image_save_png(window, client.dir() + "/" + name + ".png");
    return share;
}

bool sanitizer_quiet(const std::string& console) {
    return console.find("runtime error") == std::string::npos &&
           console.find("Sanitizer") == std::string::npos;
}

// A client connected to the peer from its command line, with its window up.
struct HostileServer : testing::Test {
    TestPeer peer;
    ClientRun client;

    void SetUp() override {
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
    }

    // Sends the demo map and waits until it is installed.
    void send_demo_map() {
        peer.send_map(peer_zlib(peer_demo_vxl()), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
        ASSERT_TRUE(client.wait_for_log("map decoded:", 60)) << client.console();
    }

    void close_client() {
        ASSERT_TRUE(client.request_close());
        EXPECT_EQ(client.wait_exit(), 0) << client.console();
    }
};

}  // namespace

// Every position- or direction-carrying packet with NaN, infinities, 3e9 and a
// coordinate far outside the map, for the local player and another: each is
// refused, the local player stays where it was and the world stays drawn.
TEST_F(HostileServer, BadFloatsLeaveTheWorldDrawn) {
    send_demo_map();
    send(peer, PacketPlayerInfo{3, 1, WEAPON_RIFLE, TOOL_GUN, 0, {10, 20, 30}, "other"});
    PacketSpawn other{3, WEAPON_RIFLE, 1, {250, 250, 1}, "other"};
    send(peer, other);
    PacketSpawn me{0, WEAPON_RIFLE, 0, {256, 256, 1}, "me"};
    send(peer, me);
    ASSERT_TRUE(round_trip(peer, 1));
    ASSERT_GE(world_share(client, 0.2, "before"), 0.2) << "the world is drawn before the bad packets";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf, 3e9f, -3e9f, 5000.0f}) {
        for (int axis = 0; axis < 3; axis++) {
            Float3 v = {256, 256, 20};
            (&v.x)[axis] = bad;
            send(peer, PacketPosition{v});
            send(peer, PacketOrientation{v});
            for (PacketPlayerMotionEntry e : {PacketPlayerMotionEntry{3, v, {1, 0, 0}},
                                              PacketPlayerMotionEntry{3, {250, 250, 20}, v}}) {
                uint8_t buf[64];
                ByteWriter w = bytes_writer(buf, sizeof buf);
                ASSERT_TRUE(packet_write_player_motion(&w, &e, 1, true));
                peer.send(PACKET_PLAYER_MOTION, PeerBytes(buf, buf + w.size));
            }
            PacketSpawn s = me;
            s.pos = v;
            send(peer, s);
            send(peer, PacketObjectPosition{uint8_t(axis), 0, v});
            send(peer, PacketIntelDropped{3, v});
            send(peer, PacketGrenade{3, 2.0f, v, {0, 0, 0}});
            send(peer, PacketGrenade{3, 2.0f, {256, 256, 20}, v});
            send(peer, PacketHealth{90, 1, v});
        }
    }
    ASSERT_TRUE(round_trip(peer, 2));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // frames with whatever was stored
    EXPECT_GE(world_share(client, 0.2, "after"), 0.2) << "the world is still drawn after the bad packets";
    EXPECT_NE(client.console().find("Dropped PacketPosition with an unusable position"), std::string::npos);
    EXPECT_TRUE(sanitizer_quiet(client.console())) << client.console();
    close_client();
}

// A stream that decodes to just under the cap (the demo map, then sparse filler): the
// client answers handshakes and keeps its frames while the worker decodes, and
// installs the map at the end.
TEST_F(HostileServer, LargestMapDecodesWhileTheClientAnswers) {
    std::vector<uint8_t> vxl = peer_demo_vxl();
    uint32_t random = 19;
    vxl.resize(MAP_VXL_MAX - 4096);
    for (size_t i = peer_demo_vxl().size(); i < vxl.size(); i += 64) {
        random = random * 1664525u + 1013904223u;
        vxl[i] = uint8_t(random >> 24);
    }
    PeerBytes zlib = peer_zlib(vxl);
    std::vector<uint8_t>().swap(vxl);
    peer.send_map(zlib, nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);

    // Handshakes every 10 ms from the state data on, until the map is in.
    std::vector<double> sent;
    double installed = 0;
    for (int tag = 0; tag < 6000 && installed == 0; tag++) {
        peer.send(PACKET_HANDSHAKE_REQUEST, {uint8_t(tag), uint8_t(tag >> 8), 0xD0});
        sent.push_back(seconds_now());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (client.console().find("map decoded:") != std::string::npos) installed = seconds_now();
    }
    ASSERT_GT(installed, 0) << client.console();
    ASSERT_TRUE(round_trip(peer, 1));

    // The answers that came back before the map was installed, and the longest
    // pause between two of them.
    std::vector<double> answered;
    for (const RecordedPacket& p : packets_with_id(peer.received(), PACKET_HANDSHAKE_REPLY))
        if (p.payload.size() == 3 && p.payload[2] == 0xD0 && p.time < installed) answered.push_back(p.time);
    ASSERT_FALSE(answered.empty()) << "no handshake answered while the map decoded";
    double longest = 0;
    for (size_t i = 1; i < answered.size(); i++) longest = std::max(longest, answered[i] - answered[i - 1]);
    std::string console = client.console();
    size_t line = console.find("map decoded:");
    printf("[ FIGURES  ] stream %zu bytes; %zu handshakes answered during the decode; longest pause "
           "between answers %.0f ms; client says: %s\n",
           zlib.size(), answered.size(), longest * 1000.0,
           console.substr(line, console.find('\n', line) - line).c_str());
    EXPECT_GE(world_share(client, 0.2, "largest"), 0.2) << "the demo map at the start of the stream is drawn";
    EXPECT_TRUE(sanitizer_quiet(console)) << console;
    close_client();
}

// Five seconds of 1-byte packets with unknown ids, short packets and bad
// positions: the log grows by a bounded number of lines per second and says
// how many it left out.
TEST_F(HostileServer, FloodOfBadPacketsKeepsTheLogSmall) {
    send_demo_map();
    const double start = seconds_now();
    long packets = 0;
    while (seconds_now() - start < 5.0) {
        for (int i = 0; i < 50; i++) {
            peer.send(255, {});
            peer.send(PACKET_POSITION, {1});
            send(peer, PacketPosition{{NAN, 0, 0}});
            packets += 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(round_trip(peer, 1));
    const double seconds = seconds_now() - start;
    close_client();

    std::string log = client.log_file();
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    };
    size_t invalid = count("Invalid packet id 255");
    size_t first = log.find("Invalid packet id 255");
    size_t line_start = log.rfind('\n', first) + 1;
    double line_bytes = double(log.find('\n', first) + 1 - line_start);
    printf("[ FIGURES  ] %ld bad packets in %.1f s; log %zu bytes (%.0f bytes a minute; one line per "
           "packet would be %.0f bytes a minute); %zu \"Invalid packet id\" lines, %zu \"suppressed\" "
           "lines\n",
           packets, seconds, log.size(), double(log.size()) * 60.0 / seconds,
           line_bytes * double(packets) * 60.0 / seconds, invalid, count("similar lines suppressed"));
    EXPECT_LE(double(invalid), 10.0 * (seconds + 2.0));
    EXPECT_GE(count("similar lines suppressed"), 1u);
    // Well under what one line per packet would have written.
    EXPECT_LT(log.size(), size_t(packets) * 4);
}

// A name, chat, big messages, the map name and a disconnect reason that try to
// clear the screen, set the window title and forge a log line: console and
// log file hold them escaped.
TEST_F(HostileServer, ServerTextIsEscapedInTheLog) {
    uint8_t buf[128];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, PacketMapStart{16, true, 0x11223344, "m\x1b[2Jap"});
    peer.send(PACKET_MAP_START, PeerBytes(buf, buf + w.size));
    send(peer, PacketPlayerInfo{3, 1, WEAPON_RIFLE, TOOL_GUN, 0, {10, 20, 30}, "ev\x1b]0;pwned\x07il"});
    send(peer, PacketChat{3, CHAT_TYPE_ALL, "hi\nFORGED ERROR net.cpp:1: forged\x1b[2J"});
    send(peer, PacketChat{200, CHAT_TYPE_SYSTEM, "sys\r\nFORGED INFO x"});
    ASSERT_TRUE(round_trip(peer, 1));
    close_client();

    for (const std::string& out : {client.console(), client.log_file()}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
        EXPECT_EQ(out.find("\nFORGED"), std::string::npos) << out;
        EXPECT_NE(out.find("hi\\x0aFORGED ERROR net.cpp:1: forged\\x1b[2J"), std::string::npos) << out;
        EXPECT_NE(out.find("ev\\x1b]0;pwned\\x07il"), std::string::npos) << out;
        EXPECT_NE(out.find("m\\x1b[2Jap"), std::string::npos) << out;
        EXPECT_NE(out.find("sys\\x0d\\x0aFORGED INFO x"), std::string::npos) << out;
    }
}

// A server that floods a game recorded with record_demos: the recording stops
// at the demo_size_limit setting with a chat and a log line, and the file it
// leaves is a whole demo under the limit.
TEST(HostileServerRecording, AFloodStopsTheRecordingAtItsSizeLimit) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client("[client]\nrecord_demos = 1\ndemo_size_limit = 1\n");
    ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
    std::string flat = file_contents(write_flat_map(client.dir() + "/flat.vxl", 40));
    peer.send_map(peer_zlib(PeerBytes(flat.begin(), flat.end())), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    ASSERT_TRUE(client.wait_for_log("map decoded:", 60)) << client.console();
    ASSERT_TRUE(client.wait_for_log("Recording demo to demos/", 10)) << client.console();
    // Motion of 32 players who are not in the game: taken, nothing logged.
    PeerBytes motion(32 * 25, 0);
    for (int i = 0; i < 32; i++) motion[size_t(i) * 25] = uint8_t(100 + i);
    for (int i = 0; i < 2000; i++) {
        peer.send(PACKET_PLAYER_MOTION, motion);
        if (i % 100 == 99) {
            ASSERT_TRUE(round_trip(peer, uint8_t(i / 100)));
        }
    }
    ASSERT_TRUE(client.wait_for_log("Demo recording stopped: it reached the size limit of 1 MiB", 30))
        << client.console();

    std::string demos = client.dir() + "/demos";
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(demos)) name = e.path().string();
    ASSERT_FALSE(name.empty());
    EXPECT_LE(std::filesystem::file_size(name), size_t(1) << 20);
    FILE* f = fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DemoReader reader;
    ASSERT_TRUE(demo_reader_open(&reader, f)) << reader.error;
    uint32_t time = 0;
    std::vector<uint8_t> packet;
    int records = 0;
    DemoReadResult r;
    while ((r = demo_reader_next(&reader, &time, &packet)) == DEMO_READ_RECORD) records++;
    fclose(f);
    EXPECT_EQ(r, DEMO_READ_END) << reader.error;
    EXPECT_GT(records, 1000);
    // The game goes on.
    ASSERT_TRUE(round_trip(peer, 200));
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// The demos' disk nearly full: the recording stops at its first flush with a
// chat and a log line, and the game goes on. The client runs in a mount
// namespace of its own with a small file system on demos/ (root only).
TEST(HostileServerRecording, ALowDiskStopsTheRecording) {
    if (geteuid() != 0 || run_command({"unshare", "-m", "true"}) != 0) GTEST_SKIP() << "needs a mount namespace";
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client("[client]\nrecord_demos = 1\n");
    std::string wrapper = client.dir() + "/small-disk";
    {
        std::ofstream w(wrapper);
        w << "#!/bin/sh\nmkdir -p demos && exec unshare -m --propagation private sh -c "
             "'mount -t tmpfs -o size=16m cq-demos demos && exec \"$0\" \"$@\"' "
          << CQ_BINARY_DIR << "/cubequarrier \"$@\"\n";
    }
    chmod(wrapper.c_str(), 0755);
    ASSERT_TRUE(client.start({"-" + peer.address()}, wrapper));
    ASSERT_TRUE(client.wait_for_log("Connection to " + peer.address() + " successful", 60)) << client.console();
    ASSERT_FALSE(client.wait_for_window().empty());
    std::string flat = file_contents(write_flat_map(client.dir() + "/flat.vxl", 40));
    peer.send_map(peer_zlib(PeerBytes(flat.begin(), flat.end())), nullptr, peer_state_data(0, GAMEMODE_CTF), 8192);
    ASSERT_TRUE(client.wait_for_log("Recording demo to demos/", 30)) << client.console();
    ASSERT_TRUE(client.wait_for_log("Demo recording stopped: less than 256 MiB free on the disk", 10))
        << client.console();
    ASSERT_TRUE(round_trip(peer, 1));
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}
