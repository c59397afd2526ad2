// cubequarrier-lists from outside: the files it serves, and the game servers
// that register with it (a real cubequarrier-server and scripted ones).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "client_driver.h"
#include "lists.h"
#include "loopback_services.h"
#include "server_harness.h"
#include "ui/http.h"

namespace {

constexpr int LISTS_PORT = 8080;

// GET of a path on the service; the state, and the body when completed.
int get(const std::string& path, std::string* body = nullptr) {
    std::string url = "http://127.0.0.1:" + std::to_string(LISTS_PORT) + path;
    HttpRequest* r = http_get(url.c_str(), 5000);
    if (!r) return -1;
    int state;
    while ((state = http_process(r)) == HTTP_PENDING) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (body) *body = std::string(r->body.data() ? r->body.data() : "", r->body_length);
    http_free(r);
    return state;
}

nlohmann::json listed() {
    std::string body;
    if (get("/serverlist.json", &body) != HTTP_COMPLETED) return nlohmann::json();
    return nlohmann::json::parse(body, nullptr, false);
}

bool eventually(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool lists_identifier(const nlohmann::json& list, const std::string& identifier) {
    if (!list.is_array()) return false;
    for (const nlohmann::json& e : list)
        if (e.value("identifier", "") == identifier) return true;
    return false;
}

struct ListsService : testing::Test {
    ClientRun run;
    bool start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--dir", run.dir(), "--port", std::to_string(LISTS_PORT)};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!run.start(args, CQ_BINARY_DIR "/cubequarrier-lists")) return false;
        return run.wait_for_log("list service on port", 10);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(run.dir() + "/" + name) << text; }
};

TEST_F(ListsService, ServesItsFiles) {
    write("version.txt", "v0.1.6");
    write("serverlist.json", R"([{"name":"fixed","identifier":"tqn://10.0.0.1:32887"}, 5])");
    ASSERT_TRUE(start());
    std::string body;
    ASSERT_EQ(get("/cq/version/", &body), HTTP_COMPLETED);
    EXPECT_EQ(body, "v0.1.6");
    EXPECT_EQ(get("/cq/news/"), HTTP_FAILED);  // no news.json: 404
    EXPECT_EQ(get("/other"), HTTP_FAILED);

    write("news.json", R"([{"caption":"hi"}])");  // read on every request
    ASSERT_EQ(get("/cq/news/", &body), HTTP_COMPLETED);
    EXPECT_EQ(body, R"([{"caption":"hi"}])");

    nlohmann::json list = listed();
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 1u);  // the non-object is left out
    EXPECT_EQ(list[0]["name"], "fixed");

    // Anything but a GET is refused; the service keeps running.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(LISTS_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string post = "POST /serverlist.json HTTP/1.0\r\n\r\n";
    send(fd, post.data(), post.size(), MSG_NOSIGNAL);
    char reply[256] = {};
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 3000), 0);
    recv(fd, reply, sizeof reply - 1, 0);
    close(fd);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.0 400", 0), 0u) << reply;
    EXPECT_TRUE(listed().is_array());
}

TEST_F(ListsService, GameServerRegistersAndLeaves) {
    ASSERT_TRUE(start());
    ServerRun server;
    ASSERT_TRUE(server.start({"--map", write_flat_map(server.dir() + "/flat.vxl", 50), "--name", "Registered",
                              "--register", "127.0.0.1:" + std::to_string(LISTS_PORT), "--heartbeat", "1"}));
    ASSERT_TRUE(eventually([] { return lists_identifier(listed(), "tqn://127.0.0.1:32887"); }));
    nlohmann::json list = listed();
    EXPECT_EQ(list[0]["name"], "Registered");
    EXPECT_EQ(list[0]["game_mode"], "ctf");
    EXPECT_EQ(list[0]["players_current"], 0);

    server.stop();
    EXPECT_TRUE(eventually([] { return listed().is_array() && listed().empty(); }, 3));
}

TEST_F(ListsService, OnlyAnsweringServersAreListedAndSilentOnesExpire) {
    ASSERT_TRUE(start({"--expire", "3"}));
    UdpServer answering("HI"), silent("");
    std::string beat = R"(CQREGISTER {"name":"scripted","game_mode":"tc","map":"m","players_current":2,"players_max":8})";
    answering.send_to(LISTS_PORT, beat);
    silent.send_to(LISTS_PORT, beat);
    ASSERT_TRUE(eventually([&] { return lists_identifier(listed(), answering.identifier()); }));
    // The service pinged the silent one too (its datagram may still be on
    // the way when the answering one is listed).
    ASSERT_TRUE(eventually([&] { return !silent.seen().empty(); }));
    EXPECT_EQ(silent.seen().at(0).first, "HELLO");
    EXPECT_FALSE(lists_identifier(listed(), silent.identifier()));

    // Heartbeats keep it listed for longer than the expiry, in one record: a
    // record that expired and came back would have been asked "HELLO" again.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until) {
        answering.send_to(LISTS_PORT, beat);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(lists_identifier(listed(), answering.identifier()));
    }
    EXPECT_EQ(answering.seen().size(), 1u);
    // Without them it expires.
    EXPECT_TRUE(eventually([&] { return listed().is_array() && listed().empty(); }, 10));
}

