/*
 * Turns events reported by the map and movement code into sounds, particles and camera state. The
 * sound functions return early while sound_enabled is off; debris goes straight to the shared
 * particles list, and the eye height is written into the global camera.
 */
#include "game/effects.h"

#include "audio/sound.h"
#include "game/camera.h"
#include "game/particle.h"
#include "game/player.h"
#include "world/map.h"

void effects_falling_sound(int sound, const float position[3]) {
    if (!sound_enabled) return;
    // Every value other than FALLING_SOUND_BOUNCE plays the debris sound.
    Sound* s = sound == FALLING_SOUND_BOUNCE ? &sound_bounce : &sound_debris;
    sound_create(false, s, -1, position[0], position[1], position[2]);
}

void effects_falling_debris(const float position[3], uint32_t color, float now) {
    for (int i = 0; i < 2; i++) {
        Particle d{};
        d.x = position[0];
        d.y = position[1];
        d.z = position[2];
        float dx, dy, dz;
        particle_random_direction(&dx, &dy, &dz);
        d.vx = dx * 2.5f;
        d.vy = dy * 2.5f;
        d.vz = dz * 2.5f;
        d.type = PARTICLE_PLAIN;
        d.size = 0.25f + particle_random() * 0.15f;
        d.created = now;
        d.color = color;
        locked_list_add(&particles, &d);
    }
}

void effects_player_sound(Player* p, int sound) {
    // Indexed by the sound number, so the order here must match PlayerSound; the range check below
    // runs before the lookup.
    static Sound* const sounds[PLAYER_SOUNDS] = {
        &sound_footstep1, &sound_footstep2, &sound_footstep3, &sound_footstep4,
        &sound_wade1,     &sound_wade2,     &sound_wade3,     &sound_wade4,
        &sound_jump,      &sound_jump_water, &sound_hurt_fall, &sound_land,
        &sound_land_water,
    };
    if (!sound_enabled || sound < 0 || sound >= PLAYER_SOUNDS) return;
    Sound* s = sounds[sound];
    // The id is the offset in players, so p must point into that array.
    int id = (int)(p - players);
    if (p == &players[local_player_id] && camera.mode == CAMERA_FIRST_PERSON)
        sound_create(true, s, id, 0, 0, 0);
    else
        sound_create(false, s, id, p->pos.x, p->pos.y, p->pos.z);
}

void effects_local_eye_height(float height) {
    camera.eye_height = height;
}
