// The real client in a game with a bot of the server on a flat map: the bot
// is an ordinary player to it and to a scripted watcher (it moves in the
// motion updates, presses its fire button, walks into the client's view in
// its team's colour), it kills the idle local player within a bounded time,
// and the client's kill feed shows it killed when the watcher shoots it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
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

}  // namespace

TEST(BotsEndToEnd, BotsPlayAsPlayersAndKillTheIdleLocalPlayer) {
    ServerRun server;
    ClientRun client;
    TestClient watcher;
    // Three bots wanted; the client and the scripted watcher join Blue on
    // their own (auto-join), so one bot stays, alone in Green.
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", GROUND), "--auto-join", "0",
                              "--bots", "3", "--respawn", "2"}));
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
    ASSERT_TRUE(watcher.connect(server.port()));
    ASSERT_TRUE(watcher.load_map(true));
    Received spawn;
    ASSERT_TRUE(watcher.wait_for(PACKET_SPAWN, &spawn, 5000,
                                 [&](const Received& r) { return r.payload[0] == watcher.id; }));
    {
        PacketSpawn s;
        ASSERT_TRUE(packet_read(spawn.payload.data(), spawn.payload.size(), &s));
        watcher.pos = s.pos;
    }
    // Out of the bot's way, far to the side of the Blue spawn.
    watcher.walk_to({40.5f, 500.5f, watcher.pos.z});
    watcher.pump(3000);

    int bot = -1;
    std::regex green_bot(R"(\[bot\] \w+ joined the Green team \(client (\d+)\))");
    {
        std::string log = server.console();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, green_bot)) << log;
        bot = std::stoi(m[1]);
    }

    // The bot moves: its place in two motion updates two seconds apart.
    Float3 a{}, b{};
    ASSERT_TRUE(watcher.motion_of((uint8_t)bot, &a));
    watcher.pump(2000);
    ASSERT_TRUE(watcher.motion_of((uint8_t)bot, &b));
    EXPECT_GT(hypotf(b.x - a.x, b.y - a.y), 3.0f);

    // Until the bot kills the idle local player: it comes into the client's
    // view and presses its fire button.
    bool fired = false, seen = false, killed = false;
    int most_green = 0;
    auto deadline = joined_at + std::chrono::seconds(200);
    while (std::chrono::steady_clock::now() < deadline && !killed) {
        watcher.pump(400);
        for (const Received& r : watcher.inbox)
            if (r.id == PACKET_FIRE_BUTTONS && r.payload.size() >= 2 && r.payload[0] == bot && (r.payload[1] & 1))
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
        killed = client.console().find("killed " + name) != std::string::npos;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joined_at).count();
    EXPECT_TRUE(killed) << "not killed in " << seconds << " s\n" << server.console();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(seen) << "most green pixels in view: " << most_green;
    std::regex bot_kill("\\[bot\\] \\w+ killed " + name + " \\(");
    EXPECT_TRUE(std::regex_search(server.console(), bot_kill)) << server.console();
    EXPECT_TRUE(std::regex_search(client.console(), bot_kill)) << client.console();

    // The watcher walks up to the bot and shoots it: the client's kill feed
    // shows the bot killed like any player.
    bool bot_shot = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !bot_shot) {
        Float3 at{};
        if (watcher.motion_of((uint8_t)bot, &at)) {
            float dx = at.x - watcher.pos.x, dy = at.y - watcher.pos.y;
            float d = hypotf(dx, dy);
            if (d > 25.0f) watcher.walk_to({at.x - dx / d * 20.0f, at.y - dy / d * 20.0f, watcher.pos.z});
            watcher.send(PacketHitReport{(uint8_t)bot, 0});
        }
        watcher.pump(600);
        bot_shot = client.console().find("killed [bot] ") != std::string::npos;
    }
    EXPECT_TRUE(bot_shot) << client.console();
    EXPECT_EQ(server.console().find("correcting"), std::string::npos);
}
