#include "net/demo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/network.h"
#include "ui/chat.h"

namespace {

std::vector<uint8_t> packet(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

std::vector<uint8_t> sample_demo() {
    std::vector<uint8_t> out;
    demo_write_header(out, "v0.1.5", "tqn://127.0.0.1:32887", 1766000000);
    std::vector<uint8_t> a = packet({18, 4, 0, 0, 0}), b = packet({19, 1, 2, 3, 4}), c = packet({17, 0, 0, 'h', 'i', 0});
    demo_write_record(out, 0, a.data(), a.size());
    demo_write_record(out, 0, b.data(), b.size());
    demo_write_record(out, 1500, c.data(), c.size());
    return out;
}

struct Read {
    bool opened = false;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    DemoReadResult last = DEMO_READ_END;
    std::string error;
    DemoHeader header{};
};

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
    fclose(f);
    return r;
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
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
    EXPECT_EQ(r.records[0].first, 0u);
    EXPECT_EQ(r.records[1].second, packet({19, 1, 2, 3, 4}));
    EXPECT_EQ(r.records[2].first, 1500u);
}

TEST(DemoFile, BadFilesAreRefusedWithAReasonAndNeverReadPastTheirEnd) {
    const std::vector<uint8_t> good = sample_demo();
    const size_t header = good.size() - (3 * 8 + 5 + 5 + 6);
    const size_t last_record = good.size() - (8 + 6);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
        const char* error;  // part of the reason
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false, "not a demo"});
    cases.push_back({"a map file", std::vector<uint8_t>(100, 0x40), false, "not a demo"});
    {
        std::vector<uint8_t> b = good;
        b[8] = 2;
        cases.push_back({"newer format", b, false, "version 2"});
    }
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), false, "truncated"});
    cases.push_back({"record head cut", std::vector<uint8_t>(good.begin(), good.begin() + long(last_record) + 5),
                     true, "truncated record"});
    cases.push_back({"record body cut", std::vector<uint8_t>(good.begin(), good.end() - 3), true, "truncated record of 6"});
    {
        std::vector<uint8_t> b = good;
        put_u32(b, last_record + 4, 0);
        cases.push_back({"empty record", b, true, "record of 0 bytes"});
    }
    {
        std::vector<uint8_t> b = good;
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
    ASSERT_TRUE(demo_record_start_to("/dev/full"));
    EXPECT_TRUE(demo_recording());
    std::vector<uint8_t> p(1000, 7);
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
    EXPECT_TRUE(demo_file_is_demo(path.c_str()));
    EXPECT_FALSE(demo_play_start(path.c_str()));
    EXPECT_FALSE(demo_playing());
    EXPECT_NE(std::string(chat_history[0][0].text).find("refused"), std::string::npos) << chat_history[0][0].text;
    remove(path.c_str());
}
