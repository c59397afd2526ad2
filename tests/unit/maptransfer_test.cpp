// Map transfer handlers driven directly (no connection): decoding, the cache,
// corrupt and oversized streams, and the state data they install.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/bytes.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "log_capture.h"
#include "test_peer.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The generated maps are fixtures shared by the tests of this file.
const Bytes& map_a() {
    static Bytes v = peer_vxl_of_seed(7);
    return v;
}
const Bytes& map_b() {
    static Bytes v = peer_vxl_of_seed(8);
    return v;
}

Bytes current_vxl() {
    std::shared_lock lock(map_lock);
    Bytes out;
    mapstore_write_vxl_memory(&map, out);
    return out;
}

void map_start(uint32_t size, const uint32_t* crc) {
    uint8_t buf[64];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, PacketMapStart{size, crc != nullptr, crc ? *crc : 0, "test"});
    read_PacketMapStart(buf, w.size);
}

void send_chunks(const Bytes& stream, size_t piece) {
    for (size_t at = 0; at < stream.size(); at += piece)
        read_PacketMapChunk(stream.data() + at, std::min(piece, stream.size() - at));
}

// State data without waiting: the decode it starts is still running.
void state_data_only(uint8_t mode = GAMEMODE_CTF) {
    Bytes s = peer_state_data(5, mode);
    read_PacketStateData(s.data(), s.size());
}

// State data, then the decode is waited for and installed.
void state_data(uint8_t mode = GAMEMODE_CTF) {
    state_data_only(mode);
    maptransfer_finish();
}

void transfer(const Bytes& vxl, size_t piece = 8192) {
    Bytes z = peer_zlib(vxl);
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, piece);
    state_data();
}

class MapTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        map_init();
        // Once a process: the chunk workers of another suite may be waiting on
        // the queues already.
        if (!chunk_work_queue.data) chunk_init();
    }
    void SetUp() override { transfer(map_a()); }
};

// Runs a test inside an empty temporary directory (for the cache folder).
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/cq-maptransfer-XXXXXX";
        path_ = mkdtemp(pattern);
        getcwd(old_, sizeof old_);
        chdir(path_.c_str());
        mkdir("cache", 0755);
    }
    ~TempDir() {
        chdir(old_);
        std::string cmd = "rm -rf '" + path_ + "'";
        std::system(cmd.c_str());
    }

private:
    std::string path_;
    char old_[4096];
};

}  // namespace

TEST_F(MapTransfer, DecodesAMapSentInManyChunks) {
    ASSERT_GT(map_b().size(), 2u * MAP_TRANSFER_STEP);  // several output enlargements
    Bytes z = peer_zlib(map_b());
    map_start(uint32_t(z.size()), nullptr);
    EXPECT_EQ(map_loading, 1);
    EXPECT_EQ(map_size, z.size());
    send_chunks(z, 1000);
    EXPECT_EQ(map_transfer_received, int(z.size()));
    int inflated = maptransfer_inflated_on_arrival();
    state_data(GAMEMODE_TC);

    EXPECT_EQ(current_vxl(), map_b());
    EXPECT_EQ(maptransfer_inflated_on_arrival(), inflated + 1);
    EXPECT_EQ(map_loading, 0);
    EXPECT_EQ(map_transfer_received, 0);  // the transfer is released
    EXPECT_EQ(game_mode, GAMEMODE_TC);
    EXPECT_EQ(territory_state.count, 1);
    EXPECT_STREQ(teams[1].name, "Green");
    EXPECT_EQ(teams[0].colour[2], 255);  // wire blue 255 stored as red, green, blue
    EXPECT_FLOAT_EQ(fog_colour[0], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(fog_colour[2], 0xE0 / 255.0f);
    EXPECT_EQ(team_colour_packed(0), 0xFF0000u);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);

    // A second state data without a new transfer finds nothing to decode.
    state_data();
    EXPECT_EQ(current_vxl(), map_b());
}

struct IntroCall {
    std::string name;
    bool local;
};
std::vector<IntroCall>& sound_calls() {
    static std::vector<IntroCall> calls;
    return calls;
}
void record_sound_call(const Sound* s, bool local, int, float, float, float) {
    sound_calls().push_back({s->name, local});
}

