#include "net/maptransfer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/network.h"
#include "game/chat.h"
#include "world/chunk.h"
#include "world/map.h"

// ---------------------------------------------------------------- state

int map_transfer_received = 0;
uint32_t map_size = 0;
int map_loading = 0;
int map_from_cache = 0;
bool maptransfer_use_cache = true;

// The sky until a server sets it.
static constexpr float FOG_START[3] = {0.5f, 0.9098f, 1.0f};

TeamInfo teams[2];
float fog_colour[3] = {FOG_START[0], FOG_START[1], FOG_START[2]};
uint8_t game_mode = GAMEMODE_CTF;
CtfState ctf_state;
TerritoryState territory_state;

void maptransfer_session_reset() {
    teams[0] = teams[1] = TeamInfo{};
    for (int i = 0; i < 3; i++) fog_colour[i] = FOG_START[i];
    game_mode = GAMEMODE_CTF;
    ctf_state = CtfState{};
    territory_state = TerritoryState{};
}

static uint8_t* transfer_buffer = nullptr;
static size_t transfer_capacity = 0;
// Set when a transfer grew past MAP_TRANSFER_MAX: the rest of it is ignored and
// it is never decoded.
static bool transfer_rejected = false;
static void (*state_hook)() = nullptr;
static void (*cache_hook)(uint32_t, const uint8_t*, size_t) = nullptr;
// Set on start-up's early network thread: a map start handled there never
// takes the map from the cache (installing it is the main thread's work).
static thread_local bool cache_closed = false;

