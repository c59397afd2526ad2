// The client's connection, dispatch, sending and replies against the scripted
// peer, in-process, over loopback inside the isolated namespace. The program's
// clock is the windowing library's, so these run where a display exists.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "game/player.h"
#include "log_capture.h"
#include "net/bytes.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "test_peer.h"
#include "game/chat.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapgen.h"

namespace {

void pump() { network_update(); }

// Runs the network update for a while, as the frame loop would.
void pump_for(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class Network : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool once = false;
        if (!once) {
            ASSERT_TRUE(glfwInit());
            clock_set_source(glfwGetTime);
            map_init();
            chunk_init();
            network_init();
            once = true;
        }
    }
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    // Runs before the peer goes away, so the disconnect is answered at once.
    void TearDown() override { network_disconnect(); }

    // Connects to the peer and spawns the local player 3 (team 0, alive,
    // holding tool 2, no keys or buttons down) at (256, 40, 256) looking along
    // x. Null when the connection fails.
    Player* connect_and_spawn() {
        if (network_connect(peer.address().c_str()) != 1) return nullptr;
        local_player_id = 3;
        Player* p = &players[3];
        p->team = 0;
        p->alive = 1;
        p->held_tool = 2;
        p->input_keys = p->fire_buttons = 0;
        p->pos = {256, 40, 256};
        p->orientation = {1, 0, 0};
        network_spawned = 1;
        return p;
    }

    TestPeer peer;
};

}  // namespace

TEST_F(Network, FallsBackToVersion4WhenVersion3IsRefused) {
    LogCapture log;
    peer.refuse_version(3, 3);
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    EXPECT_EQ(network_connected, 1);
    EXPECT_EQ(peer.connect_versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(log.has("Connecting to 127.0.0.1 at port " + std::to_string(peer.port())));
    EXPECT_TRUE(log.has("server disconnected! reason: Wrong protocol"));
    EXPECT_STREQ(hud_message.text, "Wrong protocol");  // may still show after the retry
}

TEST_F(Network, FailsWhenBothVersionsAreRefused) {
    peer.refuse_version(3, 3);
    peer.refuse_version(4, 3);
    EXPECT_EQ(network_connect(peer.address().c_str()), 0);
    EXPECT_EQ(network_connected, 0);
    // Both attempts reach the peer: a late packet of the first connection
    // cannot end the second one early.
    EXPECT_EQ(peer.connect_versions(), (std::vector<uint32_t>{3, 4}));
}

TEST_F(Network, TrialEndsAtTheFirstGamePacket) {
    // A silent server gets the whole second to refuse the version; one that
    // sends its version request has accepted it and is not waited on.
    struct Case {
        bool version_request;
        bool waits_whole_trial;
    };
    for (Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.version_request ? "version request" : "silent");
        network_disconnect();
        TestPeer server;
        ASSERT_TRUE(server.start());
        if (c.version_request) server.on_connect(PACKET_VERSION_REQUEST, {});
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(network_connect(server.address().c_str()), 1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.waits_whole_trial) {
            EXPECT_GE(seconds, 1.0);
        } else {
            EXPECT_LT(seconds, 1.0);
            EXPECT_EQ(network_packets_received, 1);
            EXPECT_TRUE(server.wait_for(has_packets_with_id(PACKET_VERSION_REPLY), 3.0, pump));
        }
        network_disconnect();
    }
}

namespace {

// What the receive observer saw: each packet's id and the count of packets
// dispatched before it.
std::vector<std::pair<uint8_t, int>> observed;
void observe(const uint8_t* packet, size_t) { observed.emplace_back(packet[0], network_packets_received); }

// A map start announcing `crc` (no cache file of it in the test's directory
// unless a test writes one).
PeerBytes map_start_payload(uint32_t crc) {
    PeerBytes p = {0x10, 0, 0, 0};
    for (int i = 0; i < 4; i++) p.push_back(uint8_t(crc >> (8 * i)));
    for (char c : std::string("early")) p.push_back(uint8_t(c));
    return p;
}

bool before(const std::string& text, const std::string& a, const std::string& b) {
    size_t i = text.find(a), j = text.find(b);
    return i != std::string::npos && j != std::string::npos && i < j;
}

}  // namespace

