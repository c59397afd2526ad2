#include "net/demo.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/version.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/session.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "game/chat.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The line break at the end means a copy whose line endings were converted no longer matches.
const uint8_t magic[DEMO_MAGIC_SIZE] = {'C', 'Q', 'D', 'E', 'M', 'O', '\r', '\n'};
// Stream bytes per rebuilt chunk packet; the packet id byte comes on top.
constexpr size_t MAP_CHUNK_SIZE = 8192;
// Ascending, because the speed keys move one index up or down. SPEED_NORMAL must stay the index of
// 1.0.
constexpr float SPEEDS[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr int SPEED_COUNT = int(sizeof SPEEDS / sizeof SPEEDS[0]);
constexpr int SPEED_NORMAL = 2;

using Clock = std::chrono::steady_clock;

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes a length byte and then the text without a terminator, so "abc" takes 4 bytes. The single
// length byte is why longer texts are cut at 255; null is written as an empty text.
void put_text(std::vector<uint8_t>& out, const char* text) {
    size_t n = strnlen(text ? text : "", 255);
    out.push_back(uint8_t(n));
    out.insert(out.end(), text, text + n);
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_exact(FILE* f, void* out, size_t n) {
    return n == 0 || fread(out, 1, n, f) == n;
}

// Reads what put_text wrote. The length must be below size to leave room for the terminator: a
// 32-byte field takes at most 31 characters. On failure the file position is left inside the text,
// so the caller has to give up on the header.
bool read_text(FILE* f, char* out, size_t size) {
    uint8_t n;
    if (!read_exact(f, &n, 1) || size_t(n) >= size) return false;
    if (!read_exact(f, out, n)) return false;
    out[n] = 0;
    return true;
}

void chat_red(const char* text) {
    chat_add(0, CHAT_RED, text);
}

// ---------------------------------------------------------------- recording state

// A recorded map start whose map the transfer has not yet looked for in the
// cache (it may wait behind a map being decoded).
struct AwaitedMap {
    uint32_t crc;
    size_t at;         // offset in the buffer just after its record
    uint32_t time_ms;  // its record's time
};

struct Recorder {
    FILE* file = nullptr;
    char path[64] = {};
    std::vector<uint8_t> buffer;
    size_t written = 0;  // bytes in the file so far
    size_t limit = 0;    // bytes the file may reach
    Clock::time_point start;
    Clock::time_point last_flush;
    bool big_packet_noted = false;
    // Oldest first. While any waits, the buffer is not flushed, so a cached
    // map's chunks can still go right after its map start.
    std::vector<AwaitedMap> awaited;
};

Recorder rec;

// What a snapshot of a running game needs: the newest state data and, per
// player, the newest packet of each kind that sets something about it.
constexpr uint8_t PLAYER_PACKETS[] = {PACKET_PLAYER_INFO, PACKET_SPAWN, PACKET_HELD_TOOL,
                                      PACKET_BLOCK_COLOUR, PACKET_CHANGE_WEAPON};
// PACKET_PLAYER_INFO has to stay at index 0: append_snapshot writes kind 0 of the players before
// the state data and the other kinds after it.
constexpr int PLAYER_KINDS = int(sizeof PLAYER_PACKETS);

// Kept up to date while no recording runs as well, so that one can start in the middle of a game.
struct WorldPackets {
    std::vector<uint8_t> state_data;
    // Indexed by the packet's second byte, hence 256 rows; an empty vector means no such packet
    // was seen.
    std::vector<uint8_t> player[256][PLAYER_KINDS];
    bool map_known = false;  // a map transfer completed on this connection
};

WorldPackets world;

// Milliseconds since the recording began, held at INT32_MAX (about 24.8 days) because
// demo_reader_next refuses anything larger. Held times repeat, which the reader accepts.
uint32_t record_time() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - rec.start).count();
    return ms < 0 ? 0 : ms > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(ms);
}

// Ends the recording with a log and a chat line saying why; what was
// buffered is written first (the file ends on a whole record).
void stop_recording(const char* why) {
    if (!rec.file) return;
    rec.awaited.clear();
    bool ok = rec.buffer.empty() || fwrite(rec.buffer.data(), 1, rec.buffer.size(), rec.file) == rec.buffer.size();
    rec.written += rec.buffer.size();
    rec.buffer.clear();
    ok = fclose(rec.file) == 0 && ok;
    rec.file = nullptr;
    log_warn("Demo recording stopped: %s (%s, %zu bytes%s)", why, rec.path, rec.written,
             ok ? "" : ", not all written");
    char line[160];
    snprintf(line, sizeof line, "Demo recording stopped: %s", why);
    chat_red(line);
}

