// The real client against cubequarrier-server: joining from the command line,
// the map on screen, walking with the keyboard, and blocks that a second,
// scripted player builds and knocks down appearing in the client's world.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "client_driver.h"
#include "screenshot.h"
#include "server_harness.h"

namespace {

constexpr int GROUND = 50;       // depth of the flat test map's surface
const Rgb RED = {255, 0, 0};     // the scripted player's blocks

// Polls `check` on fresh captures of the window (keeping the scripted
// connection serviced) until it holds or the time runs out; meshing and
// drawing take a while under the sanitizers.
bool eventually(ClientRun& client, TestClient& observer, double seconds,
                const std::function<bool(const Image&)>& check) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        Image shot;
        if (screenshot_window(client, &shot) && check(shot)) return true;
        observer.pump(200);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// The highest row with red in the middle band of the window, and how many
// red pixels the band holds.
void red_extent(const Image& shot, int* top, int* count) {
    *top = -1;
    *count = 0;
    for (int y = 0; y < (int)shot.height; y++)
        for (int x = (int)shot.width / 2 - 60; x < (int)shot.width / 2 + 60; x++) {
            Rgb p = image_pixel(shot, x, y);
            if (p.r < 150 || p.g > 80 || p.b > 80) continue;
            if (*top < 0) *top = y;
            (*count)++;
        }
}

double red_in_middle(const Image& shot) {
    int cx = (int)shot.width / 2, cy = (int)shot.height / 2;
    return fraction_near(shot, cx - 20, cy - 20, 40, 40, RED, 90);
}

class ServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The client connected first: slot 0. The scripted player watches it.
        start_flat_game(server, client, observer, GROUND, &client_pos);
    }

    ServerRun server;
    ClientRun client;
    TestClient observer;
    Float3 client_pos{};
};

TEST_F(ServerEndToEnd, ClientShowsTheMapAndItsWalkReachesTheServer) {
    // Looking level across a flat map: sky above the middle, ground below.
    EXPECT_TRUE(eventually(client, observer, 30, [](const Image& shot) {
        Rgb sky = image_pixel(shot, (int)shot.width / 2, 10);
        Rgb ground = image_pixel(shot, (int)shot.width / 2, (int)shot.height - 10);
        return std::abs(sky.r - ground.r) + std::abs(sky.g - ground.g) + std::abs(sky.b - ground.b) > 60;
    })) << client.console();

    // The first team faces +x; walking forward moves the player there, on the
    // server as well.
    ASSERT_TRUE(client.key_down("w"));
    observer.pump(1500);
    ASSERT_TRUE(client.key_up("w"));
    observer.pump(500);
    Float3 after{};
    ASSERT_TRUE(observer.motion_of(0, &after));
    EXPECT_GT(after.x - client_pos.x, 2.0f) << client.console();
    EXPECT_LT(std::fabs(after.y - client_pos.y), 1.0f);
    // The server's simulation of the walk agreed with the client's own.
    EXPECT_EQ(server.console().find("correcting"), std::string::npos) << server.console();
}

TEST_F(ServerEndToEnd, BlocksOfAnotherPlayerAppearAndFallWhenUndercut) {
    // A red tower of three blocks four blocks ahead of the client's eyes.
    int tx = (int)floorf(client_pos.x) + 4, ty = (int)floorf(client_pos.y);
    observer.walk_to({(float)tx + 0.5f, (float)ty + 3.5f, client_pos.z});
    observer.send(PacketHeldTool{observer.id, 1});
    observer.send(PacketBlockColour{observer.id, {0, 0, 255}});
    for (int h = 1; h <= 3; h++) {
        observer.send(PacketBlockEdit{observer.id, 0, tx, ty, GROUND - h});
        ASSERT_TRUE(observer.receives(PACKET_BLOCK_EDIT, 2000)) << h;
        // A block each 0.3 s by the server's tick clock, which a loaded
        // server reads late: the blocks come a second apart.
        observer.pump(1000);
    }
    EXPECT_TRUE(eventually(client, observer, 30, [](const Image& shot) { return red_in_middle(shot) > 0.5; }))
        << client.console();

    int tower_top = 0, tower_pixels = 0;
    {
        Image shot;
        ASSERT_TRUE(screenshot_window(client, &shot));
        red_extent(shot, &tower_top, &tower_pixels);
    }

    // Knocking out the bottom block leaves the two above it without support:
    // they come down as one piece (red still on screen, its top lower than
    // the tower's was), break up, and nothing red stays where they were.
    observer.send(PacketHeldTool{observer.id, 0});
    observer.pump(100);
    observer.send(PacketBlockEdit{observer.id, 1, tx, ty, GROUND - 1});
    ASSERT_TRUE(observer.receives(PACKET_BLOCK_EDIT, 2000));
    EXPECT_TRUE(eventually(client, observer, 5, [&](const Image& shot) {
        int top = 0, pixels = 0;
        red_extent(shot, &top, &pixels);
        return pixels > tower_pixels / 4 && top > tower_top + 30;
    })) << "tower top at " << tower_top;
    EXPECT_TRUE(eventually(client, observer, 20, [](const Image& shot) { return red_in_middle(shot) < 0.05; }));

    TestClient late;
    ASSERT_TRUE(late.connect());
    ASSERT_TRUE(late.load_map(false));
    for (int h = 1; h <= 3; h++) EXPECT_FALSE(mapstore_is_solid(&late.map, tx, ty, GROUND - h)) << h;
}

}  // namespace
