// Demos end to end: the real client records a game on cubequarrier-server
// (from its start with record_demos, or from the middle with the F7 key), and
// a second client plays the file back without any server: the same events
// reach the same handlers in the same order, and the map ends up the same.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client_driver.h"
#include "files.h"
#include "screenshot.h"
#include "server_harness.h"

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
    ASSERT_TRUE(replay.request_close());
    EXPECT_EQ(replay.wait_exit(), 0) << replay.console();
}