// The state data refills the local counters for the weapon already in the
// player's new slot, resets its block colour and the reload, and plays the
// intro for the listener when sound is on.
TEST_F(MapTransfer, StateDataResetsTheLocalPlayer) {
    struct Case {
        uint8_t weapon;
        int ammo, reserve;
    } cases[] = {{WEAPON_RIFLE, 10, 50}, {WEAPON_SMG, 30, 120}, {WEAPON_SHOTGUN, 6, 48}, {7, 0, 0}};
    sound_set_observer(record_sound_call);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.weapon));
        players[5].weapon = c.weapon;
        players[5].block_color[0] = 1, players[5].block_color[1] = 2, players[5].block_color[2] = 3;
        local_player_health = 1;
        local_player_blocks = local_player_grenades = 0;
        local_player_ammo = local_player_ammo_reserve = 99;
        local_player_reloading = 1;
        sound_enabled = true;
        sound_calls().clear();
        state_data();
        EXPECT_EQ(local_player_id, 5);
        EXPECT_EQ(local_player_health, 100);
        EXPECT_EQ(local_player_blocks, 50);
        EXPECT_EQ(local_player_grenades, 3);
        EXPECT_EQ(local_player_ammo, c.ammo);
        EXPECT_EQ(local_player_ammo_reserve, c.reserve);
        EXPECT_EQ(local_player_reloading, 0);
        for (int i = 0; i < 3; i++) EXPECT_EQ(players[5].block_color[i], 111);
        ASSERT_EQ(sound_calls().size(), 1u);
        EXPECT_EQ(sound_calls()[0].name, "wav/intro.wav");
        EXPECT_TRUE(sound_calls()[0].local);
    }
    sound_enabled = false;
    sound_calls().clear();
    state_data();
    EXPECT_TRUE(sound_calls().empty());
    sound_set_observer(nullptr);
}

// A map start, with or without the cache fields, empties all 256 slots and
// puts the camera over the map.
TEST_F(MapTransfer, MapStartResetsEverySlotAndTheCamera) {
    TempDir dir;
    const uint32_t crc = 0xCAFEF00D;
    for (const uint32_t* with_crc : {static_cast<const uint32_t*>(nullptr), &crc}) {
        SCOPED_TRACE(with_crc ? "8-byte form" : "4-byte form");
        for (Player& p : players) {
            p.connected = p.alive = 1;
            p.held_tool = TOOL_SPADE;
            p.block_color[0] = p.block_color[1] = p.block_color[2] = 5;
            p.velocity = {1, 2, 3};
            p.jump = p.airborne = p.wade = 1;
            p.input_keys = 0xFF;
            p.fire_buttons = 3;
            p.kills = 12;
        }
        camera.mode = CAMERA_FIRST_PERSON;
        map_start(1000, with_crc);
        for (int i = 0; i < PLAYERS_MAX; i++) {
            const Player& p = players[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(p.connected, 0);
            ASSERT_EQ(p.alive, 0);
            ASSERT_EQ(p.held_tool, TOOL_GUN);
            ASSERT_EQ(p.block_color[0], 111);
            ASSERT_EQ(p.block_color[2], 111);
            ASSERT_EQ(p.velocity.x, 0.0f);
            ASSERT_EQ(p.velocity.y, 0.0f);
            ASSERT_EQ(p.velocity.z, 0.0f);
            ASSERT_EQ(p.jump | p.airborne | p.wade, 0);
            ASSERT_EQ(p.input_keys, 0);
            ASSERT_EQ(p.fire_buttons, 0);
            ASSERT_EQ(p.kills, 0);
        }
        EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
        EXPECT_EQ(map_loading, 1);
    }
    state_data();
}

TEST_F(MapTransfer, TerritoryCountIsCutToTheTable) {
    Bytes s = peer_state_data(5, GAMEMODE_TC);
    s[PacketStateData::header_size] = 200;  // the territory count
    read_PacketStateData(s.data(), s.size());
    EXPECT_EQ(game_mode, GAMEMODE_TC);
    EXPECT_EQ(territory_state.count, TerritoryState::max_territories);
}

TEST_F(MapTransfer, CorruptStreamsKeepTheMap) {
    Bytes good = peer_zlib(map_b());
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes bad_checksum = good;
    bad_checksum.back() ^= 0xFF;
    Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 131 + 7);
    Bytes raw_deflate(good.begin() + 2, good.end() - 4);  // no zlib header and trailer
    for (const Bytes* stream : {&truncated, &bad_checksum, &garbage, &raw_deflate}) {
        map_start(uint32_t(stream->size()), nullptr);
        send_chunks(*stream, 4096);
        state_data();
        EXPECT_EQ(current_vxl(), map_a());
        EXPECT_EQ(map_transfer_received, 0);
    }
}

