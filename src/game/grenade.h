// Live grenades: thrown by anyone, flying in fixed 1/60 s steps, bouncing off
// the map (with a bounce sound unless they are rolling slowly) until their
// fuse runs out, then exploding into 64 fragments. Purely visual and audible:
// the server decides damage and the blocks removed.
//
// Main thread: grenades_step runs inside the fixed physics step, grenade_add
// from the packet handler and the local throw; the frame renderer reads the
// list. Every access holds `grenades.lock`.
#pragma once

#include "base/list.h"
#include "game/rules.h"

struct Grenade {
    float fuse;      // seconds from creation to the explosion
    float created;   // window_time
    float x, y, z;   // internal coordinates
    float vx, vy, vz;  // one physics step moves it by velocity * 32 * dt
};

extern LockedList grenades;

// Creates the list (room for 32). Start-up.
void grenade_init();

// Adds a grenade (internal coordinates); the packet handler and the local
// throw come through grenade_add (net/handlers.h), which checks the values.
void grenade_spawn(const Grenade& grenade);

// grenade_clip, the bounce test shared with the server, is game/rules.h.

// One 1/60 s step of every grenade; runs at the end of physics_step.
void grenades_step(float now);
