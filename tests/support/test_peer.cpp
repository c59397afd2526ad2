/*
 * Runs an ENet host on its own service thread, which a test steers through state shared under one
 * mutex. The test thread queues packets and disconnects, and `service` sends them once a client is
 * accepted, records what arrives with its connection number and arrival time, and turns away
 * protocol versions listed as refused. Setters may be called before or after `start`, but
 * greetings and refusals only affect connections made afterwards. After `stall_sending` the thread
 * switches for good to a mode that sends without reading. The free functions at the end build
 * payloads and filter recorded packets.
 */
#include "test_peer.h"

#include <enet/enet.h>
#include <libdeflate.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "net/bytes.h"
#include "net/packets.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

// A disconnect travels through the same queue as the packets, so it keeps its place behind those
// queued earlier. With `disconnect` set, only `reason` is used; otherwise `reason` is ignored.
struct Outgoing {
    uint8_t id;
    PeerBytes payload;
    bool disconnect;
    uint32_t reason;
};

struct TestPeerState {
    ENetHost* host = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    // Guards the containers, `client`, `accepted` and the stall fields, which both threads touch.
    // `host` and `port` are set in `start` before the thread exists, so reading them later needs
    // no lock.
    mutable std::mutex lock;
    std::map<uint32_t, uint32_t> refused;  // version -> reason
    std::vector<std::pair<uint8_t, PeerBytes>> greeting;
    std::deque<Outgoing> queue;
    std::vector<RecordedPacket> received;
    std::vector<uint32_t> versions;
    // The most recently accepted connection, and the target of queued packets. It becomes null as
    // soon as a queued disconnect is handed to ENet, before the client has confirmed it.
    ENetPeer* client = nullptr;
    int accepted = 0;
    // stall_sending: what is sent how often until when (steady seconds).
    std::atomic<bool> stalled{false};
    std::pair<uint8_t, PeerBytes> stall_packet;
    double stall_interval = 0, stall_next = 0, stall_end = 0;
    uint16_t port = 0;
};

static void send_raw(ENetPeer* peer, uint8_t id, const PeerBytes& payload) {
    PeerBytes data;
    data.push_back(id);
    data.insert(data.end(), payload.begin(), payload.end());
    ENetPacket* p = enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership of the packet only when the send succeeds; on failure it must be
    // destroyed here or it leaks.
    if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
}

static double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends without reading: the client's commands are never acknowledged.
static void stall_step(TestPeerState* s) {
    {
        std::lock_guard<std::mutex> guard(s->lock);
        double now = steady_seconds();
        // The next time counts from the actual send, so delays add up instead of causing a burst.
        // With an interval of 0.5 and 2 seconds in all, packets go out at about 0, 0.5, 1.0 and
        // 1.5; at 2.0 `now < stall_end` no longer holds.
        if (s->client && now >= s->stall_next && now < s->stall_end) {
            send_raw(s->client, s->stall_packet.first, s->stall_packet.second);
            s->stall_next = now + s->stall_interval;
        }
        // Flushing sends without receiving, which is what keeps the client's traffic unread. It
        // goes on after `stall_end`, since `stalled` is never cleared.
        enet_host_flush(s->host);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

static void service(TestPeerState* s) {
    while (s->running) {
        if (s->stalled) {
            stall_step(s);
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // Without a client the queue is kept, so packets sent before anyone connects go to the
            // first accepted connection, after its greeting.
            while (!s->queue.empty() && s->client) {
                Outgoing o = std::move(s->queue.front());
                s->queue.pop_front();
                if (o.disconnect) {
                    enet_peer_disconnect_later(s->client, o.reason);
                    // Ends the loop, so anything queued behind the disconnect waits for the next
                    // connection. It also means the later DISCONNECT event of this peer cannot
                    // clear a newer client.
                    s->client = nullptr;
                } else {
                    send_raw(s->client, o.id, o.payload);
                }
            }
        }
        ENetEvent e;
        // Waits up to 2 ms for traffic without holding the lock, so the test thread is not held up
        // meanwhile. Events already pending are then drained by `enet_host_check_events`, with the
        // lock taken anew for each.
        int got = enet_host_service(s->host, &e, 2);
        while (got > 0) {
            std::lock_guard<std::mutex> guard(s->lock);
            if (e.type == ENET_EVENT_TYPE_CONNECT) {
                // The connect data is the client's protocol version. It is noted before the
                // refusal check, so refused attempts appear in `connect_versions` but not in
                // `connections`.
                s->versions.push_back(e.data);
                auto refused = s->refused.find(e.data);
                if (refused != s->refused.end()) {
                    enet_peer_disconnect(e.peer, refused->second);
                } else {
                    s->accepted++;
                    s->client = e.peer;
                    // Stores the connection number itself in the peer's user pointer, not an
                    // address; the receive branch casts it back to label each packet.
                    e.peer->data = reinterpret_cast<void*>(intptr_t(s->accepted));
                    for (auto& [id, payload] : s->greeting) send_raw(e.peer, id, payload);
                }
            } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The first byte is the id and the rest the payload, so a one-byte packet is
                // recorded with an empty payload and a zero-length one is dropped.
                if (e.packet->dataLength > 0) {
                    RecordedPacket r;
                    r.id = e.packet->data[0];
                    r.payload.assign(e.packet->data + 1, e.packet->data + e.packet->dataLength);
                    r.connection = int(intptr_t(e.peer->data));
                    r.time = std::chrono::duration<double>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
                    s->received.push_back(std::move(r));
                }
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                if (s->client == e.peer) s->client = nullptr;
            }
            got = enet_host_check_events(s->host, &e);
        }
    }
}

TestPeer::TestPeer() : s(new TestPeerState) {}

TestPeer::~TestPeer() {
    // The thread uses the host and the state, so it has to be stopped and joined before either is
    // freed. If `start` was never called or failed, there is no thread to join and possibly no
    // host.
    s->running = false;
    if (s->thread.joinable()) s->thread.join();
    if (s->host) {
        enet_host_flush(s->host);
        enet_host_destroy(s->host);
    }
    delete s;
}

bool TestPeer::start() {
    static std::once_flag init;
    std::call_once(init, [] { enet_initialize(); });
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 lets the system pick a free port, which is read back from the socket below.
    address.port = 0;
    s->host = enet_host_create(&address, 8, 1, 0, 0);
    if (!s->host) return false;
    // Both ends must use the range coder, or neither can read the other's packets.
    enet_host_compress_with_range_coder(s->host);
    ENetAddress bound{};
    if (enet_socket_get_address(s->host->socket, &bound) != 0) return false;
    s->port = bound.port;
    // Must be set before the thread starts, because `service` returns as soon as it sees false.
    s->running = true;
    s->thread = std::thread(service, s);
    return true;
}

uint16_t TestPeer::port() const { return s->port; }

void TestPeer::stall_sending(uint8_t id, PeerBytes payload, double interval, double seconds) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->stall_packet = {id, std::move(payload)};
    s->stall_interval = interval;
    s->stall_next = steady_seconds();
    s->stall_end = s->stall_next + seconds;
    // Set last, under the lock that `stall_step` also takes, so the thread finds the packet and
    // times complete. Packets still in the queue stay there, as the stalled loop does not drain
    // it.
    s->stalled = true;
}

