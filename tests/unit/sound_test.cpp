// The sound module on a real OpenAL device: OpenAL Soft's wave backend, which
// mixes into a file instead of a sound card. Loading of the table and of files
// the test writes, the source parameters of the three kinds of playback,
// attached sources following their player, retirement of finished sources,
// the volume, and the fatal paths of loading.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "app/app.h"
#include "base/config.h"
#include "base/file.h"
#include "audio/sound.h"
#include "audio/wav.h"

namespace {

// Plays sounds through the sound module and then asks OpenAL itself what arrived, so the checks
// cover the values handed to the library and not just the module's own records. The device is
// opened and the sound table loaded once per process; the tests then start sources with
// sound_create, advance them with sound_update and look up players in fake_players through locate.
// World positions, distances and velocities are expected in OpenAL multiplied by 0.6. The list of
// active sources is not emptied between tests, so they count relative to what is there or hold on
// to source names.
std::string test_dir;

// The locator's view of the players: slot -> position, velocity.
struct FakePlayer {
    // While false, locate reports the slot as gone, which ends the sources attached to it at the
    // next update.
    bool present;
    float pos[3], vel[3];
};
FakePlayer fake_players[4];

bool locate(int slot, float position[3], float velocity[3]) {
    // The range is tested before the array is read, so a slot such as -1 never indexes it. On
    // false the outputs stay untouched and the caller must not use them.
    if (slot < 0 || slot >= 4 || !fake_players[slot].present) return false;
    for (int i = 0; i < 3; i++) {
        position[i] = fake_players[slot].pos[i];
        velocity[i] = fake_players[slot].vel[i];
    }
    return true;
}

// At rest in the origin, for tests that look at sources only. Updating with it also moves the
// OpenAL listener back there.
const SoundListener listener = {{0, 0, 0}, {0, 0, 0}, 1.57075f, 0.0f};

void update() {
    sound_update(listener, locate);
}

// The entry of the active list that plays `source`, or -1.
int active_index(ALuint source) {
    // Tests remember a source by its OpenAL name and search for it again, because an index is only
    // good until an update removes entries.
    for (int i = 0; i < sound_active_count(); i++)
        if (sound_active_source(i) == source) return i;
    return -1;
}

// The source that the last sound_create added.
ALuint newest_source() {
    int n = sound_active_count();
    // Relies on sound_create appending at the end, and on no update having run since. 0 is not a
    // name OpenAL gives to a source, so it can stand for an empty list.
    return n > 0 ? sound_active_source(n - 1) : 0;
}

void write_stereo_wav(const std::string& path, int frames) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 22050;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion only leaves this helper, which must return void for it; the calling test
    // goes on.
    ASSERT_NE(f, nullptr);
    std::vector<short> samples(static_cast<size_t>(frames) * 2, 1000);
    // The count is in frames, not samples: 1000 frames take 2000 shorts from the buffer.
    sf_writef_short(f, samples.data(), frames);
    sf_close(f);
}

class SoundOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SoundOutputDeathTest is an alias of this fixture but a suite of its own, so this
        // function runs once for each. The directory name doubles as the mark that the device is
        // already open.
        if (!test_dir.empty()) return;
        char pattern[] = "/tmp/cq_sound_test.XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable array.
        test_dir = mkdtemp(pattern);
        // The handler captures nothing, as atexit takes a plain function pointer. It is registered
        // after test_dir was constructed and therefore runs before its destructor.
        atexit([] { std::filesystem::remove_all(test_dir); });
        std::ofstream(test_dir + "/alsoft.conf")
            << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nhrtf=false\n"
            << "[wave]\nfile=" << test_dir << "/out.wav\n";
        // Has to be set before sound_init, since OpenAL Soft takes its configuration when it
        // starts up. The stream above is a temporary, closed at the end of its statement, so the
        // file is complete by now.
        setenv("ALSOFT_CONF", (test_dir + "/alsoft.conf").c_str(), 1);
        config_default_settings(&settings);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // The sounds are loaded by paths relative to the resource directory. The old directory is
        // restored afterwards, so the tests themselves do not depend on this change.
        ASSERT_EQ(chdir(CQ_BINARY_DIR "/resources"), 0);
        sound_init();
        ASSERT_EQ(chdir(cwd), 0);
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so without a device no test goes on to
        // query buffers and sources that do not exist.
        ASSERT_TRUE(sound_enabled) << "no OpenAL device from the wave backend";
        // Clearing the slots also lets sources still attached by an earlier test end at the next
        // update.
        for (FakePlayer& p : fake_players) p = FakePlayer{};
    }
};

}  // namespace