uint32_t team_colour_packed(int team) {
    const uint8_t* c = teams[team & 1].colour;
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

// ---------------------------------------------------------------- inflating on arrival
//
// The server paces the transfer, so the stream is inflated piece by piece as
// it arrives (zlib keeps the state between pieces) and only the map store is
// left to build at the state data. The whole-stream decode stays the judge:
// a stream that is faulty, ends before its last byte, would grow past
// MAP_VXL_MAX or cannot be given room is decoded as a whole as before.

namespace {

struct Arrival {
    z_stream z{};
    bool active = false;    // inflateInit done, not ended
    bool complete = false;  // the stream ended with the last byte given so far
    bool given_up = false;  // decided by the whole-stream decode instead
    uint8_t* out = nullptr;
    size_t capacity = 0;
    size_t length = 0;  // bytes inflated
    size_t fed = 0;     // bytes given
};

Arrival arrival;
int arrival_decodes = 0;

void arrival_end() {
    if (arrival.active) inflateEnd(&arrival.z);
    std::free(arrival.out);
    arrival = Arrival{};
}

void arrival_begin() {
    arrival_end();
    if (inflateInit(&arrival.z) == Z_OK) arrival.active = true;
}

void arrival_give_up() {
    if (arrival.active) inflateEnd(&arrival.z);
    std::free(arrival.out);
    arrival = Arrival{};
    arrival.given_up = true;
}

void arrival_feed(const uint8_t* data, size_t length) {
    if (!arrival.active || length == 0) return;
    arrival.fed += length;
    if (arrival.complete) {
        arrival_give_up();  // bytes after the end of the stream
        return;
    }
    arrival.z.next_in = const_cast<Bytef*>(data);
    arrival.z.avail_in = uInt(length);
    while (arrival.z.avail_in > 0) {
        if (arrival.length == arrival.capacity) {
            if (arrival.capacity >= MAP_VXL_MAX) {
                arrival_give_up();
                return;
            }
            size_t grown = arrival.capacity ? arrival.capacity * 2 : MAP_TRANSFER_STEP * 4;
            if (grown > MAP_VXL_MAX) grown = MAP_VXL_MAX;
            uint8_t* out = static_cast<uint8_t*>(std::realloc(arrival.out, grown));
            if (!out) {
                arrival_give_up();
                return;
            }
            arrival.out = out;
            arrival.capacity = grown;
        }
        arrival.z.next_out = arrival.out + arrival.length;
        arrival.z.avail_out = uInt(arrival.capacity - arrival.length);
        int r = inflate(&arrival.z, Z_NO_FLUSH);
        arrival.length = arrival.capacity - arrival.z.avail_out;
        if (r == Z_STREAM_END) {
            arrival.complete = true;
            if (arrival.z.avail_in > 0) arrival_give_up();
            return;
        }
        // No progress with room left would loop for ever.
        if (r != Z_OK && !(r == Z_BUF_ERROR && arrival.z.avail_out == 0)) {
            arrival_give_up();
            return;
        }
    }
}

// The inflated map of a stream of `received` bytes, or null when it has to be
// decoded as a whole. The caller owns it.
uint8_t* arrival_take(size_t received, size_t* length) {
    uint8_t* out = nullptr;
    if (arrival.active && arrival.complete && arrival.fed == received) {
        out = arrival.out;
        *length = arrival.length;
        arrival.out = nullptr;
    }
    arrival_end();
    return out;
}

}  // namespace

int maptransfer_inflated_on_arrival() {
    return arrival_decodes;
}

static void transfer_release() {
    std::free(transfer_buffer);
    transfer_buffer = nullptr;
    transfer_capacity = 0;
    map_transfer_received = 0;
}

// ---------------------------------------------------------------- the decoder
//
// One worker thread inflates and parses a received stream while the frames go
// on; the main thread installs the result in maptransfer_update. Every map
// start and every decode takes a new generation: a decode whose generation is
// no longer the wanted one (the server changed the map meanwhile) is thrown
// away, after the inflate at the latest.

namespace {

struct DecodeJob {
    uint8_t* stream;  // owned by the job
    size_t length;
    uint64_t generation;
    uint8_t* vxl;  // the stream inflated on arrival (owned by the job), or null
    size_t vxl_length;
};

struct DecodeResult {
    MapStore store;
    bool decoded;      // false: a corrupt or oversized stream, the map stays
    bool well_formed;  // what mapstore_create said
    size_t vxl_length;
    double milliseconds;
    uint64_t generation;
};

std::mutex decode_mutex;
std::condition_variable decode_signal;
bool job_waiting = false;  // under decode_mutex, like the two below
DecodeJob job;
bool result_ready = false;
DecodeResult result;
int decodes_running = 0;  // taken or waiting jobs whose result is not posted yet
std::atomic<uint64_t> wanted_generation{0};

void free_job(DecodeJob* j) {
    std::free(j->stream);
    j->stream = nullptr;
    std::free(j->vxl);
    j->vxl = nullptr;
}

void decode_job(DecodeJob j) {
    auto start = std::chrono::steady_clock::now();
    DecodeResult r{};
    r.generation = j.generation;
    uint8_t* vxl = j.vxl;
    r.vxl_length = j.vxl_length;
    j.vxl = nullptr;
    if (!vxl) vxl = maptransfer_inflate(j.stream, j.length, &r.vxl_length);
    free_job(&j);
    if (vxl && j.generation == wanted_generation.load()) {
        r.decoded = true;
        r.well_formed = mapstore_create(&r.store, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, vxl, r.vxl_length) != 0;
    }
    std::free(vxl);
    r.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    std::lock_guard<std::mutex> lock(decode_mutex);
    if (result_ready && result.decoded) mapstore_free(&result.store);
    result = r;
    result_ready = true;
    decodes_running--;
    decode_signal.notify_all();
}

struct DecodeWorker {
    std::thread thread;
    bool stop = false;  // under decode_mutex

    void run() {
        std::unique_lock<std::mutex> lock(decode_mutex);
        for (;;) {
            decode_signal.wait(lock, [this] { return stop || job_waiting; });
            if (stop) return;
            DecodeJob j = job;
            job_waiting = false;
            lock.unlock();
            decode_job(j);
            lock.lock();
        }
    }

    void start() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }

    // At exit a decode in progress is finished first. An exit from the worker
    // itself (an allocation failure) cannot wait for itself.
    ~DecodeWorker() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(decode_mutex);
            stop = true;
        }
        decode_signal.notify_all();
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
};

DecodeWorker decode_worker;

// Main thread: from the state data that started a decode until the decode is
// over. Meanwhile the packets that follow wait in `held` and are dispatched in
// their order afterwards, so nothing the server sends after the map (block
// edits, spawns) meets the previous one. Only the extension packets, which
// change no game state and just answer the server, are handled at once.
//
// What waits is bounded by its real cost: each packet's bytes and what its
// own allocation and its place in the queue take (HELD_OVERHEAD, measured at
// about 57 bytes), so a flood of 1-byte packets cannot outgrow a few large
// ones. Once the map is in, at most HELD_RELEASE_PER_FRAME packets are
// dispatched per frame; packets that arrive before the queue is empty queue
// behind it.
bool decode_pending = false;
std::deque<std::vector<uint8_t>> held;
size_t held_cost = 0;
size_t held_dropped = 0;  // since the queue last ran empty
constexpr size_t HELD_OVERHEAD = 64;
constexpr size_t HELD_MAX = size_t(64) << 20;
constexpr int HELD_RELEASE_PER_FRAME = 8192;
bool releasing = false;  // a held packet is being dispatched

