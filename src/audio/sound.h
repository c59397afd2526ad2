// Sound: the game's sound effects. One Sound per WAV file of the sound table,
// played as one-shot sources at a world position, attached to a player, or
// relative to the listener (interface sounds).
//
// This build has no audio output yet: sound_init leaves `sound_enabled`
// false and every call is valid and silent. Callers test `sound_enabled`
// before playing, exactly as they will once playback exists.
//
// Main thread only.
#pragma once

struct Sound {
    unsigned int openal_buffer;  // 0 while nothing is loaded
    float min_range;             // reference distance, blocks
    float max_range;             // distance at which the sound is silent, blocks
    const char* name;            // path as loaded, for example "wav/jump.wav"
};

// Cleared when there is no device; then nothing is loaded or played.
extern bool sound_enabled;

extern Sound sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
extern Sound sound_wade1, sound_wade2, sound_wade3, sound_wade4;
extern Sound sound_jump, sound_land, sound_jump_water, sound_land_water;
extern Sound sound_explode, sound_explode_water, sound_grenade_bounce, sound_grenade_pin;
extern Sound sound_hurt_fall, sound_pickup, sound_horn;
extern Sound sound_rifle_shoot, sound_rifle_reload, sound_smg_shoot, sound_smg_reload;
extern Sound sound_shotgun_shoot, sound_shotgun_reload, sound_cock;
extern Sound sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
extern Sound sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
extern Sound sound_debris, sound_bounce, sound_impact;

// Start-up (after the textures): opens the device and loads the table. Without
// audio output this only records that sound is disabled.
void sound_init();

// Starts one playback. local: listener-relative (x, y, z ignored); player: the
// slot the source follows while it plays, or -1; x, y, z: world position (y up).
void sound_create(bool local, Sound* sound, int player, float x, float y, float z);

// Once per frame: listener follows the camera, finished sources are retired.
void sound_update();

// Listener gain from the volume setting (0..10).
void sound_set_volume(int volume);

// Observer of every playback request that reaches sound_create. Tests use it
// to see which sounds the game asks for; null removes it.
using SoundObserver = void (*)(const Sound* sound, bool local, int player, float x, float y,
                               float z);
void sound_set_observer(SoundObserver observer);