TEST_F(SoundOutput, LoadsEveryTableSoundIntoOneMonoBuffer) {
    for (Sound* s : sound_table) {
        SCOPED_TRACE(s->name);
        ASSERT_TRUE(alIsBuffer(s->openal_buffer));
        ALint channels = 0, bits = 0, size = 0;
        alGetBufferi(s->openal_buffer, AL_CHANNELS, &channels);
        alGetBufferi(s->openal_buffer, AL_BITS, &bits);
        alGetBufferi(s->openal_buffer, AL_SIZE, &size);
        // OpenAL positions only mono buffers in space; a stereo one would play without direction
        // or distance.
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(size, 0);
        EXPECT_FLOAT_EQ(s->min_range, 0.1f);
    }
    // The intro is the one stereo file of the asset tree: one mono sample per frame.
    size_t bytes = 0;
    // The caller owns both the file data and the decoded samples, and frees each with free.
    uint8_t* data = file_load(CQ_BINARY_DIR "/resources/wav/intro.wav", &bytes);
    WavSamples wav;
    ASSERT_EQ(wav_decode(data, bytes, &wav), 1);
    free(data);
    EXPECT_EQ(wav.channels, 2);
    ALint size = 0;
    alGetBufferi(sound_intro.openal_buffer, AL_SIZE, &size);
    // wav.total counts the samples of both channels, so half of it is the number of frames, and
    // each frame becomes one 16-bit sample.
    EXPECT_EQ(static_cast<size_t>(size), wav.total / 2 * sizeof(int16_t));
    free(wav.samples);

    EXPECT_FLOAT_EQ(sound_build.max_range, 32.0f);
    EXPECT_FLOAT_EQ(sound_explode.max_range, 53.0f);
    EXPECT_FLOAT_EQ(sound_intro.max_range, 1024.0f);
}

TEST_F(SoundOutput, StereoFileOfAThousandFramesGivesTwoThousandBytes) {
    std::string path = test_dir + "/thousand.wav";
    write_stereo_wav(path, 1000);
    Sound s = {0, 0, 0, "thousand"};
    sound_load(&s, path.c_str(), 12.0f);
    ALint size = 0, channels = 0, frequency = 0;
    alGetBufferi(s.openal_buffer, AL_SIZE, &size);
    alGetBufferi(s.openal_buffer, AL_CHANNELS, &channels);
    alGetBufferi(s.openal_buffer, AL_FREQUENCY, &frequency);
    // 1000 frames times one channel times 2 bytes. Keeping both channels would give 4000.
    EXPECT_EQ(size, 2000);
    EXPECT_EQ(channels, 1);
    // The file's own rate is passed on; nothing is resampled while loading.
    EXPECT_EQ(frequency, 22050);
    EXPECT_FLOAT_EQ(s.min_range, 0.1f);
    EXPECT_FLOAT_EQ(s.max_range, 12.0f);
}

