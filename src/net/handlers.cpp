/*
 * Turns received game packets into changes of shared state: the players array, the map, ctf_state,
 * territory_state, the chat and the timers defined below. handlers_register fills the dispatch
 * table; most handlers then decode the payload into a packet struct, drop it when it is short or
 * holds unusable coordinates, and write the result. On the wire z points down, while internally y
 * is the height, so wire block (x, y, z) becomes (x, 63 - z, y); objective positions stay in wire
 * coordinates. Later packets build on earlier ones: kill, chat and intel lines use the name and
 * team stored by PacketPlayerInfo or PacketSpawn.
 */
#include "net/handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/clock.h"
#include "base/log.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "game/chat.h"
#include "world/map.h"

float death_time = 0;
uint8_t respawn_seconds = 0;
float damage_time = 0;
// A point on the horizontal plane: wire x and y from PacketHealth, or internal x and z from a
// killer's position, which are the same two axes.
float damage_source[2] = {0, 0};
CaptureProgress capture_progress = {0, 0, 0, 0, 0};
uint8_t countdown_beep = 255;

// Returns the values above to their initial state, so a death, hit or capture of the last session
// does not show in the next. Players, map and objective state are not touched here.
void handlers_session_reset() {
    death_time = 0;
    respawn_seconds = 0;
    damage_time = 0;
    damage_source[0] = damage_source[1] = 0;
    capture_progress = {0, 0, 0, 0, 0};
    countdown_beep = 255;
}

// ---------------------------------------------------------------- helpers

namespace {

// Decodes the payload into `out`; a short packet is logged and dropped.
template <class T>
bool decode(const uint8_t* payload, size_t length, T* out, const char* name) {
    if (packet_read(payload, length, out)) return true;
    log_warn("Dropped short %s (%zu bytes)", name, length);
    return false;
}

void play_local(Sound* s) {
    if (sound_enabled) sound_create(true, s, -1, 0, 0, 0);
}

// Takes internal coordinates, with y as the height.
void play_at(Sound* s, float x, float y, float z) {
    if (sound_enabled) sound_create(false, s, -1, x, y, z);
}

// Tests nothing itself: callers run wire_point_usable on the point first.
Vec3f wire_point(Float3 p) {
    Float3 v = wire_point_to_internal(p);
    return {v.x, v.y, v.z};
}

Vec3f wire_dir(Float3 d) {
    Float3 v = wire_dir_to_internal(d);
    return {v.x, v.y, v.z};
}

// Names and texts from packets are cut to fit their fields.
void copy_name(char* dst, size_t size, std::string_view text) {
    // The view need not end in a zero, so its size limits the copy and the terminator is added by
    // hand: a size of 17 keeps at most 16 characters. The size must be at least 1, or size - 1
    // would wrap around.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(dst, text.data(), n);
    dst[n] = 0;
}

// Makes a terminated copy that, with its zero, fits a buffer of CHAT_TEXT_SIZE.
std::string text_of(std::string_view text) {
    return std::string(text.substr(0, CHAT_TEXT_SIZE - 1));
}

// Spectators and unknown values give false. Handlers test this before they use a team as an index
// into the score or compute the other team as 1 - team.
bool in_team(int team) {
    return team == 0 || team == 1;
}

// Team name for messages: team 0 the first name, team 1 the second.
const char* team_name(int team) {
    return teams[team == 1 ? 1 : 0].name;
}

const char* weapon_name(int weapon) {
    // The range test keeps an unknown weapon number from reaching the look table.
    return weapon >= 0 && weapon < WEAPON_COUNT ? weapon_look(weapon).name : "Gun";
}

uint32_t packed_rgb(const uint8_t c[3]) {
    // Red lands in the lowest byte: {1, 2, 3} gives 0x030201.
    return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16;
}

// Uses the packet's own name, not the one cut to the player record.
void join_line(std::string_view name, int team) {
    char line[CHAT_TEXT_SIZE];
    // The precision passes the length of the name, which need not be terminated; a line that is
    // too long is cut by snprintf.
    snprintf(line, sizeof line, "%.*s joined the %s team", int(name.size()), name.data(),
             in_team(team) ? team_name(team) : "Spectator");
    chat_add(0, CHAT_RED, line);
}

// Both sizes follow from p->weapon, so the weapon must be stored before this is called.
void fill_ammo(Player* p) {
    p->ammo = weapon_magazine_size(p->weapon);
    p->ammo_reserve = weapon_reserve_size(p->weapon);
}

// Sector of a map coordinate (64 blocks per sector), kept inside a range an
// int and a character can hold whatever the server sent.
int grid_cell(float v) {
    float cell = v / 64.0f;
    // Written as a negated test so that NaN, which fails every comparison, also ends here; casting
    // it to int would be undefined. A coordinate of 200 gives 3.125 and thus cell 3, and since the
    // cast cuts toward zero, -32 gives cell 0.
    if (!(cell > -64.0f)) return -64;
    if (cell > 64.0f) return 64;
    return (int)cell;
}

// Takes wire order, where z is the depth, and so has to be asked before the 63 - z conversion.
bool map_cell_inside(int x, int y, int z) {
    return x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z < 64;
}

// Removes the block at map (x, y, z), then queues its neighbours for the
// floating-block check. Returns the removed block's colour (packed).
uint32_t remove_block(int x, int y, int z) {
    // The colour has to be read before the edit below turns the cell to air. Reading takes the
    // wire order (x, y, z) but editing the internal one: wire cell (10, 20, 5) is edited as (10,
    // 58, 20). The mask drops the top byte and leaves the 24 colour bits.
    uint32_t color = map_color_swap(map_get_color(x, y, z)) & 0xFFFFFF;
    map_edit_block(x, 63 - z, y, MAP_AIR);
    map_check_floating(x, 63 - z, y);
    return color;
}

void debris_burst(uint32_t color, int x, int y, int z, float now) {
    // The halves move the burst from the corner to the centre of the block: wire cell (10, 20, 5)
    // bursts at (10.5, 58.5, 20.5).
    particles_burst(color, x + 0.5f, 63 - z + 0.5f, y + 0.5f, 2.5f, 0.25f, now);
}

}  // namespace

