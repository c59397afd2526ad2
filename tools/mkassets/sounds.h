// The game's 40 sound effects, synthesised from noise, tones, filters and
// envelopes, and written as 16-bit PCM WAV files. Deterministic: every
// random source is a seeded generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SoundAsset {
    std::string path;            // e.g. "wav/footstep1.wav"
    int rate;                    // samples per second
    int channels;                // 1 or 2
    std::vector<float> samples;  // interleaved, -1..1
};

std::vector<SoundAsset> sounds_build();
std::vector<uint8_t> wav_encode(const SoundAsset& s);
