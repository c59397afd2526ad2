// The game's rules that the client and the server share: one row of numbers
// per weapon (magazine, reserve, how it reloads, fire interval, pellets,
// spread, recoil, damage per body part and per block hit), the straight block
// line and the grenade's solidity test. Pure functions and constant tables: no state, no
// sound, no drawing, so the headless server links them without the client.
//
// Any thread. The map queries of grenade_clip take map_lock shared.
#pragma once

#include <cstdint>

constexpr int WEAPON_COUNT = 3;  // WEAPON_RIFLE, WEAPON_SMG, WEAPON_SHOTGUN (game/player.h)

struct WeaponRules {
    int magazine;
    int reserve;
    // A gun that reloads round by round loads one every reload_time seconds
    // and may be stopped between rounds; any other fills the magazine
    // reload_time seconds after the reload starts.
    bool reload_per_shell;
    float reload_time;
    float fire_interval;  // seconds between shots
    int pellets;
    float spread;
    float crouch_spread;  // factor of the spread while crouching
    float recoil_vertical;
    float recoil_horizontal;  // factor of the time-based sideways kick
    int block_damage;         // per hit, a block breaks at 100
    uint8_t damage[4];        // per hit (a shotgun's per pellet), by BodyPart: torso, head, arms, legs
};

// The row of a weapon; an invalid weapon number gets the rifle's row, so a bad
// value from the other side never reads outside the table.
const WeaponRules& weapon_rules(int weapon);

// Full magazine and reserve of a weapon; 0 for an invalid weapon.
int weapon_magazine_size(int weapon);
int weapon_reserve_size(int weapon);

// ---------------------------------------------------------------- block lines

struct BlockCell {
    int x, y, z;
};

constexpr int BLOCK_LINE_MAX = 64;

// The cells of a straight line of blocks from start to end (inclusive) in map
// cells (x, y horizontal, z depth), at most 64; the line stops where it would
// leave the map. Returns the number of cells written to `out`.
int block_line(BlockCell start, BlockCell end, BlockCell out[BLOCK_LINE_MAX]);

// ---------------------------------------------------------------- grenades

// Solidity for the grenade's bounce test, map coordinates: x and y wrap by
// 512, above the top is free, the bottom layer is tested one layer higher,
// below the map is solid.
bool grenade_clip(int x, int y, int z);
