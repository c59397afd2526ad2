// The HTTP client against a scripted TCP service on loopback: what it sends,
// and how each kind of response (whole, split, malformed, redirected, cut off,
// oversized, never sent) ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_services.h"
#include "ui/http.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the request to its end the way a frame loop would, never blocking.
int run(HttpRequest* r, double limit_seconds = 8.0) {
    auto end = Clock::now() + std::chrono::duration<double>(limit_seconds);
    int state;
    while ((state = http_process(r)) == HTTP_PENDING && Clock::now() < end) {
        auto before = Clock::now();
        http_process(r);
        // A poll returns at once: the frame is never held up. One that
        // waited for the network would take up to the request's time-out
        // (1.5 s for the silent service, 10 s by default); the bound is above
        // what a loaded machine needs to take in a 4 MiB body under the
        // sanitizers (0.15 s seen).
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 0.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
}

TEST(HttpClient, CompletedResponseSplitAcrossReads) {
    std::string body(10000, 'x');
    HttpService s({"HTTP/1.0 200 O", "K there\r\nContent-Type: application/json\r\n",
               "Content-Length: 10000\r\n\r", "\n" + body.substr(0, 3000), body.substr(3000)});
    HttpRequest* r = http_get(s.url("/serverlist.json").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r), HTTP_COMPLETED);
    EXPECT_EQ(r->status, 200);
    EXPECT_STREQ(r->reason, "OK there");
    EXPECT_STREQ(r->content_type, "application/json");
    ASSERT_EQ(r->body_length, body.size());
    EXPECT_EQ(std::string(r->body.data()), body);  // zero-terminated
    EXPECT_EQ(s.seen().at(0).rfind("GET /serverlist.json HTTP/1.0\r\n", 0), 0u) << s.seen().at(0);
    EXPECT_NE(s.seen().at(0).find("Host: 127.0.0.1:" + std::to_string(s.port)), std::string::npos);
    http_free(r);
}

TEST(HttpClient, BodyUntilCloseWithoutLength) {
    HttpService s({"HTTP/1.0 200 OK\r\n\r\nv0.1.5\n"});
    HttpRequest* r = http_get(s.url("/cq/version/").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r), HTTP_COMPLETED);
    EXPECT_EQ(std::string(r->body.data(), r->body_length), "v0.1.5\n");
    http_free(r);
}

TEST(HttpClient, FailedResponses) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"no header separator", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"}},
        {"moved", {"HTTP/1.0 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\n\r\n"}},
        {"not found", {"HTTP/1.0 404 Not Found\r\n\r\nnothing here"}},
        {"cut off", {"HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n", std::string(100, 'a')}},
        {"not HTTP", {"hello\r\n\r\n"}},
        {"closed at once", {}},
    };
    for (const Case& c : cases) {
        HttpService s(c.pieces);
        HttpRequest* r = http_get(s.url("/serverlist.json").c_str());
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(run(r), HTTP_FAILED) << c.what;
        http_free(r);
    }
}

TEST(HttpClient, OversizedBodyFails) {
    std::string big(HTTP_MAX_BODY + 1, 'b');
    HttpService s({"HTTP/1.0 200 OK\r\n\r\n", big});
    HttpRequest* r = http_get(s.url("/serverlist.json").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r), HTTP_FAILED);
    EXPECT_TRUE(r->too_large);
    http_free(r);
}

TEST(HttpClient, ServiceThatNeverAnswersTimesOut) {
    HttpService s({}, true);
    auto start = Clock::now();
    HttpRequest* r = http_get(s.url("/serverlist.json").c_str(), 1500);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r, 10), HTTP_FAILED);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 1.4);
    http_free(r);
}

TEST(HttpClient, NobodyListeningFails) {
    int port;
    {
        HttpService s({});  // a free port, closed again
        port = s.port;
    }
    HttpRequest* r = http_get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(r), HTTP_FAILED);
    http_free(r);
}

TEST(HttpClient, FreeingARunningRequest) {
    HttpService s({}, true);
    HttpRequest* r = http_get(s.url("/serverlist.json").c_str());
    ASSERT_NE(r, nullptr);
    http_process(r);
    http_free(r);
}

TEST(HttpUrl, AcceptsOnlyPlainHttpWithBoundedParts) {
    std::string host, port, path;
    ASSERT_TRUE(http_parse_url("http://127.0.0.1:8080/cq/news/", &host, &port, &path));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, "8080");
    EXPECT_EQ(path, "/cq/news/");
    ASSERT_TRUE(http_parse_url("http://lists.example", &host, &port, &path));
    EXPECT_EQ(port, "80");
    EXPECT_EQ(path, "/");

    const std::string rejected[] = {
        "https://127.0.0.1/", "ftp://x/", "http://", "http:///x", "HTTP://x/", "http://user@host/",
        "http://" + std::string(256, 'h') + "/", "http://h:" + std::string(16, '1') + "/",
        "http://h:/", "http://h:12x/", "file:///etc/passwd", "",
    };
    for (const std::string& url : rejected) {
        EXPECT_FALSE(http_parse_url(url.c_str(), &host, &port, &path)) << url;
        EXPECT_EQ(http_get(url.c_str()), nullptr) << url;
    }
    EXPECT_TRUE(http_parse_url(("http://" + std::string(255, 'h') + ":" + std::string(15, '1')).c_str(),
                               &host, &port, &path));
}

}  // namespace