TEST_F(Network, EarlyConnectionAnswersDuringStartUpAndIsTakenOver) {
    LogCapture log;
    observed.clear();
    network_set_receive_observer(observe);
    peer.on_connect(PACKET_VERSION_REQUEST, {});
    peer.on_connect(PACKET_EXTENSION_INFO, {0x00});
    std::remove("cache/0DF0AD0C.vxl");
    peer.on_connect(PACKET_MAP_START, map_start_payload(0x0CADF00D));
    peer.on_connect(PACKET_MAP_CHUNK, {1, 2, 3});
    ASSERT_EQ(network_open_early(peer.address().c_str()), 1);
    // Answered while this thread does something else (start-up makes the window).
    auto answered = [](const std::vector<RecordedPacket>& all) {
        return !packets_with_id(all, PACKET_VERSION_REPLY).empty() && !packets_with_id(all, PACKET_EXTENSION_INFO).empty() &&
               !packets_with_id(all, PACKET_MAP_CACHED).empty();
    };
    ASSERT_TRUE(peer.wait_for(answered, 3.0));
    EXPECT_EQ(packets_with_id(peer.received(), PACKET_MAP_CACHED)[0].payload, PeerBytes{0});
    EXPECT_FALSE(log.has("Server does not support extensions"));  // held until the take-over

    // After the hold, what arrives waits for the main thread.
    network_early_hold();
    peer.send(PACKET_MAP_CHUNK, {4, 5});
    peer.send(29, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(log.has("Invalid packet id 29"));

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(peer.connect_versions(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(map_transfer_received, 5);
    EXPECT_EQ(network_packets_received, 6);
    std::string text = log.text();
    EXPECT_TRUE(before(text, "Connecting to 127.0.0.1", "Server does not support extensions")) << text;
    EXPECT_TRUE(before(text, "Server does not support extensions", "map crc32: 0x0CADF00D")) << text;
    EXPECT_TRUE(before(text, "map crc32: 0x0CADF00D", "Invalid packet id 29")) << text;
    // The observer saw every packet, each with the count it had when handled.
    EXPECT_EQ(observed, (std::vector<std::pair<uint8_t, int>>{{PACKET_VERSION_REQUEST, 0},
                                                             {PACKET_EXTENSION_INFO, 1},
                                                             {PACKET_MAP_START, 2},
                                                             {PACKET_MAP_CHUNK, 3},
                                                             {PACKET_MAP_CHUNK, 4},
                                                             {29, 5}}));
    network_set_receive_observer(nullptr);
}

TEST_F(Network, EarlyConnectionLeavesACachedMapToTheMainThread) {
    mkdir("cache", 0755);
    const char* path = "cache/0DF0AD0B.vxl";  // crc 0x0BADF00D, lowest byte first
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);  // an empty file: the map store keeps what it could read
    struct Remove {
        const char* path;
        ~Remove() { std::remove(path); }
    } remove_at_end{path};
    peer.on_connect(PACKET_MAP_START, map_start_payload(0x0BADF00D));
    ASSERT_EQ(network_open_early(peer.address().c_str()), 1);
    EXPECT_FALSE(peer.wait_for(has_packets_with_id(PACKET_MAP_CACHED), 0.3));
    EXPECT_EQ(map_from_cache, 0);
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    EXPECT_EQ(map_from_cache, 1);
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_MAP_CACHED), 3.0, pump));
    EXPECT_EQ(packets_with_id(peer.received(), PACKET_MAP_CACHED)[0].payload, PeerBytes{1});
}