size_t held_packet_cost(size_t length) {
    return length + HELD_OVERHEAD;
}

// Hands the transfer buffer (and the map inflated on arrival, if any) to the
// worker; a job still waiting is replaced.
void decode_start(uint8_t* stream, size_t length, uint8_t* vxl, size_t vxl_length) {
    uint64_t generation = ++wanted_generation;
    std::lock_guard<std::mutex> lock(decode_mutex);
    if (job_waiting) {
        free_job(&job);
        decodes_running--;
    }
    job = DecodeJob{stream, length, generation, vxl, vxl_length};
    job_waiting = true;
    decodes_running++;
    decode_worker.start();
    decode_signal.notify_all();
}

// Takes a finished result that is still wanted; false when there is none.
bool decode_take(DecodeResult* out) {
    DecodeResult r;
    {
        std::lock_guard<std::mutex> lock(decode_mutex);
        if (!result_ready) return false;
        r = result;
        result_ready = false;
    }
    if (r.generation != wanted_generation.load()) {
        if (r.decoded) mapstore_free(&r.store);
        return false;
    }
    *out = r;
    return true;
}

void decode_install(DecodeResult* r) {
    map_loading = 0;
    if (!r->decoded) return;  // a corrupt stream leaves the map as it was
    if (!r->well_formed) log_warn("map data is malformed, keeping what could be read");
    // The time stays out of the info line, which a replayed demo repeats exactly.
    log_info("map decoded: %zu bytes", r->vxl_length);
    log_debug("map decode took %.0f ms", r->milliseconds);
    map_replace(&r->store);
    chunk_remesh_all();
}

}  // namespace

int maptransfer_decoding() {
    std::lock_guard<std::mutex> lock(decode_mutex);
    return decodes_running > 0 || (result_ready && result.generation == wanted_generation.load());
}

bool maptransfer_holding() {
    return decode_pending || !held.empty();
}

bool maptransfer_hold(const uint8_t* data, size_t length) {
    if (!maptransfer_holding() || releasing || length == 0) return false;
    uint8_t id = data[0];
    if (id == PACKET_HANDSHAKE_REQUEST || id == PACKET_VERSION_REQUEST || id == PACKET_EXTENSION_INFO)
        return false;
    if (held_packet_cost(length) > HELD_MAX - held_cost) {
        if (held_dropped++ == 0)
            log_error("%zu packets (%zu bytes with their keeping) wait for the map to decode: "
                      "packet id %i and those after it that do not fit are dropped",
                      held.size(), held_cost, id);
        return true;
    }
    held.emplace_back(data, data + length);
    held_cost += held_packet_cost(length);
    return true;
}

void maptransfer_update() {
    DecodeResult r;
    if (decode_take(&r)) decode_install(&r);
    if (!decode_pending && held.empty()) return;
    if (decode_pending && maptransfer_decoding()) return;
    decode_pending = false;
    // A held state data can start the next decode: the rest waits for that one.
    for (int n = 0; n < HELD_RELEASE_PER_FRAME && !held.empty() && !decode_pending; n++) {
        std::vector<uint8_t> packet = std::move(held.front());
        held.pop_front();
        held_cost -= held_packet_cost(packet.size());
        releasing = true;
        network_dispatch(packet.data(), packet.size());
        releasing = false;
    }
    if (held.empty() && held_dropped > 0) {
        log_error("%zu packets were dropped while the map decoded", held_dropped);
        held_dropped = 0;
    }
}

void maptransfer_finish() {
    do {
        {
            std::unique_lock<std::mutex> lock(decode_mutex);
            decode_signal.wait(lock, [] { return decodes_running == 0; });
        }
        maptransfer_update();
    } while (maptransfer_holding());
}

// Decodes the new store outside the lock, then puts it in place of the map.
static void install_map(const uint8_t* vxl, size_t length) {
    MapStore fresh{};
    if (!mapstore_create(&fresh, MAP_WIDTH, MAP_HEIGHT, MAP_DEPTH, vxl, length))
        log_warn("map data is malformed, keeping what could be read");
    map_replace(&fresh);
    chunk_remesh_all();
}

// Every position of a mode record the game will use: an intel's entry is a
// position only while that intel is not carried.
static bool ctf_positions_usable(const CtfState& c) {
    for (int i = 0; i < 2; i++) {
        if (!(c.intel_flags & (1 << i)) && !wire_point_usable(c.intel[i].pos)) return false;
        if (!wire_point_usable(c.base[i])) return false;
    }
    return true;
}

