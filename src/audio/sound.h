// Sound: the game's sound effects through OpenAL. One Sound per WAV file of the
// sound table, each decoded to one mono 16-bit buffer at start-up, played as
// one-shot sources at a world position, attached to a player (the source
// follows the player while it plays), or relative to the listener (interface
// sounds and the local player's own sounds in first person).
//
// Distances are in blocks; OpenAL gets every position, velocity and distance
// scaled by 0.6. The distance model is linear and clamped: a positional source
// is at full gain at its reference distance and silent at its maximum one.
//
// Main thread only (the OpenAL context belongs to it). The list of playing
// sources has its own mutex all the same: sound_create takes it to append,
// sound_update holds it for its whole pass. Without a device sound_init clears
// `sound_enabled` and nothing here touches OpenAL again.
#pragma once

struct Sound {
    unsigned int openal_buffer;  // 0 while nothing is loaded
    float min_range;             // reference distance, blocks (0.1)
    float max_range;             // distance at which the sound is silent, blocks
    const char* name;            // path of the table, for example "wav/jump.wav"
};

// True from sound_init on while the device and context work; callers test it
// before playing.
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

constexpr int SOUND_TABLE_SIZE = 40;
// The table in loading order.
extern Sound* const sound_table[SOUND_TABLE_SIZE];

// Start-up (after the textures): opens the default device and a context, sets
// the distance model and the listener gain from `settings.vol`, and loads the
// table. No device: WARN "Could not open sound device!"; no context: WARN
// "Could not enter sound device context!"; either way sound stays off for the
// run. A missing or undecodable file is fatal.
void sound_init();

// Decodes `path` (through file_load) into the sound's buffer, mixed down to
// mono; reference distance 0.1, maximum distance `max_range`. Only while sound
// is enabled. Fatal (exit 1) when the file is missing or cannot be decoded.
void sound_load(Sound* sound, const char* path, float max_range);

// Starts one playback. local: listener-relative, at the listener (x, y, z
// ignored); player: the slot whose player the source follows while it plays
// and ends with when that player leaves, or -1; x, y, z: world position (y up)
// of a non-local sound. A source OpenAL refuses is dropped silently.
void sound_create(bool local, Sound* sound, int player, float x, float y, float z);

// Where the sound is heard from, in world coordinates (y up): the camera.
struct SoundListener {
    float position[3];
    float velocity[3];  // the camera's velocity, as the camera keeps it
    float pitch;        // polar angle from straight up, radians
    float yaw;          // heading: looking along (sin yaw, 0, cos yaw) when level
};

// Position and velocity of the player in `slot`; false when no player is there
// any more (the sources attached to it then end).
using SoundPlayerLocator = bool (*)(int slot, float position[3], float velocity[3]);

// Once per frame: the listener follows `listener`, finished sources are
// deleted, sources attached to a player move with it or end when it left.
void sound_update(const SoundListener& listener, SoundPlayerLocator locate);

// Listener gain = volume / 10 (the `vol` setting, 0..10). Call wherever the
// setting changes; without sound it does nothing.
void sound_set_volume(int volume);

// The OpenAL sources now playing (in the active list's order), for tests and
// diagnostics. Index out of range gives 0.
int sound_active_count();
unsigned int sound_active_source(int index);

// Observer of every playback request that reaches sound_create. Tests use it
// to see which sounds the game asks for; null removes it.
using SoundObserver = void (*)(const Sound* sound, bool local, int player, float x, float y,
                               float z);
void sound_set_observer(SoundObserver observer);