// ---------------------------------------------------------------- players

void read_PacketPosition(const uint8_t* payload, size_t length) {
    PacketPosition p;
    if (!decode(payload, length, &p, "PacketPosition")) return;
    if (!wire_point_usable(p.pos)) {
        log_warn("Dropped PacketPosition with an unusable position");
        return;
    }
    // The packet is applied to the local player without the distance threshold of
    // read_PacketPlayerMotion, so even a small correction takes effect.
    players[local_player_id].pos = wire_point(p.pos);
}

void read_PacketOrientation(const uint8_t* payload, size_t length) {
    PacketOrientation p;
    if (!decode(payload, length, &p, "PacketOrientation")) return;
    if (!wire_dir_usable(p.dir)) {
        log_warn("Dropped PacketOrientation with an unusable direction");
        return;
    }
    players[local_player_id].orientation = wire_dir(p.dir);
}

void read_PacketPlayerMotion(const uint8_t* payload, size_t length) {
    size_t stride;
    // The number of entries is derived from the payload length; a count of zero runs no loop and
    // logs nothing.
    size_t count = packet_player_motion_count(length, &stride);
    int refused = 0;
    for (size_t i = 0; i < count; i++) {
        PacketPlayerMotionEntry e;
        if (!packet_read_player_motion(payload, length, i, &e)) break;
        Player* pl = &players[e.player_id];
        // Entries for absent or dead players, and for a player simulated on this side, are skipped
        // before the value check, so they never count as refused.
        if (!pl->connected || !pl->alive || player_is_driven_locally(e.player_id)) continue;
        if (!wire_point_usable(e.pos) || !wire_dir_usable(e.dir)) {
            // Only counted here and reported once after the loop, so a packet full of bad entries
            // gives a single log line.
            refused++;
            continue;
        }
        Vec3f p = wire_point(e.pos);
        // The threshold below is a squared distance, so it stands for 0.1 units: an offset of
        // (0.05, 0, 0.05) gives 0.005 and is ignored, one of (0.2, 0, 0) gives 0.04 and is taken.
        // The orientation has no threshold.
        float dx = p.x - pl->pos.x, dy = p.y - pl->pos.y, dz = p.z - pl->pos.z;
        // Small corrections are ignored so the local prediction is not disturbed.
        if (dx * dx + dy * dy + dz * dz > 0.01f) pl->pos = p;
        pl->orientation = wire_dir(e.dir);
    }
    if (refused) log_warn("Dropped %d PacketPlayerMotion entries with unusable values", refused);
}

void read_PacketInputKeys(const uint8_t* payload, size_t length) {
    PacketInputKeys p;
    if (!decode(payload, length, &p, "PacketInputKeys")) return;
    Player* pl = &players[p.player_id];
    if (!player_is_driven_locally(p.player_id)) pl->input_keys = p.keys;
    // Applied to a locally driven player as well, although its input_keys keep their local value.
    pl->jump = (p.keys & INPUT_JUMP) ? 1 : 0;
}

void read_PacketFireButtons(const uint8_t* payload, size_t length) {
    PacketFireButtons p;
    if (!decode(payload, length, &p, "PacketFireButtons")) return;
    if (player_is_driven_locally(p.player_id)) return;
    Player* pl = &players[p.player_id];
    float now = window_time();
    // Replaces the two lowest bits and keeps the others: stored 5 with received 2 becomes 6.
    pl->fire_buttons = (uint8_t)((pl->fire_buttons & ~3) | (p.buttons & 3));
    // Each packet with the bit set renews the time, even when the button was already down.
    if (p.buttons & FIRE_PRIMARY) pl->primary_time = now;
    if (p.buttons & FIRE_SECONDARY) pl->secondary_time = now;
}

