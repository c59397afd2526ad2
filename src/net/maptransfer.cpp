#include "net/maptransfer.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/file.h"
#include "app/log.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/player.h"
#include "net/network.h"
#include "ui/chat.h"
#include "world/chunk.h"
#include "world/map.h"

// ---------------------------------------------------------------- state

int map_transfer_received = 0;
uint32_t map_size = 0;
int map_loading = 0;
int map_from_cache = 0;
bool maptransfer_use_cache = true;

TeamInfo teams[2];
float fog_colour[3] = {0.5f, 0.9098f, 1.0f};  // the sky until a server sets it
uint8_t game_mode = GAMEMODE_CTF;
CtfState ctf_state;
TerritoryState territory_state;

static uint8_t* transfer_buffer = nullptr;
static size_t transfer_capacity = 0;
// Set when a transfer grew past MAP_TRANSFER_MAX: the rest of it is ignored and
// it is never decoded.
static bool transfer_rejected = false;
static void (*state_hook)() = nullptr;

uint32_t team_colour_packed(int team) {
    const uint8_t* c = teams[team & 1].colour;
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

static void transfer_release() {
    std::free(transfer_buffer);
    transfer_buffer = nullptr;
    transfer_capacity = 0;
    map_transfer_received = 0;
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

void read_PacketMapStart(const uint8_t* payload, size_t length) {
    PacketMapStart p;
    if (!packet_read(payload, length, &p)) {
        log_error("MapStart packet of %zu bytes is too short, dropped", length);
        return;
    }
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
        std::snprintf(path, sizeof path, "cache/%02X%02X%02X%02X.vxl", p.crc32 & 255,
                      (p.crc32 >> 8) & 255, (p.crc32 >> 16) & 255, p.crc32 >> 24);
        log_info("%s", path);
        if (FILE* f = maptransfer_use_cache ? std::fopen(path, "rb") : nullptr) {
            std::fclose(f);
            map_from_cache = 1;
            size_t size = 0;
            uint8_t* bytes = file_try_load(path, &size);
            if (bytes) {
                install_map(bytes, size);
                std::free(bytes);
            } else {
                log_error("could not read the cached map %s", path);
            }
        }
        if (network_connected) network_send_packet(PacketMapCached{uint8_t(map_from_cache)});
    }

    players_reset();
    camera.mode = CAMERA_OVERVIEW;
}

void read_PacketMapChunk(const uint8_t* payload, size_t length) {
    if (!transfer_buffer || transfer_rejected) return;
    size_t received = size_t(map_transfer_received);
    if (length > MAP_TRANSFER_MAX - received) {
        log_error("map transfer exceeds %zu bytes, discarded", MAP_TRANSFER_MAX);
        transfer_release();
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
}

uint8_t* maptransfer_inflate(const uint8_t* data, size_t length, size_t* out_length) {
    if (!data || length == 0) return nullptr;
    // Allocation failures are reported in the name of the handler that decodes.
    size_t capacity = MAP_TRANSFER_STEP;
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
        capacity += MAP_TRANSFER_STEP;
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
    Player* local = &players[local_player_id];
    local_player_health = 100;
    local_player_blocks = 50;
    local_player_grenades = 3;
    local_player_ammo = uint8_t(weapon_magazine_size(local->weapon));
    local_player_ammo_reserve = uint8_t(weapon_reserve_size(local->weapon));
    local->block_color[0] = local->block_color[1] = local->block_color[2] = 111;
    local_player_reloading = 0;

    camera.mode = CAMERA_OVERVIEW;
    if (state_hook) state_hook();
    map_loading = 0;
    hud_message_hide();

    log_info("map data was %i bytes", map_transfer_received);

    if (map_from_cache || transfer_rejected) {
        transfer_release();
        return;
    }
    size_t vxl_length = 0;
    uint8_t* vxl = maptransfer_inflate(transfer_buffer, size_t(map_transfer_received), &vxl_length);
    transfer_release();
    if (!vxl) return;  // a corrupt stream leaves the map as it was
    install_map(vxl, vxl_length);
    std::free(vxl);
}
