/*
 * Creates debris, fragments and shell casings in one shared list and moves them each frame. The
 * spawning functions fill a Particle on the stack and add it to the list, so particle_init has to
 * run before them. particles_update then ages, bounces, slows and moves each entry, using
 * cell_solid for the map tests.
 */
#include "game/particle.h"

#include <cmath>
#include <cstdlib>

#include "game/tracer.h"
#include "world/map.h"

LockedList particles;

void particle_init() {
    locked_list_create(&particles, sizeof(Particle), 256);
}

float particle_random() {
    // The generator's range is platform-specific; its low 15 bits give the
    // same 0..32767 everywhere.
    return (float)(rand() & 32767) / 32767.0f;
}

// Solidity of the cell holding an internal point.
static bool cell_solid(float x, float y, float z) {
    return map_is_solid(map_cell_floor(x), map_cell_floor(z), 63 - map_cell_floor(y));
}

void particle_random_direction(float* dx, float* dy, float* dz) {
    for (;;) {
        *dx = particle_random() * 2.0f - 1.0f;
        *dy = particle_random() * 2.0f - 1.0f;
        *dz = particle_random() * 2.0f - 1.0f;
        float l = sqrtf(*dx * *dx + *dy * *dy + *dz * *dz);
        // A draw at the centre of the cube has no direction, and dividing by its length would give
        // infinities or NaN.
        if (l > 0.0001f) {
            *dx /= l;
            *dy /= l;
            *dz /= l;
            return;
        }
    }
}

static void add_particles(int n, uint32_t color, float x, float y, float z, float speed,
                          float max_size, float now) {
    for (int i = 0; i < n; i++) {
        Particle p{};
        float dx, dy, dz;
        particle_random_direction(&dx, &dy, &dz);
        p.x = x;
        p.y = y;
        p.z = z;
        p.vx = dx * speed;
        p.vy = dy * speed;
        p.vz = dz * speed;
        p.type = PARTICLE_PLAIN;
        p.size = 0.1f + particle_random() * (max_size - 0.1f);
        p.created = now;
        p.color = color;
        locked_list_add(&particles, &p);
    }
}

void particles_burst(uint32_t color, float x, float y, float z, float speed, float max_size,
                     float now) {
    add_particles(8, color, x, y, z, speed, max_size, now);
}

void particles_small(uint32_t color, float x, float y, float z, float now) {
    add_particles(4, color, x, y, z, 2.5f, 0.25f, now);
}

void particle_casing(int weapon, float x, float y, float z, float dx, float dy, float dz,
                     float ox, float oy, float oz, float now) {
    Particle p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.vx = dx * 3.5f;
    p.vy = dy * 3.5f;
    p.vz = dz * 3.5f;
    p.ox = ox;
    p.oy = oy;
    p.oz = oz;
    p.type = (uint32_t)weapon;
    p.size = 0.1f;
    p.created = now;
    p.color = 65535;
    locked_list_add(&particles, &p);
}

void particles_update(float t, float now) {
    locked_list_iterate<Particle>(&particles, [&](Particle* p) {
        // A particle of size 0.2 is drawn at 0.1 after one second and goes just after 1.9 seconds;
        // returning true drops it from the list.
        float drawn = p->size * (1.0f - (now - p->created) * 0.5f);
        if (drawn < 0.01f) return true;

        // Gravity acts only while the cell half a size below the centre is free, so a particle
        // lying on the ground gathers no speed.
        if (!cell_solid(p->x, p->y - p->size * 0.5f, p->z)) p->vy -= 32.0f * t;

        bool bounced = false;
        // Each axis is tried alone from the unmoved position, so a wall reverses just the
        // component that runs into it and keeps 60% of its speed.
        if (cell_solid(p->x + p->vx * t, p->y, p->z)) {
            p->vx *= -0.6f;
            bounced = true;
        }
        if (cell_solid(p->x, p->y + p->vy * t, p->z)) {
            p->vy *= -0.6f;
            bounced = true;
        }
        if (cell_solid(p->x, p->y, p->z + p->vz * t)) {
            p->vz *= -0.6f;
            bounced = true;
        }

        // The power of t makes the loss independent of frame length: 0.4 of the speed is left
        // after a second in free flight, however many steps it took.
        float damp = powf(bounced ? 0.1f : 0.4f, t);
        p->vx *= damp;
        p->vy *= damp;
        p->vz *= damp;
        // Without this cut-off ever smaller bounces would keep a particle trembling instead of
        // letting it rest.
        if (bounced) {
            if (fabsf(p->vx) < 1.0f) p->vx = 0;
            if (fabsf(p->vy) < 1.0f) p->vy = 0;
            if (fabsf(p->vz) < 1.0f) p->vz = 0;
        }

        p->x += p->vx * t;
        p->y += p->vy * t;
        p->z += p->vz * t;
        return false;
    });
}