TEST_F(Network, EarlyConnectionRefusedFallsBackToVersion4) {
    LogCapture log;
    peer.refuse_version(3, 3);
    ASSERT_EQ(network_open_early(peer.address().c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the refusal reaches the thread
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    EXPECT_EQ(peer.connect_versions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(before(log.text(), "Connecting to 127.0.0.1", "server disconnected! reason: Wrong protocol"));
}

TEST_F(Network, NoResponseFromAnEmptyPort) {
    uint16_t port;
    {
        TestPeer gone;  // take a free port, then close it
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    std::string address = "tqn://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(network_connect(address.c_str()), 0);
    EXPECT_STREQ(hud_message.text, "No response");
    EXPECT_EQ(hud_message.color, 255u);
    EXPECT_EQ(hud_message.duration, 3.0f);
}

TEST_F(Network, UnresolvableHostFailsOnceWithNoResponse) {
    LogCapture log;
    hud_message = HudMessage{};
    EXPECT_EQ(network_connect("tqn://no-such-host.invalid:32887"), 0);
    EXPECT_EQ(network_connected, 0);
    EXPECT_STREQ(hud_message.text, "No response");
    EXPECT_EQ(hud_message.color, 255u);
    EXPECT_EQ(hud_message.duration, 3.0f);
    std::string text = log.text();
    size_t first = text.find("Could not resolve no-such-host.invalid");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Could not resolve", first + 1), std::string::npos) << text;
}

TEST_F(Network, AddressWithoutSchemeDoesNothing) {
    LogCapture log;
    EXPECT_EQ(network_connect("127.0.0.1:32887"), 0);
    EXPECT_FALSE(log.has("Connecting to"));
}

TEST_F(Network, RepliesAreByteExact) {
    LogCapture log;
    PeerBytes big(700);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
    peer.on_connect(PACKET_HANDSHAKE_REQUEST, {0xDE, 0xAD, 0x00, 0xBE, 0xEF});
    peer.on_connect(PACKET_HANDSHAKE_REQUEST, {});
    peer.on_connect(PACKET_HANDSHAKE_REQUEST, big);  // larger than the send buffer
    peer.on_connect(PACKET_VERSION_REQUEST, {0x55});
    peer.on_connect(PACKET_EXTENSION_INFO, {0x03, 0x00, 0x01, 0xC0, 0x01});  // 3 announced, 2 there
    peer.on_connect(PACKET_EXTENSION_INFO, {0x02, 0xBF, 0x02, 0xC0, 0x01});
    peer.on_connect(PACKET_EXTENSION_INFO, {0x00});
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_EXTENSION_INFO, 2), 3.0, pump));
    pump_for(0.2);

    auto all = peer.received();
    auto handshakes = packets_with_id(all, PACKET_HANDSHAKE_REPLY);
    ASSERT_EQ(handshakes.size(), 3u);
    EXPECT_EQ(handshakes[0].payload, (PeerBytes{0xDE, 0xAD, 0x00, 0xBE, 0xEF}));
    EXPECT_TRUE(handshakes[1].payload.empty());  // the id byte alone
    EXPECT_EQ(handshakes[2].payload, big);

    auto versions = packets_with_id(all, PACKET_VERSION_REPLY);
    ASSERT_EQ(versions.size(), 1u);
    std::string text(versions[0].payload.begin() + 4, versions[0].payload.end());
    EXPECT_EQ(versions[0].payload.size(), 34u);
    EXPECT_EQ(versions[0].payload[0], 'C');
    EXPECT_EQ(versions[0].payload[3], 5);
    EXPECT_EQ(text, "Cubequarrier (Windows) 5fa0c37");

    auto extensions = packets_with_id(all, PACKET_EXTENSION_INFO);
    ASSERT_EQ(extensions.size(), 2u);  // the short offer got no answer
    for (const auto& e : extensions)
        EXPECT_EQ(e.payload, (PeerBytes{0x04, 0x00, 0x01, 0xC0, 0x01, 0xC1, 0x01, 0xC2, 0x01}));

    std::string lines = log.text();
    EXPECT_NE(lines.find("Server supports the following extensions:"), std::string::npos);
    EXPECT_NE(lines.find("Extension 0xBF of version 2\n"), std::string::npos);
    EXPECT_NE(lines.find("Extension 0xC0 of version 1 (which is packetless)"), std::string::npos);
    EXPECT_NE(lines.find("Server does not support extensions"), std::string::npos);
    EXPECT_EQ(lines.find("Extension 0x00 of version 1"), std::string::npos);
}

TEST_F(Network, UnknownIdsAreLoggedAndTheConnectionStays) {
    LogCapture log;
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    peer.send(29, {1, 2, 3});
    peer.send(200, {});
    peer.send(PACKET_HANDSHAKE_REQUEST, {9});  // answered: the connection still works
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_HANDSHAKE_REPLY), 3.0, pump));
    EXPECT_TRUE(log.has("Invalid packet id 29, length: 3"));
    EXPECT_TRUE(log.has("Invalid packet id 200, length: 0"));
    EXPECT_EQ(network_connected, 1);
    EXPECT_GE(network_packets_received, 3);
    EXPECT_GT(network_traffic[0].received, 0);
}

