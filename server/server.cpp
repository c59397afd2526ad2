#include "server/server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>

#include "base/log.h"
#include "game/grenade.h"
#include "game/player.h"
#include "net/compress.h"
#include "server/bots.h"
#include "server/discovery.h"
#include "server/halfopen.h"
#include "server/internal.h"
#include "server/world.h"
#include "world/map.h"

ServerState server;
const char* const SERVER_TEAM_NAME[2] = {"Blue", "Green"};

static volatile sig_atomic_t stop_requested = 0;
static volatile sig_atomic_t reload_requested = 0;
static bool (*options_reader)(ServerOptions* out) = nullptr;
// Options read again for the next map, and whether the running round is over.
static ServerOptions next_options;
static bool next_pending = false;
static bool round_over = false;
static void change_map();
static std::chrono::steady_clock::time_point start_time;

// Pieces of the map stream per PacketMapChunk.
constexpr size_t MAP_CHUNK_SIZE = 8192;
// What the clients receiving a map share: the pieces the server sends a tick,
// and the commands (about six a piece) that may wait in their outgoing queues
// before their next piece goes out, split evenly between them within the
// bounds below. A client alone gets the map in a few ticks; 32 at once queue
// no more between them than they did with a fixed 64 each.
constexpr int MAP_PIECES_PER_TICK = 512;
constexpr size_t MAP_QUEUE_TOTAL = 2048;
constexpr size_t MAP_QUEUE_MIN = 64, MAP_QUEUE_MAX = 192;
constexpr float MAP_CACHED_TIMEOUT = 5.0f;
// Block edits kept for a client whose map is still on its way.
constexpr size_t PENDING_EDITS_MAX = 50000;
// Packets a client may send per second before it counts as flooding.
constexpr int PACKETS_PER_SECOND_MAX = 1200;
// Disconnect reason codes the client knows.
constexpr uint32_t REASON_WRONG_PROTOCOL = 3;
constexpr uint32_t REASON_FULL = 4;
constexpr uint32_t REASON_SHUTDOWN = 5;
constexpr uint32_t REASON_KICKED = 10;

// Seconds since server_init, from a clock that never goes back, so a change of the system time
// does not upset the timers.
float server_time() {
    std::chrono::duration<float> d = std::chrono::steady_clock::now() - start_time;
    return d.count();
}

void server_request_stop() {
    stop_requested = 1;
}

void server_request_reload() {
    reload_requested = 1;
}

void server_set_options_reader(bool (*reader)(ServerOptions* out)) {
    options_reader = reader;
}

// ---------------------------------------------------------------- sending

bool client_in_game(int slot) {
    ClientState s = server.clients[slot].state;
    return s == CLIENT_READY || s == CLIENT_JOINED;
}

void send_raw(int slot, const uint8_t* data, size_t length) {
    ServerClient& c = server.clients[slot];
    // A slot without a peer takes part in the game like the others; what is sent to it ends here.
    if (c.state == CLIENT_FREE || !c.peer) return;
    ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) {
        log_error("out of memory for a packet to client %d", slot);
        return;
    }
    // ENet takes over the packet when it is queued; after a refusal it still belongs to this
    // function and has to be freed.
    if (enet_peer_send(c.peer, 0, packet) < 0) enet_packet_destroy(packet);
}

void broadcast_raw(const uint8_t* data, size_t length, int except) {
    for (int i = 0; i < server.options.max_players; i++)
        if (i != except && client_in_game(i)) send_raw(i, data, length);
}

// A client still loading receives the map as it was at the offer, so later edits are queued in
// order and advance_transfer sends them afterwards. Clients that are leaving get nothing.
void broadcast_map_edit(const uint8_t* data, size_t length) {
    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (client_in_game(i)) send_raw(i, data, length);
        else if (c.state == CLIENT_MAP_OFFERED || c.state == CLIENT_MAP_SENDING) {
            if (c.pending.size() >= PENDING_EDITS_MAX) {
                kick_client(i, REASON_KICKED, "Map transfer stalled");
                continue;
            }
            c.pending.emplace_back(data, data + length);
        }
    }
}

