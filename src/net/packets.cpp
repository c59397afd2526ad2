/*
 * Translates packet payloads between raw bytes and the plain records of the header, and converts
 * points, directions, blocks and colours between wire form and the client's own. Each reader goes
 * through begin, which sets up a ByteReader and tests the length, and then pulls the fields in
 * wire order. A payload that fails the length test leaves the output record untouched, while bytes
 * beyond the expected fields are ignored. The writers mirror the readers field by field, so a
 * change of order, width or size on one side has to be made on the other and in the size
 * constants. Values are copied as they arrive: neither side converts coordinates or checks ranges,
 * which is left to callers through the conversion and usable functions.
 */
#include "net/packets.h"

#include <cstring>

#include "base/version.h"

// ---------------------------------------------------------------- coordinates

Float3 wire_point_to_internal(Float3 w) {
    // Swaps the two last axes and flips the vertical one, so the bottom layer at wire z 63 becomes
    // height 0: (10, 20, 63) turns into (10, 0, 20).
    return Float3{w.x, 63.0f - w.z, w.y};
}

// Exact inverse of wire_point_to_internal: (10, 0, 20) goes back to (10, 20, 63). A change to one
// needs the matching change to the other.
Float3 internal_point_to_wire(Float3 p) {
    return Float3{p.x, p.z, 63.0f - p.y};
}

// A direction has no origin, so only the sign of the vertical axis flips: wire (0, 0, 1), pointing
// down, becomes (0, -1, 0).
Float3 wire_dir_to_internal(Float3 w) {
    return Float3{w.x, -w.z, w.y};
}

Float3 internal_dir_to_wire(Float3 d) {
    return Float3{d.x, d.z, -d.y};
}

bool wire_point_usable(Float3 w) {
    // Written so that NaN fails every test.
    auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    // The limits are the map's extent widened by 512 on each side: 0 - 512 to 512 + 512
    // horizontally, and up to 64 + 512 for z. Both ends are inclusive, and an infinity falls
    // outside them, so no separate finiteness test is needed.
    return within(w.x, -512.0f, 1024.0f) && within(w.y, -512.0f, 1024.0f) &&
           within(w.z, -512.0f, 576.0f);
}

// Tests each component rather than the vector's length, so (16, 16, 16) passes although it is
// longer than 16. The comparisons are false for NaN, which therefore fails here as in
// wire_point_usable. A zero vector passes, so a caller that normalises must handle that case
// itself.
bool wire_dir_usable(Float3 w) {
    auto within = [](float v) { return v >= -16.0f && v <= 16.0f; };
    return within(w.x) && within(w.y) && within(w.z);
}

// Integer counterpart of internal_point_to_wire: the height is the middle argument here but ends
// up in z. Block (5, 0, 7) becomes (5, 7, 63), and height 63 becomes z 0. Nothing is clamped, so a
// height above 63 gives a negative z.
Int3 internal_block_to_wire(int x, int height, int y) {
    return Int3{x, y, 63 - height};
}

// Red lands in the low byte, so blue 0x10, green 0x20, red 0x30 packs to 0x102030. The top byte
// stays 0.
uint32_t wire_colour_pack(WireColour c) {
    return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16;
}

// The initialiser follows the member order blue, green, red, which is why the highest of the three
// bytes comes first. Each cast keeps the low 8 bits, so whatever sits in bits 24 to 31 is dropped,
// and a value made by wire_colour_pack comes back unchanged.
WireColour wire_colour_unpack(uint32_t packed) {
    return WireColour{uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed)};
}

// ---------------------------------------------------------------- field helpers

static Float3 read_float3(ByteReader* r) {
    // Every read moves the shared cursor, so the order of these statements is the order on the
    // wire. The floats are taken as they come, NaN and infinity included; wire_point_usable and
    // wire_dir_usable are separate steps for the caller.
    Float3 v;
    v.x = bytes_read_f32(r);
    v.y = bytes_read_f32(r);
    v.z = bytes_read_f32(r);
    return v;
}