// A stream inflated as it arrives gives the map the whole-stream decode gives;
// what it cannot settle (bytes after the end) is left to that decode.
TEST_F(MapTransfer, InflatingOnArrivalMatchesTheWholeStreamDecode) {
    Bytes good = peer_zlib(map_b());
    Bytes trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    struct Case {
        const char* name;
        const Bytes* stream;
        size_t piece;
        bool empty_pieces;
        bool on_arrival;
    };
    for (const Case& c : {Case{"odd pieces", &good, 7, false, true},
                          Case{"empty pieces between", &good, 4096, true, true},
                          Case{"one piece", &good, good.size(), false, true},
                          Case{"bytes after the end", &trailing, 4096, false, false}}) {
        SCOPED_TRACE(c.name);
        transfer(map_a());
        size_t whole_length = 0;
        uint8_t* whole = maptransfer_inflate(c.stream->data(), c.stream->size(), &whole_length);
        Bytes expected = whole ? Bytes(whole, whole + whole_length) : map_a();
        std::free(whole);
        int inflated = maptransfer_inflated_on_arrival();
        map_start(uint32_t(c.stream->size()), nullptr);
        for (size_t at = 0; at < c.stream->size(); at += c.piece) {
            read_PacketMapChunk(c.stream->data() + at, std::min(c.piece, c.stream->size() - at));
            if (c.empty_pieces) read_PacketMapChunk(c.stream->data(), 0);
        }
        state_data();
        EXPECT_EQ(current_vxl(), expected);
        EXPECT_EQ(maptransfer_inflated_on_arrival() - inflated, c.on_arrival ? 1 : 0);
    }
}

TEST_F(MapTransfer, UnknownGameModeKeepsTheRecords) {
    testing::internal::CaptureStderr();
    state_data(GAMEMODE_CTF);
    uint8_t limit = ctf_state.capture_limit;
    Bytes s = peer_state_data(9, 7);
    read_PacketStateData(s.data(), s.size());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unknown gamemode!"), std::string::npos);
    EXPECT_EQ(game_mode, 7);
    EXPECT_EQ(ctf_state.capture_limit, limit);
    EXPECT_EQ(local_player_id, 9);  // everything else still applies
}

TEST_F(MapTransfer, ShortPacketsAreDropped) {
    const uint8_t three[3] = {1, 2, 3};
    map_loading = 0;
    read_PacketMapStart(three, sizeof three);
    EXPECT_EQ(map_loading, 0);
    Bytes s = peer_state_data(1, GAMEMODE_CTF);
    read_PacketStateData(s.data(), s.size() - 1);
    read_PacketMapChunk(three, sizeof three);  // no transfer started: ignored
    EXPECT_EQ(current_vxl(), map_a());
}

// Chunks outside a transfer (none started, or after the state data ended
// it) break the protocol: they are logged and dropped, and a later state
// data finds nothing to decode.
TEST_F(MapTransfer, ChunksOutsideATransferAreLoggedAndDropped) {
    Bytes z = peer_zlib(map_b());
    testing::internal::CaptureStderr();
    send_chunks(z, z.size());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("map chunk of " + std::to_string(z.size()) +
                       " bytes outside a map transfer, dropped"),
              std::string::npos)
        << err;
    EXPECT_EQ(map_transfer_received, 0);
    state_data();
    EXPECT_TRUE(current_vxl() == map_a());
}

