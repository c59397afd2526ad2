// Fuzzes the server's handling of client packets: three directly fed client
// slots (two joined, one still choosing a team) receive arbitrary packets
// interleaved with game ticks.
//
// Input: a sequence of records. A first byte with bit 7 set runs 1 to 8
// ticks. Otherwise its two low bits choose the slot and the next five bits
// one of the ids clients send (or, past the list, a raw packet whose id is
// its own first byte); the next byte is the payload length and that many
// bytes are the payload.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/log.h"
#include "net/packets.h"
#include "server/server.h"
#include "world/mapstore.h"

static float now = 1.0f;

static const uint8_t CLIENT_IDS[] = {
    PACKET_POSITION,       PACKET_ORIENTATION,   PACKET_INPUT_KEYS,   PACKET_FIRE_BUTTONS,
    PACKET_HIT_REPORT,     PACKET_GRENADE,       PACKET_HELD_TOOL,    PACKET_BLOCK_COLOUR,
    PACKET_PLAYER_INFO,    PACKET_BLOCK_EDIT,    PACKET_BLOCK_LINE,   PACKET_CHAT,
    PACKET_RELOAD,         PACKET_CHANGE_TEAM,   PACKET_CHANGE_WEAPON, PACKET_MAP_CACHED,
    PACKET_VERSION_REPLY,  PACKET_EXTENSION_INFO, PACKET_HANDSHAKE_REPLY,
};

static void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    log_set_level(LOG_FATAL);
    // A flat map keeps the re-encoding after edits cheap.
    MapStore flat{};
    mapstore_create(&flat, 512, 512, 64, nullptr, 0);
    std::string path = "/tmp/cq-fuzz-flat-" + std::to_string(getpid()) + ".vxl";
    mapstore_write_vxl(&flat, path.c_str());
    mapstore_free(&flat);
    ServerOptions options;
    options.map_path = path;
    options.max_players = 3;
    options.respawn_seconds = 0;
    if (!server_init(options, false)) abort();
    unlink(path.c_str());
}

static void join(int slot, int8_t team, uint8_t weapon) {
    uint8_t packet[32];
    packet[0] = PACKET_PLAYER_INFO;
    ByteWriter w = bytes_writer(packet + 1, sizeof packet - 1);
    PacketPlayerInfo info{};
    info.player_id = (uint8_t)slot;
    info.team = team;
    info.weapon = weapon;
    info.held_tool = 2;
    info.name = slot == 0 ? "fuzz0" : "fuzz1";
    packet_write(&w, info);
    server_receive(slot, packet, w.size + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup_once();
    for (int i = 0; i < 3; i++) server_detach_client(i);
    for (int i = 0; i < 3; i++) {
        int slot = server_attach_client(3);
        uint8_t cached[2] = {PACKET_MAP_CACHED, 1};
        server_receive(slot, cached, sizeof cached);
    }
    server_tick(now += 1.0f / 60.0f);
    join(0, 0, 0);
    join(1, 1, 2);

    size_t i = 0;
    while (i < size) {
        uint8_t head = data[i++];
        if (head & 0x80) {
            for (int t = 0; t <= (head & 7); t++) server_tick(now += 1.0f / 60.0f);
            continue;
        }
        if (i >= size) break;
        size_t n = data[i++];
        if (n > size - i) n = size - i;
        size_t which = (size_t)(head >> 2) & 31;
        if (which < sizeof CLIENT_IDS) {
            uint8_t packet[256];
            packet[0] = CLIENT_IDS[which];
            memcpy(packet + 1, data + i, n);
            server_receive((head & 3) % 3, packet, n + 1);
        } else {
            server_receive((head & 3) % 3, data + i, n);
        }
        i += n;
    }
    return 0;
}