static void write_float3(ByteWriter* w, Float3 v) {
    bytes_write_f32(w, v.x);
    bytes_write_f32(w, v.y);
    bytes_write_f32(w, v.z);
}

static Int3 read_int3(ByteReader* r) {
    Int3 v;
    v.x = bytes_read_i32(r);
    v.y = bytes_read_i32(r);
    v.z = bytes_read_i32(r);
    return v;
}

static void write_int3(ByteWriter* w, Int3 v) {
    bytes_write_i32(w, v.x);
    bytes_write_i32(w, v.y);
    bytes_write_i32(w, v.z);
}

// The bytes 10 20 30 (hex) give blue 0x10, green 0x20 and red 0x30. Reading them as red first
// would swap the red and blue channels of every colour in the protocol.
static WireColour read_colour(ByteReader* r) {
    WireColour c;
    c.blue = bytes_read_u8(r);
    c.green = bytes_read_u8(r);
    c.red = bytes_read_u8(r);
    return c;
}

static void write_colour(ByteWriter* w, WireColour c) {
    bytes_write_u8(w, c.blue);
    bytes_write_u8(w, c.green);
    bytes_write_u8(w, c.red);
}

// Starts a reader over a payload that must hold at least `need` bytes.
static bool begin(ByteReader* r, const uint8_t* payload, size_t length, size_t need) {
    *r = bytes_reader(payload, length);
    // A null payload passes only when nothing is needed. Every size used by the readers here is at
    // least 1, so null always ends in false for them, and they may index payload directly once
    // this has returned true.
    return payload ? length >= need : need == 0;
}

// ---------------------------------------------------------------- readers

bool packet_read(const uint8_t* payload, size_t length, PacketPosition* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketPosition::size)) return false;
    out->pos = read_float3(&r);
    return r.ok;
}

// Has the same 12-byte layout as PacketPosition, so the length cannot tell the two apart; the
// caller picks the overload from the packet id.
bool packet_read(const uint8_t* payload, size_t length, PacketOrientation* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketOrientation::size)) return false;
    out->dir = read_float3(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketInputKeys* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketInputKeys::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->keys = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketFireButtons* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketFireButtons::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->buttons = bytes_read_u8(&r);
    return r.ok;
}

// Shares id 5 with PacketHitReport, and the direction of travel decides which one applies. The
// length test is only a minimum, so a 14-byte health payload would also be accepted by the 2-byte
// hit report reader; the caller has to choose the right record.
bool packet_read(const uint8_t* payload, size_t length, PacketHealth* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketHealth::size)) return false;
    out->health = bytes_read_u8(&r);
    out->kind = bytes_read_u8(&r);
    out->source = read_float3(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketHitReport* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketHitReport::size)) return false;
    out->target_id = bytes_read_u8(&r);
    out->hit_type = bytes_read_u8(&r);
    return r.ok;
}

// The 29 bytes are 1 for the player, 4 for the fuse and 12 each for position and velocity. The
// fuse comes before the vectors, which puts the position at the unaligned offset 5; that is why
// fields are read one at a time instead of overlaying a struct.
bool packet_read(const uint8_t* payload, size_t length, PacketGrenade* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketGrenade::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->fuse_time = bytes_read_f32(&r);
    out->pos = read_float3(&r);
    out->velocity = read_float3(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketHeldTool* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketHeldTool::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->tool = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketBlockColour* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketBlockColour::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->colour = read_colour(&r);
    return r.ok;
}

// The fixed part is 4 single bytes, 4 for kills and 3 for the colour, which makes the minimum of
// 11; the name takes what follows. The name is a view into the payload, so the record must not be
// used after that buffer is released or overwritten unless the name has been copied.
bool packet_read(const uint8_t* payload, size_t length, PacketPlayerInfo* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketPlayerInfo::min_size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->team = bytes_read_i8(&r);
    out->weapon = bytes_read_u8(&r);
    out->held_tool = bytes_read_u8(&r);
    out->kills = bytes_read_u32(&r);
    out->colour = read_colour(&r);
    out->name = bytes_read_string(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketObjectPosition* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketObjectPosition::size)) return false;
    out->object_id = bytes_read_u8(&r);
    out->team = bytes_read_u8(&r);
    out->pos = read_float3(&r);
    return r.ok;
}

