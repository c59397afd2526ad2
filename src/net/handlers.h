// Game event handlers: the receive handlers of the packet table for every
// game packet except the map transfer and the protocol extensions. Each one
// applies a server event to the shared game state (players, the local
// counters, the game-mode record, the map, the camera), adds chat and
// kill-feed lines, sets the centred message and plays sounds.
//
// Main thread only: called from network_update's dispatch. Every handler
// checks the payload length before reading; a short packet is logged and
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/network.h"

// The territory being captured (territory control), as last reported.
struct CaptureProgress {
    uint8_t territory;
    uint8_t team;
    float progress;  // 0..1 at `received`
    float rate;      // the progress grows by rate * 0.05 per second
    float received;  // window_time of the report
};

// State owned here, read by the HUD.
extern float death_time;           // when the local player died
extern uint8_t respawn_seconds;    // respawn delay announced with that death
extern float damage_time;          // when the local player was last hurt
extern float damage_source[2];     // wire x and y of the last damage source
extern CaptureProgress capture_progress;
extern uint8_t countdown_beep;     // last countdown number beeped; 255 after a death

// Back to the start-up values above: no death, damage or capture to show from
// the last session (the respawn countdown, the damage indicator and the
// capture bar read them). A session reset hook.
void handlers_session_reset();

struct PacketGrenade;

// Adds a grenade from a PacketGrenade (wire coordinates) to the game's
// grenades, for the handler and the local throw; the player id is not used.
// Values beyond the map's reach are logged and dropped.
void grenade_add(const PacketGrenade& packet, float now);

// Fills the handler slots of the game packets.
void handlers_register(PacketHandler table[256]);

void read_PacketPosition(const uint8_t* payload, size_t length);
void read_PacketOrientation(const uint8_t* payload, size_t length);
void read_PacketPlayerMotion(const uint8_t* payload, size_t length);
void read_PacketInputKeys(const uint8_t* payload, size_t length);
void read_PacketFireButtons(const uint8_t* payload, size_t length);
void read_PacketHealth(const uint8_t* payload, size_t length);
void read_PacketGrenade(const uint8_t* payload, size_t length);
void read_PacketHeldTool(const uint8_t* payload, size_t length);
void read_PacketBlockColour(const uint8_t* payload, size_t length);
void read_PacketPlayerInfo(const uint8_t* payload, size_t length);
void read_PacketShortPlayerData(const uint8_t* payload, size_t length);
void read_PacketObjectPosition(const uint8_t* payload, size_t length);
void read_PacketSpawn(const uint8_t* payload, size_t length);
void read_PacketBlockEdit(const uint8_t* payload, size_t length);
void read_PacketBlockLine(const uint8_t* payload, size_t length);
void read_PacketKill(const uint8_t* payload, size_t length);
void read_PacketChat(const uint8_t* payload, size_t length);
void read_PacketPlayerLeft(const uint8_t* payload, size_t length);
void read_PacketTerritoryCaptured(const uint8_t* payload, size_t length);
void read_PacketCaptureProgress(const uint8_t* payload, size_t length);
void read_PacketIntelCaptured(const uint8_t* payload, size_t length);
void read_PacketIntelTaken(const uint8_t* payload, size_t length);
void read_PacketIntelDropped(const uint8_t* payload, size_t length);
void read_PacketRestock(const uint8_t* payload, size_t length);
void read_PacketFogColour(const uint8_t* payload, size_t length);
void read_PacketReload(const uint8_t* payload, size_t length);
void read_PacketChangeWeapon(const uint8_t* payload, size_t length);
void read_PacketPlayerProperties(const uint8_t* payload, size_t length);