// The registry by the clock it is given: a heartbeat renews a record, a record
// is listed once verified, and expires only after more than the expiry
// without one.
TEST(ListsPieces, RegistryRenewsVerifiesAndExpires) {
    ListsRegistry registry;
    registry.expire_seconds = 10;
    nlohmann::json entry = {{"name", "a"}, {"identifier", "tqn://1.2.3.4:5"}};
    auto listed_names = [&] { return nlohmann::json::parse(lists_serverlist(registry, "")).size(); };
    EXPECT_TRUE(lists_register(&registry, "tqn://1.2.3.4:5", entry, 100));
    EXPECT_EQ(listed_names(), 0u);  // not yet answered
    lists_verify(&registry, "tqn://1.2.3.4:5");
    EXPECT_EQ(listed_names(), 1u);
    EXPECT_FALSE(lists_register(&registry, "tqn://1.2.3.4:5", entry, 108));  // a renewal, no new "HELLO"
    lists_expire(&registry, 118);
    EXPECT_EQ(listed_names(), 1u);  // exactly the expiry since the renewal
    lists_expire(&registry, 118.5);
    EXPECT_TRUE(registry.servers.empty());
    lists_verify(&registry, "tqn://1.2.3.4:5");  // a late answer makes nothing
    EXPECT_TRUE(registry.servers.empty());
    EXPECT_TRUE(lists_register(&registry, "tqn://1.2.3.4:5", entry, 120));  // new again: asked again
}

TEST(ListsPieces, RequestHeadsAndHeartbeats) {
    std::string path;
    EXPECT_EQ(lists_parse_request("GET /cq/news/?x=1 HTTP/1.0\r\nHost: a\r\n\r\n", 39, &path), 1);
    EXPECT_EQ(path, "/cq/news/");
    EXPECT_EQ(lists_parse_request("GET /serverlist.json HTTP/1.0\r\n", 31, &path), 0);
    EXPECT_EQ(lists_parse_request("PUT / HTTP/1.0\r\n\r\n", 18, &path), -1);
    EXPECT_EQ(lists_parse_request("GET x HTTP/1.0\r\n\r\n", 18, &path), -1);
    std::string huge(LISTS_MAX_REQUEST + 10, 'a');
    EXPECT_EQ(lists_parse_request(huge.data(), huge.size(), &path), -1);

    nlohmann::json e;
    std::string beat = "CQREGISTER {\"name\":\"" + std::string(50, 'n') + "\",\"country\":\"DE\",\"players_max\":\"x\"}";
    ASSERT_EQ(lists_read_heartbeat(reinterpret_cast<const uint8_t*>(beat.data()), beat.size(), "tqn://1.2.3.4:5", &e),
              HEARTBEAT_REGISTER);
    EXPECT_EQ(e["name"], std::string(31, 'n'));
    EXPECT_EQ(e["country"], "DE");
    EXPECT_EQ(e["players_max"], 0);
    EXPECT_EQ(e["identifier"], "tqn://1.2.3.4:5");
    for (std::string bad : {"CQREGISTER [1]", "CQREGISTER", "HELLO", ""})
        EXPECT_EQ(lists_read_heartbeat(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), "x", &e),
                  HEARTBEAT_NONE)
            << bad;
}

TEST_F(ListsService, OptionsFileAndHangup) {
    std::filesystem::create_directories(run.dir() + "/a");
    std::filesystem::create_directories(run.dir() + "/b");
    write("a/version.txt", "v1.0.0");
    write("b/version.txt", "v2.0.0");
    write("lists.ini", "[lists]\ndir = " + run.dir() + "/a\nport = 9000\nexpire = 30\n");
    // The command line's port wins over the file's.
    ASSERT_TRUE(run.start({"--config", run.dir() + "/lists.ini", "--port", std::to_string(LISTS_PORT)},
                          CQ_BINARY_DIR "/cubequarrier-lists"));
    ASSERT_TRUE(run.wait_for_log("list service on port 8080", 10)) << run.console();
    std::string body;
    ASSERT_EQ(get("/cq/version/", &body), HTTP_COMPLETED);
    EXPECT_EQ(body, "v1.0.0");

    write("lists.ini", "dir = " + run.dir() + "/b\n");
    ASSERT_TRUE(run.send_signal(SIGHUP));
    ASSERT_TRUE(run.wait_for_log("options read again", 10)) << run.console();
    ASSERT_EQ(get("/cq/version/", &body), HTTP_COMPLETED);
    EXPECT_EQ(body, "v2.0.0");

    write("lists.ini", "directory = " + run.dir() + "/a\n");
    ASSERT_TRUE(run.send_signal(SIGHUP));
    ASSERT_TRUE(run.wait_for_log("lists.ini:1: unknown key 'directory'", 10)) << run.console();
    ASSERT_EQ(get("/cq/version/", &body), HTTP_COMPLETED);
    EXPECT_EQ(body, "v2.0.0");
}

}  // namespace