void read_PacketHealth(const uint8_t* payload, size_t length) {
    PacketHealth p;
    if (!decode(payload, length, &p, "PacketHealth")) return;
    // Stored before the source is checked, so an unusable source costs only the direction and not
    // the health value.
    local_player_health = p.health;
    // Other kinds change the health without the hit sound and without renewing damage_time.
    if (p.kind == 1) {
        damage_time = window_time();
        play_local(&sound_hitplayer);
    }
    if (!wire_point_usable(p.source)) {
        log_warn("PacketHealth names an unusable damage source, the last one is kept");
        return;
    }
    damage_source[0] = p.source.x;
    damage_source[1] = p.source.y;
}

void read_PacketGrenade(const uint8_t* payload, size_t length) {
    PacketGrenade p;
    if (!decode(payload, length, &p, "PacketGrenade")) return;
    // Only the length has been checked so far; grenade_add tests the values.
    grenade_add(p, window_time());
}

void read_PacketHeldTool(const uint8_t* payload, size_t length) {
    PacketHeldTool p;
    if (!decode(payload, length, &p, "PacketHeldTool")) return;
    // A higher number is ignored without a log line and the player keeps the previous tool.
    if (p.tool <= TOOL_GRENADE) players[p.player_id].held_tool = p.tool;
}

void read_PacketBlockColour(const uint8_t* payload, size_t length) {
    PacketBlockColour p;
    if (!decode(payload, length, &p, "PacketBlockColour")) return;
    uint8_t* c = players[p.player_id].block_color;
    c[0] = p.colour.red;
    c[1] = p.colour.green;
    c[2] = p.colour.blue;
}

void read_PacketPlayerInfo(const uint8_t* payload, size_t length) {
    PacketPlayerInfo p;
    if (!decode(payload, length, &p, "PacketPlayerInfo")) return;
    Player* pl = &players[p.player_id];
    char name[sizeof pl->name];
    copy_name(name, sizeof name, p.name);
    // Must come before connected is set below: a repeated packet for a player already present
    // refreshes the record without announcing a join again.
    if (!pl->connected) join_line(p.name, p.team);

    // Motion and input start from rest, but pos and orientation are not set here; they keep their
    // old values until a spawn or motion entry arrives.
    pl->velocity = {0, 0, 0};
    pl->jump = pl->airborne = pl->wade = 0;
    pl->input_keys = pl->fire_buttons = 0;
    // read_PacketPlayerMotion skips the player's entries unless both flags are set.
    pl->alive = 1;
    pl->connected = 1;

    pl->team = p.team;
    pl->weapon = p.weapon;
    pl->held_tool = p.held_tool;
    pl->kills = (int32_t)p.kills;
    pl->block_color[0] = p.colour.red;
    pl->block_color[1] = p.colour.green;
    pl->block_color[2] = p.colour.blue;
    fill_ammo(pl);
    // Copies the whole field; the sizes match because the buffer is declared with the size of
    // pl->name.
    memcpy(pl->name, name, sizeof name);
}

void read_PacketShortPlayerData(const uint8_t*, size_t) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

void read_PacketSpawn(const uint8_t* payload, size_t length) {
    PacketSpawn p;
    if (!decode(payload, length, &p, "PacketSpawn")) return;
    // Tested before the join line and before any write, so a refused spawn leaves the player as it
    // was.
    if (!wire_point_usable(p.pos)) {
        log_warn("Dropped PacketSpawn with an unusable position");
        return;
    }
    Player* pl = &players[p.player_id];
    char name[sizeof pl->name];
    copy_name(name, sizeof name, p.name);
    if (!pl->connected) join_line(p.name, p.team);

    pl->velocity = {0, 0, 0};
    pl->held_tool = TOOL_GUN;
    pl->alive = 1;
    pl->connected = 1;
    // Every spawn returns to this grey until a PacketBlockColour follows. The kill count is
    // deliberately absent from this block of resets, so it survives a respawn.
    pl->block_color[0] = pl->block_color[1] = pl->block_color[2] = 111;
    pl->jump = pl->airborne = pl->wade = 0;
    pl->input_keys = pl->fire_buttons = 0;
    pl->team = p.team;
    pl->weapon = p.weapon;
    // The rendered position, like orientation_smooth below, is set along with the exact one, so
    // neither starts from the place of the last life.
    pl->pos = pl->render_pos = wire_point(p.pos);
    memcpy(pl->name, name, sizeof name);
    // Team 0 looks along +x; any other value, spectators included, looks along -x.
    Vec3f facing = p.team == 0 ? Vec3f{1, 0, 0} : Vec3f{-1, 0, 0};
    pl->orientation = pl->orientation_smooth = facing;
    fill_ammo(pl);

    if (p.player_id == local_player_id) {
        camera_local_spawn(p.team, pl->pos);
        network_spawned = 1;
        // The local player's stock is also held outside the player record, in local_player_ammo
        // and its companions, so fill_ammo above does not reach it.
        local_player_refill();
        local_player_last_tool = TOOL_GUN;
    }
}

