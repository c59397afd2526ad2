#include "net/network.h"

#include <enet/enet.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/clock.h"
#include "game/session.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/extensions.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "game/chat.h"
#include "world/chunk.h"

// ---------------------------------------------------------------- state

int network_connected = 0;
int network_spawned = 0;
int network_packets_received = 0;
char network_disconnect_reason[20] = "";
static void (*disconnect_hook)() = nullptr;
static void (*receive_observer)(const uint8_t*, size_t) = nullptr;
char network_server_address[256] = "";
DisconnectNotice network_last_disconnect = {0, ""};
TrafficSample network_traffic[NETWORK_TRAFFIC_SAMPLES];
PacketHandler packet_handlers[256];

static ENetHost* host = nullptr;
static ENetPeer* peer = nullptr;
static uint8_t send_buffer[NETWORK_SEND_BUFFER];
static float traffic_rotated_at = 0.0f;
static int was_spawned = 0;

// What was last sent of the local player's state, to send only changes.
static struct {
    uint8_t input_keys;
    uint8_t fire_buttons;
    uint8_t held_tool;
    Vec3f pos;
    float pos_time;
    Vec3f dir;
    float dir_time;
} last_sent;

static const char* const disconnect_reasons[21] = {
    "Unknown",        "Banned",  "Connection limit", "Wrong protocol", "Server full",
    "Server shutdown", "Unknown", "Unknown",          "Unknown",        "Unknown",
    "Kicked",         "Unknown", "Unknown",          "Unknown",        "Unknown",
    "Unknown",        "Unknown", "Unknown",          "Unknown",        "Unknown",
    "Invalid name",
};

const char* network_reason_text(uint32_t code) {
    return code <= 20 ? disconnect_reasons[code] : "Unknown";
}

static void reset_last_sent() {
    last_sent = {};
    last_sent.held_tool = 255;
    was_spawned = 0;
}

// ---------------------------------------------------------------- start-up

// The client's host: one peer, one channel, range coder compression.
static ENetHost* create_host() {
    ENetHost* h = enet_host_create(nullptr, 1, 1, 0, 0);
    if (h && enet_host_compress_with_range_coder(h) != 0) log_error("Could not enable the range coder");
    return h;
}

// ENet is initialised once, by the early connection or by network_init.
static bool enet_ready = false;

static void fill_handler_table() {
    std::memset(packet_handlers, 0, sizeof packet_handlers);
    packet_handlers[PACKET_STATE_DATA] = read_PacketStateData;
    packet_handlers[PACKET_MAP_START] = read_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    packet_handlers[PACKET_HANDSHAKE_REQUEST] = read_PacketHandshakeRequest;
    packet_handlers[PACKET_VERSION_REQUEST] = read_PacketVersionRequest;
    packet_handlers[PACKET_EXTENSION_INFO] = read_PacketExtensionInfo;
    handlers_register(packet_handlers);
    reset_last_sent();
    tools_outbox = tools_outbox_network();
}

void network_init() {
    // An early connection (start-up, a server on the command line) has done
    // all of it already and owns the host until network_connect.
    if (enet_ready) return;
    if (enet_initialize() != 0) {
        log_fatal("Could not initialise ENet");
        exit(1);
    }
    host = create_host();
    if (!host) {
        log_fatal("Could not create the network host");
        exit(1);
    }
    enet_ready = true;
    fill_handler_table();
}

static void early_stop();
static bool early_running();

void network_shutdown() {
    early_stop();
    network_disconnect();
    if (host) enet_host_destroy(host);
    host = nullptr;
    enet_deinitialize();
}

// ---------------------------------------------------------------- addresses