TEST_F(SoundOutput, SourcesGetScaledPositionsAndDistances) {
    struct Case {
        bool local;
        float x, y, z;
        float want_pos[3], want_reference, want_max;
        ALint want_relative;
    };
    // The positional case is scaled by 0.6: 10, 20, 30 become 6, 12, 18, the range 0.1 becomes
    // 0.06 and 32 becomes 19.2. A local sound ignores the position it is given and sits at the
    // origin relative to the listener, so it stays with the listener wherever that moves.
    const Case cases[] = {
        {false, 10, 20, 30, {6, 12, 18}, 0.06f, 19.2f, AL_FALSE},
        {true, 10, 20, 30, {0, 0, 0}, 0.0f, 2048.0f, AL_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local ? "local" : "positional");
        int before = sound_active_count();
        // -1 attaches the source to no player.
        sound_create(c.local, &sound_build, -1, c.x, c.y, c.z);
        ASSERT_EQ(sound_active_count(), before + 1);
        ALuint source = newest_source();
        // The starting values are ones no check accepts, so a query that fails and writes nothing
        // cannot pass for a result.
        float pos[3], reference = -1, max = -1, gain = -1;
        ALint relative = -1, looping = -1, state = 0, buffer = 0;
        alGetSource3f(source, AL_POSITION, &pos[0], &pos[1], &pos[2]);
        alGetSourcef(source, AL_REFERENCE_DISTANCE, &reference);
        alGetSourcef(source, AL_MAX_DISTANCE, &max);
        alGetSourcef(source, AL_GAIN, &gain);
        alGetSourcei(source, AL_SOURCE_RELATIVE, &relative);
        alGetSourcei(source, AL_LOOPING, &looping);
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_BUFFER, &buffer);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(pos[i], c.want_pos[i]);
        EXPECT_FLOAT_EQ(reference, c.want_reference);
        EXPECT_FLOAT_EQ(max, c.want_max);
        EXPECT_FLOAT_EQ(gain, 1.0f);
        EXPECT_EQ(relative, c.want_relative);
        EXPECT_EQ(looping, AL_FALSE);
        EXPECT_EQ(static_cast<ALuint>(buffer), sound_build.openal_buffer);
        // The sound is short and is mixed while the test runs, so it may have ended before its
        // state is read.
        EXPECT_TRUE(state == AL_PLAYING || state == AL_STOPPED);
    }
    ALint model = 0;
    // The distance model belongs to the whole context, not to a source. With this one and a
    // rolloff factor of 1, gain falls in a straight line from the reference distance to silence at
    // the maximum distance.
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE_CLAMPED);
}

TEST_F(SoundOutput, AttachedSourceFollowsItsPlayerAndEndsWhenItLeaves) {
    // The intro lasts two seconds: long enough to still play after the updates.
    fake_players[2] = {true, {100, 40, 200}, {1, 0, -1}};
    // Also at the origin but present, so its source shows that ending player 2's source leaves
    // other attached ones alone.
    fake_players[3] = {true, {0, 0, 0}, {0, 0, 0}};
    sound_create(false, &sound_intro, 2, 100, 40, 200);
    ALuint followed = newest_source();
    sound_create(false, &sound_intro, 3, 0, 0, 0);
    ALuint other = newest_source();
    sound_create(false, &sound_intro, -1, 50, 50, 50);
    ALuint unattached = newest_source();

    // Only the player moves; the source must pick this up in update. 110, 40, 190 times 0.6 gives
    // the expected 66, 24, 114.
    fake_players[2].pos[0] = 110;
    fake_players[2].pos[2] = 190;
    update();
    float pos[3], vel[3];
    alGetSource3f(followed, AL_POSITION, &pos[0], &pos[1], &pos[2]);
    alGetSource3f(followed, AL_VELOCITY, &vel[0], &vel[1], &vel[2]);
    EXPECT_FLOAT_EQ(pos[0], 66.0f);
    EXPECT_FLOAT_EQ(pos[1], 24.0f);
    EXPECT_FLOAT_EQ(pos[2], 114.0f);
    EXPECT_FLOAT_EQ(vel[0], 0.6f);
    EXPECT_FLOAT_EQ(vel[2], -0.6f);
    alGetSource3f(unattached, AL_POSITION, &pos[0], &pos[1], &pos[2]);
    // Still 50 * 0.6: a source without a player keeps the position it was created with.
    EXPECT_FLOAT_EQ(pos[0], 30.0f);

    // Player 2 leaves: its source is deleted, the others play on.
    fake_players[2].present = false;
    update();
    EXPECT_EQ(active_index(followed), -1);
    // Checked besides the list, because dropping the entry alone would leak the OpenAL source.
    EXPECT_FALSE(alIsSource(followed));
    EXPECT_GE(active_index(other), 0);
    EXPECT_GE(active_index(unattached), 0);

    // Without any player lookup every attached source ends.
    sound_update(listener, nullptr);
    EXPECT_EQ(active_index(other), -1);
    EXPECT_GE(active_index(unattached), 0);
}

