// Demos end to end: the real client records a game on cubequarrier-server
// (from its start with record_demos, or from the middle with the F7 key), and
// a second client plays the file back without any server: the same events
// reach the same handlers in the same order, and the map ends up the same.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "files.h"
#include "net/demo.h"
#include "screenshot.h"
#include "server_harness.h"
#include "test_peer.h"

namespace {

constexpr int GROUND = 50;
const char* ADDRESS = "-tqn://127.0.0.1:32887";

// The one file in a run's directory `sub`, "" when there is none or more.
std::string only_file(const std::string& dir, const std::string& sub) {
    std::vector<std::string> names;
    if (DIR* d = opendir((dir + "/" + sub).c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names.size() == 1 ? sub + "/" + names[0] : "";
}

// The lines the game's event handlers write (chat and kill feed, the map
// transfer), without their time stamps, in order.
std::vector<std::string> event_lines(const std::string& console) {
    std::vector<std::string> out;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("chat.cpp:");
        if (at == std::string::npos) at = line.find("maptransfer.cpp:");
        if (at == std::string::npos) continue;
        std::string text = line.substr(line.find(": ", at) + 2);
        // The recorder's own notices are not events of the game.
        if (text.rfind("Recording demo", 0) == 0 || text.rfind("Demo ", 0) == 0 ||
            text.rfind("Saved map", 0) == 0 || text.rfind("Saved screenshot", 0) == 0)
            continue;
        out.push_back(text);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// Saves the client's map with F9 and returns the file's bytes.
std::string save_map(ClientRun& client) {
    EXPECT_TRUE(client.key("F9"));
    EXPECT_TRUE(client.wait_for_log("Saved map as vxl/", 20)) << client.console();
    std::string path = only_file(client.dir(), "vxl");
    EXPECT_FALSE(path.empty());
    return file_contents(client.dir() + "/" + path);
}

// The scripted player builds a column of three blocks and says something.
void scripted_game(TestClient& player) {
    int x = (int)player.pos.x + 4, y = (int)player.pos.y;
    player.walk_to({(float)x + 0.5f, (float)y + 3.5f, player.pos.z});
    player.send(PacketHeldTool{player.id, 1});
    player.send(PacketBlockColour{player.id, {0, 0, 255}});
    for (int h = 1; h <= 3; h++) {
        player.send(PacketBlockEdit{player.id, 0, x, y, GROUND - h});
        ASSERT_TRUE(player.receives(PACKET_BLOCK_EDIT, 10000)) << h << " at " << x << "," << y << " from " << player.pos.x << "," << player.pos.y << "," << player.pos.z;
        // The server takes a block each 0.3 s; a second apart, two blocks
        // cannot arrive bunched even when the network is slow.
        player.pump(1000);
    }
    PacketChat chat{};
    chat.player_id = player.id;
    chat.chat_type = 0;
    chat.text = "hello from the script";
    player.send(chat);
    player.pump(1000);
}

// Plays `demo` (copied into a fresh run) to its end; returns the run's console.
void play_back(ClientRun& replay, const std::string& demo_bytes) {
    ASSERT_EQ(0, run_command({"mkdir", "-p", replay.dir() + "/demos"}));
    std::ofstream(replay.dir() + "/demos/game.cqd", std::ios::binary) << demo_bytes;
    ASSERT_TRUE(replay.start({"demos/game.cqd"}));
    ASSERT_TRUE(replay.wait_for_log("Playing demo demos/game.cqd", 30)) << replay.console();
    ASSERT_FALSE(replay.wait_for_window().empty());
    // A viewer has no team to choose: the team key shows no team menu.
    ASSERT_TRUE(replay.wait_for_log("map decoded", 30)) << replay.console();
    ASSERT_TRUE(replay.key("comma"));
    ASSERT_TRUE(replay.key("F5"));
    ASSERT_TRUE(replay.wait_for_log("Saved screenshot as", 10)) << replay.console();
    Image shot;
    ASSERT_TRUE(image_load_png(replay.dir() + "/" + only_file(replay.dir(), "screenshots"), &shot));
    // The team prompts' row at the bottom; "Press 3 to spectate" in the middle.
    EXPECT_LT(fraction_near(shot, 300, 538, 200, 18, {255, 0, 0}, 70), 0.001) << "a team menu is shown";
    ASSERT_TRUE(replay.wait_for_log("Demo demos/game.cqd finished", 90)) << replay.console();
}

}  // namespace

TEST(Demo, AGameRecordedFromItsStartPlaysBackTheSameEventsAndMap) {
    ServerRun server;
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND), "--auto-join", "0"}));
    ClientRun live("[client]\nrecord_demos = 1\n");
    ASSERT_TRUE(live.start({ADDRESS}));
    ASSERT_TRUE(live.wait_for_log("Recording demo to demos/", 60)) << live.console();
    ASSERT_FALSE(live.wait_for_window().empty());
    TestClient player;
    ASSERT_TRUE(player.connect());
    ASSERT_TRUE(player.load_map(true));
    ASSERT_TRUE(player.join("Scripted", 0));
    scripted_game(player);
    ASSERT_FALSE(HasFatalFailure()) << server.console();
    ASSERT_TRUE(live.wait_for_log("hello from the script", 10)) << live.console();
    std::string live_map = save_map(live);
    player.disconnect();
    ASSERT_TRUE(live.wait_for_log(" disconnected", 10)) << live.console();
    ASSERT_TRUE(live.request_close());
    ASSERT_EQ(live.wait_exit(), 0) << live.console();
    std::string demo = only_file(live.dir(), "demos");
    ASSERT_FALSE(demo.empty());
    EXPECT_NE(live.console().find("Demo saved as " + demo), std::string::npos) << live.console();

    ClientRun replay;
    play_back(replay, file_contents(live.dir() + "/" + demo));
    std::string replay_map = save_map(replay);
    EXPECT_TRUE(live_map == replay_map) << "the played-back map differs";
    EXPECT_EQ(event_lines(replay.console()), event_lines(live.console()))
        << "live:\n" << joined(event_lines(live.console())) << "playback:\n" << joined(event_lines(replay.console()));
    // Playback never connects, and ends back on the server list.
    EXPECT_EQ(replay.console().find("Connecting to"), std::string::npos);
    ASSERT_TRUE(replay.request_close());
    EXPECT_EQ(replay.wait_exit(), 0) << replay.console();
}