void send_server_message(int slot, uint8_t type, const char* text) {
    ServerClient& c = server.clients[slot];
    if (type > CHAT_TYPE_SYSTEM && !(c.extensions & EXT_BIG_MESSAGES)) type = CHAT_TYPE_SYSTEM;
    // A system line from player 255 would be taken as a disconnect reason:
    // system lines name the receiver instead.
    PacketChat chat{(uint8_t)slot, type, text};
    send_packet(slot, chat);
}

void broadcast_server_message(uint8_t type, const char* text, int team) {
    for (int i = 0; i < server.options.max_players; i++) {
        if (!client_in_game(i)) continue;
        if (team != -2 && players[i].team != team) continue;
        send_server_message(i, type, text);
    }
}

void kick_client(int slot, uint32_t code, const char* reason) {
    ServerClient& c = server.clients[slot];
    // A second kick does nothing, so the first code and reason stand.
    if (c.state == CLIENT_FREE || c.state == CLIENT_LEAVING) return;
    log_warn("disconnecting client %d (%s): %s", slot, players[slot].name, reason);
    if (c.extensions & EXT_DISCONNECT_TEXT) {
        // Room for 16 characters and the terminator; longer reasons are cut, so "Map transfer
        // stalled" goes out as "Map transfer sta".
        char text[17];
        snprintf(text, sizeof text, "%s", reason);
        PacketChat chat{255, CHAT_TYPE_SYSTEM, text};
        send_packet(slot, chat);
    }
    bool was_joined = c.state == CLIENT_JOINED;
    // The state changes before game_player_left runs, so broadcasts made from there no longer
    // include this client.
    c.state = CLIENT_LEAVING;
    if (was_joined) game_player_left(slot);
    if (c.peer) {
        // The delayed form lets packets already queued, such as the reason, go out first. The slot
        // stays taken until the disconnect event reaches free_slot.
        enet_peer_disconnect_later(c.peer, code);
    } else {
        // Without a peer no disconnect event will come, so the slot is freed on the spot.
        c = ServerClient{};
    }
}

// ---------------------------------------------------------------- slots

static void offer_map(int slot) {
    ServerClient& c = server.clients[slot];
    // The slot holds its own reference: edits during the transfer may drop the cached stream, but
    // the bytes sent must still match the size and CRC announced here.
    c.stream = mapstream_current();
    if (!c.stream) {
        kick_client(slot, REASON_KICKED, "Server error");
        return;
    }
    PacketMapStart start{};
    // This is the compressed size, the number of bytes that will be sent, while the CRC is that of
    // the uncompressed VXL.
    start.map_size = (uint32_t)c.stream->data.size();
    start.has_crc = true;
    start.crc32 = c.stream->crc32;
    start.name = server.map_name;
    send_packet(slot, start);
    c.state = CLIENT_MAP_OFFERED;
    c.offered_at = server.now;
    c.stream_sent = 0;
    c.pending.clear();
}

// Takes the lowest free slot and opens the conversation: version request, extension list, map
// offer. Returns -1 when no slot is free.
static int occupy_slot(ENetPeer* peer, int protocol) {
    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (c.state != CLIENT_FREE) continue;
        c = ServerClient{};
        // Has to come before the first send, because send_raw drops packets for a free slot.
        c.state = CLIENT_MAP_OFFERED;
        c.peer = peer;
        c.protocol = protocol;
        c.connected_at = server.now;
        c.packet_window_start = server.now;
        game_reset_player(i);

        uint8_t version_request = PACKET_VERSION_REQUEST;
        send_raw(i, &version_request, 1);
        // What this server uses beyond the base protocol: the big centre
        // messages and the disconnect reason as text.
        PacketExtensionInfo ext{};
        ext.count = 2;
        ext.entries[0] = {0xC1, 1};
        ext.entries[1] = {0xC2, 1};
        send_packet(i, ext);
        offer_map(i);
        return i;
    }
    return -1;
}