TEST_F(MapTransfer, CachedMapIsLoadedAtStart) {
    TempDir dir;
    FILE* f = std::fopen("cache/78563412.vxl", "wb");
    ASSERT_TRUE(f);
    std::fwrite(map_b().data(), 1, map_b().size(), f);
    std::fclose(f);

    testing::internal::CaptureStderr();
    uint32_t crc = 0x12345678;  // does not need to match the file
    map_start(1234, &crc);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("map name: test"), std::string::npos);
    EXPECT_NE(err.find("map crc32: 0x12345678"), std::string::npos);
    EXPECT_NE(err.find("cache/78563412.vxl"), std::string::npos);
    EXPECT_EQ(map_from_cache, 1);
    EXPECT_EQ(current_vxl(), map_b());

    // Chunks that still arrive are kept but never decoded.
    send_chunks(peer_zlib(map_a()), 4096);
    state_data();
    EXPECT_EQ(current_vxl(), map_b());
    EXPECT_EQ(map_transfer_received, 0);

    // Another CRC has no file: the map is transferred.
    uint32_t other = 0x01020304;
    map_start(10, &other);
    EXPECT_EQ(map_from_cache, 0);
}

// A cache entry that cannot be read (here a directory) counts as not cached,
// so the map the server then sends is decoded.
TEST_F(MapTransfer, UnreadableCacheFileIsNotCached) {
    TempDir dir;
    ASSERT_EQ(mkdir("cache/78563412.vxl", 0755), 0);
    uint32_t crc = 0x12345678;
    Bytes z = peer_zlib(map_b());
    testing::internal::CaptureStderr();
    map_start(uint32_t(z.size()), &crc);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not read the cached map cache/78563412.vxl"), std::string::npos);
    EXPECT_EQ(map_from_cache, 0);
    EXPECT_TRUE(current_vxl() == map_a());
    send_chunks(z, 8192);
    state_data();
    EXPECT_TRUE(current_vxl() == map_b());
}

TEST_F(MapTransfer, OversizedTransferIsRefused) {
    Bytes piece(MAP_TRANSFER_STEP, 0x78);
    map_start(0, nullptr);
    testing::internal::CaptureStderr();
    size_t sent = 0;
    while (sent <= MAP_TRANSFER_MAX) {
        read_PacketMapChunk(piece.data(), piece.size());
        sent += piece.size();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("map transfer exceeds"), std::string::npos);
    EXPECT_EQ(map_transfer_received, 0);
    state_data();
    EXPECT_EQ(current_vxl(), map_a());
}

TEST(MapInflate, GrowsPastOneMebibyte) {
    Bytes big(3 * MAP_TRANSFER_STEP + 12345);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i % 251);
    Bytes z = peer_zlib(big);
    size_t n = 0;
    uint8_t* out = maptransfer_inflate(z.data(), z.size(), &n);
    ASSERT_TRUE(out);
    EXPECT_EQ(n, big.size());
    EXPECT_EQ(std::memcmp(out, big.data(), n), 0);
    std::free(out);
    EXPECT_EQ(maptransfer_inflate(nullptr, 0, &n), nullptr);
}

