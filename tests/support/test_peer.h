// A scripted game server for network tests: an ENet host with the range coder
// on 127.0.0.1 (inside scripts/isolated), run on a thread of its own. Tests
// tell it which protocol versions to refuse, what to send on each connection
// and at any time, and read back everything the client sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/bytes.h"
#include "net/packets.h"

using PeerBytes = std::vector<uint8_t>;

struct RecordedPacket {
    uint8_t id;
    PeerBytes payload;
    int connection;  // 1 for the first accepted connection, 2 for the second, ...
    double time;     // steady-clock seconds when it arrived
};

struct TestPeerState;

class TestPeer {
public:
    TestPeer();
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Binds 127.0.0.1 on an ephemeral port and starts the service thread.
    bool start();
    uint16_t port() const;
    std::string address() const;  // "tqn://127.0.0.1:PORT"

    // A connection asking for this protocol version is accepted, then dropped
    // with the reason code straight away.
    void refuse_version(uint32_t version, uint32_t reason);
    // Packets sent to every accepted connection as soon as it is made.
    void on_connect(uint8_t id, PeerBytes payload);
    // Queues a packet for the current connection.
    void send(uint8_t id, PeerBytes payload);
    // Sends the whole map transfer: MapStart (4 bytes when crc is null, else 8 +
    // name), the zlib stream in chunks of chunk_size, and the state data.
    void send_map(const PeerBytes& zlib, const uint32_t* crc, const PeerBytes& state,
                  size_t chunk_size);
    // Disconnects the current client with a reason code once everything queued
    // before has been sent.
    void disconnect(uint32_t reason);

    // From now on the peer no longer reads what the client sends (so it never
    // confirms a disconnect) and only sends the packet every `interval`
    // seconds, for `seconds` in all.
    void stall_sending(uint8_t id, PeerBytes payload, double interval, double seconds);

    std::vector<RecordedPacket> received() const;
    std::vector<uint32_t> connect_versions() const;  // every request, in order
    int connections() const;                         // accepted and kept
    bool client_connected() const;

    // Waits up to `seconds` for the predicate over the received packets, running
    // `pump` (for example network_update) between checks.
    bool wait_for(const std::function<bool(const std::vector<RecordedPacket>&)>& done,
                  double seconds, const std::function<void()>& pump = {});

private:
    TestPeerState* s;
};

// Packet payload builders for scripted sequences.
PeerBytes peer_state_data(uint8_t player_id, uint8_t mode);
PeerBytes peer_zlib(const PeerBytes& data);
// The map the generator makes from `seed`, as VXL bytes.
PeerBytes peer_vxl_of_seed(uint32_t seed);
// The generated demo map as VXL bytes, made once per run.
const PeerBytes& peer_demo_vxl();

// A packet's payload (no id byte) as the client's writer encodes it; one that
// does not fit fails the test.
template <class T>
PeerBytes peer_packet(const T& packet) {
    uint8_t buf[512];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    EXPECT_TRUE(packet_write(&w, packet));
    return PeerBytes(buf, buf + w.size);
}

// The received packets with this id, in order of arrival.
std::vector<RecordedPacket> packets_with_id(const std::vector<RecordedPacket>& all, uint8_t id);
// A TestPeer::wait_for predicate: at least `count` packets with this id.
std::function<bool(const std::vector<RecordedPacket>&)> has_packets_with_id(uint8_t id, size_t count = 1);