// A kicked client is already in CLIENT_LEAVING, and kick_client has called game_player_left for
// it, so the test on CLIENT_JOINED keeps that from happening twice.
static void free_slot(int slot) {
    ServerClient& c = server.clients[slot];
    if (c.state == CLIENT_JOINED) game_player_left(slot);
    c = ServerClient{};
    game_reset_player(slot);
}

// Takes a slot that has no connection; its packets come in through calls to server_receive.
// Returns -1 when the server is full.
int server_attach_client(int protocol) {
    return occupy_slot(nullptr, protocol);
}

void server_detach_client(int slot) {
    if (slot >= 0 && slot < SERVER_MAX_PLAYERS) free_slot(slot);
}

// Counts clients that are still loading or leaving too, so a kicked client keeps its place until
// its slot is freed.
static int player_count() {
    int n = 0;
    for (int i = 0; i < server.options.max_players; i++)
        if (server.clients[i].state != CLIENT_FREE) n++;
    return n;
}

// ---------------------------------------------------------------- receiving

static void handle_version_reply(int slot, const uint8_t* payload, size_t length) {
    PacketVersionReply v;
    if (!packet_read(payload, length, &v)) {
        kick_client(slot, REASON_KICKED, "Bad version reply");
        return;
    }
    char text[PacketVersionReply::text_size + 1];
    // Bytes outside printable ASCII become question marks, so the client's text cannot bring line
    // breaks or control codes into the log.
    for (size_t i = 0; i < PacketVersionReply::text_size; i++) {
        char ch = v.text[i];
        text[i] = ch >= 32 && ch < 127 ? ch : '?';
    }
    text[PacketVersionReply::text_size] = 0;
    log_info("client %d version: '%c' %u.%u.%u \"%s\"", slot, v.client >= 32 && v.client < 127 ? v.client : '?',
             v.major, v.minor, v.revision, text);
}

static void handle_extension_info(int slot, const uint8_t* payload, size_t length) {
    PacketExtensionInfo ext;
    if (!packet_read(payload, length, &ext)) {
        kick_client(slot, REASON_KICKED, "Bad extension info");
        return;
    }
    ServerClient& c = server.clients[slot];
    // A repeated packet replaces the earlier list instead of adding to it.
    c.extensions = 0;
    for (int i = 0; i < ext.count; i++) {
        log_info("client %d supports extension 0x%02X version %u", slot, ext.entries[i].id,
                 ext.entries[i].version);
        if (ext.entries[i].id == 0x00) c.extensions |= EXT_PLAYER_PROPERTIES;
        if (ext.entries[i].id == 0xC1) c.extensions |= EXT_BIG_MESSAGES;
        if (ext.entries[i].id == 0xC2) c.extensions |= EXT_DISCONNECT_TEXT;
    }
    if (ext.count == 0) log_info("client %d supports no extensions", slot);
}

static void handle_map_cached(int slot, const uint8_t* payload, size_t length) {
    ServerClient& c = server.clients[slot];
    PacketMapCached cached;
    if (!packet_read(payload, length, &cached) || cached.cached > 1) {
        kick_client(slot, REASON_KICKED, "Bad map answer");
        return;
    }
    if (c.state != CLIENT_MAP_OFFERED) return;  // a late answer after the time-out
    if (cached.cached) {
        log_info("client %d has the map cached", slot);
        // With the whole stream marked as sent, the next advance_transfer sends no pieces and goes
        // straight on to the state data.
        c.stream_sent = c.stream->data.size();
    }
    c.state = CLIENT_MAP_SENDING;
}

