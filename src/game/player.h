// Players and movement physics: the 256-slot player table shared by the whole
// client, the local player's own counters, and the movement simulation every
// connected slot runs in fixed 1/60 s steps (acceleration by movement state,
// friction, gravity, jumping, box clipping against the map with automatic step
// climbing, landing, footsteps, falling bodies). The constants and the order
// of operations match the game servers' own simulation.
//
// Everything runs on the main thread: the frame loop calls physics_step and
// players_smooth_orientation, the first-person camera calls
// local_player_apply_input, the network handlers write the table. Map lookups
// take map_lock shared, one cell at a time.
#pragma once

#include <cstdint>

constexpr int PLAYERS_MAX = 256;

// Input key bits (wire layout).
constexpr uint8_t INPUT_FORWARD = 0x01;
constexpr uint8_t INPUT_BACKWARD = 0x02;
constexpr uint8_t INPUT_LEFT = 0x04;
constexpr uint8_t INPUT_RIGHT = 0x08;
constexpr uint8_t INPUT_JUMP = 0x10;
constexpr uint8_t INPUT_CROUCH = 0x20;
constexpr uint8_t INPUT_SNEAK = 0x40;
constexpr uint8_t INPUT_SPRINT = 0x80;
constexpr uint8_t INPUT_MOVEMENT = 0x0F;

// Fire button bits.
constexpr uint8_t FIRE_PRIMARY = 0x01;
constexpr uint8_t FIRE_SECONDARY = 0x02;

enum Tool : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_GUN = 2, TOOL_GRENADE = 3 };
enum Weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };

constexpr int8_t TEAM_SPECTATOR = -1;

struct Vec3f {
    float x, y, z;
};

// Positions are internal coordinates: x and z horizontal (0..512), y up.
struct Player {
    char name[20];
    Vec3f pos;  // the head (eye point)
    Vec3f orientation;
    Vec3f orientation_smooth;
    Vec3f gun_pos;
    Vec3f gun_dir;
    int32_t ammo;
    int32_t ammo_reserve;
    float spade_time;
    uint8_t spade_swinging;
    uint8_t spade_mode;
    int32_t kills;
    int8_t team;
    uint8_t weapon;
    uint8_t held_tool;
    uint8_t alive;
    uint8_t connected;
    float item_use_time;
    float item_ready_time;
    float item_switch_time;
    uint8_t item_switching;
    uint8_t block_color[3];  // red, green, blue
    uint8_t input_keys;
    uint8_t fire_buttons;
    float primary_time;
    float secondary_time;
    uint8_t jump;
    uint8_t airborne;
    uint8_t wade;
    float last_climb_time;
    Vec3f velocity;  // one step moves the player by velocity * 32 * dt
    Vec3f render_pos;
    float last_step_time;
    float last_leg_time;
    uint8_t leg_phase;
};

extern Player players[PLAYERS_MAX];
extern uint8_t local_player_id;
// True while a demo plays: the local slot is the recording player, moved by
// the wire like every other player and never by the keyboard.
extern bool players_replay;
// The slot is the one the keyboard drives.
inline bool player_is_driven_locally(int id) { return id == local_player_id && !players_replay; }

// The local player's counters, shown by the HUD and used by the tools.
extern uint8_t local_player_health;       // 0..100
extern uint8_t local_player_blocks;       // 0..50
extern uint8_t local_player_grenades;     // 0..3
extern uint8_t local_player_ammo;         // magazine
extern uint8_t local_player_ammo_reserve;
extern uint8_t local_player_reloading;
extern uint8_t local_player_last_tool;    // tool held before the last switch

constexpr float PHYSICS_DT = 1.0f / 60.0f;


// The local player's counters full again: health 100, 50 blocks, 3 grenades,
// a full magazine and reserve of its weapon, no reload (a restock, a new map).
void local_player_refill();

// The local player's counters as at start-up, before any server gave a
// weapon: as local_player_refill but an empty magazine and reserve, and the
// gun as the last tool (a new session).
void local_player_counters_reset();

// Empties a slot the way a new map does: not connected, not alive, gun held,
// block colour (111, 111, 111), at rest, no input, no kills.
void player_reset(Player* p);
// player_reset on all 256 slots.
void players_reset();

// Whether any solid map cell overlaps the box (internal coordinates).
bool box_collides(float min_x, float min_y, float min_z, float max_x, float max_y,
                  float max_z);

// Map solidity as the movement physics sees it, at a point in map coordinates:
// outside the map horizontally is solid, above the top is free, below the
// bottom is solid, the bottom layer is looked up one layer higher.
bool physics_clip(float x, float y, float z);

// Whether the map cell (x, y horizontal, z depth) lies in the body of the
// player: the cells the movement physics tests around its position, 0.45 to
// each side and from 0.45 above the head point down to the feet (2.25 below
// it standing, 1.35 crouching). A block there would hold the player fast.
bool player_occupies_cell(const Player* p, int x, int y, int z);

// Acceleration of one physics step by movement state (airborne, crouch,
// aiming or sneak, sprint, walk), lowered for a diagonal key pair.
float movement_acceleration(const Player* p);

// One 1/60 s step of every slot, in id order, at time `now` (window_time),
// followed by the step_done hook (the client's grenades fly in it).
void physics_step(float now);

// Sounds the movement physics makes; the client plays them.
enum PlayerSound : int {
    PLAYER_SOUND_FOOTSTEP = 0,  // four of them: + 0..3
    PLAYER_SOUND_WADE = 4,      // four of them: + 0..3
    PLAYER_SOUND_JUMP = 8,
    PLAYER_SOUND_JUMP_WATER,
    PLAYER_SOUND_HURT_FALL,
    PLAYER_SOUND_LAND,
    PLAYER_SOUND_LAND_WATER,
    PLAYER_SOUNDS
};

// What the physics tells the client: a player's sound, the local player's
// eye height above the map (y up) after its step, and the end of each step.
// The client's start-up registers them (game/effects.h); null hooks do
// nothing, which is the server's case.
struct PhysicsHooks {
    void (*sound)(Player* player, int sound);
    void (*local_eye_height)(float height);
    void (*step_done)(float now);
};
void physics_set_hooks(PhysicsHooks hooks);

// Per-frame smoothing of the other players' displayed view direction.
void players_smooth_orientation(float t);

// The held state of the movement actions for one frame.
struct LocalInput {
    bool forward, backward, left, right, jump, crouch, sneak, sprint;
};

// The local player's controls for one frame (run by the first-person camera
// with the bound actions' state): key bits, crouching and standing up, the
// automatic tool switch when a tool runs empty. The client's alone
// (game/local_player.cpp: it moves the camera's eye too).
void local_player_apply_input(const LocalInput& input, float now);

// Sound locator (SoundPlayerLocator): position and velocity of a connected
// player, false for an empty slot, so sounds attached to a player that left end.
bool players_sound_locate(int slot, float position[3], float velocity[3]);
