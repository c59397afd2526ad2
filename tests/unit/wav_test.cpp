// The WAV reader on files that libsndfile writes in every accepted container
// and encoding, saturation of out-of-range float samples, refusal of other
// files, and the mono mix-down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "audio/wav.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Empty until the first path is asked for, then one directory for the whole run.
std::string temp_dir;

std::string temp_path(const char* name) {
    if (temp_dir.empty()) {
        // mkdtemp writes the final name over the X's, so this must be an array and not a pointer
        // to a literal. If it fails, the file goes straight into /tmp, and since temp_dir stays
        // empty the next call tries again.
        char pattern[] = "/tmp/cq_wav_test.XXXXXX";
        if (!mkdtemp(pattern)) return std::string("/tmp/cq_wav_test_") + name;
        temp_dir = pattern;
        // Registered once, when the directory is made. temp_dir was constructed before that, so
        // the handler runs before the string is destroyed.
        atexit([] { std::filesystem::remove_all(temp_dir); });
    }
    return temp_dir + "/" + name;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes interleaved float frames with libsndfile in `format` and returns the
// file's bytes.
Bytes write_sound(int format, int channels, int rate, const std::vector<float>& samples) {
    // Each call uses the same name and removes the file before it returns, so calls must follow
    // one another.
    std::string path = temp_path("sound.bin");
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // The ASSERT macros work only in functions returning void, so the failure is recorded above
    // and the empty result is returned by hand.
    if (!f) return {};
    // Keep out-of-range floats as they are, for the saturation cases.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // The count is in frames, not samples: 8820 values on two channels are 4410 frames.
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    // Closing completes the header and flushes the data, so the file can be read only after it.
    sf_close(f);
    Bytes bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

// Two channels of 0.2 s: a 440 Hz sine at half scale on the left, a 660 Hz
// one at a quarter on the right.
std::vector<float> test_signal(int rate, int frames) {
    // The result holds 2 * frames values, left before right. As the channels differ in pitch and
    // level, swapping them would show up as a large error.
    std::vector<float> s;
    for (int i = 0; i < frames; i++) {
        float t = static_cast<float>(i) / static_cast<float>(rate);
        s.push_back(0.5f * std::sin(6.2831853f * 440.0f * t));
        s.push_back(0.25f * std::sin(6.2831853f * 660.0f * t));
    }
    return s;
}

// The outcome of one decode. `wav.total` counts samples over all channels, so 1000 stereo frames
// give 2000. The sample buffer is released by the test with free; the struct does not do it, and a
// copy shares the same buffer.
struct Decoded {
    int ok;
    WavSamples wav;
    const char* error;
};

Decoded decode(const Bytes& bytes) {
    // Starting from null lets the refusal test see that the decoder really set a reason.
    Decoded d{0, {}, nullptr};
    d.ok = wav_decode(bytes.data(), bytes.size(), &d.wav, &d.error);
    return d;
}

}  // namespace

TEST(WavReader, DecodesEveryAcceptedContainerAndEncoding) {
    struct Case {
        const char* name;
        int format;
        double tolerance;  // root-mean-square error allowed, 16-bit steps
    };
    const Case cases[] = {
        {"PCM 8-bit unsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 150},
        {"PCM 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"PCM 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        {"PCM 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1},
        {"IEEE float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"IEEE double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
        {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 200},
        {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 200},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 500},
        {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 500},
        {"extensible PCM 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1},
        {"extensible mu-law", SF_FORMAT_WAVEX | SF_FORMAT_ULAW, 200},
        {"Wave64 PCM 16-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1},
        {"Wave64 float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1},
        {"Wave64 IMA ADPCM", SF_FORMAT_W64 | SF_FORMAT_IMA_ADPCM, 500},
    };
    const int rate = 22050, frames = 4410;
    std::vector<float> signal = test_signal(rate, frames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = write_sound(c.format, 2, rate, signal);
        Decoded d = decode(bytes);
        ASSERT_EQ(d.ok, 1) << d.error;
        EXPECT_EQ(d.wav.channels, 2);
        EXPECT_EQ(d.wav.sample_rate, rate);
        // ADPCM pads its last block with silence.
        ASSERT_GE(d.wav.total, signal.size());
        // Allows for the padding of a last block but not for a wrong sample count, such as twice
        // the expected one.
        EXPECT_LT(d.wav.total, signal.size() + 4096);
        // Root-mean-square difference to the exact 16-bit values: lossless
        // encodings round, the others stay well below the signal's own level
        // (about 9000).
        double squares = 0;
        // Runs over the samples that were written, so the padding does not count as error. The
        // length check above keeps the index within the decoded buffer.
        for (size_t i = 0; i < signal.size(); i++) {
            // Full scale is 32768 steps, so 0.5 is expected as 16384.
            double expected = std::lround(signal[i] * 32768.0f);
            squares += (expected - d.wav.samples[i]) * (expected - d.wav.samples[i]);
        }
        EXPECT_LE(std::sqrt(squares / signal.size()), c.tolerance);
        free(d.wav.samples);
    }
}

TEST(WavReader, FloatSamplesSaturateToSixteenBits) {
    const std::vector<float> in = {0.0f, 1.0f, -1.0f, 1.5f, -2.0f, 1e30f, -1e30f, NAN, 0.5f};
    // 1.0 would be 32768, one more than 16 bits can hold, and becomes 32767, while -1.0 fits
    // exactly as -32768. NaN has no order, so clamping alone does not settle it; it is expected as
    // 0.
    const std::vector<int16_t> want = {0, 32767, -32768, 32767, -32768, 32767, -32768, 0, 16384};
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_DOUBLE}) {
        Decoded d = decode(write_sound(format, 1, 8000, in));
        ASSERT_EQ(d.ok, 1) << d.error;
        ASSERT_EQ(d.wav.total, in.size());
        EXPECT_EQ(std::vector<int16_t>(d.wav.samples, d.wav.samples + d.wav.total), want);
        free(d.wav.samples);
    }
}

// Covers data that is no sound file, another container, a known container with an encoding that is
// not accepted, and damaged headers. Each must leave no buffer behind and give a message.
TEST(WavReader, RefusesOtherFilesWithAReason) {
    std::vector<float> signal = test_signal(8000, 800);
    Bytes wav = write_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, signal);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
        {"AIFF", write_sound(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 8000, signal)},
        {"GSM 6.10 in WAV", write_sound(SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000,
                                        std::vector<float>(800, 0.1f))},
        {"header cut short", Bytes(wav.begin(), wav.begin() + 30)},
        {"RIFF without WAVE", [&] {
             // Byte 8 starts the form type after "RIFF" and the size, so "WAVE" turns into "AAVE"
             // and everything else stays valid.
             Bytes b = wav;
             b[8] = 'A';
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(c.bytes);
        EXPECT_EQ(d.ok, 0);
        EXPECT_EQ(d.wav.samples, nullptr);
        // Has to stop the test here, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(d.error, nullptr);
        EXPECT_GT(std::string(d.error).size(), 3u);
    }
}

TEST(WavReader, DataCutShortGivesTheSamplesThatArePresent) {
    std::vector<float> signal = test_signal(8000, 800);
    Bytes wav = write_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, signal);
    // 400 bytes are 100 frames of two 16-bit samples. The header still announces 800 frames, so
    // the decoder has to go by the bytes present and return 1600 - 200 = 1400 samples.
    Bytes cut(wav.begin(), wav.end() - 400);  // 100 frames fewer than the header says
    Decoded d = decode(cut);
    ASSERT_EQ(d.ok, 1) << d.error;
    EXPECT_EQ(d.wav.total, signal.size() - 200);
    free(d.wav.samples);
}

TEST(WavMix, StereoFileOfAThousandFramesGivesAThousandMonoSamples) {
    std::vector<float> signal = test_signal(22050, 1000);
    Decoded d = decode(write_sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, signal));
    ASSERT_EQ(d.ok, 1) << d.error;
    ASSERT_EQ(d.wav.total, 2000u);
    size_t frames = d.wav.total / d.wav.channels;
    ASSERT_EQ(frames, 1000u);
    std::vector<int16_t> mono(frames);
    // Takes the number of frames; passing the total of 2000 would make it read twice as far as the
    // buffer goes.
    wav_mix_mono(d.wav.samples, frames, d.wav.channels, mono.data());
    for (size_t f = 0; f < frames; f++)
        ASSERT_EQ(mono[f], (d.wav.samples[2 * f] + d.wav.samples[2 * f + 1]) / 2) << f;
    free(d.wav.samples);
}

// The sum of a frame is divided by the channel count and cut toward zero: 3 + 4 gives 3, and -33 /
// 4 gives -8. Six channels at full scale add up to 196602, so the sum needs more than 16 bits.
TEST(WavMix, AveragesAllChannelsOfEachFrame) {
    struct Case {
        const char* name;
        int channels;
        std::vector<int16_t> in, out;
    };
    const Case cases[] = {
        {"mono is copied", 1, {5, -7, 32767}, {5, -7, 32767}},
        {"stereo rounds toward zero", 2, {3, 4, -3, -4, 32767, 32767, -32768, -32768},
         {3, -3, 32767, -32768}},
        // Pairs of consecutive samples would give 4 samples here, two of them
        // mixes of different frames.
        {"four channels", 4, {100, 200, 300, 400, -8, -8, -8, -9}, {250, -8}},
        {"six channels at full scale", 6, {32767, 32767, 32767, 32767, 32767, 32767}, {32767}},
        {"three channels", 3, {1, 1, 2, -32768, -32768, -32768}, {1, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t frames = c.in.size() / c.channels;
        std::vector<int16_t> out(frames);
        wav_mix_mono(c.in.data(), frames, c.channels, out.data());
        EXPECT_EQ(out, c.out);
        // Output and input may be the same buffer. Mixing in ascending order allows it, since
        // result f lands at index f, at or before the first sample of frame f, and so overwrites
        // nothing still to be read.
        std::vector<int16_t> in_place = c.in;
        wav_mix_mono(in_place.data(), frames, c.channels, in_place.data());
        // Only the first `frames` entries hold results; what remains after them is not checked.
        EXPECT_EQ(std::vector<int16_t>(in_place.begin(), in_place.begin() + frames), c.out);
    }
}