// Free space under this on the demos' disk stops a recording.
constexpr uint64_t DISK_MARGIN = uint64_t(256) << 20;

bool disk_low() {
    struct statvfs st;
    if (statvfs(rec.path, &st) != 0) return false;
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize) < DISK_MARGIN;
}

bool flush(bool check_disk = true) {
    if (!rec.file) return false;
    bool ok = true;
    if (!rec.buffer.empty()) {
        ok = fwrite(rec.buffer.data(), 1, rec.buffer.size(), rec.file) == rec.buffer.size();
        rec.written += rec.buffer.size();
        rec.buffer.clear();
    }
    ok = ok && fflush(rec.file) == 0;
    if (ok) {
        rec.last_flush = Clock::now();
        if (check_disk && disk_low()) {
            char why[96];
            snprintf(why, sizeof why, "less than %llu MiB free on the disk",
                     (unsigned long long)(DISK_MARGIN >> 20));
            stop_recording(why);
            return false;
        }
        return true;
    }
    int err = errno;
    log_error("Demo recording stopped: could not write %s (%s)", rec.path, strerror(err));
    char line[128];
    snprintf(line, sizeof line, "Demo recording stopped: could not write %s", rec.path);
    chat_red(line);
    fclose(rec.file);
    rec.file = nullptr;
    return false;
}

// Whether `more` bytes still fit the size limit; a recording they would take
// past it stops.
bool room_for(size_t more) {
    if (!rec.file) return false;
    if (rec.written + rec.buffer.size() + more <= rec.limit) return true;
    char why[96];
    snprintf(why, sizeof why, "it reached the size limit of %zu MiB", rec.limit >> 20);
    stop_recording(why);
    return false;
}

void append(const uint8_t* packet, size_t length, uint32_t time_ms) {
    if (length == 0) return;
    if (length > DEMO_PACKET_MAX) {
        if (!rec.big_packet_noted) log_warn("Demo: a packet of %zu bytes is not recorded", length);
        rec.big_packet_noted = true;
        return;
    }
    if (!room_for(DEMO_RECORD_HEADER + length)) return;
    demo_write_record(rec.buffer, time_ms, packet, length);
    if (rec.buffer.size() >= DEMO_BUFFER_SIZE && rec.awaited.empty()) flush();
}

// The map as a zlib stream, the way a server sends it.
bool compress_map(const uint8_t* vxl, size_t size, std::vector<uint8_t>* out) {
    // Level 1 is libdeflate's fastest, which matters because the caller waits for the compression.
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    if (!c) return false;
    // Sized for the worst case first, then cut to the bytes really written; libdeflate reports a
    // failure as 0.
    out->resize(libdeflate_zlib_compress_bound(c, size));
    size_t n = libdeflate_zlib_compress(c, vxl, size, out->data(), out->size());
    libdeflate_free_compressor(c);
    out->resize(n);
    return n > 0;
}

// The stream as the map chunk records a server's transfer would give.
std::vector<uint8_t> map_chunk_records(const std::vector<uint8_t>& stream, uint32_t time_ms) {
    std::vector<uint8_t> records, packet;
    // A stream of 20000 bytes gives chunks of 8192, 8192 and 3616 bytes. The records share one
    // time, so playback hands them over in the same pass.
    for (size_t at = 0; at < stream.size(); at += MAP_CHUNK_SIZE) {
        size_t n = std::min(MAP_CHUNK_SIZE, stream.size() - at);
        packet.assign(1, PACKET_MAP_CHUNK);
        packet.insert(packet.end(), stream.begin() + long(at), stream.begin() + long(at + n));
        demo_write_record(records, time_ms, packet.data(), packet.size());
    }
    return records;
}

void append_map_chunks(const std::vector<uint8_t>& stream, uint32_t time_ms) {
    std::vector<uint8_t> records = map_chunk_records(stream, time_ms);
    if (!room_for(records.size())) return;
    rec.buffer.insert(rec.buffer.end(), records.begin(), records.end());
    if (rec.buffer.size() >= DEMO_BUFFER_SIZE && rec.awaited.empty()) flush();
}