TEST_F(MapTransfer, UnusableRecordPositionsKeepTheLastRecord) {
    auto send = [](const PacketStateData& p, void (*patch)(Bytes&)) {
        uint8_t buf[512];
        ByteWriter w = bytes_writer(buf, sizeof buf);
        ASSERT_TRUE(packet_write(&w, p));
        Bytes s(buf, buf + w.size);
        if (patch) patch(s);
        read_PacketStateData(s.data(), s.size());
    };
    PacketStateData p{};
    p.player_id = 3;
    p.mode = GAMEMODE_CTF;
    p.ctf.capture_limit = 10;
    send(p, nullptr);
    ASSERT_EQ(ctf_state.capture_limit, 10);

    p.ctf.capture_limit = 99;
    p.ctf.base[1].y = std::numeric_limits<float>::quiet_NaN();
    p.player_id = 4;
    send(p, nullptr);
    EXPECT_EQ(ctf_state.capture_limit, 10);
    EXPECT_EQ(local_player_id, 4);  // the rest of the packet still applies

    // A carried intel's entry holds the carrier, not a position: any bytes do.
    p.ctf.base[1].y = 10;
    p.ctf.intel_flags = 1;
    send(p, [](Bytes& s) {
        // Bytes 1..11 of the first intel entry, after the header and 4 bytes.
        for (size_t i = 1; i < 12; i++) s[PacketStateData::header_size + 4 + i] = 0xFF;
    });
    EXPECT_EQ(ctf_state.capture_limit, 99);

    territory_state = TerritoryState{};
    p.mode = GAMEMODE_TC;
    p.tc.count = 2;
    p.tc.territory[0].pos = {1, 2, 3};
    p.tc.territory[1].pos = {1, 2, 3e9f};
    send(p, nullptr);
    EXPECT_EQ(game_mode, GAMEMODE_TC);
    EXPECT_EQ(territory_state.count, 0);
}

// The decode runs off the main thread: the state data leaves the map and the
// loading state as they are until a frame installs the result, and a map start
// in between throws the result away.
using MapTransferThreads = MapTransfer;

TEST_F(MapTransferThreads, DecodedMapIsInstalledByALaterFrame) {
    Bytes z = peer_zlib(map_b());
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, 8192);
    state_data_only();
    EXPECT_EQ(map_loading, 1);
    EXPECT_EQ(maptransfer_decoding(), 1);
    EXPECT_EQ(current_vxl(), map_a());
    EXPECT_EQ(local_player_id, 5);  // the rest of the state data is applied at once
    EXPECT_EQ(map_transfer_received, 0);
    while (maptransfer_decoding()) {
        maptransfer_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    maptransfer_update();
    EXPECT_EQ(map_loading, 0);
    EXPECT_EQ(current_vxl(), map_b());
}

TEST_F(MapTransferThreads, MapStartDuringADecodeDiscardsIt) {
    Bytes z = peer_zlib(map_b());
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, 8192);
    state_data_only();
    map_start(100, nullptr);
    maptransfer_finish();
    EXPECT_EQ(current_vxl(), map_a());
    EXPECT_EQ(map_loading, 1);  // the new transfer is loading
    EXPECT_EQ(maptransfer_decoding(), 0);

    // A second transfer whose stream is corrupt: the first map is still not
    // installed, and the loading state ends.
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, 8192);
    state_data_only();
    Bytes corrupt(z.begin(), z.begin() + z.size() / 2);
    map_start(uint32_t(corrupt.size()), nullptr);
    send_chunks(corrupt, 8192);
    state_data();
    EXPECT_EQ(current_vxl(), map_a());
    EXPECT_EQ(map_loading, 0);
}

namespace {

std::vector<int> dispatched;
void record_packet(const uint8_t* payload, size_t) {
    dispatched.push_back(payload[-1]);  // the id byte before the payload
}

Bytes with_id(uint8_t id, const uint8_t* payload, size_t length) {
    // Sized once and copied into (g++ 12 misreads an insert after a
    // one-element start as out of bounds).
    Bytes out(length + 1);
    out[0] = id;
    std::copy(payload, payload + length, out.begin() + 1);
    return out;
}

void dispatch(const Bytes& packet) {
    network_dispatch(packet.data(), packet.size());
}

}  // namespace

