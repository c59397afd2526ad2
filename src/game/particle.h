// Particles: block debris, blood, explosion fragments and shell casings. They
// fall, bounce off the map and come to rest; a particle disappears when its
// drawn size (size x (1 - age / 2)) shrinks below 0.01.
//
// The list is shared by the main thread's update (particles_update), the
// falling pieces' landing (which adds debris) and the frame renderer; every
// access holds `particles.lock`. The map is queried under map_lock (shared)
// one cell at a time, never while holding map_lock across the particle lock.
#pragma once

#include <cstdint>

#include "base/list.h"

constexpr uint32_t PARTICLE_PLAIN = 255;  // debris, blood, fragments

struct Particle {
    float x, y, z;        // internal coordinates
    float vx, vy, vz;     // blocks per second
    float ox, oy, oz;     // shooter's view direction for a casing, else 0
    uint32_t type;        // PARTICLE_PLAIN, or the weapon for a shell casing
    float size;
    float created;        // window_time
    uint32_t color;       // packed 0x00BBGGRR
};

extern LockedList particles;

// Creates the list (room for 256). Start-up.
void particle_init();

// Random number in [0, 1] from the C library generator (15 bits / 32767).
float particle_random();

// A random unit vector drawn from the cube [-1, 1]^3 (near-zero draws are
// drawn again).
void particle_random_direction(float* dx, float* dy, float* dz);

// Eight particles flying in random directions at `speed` blocks per second,
// sizes uniform in [0.1, max_size].
void particles_burst(uint32_t color, float x, float y, float z, float speed, float max_size,
                     float now);
// Four particles at speed 2.5, sizes in [0.1, 0.25] (a damaged block).
void particles_small(uint32_t color, float x, float y, float z, float now);
// One shell casing of `weapon` at the gun, flying along the gun direction.
void particle_casing(int weapon, float x, float y, float z, float dx, float dy, float dz,
                     float ox, float oy, float oz, float now);

// One variable step of length t for every particle.
void particles_update(float t, float now);