// A map start that names a CRC may be answered from the cache, and then the
// server sends no chunks: the recording waits for the transfer's look.
void await_cached_map(const uint8_t* payload, size_t length, uint32_t time_ms) {
    PacketMapStart p{};
    // Without a CRC the cache cannot answer, and the server's chunks arrive as ordinary packets.
    if (!packet_read(payload, length, &p) || !p.has_crc) return;
    // append has just run, so the buffer's end is the point right after the map start. If append
    // flushed, that is offset 0, which still follows the map start in the file.
    rec.awaited.push_back({p.crc32, rec.buffer.size(), time_ms});
}

// The transfer's answer for the oldest awaited map start of this CRC (those
// before it never reached the transfer). A map from the cache goes into the
// demo right after its map start, as the chunks the server would have sent.
void cached_map_found(uint32_t crc, const uint8_t* vxl, size_t size) {
    size_t i = 0;
    while (i < rec.awaited.size() && rec.awaited[i].crc != crc) i++;
    if (i == rec.awaited.size()) return;
    AwaitedMap found = rec.awaited[i];
    rec.awaited.erase(rec.awaited.begin(), rec.awaited.begin() + long(i) + 1);
    if (!rec.file) return;
    std::vector<uint8_t> stream;
    if (vxl && compress_map(vxl, size, &stream)) {
        std::vector<uint8_t> records = map_chunk_records(stream, found.time_ms);
        if (!room_for(records.size())) return;
        rec.buffer.insert(rec.buffer.begin() + long(found.at), records.begin(), records.end());
        for (AwaitedMap& later : rec.awaited) later.at += records.size();
    }
    if (rec.buffer.size() >= DEMO_BUFFER_SIZE && rec.awaited.empty()) flush();
}

// A recording started in a running game begins with its world: the current
// map as a transfer, the players' join and spawn packets, the state data.
void append_snapshot() {
    std::vector<uint8_t> vxl;
    {
        // The shared lock covers only the copy into memory; the compression runs after it is
        // released, so threads that change the map wait less.
        std::shared_lock<std::shared_mutex> lock(map_lock);
        mapstore_write_vxl_memory(&map, vxl);
    }
    std::vector<uint8_t> stream;
    if (!compress_map(vxl.data(), vxl.size(), &stream)) return;
    std::vector<uint8_t> start = {PACKET_MAP_START};
    // This map start carries just the stream size and no CRC; the chunks follow directly.
    put_u32(start, uint32_t(stream.size()));
    // The snapshot's records all have time 0, so playback rebuilds the world at once, before the
    // first live packet.
    append(start.data(), start.size(), 0);
    append_map_chunks(stream, 0);
    // Players first (their join), the state data, then what each did since.
    for (int i = 0; i < 256; i++)
        if (!world.player[i][0].empty()) append(world.player[i][0].data(), world.player[i][0].size(), 0);
    if (!world.state_data.empty()) append(world.state_data.data(), world.state_data.size(), 0);
    for (int i = 0; i < 256; i++)
        for (int k = 1; k < PLAYER_KINDS; k++)
            if (!world.player[i][k].empty()) append(world.player[i][k].data(), world.player[i][k].size(), 0);
}

// Keeps the newest packet of each kind for append_snapshot. The packet must not be empty, as its
// first byte is read without a test; demo_record_packet returns early on length 0.
void remember(const uint8_t* packet, size_t length) {
    uint8_t id = packet[0];
    uint8_t player = length > 1 ? packet[1] : 0;
    switch (id) {
    case PACKET_MAP_START:
        // A new map makes the earlier players and state stale. It also clears map_known, so a
        // recording cannot be started by hand until the next state data.
        world = WorldPackets{};
        break;
    case PACKET_STATE_DATA:
        world.state_data.assign(packet, packet + length);
        // State data is taken as the sign that the map before it is complete.
        world.map_known = true;
        break;
    case PACKET_PLAYER_LEFT:
        // For a one-byte packet the player number above falls back to 0; without this test it
        // would wipe player 0.
        if (length > 1)
            for (auto& kind : world.player[player]) kind.clear();
        break;
    default:
        for (int k = 0; k < PLAYER_KINDS; k++)
            if (id == PLAYER_PACKETS[k] && length > 1) world.player[player][k].assign(packet, packet + length);
        break;
    }
}