void read_PacketPlayerLeft(const uint8_t* payload, size_t length) {
    PacketPlayerLeft p;
    if (!decode(payload, length, &p, "PacketPlayerLeft")) return;
    Player* pl = &players[p.player_id];
    // Name and team stay in the record, which lets the line below still name the player. With
    // connected cleared, the next spawn or info packet for this id announces a join again.
    pl->alive = 0;
    pl->connected = 0;
    pl->kills = 0;
    char line[CHAT_TEXT_SIZE];
    snprintf(line, sizeof line, "%s disconnected", pl->name);
    chat_add(0, CHAT_RED, line);
}

void read_PacketChangeWeapon(const uint8_t* payload, size_t length) {
    PacketChangeWeapon p;
    if (!decode(payload, length, &p, "PacketChangeWeapon")) return;
    // For the local player the packet is logged and ignored; its weapon comes from PacketSpawn or
    // PacketPlayerInfo.
    if (p.player_id == local_player_id) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    players[p.player_id].weapon = p.weapon;
}

void read_PacketPlayerProperties(const uint8_t* payload, size_t length) {
    PacketPlayerProperties p;
    // Calls packet_read directly, so a short packet or another sub_type is dropped without a log
    // line.
    if (!packet_read(payload, length, &p) || p.sub_type != 0) return;
    Player* pl = &players[p.player_id];
    pl->ammo = p.ammo;
    pl->ammo_reserve = p.reserve;
    pl->kills = (int32_t)p.kills;
    // Ammunition goes to both places for the local player, the record above and the separate local
    // counters; health, blocks and grenades have only the local ones here.
    if (p.player_id == local_player_id) {
        local_player_health = p.health;
        local_player_blocks = p.blocks;
        local_player_grenades = p.grenades;
        local_player_ammo = p.ammo;
        local_player_ammo_reserve = p.reserve;
    }
}

void read_PacketRestock(const uint8_t*, size_t) {
    // The payload is not read, so every such packet refills the local player, whichever player it
    // may name.
    local_player_refill();
    play_local(&sound_switch);
}

void read_PacketReload(const uint8_t* payload, size_t length) {
    PacketReload p;
    if (!decode(payload, length, &p, "PacketReload")) return;
    // The packet's numbers are used for the local player alone, and without a sound. For others
    // they are ignored: the sound plays at their position and the record gets a full magazine and
    // reserve.
    if (p.player_id == local_player_id) {
        local_player_ammo = p.ammo;
        local_player_ammo_reserve = p.reserve;
        return;
    }
    Player* pl = &players[p.player_id];
    play_at(weapon_look(pl->weapon).reload_sound, pl->pos.x, pl->pos.y, pl->pos.z);
    fill_ammo(pl);
}

// ---------------------------------------------------------------- kills and chat

void read_PacketKill(const uint8_t* payload, size_t length) {
    PacketKill p;
    if (!decode(payload, length, &p, "PacketKill")) return;
    // Refused before any state changes, so a higher type cannot reach the default case of the
    // switch below and be reported as a weapon change.
    if (p.kill_type > KILL_WEAPON_CHANGE) return;
    Player* victim = &players[p.victim_id];
    Player* killer = &players[p.killer_id];
    // With equal ids there is no other player to point at: no kill is counted, the death camera
    // gets no target and the damage direction stays as it was.
    bool suicide = p.victim_id == p.killer_id;

    if (p.victim_id == local_player_id) {
        death_time = window_time();
        countdown_beep = 255;
        respawn_seconds = p.respawn_time;
        play_local(&sound_death);
        camera_death_start(suicide ? nullptr : &killer->pos);
        if (!suicide) {
            // Reuses death_time so that the hit and the death carry the same instant.
            damage_time = death_time;
            damage_source[0] = killer->pos.x;
            damage_source[1] = killer->pos.z;
        }
    }

    victim->alive = 0;
    // Released here so that a key or button held at the moment of death does not stay set on a
    // dead player.
    victim->input_keys = 0;
    victim->fire_buttons = 0;
    if (!suicide) killer->kills++;

    char text[CHAT_TEXT_SIZE];
    switch (p.kill_type) {
        case KILL_WEAPON:
            // The weapon comes from the killer's record and not from the packet, so it is the one
            // known when the packet arrives.
            snprintf(text, sizeof text, "%s killed %s (%s)", killer->name, victim->name,
                     weapon_name(killer->weapon));
            break;
        case KILL_HEADSHOT:
            snprintf(text, sizeof text, "%s killed %s (Headshot)", killer->name, victim->name);
            break;
        case KILL_MELEE:
            snprintf(text, sizeof text, "%s killed %s (Spade)", killer->name, victim->name);
            break;
        case KILL_GRENADE:
            snprintf(text, sizeof text, "%s killed %s (Grenade)", killer->name, victim->name);
            break;
        case KILL_FALL: snprintf(text, sizeof text, "%s fell too far", victim->name); break;
        case KILL_TEAM_CHANGE:
            snprintf(text, sizeof text, "%s changed teams", victim->name);
            break;
        default: snprintf(text, sizeof text, "%s changed weapons", victim->name); break;
    }

    // Red marks the kills the local player took part in; the others take the killer's team colour.
    // When the killer is in neither team and the local player is not involved, no line appears.
    if (p.victim_id == local_player_id || p.killer_id == local_player_id)
        chat_add(1, CHAT_RED, text);
    else if (in_team(killer->team))
        chat_add(1, team_colour_packed(killer->team), text);
}

