// The server browser's requests against loopback services: the list loaded
// and pinged, the version check, the news, and the retry of a failed list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "base/config.h"
#include "log_capture.h"
#include "loopback_services.h"
#include "net/ping.h"
#include "ui/browser.h"

namespace {

// No Content-Length is sent, so the client has to take everything up to the close of the
// connection as the body.
std::string ok(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

// Processes the requests frame by frame (at the given browser time) until
// `done` or a time limit.
bool frames_until(const std::function<bool()>& done, float now = 0, double seconds = 8) {
    // The limit runs on the real clock, while `now` stays the same for every frame. A retry that
    // is due later in browser time therefore can't start during the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        browser_requests_process(now);
        // Tested after the frame, so at least one frame is processed even when the condition
        // already holds.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Returns a copy made under the lock, so the caller can read it without holding the lock. An
// unknown name gives a default entry, and of two equal names the first wins.
ServerEntry find(const std::string& name) {
    std::lock_guard lock(serverlist_lock);
    for (const ServerEntry& e : serverlist)
        if (name == e.name) return e;
    return ServerEntry{};
}

struct BrowserRequests : testing::Test {
    LogCapture log;  // from before SetUp to after TearDown
    void SetUp() override {
        // Clears the configured addresses, so each test reaches only the services it fills in
        // itself.
        std::memset(&services, 0, sizeof services);
        // Set before pinging starts, so that the first answer already has a receiver.
        ping_set_callback(serverlist_ping_result);
        ASSERT_EQ(ping_init(), 1);
        ping_start();
    }
    void TearDown() override {
        ping_shutdown();
    }
    bool logged(const std::string& text) { return log.has(text); }
};

TEST_F(BrowserRequests, ListIsLoadedCountedAndEveryAddressPinged) {
    UdpServer game("HI");
    // Only the first entry has an address that can be pinged. The second has more players, 5
    // against 3, which decides the order checked at the end.
    std::string list = R"([{"name":"fast","identifier":")" + game.identifier() +
                       R"(","players_current":3,"players_max":16,"country":"DE"},)"
                       R"({"name":"no address","identifier":"somewhere:32887","players_current":5,"players_max":16}])";
    HttpService lists({ok(list)});
    std::snprintf(services.serverlist, sizeof services.serverlist, "%s", lists.base().c_str());

    serverlist_reset();
    browser_requests_start(0);
    EXPECT_TRUE(browser_list_request_running());
    ASSERT_TRUE(frames_until([] { return !browser_list_request_running(); }));
    EXPECT_EQ(lists.seen().at(0).rfind("GET /serverlist.json HTTP/1.0", 0), 0u);
    // The pings outlast the list request, so their answer needs a wait of its own.
    ASSERT_TRUE(frames_until([] { return find("fast").ping >= 0; }));

    // Taken only after the last call of `find`, which locks for itself, and held while the checks
    // read the shared list directly.
    std::lock_guard lock(serverlist_lock);
    EXPECT_EQ(serverlist_count, 2);
    // 3 + 5: the entry that can't be pinged still counts.
    EXPECT_EQ(serverlist_players, 8);
    EXPECT_EQ(game.seen().size(), 1u);
    for (const ServerEntry& e : serverlist) {
        if (std::string(e.name) == "no address") {
            EXPECT_EQ(e.ping, -1);
        }
    }
    // Most players first while the other is unanswered.
    EXPECT_STREQ(serverlist[0].name, "no address");
}

TEST_F(BrowserRequests, VersionAndNewsFromTheProjectService) {
    HttpService project({}, false,
                        {{"/cq/version/", {ok("v0.1.5\n")}},
                         {"/cq/news/", {ok(R"([{"caption":"Patch day","url":"http://127.0.0.1/","color":255}])")}}});
    std::snprintf(services.project, sizeof services.project, "%s/", project.base().c_str());
    // These globals outlive a test. Left set from an earlier one, they would keep the requests
    // from being sent or end the wait below too early.
    news_loaded = false;
    update_available = false;
    version_checked = false;
    browser_requests_start(0);
    EXPECT_FALSE(browser_list_request_running());  // no list service configured
    ASSERT_TRUE(frames_until([] { return news_loaded && update_available; }));
    ASSERT_EQ(news_items.size(), 1u);
    EXPECT_STREQ(news_items[0].caption, "Patch day");
    EXPECT_EQ(news_items[0].color, 255);
    // The newline that ends the service's answer is logged as '?'.
    EXPECT_TRUE(logged("newest game version: v0.1.5?"));
    EXPECT_TRUE(logged("current game version: v0.1.5"));

    // Loaded news and an answered version are not asked for again: the
    // popup opens once a run.
    ASSERT_TRUE(frames_until([&] { return project.seen().size() == 2; }));
    // Only this flag is cleared; the two that record finished requests stay set, so a repeated
    // version check would show by setting it again.
    update_available = false;
    browser_requests_start(0);
    // The condition never holds, so this processes frames for the full half second, giving an
    // unwanted request time to arrive.
    frames_until([] { return false; }, 0, 0.5);
    EXPECT_EQ(project.seen().size(), 2u);
    EXPECT_FALSE(update_available);
}

TEST_F(BrowserRequests, FailedListIsRetriedAfterAGrowingDelay) {
    int closed_port;
    {
        // Destroyed at the end of the block, which leaves a port number where nobody listens.
        HttpService gone({});
        closed_port = gone.port;
    }
    std::snprintf(services.serverlist, sizeof services.serverlist, "http://127.0.0.1:%d", closed_port);
    browser_requests_start(0);
    // The failure is met at browser time 10, not at the start time 0, so the 3 s delay ends at 13:
    // nothing at 12.9, a new request at 13.0.
    ASSERT_TRUE(frames_until([] { return !browser_list_request_running(); }, 10));
    EXPECT_TRUE(logged("trying again in 3 s"));

    browser_requests_process(12.9f);
    EXPECT_FALSE(browser_list_request_running());
    browser_requests_process(13.0f);
    EXPECT_TRUE(browser_list_request_running());
    // The second failure falls at 13 and doubles the delay to 6 s, so the next request is due at
    // 19.
    ASSERT_TRUE(frames_until([] { return !browser_list_request_running(); }, 13));
    EXPECT_TRUE(logged("trying again in 6 s"));
    browser_requests_process(18.9f);
    EXPECT_FALSE(browser_list_request_running());
    browser_requests_process(19.0f);
    EXPECT_TRUE(browser_list_request_running());
}

}  // namespace