TEST(Demo, ARecordingStartedMidGameCarriesTheWorldSoFar) {
    ServerRun server;
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND), "--auto-join", "0"}));
    ClientRun live;
    ASSERT_TRUE(live.start({ADDRESS}));
    ASSERT_TRUE(live.wait_for_log("successful", 60)) << live.console();
    ASSERT_FALSE(live.wait_for_window().empty());
    TestClient player;
    ASSERT_TRUE(player.connect());
    ASSERT_TRUE(player.load_map(true));
    ASSERT_TRUE(player.join("Scripted", 0));
    scripted_game(player);  // before the recording: only in its snapshot
    ASSERT_FALSE(HasFatalFailure()) << server.console();
    ASSERT_TRUE(live.wait_for_log("hello from the script", 10)) << live.console();

    ASSERT_TRUE(live.key("F7"));
    ASSERT_TRUE(live.wait_for_log("Recording demo to demos/", 10)) << live.console();
    player.send(PacketBlockEdit{player.id, 0, (int)player.pos.x, (int)player.pos.y + 4, GROUND - 1});  // during it
    ASSERT_TRUE(player.receives(PACKET_BLOCK_EDIT, 10000));
    player.pump(1000);
    std::string live_map = save_map(live);
    ASSERT_TRUE(live.key("F7"));
    ASSERT_TRUE(live.wait_for_log("Demo saved as demos/", 10)) << live.console();
    std::string demo = only_file(live.dir(), "demos");
    ASSERT_FALSE(demo.empty());
    // One client window at a time: the driver finds the window by its title.
    ASSERT_TRUE(live.request_close());
    ASSERT_EQ(live.wait_exit(), 0) << live.console();

    ClientRun replay;
    play_back(replay, file_contents(live.dir() + "/" + demo));
    EXPECT_TRUE(save_map(replay) == live_map) << "the played-back map differs";
    ASSERT_TRUE(replay.request_close());
    EXPECT_EQ(replay.wait_exit(), 0) << replay.console();
}