// Weapon comes before team here, the reverse of PacketPlayerInfo. The fixed part is 3 + 12 = 15
// bytes, and the name is again a view that depends on the payload buffer staying alive.
bool packet_read(const uint8_t* payload, size_t length, PacketSpawn* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketSpawn::min_size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->weapon = bytes_read_u8(&r);
    out->team = bytes_read_i8(&r);
    out->pos = read_float3(&r);
    out->name = bytes_read_string(&r);
    return r.ok;
}

// The coordinates stay in map space, with z counted downwards. They are full signed 32-bit values
// and are not compared with the map's size, so they need a bounds check before they index
// anything.
bool packet_read(const uint8_t* payload, size_t length, PacketBlockEdit* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketBlockEdit::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->action = bytes_read_u8(&r);
    out->x = bytes_read_i32(&r);
    out->y = bytes_read_i32(&r);
    out->z = bytes_read_i32(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketBlockLine* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketBlockLine::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->start = read_int3(&r);
    out->end = read_int3(&r);
    return r.ok;
}

// Consumes 4 + 2 x 12 + 2 x 12 = 52 bytes, the amount packet_read for PacketStateData has already
// checked. That check has to come first, as nothing here reports a failure.
static void read_ctf(ByteReader* r, CtfState* s) {
    s->score[0] = bytes_read_u8(r);
    s->score[1] = bytes_read_u8(r);
    s->capture_limit = bytes_read_u8(r);
    s->intel_flags = bytes_read_u8(r);
    for (CtfIntel& intel : s->intel) {
        // Both readings of the 12-byte entry are kept; the flags say which holds.
        ByteReader entry = *r;
        // Reads through the copied cursor, so the main reader stays at the start of the entry and
        // the same first byte is also part of the position read next.
        intel.carrier = bytes_read_u8(&entry);
        // This read on the main cursor is what moves on to the next entry, by the full 12 bytes
        // whether or not the intel is carried.
        intel.pos = read_float3(r);
    }
    s->base[0] = read_float3(r);
    s->base[1] = read_float3(r);
}

static void write_ctf(ByteWriter* w, const CtfState& s) {
    bytes_write_u8(w, s.score[0]);
    bytes_write_u8(w, s.score[1]);
    bytes_write_u8(w, s.capture_limit);
    bytes_write_u8(w, s.intel_flags);
    for (int i = 0; i < 2; i++) {
        if (s.intel_flags & (1 << i)) {
            // The array's remaining 11 bytes are zero-initialised, so a carried entry is the
            // carrier id plus padding and keeps the 12-byte width that the following fields rely
            // on.
            uint8_t entry[12] = {s.intel[i].carrier};
            bytes_write_raw(w, entry, sizeof entry);
        } else {
            write_float3(w, s.intel[i].pos);
        }
    }
    write_float3(w, s.base[0]);
    write_float3(w, s.base[1]);
}

// All 16 slots are on the wire whatever the count says, giving 1 + 16 x 13 = 209 bytes. The count
// is stored as received and does not steer this loop.
static void read_tc(ByteReader* r, TerritoryState* s) {
    s->count = bytes_read_u8(r);
    for (Territory& t : s->territory) {
        t.pos = read_float3(r);
        t.team = bytes_read_u8(r);
    }
}

static void write_tc(ByteWriter* w, const TerritoryState& s) {
    bytes_write_u8(w, s.count);
    for (const Territory& t : s.territory) {
        write_float3(w, t.pos);
        bytes_write_u8(w, t.team);
    }
}

bool packet_read(const uint8_t* payload, size_t length, PacketStateData* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketStateData::header_size)) return false;
    // Peeks at the mode before any field is stored: it follows 1 byte of player id, 3 x 3 of
    // colours and 2 x 10 of names, which is offset 30. Knowing it early lets the length of the
    // mode record be checked up front, so a packet cut off inside that record leaves the output
    // untouched. A CTF packet needs 31 + 52 = 83 bytes and a TC packet 31 + 209 = 240.
    uint8_t mode = payload[30];
    if (mode == GAMEMODE_CTF && length < PacketStateData::header_size + CtfState::size) return false;
    if (mode == GAMEMODE_TC && length < PacketStateData::header_size + TerritoryState::size) return false;
    out->player_id = bytes_read_u8(&r);
    out->fog = read_colour(&r);
    out->team_colour[0] = read_colour(&r);
    out->team_colour[1] = read_colour(&r);
    for (char* name : out->team_name) {
        bytes_read_raw(&r, name, 10);
        // The wire field may use all 10 bytes without a NUL, so the eleventh byte of the array is
        // set here to make the name a proper C string.
        name[10] = 0;
    }
    out->mode = bytes_read_u8(&r);
    if (out->mode == GAMEMODE_CTF) read_ctf(&r, &out->ctf);
    if (out->mode == GAMEMODE_TC) read_tc(&r, &out->tc);
    return r.ok;
}

