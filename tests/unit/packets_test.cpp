/*
 * Fixes the byte layout of the packets, from the byte reader and writer up to whole payloads.
 * Literal hex strings pin the absolute positions of fields, while the round trips check that each
 * reader agrees with its writer. Other tests feed payloads that are cut short, lack a terminator
 * or come in several forms, and check what is refused. The payloads handled here start after the
 * packet id, which is not part of the bytes compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/bytes.h"
#include "net/packets.h"
#include "test_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes. Spaces may stand between bytes but must not split a pair,
// because two characters are taken at a time; "05 10" gives the bytes 5 and 16.
Bytes hex(const char* text) {
    Bytes out;
    for (const char* s = text; *s;) {
        if (*s == ' ') {
            s++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
        s += 2;
    }
    return out;
}

// Writes, reads back, writes again: both encodings must be identical, which
// catches any field that a reader and its writer place differently.
template <class T>
void expect_round_trip(const T& p, size_t expected_size) {
    // Comparing encodings instead of structs needs no equality operator on the packet types. A
    // field that both reader and writer leave out would go unnoticed, which is why the expected
    // size is passed in as well.
    Bytes first = peer_packet(p);
    ASSERT_EQ(first.size(), expected_size);
    T back{};
    ASSERT_TRUE(packet_read(first.data(), first.size(), &back));
    EXPECT_EQ(peer_packet(back), first);
}

// A payload one byte short of the layout must be refused.
template <class T>
void expect_short_refused(const T& p) {
    Bytes full = peer_packet(p);
    // An empty payload would make size() - 1 wrap around to a huge length below.
    ASSERT_FALSE(full.empty());
    T back{};
    // The full payload must be accepted first, so that the refusal on the next line can only come
    // from the missing byte.
    EXPECT_TRUE(packet_read(full.data(), full.size(), &back));
    EXPECT_FALSE(packet_read(full.data(), full.size() - 1, &back)) << "packet id " << int(T::id);
}

// Fills the sections of both game modes, so that the mode byte alone decides which one is written.
// The same values therefore serve the CTF, TC and unknown-mode checks.
PacketStateData sample_state(uint8_t mode) {
    PacketStateData s{};
    s.player_id = 7;
    s.fog = {0x10, 0x20, 0x30};
    s.team_colour[0] = {1, 2, 3};
    s.team_colour[1] = {4, 5, 6};
    std::strcpy(s.team_name[0], "Blue");
    // Ten characters fill the whole name field on the wire and leave no NUL there, whereas "Blue"
    // is padded with six zeros.
    std::strcpy(s.team_name[1], "0123456789");
    s.mode = mode;
    s.ctf.score[0] = 3;
    s.ctf.score[1] = 4;
    s.ctf.capture_limit = 10;
    // Value 2 sets the bit of the second intel: entry 1 is then a carrier id, while entry 0 stays
    // a position.
    s.ctf.intel_flags = 2;
    s.ctf.intel[0].pos = {1.5f, 2.5f, 3.5f};
    s.ctf.intel[1].carrier = 9;
    s.ctf.base[0] = {10, 20, 30};
    s.ctf.base[1] = {40, 50, 60};
    s.tc.count = 2;
    s.tc.territory[0] = {{64, 128, 30}, 0};
    s.tc.territory[1] = {{300, 200, 31}, 1};
    return s;
}

}  // namespace

// The first three reads use 4 + 4 + 1 bytes, exactly the nine available, and reaching the end is
// not yet a failure. Only the read after that clears ok and returns 0.
TEST(Bytes, ReaderIsLittleEndianAndStopsAtTheEnd) {
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0xFF};
    ByteReader r = bytes_reader(data, sizeof data);
    EXPECT_EQ(bytes_read_u32(&r), 0x04030201u);
    EXPECT_EQ(bytes_read_f32(&r), 1.0f);
    EXPECT_EQ(bytes_read_i8(&r), -1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(bytes_read_u8(&r), 0);
    EXPECT_FALSE(r.ok);

    // A field that straddles the end is not read, and the failure sticks.
    ByteReader s = bytes_reader(data, 3);
    EXPECT_EQ(bytes_read_u32(&s), 0u);
    EXPECT_FALSE(s.ok);
    // One byte would still fit and the first one is 0x01, so the 0 here shows that nothing is read
    // after a failure.
    EXPECT_EQ(bytes_read_u8(&s), 0);
}

TEST(Bytes, WriterNeverPassesItsCapacity) {
    uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // The capacity is one less than the buffer, so the sixth byte stays 0xAA unless the writer
    // passes its limit.
    ByteWriter w = bytes_writer(buf, 5);
    bytes_write_u32(&w, 0x11223344);
    bytes_write_u16(&w, 0x5566);  // needs 2, only 1 left
    EXPECT_FALSE(w.ok);
    bytes_write_u8(&w, 0x77);  // sticky: not written either
    // After the refused 16-bit write one byte is still free, but size stays at 4: neither half of
    // the value is stored and the later single byte is dropped too.
    EXPECT_EQ(w.size, 4u);
    EXPECT_EQ(Bytes(buf, buf + 6), hex("44332211 AA AA"));
}

TEST(Bytes, StringEndsAtNulOrEnd) {
    const char with_nul[] = {'a', 'b', 0, 'c'};
    ByteReader r = bytes_reader(with_nul, sizeof with_nul);
    EXPECT_EQ(bytes_read_string(&r), "ab");
    // Reading a string uses up the rest of the payload: the 'c' after the NUL is skipped, not left
    // for a next field.
    EXPECT_EQ(bytes_remaining(&r), 0u);

    const char without[] = {'x', 'y', 'z'};
    ByteReader s = bytes_reader(without, sizeof without);
    EXPECT_EQ(bytes_read_string(&s), "xyz");
    // A missing NUL is no error; the end of the data ends the string.
    EXPECT_TRUE(s.ok);
}

// On the wire the third coordinate is a depth that grows downwards, internally the second is a
// height. A point (1, 2, 3) becomes (1, 63 - 3, 2) = (1, 60, 2). The inputs are small whole
// numbers or binary fractions, so exact comparison is right.
TEST(Packets, CoordinateConversions) {
    Float3 in = wire_point_to_internal({1, 2, 3});
    EXPECT_EQ(in.x, 1);
    EXPECT_EQ(in.y, 60);
    EXPECT_EQ(in.z, 2);
    Float3 out = internal_point_to_wire(in);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.z, 3);

    // A direction swaps the same two axes and flips the sign, but gets no offset of 63: depth -1
    // becomes height +1.
    Float3 d = wire_dir_to_internal({0.5f, 0.25f, -1});
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, 1);
    EXPECT_EQ(d.z, 0.25f);
    Float3 back = internal_dir_to_wire(d);
    EXPECT_EQ(back.y, 0.25f);
    EXPECT_EQ(back.z, -1);

    // Blocks use the same offset on whole cells: height 60 is depth 63 - 60 = 3.
    Int3 b = internal_block_to_wire(10, 60, 20);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 20);
    EXPECT_EQ(b.z, 3);

    // The colour's members are stored blue, green, red. Packed, blue is the highest of the three
    // bytes and red the lowest, so 0x00CC8844 unpacks to red 0x44.
    EXPECT_EQ(wire_colour_pack({0x11, 0x22, 0x33}), 0x112233u);
    WireColour c = wire_colour_unpack(0x00CC8844);
    EXPECT_EQ(c.red, 0x44);
    EXPECT_EQ(c.green, 0x88);
    EXPECT_EQ(c.blue, 0xCC);
}

TEST(Packets, ByteExactLayouts) {
    // Block coordinates are 32-bit signed and little-endian, so -1 is sent as FFFFFFFF and 63 as
    // 3F000000.
    EXPECT_EQ(peer_packet(PacketBlockEdit{3, BLOCK_ACTION_DESTROY, 1, -1, 63}),
              hex("03 01 01000000 FFFFFFFF 3F000000"));
    EXPECT_EQ(peer_packet(PacketBlockColour{5, {0x10, 0x20, 0x30}}), hex("05 10 20 30"));
    EXPECT_EQ(peer_packet(PacketFogColour{{0x10, 0x20, 0x30}}), hex("00 10 20 30"));
    EXPECT_EQ(peer_packet(PacketPosition{{1.0f, -2.0f, 0.5f}}), hex("0000803F 000000C0 0000003F"));
    // The third field is a signed byte: -3 becomes FD.
    EXPECT_EQ(peer_packet(PacketCaptureProgress{2, 1, -3, 0.5f}), hex("02 01 FD 0000003F"));
    // The join request: spectator team 255, tool 2, name with its NUL.
    EXPECT_EQ(peer_packet(PacketPlayerInfo{4, -1, 0, 2, 0, {111, 111, 111}, "Dev"}),
              hex("04 FF 00 02 00000000 6F 6F 6F 446576 00"));
    EXPECT_EQ(peer_packet(PacketChat{4, CHAT_TYPE_TEAM, "hi"}), hex("04 01 6869 00"));
    // Without a checksum the packet is the size alone, four bytes; neither checksum nor name is
    // written.
    EXPECT_EQ(peer_packet(PacketMapStart{0x1234, false, 0, {}}), hex("34120000"));
    EXPECT_EQ(peer_packet(PacketMapStart{1, true, 0x12345678, "m"}), hex("01000000 78563412 6D 00"));
    EXPECT_EQ(peer_packet(PacketPlayerProperties{0, 1, 2, 3, 4, 5, 6, 0x01020304}),
              hex("00 01 02 03 04 05 06 04030201"));

    Bytes ctf = peer_packet(sample_state(GAMEMODE_CTF));
    ASSERT_EQ(ctf.size(), 83u);
    // The part common to all modes is 1 id byte, 3 x 3 colour bytes, 2 x 10 name bytes and 1 mode
    // byte, 31 in total.
    EXPECT_EQ(Bytes(ctf.begin(), ctf.begin() + 31),
              hex("07 102030 010203 040506 426C7565000000000000 30313233343536373839 00"));
    // Second intel is carried: its entry is the carrier id and zero padding.
    EXPECT_EQ(Bytes(ctf.begin() + 31 + 16, ctf.begin() + 31 + 28), hex("09 0000000000000000000000"));
    // The TC size does not follow the count: two territories of 13 bytes would end at 31 + 1 + 26
    // = 58, yet 240 bytes are written.
    EXPECT_EQ(peer_packet(sample_state(GAMEMODE_TC)).size(), 240u);
    // A mode that is neither CTF nor TC gets the common part only.
    EXPECT_EQ(peer_packet(sample_state(5)).size(), 31u);
}

TEST(Packets, ClientRepliesAreExact) {
    Bytes version = peer_packet(packet_version_reply_client());
    ASSERT_EQ(version.size(), 34u);
    EXPECT_EQ(version[0], 'C');
    EXPECT_EQ(Bytes(version.begin() + 1, version.begin() + 4), hex("00 01 05"));
    // The text runs to the last byte, 4 + 30 = 34, so a NUL added at its end would make this
    // comparison fail.
    EXPECT_EQ(std::string(version.begin() + 4, version.end()), "Cubequarrier (Windows) 5fa0c37");
    EXPECT_EQ(std::memchr(version.data(), 0, version.size()), version.data() + 1);  // only major = 0

    // A count byte of 4 is followed by four two-byte pairs, 9 bytes in all.
    EXPECT_EQ(peer_packet(packet_extension_info_client()), hex("04 00 01 C0 01 C1 01 C2 01"));
}

// The second argument is the payload size worked out by hand. Fixed packets add up their fields;
// those with a string add its length plus one NUL, so the spawn of "spawnee" has 15 + 7 + 1 = 23
// bytes.
TEST(Packets, RoundTrips) {
    expect_round_trip(PacketPosition{{1, 2, 3}}, 12);
    expect_round_trip(PacketOrientation{{0.6f, 0.8f, 0}}, 12);
    expect_round_trip(PacketInputKeys{1, 0x93}, 2);
    expect_round_trip(PacketFireButtons{1, 3}, 2);
    expect_round_trip(PacketHealth{50, 1, {1, 2, 3}}, 14);
    expect_round_trip(PacketHitReport{9, HIT_HEAD}, 2);
    expect_round_trip(PacketGrenade{2, 2.5f, {1, 2, 3}, {-1, 0, 1}}, 29);
    expect_round_trip(PacketHeldTool{2, 3}, 2);
    expect_round_trip(PacketBlockColour{2, {1, 2, 3}}, 4);
    expect_round_trip(PacketPlayerInfo{2, 1, 2, 3, 77, {1, 2, 3}, "name"}, 16);
    expect_round_trip(PacketObjectPosition{3, 1, {1, 2, 3}}, 14);
    expect_round_trip(PacketSpawn{2, 1, -1, {1, 2, 3}, "spawnee"}, 23);
    expect_round_trip(PacketBlockEdit{2, 3, 511, 0, 62}, 14);
    expect_round_trip(PacketBlockLine{2, {1, 2, 3}, {4, 5, 6}}, 25);
    expect_round_trip(sample_state(GAMEMODE_CTF), 83);
    expect_round_trip(sample_state(GAMEMODE_TC), 240);
    expect_round_trip(PacketKill{1, 2, KILL_HEADSHOT, 5}, 4);
    expect_round_trip(PacketChat{1, CHAT_TYPE_SYSTEM, "text"}, 7);
    expect_round_trip(PacketMapStart{100, true, 0xDEADBEEF, "map"}, 12);
    expect_round_trip(PacketPlayerLeft{8}, 1);
    expect_round_trip(PacketTerritoryCaptured{1, 1, 0}, 3);
    expect_round_trip(PacketCaptureProgress{1, 0, 2, 0.25f}, 7);
    expect_round_trip(PacketIntelCaptured{1, 0}, 2);
    expect_round_trip(PacketIntelTaken{1}, 1);
    expect_round_trip(PacketIntelDropped{1, {1, 2, 3}}, 13);
    expect_round_trip(PacketFogColour{{1, 2, 3}}, 4);
    expect_round_trip(PacketReload{1, 10, 50}, 3);
    expect_round_trip(PacketChangeTeam{1, 1}, 2);
    expect_round_trip(PacketChangeWeapon{1, 2}, 2);
    expect_round_trip(PacketMapCached{1}, 1);
    expect_round_trip(packet_version_reply_client(), 34);
    expect_round_trip(packet_extension_info_client(), 9);
    expect_round_trip(PacketPlayerProperties{0, 1, 100, 50, 3, 10, 50, 12}, 11);

    // Equal bytes do not prove that values land in the right members, so a few are read back by
    // name.
    PacketStateData s{};
    Bytes ctf = peer_packet(sample_state(GAMEMODE_CTF));
    ASSERT_TRUE(packet_read(ctf.data(), ctf.size(), &s));
    // The wire field holds ten characters and no NUL, so the reader has to supply the terminator
    // for this comparison.
    EXPECT_STREQ(s.team_name[1], "0123456789");
    EXPECT_EQ(s.ctf.intel[1].carrier, 9);
    EXPECT_EQ(s.ctf.intel[0].pos.y, 2.5f);
    EXPECT_EQ(s.fog.red, 0x30);
}

// Zeroed packets will do where the size does not depend on the contents. Player info, spawn, chat
// and map start are left out of this list: their last byte can be a string's NUL, and a payload
// without it is still valid.
TEST(Packets, ShortPayloadsAreRefused) {
    expect_short_refused(PacketPosition{});
    expect_short_refused(PacketOrientation{});
    expect_short_refused(PacketInputKeys{});
    expect_short_refused(PacketFireButtons{});
    expect_short_refused(PacketHealth{});
    expect_short_refused(PacketHitReport{});
    expect_short_refused(PacketGrenade{});
    expect_short_refused(PacketHeldTool{});
    expect_short_refused(PacketBlockColour{});
    expect_short_refused(PacketObjectPosition{});
    expect_short_refused(PacketBlockEdit{});
    expect_short_refused(PacketBlockLine{});
    expect_short_refused(sample_state(GAMEMODE_CTF));
    expect_short_refused(sample_state(GAMEMODE_TC));
    // With an unknown mode the minimum is the 31 common bytes, so 30 must fail.
    expect_short_refused(sample_state(9));
    expect_short_refused(PacketKill{});
    expect_short_refused(PacketPlayerLeft{});
    expect_short_refused(PacketTerritoryCaptured{});
    expect_short_refused(PacketCaptureProgress{});
    expect_short_refused(PacketIntelCaptured{});
    expect_short_refused(PacketIntelTaken{});
    expect_short_refused(PacketIntelDropped{});
    expect_short_refused(PacketFogColour{});
    expect_short_refused(PacketReload{});
    expect_short_refused(PacketChangeTeam{});
    expect_short_refused(PacketChangeWeapon{});
    expect_short_refused(PacketMapCached{});
    expect_short_refused(packet_version_reply_client());
    expect_short_refused(packet_extension_info_client());
    expect_short_refused(PacketPlayerProperties{});

    // Variable-length packets: the fixed part must be present; an empty string is fine.
    const uint8_t header[15] = {};
    PacketPlayerInfo info;
    EXPECT_FALSE(packet_read(header, 10, &info));
    EXPECT_TRUE(packet_read(header, 11, &info));
    EXPECT_TRUE(info.name.empty());
    PacketSpawn spawn;
    EXPECT_FALSE(packet_read(header, 14, &spawn));
    PacketChat chat;
    EXPECT_FALSE(packet_read(header, 1, &chat));
    // With length 0 the refusal has to come from the length, as there is no data to look at.
    EXPECT_FALSE(packet_read(nullptr, 0, &chat));
}

TEST(Packets, StringsWithoutTerminatorEndAtPacketEnd) {
    Bytes chat = hex("03 00 616263");
    PacketChat c;
    ASSERT_TRUE(packet_read(chat.data(), chat.size(), &c));
    EXPECT_EQ(c.text, "abc");

    Bytes spawn = peer_packet(PacketSpawn{1, 0, 0, {1, 2, 3}, "abc"});
    spawn.push_back('x');  // after the NUL: not part of the name
    PacketSpawn s;
    ASSERT_TRUE(packet_read(spawn.data(), spawn.size(), &s));
    EXPECT_EQ(s.name, "abc");
    // The fixed part takes 15 bytes and "abc" three more, so index 18 is the NUL.
    spawn.erase(spawn.begin() + 18, spawn.end());  // drop NUL and trailer
    ASSERT_TRUE(packet_read(spawn.data(), spawn.size(), &s));
    EXPECT_EQ(s.name, "abc");
}

// The size is present in both forms, and the longer one adds a checksum and a name. The same
// struct is reused, so has_crc must be set by each read.
TEST(Packets, MapStartForms) {
    PacketMapStart m;
    Bytes four = hex("00100000");
    ASSERT_TRUE(packet_read(four.data(), four.size(), &m));
    // Bytes 00 10 00 00 are 0x1000, or 4096.
    EXPECT_EQ(m.map_size, 4096u);
    EXPECT_FALSE(m.has_crc);

    Bytes full = hex("00100000 78563412 6D6170");
    ASSERT_TRUE(packet_read(full.data(), full.size(), &m));
    EXPECT_TRUE(m.has_crc);
    EXPECT_EQ(m.crc32, 0x12345678u);
    EXPECT_EQ(m.name, "map");

    EXPECT_FALSE(packet_read(four.data(), 3, &m));
}

TEST(Packets, ExtensionInfoNeedsEveryAnnouncedPair) {
    PacketExtensionInfo e;
    // Three pairs need 1 + 6 = 7 bytes and only six are here. The packet is refused as a whole,
    // not cut to the two complete pairs.
    Bytes three_short = hex("03 00 01 C0 01 C1");  // announces 3, carries 2.5
    EXPECT_FALSE(packet_read(three_short.data(), three_short.size(), &e));
    Bytes none = hex("00");
    // A count of zero is valid and needs nothing after it.
    ASSERT_TRUE(packet_read(none.data(), none.size(), &e));
    EXPECT_EQ(e.count, 0);
    Bytes two = hex("02 00 01 C0 01");
    ASSERT_TRUE(packet_read(two.data(), two.size(), &e));
    EXPECT_EQ(e.entries[1].id, 0xC0);
}

// Motion packets carry no count. The number of records and their form follow from the length
// alone: 24 bytes per record without a player id, 25 with one.
TEST(Packets, PlayerMotionForms) {
    struct Case {
        size_t length;
        size_t count;
        size_t stride;
    };
    // When both record sizes divide the length, 24 wins: 600 bytes are 25 records of 24, not 24 of
    // 25. Lengths that fit neither give zero for both results, and 300 records are capped at 256.
    const Case cases[] = {
        {0, 0, 0},    {23, 0, 0},   {24, 1, 24},  {25, 1, 25},   {48, 2, 24},  {50, 2, 25},
        {49, 0, 0},   {600, 25, 24}, {1200, 50, 24}, {625, 25, 25}, {24 * 300, 256, 24},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a stride that is never written shows up.
        size_t stride = 99;
        EXPECT_EQ(packet_player_motion_count(c.length, &stride), c.count) << c.length;
        EXPECT_EQ(stride, c.stride) << c.length;
    }

    PacketPlayerMotionEntry in[2] = {{5, {1, 2, 3}, {1, 0, 0}}, {6, {4, 5, 6}, {0, 1, 0}}};
    uint8_t buf[64];
    ByteWriter w = bytes_writer(buf, sizeof buf);
    ASSERT_TRUE(packet_write_player_motion(&w, in, 2, true));
    ASSERT_EQ(w.size, 50u);
    PacketPlayerMotionEntry out;
    // The written size is passed, not the buffer's 64 bytes, because the length selects the record
    // form and 64 fits neither.
    ASSERT_TRUE(packet_read_player_motion(buf, w.size, 1, &out));
    EXPECT_EQ(out.player_id, 6);
    EXPECT_EQ(out.pos.z, 6);
    EXPECT_EQ(out.dir.y, 1);
    // Two records mean indices 0 and 1; index 2 is refused although the buffer is larger.
    EXPECT_FALSE(packet_read_player_motion(buf, w.size, 2, &out));

    w = bytes_writer(buf, sizeof buf);
    ASSERT_TRUE(packet_write_player_motion(&w, in, 2, false));
    ASSERT_EQ(w.size, 48u);
    ASSERT_TRUE(packet_read_player_motion(buf, w.size, 1, &out));
    EXPECT_EQ(out.player_id, 1);  // slot order, not the id that was in the record
    EXPECT_EQ(out.pos.x, 4);
}
