// Weapons and tools: what the four tools do when used, as far as the client
// decides it. The weapons' presentation (their rules are game/rules.h); ray tests against the map and hit tests
// against players' body parts; the local player's gun (spread, pellets,
// recoil, automatic fire, reloading); the spade of every player (digging,
// column digging, hitting players); building single blocks and straight
// block lines. The server decides damage and deaths: the client reports hits
// and block edits through `tools_outbox`, which the network layer fills at
// start-up (game/ sits below net/, so it never sends packets itself).
//
// Main thread: the frame calls tools_update once (after the world pass), the
// in-game screen calls reload_start, reload_cancel and the block line calls
// from its input handlers. block_damage (world/map.h) is main-thread only.
// Map queries take map_lock shared one cell at a time.
#pragma once

#include <cstdint>

#include "game/player.h"
#include "game/rules.h"

struct Sound;

enum HitKind : int { HIT_NOTHING = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };
enum BodyPart : int { PART_TORSO = 0, PART_HEAD = 1, PART_ARMS = 2, PART_LEGS = 3 };

// Result of a ray test. Cells are internal coordinates (x, height, z).
struct HitResult {
    int kind;
    float distance;     // from the ray origin to where it enters the hit cell or part
    int x, y, z;        // the solid cell hit
    int empty_x, empty_y, empty_z;  // the cell the ray crossed just before it
    int player;         // for HIT_PLAYER
    int part;           // BodyPart
};

constexpr float RAY_RANGE = 128.0f;

// ---------------------------------------------------------------- presentation

// What the client shows and plays of a weapon; its rules are game/rules.h.
struct WeaponLook {
    const char* name;
    Sound* shoot_sound;
    Sound* reload_sound;
};

// The look of a weapon; an invalid weapon number gets the rifle's.
const WeaponLook& weapon_look(int weapon);

// ---------------------------------------------------------------- ray tests

// Walks the cells along origin + s * direction for s up to 128. Returns true
// with the first solid cell and the cell before it (the empty cell a block
// would be built in, or the start cell when that is solid); false when
// nothing solid is met or the ray leaves the map (x or z outside 0..511,
// height outside 0..63) first. The direction need not be normalised.
bool ray_cast_blocks(float ox, float oy, float oz, float dx, float dy, float dz,
                     HitResult* out);


// The empty cell in front of the first solid cell along the camera's view
// (internal coordinates): where a block would be built. False when the view
// meets nothing within 128 blocks.
bool camera_target_cell(BlockCell* out);

// Whether a target cell may take a block from the camera: height at least 2
// and squared distance from the camera below 25.
bool build_target_in_reach(const BlockCell& cell);

// Ray test of one player's body-part boxes (origin and unit direction in
// internal coordinates): true with the nearest part hit and its distance.
// The player drawing registers it at start-up; while it is null, hit tests
// see only the map.
using PlayerRayTest = bool (*)(const Player* player, Vec3f origin, Vec3f direction,
                               int* part, float* distance);
extern PlayerRayTest hit_test_player;

// The nearest block or body part along the ray within `range`. `shooter` is
// left out of the player test (-1 leaves nobody out). Fills `out` (kind
// HIT_NOTHING when nothing is hit) and returns its kind.
int hit_test(int shooter, Vec3f origin, Vec3f direction, float range, HitResult* out);

// ---------------------------------------------------------------- what the tools send

// The server-bound messages of the tools. Every member may be null (nothing
// sent). Cells are internal coordinates; the network layer converts them and
// adds the local player's id.
struct ToolsOutbox {
    bool (*connected)();
    void (*orientation)(Vec3f direction);  // the unspread view direction
    // The local fire button bits; sent only when they differ from the bits
    // last sent.
    void (*fire_buttons)(uint8_t buttons);
    void (*hit)(int victim, int part);          // part 0..3, or 4 for the spade
    void (*block_edit)(int action, BlockCell cell);  // 0 build, 1 destroy, 2 column
    void (*block_line)(BlockCell start, BlockCell end);
    void (*reload)(int magazine, int reserve);  // the counts before the reload
};
extern ToolsOutbox tools_outbox;

constexpr int BLOCK_EDIT_BUILD = 0;
constexpr int BLOCK_EDIT_DESTROY = 1;
constexpr int BLOCK_EDIT_COLUMN = 2;
constexpr int HIT_REPORT_SPADE = 4;

