/*
 * Turns raw bytes into text, three bytes to four characters; the picture path first compresses
 * pixels to a PNG in memory, then feeds that through the same encoder.
 */
#include "base64_encode.h"

#include <lodepng.h>

#include <cstdlib>

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // A lone last byte 0x4D gives v = 0x4D0000, so indexes 19 and 16, then padding: "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        s += abc[v >> 18 & 63];
        s += abc[v >> 12 & 63];
        s += i + 1 < bytes.size() ? abc[v >> 6 & 63] : '=';
        s += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return s;
}

std::string base64_png(const std::vector<uint8_t>& rgba, unsigned width, unsigned height) {
    unsigned char* png = nullptr;
    size_t size = 0;
    lodepng_encode32(&png, &size, rgba.data(), width, height);
    std::string s = base64_encode(std::vector<uint8_t>(png, png + size));
    free(png);
    return s;
}