int network_parse_address(const char* address, char* host_out, size_t host_size, int* port) {
    if (!address || !host_out || host_size == 0) return 0;
    const char* scheme = std::strstr(address, "tqn://");
    if (!scheme) return 0;
    const char* rest = scheme + 6;
    const char* colon = std::strchr(rest, ':');
    long number = NETWORK_DEFAULT_PORT;
    if (colon) {
        // A port that does not fit 16 bits would wrap to another port.
        char* end = nullptr;
        errno = 0;
        number = std::strtol(colon + 1, &end, 10);
        if (errno == ERANGE || number < 1 || number > 65535) return 0;
    }
    *port = int(number);

    if (std::strchr(rest, '.')) {
        size_t len = colon ? static_cast<size_t>(colon - rest) : std::strlen(rest);
        if (len > host_size - 1) len = host_size - 1;
        std::memcpy(host_out, rest, len);
        host_out[len] = 0;
    } else {
        // A number above 32 bits would wrap into some other address (a long
        // one into the broadcast address).
        uint64_t n = 0;
        for (const char* s = rest; *s >= '0' && *s <= '9'; s++) {
            n = n * 10u + uint64_t(*s - '0');
            if (n > 0xFFFFFFFFu) return 0;
        }
        std::snprintf(host_out, host_size, "%i.%i.%i.%i", int(n & 255), int((n >> 8) & 255),
                      int((n >> 16) & 255), int(n >> 24));
    }
    return 1;
}

bool network_host_is_unicast(uint32_t host) {
    uint32_t first = ntohl(host) >> 24;
    // "This network" (0/8, 0.0.0.0 among it), multicast (224/4) and the
    // reserved block with the broadcast address (240/4).
    return first != 0 && first < 224;
}

int network_resolve_address(const char* address, bool lookup, uint32_t* host, uint16_t* port) {
    if (!address || !std::strstr(address, "tqn://")) return ADDRESS_NONE;
    char name[256];
    int number = 0;
    if (!network_parse_address(address, name, sizeof name, &number)) return ADDRESS_INVALID;
    ENetAddress resolved{};
    if (enet_address_set_host_ip(&resolved, name) != 0) {
        if (!lookup) return ADDRESS_NAME;
        if (enet_address_set_host(&resolved, name) != 0) return ADDRESS_UNRESOLVED;
    }
    if (!network_host_is_unicast(resolved.host)) return ADDRESS_INVALID;
    *host = resolved.host;
    *port = uint16_t(number);
    return ADDRESS_OK;
}

int network_canonical_address(const char* address, char* out, size_t size) {
    char name[256];
    int port = 0;
    if (!network_parse_address(address, name, sizeof name, &port)) return 0;
    ENetAddress literal{};
    if (enet_address_set_host_ip(&literal, name) == 0) {
        uint32_t h = ntohl(literal.host);
        std::snprintf(out, size, "tqn://%u.%u.%u.%u:%i", h >> 24, h >> 16 & 255, h >> 8 & 255, h & 255, port);
    } else {
        std::snprintf(out, size, "tqn://%s:%i", name, port);
    }
    return 1;
}

// ---------------------------------------------------------------- connecting

static void reset_peer() {
    if (peer) enet_peer_reset(peer);
    peer = nullptr;
}

// What every attempt starts from: not spawned, no traffic, no reason.
static void clear_attempt_state() {
    network_spawned = 0;
    std::memset(network_traffic, 0, sizeof network_traffic);
    network_disconnect_reason[0] = 0;
}

// Events of the connection received by the early thread and not handled
// there, in their order: network_update handles them before anything else.
struct KeptEvent {
    bool disconnect;
    uint32_t reason;               // a disconnect's data
    std::vector<uint8_t> packet;   // a received packet's bytes
};
static std::deque<KeptEvent> kept;