void server_receive(int slot, const uint8_t* data, size_t length) {
    if (slot < 0 || slot >= SERVER_MAX_PLAYERS || length == 0) return;
    ServerClient& c = server.clients[slot];
    if (c.state == CLIENT_FREE || c.state == CLIENT_LEAVING) return;

    // Fixed windows: the count starts again with the first packet that comes a second or more
    // after the window began. Within one window the 1200th packet still passes and the 1201st gets
    // the client kicked. Packets of every type count, as this happens before the id is read.
    if (server.now - c.packet_window_start >= 1.0f) {
        c.packet_window_start = server.now;
        c.packet_window_count = 0;
    }
    if (++c.packet_window_count > PACKETS_PER_SECOND_MAX) {
        kick_client(slot, REASON_KICKED, "Flooding");
        return;
    }

    uint8_t id = data[0];
    const uint8_t* payload = data + 1;
    size_t n = length - 1;
    switch (id) {
    case PACKET_VERSION_REPLY: handle_version_reply(slot, payload, n); return;
    case PACKET_EXTENSION_INFO: handle_extension_info(slot, payload, n); return;
    case PACKET_MAP_CACHED: handle_map_cached(slot, payload, n); return;
    case PACKET_HANDSHAKE_REPLY: return;  // no handshake is ever requested
    case PACKET_PLAYER_INFO: {
        PacketPlayerInfo info;
        if (!packet_read(payload, n, &info)) {
            kick_client(slot, REASON_KICKED, "Bad join request");
            return;
        }
        // A well-formed request that arrives before the map is complete is ignored without a kick.
        // One from a client already in the game is passed on as well.
        if (c.state == CLIENT_READY || c.state == CLIENT_JOINED) game_handle_join(slot, info);
        return;
    }
    case PACKET_POSITION:
    case PACKET_ORIENTATION:
    case PACKET_INPUT_KEYS:
    case PACKET_FIRE_BUTTONS:
    case PACKET_HIT_REPORT:
    case PACKET_GRENADE:
    case PACKET_HELD_TOOL:
    case PACKET_BLOCK_COLOUR:
    case PACKET_BLOCK_EDIT:
    case PACKET_BLOCK_LINE:
    case PACKET_CHAT:
    case PACKET_RELOAD:
    case PACKET_CHANGE_TEAM:
    case PACKET_CHANGE_WEAPON:
        // Game packets before the join (or during a map change) are stale,
        // not hostile: they are dropped.
        if (c.state == CLIENT_JOINED) game_handle_packet(slot, id, payload, n);
        return;
    default:
        log_warn("client %d sent packet id %u (%zu bytes), which clients never send", slot, id, n);
        kick_client(slot, REASON_KICKED, "Invalid packet");
        return;
    }
}

// ---------------------------------------------------------------- map transfer

// Sends the next piece of a client's map when it is receiving one and its
// outgoing queue holds no more than `queue_limit` commands; returns whether
// it sent one.
static bool send_map_piece(int slot, size_t queue_limit) {
    ServerClient& c = server.clients[slot];
    if (c.state != CLIENT_MAP_SENDING) return false;
    const std::vector<uint8_t>& data = c.stream->data;
    if (c.stream_sent >= data.size()) return false;
    if (c.peer && enet_list_size(&c.peer->outgoingCommands) > queue_limit) return false;
    size_t n = std::min(MAP_CHUNK_SIZE, data.size() - c.stream_sent);
    uint8_t buffer[MAP_CHUNK_SIZE + 1];
    buffer[0] = PACKET_MAP_CHUNK;
    memcpy(buffer + 1, data.data() + c.stream_sent, n);
    send_raw(slot, buffer, n + 1);
    c.stream_sent += n;
    return true;
}