static bool territory_positions_usable(const TerritoryState& t) {
    int count = t.count < TerritoryState::max_territories ? t.count : TerritoryState::max_territories;
    for (int i = 0; i < count; i++)
        if (!wire_point_usable(t.territory[i].pos)) return false;
    return true;
}

// ---------------------------------------------------------------- handlers

void maptransfer_set_state_hook(void (*hook)()) {
    state_hook = hook;
}

void maptransfer_set_cache_hook(void (*hook)(uint32_t, const uint8_t*, size_t)) {
    cache_hook = hook;
}

// The cache file of a map, by its CRC-32, least significant byte first.
static void cache_path(uint32_t crc32, char* path, size_t size) {
    std::snprintf(path, size, "cache/%02X%02X%02X%02X.vxl", crc32 & 255, (crc32 >> 8) & 255,
                  (crc32 >> 16) & 255, crc32 >> 24);
}

void maptransfer_early_start_seen(const uint8_t* payload, size_t length) {
    PacketMapStart p;
    if (cache_hook && packet_read(payload, length, &p) && p.has_crc) cache_hook(p.crc32, nullptr, 0);
}

void maptransfer_close_cache_on_this_thread() {
    cache_closed = true;
}

bool maptransfer_cache_holds(const uint8_t* payload, size_t length) {
    PacketMapStart p;
    if (!maptransfer_use_cache || !packet_read(payload, length, &p) || !p.has_crc) return false;
    char path[32];
    cache_path(p.crc32, path, sizeof path);
    FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

void read_PacketMapStart(const uint8_t* payload, size_t length) {
    PacketMapStart p;
    if (!packet_read(payload, length, &p)) {
        log_error("MapStart packet of %zu bytes is too short, dropped", length);
        return;
    }
    ++wanted_generation;  // a decode still running is for the previous map
    std::free(transfer_buffer);
    transfer_buffer = static_cast<uint8_t*>(std::malloc(MAP_TRANSFER_STEP));
    CHECK_ALLOC(transfer_buffer);
    transfer_capacity = MAP_TRANSFER_STEP;
    map_transfer_received = 0;
    transfer_rejected = false;

    network_spawned = 0;
    map_loading = 1;
    map_from_cache = 0;
    map_size = p.map_size;

    if (p.has_crc) {
        log_info("map name: %.*s", int(p.name.size()), p.name.data());
        log_info("map crc32: 0x%08X", p.crc32);
        char path[32];
        cache_path(p.crc32, path, sizeof path);
        log_info("%s", path);
        if (FILE* f = maptransfer_use_cache && !cache_closed ? std::fopen(path, "rb") : nullptr) {
            std::fclose(f);
            size_t size = 0;
            uint8_t* bytes = file_try_load(path, &size);
            if (bytes) {
                map_from_cache = 1;
                install_map(bytes, size);
                if (cache_hook) cache_hook(p.crc32, bytes, size);
                std::free(bytes);
            } else {
                // Not cached after all: the server is asked for the map.
                log_error("could not read the cached map %s", path);
            }
        }
        // On the early thread the hook is told at the take-over instead
        // (maptransfer_early_start_seen), after the packet's observer.
        if (!map_from_cache && cache_hook && !cache_closed) cache_hook(p.crc32, nullptr, 0);
        if (network_connected) network_send_packet(PacketMapCached{uint8_t(map_from_cache)});
    }

    // A cached map's chunks are never decoded.
    if (map_from_cache)
        arrival_end();
    else
        arrival_begin();
    players_reset();
    camera.mode = CAMERA_OVERVIEW;
}

bool maptransfer_refused() {
    return transfer_rejected;
}

void read_PacketMapChunk(const uint8_t* payload, size_t length) {
    if (transfer_rejected) return;
    // Before any map start, or after the state data ended the transfer, there
    // is no map to add the chunk to.
    if (!transfer_buffer) {
        log_warn("map chunk of %zu bytes outside a map transfer, dropped", length);
        return;
    }
    size_t received = size_t(map_transfer_received);
    if (length > MAP_TRANSFER_MAX - received) {
        log_error("map transfer exceeds %zu bytes, discarded", MAP_TRANSFER_MAX);
        transfer_release();
        arrival_end();
        transfer_rejected = true;
        return;
    }
    if (received + length > transfer_capacity) {
        size_t capacity = transfer_capacity;
        while (received + length > capacity) capacity += MAP_TRANSFER_STEP;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(transfer_buffer, capacity));
        CHECK_ALLOC(grown);
        transfer_buffer = grown;
        transfer_capacity = capacity;
    }
    if (length) std::memcpy(transfer_buffer + received, payload, length);
    map_transfer_received = int(received + length);
    arrival_feed(payload, length);
}

