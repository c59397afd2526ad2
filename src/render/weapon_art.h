// What the client draws of each weapon, one row per weapon beside its rules
// (game/rules.h) and its name and sounds (weapon_look, game/weapon.h): the
// gun, tracer and casing models, the sight picture and its full height (a
// share of the window height), the ammunition picture of the counter, and how
// far the held gun kicks back after a shot.
//
// Main thread only; the models and pictures are the ones start-up loads.
#pragma once

struct Kv6Model;
struct Texture;

struct WeaponArt {
    Kv6Model* gun;
    Kv6Model* tracer;
    Kv6Model* casing;
    const Texture* sight;
    float sight_height;  // of the window height, once grown
    const Texture* ammo;
    float held_recoil;   // blocks the held gun moves back right after a shot
};

// The row of a weapon; an invalid weapon number gets the rifle's row.
const WeaponArt& weapon_art(int weapon);