// The tick's map pieces, one client after another, one piece each round, so
// every client receiving a map gets its share; the first client served moves
// on every tick.
static void send_map_pieces() {
    int players = server.options.max_players;
    if (players <= 0) return;
    size_t receiving = 0;
    for (int i = 0; i < players; i++) receiving += server.clients[i].state == CLIENT_MAP_SENDING;
    if (receiving == 0) return;
    const size_t queue_limit = std::clamp(MAP_QUEUE_TOTAL / receiving, MAP_QUEUE_MIN, MAP_QUEUE_MAX);
    int budget = MAP_PIECES_PER_TICK;
    for (bool sent = true; sent && budget > 0;) {
        sent = false;
        for (int k = 0; k < players && budget > 0; k++) {
            int slot = (int)((server.ticks + (uint64_t)k) % (uint64_t)players);
            if (send_map_piece(slot, queue_limit)) {
                sent = true;
                budget--;
            }
        }
    }
}

static void advance_transfer(int slot) {
    ServerClient& c = server.clients[slot];
    if (c.state == CLIENT_MAP_OFFERED && server.now - c.offered_at > MAP_CACHED_TIMEOUT) {
        log_info("client %d did not answer the map offer; sending the map", slot);
        c.state = CLIENT_MAP_SENDING;
    }
}

static void finish_transfer(int slot) {
    ServerClient& c = server.clients[slot];
    if (c.state != CLIENT_MAP_SENDING) return;
    const std::vector<uint8_t>& data = c.stream->data;
    if (c.stream_sent < data.size()) return;

    game_send_state(slot);
    for (const auto& edit : c.pending) send_raw(slot, edit.data(), edit.size());
    c.pending.clear();
    c.stream.reset();
    c.state = CLIENT_READY;
    log_info("client %d has the map (%zu bytes)", slot, data.size());
    if (server.options.auto_join >= 0) game_auto_join(slot, server.options.auto_join);
}

void server_tick(float now) {
    server.now = now;
    server.ticks++;
    for (int i = 0; i < server.options.max_players; i++) advance_transfer(i);
    send_map_pieces();
    for (int i = 0; i < server.options.max_players; i++) finish_transfer(i);
    bots_tick(now);
    game_tick(now);
    if (next_pending && (round_over || player_count() == bots_count())) change_map();  // at once while only bots play
    round_over = false;
}

// ---------------------------------------------------------------- the host

static DiscoveryInfo discovery_info() {
    // discovery_init is given this function rather than a finished record, so the player count is
    // taken anew at each call.
    DiscoveryInfo info;
    info.name = server.options.name;
    info.game_mode = server.options.mode == GAMEMODE_TC ? "tc" : "ctf";
    info.map = server.map_name;
    info.players_current = player_count();
    info.players_max = server.options.max_players;
    return info;
}

static void handle_connect(ENetPeer* peer, uint32_t protocol) {
    char ip[64] = "?";
    enet_address_get_host_ip(&peer->address, ip, sizeof ip);
    bool accepted = protocol == 3 || (protocol == 4 && server.options.accept_protocol4);
    if (!accepted) {
        log_info("refusing %s:%u: protocol version %u", ip, peer->address.port, protocol);
        enet_peer_disconnect(peer, REASON_WRONG_PROTOCOL);
        return;
    }
    // A human connecting to a server full of bots takes a bot's slot.
    if (player_count() >= server.options.max_players) bots_make_room();
    int slot = player_count() < server.options.max_players ? occupy_slot(peer, (int)protocol) : -1;
    if (slot < 0) {
        log_info("refusing %s:%u: server full", ip, peer->address.port);
        enet_peer_disconnect(peer, REASON_FULL);
        return;
    }
    peer->data = (void*)(intptr_t)(slot + 1);
    log_info("client %d connected from %s:%u (protocol %u)", slot, ip, peer->address.port, protocol);
}

static int peer_slot(ENetPeer* peer) {
    return (int)(intptr_t)peer->data - 1;
}

static void handle_event(const ENetEvent& event) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: handle_connect(event.peer, event.data); break;
    case ENET_EVENT_TYPE_RECEIVE: {
        int slot = peer_slot(event.peer);
        if (slot >= 0) server_receive(slot, event.packet->data, event.packet->dataLength);
        // A received packet belongs to whoever takes the event, so it is freed here even when no
        // slot matched.
        enet_packet_destroy(event.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        int slot = peer_slot(event.peer);
        if (slot >= 0) {
            log_info("client %d (%s) disconnected", slot, players[slot].name);
            free_slot(slot);
        }
        // ENet uses its peers again: an old number left here would tie a later, refused connection
        // to somebody else's slot.
        event.peer->data = nullptr;
        break;
    }
    default: break;
    }
}

