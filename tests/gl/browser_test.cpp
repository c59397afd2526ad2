// The server browser end to end: the real client started without arguments
// against cubequarrier-lists and real game servers on loopback (one
// registered with the list, one found on the LAN ports), driven with xdotool:
// the list with its pings and flags, joining by a click, Refresh, a silent
// server's retries, a typed map path, the news, the update popup and the
// return to the list after a kick.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base64_encode.h"
#include "client_driver.h"
#include "screenshot.h"
#include "server_harness.h"
#include "test_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LISTS_PORT = 8080;
constexpr int LAN_PORT = 32887;         // one of the LAN discovery ports
constexpr int REGISTERED_PORT = 32900;  // outside them: only the list knows it

const Rgb LAN_FLAG = {48, 52, 60};  // the background of the LAN flag
const Rgb PICTURE = {255, 0, 255};       // the news picture
const Rgb CAPTION = {255, 255, 0};       // the news caption, 0x00FFFF
constexpr int NEWS_COUNT = 31;           // the most news the browser shows

const Rgb TITLE_BAR = {26, 26, 28};  // the title bar of a popup
const Rgb WINDOW_BG = {48, 48, 52};

// The tab row of the menu screens at 800 x 600.
struct UiTabs {
    int y = 15;
    int servers_x = 148;
    int settings_x = 243;
};

// Whether a popup's title bar spans the row at `y` (top of the window) in
// the middle of an 800 x 600 window.
bool popup_title_at(const Image& shot, int y) {
    return fraction_near(shot, 300, y + 3, 200, 12, TITLE_BAR, 6) > 0.5 &&
           fraction_near(shot, 300, y + 25, 200, 3, WINDOW_BG, 6) > 0.8;
}

// How many lines a log call site wrote, counting those the log's rate limit
// folded into its "similar lines suppressed" line.
long lines_of_site(const std::string& console, const std::string& text) {
    std::istringstream lines(console);
    std::string line, site;
    long n = 0;
    while (std::getline(lines, line)) {
        size_t at = line.find(text);
        if (at == std::string::npos) continue;
        n++;
        size_t end = line.rfind(": ", at);
        size_t start = line.rfind(' ', end - 1);
        if (end != std::string::npos && start != std::string::npos) site = line.substr(start + 1, end - start);
    }
    if (site.empty()) return n;
    lines.clear();
    lines.str(console);
    while (std::getline(lines, line)) {
        long folded = 0;
        size_t at = line.find(site + " ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at + site.size(), " \u2026 %ld similar", &folded) == 1)
            n += folded;
    }
    return n;
}

// Fraction of the pixels of a rectangle that differ between two captures.
double fraction_changed(const Image& a, const Image& b, int x, int y, int w, int h) {
    int changed = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            Rgb p = image_pixel(a, i, j), q = image_pixel(b, i, j);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 6) changed++;
        }
    return double(changed) / double(w * h);
}

void sleep_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool eventually(double seconds, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (done()) return true;
        sleep_for(0.1);
    } while (Clock::now() < end);
    return false;
}

std::string config(bool with_services) {
    std::string c = "[client]\nxres = 800\nyres = 600\nvsync = 1\n";
    if (with_services) {
        std::string base = "http://127.0.0.1:" + std::to_string(LISTS_PORT);
        c += "[services]\nserverlist = " + base + "\nproject = " + base + "\nwebsite = " + base + "/site\n";
    }
    return c;
}

