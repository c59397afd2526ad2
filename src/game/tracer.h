// Bullet tracers: a short-lived streak flying along each shot, which plays the
// impact sound where the shot hit something.
//
// Main thread: tracer_add from the shooting code, tracers_update from the
// variable step (tracers_update), the renderer reads the list. Every access
// holds `tracers.lock`.
#pragma once

#include "base/list.h"
#include "game/weapon.h"

struct Tracer {
    HitResult hit;       // what the shot's path hits, and at which distance
    int weapon;
    float x, y, z;       // current position
    float sx, sy, sz;    // start position
    float vx, vy, vz;    // moves by velocity * 32 per second
    float created;       // window_time
};

extern LockedList tracers;

// Creates the list (room for 256). Start-up.
void tracer_init();

// A tracer of `weapon` from (x, y, z) + 0.25 v along v.
void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz, float now);

// Moves the tracers by one variable step of length t; removes those that
// reached what they hit (impact sound) or are older than 0.5 s.
void tracers_update(float t, float now);
