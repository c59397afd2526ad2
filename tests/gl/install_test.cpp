// The installed game: `cmake --install` of this build into a staging
// directory (DESTDIR), then the installed programs run from there. The
// client, started from an empty directory with the XDG base directories in
// the test's folder, reads its assets from the installed share/cubequarrier/
// and writes config, logs and screenshots into the XDG folders; the server
// runs with the configuration file the package ships; the systemd units pass
// systemd-analyze where it is available.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "client_driver.h"
#include "files.h"
#include "screenshot.h"
#include "server_harness.h"

namespace fs = std::filesystem;

namespace {

// The install prefix this build was configured with (/usr/local unless
// CMAKE_INSTALL_PREFIX says otherwise), read back from its cache.
std::string configured_prefix() {
    std::smatch m;
    std::string cache = file_contents(std::string(CQ_BINARY_DIR) + "/CMakeCache.txt");
    if (std::regex_search(cache, m, std::regex("\nCMAKE_INSTALL_PREFIX:PATH=([^\n]*)\n"))) return m[1];
    return "/usr/local";
}

bool eventually(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool has_regular_file(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) return true;
    return false;
}

// One staged installation per test, removed with the client's folder.
struct Installed : testing::Test {
    ClientRun client{"", false};
    fs::path stage, prefix;