TEST_F(SoundOutput, FinishedSourcesAreRetired) {
    sound_create(true, &sound_footstep1, -1, 0, 0, 0);  // 0.16 s
    sound_create(false, &sound_footstep2, 1, 0, 0, 0);  // attached, also short
    // Present before the first update, so the attached source can end only by finishing and not
    // because its player is missing.
    fake_players[1].present = true;
    // Two sources were just appended, so the first of them is the last but one.
    ALuint a = sound_active_source(sound_active_count() - 2);
    ALuint b = newest_source();
    // A limit on a clock that cannot be set back: if a source is never retired, the test fails
    // instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((active_index(a) >= 0 || active_index(b) >= 0) && std::chrono::steady_clock::now() < deadline) {
        // Finished sources are collected during an update, so waiting alone would not remove them.
        update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(active_index(a), -1);
    EXPECT_EQ(active_index(b), -1);
    EXPECT_FALSE(alIsSource(a));
    EXPECT_FALSE(alIsSource(b));
}

TEST_F(SoundOutput, ListenerFollowsTheCameraAndGainFollowsTheVolume) {
    // 1.57075 is slightly less than half pi; its cosine is about 0.00005, which is why the
    // direction is compared within 0.0001 and not exactly.
    SoundListener l = {{10, 20, 30}, {5, 0, 0}, 1.57075f, 1.57075f};
    sound_update(l, locate);
    float pos[3], vel[3], orientation[6];
    alGetListener3f(AL_POSITION, &pos[0], &pos[1], &pos[2]);
    alGetListener3f(AL_VELOCITY, &vel[0], &vel[1], &vel[2]);
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_FLOAT_EQ(pos[0], 6.0f);
    EXPECT_FLOAT_EQ(pos[2], 18.0f);
    EXPECT_FLOAT_EQ(vel[0], 3.0f);
    // Looking level along +x, up is +y.
    EXPECT_NEAR(orientation[0], 1.0f, 1e-4);
    EXPECT_NEAR(orientation[1], 0.0f, 1e-4);
    EXPECT_NEAR(orientation[2], 0.0f, 1e-4);
    // OpenAL returns six numbers, the viewing direction followed by the up vector, so index 4 is
    // the y of up.
    EXPECT_FLOAT_EQ(orientation[4], 1.0f);

    struct Case {
        const char* config;
        float gain;
    };
    // The gain is a tenth of the volume and stops at 1: a volume of 15 would otherwise give 1.5.
    const Case cases[] = {{"[client]\nvol = 3\n", 0.3f}, {"[client]\nvol = 0\n", 0.0f},
                          {"[client]\nvol = 15\n", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        std::string ini = test_dir + "/config.ini";
        std::ofstream(ini) << c.config;
        // Loading a config must also pass the volume on to OpenAL, not just store it in the
        // settings.
        app_load_config(ini.c_str());
        float gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, c.gain);
    }
    // The direct way, without a config. The volume is the listener's gain, so the gain of 1
    // expected on single sources does not depend on it.
    sound_set_volume(7);
    float gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.7f);
}

using SoundOutputDeathTest = SoundOutput;

TEST_F(SoundOutputDeathTest, MissingOrUndecodableFileIsFatal) {
    // This style starts the test binary afresh for the child instead of only forking. A plain fork
    // copies just the calling thread, while OpenAL mixes in another one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Sound s = {0, 0, 0, "bad"};
    std::string missing = test_dir + "/missing.wav";
    // The child of a threadsafe death test runs in a directory of its own.
    EXPECT_EXIT(sound_load(&s, missing.c_str(), 32), testing::ExitedWithCode(1),
                "ERROR: failed to open '.*/missing.wav', exiting");
    std::string garbage = test_dir + "/garbage.wav";
    // Begins like a WAV file, but text stands where the format fields belong, so opening succeeds
    // and decoding has to fail.
    const char bytes[] = "RIFF\x20\0\0\0WAVEfmt \x10\0\0\0not a sound at all, only text";
    // Written with an explicit length, because the zero bytes inside would end a C string early;
    // the -1 leaves out the literal's own terminator.
    std::ofstream(garbage, std::ios::binary).write(bytes, sizeof bytes - 1);
    EXPECT_EXIT(sound_load(&s, garbage.c_str(), 32), testing::ExitedWithCode(1),
                "Could not load sound .*/garbage.wav");
}