// Loads the options' map file or generates the map of their seed, names it
// and places the game mode's objects on it. False (the map untouched) when
// the file cannot be loaded.
static bool load_map(const ServerOptions& options) {
    std::string name;
    if (!options.map_path.empty()) {
        if (!world_load_file(options.map_path)) return false;
        std::string base = options.map_path.substr(options.map_path.find_last_of('/') + 1);
        size_t dot = base.rfind('.');
        name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    } else {
        world_generate(options.seed);
        name = "generated-" + std::to_string(options.seed);
    }
    if (name.size() > 20) name.resize(20);
    server.map_name = name;
    modes_init();
    return mapstream_current() != nullptr;
}

void server_set_next_options(const ServerOptions& options) {
    next_options = options;
    next_pending = true;
    log_info("options read again: they take effect with the next map");
}

void server_round_ended() {
    round_over = true;
}

// The next map: the new options (but for those that need a restart), the map
// they name, and every client offered it from the start; joined players
// choose their team again once they have it.
static void change_map() {
    ServerOptions next = next_options;
    next_pending = false;
    round_over = false;
    const ServerOptions& now = server.options;
    if (next.port != now.port || next.bind != now.bind || next.max_players != now.max_players ||
        next.register_at != now.register_at || next.heartbeat_seconds != now.heartbeat_seconds)
        log_warn("port, bind, max-players, register and heartbeat keep their values until a restart");
    next.port = now.port;
    next.bind = now.bind;
    next.max_players = now.max_players;
    next.register_at = now.register_at;
    next.heartbeat_seconds = now.heartbeat_seconds;
    if (!load_map(next)) {
        log_error("the next map could not be loaded; the game goes on with map %s", server.map_name.c_str());
        return;
    }
    server.options = next;
    bots_init();  // the bots leave; the quota brings them back on the new map
    grenades_server_clear();
    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (c.state == CLIENT_FREE || c.state == CLIENT_LEAVING) continue;
        c.respawn_pending = false;
        game_reset_player(i);
        offer_map(i);
    }
    log_info("next map %s: %s, \"%s\"", server.map_name.c_str(),
             server.options.mode == GAMEMODE_TC ? "territory control" : "capture the intel",
             server.options.name.c_str());
}

bool server_init(const ServerOptions& options, bool network) {
    start_time = std::chrono::steady_clock::now();
    server.options = options;
    server.now = 0;
    server.ticks = 0;
    server.stopping = false;
    for (auto& c : server.clients) c = ServerClient{};

    map_init();
    world_floating_init();
    players_reset();
    local_player_id = 255;  // the server has no local player; slot 255 stays empty
    next_pending = false;
    round_over = false;
    if (!load_map(options)) return false;
    bots_init();

    if (!network) return true;
    if (enet_initialize() != 0) {
        log_error("ENet could not be initialised");
        return false;
    }
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = (enet_uint16)options.port;
    if (!options.bind.empty() && enet_address_set_host_ip(&address, options.bind.c_str()) != 0) {
        log_error("bad bind address '%s'", options.bind.c_str());
        return false;
    }
    // Peers beyond the player limit, so that a full server can still answer
    // with "Server full" instead of staying silent, and newcomers find room
    // beside handshakes under way (the half-open guard bounds those).
    server.host = enet_host_create(&address, (size_t)options.max_players * 2 + 32, 1, 0, 0);
    if (!server.host) {
        log_error("cannot open UDP port %d", options.port);
        return false;
    }
    // Clients send small packets; nothing they send may make ENet buffer
    // megabytes on their behalf. The largest packets sent are map pieces.
    server.host->maximumPacketSize = 64 * 1024;
    server.host->maximumWaitingData = 1024 * 1024;
    if (compress_attach(server.host) != 0) {
        log_error("ENet range coder unavailable");
        return false;
    }
    discovery_init(server.host, options.port, discovery_info);
    halfopen_init(server.host, server_time);
    if (!options.register_at.empty() && !discovery_register(options.register_at, (float)options.heartbeat_seconds))
        return false;
    log_info("LAN server \"%s\" ready: %s on port %d, map %s, up to %d players", options.name.c_str(),
             options.mode == GAMEMODE_TC ? "territory control" : "capture the intel", options.port,
             server.map_name.c_str(), options.max_players);
    return true;
}