// A PNG of one colour, Base64 encoded as the news service sends it.
std::string picture(Rgb c, unsigned w, unsigned h) {
    std::vector<uint8_t> rgba;
    for (unsigned i = 0; i < w * h; i++) rgba.insert(rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
    return base64_png(rgba, w, h);
}

// A handler for web links in place of the desktop's: it writes its arguments
// into a file. Put first on PATH for the client.
struct FakeLinkHandler {
    std::string dir = std::filesystem::temp_directory_path() / ("cq-links-" + std::to_string(getpid()));
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // `status`: the handler's exit status (not 0: it found nothing to open
    // the link with).
    explicit FakeLinkHandler(int status = 0) {
        std::filesystem::create_directories(dir);
        std::ofstream s(dir + "/xdg-open");
        s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> " << dir << "/opened\nexit " << status << "\n";
        s.close();
        chmod((dir + "/xdg-open").c_str(), 0755);
        setenv("PATH", (dir + ":" + saved_path).c_str(), 1);
    }
    ~FakeLinkHandler() {
        setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    std::string opened() {
        std::ifstream s(dir + "/opened");
        std::stringstream all;
        all << s.rdbuf();
        return all.str();
    }
};

// Where the screen's parts are in an 800 x 600 window: the "Main" window over
// the middle three quarters, padding 5, spacing 4, rows of 20 pixels.
struct Layout {
    bool news;
    static constexpr int left = 100 + 5, width = 590;
    int address_y() const { return 5 + 24 + (news ? 184 : 0); }  // top of the address row
    int row_y(int row) const { return address_y() + 24 + 5 + 24 + row * 24; }  // top of a server row
    int row_center(int row) const { return row_y(row) + 10; }
    // The address row ends with "Join", "Refresh" and "Host game" (126
    // pixels wide, after 4 of spacing).
    int refresh_x() const { return left + width - 130 - 20; }
    // Columns of the table: players, flag, name, map, mode, ping.
    int panel_w() const { return width - 10 - 12; }
    int flag_x() const { return left + 5 + int(0.12f * float(panel_w())) + 4; }
    int ping_x() const {
        int w = panel_w();
        return left + 5 + int(0.12f * w) + int(0.418f * w) + int(0.22f * w) + int(0.117f * w) + 4 * 4;
    }
};

// Keeps a copy of the window for looking at (CQ_FRAME_DIR=dir).
void keep(ClientRun& client, const std::string& name) {
    const char* dir = std::getenv("CQ_FRAME_DIR");
    if (!dir) return;
    Image shot;
    if (screenshot_window(client, &shot)) image_save_png(shot, std::string(dir) + "/" + name + ".png");
}

// Columns in the rectangle that hold a pixel near `c`: the width of a text.
int columns_with(const Image& shot, int x, int y, int w, int h, Rgb c, int tolerance) {
    int n = 0;
    for (int i = x; i < x + w; i++)
        if (fraction_near(shot, i, y, 1, h, c, tolerance) > 0) n++;
    return n;
}

// Green text in the ping cell of a row: at least this many columns for a
// number with "ms", against the one glyph of "?".
bool row_has_ping(const Image& shot, const Layout& l, int row) {
    int green = columns_with(shot, l.ping_x(), l.row_y(row) + 2, 60, 16, {0, 255, 0}, 60) +
                columns_with(shot, l.ping_x(), l.row_y(row) + 2, 60, 16, {0, 127, 0}, 30);
    return green >= 14;
}

bool row_has_lan_flag(const Image& shot, const Layout& l, int row) {
    return fraction_near(shot, l.flag_x() + 2, l.row_y(row) + 4, 16, 12, LAN_FLAG, 6) > 0.3;
}

// The times of the console lines holding `text`, in seconds of the day.
std::vector<int> line_times(const std::string& console, const std::string& text) {
    std::vector<int> times;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line)) {
        int h, m, s;
        if (line.find(text) != std::string::npos && std::sscanf(line.c_str(), "%d:%d:%d", &h, &m, &s) == 3)
            times.push_back(h * 3600 + m * 60 + s);
    }
    return times;
}

struct ServerBrowser : testing::Test {
    ClientRun lists;  // cubequarrier-lists, in a directory of its own

    void write(const std::string& name, const std::string& text) { std::ofstream(lists.dir() + "/" + name) << text; }
    void start_lists() {
        ASSERT_TRUE(lists.start({"--dir", lists.dir(), "--port", std::to_string(LISTS_PORT)},
                                CQ_BINARY_DIR "/cubequarrier-lists"));
        ASSERT_TRUE(lists.wait_for_log("list service on port", 10)) << lists.console();
    }
    void start_client(ClientRun& client) {
        ASSERT_TRUE(client.start());
        ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    }
    // Clicks at a window position: moves there first, so a frame sees the
    // pointer over the control before the button goes down.
    void click_at(ClientRun& client, int x, int y) {
        ASSERT_TRUE(client.mouse_move(x, y));
        sleep_for(0.3);
        ASSERT_TRUE(client.mouse_down(1));
        sleep_for(0.15);
        ASSERT_TRUE(client.mouse_up(1));
    }
    void type_address(ClientRun& client, const Layout& l, const std::string& text) {
        click_at(client, l.left + 100, l.address_y() + 10);
        sleep_for(0.2);
        ASSERT_TRUE(client.type(text));
        sleep_for(0.3);
        ASSERT_TRUE(client.key("Return"));
    }
};

