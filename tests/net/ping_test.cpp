// The ping service against scripted UDP servers on loopback: answers, retries
// of a silent server, failed attempts, late answers and LAN announcements.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "loopback_services.h"
#include "net/ping.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    bool lan;
    ServerEntry entry;
    float seconds;
    std::string identifier;
};
std::mutex results_lock;
std::vector<Result> results;

void on_result(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard g(results_lock);
    results.push_back({entry != nullptr, entry ? *entry : ServerEntry{}, seconds, identifier ? identifier : ""});
}

std::vector<Result> results_now() {
    std::lock_guard g(results_lock);
    return results;
}

bool wait_for(const std::function<bool()>& done, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class PingService : public ::testing::Test {
protected:
    FILE* log = nullptr;
    void SetUp() override {
        results.clear();
        log = tmpfile();
        log_set_file(log);
        ASSERT_EQ(ping_init(), 1);
        ping_set_callback(on_result);
    }
    void start() { ping_start(); }
    void TearDown() override {
        ping_shutdown();
        log_set_file(nullptr);
        fclose(log);
    }
    std::string log_text() {
        fflush(log);
        rewind(log);
        std::stringstream s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, log)) > 0) s.write(buf, std::streamsize(n));
        fseek(log, 0, SEEK_END);
        return s.str();
    }
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(PingService, AnswerIsTimedOnceAndALateAnswerIgnored) {
    start();
    UdpServer numeric("HI"), number("HI");
    ASSERT_EQ(ping_server(numeric.identifier().c_str()), 1);
    // The host as one 32-bit number, lowest byte first: 127.0.0.1.
    std::string by_number = "tqn://16777343:" + std::to_string(number.port);
    ASSERT_EQ(ping_server(by_number.c_str()), 1);
    ASSERT_TRUE(wait_for([] { return results_now().size() >= 2; }, 5));

    for (const Result& r : results_now()) {
        EXPECT_FALSE(r.lan);
        EXPECT_GE(r.seconds, 0.0f);
        EXPECT_LT(r.seconds, 1.0f);
    }
    std::vector<std::string> ids;
    for (const Result& r : results_now()) ids.push_back(r.identifier);
    EXPECT_NE(std::find(ids.begin(), ids.end(), numeric.identifier()), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), by_number), ids.end());

    // The record is gone: a second answer reports nothing.
    numeric.send_again("HI");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(results_now().size(), 2u);
    EXPECT_EQ(numeric.seen().size(), 1u);
}

TEST_F(PingService, SilentServerGetsThreeRetriesTwoSecondsApartThenIsDropped) {
    start();
    UdpServer silent("");
    ASSERT_EQ(ping_server(silent.identifier().c_str()), 1);
    ASSERT_TRUE(wait_for([&] { return silent.seen().size() >= 4; }, 12));
    auto seen = silent.seen();
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].first, "HELLO");
        // Sent at least two seconds apart: the times are the kernel's stamps
        // of the sends (a late wake-up of the recording thread cannot shorten
        // a gap), and the service times a send after it went out. The
        // millisecond allows for wall-clock slewing.
        if (i > 0) {
            EXPECT_GE(std::chrono::duration<double>(seen[i].second - seen[i - 1].second).count(), 1.999);
        }
    }
    std::string expected = "Ping timeout on " + silent.identifier() + ", retrying";
    EXPECT_EQ(count_of(log_text(), expected), 3u) << log_text();

    // After the last retry's two seconds the record is dropped: no fifth
    // "HELLO", and an answer now is ignored.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    EXPECT_EQ(silent.seen().size(), 4u);
    silent.send_again("HI");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(results_now().empty());
}

