// Base64 text of arbitrary bytes: decoding never writes more than three bytes
// per four characters, and what decodes encodes back to the same sextets.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    std::vector<uint8_t> out;
    bool ok = base64_decode(text.data(), text.size(), &out);
    if (!ok && !out.empty()) __builtin_trap();
    if (out.size() > size / 4 * 3 + 2) __builtin_trap();
    if (ok) {
        static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        for (size_t i = 0; i < out.size(); i += 3) {
            uint32_t v = uint32_t(out[i]) << 16;
            if (i + 1 < out.size()) v |= uint32_t(out[i + 1]) << 8;
            if (i + 2 < out.size()) v |= out[i + 2];
            encoded += abc[v >> 18 & 63];
            encoded += abc[v >> 12 & 63];
            if (i + 1 < out.size()) encoded += abc[v >> 6 & 63];
            if (i + 2 < out.size()) encoded += abc[v & 63];
        }
        std::vector<uint8_t> again;
        if (!base64_decode(encoded.data(), encoded.size(), &again) || again != out) __builtin_trap();
    }
    return 0;
}
