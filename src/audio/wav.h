// WAV reader: decodes a sound file held in memory to interleaved signed 16-bit
// samples, and mixes multi-channel samples down to mono.
//
// Accepted: the RIFF/WAVE container and the Wave64 container, with integer
// PCM (8 to 32 bits), Microsoft ADPCM, IEEE float (32 and 64 bits), A-law,
// mu-law, IMA ADPCM and the extensible format with those subformats. The
// decoding itself is libsndfile's, read from the caller's bytes; every sample
// is converted to 16 bits with saturation to -32768..32767.
//
// No shared state: callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct WavSamples {
    int16_t* samples;  // interleaved, malloc'd; the caller frees it with free()
    int channels;      // at least 1
    int sample_rate;   // Hz, at least 1
    size_t total;      // frames x channels
};

// Decodes `size` bytes. Returns 1 and fills `out`, or 0 with `out` cleared and
// `error` (when given) pointing to a static description of the fault.
int wav_decode(const uint8_t* data, size_t size, WavSamples* out, const char** error = nullptr);

// Mono mix of `frames` interleaved frames of `channels` samples: each output
// sample is the integer average of all channels of its frame (the sum divided
// by the channel count, rounded toward zero). `out` holds `frames` samples and
// may be the input buffer itself.
void wav_mix_mono(const int16_t* in, size_t frames, int channels, int16_t* out);