static void service(uint32_t timeout_ms) {
    ENetEvent event;
    // Only this first call may wait. The calls inside the loop use a timeout of 0, so they take
    // what is already there and return.
    int r = enet_host_service(server.host, &event, timeout_ms);
    while (r > 0) {
        // Packets are judged by the time they are handled, not by the last
        // tick: a server that was kept waiting for the CPU would otherwise take
        // packets sent far enough apart as too quick (builds, shots, swings).
        server.now = std::max(server.now, server_time());
        handle_event(event);
        r = enet_host_service(server.host, &event, 0);
    }
    if (r < 0) log_warn("ENet service failed");
}

// Says goodbye to everyone, gives the disconnects two seconds to complete, then closes the host by
// force if need be.
static void shutdown_host() {
    log_info("shutting down: disconnecting everyone");
    for (int i = 0; i < server.options.max_players; i++) {
        ServerClient& c = server.clients[i];
        if (c.state == CLIENT_FREE || !c.peer) continue;
        if (client_in_game(i)) send_server_message(i, CHAT_TYPE_BIG_BEEP2, "Server shutting down");
        if (c.extensions & EXT_DISCONNECT_TEXT) {
            PacketChat chat{255, CHAT_TYPE_SYSTEM, "Server shutdown"};
            send_packet(i, chat);
        }
        enet_peer_disconnect_later(c.peer, REASON_SHUTDOWN);
        // From here on server_receive ignores the client, while the slot stays taken until its
        // disconnect event, which is what the loop below waits for.
        c.state = CLIENT_LEAVING;
    }
    float deadline = server_time() + 2.0f;
    // ENet sends and receives only while it is serviced, so the farewells and their confirmations
    // depend on this loop. Each disconnect event frees a slot, and the loop ends early when none
    // is left.
    while (player_count() > 0 && server_time() < deadline) {
        server.now = server_time();
        service(20);
    }
    // Whoever has not confirmed by now is dropped without further notice.
    for (int i = 0; i < SERVER_MAX_PLAYERS; i++)
        if (server.clients[i].peer) enet_peer_reset(server.clients[i].peer);
    // Discovery was given the host in server_init, so it is closed before the host is destroyed.
    discovery_close();
    enet_host_destroy(server.host);
    server.host = nullptr;
    enet_deinitialize();
}

void server_run() {
    const float step = 1.0f / 60.0f;
    float next_tick = server_time();
    while (!stop_requested) {
        if (reload_requested) {
            reload_requested = 0;
            ServerOptions options;
            if (!options_reader)
                log_warn("SIGHUP: no options file to read again");
            else if (options_reader(&options))
                server_set_next_options(options);
        }
        float now = server_time();
        float wait = next_tick - now;
        service(wait > 0 ? (uint32_t)(wait * 1000.0f) : 0);
        discovery_poll();
        halfopen_tick();
        now = server_time();
        discovery_heartbeat(now);
        if (now - next_tick > 0.25f) next_tick = now;  // after a stall, do not race to catch up
        while (now >= next_tick) {
            server_tick(next_tick);
            next_tick += step;
        }
        enet_host_flush(server.host);
    }
    shutdown_host();
    log_info("server stopped");
}