// The victim comes first on the wire and the killer second; exchanging these two reads would
// credit kills to the wrong player without any error.
bool packet_read(const uint8_t* payload, size_t length, PacketKill* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketKill::size)) return false;
    out->victim_id = bytes_read_u8(&r);
    out->killer_id = bytes_read_u8(&r);
    out->kill_type = bytes_read_u8(&r);
    out->respawn_time = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketChat* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketChat::min_size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->chat_type = bytes_read_u8(&r);
    out->text = bytes_read_string(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketMapStart* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketMapStart::min_size)) return false;
    out->map_size = bytes_read_u32(&r);
    // The size alone is a complete packet. These three fields are set before the branch so that a
    // 4-byte payload leaves no stale checksum or name from an earlier use of the record.
    out->has_crc = length > 4;
    out->crc32 = 0;
    out->name = {};
    if (out->has_crc) {
        // A CRC cut short by the end of the packet reads as its bytes present, zero-extended.
        uint8_t crc[4] = {};
        // Length is at least 5 here, so the subtraction cannot wrap. A 6-byte payload gives n = 2,
        // and bytes AA BB then yield the checksum 0x0000BBAA.
        size_t n = length - 4 < 4 ? length - 4 : 4;
        bytes_read_raw(&r, crc, n);
        // Assembles the value lowest byte first. The casts matter for the last byte: shifted by 24
        // as a plain int, a value of 0x80 or more would reach the sign bit.
        out->crc32 = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 |
                     uint32_t(crc[3]) << 24;
        out->name = bytes_read_string(&r);
    }
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketPlayerLeft* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketPlayerLeft::size)) return false;
    out->player_id = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketTerritoryCaptured* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketTerritoryCaptured::size)) return false;
    out->territory = bytes_read_u8(&r);
    out->win = bytes_read_u8(&r);
    out->team = bytes_read_u8(&r);
    return r.ok;
}

