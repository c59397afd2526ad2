// Wire layouts of every packet exchanged with a game server, in both
// directions: plain records, a reader and a writer per packet, the coordinate
// conversions between wire (map) space and the client's internal space, and
// the wire colour order. Used by the network module, the event handlers, the
// map transfer and the server. No state; callable from any thread.
//
// A packet on the wire is one id byte followed by the payload. The readers
// take the payload (the bytes after the id) and its length, check the length
// before any field is read and return false for a short payload. The writers
// append the payload to a ByteWriter and return false when it does not fit.
// Strings are views into the payload they were read from: they end at the
// first NUL or at the end of the packet, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/bytes.h"

// ---------------------------------------------------------------- ids

enum PacketId : uint8_t {
    PACKET_POSITION = 0,
    PACKET_ORIENTATION = 1,
    PACKET_PLAYER_MOTION = 2,
    PACKET_INPUT_KEYS = 3,
    PACKET_FIRE_BUTTONS = 4,
    PACKET_HEALTH = 5,      // to client
    PACKET_HIT_REPORT = 5,  // to server
    PACKET_GRENADE = 6,
    PACKET_HELD_TOOL = 7,
    PACKET_BLOCK_COLOUR = 8,
    PACKET_PLAYER_INFO = 9,
    PACKET_SHORT_PLAYER_DATA = 10,
    PACKET_OBJECT_POSITION = 11,
    PACKET_SPAWN = 12,
    PACKET_BLOCK_EDIT = 13,
    PACKET_BLOCK_LINE = 14,
    PACKET_STATE_DATA = 15,
    PACKET_KILL = 16,
    PACKET_CHAT = 17,
    PACKET_MAP_START = 18,
    PACKET_MAP_CHUNK = 19,
    PACKET_PLAYER_LEFT = 20,
    PACKET_TERRITORY_CAPTURED = 21,
    PACKET_CAPTURE_PROGRESS = 22,
    PACKET_INTEL_CAPTURED = 23,
    PACKET_INTEL_TAKEN = 24,
    PACKET_INTEL_DROPPED = 25,
    PACKET_RESTOCK = 26,
    PACKET_FOG_COLOUR = 27,
    PACKET_RELOAD = 28,
    PACKET_CHANGE_TEAM = 29,
    PACKET_CHANGE_WEAPON = 30,
    PACKET_HANDSHAKE_REQUEST = 31,  // to client
    PACKET_MAP_CACHED = 31,         // to server
    PACKET_HANDSHAKE_REPLY = 32,
    PACKET_VERSION_REQUEST = 33,
    PACKET_VERSION_REPLY = 34,
    PACKET_EXTENSION_INFO = 60,
    PACKET_PLAYER_PROPERTIES = 64,
};

// ---------------------------------------------------------------- value sets

// Team, weapon, tool, input-key and fire-button values belong to the player
// table (game/player.h); the sets below are the protocol's own.
enum : uint8_t { HIT_TORSO = 0, HIT_HEAD = 1, HIT_ARMS = 2, HIT_LEGS = 3, HIT_MELEE = 4 };
enum : uint8_t {
    KILL_WEAPON = 0,
    KILL_HEADSHOT = 1,
    KILL_MELEE = 2,
    KILL_GRENADE = 3,
    KILL_FALL = 4,
    KILL_TEAM_CHANGE = 5,
    KILL_WEAPON_CHANGE = 6,
};
enum : uint8_t {
    BLOCK_ACTION_BUILD = 0,
    BLOCK_ACTION_DESTROY = 1,
    BLOCK_ACTION_SPADE = 2,
    BLOCK_ACTION_GRENADE = 3,
};
enum : uint8_t {
    CHAT_TYPE_ALL = 0,
    CHAT_TYPE_TEAM = 1,
    CHAT_TYPE_SYSTEM = 2,
    CHAT_TYPE_BIG_RED = 3,
    CHAT_TYPE_BIG_WHITE = 4,
    CHAT_TYPE_BIG_BEEP1 = 5,
    CHAT_TYPE_BIG_BEEP2 = 6,
};
enum : uint8_t { GAMEMODE_CTF = 0, GAMEMODE_TC = 1 };

