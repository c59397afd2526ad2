#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "client_driver.h"
#include "screenshot.h"
#include "test_peer.h"

namespace {

// The client starts, opens its window centred on the 1024 x 768 test screen,
// keeps running frames (it answers a close request) and exits 0.
TEST(Startup, OpensTheWindowAndExitsCleanlyWhenClosed) {
    ClientRun client;
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.wait_for_log("Version: ")) << client.console();
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();

    WindowGeometry g;
    ASSERT_TRUE(client.geometry(&g));
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(g.x, (1024 - 800) / 2);
    EXPECT_EQ(g.y, (768 - 600) / 2);

    // Still running after a while: the frame loop goes on until asked to stop.
    EXPECT_EQ(client.wait_exit(1.0), -1) << client.console();
    // The log file holds the lines while the client runs, not only after a
    // clean exit (what a player sends after a crash or a freeze).
    std::string running_log = client.log_file();
    EXPECT_NE(running_log.find("Game started!\n"), std::string::npos) << running_log;
    EXPECT_NE(running_log.find("Renderer: "), std::string::npos) << running_log;
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();

    std::string console = client.console();
    for (const char* line : {"INFO  app.cpp:\\d+: Game started!\n", "INFO  app.cpp:\\d+: Vendor: .+\n",
                             "INFO  app.cpp:\\d+: Renderer: .+\n", "INFO  app.cpp:\\d+: Version: \\d.+\n"})
        EXPECT_TRUE(std::regex_search(console, std::regex(line))) << line << "\n" << console;
    EXPECT_EQ(console.find("FATAL"), std::string::npos) << console;

    // The day's log file holds the same lines with dates.
    std::string log = client.log_file();
    EXPECT_TRUE(std::regex_search(log, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d INFO  app\\.cpp:\\d+: "
                                                  "Game started!\n")))
        << log;
    EXPECT_NE(log.find("Renderer: "), std::string::npos) << log;
    for (const char* dir : {"logs", "cache", "screenshots", "vxl"})
        EXPECT_TRUE(std::filesystem::is_directory(client.dir() + "/" + dir)) << dir;
}

TEST(Startup, HelpPrintsUsageAfterInitialisation) {
    ClientRun client;
    ASSERT_TRUE(client.start({"--help"}));
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
    std::string console = client.console();
    size_t version = console.find("Version: ");
    size_t usage = console.find("Usage: client                     [server browser]\n");
    ASSERT_NE(usage, std::string::npos) << console;
    EXPECT_NE(console.find(": "
                           "       client -tqn://<ip>:<port>  [custom address]\n"),
              std::string::npos)
        << console;
    EXPECT_LT(version, usage);
}

TEST(Startup, CommandLineConnectFailureExitsWithOne) {
    ClientRun client;
    ASSERT_TRUE(client.start({"-tqn://127.0.0.1:32887", "ignored"}));
    EXPECT_EQ(client.wait_exit(), 1) << client.console();
    EXPECT_NE(client.console().find("ERROR app.cpp:"), std::string::npos) << client.console();
    EXPECT_NE(client.console().find("Error: Connection failed (use --help for instructions)"), std::string::npos);
}

// Only the first character of the address argument is dropped, whatever it
// is, and only the first argument counts.
TEST(Startup, CommandLineAddressLosesItsFirstCharacterOnly) {
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client;
    ASSERT_TRUE(client.start({"x" + peer.address(), "--help"}));
    ASSERT_TRUE(client.wait_for_log("Connection to " + peer.address() + " successful", 60)) << client.console();
    EXPECT_EQ(client.console().find("Usage:"), std::string::npos);
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

// config.ini is read before the window is made: its size and sample count
// are used, and a broken file never stops start-up.
TEST(Startup, WindowFollowsTheConfiguration) {
    ClientRun client("\xEF\xBB\xBF[client]\nxres = 640\nyres: 480 ; small\nmultisamples = 4\n"
                     "garbage line\n[controls\nvol = =\n");
    ASSERT_TRUE(client.start());
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    WindowGeometry g;
    ASSERT_TRUE(client.geometry(&g));
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.x, (1024 - 640) / 2);
    EXPECT_EQ(g.y, (768 - 480) / 2);
    EXPECT_TRUE(client.wait_for_log("MSAAx4 on")) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}


// A window size the windowing library refuses: its error is logged through
// the error callback, then start-up gives up with exit code 1.
TEST(Startup, WindowFailureIsFatal) {
    ClientRun client("[client]\nxres = 0\n");
    ASSERT_TRUE(client.start());
    EXPECT_EQ(client.wait_exit(), 1) << client.console();
    std::string console = client.console();
    EXPECT_TRUE(std::regex_search(console, std::regex("FATAL app\\.cpp:\\d+: Major error occured: \\[\\d+\\] .+\n")))
        << console;
    EXPECT_NE(console.find("FATAL app.cpp:"), std::string::npos);
    EXPECT_NE(console.find("Could not open window"), std::string::npos) << console;
    EXPECT_EQ(console.find("Vendor: "), std::string::npos) << console;
}

}  // namespace