TEST_F(Network, KickShowsTheReason) {
    LogCapture log;
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    peer.disconnect(10);
    int result = 1;
    for (int i = 0; i < 2000 && result; i++) {
        result = network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(network_connected, 0);
    EXPECT_STREQ(hud_message.text, "Kicked");
    EXPECT_EQ(hud_message.color, 255u);
    EXPECT_EQ(hud_message.duration, 10.0f);
    EXPECT_TRUE(log.has("server disconnected! reason: Kicked"));
}

TEST_F(Network, AReasonTextFromTheServerReplacesTheCode) {
    LogCapture log;
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    // A system chat line from player 255 carries the reason.
    const char text[] = "Vote kicked";
    PeerBytes chat = {255, CHAT_TYPE_SYSTEM};
    chat.insert(chat.end(), text, text + sizeof text);
    peer.send(PACKET_CHAT, chat);
    peer.disconnect(10);
    int result = 1;
    for (int i = 0; i < 2000 && result; i++) {
        result = network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(log.has("server disconnected! reason: Vote kicked"));
}

TEST_F(Network, SendingOnlyWhatChanged) {
    Player* p = connect_and_spawn();
    ASSERT_TRUE(p);

    // Standing still and turning by less than half a degree: only the tool goes out.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    float angle = 0;
    while (std::chrono::steady_clock::now() < end) {
        angle += 0.0001f;
        if (angle > 0.008f) angle = 0.008f;
        p->orientation = {std::cos(angle), 0, std::sin(angle)};
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_HELD_TOOL), 2.0, pump));
    auto all = peer.received();
    EXPECT_TRUE(packets_with_id(all, PACKET_POSITION).empty());
    EXPECT_EQ(packets_with_id(all, PACKET_ORIENTATION).size(), 1u);  // the first look away from (0,0,0)
    EXPECT_EQ(packets_with_id(all, PACKET_HELD_TOOL).size(), 1u);
    EXPECT_TRUE(packets_with_id(all, PACKET_INPUT_KEYS).empty());

    // Keys, fire buttons (only the two low bits go out) and movement.
    p->input_keys = 0x11;
    p->fire_buttons = 0x07;
    end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
    while (std::chrono::steady_clock::now() < end) {
        p->pos.x += 0.01f;
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pump_for(0.2);
    all = peer.received();
    auto keys = packets_with_id(all, PACKET_INPUT_KEYS);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].payload, (PeerBytes{3, 0x11}));
    auto fire = packets_with_id(all, PACKET_FIRE_BUTTONS);
    ASSERT_EQ(fire.size(), 1u);
    EXPECT_EQ(fire[0].payload, (PeerBytes{3, 0x03}));
    auto positions = packets_with_id(all, PACKET_POSITION);
    EXPECT_GE(positions.size(), 1u);
    EXPECT_LE(positions.size(), 3u);  // at most one per second
    PacketPosition last;
    ASSERT_TRUE(packet_read(positions.back().payload.data(), positions.back().payload.size(), &last));
    EXPECT_EQ(last.pos.y, 256.0f);  // internal z
    EXPECT_EQ(last.pos.z, 23.0f);   // 63 - internal y
    network_spawned = 0;
}