TEST_F(ServerBrowser, ListsRegisteredAndLanServersWithPingsAndJoinsAClickedRow) {
    write("version.txt", "v0.1.5");
    write("serverlist.json", "[]");
    start_lists();
    ServerRun lan, registered;
    ASSERT_TRUE(lan.start({"--port", std::to_string(LAN_PORT), "--name", "Lan Party", "--seed", "3"}, LAN_PORT));
    ASSERT_TRUE(registered.start({"--port", std::to_string(REGISTERED_PORT), "--name", "Listed Hills", "--seed", "4",
                                  "--register", "127.0.0.1:" + std::to_string(LISTS_PORT), "--heartbeat", "1"},
                                 REGISTERED_PORT));
    ASSERT_TRUE(lists.wait_for_log("127.0.0.1:" + std::to_string(REGISTERED_PORT), 15)) << lists.console();

    ClientRun client(config(true));
    start_client(client);
    // Both servers answer the LAN broadcast (shown dotted); the list service
    // knows one of them.
    ASSERT_TRUE(client.wait_for_log("Found LAN server \"Lan Party\" at tqn://127.0.0.1:32887", 20))
        << client.console();
    ASSERT_TRUE(client.wait_for_log("Found LAN server \"Listed Hills\" at tqn://127.0.0.1:32900", 20))
        << client.console();
    ASSERT_TRUE(client.wait_for_log("Server list: 1 servers", 20)) << client.console();
    ASSERT_TRUE(client.wait_for_log("current game version: v0.1.5", 20)) << client.console();

    // Listed with their pings, one row per server: both on the LAN, so both
    // first with the LAN flag; the listed one also shows the list's flag (an
    // unknown country) beside it.
    Layout l{false};
    Image shot;
    EXPECT_TRUE(eventually(10, [&] {
        return screenshot_window(client, &shot) && row_has_ping(shot, l, 0) && row_has_ping(shot, l, 1);
    })) << client.console();
    keep(client, "browser_servers");
    EXPECT_TRUE(row_has_lan_flag(shot, l, 0));
    EXPECT_TRUE(row_has_lan_flag(shot, l, 1));
    EXPECT_FALSE(row_has_ping(shot, l, 2));  // no third row: the listed LAN server is not listed twice
    EXPECT_FALSE(row_has_lan_flag(shot, l, 2));

    // The filter leaves the listed server alone in the first row; a click
    // joins it at the address the list gave.
    click_at(client, l.left + 100, l.address_y() + 10);
    ASSERT_TRUE(client.type("Listed"));
    sleep_for(0.5);
    click_at(client, l.left + 300, l.row_center(0));
    ASSERT_TRUE(client.wait_for_log("Connection to tqn://127.0.0.1:" + std::to_string(REGISTERED_PORT) + " successful",
                                    20))
        << client.console();
    EXPECT_TRUE(registered.wait_for_log("client 0 connected", 10)) << registered.console();
    // The window title names the server.
    EXPECT_EQ(run_command({"xdotool", "search", "--name", "^Cubequarrier v0.1.5 - Listed Hills$"}), 0);
    EXPECT_EQ(client.console().find("16777343"), std::string::npos) << client.console();
}