void read_PacketChat(const uint8_t* payload, size_t length) {
    PacketChat p;
    if (!decode(payload, length, &p, "PacketChat")) return;
    Player* pl = &players[p.player_id];
    std::string text = text_of(p.text);

    if (p.chat_type == CHAT_TYPE_ALL || p.chat_type == CHAT_TYPE_TEAM) {
        // Stays empty for a sender who is not connected, so the line then begins with the colon.
        char prefix[64] = "";
        if (pl->connected) {
            if (in_team(pl->team))
                snprintf(prefix, sizeof prefix, "%s (%s)", pl->name, team_name(pl->team));
            else if (pl->team == TEAM_SPECTATOR)
                snprintf(prefix, sizeof prefix, "%s (Spectator)", pl->name);
        }
        char line[CHAT_TEXT_SIZE];
        snprintf(line, sizeof line, "%s: %s", prefix, text.c_str());
        uint32_t color = CHAT_WHITE;
        if (p.chat_type == CHAT_TYPE_TEAM) {
            // Without a connected sender the message takes the local player's team colour. A team
            // other than 0 or 1 has no packed colour and gives 0.
            int team = pl->connected ? pl->team : players[local_player_id].team;
            color = in_team(team) ? team_colour_packed(team) : 0;
        }
        chat_add(0, color, line);
        return;
    }

    switch (p.chat_type) {
        case CHAT_TYPE_SYSTEM:
            // A system message with player id 255 is a disconnect reason: it is stored, cut to 16
            // characters and a terminator, and not shown in the chat.
            if (p.player_id == 255)
                copy_name(network_disconnect_reason, 17, p.text);
            else
                chat_add(0, CHAT_RED, text.c_str());
            break;
        case CHAT_TYPE_BIG_RED: hud_message_show(text.c_str(), CHAT_RED, 5.0f); break;
        case CHAT_TYPE_BIG_WHITE: hud_message_show(text.c_str(), CHAT_WHITE, 5.0f); break;
        case CHAT_TYPE_BIG_BEEP1:
            play_local(&sound_beep1);
            hud_message_show(text.c_str(), CHAT_YELLOW, 5.0f);
            break;
        case CHAT_TYPE_BIG_BEEP2:
            play_local(&sound_beep2);
            hud_message_show(text.c_str(), CHAT_RED, 5.0f);
            break;
        default: chat_add(0, CHAT_WHITE, text.c_str()); break;
    }
}

// ---------------------------------------------------------------- map

