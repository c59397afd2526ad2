/*
 * Builds demo files from bytes, reads them back, and runs the recorder and the player against the
 * client's network state. A demo is a header followed by records, each made of a time, a length
 * and one packet whose first byte is its id. The format tests stay in memory through fmemopen,
 * while the recording and playback tests use files and pass packets through receive or
 * demo_update. The recorder, the handler table, the connection counters and the chat are shared by
 * the whole process, so tests that replace handlers or counters save them first and put them back
 * at the end.
 */
#include "net/demo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "net/bytes.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/packets.h"
#include "test_peer.h"
#include "game/chat.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

std::vector<uint8_t> packet(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

std::vector<uint8_t> sample_demo() {
    std::vector<uint8_t> out;
    demo_write_header(out, "v0.1.5", "tqn://127.0.0.1:32887", 1766000000);
    // The packet sizes of 5, 5 and 6 bytes are counted on by the offsets in the test of bad files;
    // change them together.
    std::vector<uint8_t> a = packet({18, 4, 0, 0, 0}), b = packet({19, 1, 2, 3, 4}), c = packet({17, 0, 0, 'h', 'i', 0});
    demo_write_record(out, 0, a.data(), a.size());
    demo_write_record(out, 0, b.data(), b.size());
    demo_write_record(out, 1500, c.data(), c.size());
    return out;
}

struct Read {
    bool opened = false;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    // Also the value when the file was refused, so check opened before relying on it.
    DemoReadResult last = DEMO_READ_END;
    std::string error;
    DemoHeader header{};
};

// Takes the bytes by value because fmemopen needs a buffer it may write to. Records read before a
// bad one are kept, and last tells whether reading stopped at the end or at an error.
Read read_all(std::vector<uint8_t> bytes) {
    Read r;
    if (bytes.empty()) bytes.push_back(0);  // fmemopen needs a buffer; a lone 0 is no demo
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    DemoReader reader;
    r.opened = demo_reader_open(&reader, f);
    r.header = reader.header;
    if (r.opened) {
        uint32_t t;
        std::vector<uint8_t> p;
        while ((r.last = demo_reader_next(&reader, &t, &p)) == DEMO_READ_RECORD) r.records.push_back({t, p});
    }
    r.error = reader.error;
    // The file is closed here whether or not the reader accepted it.
    fclose(f);
    return r;
}

// Overwrites four bytes, lowest first, without growing the vector: 2000 is 0x7D0 and becomes D0 07
// 00 00. The position plus 4 must lie within it.
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
}

// A null crc makes a map start without a checksum: the flag is false and the value 0.
std::vector<uint8_t> map_start_packet(uint32_t size, const uint32_t* crc) {
    uint8_t buf[64];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    packet_write(&w, PacketMapStart{size, crc != nullptr, crc ? *crc : 0, "test"});
    // Every byte is filled with the packet id, then the body overwrites all but the first. This
    // leaves the id in front.
    std::vector<uint8_t> out(1 + w.size, PACKET_MAP_START);
    memcpy(out.data() + 1, buf, w.size);
    return out;
}

std::vector<uint8_t> state_data_packet() {
    // s is initialised before out in the same declaration, so its size can be used there.
    std::vector<uint8_t> s = peer_state_data(5, GAMEMODE_CTF), out(1 + s.size(), PACKET_STATE_DATA);
    memcpy(out.data() + 1, s.data(), s.size());
    return out;
}

// A packet as the network hands it over: seen by the recorder, then dispatched.
void receive(const std::vector<uint8_t>& packet) {
    // The recorder goes first, so anything that handling the packet adds to the recording comes
    // after the packet itself.
    demo_record_packet(packet.data(), packet.size());
    network_dispatch(packet.data(), packet.size());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, which read_all then reports as no demo.
    std::vector<uint8_t> out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
        fclose(f);
    }
    return out;
}

}  // namespace