// The rate is signed, so it can be negative, while the two bytes before it are not. The float
// starts at offset 3, making 7 bytes in all.
bool packet_read(const uint8_t* payload, size_t length, PacketCaptureProgress* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketCaptureProgress::size)) return false;
    out->territory = bytes_read_u8(&r);
    out->team = bytes_read_u8(&r);
    out->rate = bytes_read_i8(&r);
    out->progress = bytes_read_f32(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketIntelCaptured* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketIntelCaptured::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->win = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketIntelTaken* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketIntelTaken::size)) return false;
    out->player_id = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketIntelDropped* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketIntelDropped::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->pos = read_float3(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketFogColour* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketFogColour::size)) return false;
    // The colour starts at offset 1; without this skip the unused byte would be taken as blue and
    // every channel would shift by one.
    bytes_skip(&r, 1);
    out->colour = read_colour(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketReload* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketReload::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->ammo = bytes_read_u8(&r);
    out->reserve = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketChangeTeam* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketChangeTeam::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->team = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketChangeWeapon* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketChangeWeapon::size)) return false;
    out->player_id = bytes_read_u8(&r);
    out->weapon = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketMapCached* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketMapCached::size)) return false;
    out->cached = bytes_read_u8(&r);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketVersionReply* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketVersionReply::size)) return false;
    out->client = bytes_read_u8(&r);
    out->major = bytes_read_u8(&r);
    out->minor = bytes_read_u8(&r);
    out->revision = bytes_read_u8(&r);
    // Copies exactly 30 bytes and adds no terminator, so the text must be handled with its fixed
    // length and never passed to a function that expects a C string.
    bytes_read_raw(&r, out->text, PacketVersionReply::text_size);
    return r.ok;
}

bool packet_read(const uint8_t* payload, size_t length, PacketExtensionInfo* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketExtensionInfo::min_size)) return false;
    // Reading the byte directly is allowed because begin has just ensured at least one byte. The
    // cursor has not moved, so the count is read again below as the first field.
    uint8_t count = payload[0];
    // Tested before anything is stored: a count of 4 needs 9 bytes. The largest count, 255,
    // matches the size of the entries array, so the loop cannot run past its end. Entries beyond
    // the count keep their old contents.
    if (length < 1 + 2 * size_t(count)) return false;
    out->count = bytes_read_u8(&r);
    for (int i = 0; i < count; i++) {
        out->entries[i].id = bytes_read_u8(&r);
        out->entries[i].version = bytes_read_u8(&r);
    }
    return r.ok;
}

// Seven single bytes come before the 4-byte kill count, for 11 in total.
bool packet_read(const uint8_t* payload, size_t length, PacketPlayerProperties* out) {
    ByteReader r;
    if (!begin(&r, payload, length, PacketPlayerProperties::size)) return false;
    out->sub_type = bytes_read_u8(&r);
    out->player_id = bytes_read_u8(&r);
    out->health = bytes_read_u8(&r);
    out->blocks = bytes_read_u8(&r);
    out->grenades = bytes_read_u8(&r);
    out->ammo = bytes_read_u8(&r);
    out->reserve = bytes_read_u8(&r);
    out->kills = bytes_read_u32(&r);
    return r.ok;
}

size_t packet_player_motion_count(size_t length, size_t* stride) {
    // This test has to stay ahead of the one for 25, since some lengths fit both: 600 bytes is
    // taken as 25 entries of 24 bytes, not 24 entries of 25. An empty payload fails both tests and
    // yields a count and stride of 0.
    if (length >= 24 && length % 24 == 0) {
        if (stride) *stride = 24;
        size_t n = length / 24;
        return n > 256 ? 256 : n;
    }
    if (length >= 25 && length % 25 == 0) {
        if (stride) *stride = 25;
        return length / 25;
    }
    if (stride) *stride = 0;
    return 0;
}

// Callers loop index from 0 up to the count from packet_player_motion_count. The layout is worked
// out again from the length on every call, so each entry can be read on its own and in any order.
bool packet_read_player_motion(const uint8_t* payload, size_t length, size_t index,
                               PacketPlayerMotionEntry* out) {
    size_t stride;
    size_t count = packet_player_motion_count(length, &stride);
    if (!payload || index >= count) return false;
    // Each entry gets its own reader limited to one stride: with 50 bytes and index 1, it covers
    // bytes 25 to 49.
    ByteReader r = bytes_reader(payload + index * stride, stride);
    // The 24-byte form carries no id, so the position in the packet is the player. The cap of 256
    // entries keeps the index within 0 to 255, and the cast therefore loses nothing.
    out->player_id = stride == 25 ? bytes_read_u8(&r) : static_cast<uint8_t>(index);
    out->pos = read_float3(&r);
    out->dir = read_float3(&r);
    return r.ok;
}