TEST_F(PingService, DatagramOtherThanHiCountsAsFailedAttempt) {
    start();
    // Every "HELLO" gets a wrong answer: each costs an attempt on top of the
    // resend, so only one resend is left before the record is dropped.
    UdpServer wrong("HX"), nul_answer(std::string("HI\0junk", 7));
    ASSERT_EQ(ping_server(wrong.identifier().c_str()), 1);
    ASSERT_EQ(ping_server(nul_answer.identifier().c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    // A wrong answer that left this server's thread more than 1.9 s after
    // its "HELLO" (the thread was not scheduled) may be read after the
    // resend was due; each such one may cost one more resend.
    auto hellos = wrong.seen();
    auto replies = wrong.replies();
    size_t late = 0;
    for (size_t i = 0; i < hellos.size() && i < replies.size(); i++)
        late += std::chrono::duration<double>(replies[i] - hellos[i].second).count() > 1.9;
    EXPECT_GE(hellos.size(), 2u);
    EXPECT_LE(hellos.size(), 2u + late);
    auto r = results_now();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].identifier, nul_answer.identifier());
}

TEST_F(PingService, ClearForgetsQueuedAndPendingPings) {
    start();
    UdpServer silent("");
    ASSERT_EQ(ping_server(silent.identifier().c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ping_clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    EXPECT_EQ(silent.seen().size(), 1u);  // no retry of a forgotten ping
}

TEST_F(PingService, NoPingForAnIdentifierThatIsNoAddress) {
    start();
    EXPECT_EQ(ping_server("127.0.0.1:32887"), 0);
    EXPECT_EQ(ping_server(""), 0);
    // Nor for one that is no single machine's: nothing goes out.
    for (const char* wide : {"tqn://4294967295:32887", "tqn://8589934591", "tqn://255.255.255.255:32887",
                             "tqn://224.0.0.1:32887", "tqn://0.0.0.0:32887"})
        EXPECT_EQ(ping_server(wide), 0) << wide;
    // A host name is looked up on the ping thread; this one fails there.
    EXPECT_EQ(ping_server("tqn://no-such-host.invalid:32887"), 1);
    EXPECT_TRUE(wait_for([&] { return log_text().find("could not resolve tqn://no-such-host.invalid") != std::string::npos; }, 5));
}

TEST_F(PingService, LanAnnouncementsWithAndWithoutByteOrderMark) {
    std::string long_name(40, 'n');
    UdpServer plain(R"({"name":")" + long_name + R"(","game_mode":"ctf","map":"hills","players_current":3.9,"players_max":12})",
                     PING_LAN_PORT_FIRST, true);
    UdpServer bom("\xEF\xBB\xBF{\"name\":\"bom\",\"game_mode\":\"tc\",\"map\":\"m\",\"players_current\":1,\"players_max\":8}",
                   PING_LAN_PORT_LAST, true);
    UdpServer junk("not json", PING_LAN_PORT_FIRST + 4, true);
    start();
    ASSERT_TRUE(wait_for([] { return results_now().size() >= 3; }, 5));
    EXPECT_EQ(plain.seen().at(0).first, "HELLOLAN");
    EXPECT_EQ(bom.seen().size(), 1u);  // one broadcast per run

    for (const Result& r : results_now()) {
        ASSERT_TRUE(r.lan);
        EXPECT_STREQ(r.entry.country, "LAN");
        EXPECT_GE(r.entry.ping, 0);
        EXPECT_LT(r.entry.ping, 1000);
        // The sender's address, dotted.
        int port = 0;
        ASSERT_EQ(sscanf(r.entry.identifier, "tqn://127.0.0.1:%d", &port), 1) << r.entry.identifier;
        if (port == plain.port) {
            EXPECT_EQ(std::string(r.entry.name), long_name.substr(0, 31));
            EXPECT_STREQ(r.entry.game_mode, "ctf");
            EXPECT_STREQ(r.entry.map, "hills");
            EXPECT_EQ(r.entry.players_current, 3);
            EXPECT_EQ(r.entry.players_max, 12);
        } else if (port == bom.port) {
            EXPECT_STREQ(r.entry.name, "bom");
            EXPECT_STREQ(r.entry.game_mode, "tc");
            EXPECT_EQ(r.entry.players_max, 8);
        } else {
            EXPECT_EQ(port, junk.port);
            EXPECT_STREQ(r.entry.name, "");
            EXPECT_EQ(r.entry.players_max, 0);
        }
    }
}

}  // namespace
