#include <gtest/gtest.h>

#include <cstdlib>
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

// A window size in config.ini that fits no monitor (the test screen is
// 1024 x 768) is cut to the monitor, and a size of 0 (saved while the window
// was minimised) is the default, so a bad config.ini never leaves the game
// unusable.
TEST(Startup, AWindowSizeThatFitsNoMonitorIsCutToIt) {
    struct Case {
        const char* ini;
        int width, height;
    };
    const Case cases[] = {
        {"[client]\nxres = 3840\nyres = 2160\n", 1024, 768},
        {"[client]\nxres = 1000\nyres = 2000\n", 1000, 768},
        {"[client]\nxres = 0\nyres = 0\n", 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        ClientRun client(c.ini);
        ASSERT_TRUE(client.start());
        ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
        WindowGeometry g;
        ASSERT_TRUE(client.geometry(&g));
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        EXPECT_NE(client.console().find("does not fit the monitor, using " + std::to_string(c.width) + "x" +
                                        std::to_string(c.height)),
                  std::string::npos)
            << client.console();
        ASSERT_TRUE(client.request_close());
        EXPECT_EQ(client.wait_exit(), 0) << client.console();
    }
}

// The usage comes before anything of the game is made: no display is needed,
// no window, no directory, and the process ends with 0.
TEST(Startup, HelpPrintsUsageBeforeAnyWindow) {
    ClientRun client;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    bool started = client.start({"--help"});
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
    std::string console = client.console();
    size_t at = 0;
    for (const char* line : {"Usage: client                     [server browser]\n",
                             ": "
                             "       client -tqn://<ip>:<port>  [custom address]\n",
                             ": "
                             "       client <map.vxl>           [view a map file]\n",
                             ": "
                             "       client <demo.cqd>          [play a demo file]\n"}) {
        at = console.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << console;
    }
    for (const char* absent : {"Game started!", "Vendor: ", "FATAL", "GLFW"})
        EXPECT_EQ(console.find(absent), std::string::npos) << absent << "\n" << console;
    EXPECT_FALSE(std::filesystem::exists(client.dir() + "/logs"));
}

// An argument meant as a file that is not there is said to be missing; it is
// never tried as a server address, and no window opens for it.
TEST(Startup, MissingMapOrDemoFileIsNamed) {
    for (const char* arg : {"nowhere.vxl", "demos/lost.CQD"}) {
        ClientRun client;
        ASSERT_TRUE(client.start({arg}));
        EXPECT_EQ(client.wait_exit(), 1) << client.console();
        std::string console = client.console();
        EXPECT_NE(console.find(std::string("ERROR app.cpp:")), std::string::npos) << console;
        EXPECT_NE(console.find(std::string("No such map or demo file: ") + arg + "\n"), std::string::npos)
            << console;
        EXPECT_EQ(console.find("Connection failed"), std::string::npos) << console;
        EXPECT_EQ(console.find("Vendor: "), std::string::npos) << console;
    }
}

// Started from a directory without the asset folders, the client reads those
// beside its executable; an executable with none beside it names every place
// it looked.
TEST(Startup, AssetsAreFoundBesideTheExecutable) {
    namespace fs = std::filesystem;
    {
        ClientRun client;
        for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::remove(client.dir() + "/" + folder);
        ASSERT_TRUE(client.start());
        ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
        EXPECT_TRUE(client.wait_for_log("Assets: " CQ_BINARY_DIR "/resources\n")) << client.console();
        ASSERT_TRUE(client.request_close());
        EXPECT_EQ(client.wait_exit(), 0) << client.console();
        EXPECT_EQ(client.console().find("FATAL"), std::string::npos) << client.console();
    }
    ClientRun client;
    for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::remove(client.dir() + "/" + folder);
    fs::create_directories(client.dir() + "/bin");
    std::string binary = client.dir() + "/bin/cubequarrier";
    std::error_code ec;
    fs::create_hard_link(CQ_BINARY_DIR "/cubequarrier", binary, ec);
    if (ec) fs::copy_file(CQ_BINARY_DIR "/cubequarrier", binary);
    ASSERT_TRUE(client.start({}, binary));
    EXPECT_EQ(client.wait_exit(), 1) << client.console();
    std::string console = client.console();
    EXPECT_NE(console.find("FATAL assets.cpp:"), std::string::npos) << console;
    EXPECT_NE(console.find("asset folders (png/, kv6/, wav/, fonts/) are missing; looked in " +
                           fs::canonical(client.dir()).string() + " (the working directory), " + fs::canonical(client.dir()).string() +
                           "/bin/resources, " + fs::canonical(client.dir()).string() + "/share/cubequarrier\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Vendor: "), std::string::npos) << console;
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


// A window the windowing library cannot make (an X server without GLX, of
// the test's own): its error is logged through the error callback, then
// start-up gives up with exit code 1.
TEST(Startup, WindowFailureIsFatal) {
    ClientRun client;
    ASSERT_TRUE(client.start({"--no-glx", CQ_BINARY_DIR "/cubequarrier"}, CQ_SOURCE_DIR "/scripts/xvfb"));
    EXPECT_EQ(client.wait_exit(), 1) << client.console();
    std::string console = client.console();
    EXPECT_TRUE(std::regex_search(console, std::regex("FATAL app\\.cpp:\\d+: Major error occured: \\[\\d+\\] .+\n")))
        << console;
    EXPECT_NE(console.find("FATAL app.cpp:"), std::string::npos);
    EXPECT_NE(console.find("Could not open window"), std::string::npos) << console;
    EXPECT_EQ(console.find("Vendor: "), std::string::npos) << console;
}

}  // namespace