TEST_F(ServerBrowser, NewsPicturesAndTheUpdatePopup) {
    FakeLinkHandler links;
    write("version.txt", "v0.1.6");
    write("serverlist.json", "[]");
    write("news.json", "[{\"caption\":\"Map contest this weekend\",\"url\":\"http://127.0.0.1:8080/contest\","
                       "\"color\":65535,\"tilesize\":2,\"image\":\"" + picture(PICTURE, 64, 32) + "\"},"
                       "{\"caption\":\"Second item\",\"url\":\"http://127.0.0.1:8080/second\","
                       "\"color\":16777215,\"tilesize\":1,\"image\":\"" + picture({0, 255, 255}, 16, 16) + "\"}]");
    start_lists();
    ClientRun client(config(true));
    start_client(client);
    ASSERT_TRUE(client.wait_for_log("newest game version: v0.1.6", 20)) << client.console();

    // The popup in the middle of the window over the news panel with its
    // picture and yellow caption.
    Layout l{true};
    Image shot;
    ASSERT_TRUE(eventually(10, [&] {
        return screenshot_window(client, &shot) && fraction_near(shot, l.left, 30, 300, 180, PICTURE, 30) > 0.02;
    })) << client.console();
    keep(client, "browser_news_update");
    EXPECT_GT(fraction_near(shot, l.left, 30, l.width, 180, CAPTION, 40), 0.0005);
    Rgb popup = image_pixel(shot, 400, 300);
    Rgb outside = image_pixel(shot, 400, 560);
    EXPECT_NE(popup.r + popup.g + popup.b, outside.r + outside.g + outside.b);

    // "Go to website" opens the configured page with the handler; "Close"
    // ends the popup.
    click_at(client, 300, 385);  // at the popup's bottom left
    ASSERT_TRUE(eventually(5, [&] { return links.opened().find("http://127.0.0.1:8080/site") != std::string::npos; }))
        << client.console();
    EXPECT_EQ(links.opened(), "1|http://127.0.0.1:8080/site\n");
    click_at(client, 500, 385);
    sleep_for(0.5);
    keep(client, "browser_news");

    // A news item with a web link opens it the same way.
    click_at(client, l.left + 30, 40);
    ASSERT_TRUE(eventually(5, [&] { return links.opened().find("/contest") != std::string::npos; }))
        << client.console();

    // Back on the list from another tab: the popup does not come again (the
    // version is asked for once a run).
    UiTabs tabs;
    click_at(client, tabs.settings_x, tabs.y);
    sleep_for(0.5);
    click_at(client, tabs.servers_x, tabs.y);
    ASSERT_TRUE(client.wait_for_log("Server list: 0 servers\n", 10)) << client.console();
    sleep_for(1.0);
    ASSERT_TRUE(screenshot_window(client, &shot));
    keep(client, "browser_news_again");
    EXPECT_FALSE(popup_title_at(shot, 200));
    EXPECT_EQ(line_times(client.console(), "newest game version").size(), 1u) << client.console();
}

TEST_F(ServerBrowser, ThirtyOneHugeNewsPicturesStayWithinTheirBudget) {
    write("version.txt", "v0.1.5");
    write("serverlist.json", "[]");
    std::string news = "[";
    for (int i = 0; i < NEWS_COUNT; i++) {
        Rgb c = i == 0 ? PICTURE : Rgb{0, 0, uint8_t(64 + i)};
        news += std::string(i ? "," : "") + "{\"caption\":\"Item " + std::to_string(i) +
                "\",\"tilesize\":1,\"image\":\"" + picture(c, 2048, 2048) + "\"}";
    }
    write("news.json", news + "]");
    start_lists();
    // The sanitizer build keeps freed memory aside (up to 256 MiB), which
    // would hide what the browser itself keeps.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":quarantine_size_mb=8").c_str(), 1);
    ClientRun client(config(true));
    start_client(client);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    Layout l{true};
    Image shot;
    ASSERT_TRUE(eventually(20, [&] {
        return screenshot_window(client, &shot) && fraction_near(shot, l.left, 30, 300, 180, PICTURE, 30) > 0.02;
    })) << client.console();
    keep(client, "browser_huge_news");
    double peak = client.memory_mib(true), now = client.memory_mib();
    printf("31 news pictures of 2048 x 2048: %.0f MiB now, peak %.0f MiB\n", now, peak);
    // Four pictures fit the 16 MP, each kept at 512 x 512; the rest are dropped.
    EXPECT_NE(client.console().find("27 news pictures dropped: the news pictures may have 16777216 pixels in all"),
              std::string::npos)
        << client.console();
    // All 31 kept decoded and uploaded at full size would be 1 GiB.
    EXPECT_LT(peak, 600.0);
}

