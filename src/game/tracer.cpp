/*
 * Keeps the flying tracers in a list: tracer_add works out once what the path will hit, and
 * tracers_update moves each entry until it has covered that distance or grown too old. tracer_init
 * must come first.
 */
#include "game/tracer.h"

#include <cmath>

#include "audio/sound.h"

LockedList tracers;

void tracer_init() {
    locked_list_create(&tracers, sizeof(Tracer), 256);
}

void tracer_add(int weapon, float x, float y, float z, float vx, float vy, float vz, float now) {
    Tracer tr{};
    tr.weapon = weapon;
    tr.sx = tr.x = x + 0.25f * vx;
    tr.sy = tr.y = y + 0.25f * vy;
    tr.sz = tr.z = z + 0.25f * vz;
    tr.vx = vx;
    tr.vy = vy;
    tr.vz = vz;
    tr.created = now;
    // Nobody is left out: the path starts a quarter of the velocity ahead of
    // the muzzle, past the shooter's own body.
    hit_test(-1, {tr.sx, tr.sy, tr.sz}, {vx, vy, vz}, RAY_RANGE, &tr.hit);
    locked_list_add(&tracers, &tr);
}

void tracers_update(float t, float now) {
    locked_list_iterate<Tracer>(&tracers, [&](Tracer* tr) {
        float dx = tr->x - tr->sx, dy = tr->y - tr->sy, dz = tr->z - tr->sz;
        bool hit = tr->hit.kind != HIT_NOTHING;
        // Both the distance flown and the hit distance are measured from (sx, sy, sz), so they
        // compare directly.
        bool arrived = hit && sqrtf(dx * dx + dy * dy + dz * dz) > tr->hit.distance;
        if (arrived || now - tr->created > 0.5f) {
            if (hit && sound_enabled)
                sound_create(false, &sound_impact, -1, tr->x, tr->y, tr->z);
            return true;
        }
        // A velocity of length 8 gives 256 cells per second, about 128 within the 0.5 second
        // lifetime.
        tr->x += tr->vx * 32.0f * t;
        tr->y += tr->vy * 32.0f * t;
        tr->z += tr->vz * 32.0f * t;
        return false;
    });
}
