// WAV decoding of arbitrary bytes: a decoded sound must have a sane shape, and
// its mono mix-down must stay inside the decoded samples.
//
// The first byte picks how the rest is used: as the whole file, or as the
// fields of a RIFF/WAVE or Wave64 header built here around the remaining
// bytes, so that the decoders behind a valid header are reached as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/wav.h"

namespace {

void put(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    put(out, b, 2);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(out, b, 4);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Wave64 chunk GUIDs: "riff", "wave", "fmt ", "data".
const uint8_t W64_RIFF[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                              0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const uint8_t W64_WAVE[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                              0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t W64_FMT[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                             0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const uint8_t W64_DATA[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                              0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// fmt fields from the input: tag, channels, rate, block align, bits and an
// extension of up to 49 bytes (ADPCM coefficients, extensible subformat).
std::vector<uint8_t> fmt_body(const uint8_t*& p, const uint8_t* end) {
    static const uint16_t tags[] = {1, 2, 3, 6, 7, 0x11, 0xFFFE, 0x31};
    static const uint16_t bits[] = {8, 16, 24, 32, 64, 4, 0, 12};
    uint8_t f[8] = {};
    for (uint8_t& b : f) b = p < end ? *p++ : 0;
    std::vector<uint8_t> body;
    put16(body, tags[f[0] & 7]);
    put16(body, 1 + (f[1] & 7));
    put32(body, 4000u + 1000u * f[2]);
    put32(body, 0);  // byte rate: not relied on
    put16(body, f[3] | (f[4] & 7) << 8);
    put16(body, bits[f[5] & 7]);
    size_t ext = f[6] % 50;
    if (ext >= 2) {
        put16(body, uint32_t(ext - 2));
        for (size_t i = 2; i < ext; i++) body.push_back(p < end ? *p++ : 0);
    }
    return body;
}

std::vector<uint8_t> riff_file(const uint8_t* p, const uint8_t* end) {
    std::vector<uint8_t> fmt = fmt_body(p, end);
    std::vector<uint8_t> out;
    put(out, "RIFF", 4);
    put32(out, uint32_t(4 + 8 + fmt.size() + 8 + (end - p)));
    put(out, "WAVEfmt ", 8);
    put32(out, uint32_t(fmt.size()));
    put(out, fmt.data(), fmt.size());
    if (fmt.size() & 1) out.push_back(0);
    put(out, "data", 4);
    put32(out, uint32_t(end - p));
    put(out, p, size_t(end - p));
    return out;
}

std::vector<uint8_t> w64_file(const uint8_t* p, const uint8_t* end) {
    std::vector<uint8_t> fmt = fmt_body(p, end);
    while (fmt.size() % 8) fmt.push_back(0);
    std::vector<uint8_t> out;
    put(out, W64_RIFF, 16);
    put64(out, uint64_t(16 + 8 + 16 + 8 + fmt.size() + 16 + 8 + (end - p)));
    put(out, W64_WAVE, 16);
    put(out, W64_FMT, 16);
    put64(out, 24 + fmt.size());
    put(out, fmt.data(), fmt.size());
    put(out, W64_DATA, 16);
    put64(out, uint64_t(24 + (end - p)));
    put(out, p, size_t(end - p));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> bytes;
    switch (data[0] % 3) {
    case 0: bytes.assign(data + 1, data + size); break;
    case 1: bytes = riff_file(data + 1, data + size); break;
    default: bytes = w64_file(data + 1, data + size); break;
    }
    // The exactly sized copy catches any read past the end.
    bytes.shrink_to_fit();
    WavSamples wav;
    const char* error = nullptr;
    if (!wav_decode(bytes.data(), bytes.size(), &wav, &error)) {
        if (wav.samples || !error) __builtin_trap();
        return 0;
    }
    if (wav.channels < 1 || wav.sample_rate < 1 || wav.total % wav.channels != 0) __builtin_trap();
    size_t frames = wav.total / wav.channels;
    std::vector<int16_t> mono(frames);
    wav_mix_mono(wav.samples, frames, wav.channels, mono.data());
    free(wav.samples);
    return 0;
}