// ---------------------------------------------------------------- coordinates

struct Float3 {
    float x, y, z;
};

// Wire points are map space (x, y horizontal, z down, 0 at the top layer);
// internal points have y up. Directions convert without the 63 offset.
Float3 wire_point_to_internal(Float3 wire);  // (x, 63 - z, y)
Float3 internal_point_to_wire(Float3 p);     // (x, z, 63 - y)
Float3 wire_dir_to_internal(Float3 wire);    // (x, -z, y)
Float3 internal_dir_to_wire(Float3 d);       // (x, z, -y)

// Whether a point or direction from the wire is one the game can use: a point
// finite and at most one map size outside the 512 x 512 x 64 map on every axis,
// a direction finite with no component beyond 16. Handlers refuse anything
// else, so no later step (physics, camera, the renderer's cells) ever meets an
// infinity, a NaN or a coordinate too large for an int.
bool wire_point_usable(Float3 wire);
bool wire_dir_usable(Float3 wire);

// A block at internal (x, height, y) is sent as map (x, y, 63 - height).
struct Int3 {
    int32_t x, y, z;
};
Int3 internal_block_to_wire(int x, int height, int y);

// Wire colours are blue, green, red bytes; the packed form is
// red | green << 8 | blue << 16.
struct WireColour {
    uint8_t blue, green, red;
};
uint32_t wire_colour_pack(WireColour c);
WireColour wire_colour_unpack(uint32_t packed);

// ---------------------------------------------------------------- packets

struct PacketPosition {  // 0, both directions: a wire point
    static constexpr uint8_t id = PACKET_POSITION;
    static constexpr size_t size = 12;
    Float3 pos;
};

struct PacketOrientation {  // 1, both directions: a wire direction
    static constexpr uint8_t id = PACKET_ORIENTATION;
    static constexpr size_t size = 12;
    Float3 dir;
};

// 2, to client. Read entry by entry: see packet_player_motion_count.
struct PacketPlayerMotionEntry {
    uint8_t player_id;
    Float3 pos;  // wire point
    Float3 dir;  // wire direction
};

struct PacketInputKeys {  // 3
    static constexpr uint8_t id = PACKET_INPUT_KEYS;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t keys;
};

struct PacketFireButtons {  // 4
    static constexpr uint8_t id = PACKET_FIRE_BUTTONS;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t buttons;
};

struct PacketHealth {  // 5, to client
    static constexpr uint8_t id = PACKET_HEALTH;
    static constexpr size_t size = 14;
    uint8_t health;
    uint8_t kind;
    Float3 source;  // wire point
};

struct PacketHitReport {  // 5, to server
    static constexpr uint8_t id = PACKET_HIT_REPORT;
    static constexpr size_t size = 2;
    uint8_t target_id;
    uint8_t hit_type;
};

struct PacketGrenade {  // 6
    static constexpr uint8_t id = PACKET_GRENADE;
    static constexpr size_t size = 29;
    uint8_t player_id;
    float fuse_time;
    Float3 pos;       // wire point
    Float3 velocity;  // wire direction
};

struct PacketHeldTool {  // 7
    static constexpr uint8_t id = PACKET_HELD_TOOL;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t tool;
};

struct PacketBlockColour {  // 8
    static constexpr uint8_t id = PACKET_BLOCK_COLOUR;
    static constexpr size_t size = 4;
    uint8_t player_id;
    WireColour colour;
};

struct PacketPlayerInfo {  // 9, both directions; also the join request
    static constexpr uint8_t id = PACKET_PLAYER_INFO;
    static constexpr size_t min_size = 11;
    uint8_t player_id;
    int8_t team;
    uint8_t weapon;
    uint8_t held_tool;
    uint32_t kills;
    WireColour colour;
    std::string_view name;
};

struct PacketObjectPosition {  // 11
    static constexpr uint8_t id = PACKET_OBJECT_POSITION;
    static constexpr size_t size = 14;
    uint8_t object_id;
    uint8_t team;
    Float3 pos;  // wire point, kept as it is
};