// ---------------------------------------------------------------- the local player's tools

// Local weapon state. weapon_last_shot_time is read by the first-person model
// for its recoil sway.
extern float weapon_last_shot_time;
extern float weapon_reload_start_time;
extern uint32_t weapon_spread_seed;  // starts at 1

// Set by the in-game screen while its team or gun menu is open: no automatic
// fire then.
extern bool weapon_menu_open;

// Back to the start-up state: no shot yet, no reload, spread generator at 1.
void weapon_reset();

// The next number of the spread generator: 0..32767.
int weapon_spread_random();

// Adds the weapon's spread to `dir` (one draw pair per component, x, y, z),
// halved while aiming and scaled by the weapon's crouch factor while
// crouching.
void weapon_apply_spread(const Player* p, Vec3f* dir);

// One shot of the local player's gun at `now`: every pellet's hit test,
// reports, block damage and tracer, then recoil, the shoot sound and the
// casing. Does not touch the magazine.
void gun_fire(float now);

// The reload key: begins a reload when the reserve is not empty, no reload
// runs and the magazine has room; sends the counts before the reload.
void reload_start(float now);

// The primary press during a round-by-round reload (the shotgun's) stops it
// after the rounds already loaded. Does nothing for other weapons.
void reload_cancel();

// Adds `amount` to the damage of the block at internal cell (x, y, z), capped
// at 100. True when the block has reached 100 and no destruction was asked
// for in the last 5 s (the request time is then set to now): the caller sends
// the destruction request.
bool block_damage_add(int x, int y, int z, int amount, float now);

// The recorded damage of a block (0 when undamaged), and its colour as seen:
// each component of the packed colour scaled by ((100 - damage) / 100) * 0.75
// + 0.25 when damaged.
int block_damage_of(int x, int y, int z);
uint32_t block_damage_shade(uint32_t color, int damage);

// The block line the local player may build from start to end (internal
// cells): the cells of block_line (map cells, in `cells`) and the end to send
// (`sent_end`, internal). A line that runs into a living player's body stops
// short of it; one that starts there, or whose shortened form still meets a
// body, is nothing. Returns the number of cells, 0 for nothing.
int tools_block_line_plan(BlockCell start, BlockCell end, BlockCell* sent_end,
                          BlockCell cells[BLOCK_LINE_MAX]);

// The right-button block line of the in-game screen from start to end
// (internal cells), as tools_block_line_plan makes it. When it does not
// exceed the local block count the line is sent and the blocks are taken;
// returns the count sent, 0 when nothing was sent. Marks the block tool as
// used.
int tools_block_line(BlockCell start, BlockCell end, float now);

// Once per frame after the world pass: the spade of every player, then the
// local player's reload progress, automatic fire and building.
void tools_update(float now);

// ---------------------------------------------------------------- mouse entry points of the in-game screen
//
// The in-game screen keeps the held button bits and the pending block line;
// these are what its mouse handler calls.

// Left press with the gun in first person: stops a running shotgun reload.
// With an empty magazine, 0.5 s after the last use, plays the empty-gun sound
// and returns true (the screen then shows "RELOAD" in red); false otherwise.
bool tools_gun_primary_press(float now);

// The cell under the crosshair where a block or an end of a block line may
// go: the camera target cell when it lies at height 2 or more and within 5
// blocks of the camera. False (and `out` untouched) otherwise.
bool tools_block_target(BlockCell* out);

// Right press with the block tool in first person: true with the line's first
// corner when at least 0.5 s have passed since the last use and the crosshair
// is on a valid target.
bool tools_block_line_press(float now, BlockCell* start);

// Right release while a line is pending: when the crosshair is on a valid
// target, sends the line from `start` to it (if the blocks suffice, see
// tools_block_line) and returns the number of blocks it takes; 0 when nothing
// was sent.
int tools_block_line_release(BlockCell start, float now);

// First corner of a block line being dragged with the block tool (internal
// cell: x, height, z) and whether a line is pending. The in-game screen sets
// it; the block cursor draws the line.
struct BlockLineStart {
    int x, y, z;
    bool pending;
};
extern BlockLineStart block_line_start;