// ---------------------------------------------------------------- writers

bool packet_write(ByteWriter* w, const PacketPosition& p) {
    write_float3(w, p.pos);
    // The field helpers return nothing, so the result is the writer's ok flag, looked at once
    // after the last field. The other writers work the same way, and a caller has to check the
    // result before sending.
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketOrientation& p) {
    write_float3(w, p.dir);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketInputKeys& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.keys);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketFireButtons& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.buttons);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketHealth& p) {
    bytes_write_u8(w, p.health);
    bytes_write_u8(w, p.kind);
    write_float3(w, p.source);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketHitReport& p) {
    bytes_write_u8(w, p.target_id);
    bytes_write_u8(w, p.hit_type);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketGrenade& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_f32(w, p.fuse_time);
    write_float3(w, p.pos);
    write_float3(w, p.velocity);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketHeldTool& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.tool);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketBlockColour& p) {
    bytes_write_u8(w, p.player_id);
    write_colour(w, p.colour);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketPlayerInfo& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_i8(w, p.team);
    bytes_write_u8(w, p.weapon);
    bytes_write_u8(w, p.held_tool);
    bytes_write_u32(w, p.kills);
    write_colour(w, p.colour);
    bytes_write_string(w, p.name);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketObjectPosition& p) {
    bytes_write_u8(w, p.object_id);
    bytes_write_u8(w, p.team);
    write_float3(w, p.pos);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketSpawn& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.weapon);
    bytes_write_i8(w, p.team);
    write_float3(w, p.pos);
    bytes_write_string(w, p.name);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketBlockEdit& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.action);
    bytes_write_i32(w, p.x);
    bytes_write_i32(w, p.y);
    bytes_write_i32(w, p.z);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketBlockLine& p) {
    bytes_write_u8(w, p.player_id);
    write_int3(w, p.start);
    write_int3(w, p.end);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketStateData& p) {
    bytes_write_u8(w, p.player_id);
    write_colour(w, p.fog);
    write_colour(w, p.team_colour[0]);
    write_colour(w, p.team_colour[1]);
    for (const char* name : p.team_name) {
        char field[10] = {};
        // Copies at most 10 characters into a zeroed field: a 4-letter name is followed by 6 zero
        // bytes, and a 10-letter one fills the field with no NUL. The strnlen limit also stops the
        // scan at the field's width when the name has no earlier NUL.
        std::memcpy(field, name, strnlen(name, sizeof field));
        bytes_write_raw(w, field, sizeof field);
    }
    bytes_write_u8(w, p.mode);
    // The record written must match the mode byte just sent, because the reader derives the
    // expected length from that byte. Any other mode ends the packet after the 31-byte header.
    if (p.mode == GAMEMODE_CTF) write_ctf(w, p.ctf);
    if (p.mode == GAMEMODE_TC) write_tc(w, p.tc);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketKill& p) {
    bytes_write_u8(w, p.victim_id);
    bytes_write_u8(w, p.killer_id);
    bytes_write_u8(w, p.kill_type);
    bytes_write_u8(w, p.respawn_time);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketChat& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.chat_type);
    bytes_write_string(w, p.text);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketMapStart& p) {
    bytes_write_u32(w, p.map_size);
    // Without has_crc the checksum and name are left out altogether, and it is their absence that
    // tells the reader there is no checksum. A name set on such a record is not sent.
    if (p.has_crc) {
        bytes_write_u32(w, p.crc32);
        bytes_write_string(w, p.name);
    }
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketPlayerLeft& p) {
    bytes_write_u8(w, p.player_id);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketTerritoryCaptured& p) {
    bytes_write_u8(w, p.territory);
    bytes_write_u8(w, p.win);
    bytes_write_u8(w, p.team);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketCaptureProgress& p) {
    bytes_write_u8(w, p.territory);
    bytes_write_u8(w, p.team);
    bytes_write_i8(w, p.rate);
    bytes_write_f32(w, p.progress);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketIntelCaptured& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.win);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketIntelTaken& p) {
    bytes_write_u8(w, p.player_id);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketIntelDropped& p) {
    bytes_write_u8(w, p.player_id);
    write_float3(w, p.pos);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketFogColour& p) {
    // Placeholder for the byte that the reader skips; it keeps the colour at offset 1.
    bytes_write_u8(w, 0);
    write_colour(w, p.colour);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketReload& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.ammo);
    bytes_write_u8(w, p.reserve);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketChangeTeam& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.team);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketChangeWeapon& p) {
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.weapon);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketMapCached& p) {
    bytes_write_u8(w, p.cached);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketVersionReply& p) {
    bytes_write_u8(w, p.client);
    bytes_write_u8(w, p.major);
    bytes_write_u8(w, p.minor);
    bytes_write_u8(w, p.revision);
    bytes_write_raw(w, p.text, PacketVersionReply::text_size);
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketExtensionInfo& p) {
    bytes_write_u8(w, p.count);
    // Sends only the entries covered by the count, so count has to agree with the number of
    // entries filled in.
    for (int i = 0; i < p.count; i++) {
        bytes_write_u8(w, p.entries[i].id);
        bytes_write_u8(w, p.entries[i].version);
    }
    return w->ok;
}

