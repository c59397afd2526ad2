// The real client in a game with the server's bots on a flat map: the bots
// are ordinary players to it and to a scripted watcher (they move in the
// motion updates, press their fire button, kill and are killed in the kill
// feed), a Green bot walks into the client's view, and one that sees the
// idle local player kills it within a bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "client_driver.h"
#include "screenshot.h"
#include "server_harness.h"

namespace {

constexpr int GROUND = 50;

bool green(Rgb c) {
    return c.g > 2 * c.r && c.g > 2 * c.b && c.g > 40;
}

// Green pixels in the middle of the window, away from the chat and the HUD.
int green_in_view(const Image& shot) {
    int n = 0;
    for (int y = (int)shot.height * 3 / 10; y < (int)shot.height * 8 / 10; y++)
        for (int x = (int)shot.width / 5; x < (int)shot.width * 4 / 5; x++) n += green(image_pixel(shot, x, y));
    return n;
}

// The slots the server's log names for joining bots.
std::set<int> bot_slots(const std::string& log) {
    std::set<int> slots;
    std::regex joined(R"(\[bot\] \w+ joined the \w+ team \(client (\d+)\))");
    for (std::sregex_iterator i(log.begin(), log.end(), joined), end; i != end; ++i)
        slots.insert(std::stoi((*i)[1]));
    return slots;
}

}  // namespace

TEST(BotsEndToEnd, BotsPlayAsPlayersAndKillTheIdleLocalPlayer) {
    ServerRun server;
    ClientRun client;
    TestClient watcher;
    // The client joins Blue on its own: with four bots wanted, one
    // Blue bot stays beside it and two Green ones face them.
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND), "--auto-join", "0",
                              "--bots", "4", "--respawn", "2"}));
    ASSERT_TRUE(server.wait_for_log("joined the Green team"));
    ASSERT_TRUE(client.start_connected("tqn://127.0.0.1:" + std::to_string(server.port()))) << client.console();
    // Its slot comes after the bots': its name is "Player" and the slot.
    std::string name;
    std::regex client_joined(R"((Player\d+) joined the Blue team)");
    for (int i = 0; i < 300 && name.empty(); i++) {
        std::string log = server.console();
        std::smatch m;
        if (std::regex_search(log, m, client_joined)) name = m[1];
        else std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(name.empty()) << server.console();
    auto joined_at = std::chrono::steady_clock::now();
    // The watcher is put into Blue and goes to watch, which gives its place
    // back to a bot.
    ASSERT_TRUE(watcher.connect(server.port()));
    ASSERT_TRUE(watcher.load_map(true));
    watcher.pump(300);
    watcher.send(PacketChangeTeam{watcher.id, 255});
    watcher.pump(1500);

    std::set<int> bots = bot_slots(server.console());
    ASSERT_GE(bots.size(), 3u) << server.console();

    // Bots move: a bot's place in two motion updates two seconds apart.
    bool moved = false;
    for (int slot : bots) {
        Float3 a{}, b{};
        if (!watcher.motion_of((uint8_t)slot, &a)) continue;
        watcher.pump(2000);
        if (!watcher.motion_of((uint8_t)slot, &b)) continue;
        if (hypotf(b.x - a.x, b.y - a.y) > 3.0f) moved = true;
        if (moved) break;
    }
    EXPECT_TRUE(moved);

    // Then until the local player dies and a bot is killed: bots press their
    // fire buttons, a Green one comes into view, and the kill feed shows it.
    bool fired = false, seen = false, killed = false, bot_shot = false;
    int most_green = 0;
    auto deadline = joined_at + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < deadline) {
        watcher.pump(400);
        for (const Received& r : watcher.inbox)
            if (r.id == PACKET_FIRE_BUTTONS && r.payload.size() >= 2 && bots.count(r.payload[0]) &&
                (r.payload[1] & 1))
                fired = true;
        watcher.clear();
        if (!seen) {
            Image shot;
            if (screenshot_window(client, &shot)) {
                int g = green_in_view(shot);
                most_green = std::max(most_green, g);
                if (g > 40) {
                    seen = true;
                    image_save_png(shot, server.dir() + "/bot-in-view.png");
                }
            }
        }
        std::string feed = client.console();
        killed = feed.find("killed " + name) != std::string::npos;
        bot_shot = feed.find("killed [bot] ") != std::string::npos;
        if (killed && bot_shot && seen) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joined_at).count();
    EXPECT_TRUE(killed) << "not killed in " << seconds << " s\n" << server.console();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(bot_shot) << client.console();
    EXPECT_TRUE(seen) << "most green pixels in view: " << most_green;
    // The killer is a bot, in the server's log as in the client's kill feed.
    std::regex bot_kill("\\[bot\\] \\w+ killed " + name + " \\(");
    EXPECT_TRUE(std::regex_search(server.console(), bot_kill)) << server.console();
    EXPECT_TRUE(std::regex_search(client.console(), bot_kill)) << client.console();
    EXPECT_EQ(server.console().find("correcting"), std::string::npos);
}
