// What the client really plays, recorded through OpenAL Soft's wave backend:
// footsteps while walking on a map file and on a server, blocks that another
// player builds heard from their side and fading with distance, the volume
// setting, and a client without any sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_driver.h"
#include "server_harness.h"
#include "sound_recording.h"

namespace {

// The 16-bit output is dithered: silence is a sample or two off zero.
constexpr int SILENCE = 8;
// Footsteps are made at a peak of 0.35 of full scale; anything much quieter
// than them is not a step.
constexpr int STEP_THRESHOLD = 600;

void sleep_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string demo_map() {
    return std::string(CQ_BINARY_DIR) + "/demo.vxl";
}

void start_on_demo_map(ClientRun& client) {
    ASSERT_TRUE(client.start({demo_map()}));
    ASSERT_TRUE(client.wait_for_log("Viewing local map")) << client.console();
    ASSERT_FALSE(client.wait_for_window().empty()) << client.console();
    sleep_for(2.0);  // meshing, the fall to the ground and its landing sound
}

std::string describe(const std::vector<SoundBurst>& bursts) {
    std::string out;
    char line[96];
    for (const SoundBurst& b : bursts) {
        snprintf(line, sizeof line, "  %.3f-%.3f s  peak L %d R %d\n", b.start, b.end, b.peak_left,
                 b.peak_right);
        out += line;
    }
    return out;
}

// The wave backend's file is not a clock: when its thread runs late it mixes
// the updates it missed at once, and a sound started meanwhile lands that
// much earlier in the file. This notes how long the file was when, so that
// the real time a sound was played can be bounded: before the file held the
// sound's first frame, and after the file held fewer frames than two updates
// before it (the mixer had not yet begun the update before the sound's; the
// file may lag the mixer by less than one update in its write buffer). A
// late watcher only widens the bounds.
class MixerWatch {
public:
    explicit MixerWatch(const SoundRecording& recording)
        : recording_(recording), thread_([this] { watch(); }) {}
    ~MixerWatch() {
        stop_ = true;
        thread_.join();
    }
    // Latest time the mixer had mixed `frame` (infinity when never seen).
    double written_by(size_t frame) {
        std::lock_guard g(lock_);
        for (const auto& [t, n] : seen_)
            if (n > frame) return t;
        return INFINITY;
    }
    // A time when the mixer had not yet begun the update before the one
    // holding `frame`: a sound first heard at `frame` was played later
    // (minus infinity when never seen).
    double before_update_of(size_t frame) {
        size_t update = frame / SOUND_UPDATE_FRAMES;
        size_t limit = update >= 2 ? (update - 2) * SOUND_UPDATE_FRAMES : 0;
        std::lock_guard g(lock_);
        double last = -INFINITY;
        for (const auto& [t, n] : seen_)
            if (n < limit) last = t;
        return last;
    }

private:
    void watch() {
        while (!stop_) {
            size_t n = recording_.frames();
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            {
                std::lock_guard g(lock_);
                seen_.emplace_back(t, n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const SoundRecording& recording_;
    std::mutex lock_;
    std::vector<std::pair<double, size_t>> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Waits (through `wait`) until the last `quiet` seconds of the recording are
// silent, at most `seconds`: a loaded machine's client may take long to land
// after a spawn or to end an intro.
bool wait_for_quiet(const SoundRecording& recording, double quiet, const std::function<void(double)>& wait,
                    double seconds = 20) {
    const size_t span = static_cast<size_t>(quiet * 44100);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        size_t n = recording.frames();
        if (n >= span) {
            StereoSamples last = recording.since(n - span);
            if (sound_peak(last.left) <= SILENCE && sound_peak(last.right) <= SILENCE) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        wait(0.1);
    }
}

// Footsteps while `key` is held until `wanted` steps are heard (at most 20 s:
// a loaded machine's client may start late and walk in slow frames): bursts
// at the walking rhythm (one step each 0.5 s), heard at the listener, so alike
// on both channels.
void expect_footsteps(ClientRun& client, const SoundRecording& recording, const std::string& key,
                      size_t wanted, const std::function<void(double)>& wait) {
    MixerWatch mixer(recording);
    size_t mark = recording.frames();
    ASSERT_TRUE(client.key_down(key));
    auto start = std::chrono::steady_clock::now(), end = start + std::chrono::seconds(20);
    do {
        wait(0.25);
    } while (sound_bursts(recording.since(mark), STEP_THRESHOLD, 0.15).size() < wanted &&
             std::chrono::steady_clock::now() < end);
    double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(client.key_up(key));
    wait(0.4);
    StereoSamples heard = recording.since(mark);
    std::vector<SoundBurst> steps = sound_bursts(heard, STEP_THRESHOLD, 0.15);
    printf("footsteps (%s held %.1f s, %.2f s recorded):\n%s", key.c_str(), held, heard.seconds(),
           describe(steps).c_str());
    ASSERT_GE(steps.size(), wanted) << describe(steps);
    std::vector<double> gaps;
    for (size_t i = 1; i < steps.size(); i++) gaps.push_back(steps[i].start - steps[i - 1].start);
    std::sort(gaps.begin(), gaps.end());
    double median = gaps[gaps.size() / 2];
    // A step comes in the first frame after its half second, so a gap is
    // up to one frame longer: on a loaded machine, with slow software
    // rendering, frames of 0.15 s made a median of 0.65 s. Every other step
    // missing, or a slower rhythm, still shows.
    EXPECT_GT(median, 0.48) << describe(steps);
    EXPECT_LT(median, 0.75) << describe(steps);
    // Each step half a second or more after the one before, checked on the
    // longest the real gap can have been: while the mixer keeps time that is
    // two or three updates above the gap in the file, after a stall more.
    // (A step is played just after its frame read the clock; the 0.02 s are
    // for that.)
    for (size_t i = 1; i < steps.size(); i++) {
        size_t first = mark + size_t(steps[i - 1].start * heard.rate), next = mark + size_t(steps[i].start * heard.rate);
        double longest = mixer.written_by(next) - mixer.before_update_of(first);
        printf("step %zu: %.3f s in the file, at most %.3f s played\n", i, steps[i].start - steps[i - 1].start,
               longest);
        EXPECT_GT(longest, 0.48) << i << "\n" << describe(steps);
    }
    for (const SoundBurst& b : steps) {
        EXPECT_NEAR(b.peak_left, b.peak_right, b.peak_left / 20 + 2);
        EXPECT_LT(b.end - b.start, 0.3);  // a step is a short thud
    }
}

}  // namespace

TEST(SoundPlayback, WalkingOnAMapFileSoundsFootstepsAtTheStepRhythm) {
    ClientRun client;
    SoundRecording recording(client.dir());
    start_on_demo_map(client);
    EXPECT_EQ(client.console().find("Could not open sound device"), std::string::npos);
    // Standing still is quiet: once the landing has faded, a second passes
    // without a sound.
    EXPECT_TRUE(wait_for_quiet(recording, 1.0, sleep_for));
    expect_footsteps(client, recording, "w", 6, sleep_for);
    EXPECT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(SoundPlayback, VolumeZeroIsSilence) {
    ClientRun client("[client]\nvol = 0\n");
    SoundRecording recording(client.dir());
    start_on_demo_map(client);
    ASSERT_TRUE(client.key_down("w"));
    sleep_for(2.5);
    ASSERT_TRUE(client.key_up("w"));
    ASSERT_TRUE(client.key("space"));  // a jump and its landing
    sleep_for(1.0);
    StereoSamples heard = recording.since(0);
    // The device ran the whole time, playing nothing audible.
    EXPECT_GT(heard.seconds(), 4.0);
    EXPECT_LE(sound_peak(heard.left), SILENCE);
    EXPECT_LE(sound_peak(heard.right), SILENCE);
    EXPECT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

TEST(SoundPlayback, WithoutADeviceTheClientRunsSilently) {
    ClientRun client;
    SoundRecording no_device(client.dir(), false);
    start_on_demo_map(client);
    EXPECT_NE(client.console().find("WARN  sound.cpp"), std::string::npos) << client.console();
    EXPECT_NE(client.console().find("Could not open sound device!"), std::string::npos);
    ASSERT_TRUE(client.key_down("w"));
    sleep_for(1.5);
    ASSERT_TRUE(client.key_up("w"));
    EXPECT_TRUE(client.running());
    EXPECT_FALSE(std::filesystem::exists(no_device.path()));
    EXPECT_TRUE(client.request_close());
    EXPECT_EQ(client.wait_exit(), 0) << client.console();
}

namespace {

constexpr int GROUND = 50;  // depth of the flat test map's surface

// The client joined on a flat map, facing +x; a scripted second player
// builds around it.
class SoundOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        start_flat_game(server, client, observer, GROUND, &client_pos);
        if (HasFatalFailure()) return;
        observer.send(PacketHeldTool{observer.id, 1});
        observer.send(PacketBlockColour{observer.id, {0, 0, 255}});
        // The intro and the landing after the spawn fade out.
        ASSERT_TRUE(wait_for_quiet(recording, 1.0, [this](double s) { observer.pump((int)(s * 1000)); }));
    }

    // Peaks on both channels of what is heard while the scripted player builds
    // a block at (bx, by) on the ground.
    void build_and_listen(int bx, int by, int* left, int* right) {
        observer.walk_to({(float)bx + 0.5f, (float)by + 2.5f, client_pos.z});
        observer.pump(300);
        size_t mark = recording.frames();
        observer.send(PacketBlockEdit{observer.id, 0, bx, by, GROUND - 1});
        ASSERT_TRUE(observer.receives(PACKET_BLOCK_EDIT, 2000));
        observer.pump(700);
        StereoSamples heard = recording.since(mark);
        *left = sound_peak(heard.left);
        *right = sound_peak(heard.right);
    }

    ServerRun server;
    ClientRun client;
    SoundRecording recording{client.dir()};
    TestClient observer;
    Float3 client_pos{};
};

}  // namespace

TEST_F(SoundOnServer, BuiltBlocksAreHeardFromTheirSideAndFadeWithDistance) {
    int cx = (int)floorf(client_pos.x), cy = (int)floorf(client_pos.y);
    // Facing +x, the left is -y on the map.
    struct Case {
        const char* name;
        int dx, dy;
        int left, right;
    };
    Case cases[] = {
        {"left", 0, -5, 0, 0},     {"right", 0, 5, 0, 0},
        {"ahead, 3 blocks", 3, 0, 0, 0}, {"ahead, 16 blocks", 16, 0, 0, 0},
        {"ahead, 33 blocks", 33, 0, 0, 0},
    };
    for (Case& c : cases) {
        build_and_listen(cx + c.dx, cy + c.dy, &c.left, &c.right);
        printf("build %-17s peak L %5d R %5d\n", c.name, c.left, c.right);
    }
    const Case &left = cases[0], &right = cases[1], &near = cases[2], &mid = cases[3], &far = cases[4];
    EXPECT_GT(left.left, 2 * left.right) << "left";
    EXPECT_GT(right.right, 2 * right.left) << "right";
    EXPECT_GT(left.left, 2000);
    // Straight ahead both channels get the same.
    EXPECT_NEAR(near.left, near.right, near.left / 10 + 2);
    // Linear fall-off to silence at 32 blocks: half way is about half the gain.
    double ratio = double(mid.left + mid.right) / double(near.left + near.right);
    printf("16 blocks / 3 blocks: %.3f\n", ratio);
    EXPECT_GT(ratio, 0.4);
    EXPECT_LT(ratio, 0.65);
    EXPECT_LE(far.left, SILENCE);
    EXPECT_LE(far.right, SILENCE);
}

TEST_F(SoundOnServer, WalkingSoundsFootstepsAtTheStepRhythm) {
    expect_footsteps(client, recording, "w", 6, [this](double s) { observer.pump((int)(s * 1000)); });
}