std::string TestPeer::address() const {
    return "tqn://127.0.0.1:" + std::to_string(s->port);
}

void TestPeer::refuse_version(uint32_t version, uint32_t reason) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->refused[version] = reason;
}

void TestPeer::on_connect(uint8_t id, PeerBytes payload) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->greeting.emplace_back(id, std::move(payload));
}

void TestPeer::send(uint8_t id, PeerBytes payload) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->queue.push_back(Outgoing{id, std::move(payload), false, 0});
}

// Each `send` takes the mutex itself, so it must not be held here, and packets from another thread
// could fall between the chunks. `chunk_size` must be above zero or the loop never advances. For
// 2500 bytes and a chunk size of 1024 the chunks are 1024, 1024 and 452 bytes.
void TestPeer::send_map(const PeerBytes& zlib, const uint32_t* crc, const PeerBytes& state,
                        size_t chunk_size) {
    uint8_t buf[64];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, PacketMapStart{uint32_t(zlib.size()), crc != nullptr, crc ? *crc : 0, "peer"});
    send(PACKET_MAP_START, PeerBytes(buf, buf + w.size));
    for (size_t at = 0; at < zlib.size(); at += chunk_size) {
        size_t n = std::min(chunk_size, zlib.size() - at);
        send(PACKET_MAP_CHUNK, PeerBytes(zlib.begin() + at, zlib.begin() + at + n));
    }
    send(PACKET_STATE_DATA, state);
}

void TestPeer::disconnect(uint32_t reason) {
    std::lock_guard<std::mutex> guard(s->lock);
    s->queue.push_back(Outgoing{0, {}, true, reason});
}

std::vector<RecordedPacket> TestPeer::received() const {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->received;
}

std::vector<uint32_t> TestPeer::connect_versions() const {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->versions;
}

int TestPeer::connections() const {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->accepted;
}

bool TestPeer::client_connected() const {
    std::lock_guard<std::mutex> guard(s->lock);
    return s->client != nullptr;
}

// The predicate sees a copy and runs without the lock, so it and `pump` may call other methods of
// this peer. It is tested before the deadline, so even a time-out of zero checks once.
bool TestPeer::wait_for(const std::function<bool(const std::vector<RecordedPacket>&)>& done,
                        double seconds, const std::function<void()>& pump) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done(received())) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

PeerBytes peer_state_data(uint8_t player_id, uint8_t mode) {
    PacketStateData s{};
    s.player_id = player_id;
    s.fog = {0xE0, 0xC0, 0x80};  // blue, green, red
    s.team_colour[0] = {255, 0, 0};
    s.team_colour[1] = {0, 255, 0};
    std::strcpy(s.team_name[0], "Blue");
    std::strcpy(s.team_name[1], "Green");
    s.mode = mode;
    s.ctf.capture_limit = 10;
    s.tc.count = 1;
    uint8_t buf[256];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, s);
    return PeerBytes(buf, buf + w.size);
}

PeerBytes peer_zlib(const PeerBytes& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // The bound is the worst case for this input size, so the compression cannot run out of room;
    // the buffer is cut to the real length afterwards.
    PeerBytes out(libdeflate_zlib_compress_bound(c, data.size()));
    size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

PeerBytes peer_vxl_of_seed(uint32_t seed) {
    MapStore store{};
    mapgen_generate(&store, seed);
    PeerBytes out;
    mapstore_write_vxl_memory(&store, out);
    mapstore_free(&store);
    return out;
}

const PeerBytes& peer_demo_vxl() {
    static const PeerBytes vxl = peer_vxl_of_seed(MAPGEN_DEMO_SEED);
    return vxl;
}

std::vector<RecordedPacket> packets_with_id(const std::vector<RecordedPacket>& all, uint8_t id) {
    std::vector<RecordedPacket> out;
    for (const RecordedPacket& p : all)
        if (p.id == id) out.push_back(p);
    return out;
}

std::function<bool(const std::vector<RecordedPacket>&)> has_packets_with_id(uint8_t id, size_t count) {
    // Captures by value, so the predicate stays valid after this function has returned. A count of
    // 0 holds at once.
    return [id, count](const std::vector<RecordedPacket>& all) { return packets_with_id(all, id).size() >= count; };
}