// First half of an attempt: a fresh host and the connection request.
static int attempt_open(const ENetAddress& address, uint32_t version) {
    clear_attempt_state();
    kept.clear();
    // Each attempt starts from a fresh host on a new local port. A late packet
    // of the previous connection (a refused version is retried at once, and
    // the refusal may be sent again before our acknowledgement arrives) would
    // otherwise reach the new connection while it is being set up and end it.
    ENetHost* fresh = create_host();
    if (!fresh) {
        log_error("Could not create the network host");
        return 0;
    }
    reset_peer();
    if (host) enet_host_destroy(host);
    host = fresh;
    peer = enet_host_connect(host, &address, 1, version);
    return peer != nullptr;
}

// The attempt under way, advanced by network_update: waiting for the answer
// to the request, then the one-second trial in which a server that refuses
// the protocol version drops the client. A refused or unanswered version 3
// is followed by version 4.
enum AttemptPhase { PHASE_NONE, PHASE_ANSWER, PHASE_TRIAL };
static struct {
    AttemptPhase phase = PHASE_NONE;
    ENetAddress server{};
    uint32_t version = 0;
    std::chrono::steady_clock::time_point requested;
    float trial_start = 0;
    int status = CONNECT_IDLE;
    char failure[64] = "";
} attempt;

constexpr double ANSWER_WAIT_MS = 2500;

static void attempt_fail(const char* why) {
    attempt.phase = PHASE_NONE;
    attempt.status = CONNECT_FAILED;
    std::snprintf(attempt.failure, sizeof attempt.failure, "%s", why);
}

// Sends the request for `version`; the answer is waited for from `requested`.
static void attempt_request(uint32_t version, std::chrono::steady_clock::time_point requested) {
    attempt.version = version;
    attempt.requested = requested;
    if (!attempt_open(attempt.server, version)) {
        attempt_fail("No response");
        return;
    }
    attempt.phase = PHASE_ANSWER;
}

// The next protocol version after one that failed, or the end.
static void attempt_next(const char* why) {
    if (attempt.version == 3) {
        attempt_request(4, std::chrono::steady_clock::now());
    } else {
        attempt_fail(why);
        network_connected = 0;
    }
}

// The trial of a connection just made; one the early thread made has its
// counts already.
static void attempt_begin_trial(bool fresh = true) {
    if (fresh) {
        network_packets_received = 0;
        network_connected = 1;
        reset_last_sent();
    }
    attempt.phase = PHASE_TRIAL;
    attempt.trial_start = window_time();
    traffic_rotated_at = attempt.trial_start;
}

static void attempt_unanswered() {
    hud_message_show("No response", CHAT_RED, 3.0f);
    reset_peer();
}

// Without blocking: the connect event starts the trial; anything else, or
// nothing within 2500 ms of the request, is no answer.
static void attempt_await_answer() {
    ENetEvent event;
    int got = enet_host_service(host, &event, 0);
    if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        attempt_begin_trial();
        return;
    }
    if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    double waited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - attempt.requested).count();
    if (got != 0 || waited >= ANSWER_WAIT_MS) {
        attempt_unanswered();
        attempt_next("No response");
    }
}

// After the packets of this update were dispatched: a dropped connection is
// a refused version; the first game packet, or a second without a drop, is
// success. Packets are dispatched meanwhile (the map may start).
static void attempt_check_trial(const char* dropped_reason) {
    if (!network_connected) {
        reset_peer();
        attempt_next(dropped_reason);
    } else if (network_packets_received > 0 || window_time() - attempt.trial_start >= 1.0f) {
        attempt.phase = PHASE_NONE;
        attempt.status = CONNECT_DONE;
    }
}

int network_connect_status() { return attempt.status; }

const char* network_connect_failure() { return attempt.failure; }

