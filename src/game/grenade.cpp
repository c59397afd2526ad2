/*
 * Flies the grenades in the shared list and blows them up. For each one grenades_step compares its
 * age with its fuse: until then grenade_move works out the step in map axes and writes it back
 * through grenade_store, afterwards grenade_explode emits the sound and the particles.
 * grenade_init has to run before the first spawn or step.
 */
#include "game/grenade.h"

#include <cmath>

#include "base/log.h"
#include "audio/sound.h"
#include "game/particle.h"
#include "game/player.h"
#include "world/map.h"

LockedList grenades;

void grenade_init() {
    locked_list_create(&grenades, sizeof(Grenade), 32);
}

void grenade_spawn(const Grenade& grenade) {
    locked_list_add(&grenades, &grenade);
}

// Puts a position and velocity in map coordinates (x, y horizontal, z down)
// back into the grenade's world axes (y up).
static void grenade_store(Grenade* g, float x, float y, float z, float vx, float vy, float vz) {
    g->x = x;
    g->z = y;
    g->y = 63.0f - z;
    g->vx = vx;
    g->vz = vy;
    g->vy = -vz;
}

// Moves one grenade a step in map coordinates (x, y horizontal, z down) and
// bounces it off the map.
static void grenade_move(Grenade* g) {
    const float dt = PHYSICS_DT;
    // World height y = 10 becomes map z = 63 - 10 = 53, and since z points down the vertical speed
    // changes sign too.
    float px = g->x, py = g->z, pz = 63.0f - g->y;
    float vx = g->vx, vy = g->vz, vz = -g->vy;

    vz += dt;
    float ox = px, oy = py, oz = pz;
    px += vx * dt * 32.0f;
    py += vy * dt * 32.0f;
    pz += vz * dt * 32.0f;

    int cx = map_cell_floor(px), cy = map_cell_floor(py), cz = map_cell_floor(pz);
    if (!grenade_clip(cx, cy, cz)) {
        grenade_store(g, px, py, pz, vx, vy, vz);
        return;
    }

    int lx = map_cell_floor(ox), ly = map_cell_floor(oy), lz = map_cell_floor(oz);
    int sound = 2;
    if (fabsf(vx) <= 0.1f && fabsf(vy) <= 0.1f && fabsf(vz) <= 0.1f)
        sound = fabsf(vz) > 0.1f ? 2 : 1;
    // Finds the axis that was blocked, vertical first. Going from cell (5, 5, 10) to a solid (6,
    // 5, 11), vz flips if (6, 5, 10) is free; otherwise vx flips if (5, 5, 11) is free.
    if (cz != lz && ((cx == lx && cy == ly) || !grenade_clip(cx, cy, lz)))
        vz = -vz;
    else if (cx != lx && ((cy == ly && cz == lz) || !grenade_clip(lx, cy, cz)))
        vx = -vx;
    else if (cy != ly && ((cx == lx && cz == lz) || !grenade_clip(cx, ly, cz)))
        vy = -vy;

    vx *= 0.36f;
    vy *= 0.36f;
    vz *= 0.36f;
    // The position from before the step is kept, so the grenade does not enter the solid cell;
    // only its velocity changes.
    grenade_store(g, ox, oy, oz, vx, vy, vz);
    if (sound == 2 && sound_enabled)
        sound_create(false, &sound_grenade_bounce, -1, g->x, g->y, g->z);
}

static void grenade_explode(const Grenade* g, float now) {
    uint32_t color;
    if (g->y >= 1.0f) {
        if (sound_enabled) sound_create(false, &sound_explode, -1, g->x, g->y, g->z);
        color = 80 | 80 << 8 | 80 << 16;
    } else {
        if (sound_enabled) sound_create(false, &sound_explode_water, -1, g->x, g->y, g->z);
        // The water's colour: the bottom layer of the column.
        color = map_color_swap(map_get_color(map_cell_floor(g->x), map_cell_floor(g->z), 63));
    }
    for (int i = 0; i < 64; i++) {
        float dx = particle_random() * 2.0f - 1.0f;
        float dy = particle_random() * 2.0f - 1.0f;
        float dz = particle_random() * 2.0f - 1.0f;
        float l = sqrtf(dx * dx + dy * dy + dz * dz);
        // A near-zero vector has no usable direction and would divide by almost nothing, so it
        // becomes straight up.
        if (l < 0.0001f) {
            dx = 0;
            dy = 1;
            dz = 0;
            l = 1;
        }
        Particle p{};
        p.x = g->x;
        p.y = g->y + 1.5f;
        p.z = g->z;
        p.vx = dx / l * 20.0f;
        p.vy = dy / l * 30.0f;
        p.vz = dz / l * 20.0f;
        p.type = PARTICLE_PLAIN;
        p.size = 0.1f + particle_random() * 0.4f;
        p.created = now;
        p.color = color;
        locked_list_add(&particles, &p);
    }
}

void grenades_step(float now) {
    locked_list_iterate<Grenade>(&grenades, [&](Grenade* g) {
        if (now - g->created < g->fuse) {
            grenade_move(g);
            return false;
        }
        grenade_explode(g, now);
        // Takes the grenade off the list, or it would explode again on the next step.
        return true;
    });
}
