#include "audio/sound.h"

#include "app/log.h"

bool sound_enabled = false;

#define CQ_SOUND(var, file, range) Sound var = {0, 0.1f, range, file}
CQ_SOUND(sound_footstep1, "wav/footstep1.wav", 32);
CQ_SOUND(sound_footstep2, "wav/footstep2.wav", 32);
CQ_SOUND(sound_footstep3, "wav/footstep3.wav", 32);
CQ_SOUND(sound_footstep4, "wav/footstep4.wav", 32);
CQ_SOUND(sound_wade1, "wav/wade1.wav", 32);
CQ_SOUND(sound_wade2, "wav/wade2.wav", 32);
CQ_SOUND(sound_wade3, "wav/wade3.wav", 32);
CQ_SOUND(sound_wade4, "wav/wade4.wav", 32);
CQ_SOUND(sound_jump, "wav/jump.wav", 32);
CQ_SOUND(sound_land, "wav/land.wav", 32);
CQ_SOUND(sound_jump_water, "wav/waterjump.wav", 32);
CQ_SOUND(sound_land_water, "wav/waterland.wav", 32);
CQ_SOUND(sound_explode, "wav/explode.wav", 53);
CQ_SOUND(sound_explode_water, "wav/waterexplode.wav", 53);
CQ_SOUND(sound_grenade_bounce, "wav/grenadebounce.wav", 48);
CQ_SOUND(sound_grenade_pin, "wav/pin.wav", 48);
CQ_SOUND(sound_hurt_fall, "wav/fallhurt.wav", 32);
CQ_SOUND(sound_pickup, "wav/pickup.wav", 1024);
CQ_SOUND(sound_horn, "wav/horn.wav", 1024);
CQ_SOUND(sound_rifle_shoot, "wav/semishoot.wav", 96);
CQ_SOUND(sound_rifle_reload, "wav/semireload.wav", 16);
CQ_SOUND(sound_smg_shoot, "wav/smgshoot.wav", 96);
CQ_SOUND(sound_smg_reload, "wav/smgreload.wav", 16);
CQ_SOUND(sound_shotgun_shoot, "wav/shotgunshoot.wav", 96);
CQ_SOUND(sound_shotgun_reload, "wav/shotgunreload.wav", 16);
CQ_SOUND(sound_cock, "wav/cock.wav", 16);
CQ_SOUND(sound_hitground, "wav/hitground.wav", 32);
CQ_SOUND(sound_hitplayer, "wav/hitplayer.wav", 32);
CQ_SOUND(sound_build, "wav/build.wav", 32);
CQ_SOUND(sound_woosh, "wav/woosh.wav", 32);
CQ_SOUND(sound_whack, "wav/whack.wav", 32);
CQ_SOUND(sound_death, "wav/death.wav", 24);
CQ_SOUND(sound_beep1, "wav/beep1.wav", 1024);
CQ_SOUND(sound_beep2, "wav/beep2.wav", 1024);
CQ_SOUND(sound_switch, "wav/switch.wav", 1024);
CQ_SOUND(sound_empty, "wav/empty.wav", 1024);
CQ_SOUND(sound_intro, "wav/intro.wav", 1024);
CQ_SOUND(sound_debris, "wav/debris.wav", 53);
CQ_SOUND(sound_bounce, "wav/bounce.wav", 32);
CQ_SOUND(sound_impact, "wav/impact.wav", 53);
#undef CQ_SOUND

static SoundObserver sound_observer = nullptr;

void sound_init() {
    sound_enabled = false;
    log_info("Sound output not available in this build, running silent");
}

void sound_create(bool local, Sound* sound, int player, float x, float y, float z) {
    if (!sound) return;
    if (sound_observer) sound_observer(sound, local, player, x, y, z);
}

void sound_update() {}

void sound_set_volume(int volume) {
    (void)volume;
}

void sound_set_observer(SoundObserver observer) {
    sound_observer = observer;
}