// Runs the attempt to its end, for the callers that wait for it.
static int attempt_finish() {
    while (attempt.phase != PHASE_NONE) {
        network_update();
        if (attempt.phase != PHASE_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return attempt.status == CONNECT_DONE;
}

// ---------------------------------------------------------------- the early connection
//
// Making the window and the GL context takes longer than a server needs to
// send the map, and a server sends it only once the client has answered its
// map start. So a server named on the command line is connected to before the
// window exists: a thread of this module makes the first attempt (version 3)
// and services the host until network_connect takes the connection over at
// the end of start-up. While the main thread makes the window and the context
// (which touch no game state), the thread handles the packets that only answer
// the server or collect the map: handshake, version request, extension info, a
// map start the cache does not hold, map chunks. Their log lines are held and
// come out after "Connecting to", where they would be without the thread.
// Anything else, everything after it and everything after network_early_hold
// is kept for network_update to handle on the main thread, in order.

namespace {

constexpr size_t KEPT_MAX = size_t(64) << 20;  // the thread stops receiving beyond this

enum EarlyOutcome {
    EARLY_UNRESOLVED,  // the name did not resolve
    EARLY_INVALID,     // the address is no single machine's
    EARLY_NO_PEER,     // ENet gave no peer for the request
    EARLY_UNANSWERED,  // something other than the connect event came
    EARLY_WAITING,     // taken over before the answer came
    EARLY_CONNECTED,
};

struct EarlyConnection {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex dispatch_lock;  // held while the thread handles a packet
    bool dispatching = true;   // under dispatch_lock
    char address[256] = "";
    // Written by the thread, read by the main thread once it has joined it.
    EarlyOutcome outcome = EARLY_WAITING;
    ENetAddress server{};
    char host_name[256] = "";
    std::chrono::steady_clock::time_point requested;
    std::vector<std::vector<uint8_t>> handled;  // packets handled there, for the observer
    std::vector<size_t> held_before;            // held log lines before each of them
    size_t kept_bytes = 0;

    void join() {
        if (!thread.joinable()) return;
        stop = true;
        // An exit from the thread itself (an allocation failure) cannot wait for itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    ~EarlyConnection() { join(); }
};

EarlyConnection early;

bool handles_early(const uint8_t* data, size_t length) {
    switch (data[0]) {
    case PACKET_HANDSHAKE_REQUEST:
    case PACKET_VERSION_REQUEST:
    case PACKET_EXTENSION_INFO:
    case PACKET_MAP_CHUNK:
        return true;
    case PACKET_MAP_START:
        return !maptransfer_cache_holds(data + 1, length - 1);
    default:
        return false;
    }
}

void keep_packet(const uint8_t* data, size_t length) {
    kept.push_back(KeptEvent{false, 0, std::vector<uint8_t>(data, data + length)});
    // Counted with what each kept packet costs besides its bytes, so a flood
    // of tiny packets is bounded too.
    early.kept_bytes += length + sizeof(KeptEvent) + 32;
}

void early_received(const uint8_t* data, size_t length) {
    if (length > 0 && kept.empty()) {
        std::lock_guard<std::mutex> guard(early.dispatch_lock);
        if (early.dispatching && handles_early(data, length)) {
            early.held_before.push_back(log_held_count());
            early.handled.emplace_back(data, data + length);
            network_traffic[0].received += static_cast<int32_t>(length);
            network_dispatch(data, length);
            network_packets_received++;
            return;
        }
    }
    keep_packet(data, length);
}

void early_run() {
    log_hold_begin();
    maptransfer_close_cache_on_this_thread();
    if (enet_address_set_host(&early.server, early.host_name) != 0) {
        early.outcome = EARLY_UNRESOLVED;
        return;
    }
    if (!network_host_is_unicast(early.server.host)) {
        early.outcome = EARLY_INVALID;
        return;
    }
    early.requested = std::chrono::steady_clock::now();
    if (!attempt_open(early.server, 3)) {
        early.outcome = EARLY_NO_PEER;
        return;
    }
    // The answer is waited for in short steps, so a take-over is not held up.
    ENetEvent event;
    for (;;) {
        if (early.stop) return;  // still EARLY_WAITING
        double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  early.requested).count();
        if (waited >= 2500) {
            early.outcome = EARLY_UNANSWERED;
            return;
        }
        int got = enet_host_service(host, &event, 2);
        if (got == 0) continue;
        if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) break;
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        early.outcome = EARLY_UNANSWERED;
        return;
    }
    network_packets_received = 0;
    network_connected = 1;
    reset_last_sent();
    early.outcome = EARLY_CONNECTED;
    while (!early.stop && early.kept_bytes < KEPT_MAX) {
        if (enet_host_service(host, &event, 1) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            early_received(event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            event.peer->data = nullptr;
            kept.push_back(KeptEvent{true, event.data, {}});
            return;  // nothing more comes on this connection
        }
    }
}

// Ends the thread and writes what it held back: each packet it handled goes to
// the receive observer where its log lines end, with the count it had then.
void early_finish() {
    early.join();
    int received = network_packets_received;
    for (size_t i = 0; i < early.handled.size(); i++) {
        log_release_held(early.held_before[i]);
        const std::vector<uint8_t>& packet = early.handled[i];
        if (receive_observer) {
            network_packets_received = int(i);
            receive_observer(packet.data(), packet.size());
        }
        if (packet[0] == PACKET_MAP_START) maptransfer_early_start_seen(packet.data() + 1, packet.size() - 1);
    }
    network_packets_received = received;
    log_hold_end();
    early.handled.clear();
    early.held_before.clear();
}

}  // namespace

static bool early_running() {
    return early.thread.joinable();
}

static void early_stop() {
    if (early.thread.joinable()) early_finish();
}

int network_open_early(const char* address) {
    char host_name[256];
    int port;
    if (early.thread.joinable() || network_connected) return 0;
    if (!network_parse_address(address, host_name, sizeof host_name, &port)) return 0;
    if (!enet_ready) {
        if (enet_initialize() != 0) return 0;  // network_init reports it
        enet_ready = true;
        fill_handler_table();
    }
    // The session begins here, as at every connect. It is the first one, so
    // nothing is forgotten yet; the take-over keeps what the thread handled.
    session_reset();
    early.stop = false;
    early.dispatching = true;
    early.outcome = EARLY_WAITING;
    early.kept_bytes = 0;
    snprintf(early.address, sizeof early.address, "%s", address);
    snprintf(early.host_name, sizeof early.host_name, "%s", host_name);
    early.server.port = static_cast<enet_uint16>(port);
    chunk_map_awaited(1);
    early.thread = std::thread(early_run);
    return 1;
}

void network_early_hold() {
    std::lock_guard<std::mutex> guard(early.dispatch_lock);
    early.dispatching = false;
}

// A name that does not resolve fails like a server that does not answer.
static int connect_unresolved(const char* host_name) {
    clear_attempt_state();
    log_error("Could not resolve %s", host_name);
    hud_message_show("No response", CHAT_RED, 3.0f);
    char why[64];
    std::snprintf(why, sizeof why, "Could not resolve %.40s", host_name);
    attempt_fail(why);
    network_connected = 0;
    return 0;
}

// A number above 32 bits, a port outside 1..65535, or a host that is not one
// machine (0.0.0.0, broadcast, multicast): never connected to.
static int connect_invalid(const char* address) {
    char shown[80];
    std::snprintf(shown, sizeof shown, "%.79s", address);
    for (char* c = shown; *c; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
    log_error("Invalid address: %s", shown);
    hud_message_show("Invalid address", CHAT_RED, 3.0f);
    attempt_fail("Invalid address");
    return 0;
}

// Starts the attempt at a connection opened early, where the early thread
// left it. Returns 0 when it has failed already.
static int take_over_early(const char* host_name) {
    attempt.server = early.server;
    switch (early.outcome) {
    case EARLY_UNRESOLVED:
        return connect_unresolved(host_name);
    case EARLY_INVALID:
        return connect_invalid(early.address);
    case EARLY_CONNECTED:
        attempt.version = 3;
        attempt_begin_trial(false);
        break;
    case EARLY_WAITING:
        attempt.version = 3;
        attempt.phase = PHASE_ANSWER;
        attempt.requested = early.requested;
        break;
    case EARLY_UNANSWERED:
        attempt.version = 3;
        attempt_unanswered();
        attempt_next("No response");
        break;
    case EARLY_NO_PEER:
        attempt.version = 3;
        attempt_next("No response");
        break;
    }
    return attempt.phase != PHASE_NONE;
}

int network_connect_begin(const char* address) {
    if (!address || !std::strstr(address, "tqn://")) return 0;
    network_connect_cancel();
    attempt.status = CONNECT_PENDING;
    attempt.failure[0] = 0;
    char host_name[256];
    int port;
    if (!network_parse_address(address, host_name, sizeof host_name, &port)) return connect_invalid(address);
    log_info("Connecting to %s at port %i", host_name, port);
    snprintf(network_server_address, sizeof network_server_address, "%s", address);
    bool taken_over = early.thread.joinable() && strcmp(early.address, address) == 0;
    early_stop();
    if (taken_over) return take_over_early(host_name);
    chunk_map_awaited(1);
    if (network_connected) network_disconnect();
    // A new session: nothing of the last one is carried over, what the last
    // server said included. (A connection the early thread made began its
    // session when it was opened.)
    session_reset();
    attempt.status = CONNECT_PENDING;
    if (!host) {
        attempt_fail("No network");
        return 0;
    }
    // The name is resolved once for both protocol versions.
    ENetAddress server{};
    if (enet_address_set_host(&server, host_name) != 0) return connect_unresolved(host_name);
    if (!network_host_is_unicast(server.host)) return connect_invalid(address);
    server.port = static_cast<enet_uint16>(port);
    attempt.server = server;
    attempt_request(3, std::chrono::steady_clock::now());
    return attempt.phase != PHASE_NONE;
}

int network_connect(const char* address) {
    if (!network_connect_begin(address)) return 0;
    return attempt_finish();
}

void network_connect_cancel() {
    if (attempt.phase == PHASE_NONE) return;
    bool trial = attempt.phase == PHASE_TRIAL;
    attempt_fail("Cancelled");
    if (trial)
        network_disconnect();
    else
        reset_peer();
}

void network_set_disconnect_hook(void (*hook)()) {
    disconnect_hook = hook;
}

void network_set_receive_observer(void (*observer)(const uint8_t*, size_t)) {
    receive_observer = observer;
}

void network_disconnect() {
    // An early connection is not made yet as far as the rest of start-up
    // knows (the server list's first screen disconnects whatever was up).
    if (early_running()) return;
    kept.clear();
    // An attempt under way ends here too (it would otherwise go on to the
    // next protocol version).
    if (attempt.phase == PHASE_ANSWER) reset_peer();
    if (attempt.phase != PHASE_NONE) attempt_fail("Cancelled");
    if (!network_connected) return;
    if (!peer) {
        network_connected = 0;
        network_spawned = 0;
        return;
    }
    enet_peer_disconnect(peer, 0);
    network_connected = 0;
    network_spawned = 0;
    // At most DISCONNECT_WAIT_MS in all: a server that keeps sending but
    // never confirms would otherwise hold the wait for ever.
    auto start = std::chrono::steady_clock::now();
    ENetEvent event;
    for (;;) {
        double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        int left = int(NETWORK_DISCONNECT_WAIT_MS - waited);
        int got = left > 0 ? enet_host_service(host, &event, enet_uint32(left)) : 0;
        if (got <= 0) {
            if (got == 0) log_warn("The server did not confirm the disconnect within %i ms", NETWORK_DISCONNECT_WAIT_MS);
            reset_peer();
            return;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            peer = nullptr;
            return;
        }
    }
}

// ---------------------------------------------------------------- sending

void (*network_send_observer)(uint8_t id, const uint8_t* payload, size_t length) = nullptr;

void network_send(uint8_t id, const void* payload, size_t length) {
    if (!network_connected) return;
    if (network_send_observer)
        network_send_observer(id, static_cast<const uint8_t*>(payload), length);
    if (!peer) return;
    // A payload too large for the send buffer (only a handshake echo can be)
    // is assembled in a buffer of its own size, so it goes out whole.
    std::vector<uint8_t> large;
    uint8_t* out = send_buffer;
    if (length + 1 > sizeof send_buffer) {
        large.resize(length + 1);
        out = large.data();
    }
    out[0] = id;
    if (length) std::memcpy(out + 1, payload, length);
    network_traffic[0].sent += static_cast<int32_t>(length + 1);
    ENetPacket* packet = enet_packet_create(out, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) {
        log_error("Could not create a packet of %zu bytes", length + 1);
        return;
    }
    if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

// ---------------------------------------------------------------- receiving

void network_dispatch(const uint8_t* data, size_t length) {
    if (length == 0) {
        log_error("Empty packet dropped");
        return;
    }
    if (maptransfer_hold(data, length)) return;  // waits for the map being decoded
    uint8_t id = data[0];
    PacketHandler handler = packet_handlers[id];
    if (id == PACKET_MAP_START) chunk_map_awaited(0);
    if (handler) {
        log_debug("Packet id %i", id);
        handler(data + 1, length - 1);
    } else {
        log_error("Invalid packet id %i, length: %i", id, int(length - 1));
    }
}

static void rotate_traffic(float now) {
    if (now - traffic_rotated_at < 1.0f) return;
    std::memmove(network_traffic + 1, network_traffic,
                 sizeof(TrafficSample) * (NETWORK_TRAFFIC_SAMPLES - 1));
    network_traffic[0] = TrafficSample{0, 0, peer ? int32_t(peer->roundTripTime) : 0};
    traffic_rotated_at = now;
}

static float distance_squared(Vec3f a, Vec3f b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Sends what changed of the local player's input, tool, position and view.
static void send_local_state(float now) {
    Player* p = &players[local_player_id];
    if (network_spawned && !was_spawned) {
        // The server placed the player at the spawn point itself: a player who
        // stays there has nothing to report. The time of the last position
        // stays, so a move right after spawning goes out at once, and a tool
        // already announced is not sent again.
        last_sent.pos = p->pos;
    }
    was_spawned = network_spawned;
    if (!network_spawned || uint8_t(p->team) == 255 || !p->alive) return;
    uint8_t id = local_player_id;

    if (p->input_keys != last_sent.input_keys) {
        network_send_packet(PacketInputKeys{id, p->input_keys});
        last_sent.input_keys = p->input_keys;
    }
    if (p->fire_buttons != last_sent.fire_buttons) {
        network_send_packet(PacketFireButtons{id, uint8_t(p->fire_buttons & 3)});
        last_sent.fire_buttons = p->fire_buttons;
    }
    if (p->held_tool != last_sent.held_tool) {
        network_send_packet(PacketHeldTool{id, p->held_tool});
        last_sent.held_tool = p->held_tool;
    }
    if (now - last_sent.pos_time > 1.0f && distance_squared(p->pos, last_sent.pos) > 0.01f) {
        last_sent.pos_time = now;
        last_sent.pos = p->pos;
        network_send_packet(PacketPosition{internal_point_to_wire({p->pos.x, p->pos.y, p->pos.z})});
    }
    if (now - last_sent.dir_time > 0.05f) {
        Vec3f d = p->orientation, l = last_sent.dir;
        float dot = d.x * l.x + d.y * l.y + d.z * l.z;
        if (dot > 1.0f) dot = 1.0f;
        if (dot < -1.0f) dot = -1.0f;
        if (std::acos(dot) > 0.008726389f) {
            last_sent.dir_time = now;
            last_sent.dir = d;
            network_send_packet(PacketOrientation{internal_dir_to_wire({d.x, d.y, d.z})});
        }
    }
}

// ---------------------------------------------------------------- the tools' messages

static bool tools_connected() {
    return network_connected != 0;
}

static void tools_orientation(Vec3f d) {
    network_send_packet(PacketOrientation{internal_dir_to_wire({d.x, d.y, d.z})});
}

static void tools_fire_buttons(uint8_t buttons) {
    if (buttons == last_sent.fire_buttons) return;
    network_send_packet(PacketFireButtons{local_player_id, uint8_t(buttons & 3)});
    last_sent.fire_buttons = buttons;
}

static void tools_hit(int victim, int part) {
    network_send_packet(PacketHitReport{uint8_t(victim), uint8_t(part)});
}

static void tools_block_edit(int action, BlockCell c) {
    Int3 w = internal_block_to_wire(c.x, c.y, c.z);
    network_send_packet(PacketBlockEdit{local_player_id, uint8_t(action), w.x, w.y, w.z});
}

static void tools_block_line(BlockCell start, BlockCell end) {
    network_send_packet(PacketBlockLine{local_player_id, internal_block_to_wire(start.x, start.y, start.z),
                                        internal_block_to_wire(end.x, end.y, end.z)});
}

static void tools_reload(int magazine, int reserve) {
    network_send_packet(PacketReload{local_player_id, uint8_t(magazine), uint8_t(reserve)});
}

ToolsOutbox tools_outbox_network() {
    return {tools_connected, tools_orientation, tools_fire_buttons, tools_hit,
            tools_block_edit, tools_block_line, tools_reload};
}

static void received(const uint8_t* data, size_t length) {
    network_traffic[0].received += static_cast<int32_t>(length);
    if (receive_observer) receive_observer(data, length);
    network_dispatch(data, length);
    network_packets_received++;
}

// Why the trial's connection was dropped, for the attempt's failure.
static char trial_drop[64];

static void server_disconnected(uint32_t code) {
    const char* reason = network_disconnect_reason[0] ? network_disconnect_reason : network_reason_text(code);
    hud_message_show(reason, CHAT_RED, 10.0f);
    log_error("server disconnected! reason: %s", reason);
    network_connected = 0;
    network_spawned = 0;
    peer = nullptr;
    kept.clear();
    // A drop in the trial is a refused attempt, which goes on with the next
    // version: the screens stay where they are.
    if (attempt.phase == PHASE_TRIAL) {
        std::snprintf(trial_drop, sizeof trial_drop, "%s", reason);
        return;
    }
    network_last_disconnect.serial++;
    std::snprintf(network_last_disconnect.reason, sizeof network_last_disconnect.reason, "%s", reason);
    if (disconnect_hook) disconnect_hook();
}

// The receive part of an update; 0 when the server ended the connection.
static int receive_all() {
    // What the early connection received and left for this thread first.
    while (network_connected && !kept.empty()) {
        KeptEvent e = std::move(kept.front());
        kept.pop_front();
        if (e.disconnect) {
            server_disconnected(e.reason);
            return 0;
        }
        received(e.packet.data(), e.packet.size());
    }
    ENetEvent event;
    while (network_connected && enet_host_service(host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            received(event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            event.peer->data = nullptr;
            server_disconnected(event.data);
            return 0;
        }
    }
    return 1;
}

int network_update() {
    if (attempt.phase == PHASE_ANSWER) attempt_await_answer();
    int kept_connection = 1;
    if (network_connected) {
        float now = window_time();
        rotate_traffic(now);
        kept_connection = receive_all();
        if (kept_connection) send_local_state(now);
    }
    if (attempt.phase == PHASE_TRIAL) attempt_check_trial(trial_drop);
    if (!kept_connection) return 0;
    chunk_flush_dirty();
    return 1;
}