// What the server sends after a state data waits until its map is installed,
// in order, so it meets the new map; only the extension packets are answered
// at once. A whole transfer held that way is decoded after the first.
TEST_F(MapTransferThreads, PacketsAfterTheStateDataWaitForTheMap) {
    PacketHandler saved[256];
    std::memcpy(saved, packet_handlers, sizeof saved);
    packet_handlers[PACKET_BLOCK_EDIT] = record_packet;
    packet_handlers[PACKET_HANDSHAKE_REQUEST] = record_packet;
    packet_handlers[PACKET_MAP_START] = read_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    packet_handlers[PACKET_STATE_DATA] = read_PacketStateData;
    dispatched.clear();

    Bytes z = peer_zlib(map_b());
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, 8192);
    state_data_only();
    const uint8_t edit[] = {1, 2, 3};
    const uint8_t hello[] = {7};
    dispatch(with_id(PACKET_BLOCK_EDIT, edit, sizeof edit));
    dispatch(with_id(PACKET_HANDSHAKE_REQUEST, hello, sizeof hello));
    dispatch(with_id(PACKET_BLOCK_EDIT, edit, sizeof edit));
    EXPECT_EQ(dispatched, (std::vector<int>{PACKET_HANDSHAKE_REQUEST}));
    maptransfer_finish();
    EXPECT_EQ(current_vxl(), map_b());
    EXPECT_EQ(dispatched, (std::vector<int>{PACKET_HANDSHAKE_REQUEST, PACKET_BLOCK_EDIT, PACKET_BLOCK_EDIT}));

    Bytes za = peer_zlib(map_a());
    map_start(uint32_t(za.size()), nullptr);
    send_chunks(za, 8192);
    state_data_only();
    uint8_t start[64];
    ByteWriter w = bytes_writer(start, sizeof start);
    packet_write(&w, PacketMapStart{uint32_t(z.size()), false, 0, ""});
    dispatch(with_id(PACKET_MAP_START, start, w.size));
    for (size_t at = 0; at < z.size(); at += 8192)
        dispatch(with_id(PACKET_MAP_CHUNK, z.data() + at, std::min<size_t>(8192, z.size() - at)));
    Bytes s = peer_state_data(6, GAMEMODE_CTF);
    dispatch(with_id(PACKET_STATE_DATA, s.data(), s.size()));
    dispatch(with_id(PACKET_BLOCK_EDIT, edit, sizeof edit));
    EXPECT_EQ(local_player_id, 5);  // the second state data waits
    maptransfer_finish();
    EXPECT_EQ(local_player_id, 6);
    EXPECT_EQ(current_vxl(), map_b());
    EXPECT_EQ(map_loading, 0);
    EXPECT_EQ(dispatched.size(), 4u);
    std::memcpy(packet_handlers, saved, sizeof saved);
}

// A flood while a map decodes: what waits is bounded by the cost of keeping
// each packet, not only by its bytes, so a million 1-byte packets cannot take
// the hundred MiB they would as separate allocations; the rest is dropped with
// one log line. Once the map is in, a frame releases at most 8192 of them.
TEST_F(MapTransferThreads, HeldPacketsAreBoundedByTheirCostAndReleasedInSteps) {
    PacketHandler saved[256];
    std::memcpy(saved, packet_handlers, sizeof saved);
    packet_handlers[PACKET_BLOCK_EDIT] = record_packet;
    dispatched.clear();
    Bytes z = peer_zlib(map_b());
    map_start(uint32_t(z.size()), nullptr);
    send_chunks(z, 8192);
    state_data_only();
    const uint8_t tiny = PACKET_BLOCK_EDIT;
    constexpr size_t FLOOD = 1200000;
    std::string log = capture_log([&] {
        for (size_t i = 0; i < FLOOD; i++) network_dispatch(&tiny, 1);
        // The frame that installs the map releases the first of them.
        while (dispatched.empty()) {
            maptransfer_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(dispatched.size(), 8192u);
        while (maptransfer_holding()) maptransfer_update();
    });
    EXPECT_EQ(current_vxl(), map_b());
    // 64 MiB at the bytes of a packet and 64 of keeping it.
    EXPECT_EQ(dispatched.size(), (size_t(64) << 20) / 65);
    EXPECT_NE(log.find("wait for the map to decode"), std::string::npos) << log;
    EXPECT_NE(log.find(std::to_string(FLOOD - dispatched.size()) + " packets were dropped while the map decoded"),
              std::string::npos)
        << log;
    // With the queue empty, packets are dispatched at once again.
    network_dispatch(&tiny, 1);
    EXPECT_EQ(dispatched.size(), (size_t(64) << 20) / 65 + 1);
    std::memcpy(packet_handlers, saved, sizeof saved);
}
