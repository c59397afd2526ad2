/*
 * Turns a WAV or Wave64 file held in memory into interleaved 16-bit samples, and averages channels
 * down to mono. wav_decode opens the bytes through libsndfile, whose callbacks move a MemoryFile
 * cursor, filters container and encoding, then reads float blocks that to_16bit converts into a
 * growing array. Once the handle is open, an error path has to release what it holds before it
 * returns through fail, which clears the result.
 */
#include "audio/wav.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sndfile.h>

namespace {

// ---------------------------------------------------------------- reading from memory

struct MemoryFile {
    const uint8_t* data;
    sf_count_t size;
    // May lie beyond `size` after a seek, but is never negative; memory_read then reports the end
    // of the data.
    sf_count_t pos;
};

sf_count_t memory_length(void* user) {
    return static_cast<MemoryFile*>(user)->size;
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    // Any `whence` other than SEEK_CUR and SEEK_END counts from the start. A refused seek leaves
    // the position unchanged.
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    // Offsets come from the file's own chunk sizes: keep the sum in range.
    if (offset > 0 && base > INT64_MAX - offset) return -1;
    sf_count_t to = base + offset;
    if (to < 0) return -1;
    f->pos = to;
    return to;
}

sf_count_t memory_read(void* ptr, sf_count_t count, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    if (count <= 0 || f->pos >= f->size) return 0;
    sf_count_t n = f->size - f->pos < count ? f->size - f->pos : count;
    memcpy(ptr, f->data + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

// ---------------------------------------------------------------- formats

bool container_accepted(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64: return true;
    default: return false;
    }
}

bool encoding_accepted(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return true;
    default: return false;
    }
}

// Full scale of the normalised float samples is [-1, 1); values beyond it
// (float files may hold any) saturate, and a NaN becomes silence.
int16_t to_16bit(float v) {
    // 0.5 becomes 16384; 1.0 becomes 32768, one above the int16_t range, and is clamped. NaN is
    // caught first because it fails both range tests and would reach lrintf.
    float s = v * 32768.0f;
    if (std::isnan(s)) return 0;
    if (s >= 32767.0f) return 32767;
    if (s <= -32768.0f) return -32768;
    return static_cast<int16_t>(lrintf(s));
}

int fail(WavSamples* out, const char** error, const char* why) {
    *out = WavSamples{nullptr, 0, 0, 0};
    if (error) *error = why;
    return 0;
}

}  // namespace

int wav_decode(const uint8_t* data, size_t size, WavSamples* out, const char** error) {
    *out = WavSamples{nullptr, 0, 0, 0};
    if (!data || size < 12) return fail(out, error, "file too short");
    if (memcmp(data, "RIFF", 4) != 0 && memcmp(data, "riff", 4) != 0)
        return fail(out, error, "not a RIFF/WAVE or Wave64 file");

    // libsndfile keeps the pointer to `file` for its callbacks, so this local has to outlive
    // sf_close.
    MemoryFile file = {data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info;
    memset(&info, 0, sizeof info);
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf) return fail(out, error, "unreadable WAV header");
    if (!container_accepted(info.format)) {
        sf_close(sf);
        return fail(out, error, "not a RIFF/WAVE or Wave64 file");
    }
    if (!encoding_accepted(info.format)) {
        sf_close(sf);
        return fail(out, error, "unsupported sample format");
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(sf);
        return fail(out, error, "bad channel count or sample rate");
    }
    // to_16bit relies on integer encodings arriving scaled to [-1, 1) and not in their own integer
    // range.
    sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    // Read in blocks rather than trusting the header's frame count, so the
    // memory used follows the samples really present.
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t block_frames = 4096;
    float* block = static_cast<float*>(malloc(block_frames * channels * sizeof(float)));
    if (!block) {
        sf_close(sf);
        return fail(out, error, "out of memory");
    }
    int16_t* samples = nullptr;
    size_t total = 0, capacity = 0;
    for (;;) {
        sf_count_t frames = sf_readf_float(sf, block, static_cast<sf_count_t>(block_frames));
        if (frames <= 0) break;
        size_t n = static_cast<size_t>(frames) * channels;
        if (total + n > capacity) {
            // Full stereo blocks hold 8192 samples: the first allocates 32768, and the fifth
            // doubles that to 65536.
            size_t grown = capacity ? capacity * 2 : n * 4;
            while (grown < total + n) grown *= 2;
            // A failed realloc leaves the old block allocated, so `samples` keeps it until the
            // result is known.
            int16_t* bigger = static_cast<int16_t*>(realloc(samples, grown * sizeof(int16_t)));
            if (!bigger) {
                free(samples);
                free(block);
                sf_close(sf);
                return fail(out, error, "out of memory");
            }
            samples = bigger;
            capacity = grown;
        }
        for (size_t i = 0; i < n; i++) samples[total + i] = to_16bit(block[i]);
        total += n;
    }
    free(block);
    sf_close(sf);

    // Ownership passes to the caller. A file without frames still succeeds, with `samples` null
    // and `total` 0.
    out->samples = samples;
    out->channels = info.channels;
    out->sample_rate = info.samplerate;
    out->total = total;
    return 1;
}

void wav_mix_mono(const int16_t* in, size_t frames, int channels, int16_t* out) {
    if (channels <= 1) {
        if (out != in) memmove(out, in, frames * sizeof(int16_t));
        return;
    }
    const size_t c = static_cast<size_t>(channels);
    // Ascending order makes mixing in place work: index f is never beyond f * c, the frame's first
    // input sample.
    for (size_t f = 0; f < frames; f++) {
        long sum = 0;
        for (size_t k = 0; k < c; k++) sum += in[f * c + k];
        // Divides by the signed `channels`: with the unsigned `c` a negative sum would turn into a
        // huge value.
        out[f] = static_cast<int16_t>(sum / channels);
    }
}
