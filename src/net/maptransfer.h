// Map transfer and state data: receives the compressed map announced by
// PacketMapStart in any number of PacketMapChunk pieces (or takes it from the
// map cache, "cache/<crc>.vxl"), decodes the zlib stream when PacketStateData
// arrives, replaces the map under map_lock and queues every chunk for
// meshing; installs the teams, fog colour, game mode and its record.
//
// Main thread only: the three handlers run inside network_update, and
// maptransfer_update once a frame (during start-up the network's early thread
// may run the map start and chunk handlers before the main thread takes the
// connection over). The stream is inflated piece by piece as it arrives; the
// VXL parse (and the whole-stream inflate, where inflating on arrival could
// not settle the stream) runs on a worker thread of this module (its job and
// result under a mutex of its own), so frames, input and the connection go on
// while a large map decodes; the map stays in the loading state until the main
// thread installs the result. The game state below is read by the event
// handlers, the renderer and the HUD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/packets.h"

// The largest VXL a 512 x 512 x 64 map can need: per column at most 64 solid
// voxels with a 4-byte colour each and at most 64 spans with a 4-byte header
// each, so 512 bytes per column. A larger decoded map is refused.
constexpr size_t MAP_VXL_MAX = size_t(512) * 512 * 512;
// The largest zlib stream that can hold such a map: deflate's stored blocks
// add 5 bytes per 64 KiB, zlib 6 bytes of header and trailer.
constexpr size_t MAP_TRANSFER_MAX = MAP_VXL_MAX + MAP_VXL_MAX / 8192 + 1024;
constexpr size_t MAP_TRANSFER_STEP = 1048576;

struct TeamInfo {
    char name[11];        // 10 characters and a terminator
    uint8_t colour[3];    // red, green, blue
};

// ---------------------------------------------------------------- transfer state

extern int map_transfer_received;  // compressed bytes received so far
extern uint32_t map_size;          // compressed size announced by PacketMapStart
extern int map_loading;            // 1 from PacketMapStart to PacketStateData
extern int map_from_cache;         // 1 when the announced map came from the cache
extern bool maptransfer_use_cache; // false while a demo plays: its map is always in it

// ---------------------------------------------------------------- game state

extern TeamInfo teams[2];
extern float fog_colour[3];  // red, green, blue in 0..1; also the sky
extern uint8_t game_mode;    // GAMEMODE_CTF or GAMEMODE_TC
extern CtfState ctf_state;
extern TerritoryState territory_state;

// A team's colour as a message colour: red | green << 8 | blue << 16.
uint32_t team_colour_packed(int team);

// Back to the start-up record (no team names or colours, the default sky, CTF
// with an empty record), so a local map or the next server's loading shows
// nothing of the last server. A session reset hook.
void maptransfer_session_reset();

// ---------------------------------------------------------------- handlers

// Called by read_PacketStateData once the teams and the local player are
// set, where the team selection menu opens. Start-up sets it.
void maptransfer_set_state_hook(void (*hook)());

// Called by read_PacketMapStart for every map start that names a CRC, once it
// has looked in the cache: with the CRC and the cached map's VXL bytes (valid
// during the call only) when the map came from there, with null and 0 when the
// server is to send it. The demo recorder sets it.
void maptransfer_set_cache_hook(void (*hook)(uint32_t crc, const uint8_t* vxl, size_t length));

void read_PacketMapStart(const uint8_t* payload, size_t length);
void read_PacketMapChunk(const uint8_t* payload, size_t length);
// True from a map chunk that took the transfer past MAP_TRANSFER_MAX (the
// transfer is discarded and the rest of it ignored) until the next map start.
bool maptransfer_refused();
void read_PacketStateData(const uint8_t* payload, size_t length);

// Whether read_PacketMapStart would take the map this start payload announces
// from the cache (the file exists and the cache is in use). Any thread.
bool maptransfer_cache_holds(const uint8_t* payload, size_t length);
// For start-up's early network thread: a map start handled on the calling
// thread treats the cache as empty (the main thread installs cached maps).
void maptransfer_close_cache_on_this_thread();
// At the take-over, for each map start the early thread handled: tells the
// cache hook the map was not cached, as read_PacketMapStart does on the main
// thread.
void maptransfer_early_start_seen(const uint8_t* payload, size_t length);

// Decodes a zlib stream into a newly allocated VXL buffer (the caller frees it).
// The output starts at twice the stream's length (at least 1 MiB) and doubles,
// restarting the decode, up to MAP_VXL_MAX. Returns null for bad or truncated
// data or an oversized map. Any thread.
uint8_t* maptransfer_inflate(const uint8_t* data, size_t length, size_t* out_length);

// Received maps whose stream was inflated as it arrived (the rest were
// decoded as a whole at the state data). Tests.
int maptransfer_inflated_on_arrival();

// Once a frame: installs a map whose decode has finished (map_replace under
// map_lock, every chunk queued for meshing) and ends the loading state; a
// corrupt stream ends it with the map unchanged. Then dispatches the packets
// held back during the decode, in order, at most 8192 a frame. Never waits
// for a decode.
void maptransfer_update();

// Called by the dispatch for each received packet (id byte and payload): true
// when the packet was taken to wait for the map being decoded. Packets after a
// state data wait until its map is installed and those held before them are
// dispatched, except the extension packets (handshake, version request,
// extension info), which are answered at once. The waiting packets are
// bounded (64 MiB with the cost of keeping each); one that does not fit is
// dropped with a log line.
bool maptransfer_hold(const uint8_t* data, size_t length);

// True while packets are held: from a state data that starts a decode until
// its map is installed and every held packet is dispatched.
bool maptransfer_holding();

// 1 while a received map is decoded or waits to be installed.
int maptransfer_decoding();

// Waits until no decode runs, then does what maptransfer_update does, until no
// held packet started another decode (tests, benchmarks and tools that need
// the map at once).
void maptransfer_finish();