// ---------------------------------------------------------------- playback state

struct Playback {
    DemoReader reader;
    char path[256] = {};
    bool active = false;
    bool paused = false;
    // An index into SPEEDS, not a factor.
    int speed = SPEED_NORMAL;
    double clock_ms = 0;  // demo time reached
    Clock::time_point last;
    // True while next and next_time hold a record already read from the file whose time has not
    // come.
    bool have_next = false;
    uint32_t next_time = 0;
    std::vector<uint8_t> next;
    void (*end_hook)() = nullptr;
};

Playback play;
// Why the last playback failed, for the browser's popup.
char play_error[512] = {};

void set_play_error(const char* text) {
    snprintf(play_error, sizeof play_error, "%s", text);
}

// Ends an active playback and does nothing otherwise, so it may be called twice. It undoes the two
// switches demo_play_start set, players_replay and maptransfer_use_cache. A null reason ends it
// without a chat line.
void end_playback(const char* why) {
    if (!play.active) return;
    if (play.reader.file) fclose(play.reader.file);
    play.reader.file = nullptr;
    play.active = false;
    play.have_next = false;
    players_replay = false;
    maptransfer_use_cache = true;
    if (why) {
        char line[200];
        snprintf(line, sizeof line, "Demo ended: %s", why);
        chat_red(line);
    }
    // Last, when the state is already idle: demo_playing returns false inside the hook, and the
    // hook may start another demo.
    if (play.end_hook) play.end_hook();
}

}  // namespace

// ---------------------------------------------------------------- file format

void demo_write_header(std::vector<uint8_t>& out, const char* client, const char* address,
                       int64_t start_time) {
    // The layout is magic (8 bytes), version (2), two texts with a length byte each, and the start
    // time (8). A 3-character client name and an empty address make 8 + 2 + 4 + 1 + 8 = 23 bytes.
    // demo_reader_open reads the same order, so a change here needs one there and a new version
    // number.
    out.insert(out.end(), magic, magic + DEMO_MAGIC_SIZE);
    put_u16(out, DEMO_FORMAT_VERSION);
    put_text(out, client);
    put_text(out, address);
    put_u32(out, uint32_t(uint64_t(start_time)));
    put_u32(out, uint32_t(uint64_t(start_time) >> 32));
}

void demo_write_record(std::vector<uint8_t>& out, uint32_t time_ms, const uint8_t* packet,
                       size_t length) {
    // Eight bytes of time and length precede the packet, so a 5-byte packet takes 13 bytes.
    put_u32(out, time_ms);
    put_u32(out, uint32_t(length));
    out.insert(out.end(), packet, packet + length);
}

// Looks at the magic alone: a demo of another format version still counts as one, and
// demo_reader_open then refuses it with a reason.
bool demo_file_is_demo(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t head[DEMO_MAGIC_SIZE];
    bool is = read_exact(f, head, sizeof head) && memcmp(head, magic, sizeof head) == 0;
    fclose(f);
    return is;
}

// Reads and checks the header, leaving the file at the first record. The file is not closed on
// failure; that is up to the caller, who finds the reason in r->error.
bool demo_reader_open(DemoReader* r, FILE* file) {
    r->file = file;
    r->header = DemoHeader{};
    r->last_time = 0;
    r->error[0] = 0;
    uint8_t head[DEMO_MAGIC_SIZE + 2];
    if (!read_exact(file, head, DEMO_MAGIC_SIZE) || memcmp(head, magic, DEMO_MAGIC_SIZE) != 0) {
        snprintf(r->error, sizeof r->error, "not a demo file");
        return false;
    }
    if (!read_exact(file, head + DEMO_MAGIC_SIZE, 2)) {
        snprintf(r->error, sizeof r->error, "truncated demo header");
        return false;
    }
    r->header.version = uint16_t(head[8] | head[9] << 8);
    // Tested before the remaining fields are read, since their layout belongs to the version.
    if (r->header.version != DEMO_FORMAT_VERSION) {
        snprintf(r->error, sizeof r->error, "unsupported demo format version %u", r->header.version);
        return false;
    }
    uint8_t t[8];
    if (!read_text(file, r->header.client, sizeof r->header.client) ||
        !read_text(file, r->header.address, sizeof r->header.address) || !read_exact(file, t, 8)) {
        snprintf(r->error, sizeof r->error, "truncated demo header");
        return false;
    }
    r->header.start_time = int64_t(uint64_t(get_u32(t)) | uint64_t(get_u32(t + 4)) << 32);
    return true;
}