TEST(Demo, ACorruptDemoEndsPlaybackWithAReason) {
    ClientRun replay;
    std::string bytes = "CQDEMO\r\n";
    bytes += std::string("\x01\x00\x06v0.1.5\x00", 10);
    bytes += std::string(8, '\0');                     // start time
    bytes += std::string("\x00\x00\x00\x00\xff\xff\xff\x7f", 8);  // a record of 2 GiB
    ASSERT_EQ(0, run_command({"mkdir", "-p", replay.dir() + "/demos"}));
    std::ofstream(replay.dir() + "/demos/game.cqd", std::ios::binary) << bytes;
    ASSERT_TRUE(replay.start({"demos/game.cqd"}));
    ASSERT_TRUE(replay.wait_for_log("record of 2147483647 bytes, playback ended", 30)) << replay.console();
    ASSERT_FALSE(replay.wait_for_window().empty());
    // Back on the browser, the reason in a window of its own in the middle.
    Image shot;
    bool popup = false;
    for (int i = 0; i < 20 && !popup; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!screenshot_window(replay, &shot)) continue;
        Rgb inside = image_pixel(shot, 400, 330), beside = image_pixel(shot, 150, 330);
        popup = std::abs(inside.r - beside.r) + std::abs(inside.g - beside.g) + std::abs(inside.b - beside.b) > 20;
    }
    EXPECT_TRUE(popup);
    image_save_png(shot, replay.dir() + "/demo_popup.png");
    ASSERT_TRUE(replay.request_close());
    EXPECT_EQ(replay.wait_exit(), 0) << replay.console();
}

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Seconds from an F5 to the client's "Saved screenshot" line: a frame that
// is stuck holds it up.
double screenshot_latency(ClientRun& client) {
    size_t before = count_of(client.console(), "Saved screenshot as");
    auto start = std::chrono::steady_clock::now();
    if (!client.key("F5")) return 1e9;
    while (count_of(client.console(), "Saved screenshot as") == before) {
        if (!client.running()) return 1e9;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) return 1e9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(Demo, MillionsOfRecordsDueAtOncePlayLateWithoutFreezingOrFillingMemory) {
    // The demo map, then four million 1-byte packets all due at the start and
    // one record 2^31-1 ms later.
    constexpr int FLOOD = 4000000;
    std::vector<uint8_t> bytes;
    demo_write_header(bytes, "v0.1.5", "tqn://127.0.0.1:32887", 0);
    std::vector<uint8_t> stream = peer_zlib(peer_demo_vxl());
    std::vector<uint8_t> packet = {PACKET_MAP_START};
    for (int i = 0; i < 4; i++) packet.push_back(uint8_t(stream.size() >> (8 * i)));
    demo_write_record(bytes, 0, packet.data(), packet.size());
    for (size_t at = 0; at < stream.size(); at += 8192) {
        packet.assign(1, PACKET_MAP_CHUNK);
        packet.insert(packet.end(), stream.begin() + long(at), stream.begin() + long(std::min(at + 8192, stream.size())));
        demo_write_record(bytes, 0, packet.data(), packet.size());
    }
    packet.assign(1, PACKET_STATE_DATA);
    std::vector<uint8_t> state = peer_state_data(0, GAMEMODE_CTF);
    packet.insert(packet.end(), state.begin(), state.end());
    demo_write_record(bytes, 0, packet.data(), packet.size());
    const uint8_t motion = PACKET_PLAYER_MOTION;  // no entries: handled, nothing logged
    for (int i = 0; i < FLOOD; i++) demo_write_record(bytes, 0, &motion, 1);
    demo_write_record(bytes, uint32_t(INT32_MAX), &motion, 1);

    // The sanitizer build keeps freed memory aside (up to 256 MiB), which
    // would hide what the playback itself keeps.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":quarantine_size_mb=8").c_str(), 1);
    ClientRun replay;
    ASSERT_EQ(0, run_command({"mkdir", "-p", replay.dir() + "/demos"}));
    std::ofstream(replay.dir() + "/demos/game.cqd", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes = {};
    ASSERT_TRUE(replay.start({"demos/game.cqd"}));
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ASSERT_FALSE(replay.wait_for_window().empty());
    // Screenshots one after the other from the start, until a few after the map.
    double slowest = 0;
    for (int i = 0, after_map = 0; i < 100 && after_map < 4; i++) {
        if (replay.console().find("Nothing happens") != std::string::npos) break;
        slowest = std::max(slowest, screenshot_latency(replay));
        if (replay.console().find("map decoded") != std::string::npos) after_map++;
    }
    ASSERT_TRUE(replay.wait_for_log("map decoded", 60)) << replay.console();
    double settled = replay.memory_mib();
    bool skipped = replay.wait_for_log("Nothing happens for 35791 minutes; skipping", 60);
    bool finished = skipped && replay.wait_for_log("Demo demos/game.cqd finished", 30);
    double peak = replay.memory_mib(true);
    printf("demo flood: %d records, slowest screenshot %.2f s, memory %.0f MiB after the map, peak %.0f MiB\n",
           FLOOD, slowest, settled, peak);
    EXPECT_TRUE(skipped) << replay.console();
    EXPECT_TRUE(finished) << replay.console();
    // A stuck frame would hold a screenshot up for seconds; the flood held
    // while the map decodes took the sanitizer build's client from about 300
    // to 570 MiB.
    EXPECT_LT(slowest, 2.0);
    EXPECT_LT(peak, 420.0);
    ASSERT_TRUE(replay.request_close());
    EXPECT_EQ(replay.wait_exit(), 0) << replay.console();
}
