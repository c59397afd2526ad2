// PNG loading of arbitrary bytes: decoding either fails with the texture left
// empty or gives pixels that the resize to a small card then resamples. Half
// the inputs are edits of a real PNG (bytes flipped, the file cut), so the
// decoder's inner paths are reached without a corpus.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lodepng.h>

#include "base/log.h"
#include "render/texture.h"

namespace {

std::vector<uint8_t> sample_png() {
    // 7 x 5, a gradient with transparent corners: not a power of two either way.
    std::vector<uint8_t> rgba(7 * 5 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(i * 37);
    unsigned char* png = nullptr;
    size_t size = 0;
    if (lodepng_encode32(&png, &size, rgba.data(), 7, 5)) abort();
    std::vector<uint8_t> out(png, png + size);
    free(png);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    static const std::vector<uint8_t> sample = sample_png();
    if (size < 1) return 0;

    // Exactly sized copies so that any read past the end is caught.
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        // Edit the sample: pairs (offset, xor) after a cut length.
        bytes = sample;
        size_t i = 1;
        if (i < size) bytes.resize(sample.size() - data[i++] % 32);
        for (; i + 1 < size; i += 2) bytes[data[i] % bytes.size()] ^= data[i + 1];
    } else {
        bytes.assign(data + 1, data + size);
    }

    Texture t;
    t.width = -1;
    if (!texture_decode(&t, bytes.data(), bytes.size())) {
        if (t.width != 0 || t.height != 0 || t.pixels || t.texture_id) __builtin_trap();
        return 0;
    }
    if (t.width <= 0 || t.height <= 0 || !t.pixels) __builtin_trap();
    // Resampling huge pictures only costs time; they are rare and tested small.
    if (static_cast<size_t>(t.width) * static_cast<size_t>(t.height) <= (1u << 16)) {
        texture_resize_for(&t, 0, 64, (data[0] & 2) != 0);
        if (t.width > 64 || t.height > 64 || !t.pixels) __builtin_trap();
    }
    free(t.pixels);
    return 0;
}