DemoReadResult demo_reader_next(DemoReader* r, uint32_t* time_ms, std::vector<uint8_t>* packet) {
    uint8_t head[8];
    size_t got = fread(head, 1, sizeof head, r->file);
    // A proper end needs zero bytes at a record boundary. With 1 to 7 bytes left, as when a
    // recording was cut off, the result is a truncated record instead.
    if (got == 0 && feof(r->file)) return DEMO_READ_END;
    if (got != sizeof head) {
        snprintf(r->error, sizeof r->error, "truncated record");
        return DEMO_READ_BAD;
    }
    uint32_t time = get_u32(head), length = get_u32(head + 4);
    // Checked before the resize below, so a damaged length cannot ask for gigabytes.
    if (length == 0 || length > DEMO_PACKET_MAX) {
        snprintf(r->error, sizeof r->error, "record of %u bytes", length);
        return DEMO_READ_BAD;
    }
    // Equal times are fine, since snapshot and map chunk records share one; only a step back or a
    // value above INT32_MAX is refused.
    if (time < r->last_time || time > uint32_t(INT32_MAX)) {
        snprintf(r->error, sizeof r->error, "record time %u ms after %u ms", time, r->last_time);
        return DEMO_READ_BAD;
    }
    packet->resize(length);
    if (!read_exact(r->file, packet->data(), length)) {
        snprintf(r->error, sizeof r->error, "truncated record of %u bytes", length);
        return DEMO_READ_BAD;
    }
    // Set after the whole record has been read, so a failed read does not move the time on.
    r->last_time = time;
    *time_ms = time;
    return DEMO_READ_RECORD;
}

// ---------------------------------------------------------------- recording

void demo_init() {
    // Both hooks are needed for a complete demo: the observer supplies what the server sends, the
    // cache hook the maps it does not send because the client already has them.
    network_set_receive_observer(demo_record_packet);
    maptransfer_set_cache_hook(cached_map_found);
}

bool demo_recording() { return rec.file != nullptr; }

const char* demo_record_path() { return rec.file ? rec.path : ""; }

bool demo_record_start() {
    if (rec.file || play.active) return false;
    if (!network_connected) {
        chat_red("Demo recording needs a connection to a server");
        return false;
    }
    // Started in the middle of a game: the snapshot needs the whole map.
    if (network_packets_received > 0 && !world.map_known) {
        chat_red("Demo recording can start once the map has arrived");
        return false;
    }
    // EEXIST counts as success, for a directory that appeared between the test and the mkdir.
    if (!directory_exists("demos") && mkdir("demos", 0755) != 0 && errno != EEXIST) {
        log_error("Could not create the demos directory (%s)", strerror(errno));
        chat_red("Could not start a demo recording");
        return false;
    }
    long now = long(time(nullptr));
    char path[64];
    snprintf(path, sizeof path, "demos/%ld.cqd", now);
    // Recordings begun within the same second get a number: after demos/1000.cqd come
    // demos/1000-2.cqd, demos/1000-3.cqd and so on.
    for (int n = 2; n < 100; n++) {
        struct stat st;
        if (stat(path, &st) != 0) break;
        snprintf(path, sizeof path, "demos/%ld-%d.cqd", now, n);
    }
    return demo_record_start_to(path);
}

bool demo_record_start_to(const char* path) {
    if (rec.file || play.active) return false;
    snprintf(rec.path, sizeof rec.path, "%s", path);
    rec.file = fopen(rec.path, "wb");
    if (!rec.file) {
        log_error("Could not create the demo file %s (%s)", rec.path, strerror(errno));
        chat_red("Could not start a demo recording");
        return false;
    }
    rec.buffer.clear();
    rec.buffer.reserve(DEMO_BUFFER_SIZE + 16384);
    rec.written = 0;
    rec.limit = size_t(std::clamp(settings.demo_size_limit, 1, 4096)) << 20;
    rec.awaited.clear();
    rec.start = rec.last_flush = Clock::now();
    rec.big_packet_noted = false;
    demo_write_header(rec.buffer, APP_VERSION, network_server_address, int64_t(time(nullptr)));
    // Started in the middle of a game: the world so far comes first.
    if (network_packets_received > 0) append_snapshot();
    if (!rec.file) return false;  // a write of the snapshot failed
    log_info("Recording demo to %s", rec.path);
    char line[128];
    snprintf(line, sizeof line, "Recording demo to %s", rec.path);
    chat_red(line);
    return true;
}

