// Records what a client plays: OpenAL Soft's wave backend mixes into a WAV
// file instead of a sound card, in real time, so a test can read what was
// heard in the last moments while the client keeps running. One recording per
// client run; it sets ALSOFT_CONF for the processes the test starts from then
// on and removes it again when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StereoSamples {
    std::vector<int16_t> left, right;
    int rate = 44100;
    double seconds() const { return static_cast<double>(left.size()) / rate; }
};

// A stretch of sound: from its first to its last sample above the threshold,
// split where a gap of silence is long enough.
struct SoundBurst {
    double start, end;  // seconds from the beginning of the samples given
    int peak_left, peak_right;
};

// Frames the wave backend mixes at a time; it writes the file one such
// update after another.
constexpr int SOUND_UPDATE_FRAMES = 1024;

class SoundRecording {
public:
    // Writes `dir`/alsoft.conf for stereo signed 16-bit output at 44100 Hz
    // in updates of SOUND_UPDATE_FRAMES without HRTF into `dir`/played.wav. With `device` false the backend is
    // given no file, so opening the sound device fails.
    explicit SoundRecording(const std::string& dir, bool device = true);
    ~SoundRecording();
    SoundRecording(const SoundRecording&) = delete;
    SoundRecording& operator=(const SoundRecording&) = delete;

    const std::string& path() const { return wav_; }
    // Frames recorded so far (0 before the client opened the device).
    size_t frames() const;
    // The recording from frame `from` to its current end.
    StereoSamples since(size_t from = 0) const;

private:
    std::string conf_, wav_;
    std::string previous_;
    bool had_previous_ = false;
};

// Bursts where either channel exceeds `threshold` (in 16-bit steps); quiet
// stretches shorter than `gap` seconds do not split one.
std::vector<SoundBurst> sound_bursts(const StereoSamples& s, int threshold, double gap);

// Largest absolute sample of a channel.
int sound_peak(const std::vector<int16_t>& channel);