bool packet_write(ByteWriter* w, const PacketPlayerProperties& p) {
    bytes_write_u8(w, p.sub_type);
    bytes_write_u8(w, p.player_id);
    bytes_write_u8(w, p.health);
    bytes_write_u8(w, p.blocks);
    bytes_write_u8(w, p.grenades);
    bytes_write_u8(w, p.ammo);
    bytes_write_u8(w, p.reserve);
    bytes_write_u32(w, p.kills);
    return w->ok;
}

// Writes 25 bytes per entry when keyed and 24 otherwise. In the unkeyed form player_id is not
// sent, so the entries must be in slot order from slot 0 with no gaps, or the reader will assign
// them to the wrong players. A count of 0 writes nothing.
bool packet_write_player_motion(ByteWriter* w, const PacketPlayerMotionEntry* entries, size_t count,
                                bool keyed) {
    for (size_t i = 0; i < count; i++) {
        if (keyed) bytes_write_u8(w, entries[i].player_id);
        write_float3(w, entries[i].pos);
        write_float3(w, entries[i].dir);
    }
    return w->ok;
}

// ---------------------------------------------------------------- fixed replies

PacketVersionReply packet_version_reply_client() {
    static const char text[] = "Cubequarrier (Windows) 5fa0c37";
    // Ties the literal to the fixed wire width, not counting its NUL. A text of any other length
    // stops the build here instead of making the copy below read too far or cut the text short.
    static_assert(sizeof text - 1 == PacketVersionReply::text_size);
    PacketVersionReply p{};
    p.client = 'C';
    // The casts keep only the low 8 bits, as each version part has a single byte on the wire; a
    // part of 256 would be sent as 0.
    p.major = uint8_t(app_version_part(0));
    p.minor = uint8_t(app_version_part(1));
    p.revision = uint8_t(app_version_part(2));
    std::memcpy(p.text, text, PacketVersionReply::text_size);
    return p;
}

PacketExtensionInfo packet_extension_info_client() {
    PacketExtensionInfo p{};
    // Must be raised together with the entries below, as packet_write sends exactly this many.
    // Four entries make a payload of 1 + 2 x 4 = 9 bytes.
    p.count = 4;
    p.entries[0] = {0x00, 1};
    // This id and the two after it lie at or above EXTENSION_PACKETLESS_FIRST, so they only
    // announce support; entry 0 is the extension that brings PacketPlayerProperties.
    p.entries[1] = {0xC0, 1};
    p.entries[2] = {0xC1, 1};
    p.entries[3] = {0xC2, 1};
    return p;
}