// The spawn after a connect or a map start seeds the last-sent position with
// the spawn point: standing there sends nothing, a move right away goes out
// at once, and a tool already announced is not sent again.
TEST_F(Network, SpawnSeedsThePositionButNotItsTimeOrTheTool) {
    Player* p = connect_and_spawn();
    ASSERT_TRUE(p);
    pump_for(0.2);
    ASSERT_TRUE(peer.wait_for(has_packets_with_id(PACKET_HELD_TOOL), 2.0, pump));
    EXPECT_TRUE(packets_with_id(peer.received(), PACKET_POSITION).empty());

    p->pos.x += 0.5f;
    EXPECT_TRUE(peer.wait_for(has_packets_with_id(PACKET_POSITION), 0.5, pump));

    // A map start ends the spawn; the next one is at another point.
    network_spawned = 0;
    pump();
    p->pos = {100, 30, 100};
    network_spawned = 1;
    pump_for(0.5);
    auto all = peer.received();
    EXPECT_EQ(packets_with_id(all, PACKET_HELD_TOOL).size(), 1u);
    EXPECT_EQ(packets_with_id(all, PACKET_POSITION).size(), 1u);
    network_spawned = 0;
}

// Pumps until the traffic ring rotates (the marker in the newest sample moves
// one place down), so the test starts at the beginning of a fresh second.
bool wait_for_rotation() {
    network_traffic[0].sent = 999999;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        network_update();
        if (network_traffic[1].sent == 999999) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(Network, TrafficSamplesCountBytesRotateEverySecondAndStartClear) {
    for (TrafficSample& s : network_traffic) s = {7, 7, 7};
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    // The attempt cleared the whole ring.
    for (int i = 1; i < NETWORK_TRAFFIC_SAMPLES; i++) {
        EXPECT_EQ(network_traffic[i].sent, 0) << i;
        EXPECT_EQ(network_traffic[i].received, 0) << i;
        EXPECT_EQ(network_traffic[i].rtt, 0) << i;
    }

    ASSERT_TRUE(wait_for_rotation());
    // A fresh sample holds the round trip of when it was opened.
    EXPECT_EQ(network_traffic[0].sent, 0);
    EXPECT_EQ(network_traffic[0].received, 0);
    EXPECT_GT(network_traffic[0].rtt, 0);
    // Sent bytes count the id byte; received bytes are whole packets.
    network_send(PACKET_CHAT, "abc", 3);
    peer.send(PACKET_FOG_COLOUR, {0, 10, 20, 30});
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (network_traffic[0].received == 0 && std::chrono::steady_clock::now() < end) pump();
    EXPECT_EQ(network_traffic[0].sent, 4);
    EXPECT_EQ(network_traffic[0].received, 5);

    // After the next second both move one place down and a new sample opens.
    end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (network_traffic[1].sent != 4 && std::chrono::steady_clock::now() < end) pump();
    EXPECT_EQ(network_traffic[1].sent, 4);
    EXPECT_EQ(network_traffic[1].received, 5);
    EXPECT_EQ(network_traffic[0].sent, 0);
    EXPECT_EQ(network_traffic[0].received, 0);
}

// The disconnect at shutdown: a server that answers ends the wait at once;
// one that is gone is waited for 3000 ms, then the connection is reset.
TEST_F(Network, DisconnectWaitsUpTo3000MsForTheServer) {
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    auto start = std::chrono::steady_clock::now();
    network_disconnect();
    double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(network_connected, 0);
    EXPECT_LT(answered, 2.5);
    EXPECT_TRUE(peer.wait_for([this](const std::vector<RecordedPacket>&) { return !peer.client_connected(); }, 2.0));

    auto gone = std::make_unique<TestPeer>();
    ASSERT_TRUE(gone->start());
    ASSERT_EQ(network_connect(gone->address().c_str()), 1);
    gone.reset();  // stops answering without a word
    start = std::chrono::steady_clock::now();
    network_disconnect();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(network_connected, 0);
    EXPECT_EQ(network_spawned, 0);
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 10.0);
}

// A server that keeps sending but never confirms the disconnect: the wait
// ends after 3000 ms in all, not 3000 ms after the last packet.
TEST_F(Network, DisconnectWaitIsBoundedWhilePacketsKeepComing) {
    LogCapture log;
    ASSERT_EQ(network_connect(peer.address().c_str()), 1);
    peer.stall_sending(PACKET_CHAT, peer_packet(PacketChat{0, 0, "still here"}), 0.1, 20.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    network_disconnect();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(network_connected, 0);
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 4.0);
    EXPECT_TRUE(log.has("The server did not confirm the disconnect within 3000 ms")) << log.text();
}
