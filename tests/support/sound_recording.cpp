/*
 * Points OpenAL Soft at a WAV file through a generated configuration, then reads that file back
 * while it is still growing. The constructor writes the configuration and sets ALSOFT_CONF, so it
 * has to run before the client process starts. Both frames() and since() find the samples with
 * data_offset, and a file without a data chunk yet counts as empty. A test can note frames(), let
 * something play, pass that number to since() and hand the samples to sound_bursts or sound_peak.
 */
#include "sound_recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Offset of the samples: the "data" chunk of the RIFF file. Its size field is
// only filled in when the device closes, so the samples are taken to run to
// the end of the file.
size_t data_offset(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVE", 4) != 0)
        return 0;
    // Chunks begin after the 12-byte RIFF header.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 | uint32_t(b[at + 6]) << 16 |
                        uint32_t(b[at + 7]) << 24;
        if (memcmp(b.data() + at, "data", 4) == 0) return at + 8;
        // Chunks are padded to even length: one of 5 bytes at offset 12 puts the next at 12 + 8 +
        // 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return 0;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SoundRecording::SoundRecording(const std::string& dir, bool device)
    : conf_(dir + "/alsoft.conf"), wav_(dir + "/played.wav") {
    std::ofstream conf(conf_);
    conf << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\nperiod_size="
         << SOUND_UPDATE_FRAMES << "\nhrtf=false\n";
    if (device) conf << "[wave]\nfile=" << wav_ << "\n";
    // Keep the caller's value, since the destructor either puts it back or unsets the variable.
    if (const char* old = getenv("ALSOFT_CONF")) {
        previous_ = old;
        had_previous_ = true;
    }
    setenv("ALSOFT_CONF", conf_.c_str(), 1);
}

SoundRecording::~SoundRecording() {
    if (had_previous_)
        setenv("ALSOFT_CONF", previous_.c_str(), 1);
    else
        unsetenv("ALSOFT_CONF");
}

size_t SoundRecording::frames() const {
    // Only the head is read (the samples start within it), so this is cheap
    // enough to watch the file grow.
    std::ifstream in(wav_, std::ios::binary);
    std::vector<uint8_t> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    size_t at = data_offset(head);
    if (!at) return 0;
    // A file shorter than 4096 bytes leaves the stream in a failed state, and the seek would fail
    // without this.
    in.clear();
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A frame is 4 bytes, two 16-bit channels; a partly written last frame is rounded away.
    return size > std::streamoff(at) ? size_t(size - std::streamoff(at)) / 4 : 0;
}

StereoSamples SoundRecording::since(size_t from) const {
    std::vector<uint8_t> b = read_all(wav_);
    StereoSamples s;
    size_t at = data_offset(b);
    if (!at) return s;
    size_t frames = (b.size() - at) / 4;
    for (size_t f = from; f < frames; f++) {
        const uint8_t* p = b.data() + at + f * 4;
        s.left.push_back(int16_t(p[0] | p[1] << 8));
        s.right.push_back(int16_t(p[2] | p[3] << 8));
    }
    return s;
}

std::vector<SoundBurst> sound_bursts(const StereoSamples& s, int threshold, double gap) {
    std::vector<SoundBurst> out;
    const size_t gap_frames = static_cast<size_t>(gap * s.rate);
    bool open = false;
    size_t last_loud = 0;
    for (size_t i = 0; i < s.left.size(); i++) {
        int l = std::abs(int(s.left[i])), r = std::abs(int(s.right[i]));
        if (l <= threshold && r <= threshold) continue;
        // With a gap of 0.1 s at 44100 Hz, loud samples up to 4410 frames apart stay in one burst.
        if (!open || i - last_loud > gap_frames) {
            if (open) out.back().end = double(last_loud) / s.rate;
            out.push_back({double(i) / s.rate, double(i) / s.rate, 0, 0});
            open = true;
        }
        last_loud = i;
        out.back().peak_left = std::max(out.back().peak_left, l);
        out.back().peak_right = std::max(out.back().peak_right, r);
    }
    // The last burst has no successor to close it, so its end is set here.
    if (open) out.back().end = double(last_loud) / s.rate;
    return out;
}

int sound_peak(const std::vector<int16_t>& channel) {
    int peak = 0;
    for (int16_t v : channel) peak = std::max(peak, std::abs(int(v)));
    return peak;
}
