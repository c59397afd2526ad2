/*
 * Plays the game's sound effects through OpenAL. sound_init opens the device and loads the table;
 * sound_create then starts one source per playing sound and records it in active_sounds, and
 * sound_update, called regularly, moves those that follow a player and deletes the finished ones.
 * The shared list has its own lock. When no device or context can be had, openal_ready stays false
 * and the functions return before touching OpenAL, so callers need no check of their own.
 */
#include "audio/sound.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <AL/al.h>
#include <AL/alc.h>

#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "audio/wav.h"

bool sound_enabled = false;

// The buffer starts as 0 and the minimum range as 0.1 blocks; sound_load fills in the real buffer.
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

// Every slot needs an entry: sound_init dereferences each pointer, and a table shorter than
// SOUND_TABLE_SIZE would end in nulls.
Sound* const sound_table[SOUND_TABLE_SIZE] = {
    &sound_footstep1,      &sound_footstep2,    &sound_footstep3,     &sound_footstep4,
    &sound_wade1,          &sound_wade2,        &sound_wade3,         &sound_wade4,
    &sound_jump,           &sound_land,         &sound_jump_water,    &sound_land_water,
    &sound_explode,        &sound_explode_water, &sound_grenade_bounce, &sound_grenade_pin,
    &sound_hurt_fall,      &sound_pickup,       &sound_horn,          &sound_rifle_shoot,
    &sound_rifle_reload,   &sound_smg_shoot,    &sound_smg_reload,    &sound_shotgun_shoot,
    &sound_shotgun_reload, &sound_cock,         &sound_hitground,     &sound_hitplayer,
    &sound_build,          &sound_woosh,        &sound_whack,         &sound_death,
    &sound_beep1,          &sound_beep2,        &sound_switch,        &sound_empty,
    &sound_intro,          &sound_debris,       &sound_bounce,        &sound_impact,
};

namespace {

// Blocks to OpenAL units, for positions, velocities and distances alike.
constexpr float SOUND_SCALE = 0.6f;
// A listener-relative sound sits on the listener: no distance attenuation.
constexpr float LOCAL_MAX_DISTANCE = 2048.0f;
constexpr unsigned ACTIVE_INITIAL_CAPACITY = 256;

struct ActiveSound {
    ALuint source;
    // 1 when the source sits on the listener; sound_update then leaves its position alone.
    uint8_t local;
    int player;  // slot followed, -1 for none
};

ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
// Set once the context is current; every OpenAL call is behind it, so a run
// without a device never reaches the library after the failed open.
bool openal_ready = false;
LockedList active_sounds;

SoundObserver sound_observer = nullptr;

// For a source that may still be playing.
void delete_source(ALuint source) {
    alSourceStop(source);
    alDeleteSources(1, &source);
}

}  // namespace

void sound_init() {
    sound_enabled = true;
    // Null selects the default device.
    device = alcOpenDevice(nullptr);
    if (!device) {
        sound_enabled = false;
        log_warn("Could not open sound device!");
        return;
    }
    context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        sound_enabled = false;
        log_warn("Could not enter sound device context!");
        return;
    }
    // Has to precede sound_set_volume and sound_load, which do nothing while it is false.
    openal_ready = true;
    // Gain falls in a straight line from the reference to the maximum distance. A range of 32
    // blocks is 19.2 units, so a sound 16 blocks away plays at about half gain and one at 32 is
    // silent.
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    sound_set_volume(settings.vol);
    if (!locked_list_create(&active_sounds, sizeof(ActiveSound), ACTIVE_INITIAL_CAPACITY))
        log_error("Could not reserve the list of playing sounds; it grows on first use");
    for (Sound* s : sound_table) sound_load(s, s->name, s->max_range);
    log_info("Sound: %s, %d sounds loaded", alcGetString(device, ALC_DEVICE_SPECIFIER),
             SOUND_TABLE_SIZE);
}

// Decodes one file, mixes it down to mono and hands it to OpenAL as the sound's buffer. A file
// that cannot be decoded ends the program, whereas samples refused by OpenAL are merely logged.
void sound_load(Sound* sound, const char* path, float max_range) {
    if (!sound_enabled || !openal_ready) return;
    size_t size = 0;
    uint8_t* data = asset_load(path, &size);
    WavSamples wav;
    const char* why = "";
    int decoded = wav_decode(data, size, &wav, &why);
    free(data);
    // A frame is one sample per channel: 88200 stereo samples make 44100 frames.
    size_t frames = decoded ? wav.total / static_cast<size_t>(wav.channels) : 0;
    // Two bytes per frame must fit the signed size given to alBufferData, hence half of INT_MAX.
    if (decoded && frames > static_cast<size_t>(INT_MAX / 2)) {
        free(wav.samples);
        decoded = 0;
        why = "too long";
    }
    if (!decoded) {
        log_error("%s: %s", path, why);
        log_fatal("Could not load sound %s", path);
        exit(1);
    }

    int16_t* mono = wav.samples;
    // OpenAL applies positions to mono buffers only, so a stereo file would ignore distance and
    // direction.
    if (wav.channels > 1) {
        // The extra byte keeps the request above zero, where malloc may return null without having
        // failed.
        mono = static_cast<int16_t*>(malloc(frames * sizeof(int16_t) + 1));
        if (!mono) check_alloc_failed(__func__, __LINE__);
        wav_mix_mono(wav.samples, frames, wav.channels, mono);
        free(wav.samples);
    }

    // Clears an older error, so the check further down speaks for this buffer alone.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, mono, static_cast<ALsizei>(frames * sizeof(int16_t)),
                 wav.sample_rate);
    // alBufferData has copied the samples, so they can go right away.
    free(mono);
    if (alGetError() != AL_NO_ERROR) log_error("OpenAL refused the samples of %s; it stays silent", path);
    sound->openal_buffer = buffer;
    sound->min_range = 0.1f;
    sound->max_range = max_range;
}