TEST_F(ServerBrowser, RefreshDuringARunningRequestDoesNothing) {
    // A list service that takes connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(LISTS_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    std::atomic<int> accepted{0};
    std::atomic<bool> stop{false};
    std::vector<int> held;
    std::thread acceptor([&] {
        while (!stop) {
            timeval tv{0, 50000};
            fd_set set;
            FD_ZERO(&set);
            FD_SET(listener, &set);
            if (select(listener + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
            int c = accept(listener, nullptr, nullptr);
            if (c >= 0) {
                held.push_back(c);
                accepted++;
            }
        }
    });

    ClientRun client(config(true));
    start_client(client);
    // The list, the version and the news: three connections.
    EXPECT_TRUE(eventually(10, [&] { return accepted == 3; })) << client.console();
    Layout l{false};
    int refresh_x = l.refresh_x();
    for (int i = 0; i < 3; i++) click_at(client, refresh_x, l.address_y() + 10);
    ASSERT_TRUE(client.wait_for_log("The server list is still being fetched", 5)) << client.console();
    sleep_for(1.0);
    EXPECT_EQ(accepted, 3);
    keep(client, "browser_fetching");

    stop = true;
    acceptor.join();
    for (int c : held) close(c);
    close(listener);
}

TEST_F(ServerBrowser, SilentServerIsPingedThreeMoreTimesTwoSecondsApart) {
    write("serverlist.json", R"([{"name":"Silent","identifier":"tqn://127.0.0.1:40000","players_current":2,)"
                             R"("players_max":8,"country":"DE"}])");
    start_lists();
    ClientRun client(config(true));
    start_client(client);
    const std::string retry = "Ping timeout on tqn://127.0.0.1:40000, retrying";
    ASSERT_TRUE(eventually(15, [&] { return line_times(client.console(), retry).size() >= 3; })) << client.console();
    sleep_for(2.5);
    std::vector<int> times = line_times(client.console(), retry);
    ASSERT_EQ(times.size(), 3u) << client.console();
    // Whole seconds on the console: two seconds apart is 1 to 3 between lines.
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_GE(times[i] - times[i - 1], 1) << client.console();
        EXPECT_LE(times[i] - times[i - 1], 3) << client.console();
    }
    EXPECT_GE(times[2] - times[0], 3);
    // It never answered: its ping stays "?".
    Image shot;
    ASSERT_TRUE(screenshot_window(client, &shot));
    keep(client, "browser_silent");
    EXPECT_FALSE(row_has_ping(shot, Layout{false}, 0));
}

TEST_F(ServerBrowser, TypedMapPathOpensItOffline) {
    ClientRun client(config(false));
    std::string map = write_flat_map(client.dir() + "/typed.vxl", 50);
    start_client(client);
    type_address(client, Layout{false}, map);
    ASSERT_TRUE(client.wait_for_log("Viewing local map '" + map + "'", 10)) << client.console();
}

// A link the desktop's handler could not open: the browser says so.
TEST_F(ServerBrowser, LinkThatCannotBeOpenedSaysWhy) {
    FakeLinkHandler links(3);
    write("news.json", "[{\"caption\":\"Broken link\",\"url\":\"http://127.0.0.1:8080/gone\",\"tilesize\":2,"
                       "\"image\":\"" + picture(PICTURE, 64, 32) + "\"}]");
    start_lists();
    ClientRun client(config(true));
    start_client(client);
    Image shot;
    ASSERT_TRUE(eventually(10, [&] {
        return screenshot_window(client, &shot) && fraction_near(shot, Layout{true}.left, 30, 300, 180, PICTURE, 30) > 0.02;
    })) << client.console();
    click_at(client, Layout{true}.left + 30, 40);
    ASSERT_TRUE(client.wait_for_log("Could not open http://127.0.0.1:8080/gone: the link handler failed (exit status 3)", 5))
        << client.console();
    EXPECT_TRUE(eventually(3, [&] { return screenshot_window(client, &shot) && popup_title_at(shot, 250); }));
    keep(client, "browser_link_failed");
}

// Started on a server from the command line, kicked, and a newer version
// exists: the disconnect window stands below the new-version popup, both in
// full.
TEST_F(ServerBrowser, KickedClientIsBackOnTheListWithTheReason) {
    write("version.txt", "v0.1.6");
    write("serverlist.json", "[]");
    start_lists();
    TestPeer peer;
    ASSERT_TRUE(peer.start());
    ClientRun client(config(true));
    ASSERT_TRUE(client.start_connected(peer.address())) << client.console();
    sleep_for(0.5);
    peer.disconnect(10);
    ASSERT_TRUE(client.wait_for_log("server disconnected! reason: Kicked", 10)) << client.console();
    ASSERT_TRUE(client.wait_for_log("newest game version: v0.1.6", 10)) << client.console();

    // The new-version popup at 200, 200 high; the "Disconnected from server"
    // window 8 pixels below it.
    Image shot;
    bool both = eventually(5, [&] {
        return screenshot_window(client, &shot) && popup_title_at(shot, 200) && popup_title_at(shot, 408);
    });
    keep(client, "browser_kicked");
    EXPECT_TRUE(both) << client.console();
}

// Joining a server that does not answer: the screen keeps drawing (its
// background moves) and says what it does, then why it failed.
TEST_F(ServerBrowser, JoiningADeadServerKeepsDrawingAndSaysSo) {
    uint16_t port;
    {
        TestPeer gone;  // a free port, closed again
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    std::string address = "tqn://127.0.0.1:" + std::to_string(port);
    ClientRun client(config(false));
    start_client(client);
    type_address(client, Layout{false}, address);
    ASSERT_TRUE(client.wait_for_log("Connecting to 127.0.0.1 at port", 5)) << client.console();
    Image first, second;
    ASSERT_TRUE(eventually(2, [&] { return screenshot_window(client, &first) && popup_title_at(first, 250); }))
        << client.console();
    sleep_for(0.8);
    ASSERT_TRUE(screenshot_window(client, &second));
    keep(client, "browser_connecting");
    EXPECT_EQ(client.console().find("Could not join"), std::string::npos) << "over before it could be seen";
    EXPECT_TRUE(popup_title_at(second, 250));
    EXPECT_GT(fraction_changed(first, second, 0, 100, 95, 400), 0.2);  // the background scrolled

    ASSERT_TRUE(client.wait_for_log("Could not join " + address + ": No response", 15)) << client.console();
    ASSERT_TRUE(eventually(3, [&] { return screenshot_window(client, &second) && popup_title_at(second, 250); }));
    keep(client, "browser_connect_failed");
}

// Nothing is sent to a broadcast or multicast address, whatever form a list
// entry or a typed address gives it.
TEST_F(ServerBrowser, NoPingOrConnectionToABroadcastAddress) {
    write("serverlist.json", R"([{"name":"Wide","identifier":"tqn://4294967295:40123"},)"
                             R"({"name":"Wrapped","identifier":"tqn://8589934591:40124"},)"
                             R"({"name":"Group","identifier":"tqn://224.0.0.1:40125"}])");
    start_lists();
    ClientRun client(config(true));
    start_client(client);
    ASSERT_TRUE(client.wait_for_log("Server list: 3 servers", 20)) << client.console();
    type_address(client, Layout{false}, "tqn://8589934591:40124");
    ASSERT_TRUE(client.wait_for_log("Invalid address: tqn://8589934591:40124", 5)) << client.console();
    sleep_for(5.0);  // past two ping retries
    std::string console = client.console();
    for (const char* never : {"Ping timeout on tqn://4294967295", "Ping timeout on tqn://255.255.255.255",
                              "Ping timeout on tqn://8589934591", "Ping timeout on tqn://224.0.0.1",
                              "Connecting to 255.255.255.255"})
        EXPECT_EQ(console.find(never), std::string::npos) << never << "\n" << console;
}

// A flood of LAN answers from made-up loopback sources: at most 256 servers
// are listed, and the client says it drops the rest.
TEST_F(ServerBrowser, LanFloodListsAtMost256Servers) {
    // One of the discovery ports hears the client's broadcast and learns its
    // LAN socket.
    int listener = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(32885);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    timeval tv{20, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    ClientRun client(config(false));
    start_client(client);
    char hello[16] = {};
    sockaddr_in lan{};
    socklen_t len = sizeof lan;
    ASSERT_EQ(recvfrom(listener, hello, sizeof hello, 0, reinterpret_cast<sockaddr*>(&lan), &len), 8);
    close(listener);

    const std::string answer = R"({"name":"fake","players_current":2147483647,"players_max":32})";
    for (int i = 0; i < 1500; i++) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000000u | uint32_t(((i / 250) + 1) << 8 | (i % 250 + 2)));
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&lan), sizeof lan);
        close(s);
        if (i % 50 == 49) sleep_for(0.02);  // the client's socket buffer holds so many
    }
    ASSERT_TRUE(client.wait_for_log("More than 256 LAN servers answer", 10)) << client.console();
    sleep_for(1.0);
    EXPECT_EQ(lines_of_site(client.console(), "Found LAN server \"fake\""), 256) << client.console();
    Image shot;
    ASSERT_TRUE(screenshot_window(client, &shot));
    keep(client, "browser_lan_flood");
    ASSERT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

}  // namespace