struct PacketSpawn {  // 12
    static constexpr uint8_t id = PACKET_SPAWN;
    static constexpr size_t min_size = 15;
    uint8_t player_id;
    uint8_t weapon;
    int8_t team;
    Float3 pos;  // wire point
    std::string_view name;
};

struct PacketBlockEdit {  // 13, block in map coordinates
    static constexpr uint8_t id = PACKET_BLOCK_EDIT;
    static constexpr size_t size = 14;
    uint8_t player_id;
    uint8_t action;
    int32_t x, y, z;
};

struct PacketBlockLine {  // 14, blocks in map coordinates
    static constexpr uint8_t id = PACKET_BLOCK_LINE;
    static constexpr size_t size = 25;
    uint8_t player_id;
    Int3 start;
    Int3 end;
};

// Mode records of PacketStateData, positions in wire coordinates.
struct CtfIntel {
    uint8_t carrier;  // the first byte of the entry: meaningful while carried
    Float3 pos;       // the whole entry as a position: meaningful while not carried
};

struct CtfState {  // 52 bytes on the wire
    static constexpr size_t size = 52;
    uint8_t score[2];
    uint8_t capture_limit;
    uint8_t intel_flags;  // bit 0: first team's intel carried, bit 1: second team's
    CtfIntel intel[2];
    Float3 base[2];
};

struct Territory {
    Float3 pos;
    uint8_t team;
};

struct TerritoryState {  // 209 bytes on the wire
    static constexpr size_t size = 209;
    static constexpr int max_territories = 16;
    uint8_t count;
    Territory territory[16];
};

struct PacketStateData {  // 15, to client
    static constexpr uint8_t id = PACKET_STATE_DATA;
    static constexpr size_t header_size = 31;
    uint8_t player_id;
    WireColour fog;
    WireColour team_colour[2];
    char team_name[2][11];  // 10 wire bytes, terminated here
    uint8_t mode;
    // Filled for mode 0 or 1 only; for another mode the packet is just the
    // header and neither record is touched by the reader.
    CtfState ctf;
    TerritoryState tc;
};

struct PacketKill {  // 16
    static constexpr uint8_t id = PACKET_KILL;
    static constexpr size_t size = 4;
    uint8_t victim_id;
    uint8_t killer_id;
    uint8_t kill_type;
    uint8_t respawn_time;
};

struct PacketChat {  // 17, both directions
    static constexpr uint8_t id = PACKET_CHAT;
    static constexpr size_t min_size = 2;
    uint8_t player_id;
    uint8_t chat_type;
    std::string_view text;
};

struct PacketMapStart {  // 18, to client
    static constexpr uint8_t id = PACKET_MAP_START;
    static constexpr size_t min_size = 4;
    uint32_t map_size;
    bool has_crc;  // payload longer than 4 bytes
    uint32_t crc32;
    std::string_view name;
};

struct PacketPlayerLeft {  // 20
    static constexpr uint8_t id = PACKET_PLAYER_LEFT;
    static constexpr size_t size = 1;
    uint8_t player_id;
};

struct PacketTerritoryCaptured {  // 21
    static constexpr uint8_t id = PACKET_TERRITORY_CAPTURED;
    static constexpr size_t size = 3;
    uint8_t territory;
    uint8_t win;
    uint8_t team;
};

struct PacketCaptureProgress {  // 22
    static constexpr uint8_t id = PACKET_CAPTURE_PROGRESS;
    static constexpr size_t size = 7;
    uint8_t territory;
    uint8_t team;
    int8_t rate;
    float progress;
};

struct PacketIntelCaptured {  // 23
    static constexpr uint8_t id = PACKET_INTEL_CAPTURED;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t win;
};

struct PacketIntelTaken {  // 24
    static constexpr uint8_t id = PACKET_INTEL_TAKEN;
    static constexpr size_t size = 1;
    uint8_t player_id;
};

struct PacketIntelDropped {  // 25
    static constexpr uint8_t id = PACKET_INTEL_DROPPED;
    static constexpr size_t size = 13;
    uint8_t player_id;
    Float3 pos;  // wire point, kept as it is
};