    void SetUp() override {
        stage = fs::path(client.dir()) / "stage";
        prefix = stage / fs::path(configured_prefix()).relative_path();
        std::string output;
        int code = run_command({"env", "DESTDIR=" + stage.string(), "cmake", "--install", CQ_BINARY_DIR}, &output);
        ASSERT_EQ(code, 0) << output;
    }
};

TEST_F(Installed, TreeHoldsEveryPieceAndEveryProgramTellsItsVersion) {
    for (const char* path :
         {"games/cubequarrier", "bin/cubequarrier-server", "bin/cubequarrier-lists", "bin/cubequarrier-mkmap",
          "share/cubequarrier/png", "share/cubequarrier/kv6", "share/cubequarrier/wav", "share/cubequarrier/fonts",
          "share/cubequarrier/demo.vxl", "share/applications/cubequarrier.desktop",
          "share/metainfo/cubequarrier.metainfo.xml", "share/icons/hicolor/16x16/apps/cubequarrier.png",
          "share/icons/hicolor/256x256/apps/cubequarrier.png", "share/man/man6/cubequarrier.6.gz",
          "share/man/man6/cubequarrier-server.6.gz", "share/man/man6/cubequarrier-lists.6.gz"})
        EXPECT_TRUE(fs::exists(prefix / path)) << path;
    std::string desktop = file_contents((prefix / "share/applications/cubequarrier.desktop").string());
    EXPECT_NE(desktop.find("\nMimeType=x-scheme-handler/tqn;\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nExec=cubequarrier %u\n"), std::string::npos) << desktop;
    Image icon;
    ASSERT_TRUE(image_load_png((prefix / "share/icons/hicolor/48x48/apps/cubequarrier.png").string(), &icon));
    EXPECT_EQ(icon.width, 48u);
    EXPECT_EQ(icon.height, 48u);

    for (const char* program : {"games/cubequarrier", "bin/cubequarrier-server", "bin/cubequarrier-lists",
                                "bin/cubequarrier-mkmap"}) {
        std::string output;
        EXPECT_EQ(run_command({(prefix / program).string(), "--version"}, &output), 0) << program;
        std::string name = fs::path(program).filename().string();
        EXPECT_EQ(output, name + " v0.1.5\n") << program;
    }
}

// What goes into the server package runs on a machine without graphics or
// sound: none of the three programs asks for those libraries.
TEST_F(Installed, ServerProgramsNeedNoGraphicsOrSoundLibraries) {
    for (const char* program : {"bin/cubequarrier-server", "bin/cubequarrier-lists", "bin/cubequarrier-mkmap"}) {
        std::string needed;
        ASSERT_EQ(run_command({"readelf", "-d", (prefix / program).string()}, &needed), 0) << program;
        for (const char* library : {"libGL", "libGLEW", "libglfw", "libopenal", "libsndfile", "libcurl", "libX11"})
            EXPECT_EQ(needed.find(std::string("[") + library), std::string::npos) << program << " needs " << library;
    }
}

TEST_F(Installed, ClientFromAnUnrelatedDirectoryKeepsThePlayersFilesInTheXdgFolders) {
    fs::path config_home = fs::path(client.dir()) / "xdg-config";
    fs::path data_home = fs::path(client.dir()) / "xdg-data";
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    fs::path data = data_home / "cubequarrier";

    ASSERT_TRUE(client.start({}, (prefix / "games/cubequarrier").string()));
    ASSERT_FALSE(client.wait_for_window(60).empty()) << client.console();
    EXPECT_TRUE(client.wait_for_log("Player files: config in " + (config_home / "cubequarrier").string() +
                                    ", logs, cache, screenshots, maps and demos in " + data.string()))
        << client.console();
    EXPECT_NE(client.console().find("Assets: " + (prefix / "share/cubequarrier").string()),
              std::string::npos)
        << client.console();

    // The server browser: its tab's label is the yellow one of the tab row.
    Image image;
    EXPECT_TRUE(eventually([&] {
        return screenshot_window(client, &image) && fraction_near(image, 110, 6, 75, 18, {255, 255, 0}, 60) > 0.02;
    })) << client.console();

    ASSERT_TRUE(client.key("F5"));
    EXPECT_TRUE(client.wait_for_log("Saved screenshot as")) << client.console();
    EXPECT_TRUE(eventually([&] { return has_regular_file(data / "screenshots"); }));

    // Settings tab, then "Apply changes" (the row under the closed "All
    // settings" header): config.ini is written.
    fs::path config = config_home / "cubequarrier/config.ini";
    ASSERT_TRUE(client.mouse_move(243, 15) && client.click(1));
    EXPECT_TRUE(eventually([&] {
        return fs::exists(config) || (client.mouse_move(450, 67) && client.click(1) && false);
    })) << client.console();

    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
    EXPECT_NE(file_contents(config.string()).find("[client]"), std::string::npos);
    EXPECT_TRUE(has_regular_file(data / "logs"));
    for (const char* dir : {"cache", "vxl"}) EXPECT_TRUE(fs::is_directory(data / dir)) << dir;
    // Nothing lands in the directory it was started from.
    for (const char* name : {"logs", "cache", "screenshots", "vxl", "config.ini"})
        EXPECT_FALSE(fs::exists(fs::path(client.dir()) / name)) << name;
}

// The installed client works in its data directory: a map named relative to
// where it was started is still the one opened.
TEST_F(Installed, ClientOpensAMapNamedRelativeToWhereItWasStarted) {
    setenv("XDG_CONFIG_HOME", (fs::path(client.dir()) / "xdg-config").c_str(), 1);
    setenv("XDG_DATA_HOME", (fs::path(client.dir()) / "xdg-data").c_str(), 1);
    fs::copy_file(prefix / "share/cubequarrier/demo.vxl", fs::path(client.dir()) / "here.vxl");
    ASSERT_TRUE(client.start({"here.vxl"}, (prefix / "games/cubequarrier").string()));
    EXPECT_TRUE(client.wait_for_log("Viewing local map '" + fs::canonical(client.dir()).string() + "/here.vxl'", 60))
        << client.console();
    ASSERT_FALSE(client.wait_for_window(60).empty()) << client.console();
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST_F(Installed, ClientInADirectoryWithTheAssetFoldersStaysPortable) {
    ClientRun portable;  // the asset tree linked in, as in a game directory
    fs::path xdg = fs::path(client.dir()) / "xdg";
    setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
    ASSERT_TRUE(portable.start({}, (prefix / "games/cubequarrier").string()));
    ASSERT_FALSE(portable.wait_for_window(60).empty()) << portable.console();
    ASSERT_TRUE(portable.request_close());
    EXPECT_EQ(portable.wait_exit(), 0) << portable.console();
    EXPECT_EQ(portable.console().find("Player files"), std::string::npos) << portable.console();
    EXPECT_TRUE(has_regular_file(fs::path(portable.dir()) / "logs"));
    EXPECT_FALSE(fs::exists(xdg));
}

TEST_F(Installed, ServerRunsWithTheShippedConfigurationAndTheUnitsVerify) {
    ServerRun server;
    fs::path ini = stage / "etc/cubequarrier/server.ini";
    ASSERT_TRUE(fs::exists(ini));
    ASSERT_TRUE(server.start({"--config", ini.string()}, 32887, (prefix / "bin/cubequarrier-server").string()))
        << server.console();
    EXPECT_TRUE(server.wait_for_log("LAN server \"Cubequarrier server\" ready")) << server.console();
    EXPECT_EQ(server.stop(), 0) << server.console();

    std::string output;
    if (run_command({"sh", "-c", "command -v systemd-analyze"}, &output) != 0) GTEST_SKIP() << "no systemd-analyze";
    // The units as installed, but naming the staged programs and files.
    for (const char* unit : {"cubequarrier-server.service", "cubequarrier-lists.service"}) {
        std::string text = file_contents((stage / "lib/systemd/system" / unit).string());
        ASSERT_FALSE(text.empty()) << unit;
        for (const char* key : {"User=cubequarrier", "Restart=on-failure", "NoNewPrivileges=yes",
                                       "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
                                       "ExecReload=/bin/kill -HUP $MAINPID", "StandardOutput=journal"})
            EXPECT_NE(text.find("\n" + std::string(key) + "\n"), std::string::npos) << unit << ": " << key;
        text = std::regex_replace(text, std::regex("ExecStart=" + configured_prefix()), "ExecStart=" + prefix.string());
        text = std::regex_replace(text, std::regex("--config /etc/"), "--config " + (stage / "etc").string() + "/");
        fs::path copy = fs::path(client.dir()) / unit;
        std::ofstream(copy) << text;
        output.clear();
        EXPECT_EQ(run_command({"sh", "-c", "systemd-analyze verify --man=no '" + copy.string() + "' 2>&1"}, &output),
                  0)
            << unit << ": " << output;
    }
}

}  // namespace