void read_PacketBlockEdit(const uint8_t* payload, size_t length) {
    PacketBlockEdit p;
    if (!decode(payload, length, &p, "PacketBlockEdit")) return;
    int x = p.x, y = p.y, z = p.z;
    // Only x and y are tested together here, because each action below has its own range of z.
    bool column_inside = x >= 0 && x < 512 && y >= 0 && y < 512;
    float now = window_time();

    switch (p.action) {
        case BLOCK_ACTION_BUILD: {
            if (!column_inside || z < 0 || z > 63) return;
            // Asked before the edit: building on a solid cell only recolours it and makes no
            // sound.
            bool was_solid = map_is_solid(x, y, z);
            map_edit_block(x, 63 - z, y, packed_rgb(players[p.player_id].block_color));
            if (!was_solid) play_at(&sound_build, x + 0.5f, 63 - z + 0.5f, y + 0.5f);
            break;
        }
        case BLOCK_ACTION_DESTROY:
            // Layer 63, the lowest, can be built on but not destroyed, hence >= 63 here and > 63
            // above.
            if (!column_inside || z < 0 || z >= 63) return;
            // The inner call runs first: it removes the block and hands its old colour to the
            // burst.
            debris_burst(remove_block(x, y, z), x, y, z, now);
            break;
        case BLOCK_ACTION_SPADE:
            if (!column_inside) return;
            // Digs three cells of a column. Each range is that of the cell removed, which keeps
            // layers 62 and 63: z = 61 takes 61 and 60 but not 62, and z = -1 takes only layer 0.
            // Debris comes from the middle cell alone.
            if (z >= -1 && z < 61) remove_block(x, y, z + 1);
            if (z >= 0 && z < 62) debris_burst(remove_block(x, y, z), x, y, z, now);
            if (z > 0 && z < 63) remove_block(x, y, z - 1);
            break;
        case BLOCK_ACTION_GRENADE:
            // Only a cube that reaches into the map can remove anything.
            if (x < -1 || x > 512 || y < -1 || y > 512 || z < -1 || z > 62) return;
            // Clears a cube of three cells a side, from its lowest layer up, and keeps layers 62
            // and 63. A centre just outside still counts: z = 62 clears only layer 61, and x = -1
            // only column 0.
            for (int cz = z + 1; cz >= z - 1; cz--) {
                if (cz < 0 || cz >= 62) continue;
                for (int cx = x - 1; cx <= x + 1; cx++) {
                    for (int cy = y - 1; cy <= y + 1; cy++) {
                        if (cx < 0 || cx >= 512 || cy < 0 || cy >= 512) continue;
                        // Edits directly instead of through remove_block: no debris is thrown, so
                        // the old colour is not needed, and the neighbours are queued below.
                        map_edit_block(cx, 63 - cz, cy, MAP_AIR);
                        static const int around[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                         {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
                        // Queues the solid cells that touch a face of the cleared one. A neighbour
                        // inside the cube may be queued and then cleared by a later step of these
                        // loops.
                        for (const auto& d : around) {
                            int nx = cx + d[0], ny = cy + d[1], nz = cz + d[2];
                            if (map_cell_inside(nx, ny, nz) && map_is_solid(nx, ny, nz))
                                map_queue_block_check(nx, 63 - nz, ny);
                        }
                    }
                }
            }
            break;
        default: break;
    }
}

void read_PacketBlockLine(const uint8_t* payload, size_t length) {
    PacketBlockLine p;
    if (!decode(payload, length, &p, "PacketBlockLine")) return;
    uint32_t color = packed_rgb(players[p.player_id].block_color);
    // A single cell is written even where a block already stands, which recolours it; a longer
    // line leaves solid cells alone.
    if (p.start.x == p.end.x && p.start.y == p.end.y && p.start.z == p.end.z) {
        if (map_cell_inside(p.start.x, p.start.y, p.start.z))
            map_edit_block(p.start.x, 63 - p.start.z, p.start.y, color);
    } else {
        BlockCell cells[BLOCK_LINE_MAX];
        int n = block_line({p.start.x, p.start.y, p.start.z}, {p.end.x, p.end.y, p.end.z}, cells);
        // The end points come from the packet and may lie outside the map, so every cell is tested
        // before its edit. The line is walked from its last cell back to the first.
        for (int i = n - 1; i >= 0; i--) {
            const BlockCell& c = cells[i];
            if (map_cell_inside(c.x, c.y, c.z) && !map_is_solid(c.x, c.y, c.z))
                map_edit_block(c.x, 63 - c.z, c.y, color);
        }
    }
    // Added as floats, so that extreme end points cannot overflow an integer. The sound plays at
    // the middle of the line even when no cell was changed.
    float x = ((float)p.start.x + (float)p.end.x) / 2.0f + 0.5f;
    // The height is the mean of 63 - z over both ends, 126 being twice 63: z of 60 and 62 gives
    // (126 - 122) / 2 + 0.5 = 2.5.
    float y = (126.0f - (float)p.start.z - (float)p.end.z) / 2.0f + 0.5f;
    float z = ((float)p.start.y + (float)p.end.y) / 2.0f + 0.5f;
    play_at(&sound_build, x, y, z);
}

void read_PacketFogColour(const uint8_t* payload, size_t length) {
    PacketFogColour p;
    if (!decode(payload, length, &p, "PacketFogColour")) return;
    // Scales bytes to the range 0 to 1: 51 becomes 0.2.
    fog_colour[0] = p.colour.red / 255.0f;
    fog_colour[1] = p.colour.green / 255.0f;
    fog_colour[2] = p.colour.blue / 255.0f;
}

// ---------------------------------------------------------------- objectives

void read_PacketObjectPosition(const uint8_t* payload, size_t length) {
    PacketObjectPosition p;
    if (!decode(payload, length, &p, "PacketObjectPosition")) return;
    if (!wire_point_usable(p.pos)) {
        log_warn("Dropped PacketObjectPosition with an unusable position");
        return;
    }
    // The game mode decides what object_id means: 0 and 1 are the two intels and 2 and 3 the two
    // bases in CTF, while in TC it is the territory index. Other modes ignore the packet.
    if (game_mode == GAMEMODE_CTF) {
        switch (p.object_id) {
            case 0:
            case 1:
                // An intel that is given a position is no longer carried, so its bit is cleared;
                // the position is stored unconverted, in wire coordinates.
                ctf_state.intel_flags &= (uint8_t)~(1 << p.object_id);
                ctf_state.intel[p.object_id].pos = p.pos;
                break;
            case 2:
            case 3: ctf_state.base[p.object_id - 2] = p.pos; break;
            default: break;
        }
    } else if (game_mode == GAMEMODE_TC) {
        // Tested against the current count and also against the array size, so the index stays
        // inside the array even if the count were larger.
        if (p.object_id < territory_state.count && p.object_id < TerritoryState::max_territories) {
            territory_state.territory[p.object_id].pos = p.pos;
            territory_state.territory[p.object_id].team = p.team;
        }
    }
}

void read_PacketTerritoryCaptured(const uint8_t* payload, size_t length) {
    PacketTerritoryCaptured p;
    if (!decode(payload, length, &p, "PacketTerritoryCaptured")) return;
    if (game_mode != GAMEMODE_TC || p.territory >= territory_state.count ||
        p.territory >= TerritoryState::max_territories)
        return;
    Territory* t = &territory_state.territory[p.territory];
    t->team = p.team;
    play_local(p.win ? &sound_horn : &sound_pickup);
    // Territory positions are in wire coordinates, so x and y are the horizontal axes: (200, 70)
    // lies in cells 3 and 1 and is announced as D2.
    char letter = (char)('A' + grid_cell(t->pos.x));
    char digit = (char)('1' + grid_cell(t->pos.y));
    const char* owner = team_name(p.team);
    char line[CHAT_TEXT_SIZE];
    snprintf(line, sizeof line, "%s have captured %c%c", owner, letter, digit);
    chat_add(0, CHAT_RED, line);
    if (p.win) {
        snprintf(line, sizeof line, "%s Team Wins!", owner);
        hud_message_show(line, CHAT_RED, 5.0f);
    }
}

void read_PacketCaptureProgress(const uint8_t* payload, size_t length) {
    PacketCaptureProgress p;
    if (!decode(payload, length, &p, "PacketCaptureProgress")) return;
    if (game_mode != GAMEMODE_TC || p.territory >= territory_state.count) return;
    float progress = p.progress;
    if (!(progress >= 0.0f)) progress = 0.0f;  // also NaN
    if (progress > 1.0f) progress = 1.0f;
    // Stores the rate and the arrival time beside the progress; nothing here advances it between
    // packets.
    capture_progress = {p.territory, p.team, progress, (float)p.rate, window_time()};
}

void read_PacketIntelCaptured(const uint8_t* payload, size_t length) {
    PacketIntelCaptured p;
    if (!decode(payload, length, &p, "PacketIntelCaptured")) return;
    if (game_mode != GAMEMODE_CTF) return;
    Player* c = &players[p.player_id];
    // Stays empty when the player is in neither team, which suppresses the chat line; the sound
    // and the ten kills are still given.
    char line[CHAT_TEXT_SIZE] = "";
    if (in_team(c->team)) {
        // The intel's bit in intel_flags is not cleared here; PacketObjectPosition and
        // PacketIntelDropped do that.
        ctf_state.score[c->team]++;
        snprintf(line, sizeof line, "%s has captured the %s Intel", c->name,
                 team_name(1 - c->team));
    }
    play_local(p.win ? &sound_horn : &sound_pickup);
    c->kills += 10;
    if (line[0]) chat_add(0, CHAT_RED, line);
    if (p.win) {
        if (in_team(c->team)) {
            snprintf(line, sizeof line, "%s Team Wins!", team_name(c->team));
            hud_message_show(line, CHAT_RED, 5.0f);
        }
        // A win starts the count again for both teams, so the point just added above is wiped too.
        ctf_state.score[0] = ctf_state.score[1] = 0;
    }
}

void read_PacketIntelTaken(const uint8_t* payload, size_t length) {
    PacketIntelTaken p;
    if (!decode(payload, length, &p, "PacketIntelTaken")) return;
    if (game_mode != GAMEMODE_CTF) return;
    Player* c = &players[p.player_id];
    if (in_team(c->team)) {
        int intel = 1 - c->team;  // the other team's intel
        // Bit n set means that intel n is carried, and by whom is in its carrier field: a player
        // of team 0 takes intel 1, which sets the value 2.
        ctf_state.intel_flags |= (uint8_t)(1 << intel);
        ctf_state.intel[intel].carrier = p.player_id;
        char line[CHAT_TEXT_SIZE];
        snprintf(line, sizeof line, "%s has the %s Intel", c->name, team_name(intel));
        chat_add(0, CHAT_RED, line);
    }
    play_local(&sound_pickup);
}

void read_PacketIntelDropped(const uint8_t* payload, size_t length) {
    PacketIntelDropped p;
    if (!decode(payload, length, &p, "PacketIntelDropped")) return;
    if (!wire_point_usable(p.pos)) {
        log_warn("Dropped PacketIntelDropped with an unusable position");
        return;
    }
    if (game_mode != GAMEMODE_CTF) return;
    Player* d = &players[p.player_id];
    if (!in_team(d->team)) return;
    int intel = 1 - d->team;
    // Undoes read_PacketIntelTaken: the bit is cleared and the intel lies at the wire position.
    // The carrier field keeps the old id, so it must be read only while the bit is set.
    ctf_state.intel_flags &= (uint8_t)~(1 << intel);
    ctf_state.intel[intel].pos = p.pos;
    char line[CHAT_TEXT_SIZE];
    snprintf(line, sizeof line, "%s has dropped the %s Intel", d->name, team_name(intel));
    chat_add(0, CHAT_RED, line);
}

// ---------------------------------------------------------------- table

void handlers_register(PacketHandler table[256]) {
    // Writes only the entries listed and leaves the rest of the table as the caller prepared it;
    // the extension handlers, for example, are not among them.
    table[PACKET_POSITION] = read_PacketPosition;
    table[PACKET_ORIENTATION] = read_PacketOrientation;
    table[PACKET_PLAYER_MOTION] = read_PacketPlayerMotion;
    table[PACKET_INPUT_KEYS] = read_PacketInputKeys;
    table[PACKET_FIRE_BUTTONS] = read_PacketFireButtons;
    table[PACKET_HEALTH] = read_PacketHealth;
    table[PACKET_GRENADE] = read_PacketGrenade;
    table[PACKET_HELD_TOOL] = read_PacketHeldTool;
    table[PACKET_BLOCK_COLOUR] = read_PacketBlockColour;
    table[PACKET_PLAYER_INFO] = read_PacketPlayerInfo;
    table[PACKET_SHORT_PLAYER_DATA] = read_PacketShortPlayerData;
    table[PACKET_OBJECT_POSITION] = read_PacketObjectPosition;
    table[PACKET_SPAWN] = read_PacketSpawn;
    table[PACKET_BLOCK_EDIT] = read_PacketBlockEdit;
    table[PACKET_BLOCK_LINE] = read_PacketBlockLine;
    table[PACKET_KILL] = read_PacketKill;
    table[PACKET_CHAT] = read_PacketChat;
    table[PACKET_PLAYER_LEFT] = read_PacketPlayerLeft;
    table[PACKET_TERRITORY_CAPTURED] = read_PacketTerritoryCaptured;
    table[PACKET_CAPTURE_PROGRESS] = read_PacketCaptureProgress;
    table[PACKET_INTEL_CAPTURED] = read_PacketIntelCaptured;
    table[PACKET_INTEL_TAKEN] = read_PacketIntelTaken;
    table[PACKET_INTEL_DROPPED] = read_PacketIntelDropped;
    table[PACKET_RESTOCK] = read_PacketRestock;
    table[PACKET_FOG_COLOUR] = read_PacketFogColour;
    table[PACKET_RELOAD] = read_PacketReload;
    table[PACKET_CHANGE_WEAPON] = read_PacketChangeWeapon;
    table[PACKET_PLAYER_PROPERTIES] = read_PacketPlayerProperties;
}

void grenade_add(const PacketGrenade& packet, float now) {
    const float values[7] = {packet.fuse_time,  packet.pos.x,      packet.pos.y,     packet.pos.z,
                             packet.velocity.x, packet.velocity.y, packet.velocity.z};
    // Tests all seven numbers before anything is spawned, so one bad value drops the whole
    // grenade. The negated comparison refuses NaN as well as infinities.
    for (float v : values) {
        // Beyond this the map cells of the flight would not fit an int.
        if (!(fabsf(v) < 1e6f)) {
            log_warn("Dropped a grenade with an unusable position, velocity or fuse");
            return;
        }
    }
    Grenade g{};
    g.fuse = packet.fuse_time;
    g.created = now;
    g.x = packet.pos.x;
    // Height and vertical velocity are mirrored because wire z points down, but only the position
    // needs the 63: position (10, 20, 40) with velocity (1, 2, -3) becomes (10, 23, 20) with (1,
    // 3, 2).
    g.y = 63.0f - packet.pos.z;
    g.z = packet.pos.y;
    g.vx = packet.velocity.x;
    g.vy = -packet.velocity.z;
    g.vz = packet.velocity.y;
    grenade_spawn(g);
}