uint8_t* maptransfer_inflate(const uint8_t* data, size_t length, size_t* out_length) {
    if (!data || length == 0) return nullptr;
    // Allocation failures are reported in the name of the handler that decodes.
    // The output starts at twice the stream (maps shrink to between a third
    // and a tenth) and doubles up to the cap, so a large map is decoded a few
    // times at most, not once per MiB.
    size_t capacity = MAP_TRANSFER_STEP;
    while (capacity < MAP_VXL_MAX && capacity / 2 < length) capacity *= 2;
    if (capacity > MAP_VXL_MAX) capacity = MAP_VXL_MAX;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(capacity));
    if (!out) check_alloc_failed("read_PacketStateData", __LINE__);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) check_alloc_failed("read_PacketStateData", __LINE__);
    for (;;) {
        size_t actual = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, data, length, out, capacity, &actual);
        if (r == LIBDEFLATE_SUCCESS) {
            *out_length = actual;
            break;
        }
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= MAP_VXL_MAX) {
            if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
                log_error("decoded map exceeds %zu bytes, discarded", MAP_VXL_MAX);
            std::free(out);
            out = nullptr;
            break;
        }
        capacity = capacity > MAP_VXL_MAX / 2 ? MAP_VXL_MAX : capacity * 2;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(out, capacity));
        if (!grown) check_alloc_failed("read_PacketStateData", __LINE__);
        out = grown;
    }
    libdeflate_free_decompressor(d);
    return out;
}

void read_PacketStateData(const uint8_t* payload, size_t length) {
    PacketStateData p;
    if (!packet_read(payload, length, &p)) {
        log_error("StateData packet of %zu bytes is too short, dropped", length);
        return;
    }
    for (int i = 0; i < 2; i++) {
        std::memcpy(teams[i].name, p.team_name[i], sizeof teams[i].name);
        teams[i].colour[0] = p.team_colour[i].red;
        teams[i].colour[1] = p.team_colour[i].green;
        teams[i].colour[2] = p.team_colour[i].blue;
    }
    game_mode = p.mode;
    if (p.mode == GAMEMODE_CTF && !ctf_positions_usable(p.ctf))
        log_warn("StateData holds unusable intel or base positions, the last record is kept");
    else if (p.mode == GAMEMODE_TC && !territory_positions_usable(p.tc))
        log_warn("StateData holds unusable territory positions, the last record is kept");
    else if (p.mode == GAMEMODE_CTF)
        ctf_state = p.ctf;
    else if (p.mode == GAMEMODE_TC) {
        territory_state = p.tc;
        // Every later use indexes the table by territory number: a count
        // beyond the table would let those numbers past its end.
        if (territory_state.count > TerritoryState::max_territories) {
            log_warn("StateData names %d territories, only %d are kept", territory_state.count,
                     TerritoryState::max_territories);
            territory_state.count = TerritoryState::max_territories;
        }
    } else
        log_error("Unknown gamemode!");

    if (sound_enabled) sound_create(true, &sound_intro, -1, 0, 0, 0);

    fog_colour[0] = p.fog.red / 255.0f;
    fog_colour[1] = p.fog.green / 255.0f;
    fog_colour[2] = p.fog.blue / 255.0f;

    local_player_id = p.player_id;
    local_player_refill();
    Player* local = &players[local_player_id];
    local->block_color[0] = local->block_color[1] = local->block_color[2] = 111;

    camera.mode = CAMERA_OVERVIEW;
    if (state_hook) state_hook();
    map_loading = 0;
    hud_message_hide();

    log_info("map data was %i bytes", map_transfer_received);

    if (map_from_cache || transfer_rejected || !transfer_buffer || map_transfer_received == 0) {
        transfer_release();
        arrival_end();
        return;
    }
    // The decode runs on the worker; the loading state lasts until
    // maptransfer_update installs the map (or finds the stream corrupt).
    map_loading = 1;
    decode_pending = true;
    size_t vxl_length = 0;
    uint8_t* vxl = arrival_take(size_t(map_transfer_received), &vxl_length);
    if (vxl) arrival_decodes++;
    decode_start(transfer_buffer, size_t(map_transfer_received), vxl, vxl_length);
    transfer_buffer = nullptr;
    transfer_release();
}