TEST(DemoFile, RecordsReadBackWithHeaderTimesAndBytes) {
    Read r = read_all(sample_demo());
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.header.version, DEMO_FORMAT_VERSION);
    EXPECT_STREQ(r.header.client, "v0.1.5");
    EXPECT_STREQ(r.header.address, "tqn://127.0.0.1:32887");
    EXPECT_EQ(r.header.start_time, 1766000000);
    EXPECT_EQ(r.last, DEMO_READ_END);
    ASSERT_EQ(r.records.size(), 3u);
    // Two records may share a time; going backwards is what the reader refuses.
    EXPECT_EQ(r.records[0].first, 0u);
    EXPECT_EQ(r.records[1].second, packet({19, 1, 2, 3, 4}));
    EXPECT_EQ(r.records[2].first, 1500u);
}

TEST(DemoFile, BadFilesAreRefusedWithAReasonAndNeverReadPastTheirEnd) {
    const std::vector<uint8_t> good = sample_demo();
    // Where the first record starts: three records with 8 bytes of head each and 16 bytes of
    // packets take up the last 40 bytes.
    const size_t header = good.size() - (3 * 8 + 5 + 5 + 6);
    const size_t last_record = good.size() - (8 + 6);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // Tells where the fault must be found: false when opening reads the header, true when a
        // later record is read.
        bool opens;
        const char* error;  // part of the reason
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false, "not a demo"});
    cases.push_back({"a map file", std::vector<uint8_t>(100, 0x40), false, "not a demo"});
    {
        std::vector<uint8_t> b = good;
        // Byte 8 is the lowest byte of the format number, right behind the 8 bytes of magic.
        b[8] = 2;
        cases.push_back({"newer format", b, false, "version 2"});
    }
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), false, "truncated"});
    // Leaves 5 of the 8 head bytes, so the length itself is incomplete. The next case keeps the
    // head but just 3 of the 6 packet bytes.
    cases.push_back({"record head cut", std::vector<uint8_t>(good.begin(), good.begin() + long(last_record) + 5),
                     true, "truncated record"});
    cases.push_back({"record body cut", std::vector<uint8_t>(good.begin(), good.end() - 3), true, "truncated record of 6"});
    {
        std::vector<uint8_t> b = good;
        // Skips the 4 bytes of time to reach the length.
        put_u32(b, last_record + 4, 0);
        cases.push_back({"empty record", b, true, "record of 0 bytes"});
    }
    {
        std::vector<uint8_t> b = good;
        // As a signed 32-bit number this length would be -16; the message has to show it as
        // unsigned.
        put_u32(b, last_record + 4, 0xFFFFFFF0u);
        cases.push_back({"huge record", b, true, "record of 4294967280 bytes"});
    }
    {
        std::vector<uint8_t> b = good;
        put_u32(b, last_record, 0);
        put_u32(b, header, 2000);  // the first record is later than the ones after it
        cases.push_back({"time backwards", b, true, "after 2000 ms"});
    }
    for (const Case& c : cases) {
        Read r = read_all(c.bytes);
        EXPECT_EQ(r.opened, c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(r.last, DEMO_READ_BAD) << c.what;
        }
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(DemoRecording, AFailedWriteStopsTheRecordingWithAChatLine) {
    int connected = network_connected, received = network_packets_received;
    network_connected = 1;
    network_packets_received = 1;  // in the middle of a connection, no snapshot of it
    // On Linux this device can be opened, but each write to it fails as if the disk were full, so
    // starting succeeds and the error comes later.
    ASSERT_TRUE(demo_record_start_to("/dev/full"));
    EXPECT_TRUE(demo_recording());
    std::vector<uint8_t> p(1000, 7);
    // A buffered write may fail only once the buffer is flushed, so up to 100 packets are offered,
    // and the loop ends as soon as the recorder gives up.
    for (int i = 0; i < 100 && demo_recording(); i++) demo_record_packet(p.data(), p.size());
    EXPECT_FALSE(demo_recording());
    EXPECT_NE(std::string(chat_history[0][0].text).find("Demo recording stopped: could not write /dev/full"),
              std::string::npos)
        << chat_history[0][0].text;
    network_connected = connected;
    network_packets_received = received;
}

TEST(DemoRecording, PlaybackOfAForeignFileIsRefused) {
    std::string path = testing::TempDir() + "cq_demo_foreign.cqd";
    FILE* f = fopen(path.c_str(), "wb");
    fputs("CQDEMO\r\n\x07", f);  // the magic, then the file ends inside the version
    fclose(f);
    // The magic is enough for this check; playback needs the whole header and refuses.
    EXPECT_TRUE(demo_file_is_demo(path.c_str()));
    EXPECT_FALSE(demo_play_start(path.c_str()));
    EXPECT_FALSE(demo_playing());
    EXPECT_NE(std::string(chat_history[0][0].text).find("refused"), std::string::npos) << chat_history[0][0].text;
    remove(path.c_str());
}

// A demo whose map transfer passes the largest a map can need: the transfer is
// discarded at that point (no more is kept) and playback ends saying why.
TEST(DemoRecording, PlaybackOfAnOversizedMapEndsWithTheReason) {
    std::string path = testing::TempDir() + "cq_demo_huge_map.cqd";
    {
        std::vector<uint8_t> head;
        demo_write_header(head, "v0.1.5", "tqn://127.0.0.1:32887", 0);
        uint8_t start[5] = {PACKET_MAP_START, 0, 0, 0, 0};
        demo_write_record(head, 0, start, sizeof start);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(head.data(), 1, head.size(), f);
        std::vector<uint8_t> chunk(DEMO_PACKET_MAX, 0x55);
        chunk[0] = PACKET_MAP_CHUNK;
        std::vector<uint8_t> record;
        demo_write_record(record, 0, chunk.data(), chunk.size());
        // A chunk packet carries one byte less of map than its size, because of the id. The same
        // record is written again and again, all at time 0, until the total is past
        // MAP_TRANSFER_MAX.
        for (size_t sent = 0; sent <= MAP_TRANSFER_MAX + DEMO_PACKET_MAX; sent += chunk.size() - 1)
            fwrite(record.data(), 1, record.size(), f);
        fclose(f);
    }
    PacketHandler saved[256];
    memcpy(saved, packet_handlers, sizeof saved);
    packet_handlers[PACKET_MAP_START] = read_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    ASSERT_TRUE(demo_play_start(path.c_str()));
    // Each call stands for one frame. The bound turns a playback that does not end into a failed
    // check instead of a hang.
    for (int frame = 0; frame < 1000 && demo_playing(); frame++) demo_update();
    EXPECT_FALSE(demo_playing());
    EXPECT_NE(std::string(demo_error()).find("ended: its map is larger than 128 MiB"), std::string::npos)
        << demo_error();
    EXPECT_EQ(map_transfer_received, 0);  // what arrived was let go
    // The error text is global and would still be there for the next test.
    demo_error_clear();
    memcpy(packet_handlers, saved, sizeof saved);
    remove(path.c_str());
}

// The server sends no chunks for a map the client has cached; the demo still
// carries the map, as the chunks of a transfer right after its map start, also
// when that map start waited behind another map being decoded.
TEST(DemoRecording, ACachedMapIsRecordedAsChunksRightAfterItsMapStart) {
    config_default_settings(&settings);
    map_init();
    // Another test in the same process may have set up the chunk queue already.
    if (!chunk_work_queue.data) chunk_init();
    demo_init();
    PacketHandler saved[256];
    memcpy(saved, packet_handlers, sizeof saved);
    packet_handlers[PACKET_MAP_START] = read_PacketMapStart;
    packet_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    packet_handlers[PACKET_STATE_DATA] = read_PacketStateData;
    int connected = network_connected, received = network_packets_received;
    network_connected = 0;  // nothing is sent

    char pattern[] = "/tmp/cq-demo-XXXXXX";
    std::string dir = mkdtemp(pattern);
    char old_dir[4096];
    ASSERT_TRUE(getcwd(old_dir, sizeof old_dir));
    // The cache directory and the demo are opened by relative names, so the test moves into its
    // own directory and goes back at the end.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir("cache", 0755);
    // Two different maps, so the final comparison also fails if the recorder stores the wrong one.
    const std::vector<uint8_t> cached = peer_vxl_of_seed(7), sent = peer_vxl_of_seed(8);
    // The file name is the checksum with its lowest byte first: 0x12345678 is written as 78 56 34
    // 12.
    FILE* f = fopen("cache/78563412.vxl", "wb");
    fwrite(cached.data(), 1, cached.size(), f);
    fclose(f);
    const uint32_t crc = 0x12345678;
    const std::vector<uint8_t> sent_z = peer_zlib(sent);

    for (bool behind_a_decode : {false, true}) {
        SCOPED_TRACE(behind_a_decode ? "behind a decode" : "at once");
        network_packets_received = 0;
        ASSERT_TRUE(demo_record_start_to("game.cqd"));
        network_packets_received = 1;
        size_t before = 0;  // records ahead of the cached map's start
        if (behind_a_decode) {
            // A transferred map whose decode still runs when the next map starts.
            receive(map_start_packet(uint32_t(sent_z.size()), nullptr));
            std::vector<uint8_t> chunk(1 + sent_z.size(), PACKET_MAP_CHUNK);
            memcpy(chunk.data() + 1, sent_z.data(), sent_z.size());
            receive(chunk);
            receive(state_data_packet());
            // The start, the single chunk and the state data of the transferred map.
            before = 3;
        }
        // Names the cached map by its checksum. No chunk follows, so those in the recording can
        // come from the cache alone.
        receive(map_start_packet(1234, &crc));
        receive(state_data_packet());
        // Comes before the recording is stopped, so that work still pending can reach the file.
        maptransfer_finish();
        demo_record_stop();

        Read r = read_all(read_bytes("game.cqd"));
        ASSERT_TRUE(r.opened) << r.error;
        ASSERT_EQ(r.last, DEMO_READ_END) << r.error;
        // At least three more records are needed: the map start, one chunk and the state data.
        ASSERT_GT(r.records.size(), before + 2);
        EXPECT_EQ(r.records[before].second[0], PACKET_MAP_START);
        std::vector<uint8_t> stream;
        size_t i = before + 1;
        for (; i < r.records.size() && r.records[i].second[0] == PACKET_MAP_CHUNK; i++) {
            // The chunks carry the time of their map start, so playback gets them together with
            // it.
            EXPECT_EQ(r.records[i].first, r.records[before].first);
            stream.insert(stream.end(), r.records[i].second.begin() + 1, r.records[i].second.end());
        }
        // Exactly one record is left after the chunks. Had any chunk been written behind the state
        // data, the loop would have ended early and this would fail.
        ASSERT_EQ(i + 1, r.records.size());
        EXPECT_EQ(r.records[i].second[0], PACKET_STATE_DATA);
        size_t length = 0;
        // Returns a block that the caller frees. Joining the chunks without their id bytes has to
        // give one complete compressed stream.
        uint8_t* vxl = maptransfer_inflate(stream.data(), stream.size(), &length);
        ASSERT_TRUE(vxl);
        EXPECT_TRUE(std::vector<uint8_t>(vxl, vxl + length) == cached);
        free(vxl);
        remove("game.cqd");
    }

    // Leaves the directory before it is deleted; later tests would otherwise run in one that no
    // longer exists.
    ASSERT_EQ(chdir(old_dir), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    memcpy(packet_handlers, saved, sizeof saved);
    network_connected = connected;
    network_packets_received = received;
}