struct PacketFogColour {  // 27; byte 0 is unused
    static constexpr uint8_t id = PACKET_FOG_COLOUR;
    static constexpr size_t size = 4;
    WireColour colour;
};

struct PacketReload {  // 28, both directions
    static constexpr uint8_t id = PACKET_RELOAD;
    static constexpr size_t size = 3;
    uint8_t player_id;
    uint8_t ammo;
    uint8_t reserve;
};

struct PacketChangeTeam {  // 29, to server
    static constexpr uint8_t id = PACKET_CHANGE_TEAM;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t team;
};

struct PacketChangeWeapon {  // 30, both directions
    static constexpr uint8_t id = PACKET_CHANGE_WEAPON;
    static constexpr size_t size = 2;
    uint8_t player_id;
    uint8_t weapon;
};

struct PacketMapCached {  // 31, to server
    static constexpr uint8_t id = PACKET_MAP_CACHED;
    static constexpr size_t size = 1;
    uint8_t cached;
};

struct PacketVersionReply {  // 34, to server
    static constexpr uint8_t id = PACKET_VERSION_REPLY;
    static constexpr size_t size = 34;
    static constexpr size_t text_size = 30;
    uint8_t client;
    uint8_t major, minor, revision;
    char text[30];  // not terminated on the wire
};

struct ExtensionEntry {
    uint8_t id;
    uint8_t version;
};

struct PacketExtensionInfo {  // 60, both directions
    static constexpr uint8_t id = PACKET_EXTENSION_INFO;
    static constexpr size_t min_size = 1;
    uint8_t count;
    ExtensionEntry entries[255];
};

struct PacketPlayerProperties {  // 64, to client (extension 0x00)
    static constexpr uint8_t id = PACKET_PLAYER_PROPERTIES;
    static constexpr size_t size = 11;
    uint8_t sub_type;
    uint8_t player_id;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t reserve;
    uint32_t kills;
};

// Extension ids from here up have no packets of their own.
constexpr uint8_t EXTENSION_PACKETLESS_FIRST = 0xC0;

// ---------------------------------------------------------------- readers

bool packet_read(const uint8_t* payload, size_t length, PacketPosition* out);
bool packet_read(const uint8_t* payload, size_t length, PacketOrientation* out);
bool packet_read(const uint8_t* payload, size_t length, PacketInputKeys* out);
bool packet_read(const uint8_t* payload, size_t length, PacketFireButtons* out);
bool packet_read(const uint8_t* payload, size_t length, PacketHealth* out);
bool packet_read(const uint8_t* payload, size_t length, PacketHitReport* out);
bool packet_read(const uint8_t* payload, size_t length, PacketGrenade* out);
bool packet_read(const uint8_t* payload, size_t length, PacketHeldTool* out);
bool packet_read(const uint8_t* payload, size_t length, PacketBlockColour* out);
bool packet_read(const uint8_t* payload, size_t length, PacketPlayerInfo* out);
bool packet_read(const uint8_t* payload, size_t length, PacketObjectPosition* out);
bool packet_read(const uint8_t* payload, size_t length, PacketSpawn* out);
bool packet_read(const uint8_t* payload, size_t length, PacketBlockEdit* out);
bool packet_read(const uint8_t* payload, size_t length, PacketBlockLine* out);
bool packet_read(const uint8_t* payload, size_t length, PacketStateData* out);
bool packet_read(const uint8_t* payload, size_t length, PacketKill* out);
bool packet_read(const uint8_t* payload, size_t length, PacketChat* out);
bool packet_read(const uint8_t* payload, size_t length, PacketMapStart* out);
bool packet_read(const uint8_t* payload, size_t length, PacketPlayerLeft* out);
bool packet_read(const uint8_t* payload, size_t length, PacketTerritoryCaptured* out);
bool packet_read(const uint8_t* payload, size_t length, PacketCaptureProgress* out);
bool packet_read(const uint8_t* payload, size_t length, PacketIntelCaptured* out);
bool packet_read(const uint8_t* payload, size_t length, PacketIntelTaken* out);
bool packet_read(const uint8_t* payload, size_t length, PacketIntelDropped* out);
bool packet_read(const uint8_t* payload, size_t length, PacketFogColour* out);
bool packet_read(const uint8_t* payload, size_t length, PacketReload* out);
bool packet_read(const uint8_t* payload, size_t length, PacketChangeTeam* out);
bool packet_read(const uint8_t* payload, size_t length, PacketChangeWeapon* out);
bool packet_read(const uint8_t* payload, size_t length, PacketMapCached* out);
bool packet_read(const uint8_t* payload, size_t length, PacketVersionReply* out);
// Fails when the payload is shorter than 1 + 2 x count.
bool packet_read(const uint8_t* payload, size_t length, PacketExtensionInfo* out);
// Fails for payloads of 10 bytes or fewer.
bool packet_read(const uint8_t* payload, size_t length, PacketPlayerProperties* out);