void demo_record_stop() {
    if (!rec.file) return;
    rec.awaited.clear();  // what the transfer has not answered yet stays out
    // A recording the player ends is saved whole, whatever room is left.
    if (!flush(false)) return;  // the failure was reported and the file closed
    bool ok = fclose(rec.file) == 0;
    rec.file = nullptr;
    char line[128];
    if (ok) {
        log_info("Demo saved as %s", rec.path);
        snprintf(line, sizeof line, "Demo saved as %s", rec.path);
    } else {
        log_error("Demo recording stopped: could not write %s (%s)", rec.path, strerror(errno));
        snprintf(line, sizeof line, "Demo recording stopped: could not write %s", rec.path);
    }
    chat_red(line);
}

void demo_record_toggle() {
    if (rec.file)
        demo_record_stop();
    else
        demo_record_start();
}

void demo_record_packet(const uint8_t* packet, size_t length) {
    // Nothing is recorded or remembered during playback, so a demo's packets never mix with those
    // of a connection.
    if (length == 0 || play.active) return;
    // The first packet of a connection: a recording of an earlier one ends,
    // and with record_demos on a new one begins.
    if (network_packets_received == 0) {
        if (rec.file) demo_record_stop();
        // Cleared before the start below, so nothing from the previous connection can get into the
        // new demo.
        world = WorldPackets{};
        // The packet count is still 0 here, so the start skips both the map test and the snapshot;
        // the packet at hand becomes the first record further down.
        if (settings.record_demos) demo_record_start();
    }
    // Comes before the test of rec.file, because a recording started later needs these packets.
    remember(packet, length);
    if (!rec.file) return;
    uint32_t t = record_time();
    append(packet, length, t);
    // The file is tested again because append may have flushed and failed. The id byte is skipped,
    // as packet_read gets the payload alone.
    if (packet[0] == PACKET_MAP_START && rec.file) await_cached_map(packet + 1, length - 1, t);
}

// ---------------------------------------------------------------- playback

bool demo_playing() { return play.active; }

bool demo_play_start(const char* path) {
    if (play.active) demo_play_stop();
    if (rec.file) demo_record_stop();
    FILE* f = fopen(path, "rb");
    char line[200];
    if (!f) {
        log_error("Could not open the demo %s (%s)", path, strerror(errno));
        snprintf(line, sizeof line, "Could not open the demo %s", path);
        chat_red(line);
        set_play_error(line);
        return false;
    }
    play.reader = DemoReader{};
    if (!demo_reader_open(&play.reader, f)) {
        log_error("Demo %s refused: %s", path, play.reader.error);
        snprintf(line, sizeof line, "Demo %s refused: %s", path, play.reader.error);
        chat_red(line);
        set_play_error(line);
        fclose(f);
        play.reader.file = nullptr;
        return false;
    }
    if (network_connected) network_disconnect();
    demo_error_clear();
    snprintf(play.path, sizeof play.path, "%s", path);
    play.active = true;
    play.paused = false;
    play.speed = SPEED_NORMAL;
    play.clock_ms = 0;
    play.last = Clock::now();
    play.have_next = false;
    players_replay = true;
    maptransfer_use_cache = false;
    session_reset();
    log_info("Playing demo %s (recorded by %s from %s)", path, play.reader.header.client,
             play.reader.header.address);
    return true;
}

void demo_play_stop() {
    void (*hook)() = play.end_hook;
    play.end_hook = nullptr;  // a stop asked for does not leave the screen by itself
    end_playback(nullptr);
    // Put back so that a later demo that runs to its end still calls it.
    play.end_hook = hook;
}

void demo_set_end_hook(void (*hook)()) { play.end_hook = hook; }

const char* demo_error() { return play_error; }

void demo_error_clear() { play_error[0] = 0; }

float demo_play_speed() { return SPEEDS[play.speed]; }

bool demo_play_paused() { return play.paused; }

