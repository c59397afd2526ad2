// "Host game" end to end: the real client opens the screen from the server
// browser, starts cubequarrier-server with the form's choices and joins it; a
// second client finds the hosted game by LAN discovery and joins it too; when
// the host leaves the game, its server ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "client_driver.h"
#include "screenshot.h"
#include "server_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

void sleep_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool eventually(double seconds, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (done()) return true;
        sleep_for(0.1);
    } while (Clock::now() < end);
    return false;
}

std::string config(const std::string& name) {
    return "[client]\nname = " + name + "\nxres = 800\nyres = 600\nvsync = 1\n";
}

// Moves first, so a frame sees the pointer over the control before the press.
void click_at(ClientRun& client, int x, int y) {
    ASSERT_TRUE(client.mouse_move(x, y));
    sleep_for(0.3);
    ASSERT_TRUE(client.mouse_down(1));
    sleep_for(0.15);
    ASSERT_TRUE(client.mouse_up(1));
    sleep_for(0.3);
}

// Places in the 800 x 600 window: the browser's "Host game" button at the end
// of the address row, and on the host screen the bots slider and "Start".
constexpr int HOST_BUTTON_X = 632, HOST_BUTTON_Y = 39;
constexpr int BOTS_X = 488, BOTS_Y = 115;
constexpr int START_X = 198, START_Y = 187;
constexpr int FIRST_ROW_X = 400, FIRST_ROW_Y = 92;  // the browser's first server row

bool answers(int port) { return udp_query("127.0.0.1", port, "HELLO", 250).substr(0, 2) == "HI"; }

TEST(HostGame, HostedServerIsJoinedFoundOnTheLanAndEndsWithTheGame) {
    ClientRun host(config("Hoster"));
    ASSERT_TRUE(host.start());
    ASSERT_FALSE(host.wait_for_window().empty()) << host.console();
    sleep_for(1);
    click_at(host, HOST_BUTTON_X, HOST_BUTTON_Y);
    // No bots: this game is about the hosting, not about them.
    ASSERT_TRUE(host.mouse_move(BOTS_X, BOTS_Y));
    sleep_for(0.3);
    ASSERT_TRUE(host.key_down("shift"));
    ASSERT_TRUE(host.click(1));
    ASSERT_TRUE(host.key_up("shift"));
    sleep_for(0.3);
    ASSERT_TRUE(host.key("ctrl+a"));
    ASSERT_TRUE(host.key("BackSpace"));
    ASSERT_TRUE(host.key("BackSpace"));
    ASSERT_TRUE(host.type("0"));
    ASSERT_TRUE(host.key("Return"));
    sleep_for(0.3);
    click_at(host, START_X, START_Y);
    ASSERT_TRUE(host.wait_for_log("Hosting a game: ", 10)) << host.console();
    ASSERT_TRUE(host.wait_for_log("Connection to tqn://127.0.0.1:32887 successful", 60)) << host.console();
    EXPECT_EQ(host.console().find("--bots"), std::string::npos) << host.console();
    EXPECT_NE(host.console().find("--name Hoster's game"), std::string::npos) << host.console();
    EXPECT_TRUE(answers(32887));

    {
        // A friend on the LAN sees the game in the list and joins it with a
        // click on its row.
        ClientRun friend_client(config("Friend"));
        ASSERT_TRUE(friend_client.start());
        ASSERT_FALSE(friend_client.wait_for_window().empty()) << friend_client.console();
        ASSERT_TRUE(friend_client.wait_for_log("Found LAN server \"Hoster's game\"", 20)) << friend_client.console();
        sleep_for(1);
        click_at(friend_client, FIRST_ROW_X, FIRST_ROW_Y);
        ASSERT_TRUE(friend_client.wait_for_log(" successful", 30)) << friend_client.console();
        friend_client.request_close();
        EXPECT_EQ(friend_client.wait_exit(30), 0) << friend_client.console();
    }

    // Leaving the game (Escape, then yes) returns to the browser and ends the
    // hosted server.
    ASSERT_TRUE(host.key("Escape"));
    sleep_for(0.5);
    ASSERT_TRUE(host.key("y"));
    ASSERT_TRUE(host.wait_for_log("Stopped the hosted server", 15)) << host.console();
    EXPECT_TRUE(eventually(5, [] { return !answers(32887); }));
    host.request_close();
    EXPECT_EQ(host.wait_exit(30), 0) << host.console();
}

}  // namespace
