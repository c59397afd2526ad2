#include "net/network.h"

#include <enet/enet.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/app.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/extensions.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "ui/chat.h"
#include "world/chunk.h"

// ---------------------------------------------------------------- state

int network_connected = 0;
int network_spawned = 0;
int network_packets_received = 0;
char network_disconnect_reason[20] = "";
static void (*disconnect_hook)() = nullptr;
static void (*receive_observer)(const uint8_t*, size_t) = nullptr;
char network_server_address[256] = "";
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

void network_init() {
    if (enet_initialize() != 0) {
        log_fatal("Could not initialise ENet");
        exit(1);
    }
    host = create_host();
    if (!host) {
        log_fatal("Could not create the network host");
        exit(1);
    }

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

void network_shutdown() {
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
    long number = colon ? std::strtol(colon + 1, nullptr, 10) : NETWORK_DEFAULT_PORT;
    *port = number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : int(number);

    if (std::strchr(rest, '.')) {
        size_t len = colon ? static_cast<size_t>(colon - rest) : std::strlen(rest);
        if (len > host_size - 1) len = host_size - 1;
        std::memcpy(host_out, rest, len);
        host_out[len] = 0;
    } else {
        uint32_t n = 0;
        for (const char* s = rest; *s >= '0' && *s <= '9'; s++) n = n * 10u + uint32_t(*s - '0');
        std::snprintf(host_out, host_size, "%i.%i.%i.%i", int(n & 255), int((n >> 8) & 255),
                      int((n >> 16) & 255), int(n >> 24));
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

// One connection attempt with the given protocol version.
static int connect_attempt(const ENetAddress& address, uint32_t version) {
    clear_attempt_state();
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
    enet_host_destroy(host);
    host = fresh;
    peer = enet_host_connect(host, &address, 1, version);
    if (!peer) return 0;

    ENetEvent event;
    int got = enet_host_service(host, &event, 2500);
    if (got <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        hud_message_show("No response", CHAT_RED, 3.0f);
        reset_peer();
        return 0;
    }

    network_packets_received = 0;
    network_connected = 1;
    reset_last_sent();
    traffic_rotated_at = window_time();
    // The one-second trial: a server that refuses this protocol version drops
    // the client within it. Packets are dispatched meanwhile (the map may start).
    float start = window_time();
    while (window_time() - start < 1.0f) {
        if (!network_update()) {
            reset_peer();
            return 0;
        }
        // A server that sends game packets has accepted the version: the
        // frames (and with them the mesh uploads) start at once.
        if (network_packets_received > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

int network_connect(const char* address) {
    char host_name[256];
    int port;
    if (!network_parse_address(address, host_name, sizeof host_name, &port)) return 0;
    log_info("Connecting to %s at port %i", host_name, port);
    snprintf(network_server_address, sizeof network_server_address, "%s", address);
    chunk_map_awaited(1);
    if (network_connected) network_disconnect();
    if (!host) return 0;
    // The name is resolved once for both protocol versions; one that does not
    // resolve fails like a server that does not answer.
    ENetAddress server{};
    if (enet_address_set_host(&server, host_name) != 0) {
        clear_attempt_state();
        log_error("Could not resolve %s", host_name);
        hud_message_show("No response", CHAT_RED, 3.0f);
        network_connected = 0;
        return 0;
    }
    server.port = static_cast<enet_uint16>(port);
    if (connect_attempt(server, 3) || connect_attempt(server, 4)) return 1;
    network_connected = 0;
    return 0;
}

void network_set_disconnect_hook(void (*hook)()) {
    disconnect_hook = hook;
}

void network_set_receive_observer(void (*observer)(const uint8_t*, size_t)) {
    receive_observer = observer;
}

void network_disconnect() {
    if (!network_connected) return;
    if (!peer) {
        network_connected = 0;
        network_spawned = 0;
        return;
    }
    enet_peer_disconnect(peer, 0);
    network_connected = 0;
    network_spawned = 0;
    ENetEvent event;
    for (;;) {
        int got = enet_host_service(host, &event, 3000);
        if (got <= 0) {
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

int network_update() {
    if (network_connected) {
        float now = window_time();
        rotate_traffic(now);

        ENetEvent event;
        while (network_connected && enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                network_traffic[0].received += static_cast<int32_t>(event.packet->dataLength);
                if (receive_observer) receive_observer(event.packet->data, event.packet->dataLength);
                network_dispatch(event.packet->data, event.packet->dataLength);
                network_packets_received++;
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                const char* reason = network_disconnect_reason[0] ? network_disconnect_reason
                                                                  : network_reason_text(event.data);
                hud_message_show(reason, CHAT_RED, 10.0f);
                log_error("server disconnected! reason: %s", reason);
                network_connected = 0;
                network_spawned = 0;
                event.peer->data = nullptr;
                peer = nullptr;
                if (disconnect_hook) disconnect_hook();
                return 0;
            }
        }
        if (network_connected) send_local_state(now);
    }
    chunk_flush_dirty();
    return 1;
}
