// The server that "Host game" runs, from the client's side: started as a
// child with the chosen options, joinable once it answers a ping, stopped on
// request, its own reason shown when it refuses to start, and never left
// running when the client ends without stopping it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "net/hosting.h"
#include "files.h"
#include "server_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs each test in a scratch working directory (the server log goes to its
// logs/).
struct Hosting : testing::Test {
    std::string saved = std::filesystem::current_path();
    std::string dir = std::filesystem::temp_directory_path() / ("cq-hosting-" + std::to_string(getpid()));
    void SetUp() override {
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        hosting_stop();
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(dir);
    }
};

HostState wait_until_settled(double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    HostState s = hosting_update(seconds);
    while (s == HOST_STARTING && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s = hosting_update(seconds);
    }
    return s;
}

bool answers(int port) { return udp_query("127.0.0.1", port, "HELLO", 250).substr(0, 2) == "HI"; }

HostOptions generated(int port) {
    HostOptions o;
    o.seed = 5;
    o.port = port;
    o.bots = 0;
    o.name = "Hosted here";
    return o;
}

TEST_F(Hosting, StartedServerAnswersIsJoinableAndStopsOnRequest) {
    ASSERT_FALSE(hosting_server_program().empty());
    HostOptions o = generated(32890);
    o.bots = 2;
    ASSERT_TRUE(hosting_start(o)) << hosting_error();
    EXPECT_EQ(hosting_state(), HOST_STARTING);
    ASSERT_EQ(wait_until_settled(30), HOST_READY) << hosting_error();
    EXPECT_EQ(hosting_address(), "tqn://127.0.0.1:32890");
    EXPECT_TRUE(answers(32890));
    // It answers LAN discovery under the chosen name, so others on the LAN
    // find it, with the two bots asked for in the game.
    nlohmann::json lan;
    auto end = Clock::now() + std::chrono::seconds(10);
    do {
        lan = nlohmann::json::parse(udp_query("255.255.255.255", 32890, "HELLOLAN"), nullptr, false);
        if (lan.is_object() && lan["players_current"] == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    ASSERT_TRUE(lan.is_object());
    EXPECT_EQ(lan["name"], "Hosted here");
    EXPECT_EQ(lan["players_current"], 2);

    hosting_stop();
    EXPECT_EQ(hosting_state(), HOST_IDLE);
    EXPECT_FALSE(answers(32890));
    // The server's own log is kept beside the client's.
    bool logged = false;
    for (const auto& e : std::filesystem::directory_iterator("logs"))
        logged |= e.path().filename().string().rfind("server-", 0) == 0 &&
                  file_contents(e.path().string()).find("LAN server") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Hosting, RefusedStartShowsTheServersOwnReason) {
    HostOptions o = generated(32891);
    o.map_path = "no-such-map.vxl";
    ASSERT_TRUE(hosting_start(o));
    EXPECT_EQ(wait_until_settled(30), HOST_IDLE);
    EXPECT_NE(hosting_error().find("the server exited with code"), std::string::npos) << hosting_error();
    EXPECT_NE(hosting_error().find(": cannot open map file 'no-such-map.vxl'"), std::string::npos) << hosting_error();

    EXPECT_FALSE(hosting_start(o, dir + "/not-a-program"));
    EXPECT_EQ(hosting_state(), HOST_IDLE);
}

TEST_F(Hosting, ServerEndsWithTheClientThatStartedIt) {
    // A stand-in for the client: hosts a game, then dies without stopping it.
    pid_t client = fork();
    if (client == 0) {
        bool ok = hosting_start(generated(32892)) && wait_until_settled(30) == HOST_READY;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(client, &status, 0), client);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto end = Clock::now() + std::chrono::seconds(10);
    while (answers(32892) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answers(32892));
}

}  // namespace