void sound_create(bool local, Sound* sound, int player, float x, float y, float z) {
    if (!sound) return;
    // The observer comes before the device check, so it is told of sounds on a machine without
    // audio too.
    if (sound_observer) sound_observer(sound, local, player, x, y, z);
    if (!sound_enabled || !openal_ready) return;

    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // OpenAL limits the number of sources; when none is left, this sound is dropped without a
    // message.
    if (alGetError() != AL_NO_ERROR) return;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    // A local sound is at distance 0, which with these limits gives full gain whatever range the
    // sound has.
    alSourcef(source, AL_REFERENCE_DISTANCE, local ? 0.0f : SOUND_SCALE * sound->min_range);
    alSourcef(source, AL_MAX_DISTANCE, local ? LOCAL_MAX_DISTANCE : SOUND_SCALE * sound->max_range);
    if (local)
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    else
        alSource3f(source, AL_POSITION, SOUND_SCALE * x, SOUND_SCALE * y, SOUND_SCALE * z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // Relative means the position counts from the listener, so (0, 0, 0) stays with them as they
    // move.
    alSourcei(source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->openal_buffer));
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return;
    }
    ActiveSound entry = {source, static_cast<uint8_t>(local ? 1 : 0), player};
    // A source the list cannot hold would never be retired: end it now.
    if (!locked_list_add(&active_sounds, &entry)) delete_source(source);
}

// Updates the listener first, then goes through the playing sounds. It tests openal_ready and not
// sound_enabled, so finished sources are still deleted when sound is switched off during play.
void sound_update(const SoundListener& listener, SoundPlayerLocator locate) {
    if (!openal_ready) return;
    alListener3f(AL_POSITION, SOUND_SCALE * listener.position[0], SOUND_SCALE * listener.position[1],
                 SOUND_SCALE * listener.position[2]);
    alListener3f(AL_VELOCITY, SOUND_SCALE * listener.velocity[0], SOUND_SCALE * listener.velocity[1],
                 SOUND_SCALE * listener.velocity[2]);
    float sp = std::sin(listener.pitch);
    // Forward vector, then up vector. Pitch is measured from straight up: with yaw 0, a pitch of
    // 90 degrees gives (0, 0, 1), level along z.
    const ALfloat orientation[6] = {std::sin(listener.yaw) * sp, std::cos(listener.pitch),
                                    std::cos(listener.yaw) * sp, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);

    // Returning true drops the entry from the list, so each such path must delete the source first
    // or it would leak.
    locked_list_iterate<ActiveSound>(&active_sounds, [&](ActiveSound* a) {
        ALint state = AL_STOPPED;
        alGetSourcei(a->source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            alDeleteSources(1, &a->source);
            return true;
        }
        // Follows nobody: it plays out where it was started.
        if (a->player < 0) return false;
        float pos[3], vel[3];
        // The player can no longer be located, so the sound is cut off, local ones included.
        if (!locate || !locate(a->player, pos, vel)) {
            delete_source(a->source);
            return true;
        }
        if (!a->local && sound_enabled) {
            alSource3f(a->source, AL_POSITION, SOUND_SCALE * pos[0], SOUND_SCALE * pos[1],
                       SOUND_SCALE * pos[2]);
            alSource3f(a->source, AL_VELOCITY, SOUND_SCALE * vel[0], SOUND_SCALE * vel[1],
                       SOUND_SCALE * vel[2]);
        }
        return false;
    });
}

// Takes 0 to 10 and clamps the rest: 7 gives a gain of 0.7, 15 gives 1.0. The gain belongs to the
// listener, so it also affects sounds already playing.
void sound_set_volume(int volume) {
    if (!openal_ready) return;
    if (volume < 0) volume = 0;
    if (volume > 10) volume = 10;
    alListenerf(AL_GAIN, static_cast<float>(volume) / 10.0f);
}

int sound_active_count() {
    if (!openal_ready) return 0;
    std::lock_guard<std::mutex> guard(active_sounds.lock);
    return static_cast<int>(active_sounds.count);
}

// Returns 0 for an index out of range. The index is good only until the list next changes, as the
// lock is released on return.
unsigned int sound_active_source(int index) {
    if (!openal_ready) return 0;
    std::lock_guard<std::mutex> guard(active_sounds.lock);
    if (index < 0 || static_cast<unsigned>(index) >= active_sounds.count) return 0;
    // The list stores raw bytes, so entry 2 lies 2 * record_size bytes into data.
    const ActiveSound* a = reinterpret_cast<const ActiveSound*>(
        active_sounds.data + static_cast<size_t>(index) * active_sounds.record_size);
    return a->source;
}

// Null switches the observer off.
void sound_set_observer(SoundObserver observer) {
    sound_observer = observer;
}
