/*
 * Turns Base64 text into bytes in one pass. Each accepted character adds six bits to an
 * accumulator, and every fourth one empties it as three bytes, so only the tail is handled after
 * the loop.
 */
#include "ui/base64.h"

namespace {

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool base64_decode(const char* text, size_t length, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(length / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;     // sextets in the current group
    int padding = 0;   // '=' seen
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_space(c)) continue;
        if (c == '=') {
            padding++;
            continue;
        }
        int v = sextet(c);
        // After the first '=', only white space and more '=' may follow.
        if (v < 0 || padding > 0) {
            out->clear();
            return false;
        }
        bits = bits << 6 | uint32_t(v);
        if (++count == 4) {
            out->push_back(uint8_t(bits >> 16));
            out->push_back(uint8_t(bits >> 8));
            out->push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // A trailing group of 2 or 3 sextets carries 1 or 2 bytes; with padding it
    // must be completed to four characters exactly.
    if (count == 1 || (padding > 0 && count + padding != 4) || padding > 2) {
        out->clear();
        return false;
    }
    // Two sextets hold 12 bits: the top 8 are the byte and the low 4 are dropped unchecked. "QQ"
    // gives 16 and 16, so bits is 0x410 and the byte 0x41.
    if (count == 2) out->push_back(uint8_t(bits >> 4));
    if (count == 3) {
        out->push_back(uint8_t(bits >> 10));
        out->push_back(uint8_t(bits >> 2));
    }
    return true;
}
