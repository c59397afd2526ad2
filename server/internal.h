// State and helpers shared by the server's own modules (server.cpp: slots,
// connections and the join flow; game.cpp: play; modes.cpp: the two game
// modes; grenades.cpp). Not used outside server/. Main thread only.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/bytes.h"
#include "net/packets.h"
#include "server/mapstream.h"
#include "server/options.h"

enum ClientState : uint8_t {
    CLIENT_FREE = 0,
    CLIENT_MAP_OFFERED,  // PacketMapStart sent, waiting for PacketMapCached
    CLIENT_MAP_SENDING,  // streaming PacketMapChunk pieces
    CLIENT_READY,        // state data sent, waiting for the join request
    CLIENT_JOINED,       // in the game (alive, dead or spectating)
    CLIENT_LEAVING,      // disconnect requested, waiting for ENet
};

// Extensions the client listed in its PacketExtensionInfo.
enum : uint8_t {
    EXT_PLAYER_PROPERTIES = 1 << 0,  // 0x00
    EXT_BIG_MESSAGES = 1 << 1,       // 0xC1: chat types 3 to 6
    EXT_DISCONNECT_TEXT = 1 << 2,    // 0xC2: reason as a chat line from player 255
};

struct ServerClient {
    ClientState state;
    ENetPeer* peer;  // null for a slot fed directly (fuzzer)
    int protocol;
    uint8_t extensions;
    float connected_at;

    // Map transfer.
    std::shared_ptr<const MapStream> stream;
    size_t stream_sent;
    float offered_at;
    // Block edits made while the map was on its way, sent after the state.
    std::vector<std::vector<uint8_t>> pending;

    // The player's counters; position and movement live in players[].
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t reserve;
    bool respawn_pending;
    float respawn_at;
    int8_t next_team;
    uint8_t next_weapon;
    float last_restock;

    // Checks on what the client sends. The times of the last build, column
    // dig, swing and throw start long ago: the first of each is never refused
    // as too soon, even right after the server started.
    float last_build = -1e9f;
    float last_column = -1e9f;
    float destroy_window_start;
    int destroy_window_count;
    float hit_window_start;
    int hit_window_count;
    float melee_last = -1e9f;
    float last_grenade = -1e9f;
    float chat_window_start;
    int chat_window_count;
    float packet_window_start;
    int packet_window_count;
    float fall_speed;
    bool bot;  // played by the server itself (bots.cpp); never has a peer
};

struct ServerState {
    ServerOptions options;
    ENetHost* host;
    ServerClient clients[SERVER_MAX_PLAYERS];
    float now;
    uint64_t ticks;
    std::string map_name;
    bool stopping;
};

extern ServerState server;

// Team colours and names as the state data carries them.
constexpr WireColour SERVER_FOG = {255, 232, 128};  // blue, green, red
constexpr WireColour SERVER_TEAM_COLOUR[2] = {{200, 90, 40}, {40, 160, 60}};
extern const char* const SERVER_TEAM_NAME[2];

// ---------------------------------------------------------------- sending

// Sends a whole packet (id byte first), reliable, channel 0.
void send_raw(int slot, const uint8_t* data, size_t length);

// Who receives a broadcast: clients that have the map (ready or joined).
bool client_in_game(int slot);

template <class P>
size_t encode_packet(const P& p, uint8_t* buffer, size_t capacity) {
    buffer[0] = P::id;
    ByteWriter w = bytes_writer(buffer + 1, capacity - 1);
    if (!packet_write(&w, p)) return 0;
    return w.size + 1;
}

template <class P>
void send_packet(int slot, const P& p) {
    uint8_t buffer[512];
    size_t n = encode_packet(p, buffer, sizeof buffer);
    if (n) send_raw(slot, buffer, n);
}

// To every client in the game except `except` (-1: nobody excluded).
void broadcast_raw(const uint8_t* data, size_t length, int except = -1);

template <class P>
void broadcast_packet(const P& p, int except = -1) {
    uint8_t buffer[512];
    size_t n = encode_packet(p, buffer, sizeof buffer);
    if (n) broadcast_raw(buffer, n, except);
}

// Like broadcast_raw, and queued for clients still receiving the map.
void broadcast_map_edit(const uint8_t* data, size_t length);

// A chat line from the server: type 2 as a red line, types 3 to 6 as a big
// centre message (sent as a type 2 line to clients without that extension).
void send_server_message(int slot, uint8_t type, const char* text);
void broadcast_server_message(uint8_t type, const char* text, int team = -2);

// Disconnects the client with a reason code (and, when it understands it,
// the reason as text first) and logs why.
void kick_client(int slot, uint32_t code, const char* reason);

// A team has won the round (modes.cpp): options waiting for the next map
// take effect at the end of this tick.
void server_round_ended();

// ---------------------------------------------------------------- game (game.cpp)

void game_reset_player(int slot);
void game_handle_join(int slot, const PacketPlayerInfo& info);
// Joins the client to the team with a generated name (--auto-join).
void game_auto_join(int slot, int team);
void game_handle_packet(int slot, uint8_t id, const uint8_t* payload, size_t length);
void game_tick(float now);
void game_player_left(int slot);
void game_send_state(int slot);  // player infos of everyone else, then the state data
Float3 game_player_wire_pos(int slot);

// ---------------------------------------------------------------- modes (modes.cpp)

void modes_init();
void modes_fill_state(PacketStateData* state);
void modes_tick(float now);
void modes_player_dropped(int slot);  // died, left or changed team
bool modes_at_base(int slot);
// The point a team spawns near (map coordinates).
Float3 modes_spawn_centre(int team);
// What the bots play for. Capture the intel: a team's base, and where its
// intel is (on the ground, or with `carrier`, -1 when lying). Territory
// control: the territories, their places and owners (0, 1 or 2 neutral).
Float3 modes_base(int team);
Float3 modes_intel(int team, int* carrier);
int modes_territory_count();
Float3 modes_territory(int index, int* owner);

// ---------------------------------------------------------------- grenades (grenades.cpp)

void grenades_server_add(int owner, float fuse, Float3 pos, Float3 velocity, float now);
void grenades_server_step(float now);
void grenades_server_clear_owner(int owner);
// Drops every grenade in flight (the map changes under them).
void grenades_server_clear();
// The explosion: damage around the point and the 3 x 3 x 3 removal (game.cpp).
void game_grenade_explode(int owner, Float3 pos);