// PacketPlayerMotion: a length that is a multiple of 24 holds one entry per
// player in slot order (24-byte form, also chosen for multiples of both);
// otherwise a multiple of 25 holds entries that name their player. Returns the
// entry count (0 for a length that fits neither form) and the entry stride. The
// 24-byte form is capped at 256 entries: an entry past that has no player slot.
size_t packet_player_motion_count(size_t length, size_t* stride);
bool packet_read_player_motion(const uint8_t* payload, size_t length, size_t index,
                               PacketPlayerMotionEntry* out);

// ---------------------------------------------------------------- writers

bool packet_write(ByteWriter* w, const PacketPosition& p);
bool packet_write(ByteWriter* w, const PacketOrientation& p);
bool packet_write(ByteWriter* w, const PacketInputKeys& p);
bool packet_write(ByteWriter* w, const PacketFireButtons& p);
bool packet_write(ByteWriter* w, const PacketHealth& p);
bool packet_write(ByteWriter* w, const PacketHitReport& p);
bool packet_write(ByteWriter* w, const PacketGrenade& p);
bool packet_write(ByteWriter* w, const PacketHeldTool& p);
bool packet_write(ByteWriter* w, const PacketBlockColour& p);
bool packet_write(ByteWriter* w, const PacketPlayerInfo& p);  // name with its NUL
bool packet_write(ByteWriter* w, const PacketObjectPosition& p);
bool packet_write(ByteWriter* w, const PacketSpawn& p);  // name with its NUL
bool packet_write(ByteWriter* w, const PacketBlockEdit& p);
bool packet_write(ByteWriter* w, const PacketBlockLine& p);
bool packet_write(ByteWriter* w, const PacketStateData& p);  // 83 or 240 bytes; header only for another mode
bool packet_write(ByteWriter* w, const PacketKill& p);
bool packet_write(ByteWriter* w, const PacketChat& p);  // text with its NUL
bool packet_write(ByteWriter* w, const PacketMapStart& p);  // 4 bytes, or 8 + name + NUL with has_crc
bool packet_write(ByteWriter* w, const PacketPlayerLeft& p);
bool packet_write(ByteWriter* w, const PacketTerritoryCaptured& p);
bool packet_write(ByteWriter* w, const PacketCaptureProgress& p);
bool packet_write(ByteWriter* w, const PacketIntelCaptured& p);
bool packet_write(ByteWriter* w, const PacketIntelTaken& p);
bool packet_write(ByteWriter* w, const PacketIntelDropped& p);
bool packet_write(ByteWriter* w, const PacketFogColour& p);
bool packet_write(ByteWriter* w, const PacketReload& p);
bool packet_write(ByteWriter* w, const PacketChangeTeam& p);
bool packet_write(ByteWriter* w, const PacketChangeWeapon& p);
bool packet_write(ByteWriter* w, const PacketMapCached& p);
bool packet_write(ByteWriter* w, const PacketVersionReply& p);
bool packet_write(ByteWriter* w, const PacketExtensionInfo& p);
bool packet_write(ByteWriter* w, const PacketPlayerProperties& p);
bool packet_write_player_motion(ByteWriter* w, const PacketPlayerMotionEntry* entries, size_t count,
                                bool keyed);

// The client's fixed replies.
PacketVersionReply packet_version_reply_client();
PacketExtensionInfo packet_extension_info_client();