bool demo_play_control(int control) {
    if (!play.active) return false;
    if (control == DEMO_PAUSE)
        play.paused = !play.paused;
    else if (control == DEMO_FASTER)
        play.speed = std::min(play.speed + 1, SPEED_COUNT - 1);
    else
        play.speed = std::max(play.speed - 1, 0);
    char line[64];
    if (play.paused)
        snprintf(line, sizeof line, "Demo paused");
    else
        snprintf(line, sizeof line, "Demo speed %gx", double(SPEEDS[play.speed]));
    hud_message_show(line, CHAT_WHITE, 1.5f);
    return true;
}

static void say_skip(double gap_ms) {
    int minutes = int(gap_ms / 60000.0);
    char line[96];
    snprintf(line, sizeof line, "Nothing happens for %d minute%s; skipping", minutes, minutes == 1 ? "" : "s");
    log_info("Demo %s: %s", play.path, line);
    chat_add(0, CHAT_WHITE, line);
}

static void update_playback() {
    Clock::time_point now = Clock::now();
    double dt = std::chrono::duration<double, std::milli>(now - play.last).count();
    play.last = now;
    // The demo's time stands while a map decodes: the packets after it wait
    // in the file, not in memory.
    if (maptransfer_holding()) return;
    // A long frame does not skip the packets after it.
    if (dt > 250) dt = 250;
    if (!play.paused) play.clock_ms += dt * double(SPEEDS[play.speed]);

    int records = 0;
    size_t bytes = 0;
    for (;;) {
        if (!play.have_next) {
            DemoReadResult r = demo_reader_next(&play.reader, &play.next_time, &play.next);
            if (r == DEMO_READ_END) {
                log_info("Demo %s finished", play.path);
                end_playback("end of the demo");
                return;
            }
            if (r == DEMO_READ_BAD) {
                log_error("Demo %s: %s, playback ended", play.path, play.reader.error);
                char why[160];
                snprintf(why, sizeof why, "%s", play.reader.error);
                char line[sizeof play.path + sizeof why + 16];
                snprintf(line, sizeof line, "Demo %s ended: %s", play.path, why);
                set_play_error(line);
                end_playback(why);
                return;
            }
            play.have_next = true;
        }
        if (double(play.next_time) > play.clock_ms) {
            double gap = double(play.next_time) - play.clock_ms;
            if (play.paused || gap < DEMO_QUIET_SKIP_MS) break;
            say_skip(gap);
            play.clock_ms = double(play.next_time);
        }
        // A file with more due than a frame may do runs late instead: its
        // clock waits at the first record left for the next frame.
        bool over = records >= DEMO_RECORDS_PER_FRAME || bytes >= DEMO_BYTES_PER_FRAME;
        if (!over && records % 256 == 255)
            over = std::chrono::duration<double, std::milli>(Clock::now() - now).count() > DEMO_FRAME_BUDGET_MS;
        if (over) {
            play.clock_ms = double(play.next_time);
            break;
        }
        play.have_next = false;
        records++;
        bytes += play.next.size();
        network_dispatch(play.next.data(), play.next.size());
        if (!play.active) return;
        // A map larger than any map can be is never shown: the demo ends.
        if (play.next[0] == PACKET_MAP_CHUNK && maptransfer_refused()) {
            char why[96];
            snprintf(why, sizeof why, "its map is larger than %zu MiB", MAP_TRANSFER_MAX >> 20);
            log_error("Demo %s: %s, playback ended", play.path, why);
            char line[sizeof play.path + sizeof why + 16];
            snprintf(line, sizeof line, "Demo %s ended: %s", play.path, why);
            set_play_error(line);
            end_playback(why);
            return;
        }
        if (maptransfer_holding()) break;
    }
    // The recording player is shown like any other: the view stays free.
    if (camera.mode == CAMERA_FIRST_PERSON || camera.mode == CAMERA_DEATH) camera.mode = CAMERA_SPECTATOR;
}

void demo_update() {
    if (rec.file) {
        if (!network_connected) {
            // A lost connection ends the recording here, so the file is completed without waiting
            // for the next connection's first packet.
            demo_record_stop();
        } else if (Clock::now() - rec.last_flush > std::chrono::seconds(1) && rec.awaited.empty()) {
            // Limits what a crash can lose to about the last second, unless an awaited map holds
            // the buffer back.
            flush();
        }
    }
    if (play.active) update_playback();
}
