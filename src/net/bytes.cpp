/*
 * Turns byte buffers into integers, floats and strings and back, lowest byte first whatever the
 * host's byte order. Fixed-size reads go through take and writes through reserve, which test the
 * bounds and move the position. Signed and float values reuse the unsigned functions and only
 * reinterpret the bits. bytes_read_string looks at the rest of the input directly and then marks
 * it consumed. Readers and writers point into the caller's memory, which must outlive them.
 */
#include "net/bytes.h"

#include <bit>
#include <cstring>

// ---------------------------------------------------------------- reading

ByteReader bytes_reader(const void* data, size_t size) {
    // Null data counts as size 0, so the first read of a byte fails instead of following the
    // pointer.
    return ByteReader{static_cast<const uint8_t*>(data), data ? size : 0, 0, true};
}

size_t bytes_remaining(const ByteReader* r) {
    return r->size - r->pos;
}

// Claims n bytes and returns where they start, or null (and fails) when fewer remain.
static const uint8_t* take(ByteReader* r, size_t n) {
    // pos never exceeds size, so the subtraction cannot wrap, while pos + n could for a huge n.
    // With size 10 and pos 8, n = 3 fails (3 > 2) and pos stays 8.
    if (!r->ok || n > r->size - r->pos) {
        r->ok = false;
        return nullptr;
    }
    const uint8_t* p = r->data + r->pos;
    r->pos += n;
    return p;
}

uint8_t bytes_read_u8(ByteReader* r) {
    const uint8_t* p = take(r, 1);
    return p ? p[0] : 0;
}

int8_t bytes_read_i8(ByteReader* r) {
    return static_cast<int8_t>(bytes_read_u8(r));
}

uint16_t bytes_read_u16(ByteReader* r) {
    const uint8_t* p = take(r, 2);
    return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}

uint32_t bytes_read_u32(ByteReader* r) {
    const uint8_t* p = take(r, 4);
    if (!p) return 0;
    // Widened before shifting: as an int, a top byte of 128 or more would not fit after << 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t bytes_read_i32(ByteReader* r) {
    return static_cast<int32_t>(bytes_read_u32(r));
}

float bytes_read_f32(ByteReader* r) {
    return std::bit_cast<float>(bytes_read_u32(r));
}

void bytes_read_raw(ByteReader* r, void* out, size_t n) {
    const uint8_t* p = take(r, n);
    if (p)
        std::memcpy(out, p, n);
    else if (n)
        std::memset(out, 0, n);
}

void bytes_skip(ByteReader* r, size_t n) {
    take(r, n);
}

std::string_view bytes_read_string(ByteReader* r) {
    if (!r->ok) return {};
    const char* start = reinterpret_cast<const char*>(r->data + r->pos);
    size_t n = bytes_remaining(r);
    const void* nul = n ? std::memchr(start, 0, n) : nullptr;
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : n;
    // Bytes after the NUL are dropped too: "ab", NUL, "cd" gives "ab" with nothing remaining, so a
    // string has to be the last field.
    r->pos = r->size;
    return std::string_view(start, len);
}

// ---------------------------------------------------------------- writing

ByteWriter bytes_writer(void* data, size_t capacity) {
    return ByteWriter{static_cast<uint8_t*>(data), data ? capacity : 0, 0, true};
}

static uint8_t* reserve(ByteWriter* w, size_t n) {
    if (!w->ok || n > w->capacity - w->size) {
        w->ok = false;
        return nullptr;
    }
    uint8_t* p = w->data + w->size;
    w->size += n;
    return p;
}

void bytes_write_u8(ByteWriter* w, uint8_t v) {
    uint8_t* p = reserve(w, 1);
    if (p) p[0] = v;
}

void bytes_write_i8(ByteWriter* w, int8_t v) {
    bytes_write_u8(w, static_cast<uint8_t>(v));
}

void bytes_write_u16(ByteWriter* w, uint16_t v) {
    uint8_t* p = reserve(w, 2);
    if (!p) return;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void bytes_write_u32(ByteWriter* w, uint32_t v) {
    uint8_t* p = reserve(w, 4);
    if (!p) return;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void bytes_write_i32(ByteWriter* w, int32_t v) {
    bytes_write_u32(w, static_cast<uint32_t>(v));
}

void bytes_write_f32(ByteWriter* w, float v) {
    bytes_write_u32(w, std::bit_cast<uint32_t>(v));
}

void bytes_write_raw(ByteWriter* w, const void* data, size_t n) {
    uint8_t* p = reserve(w, n);
    // An empty string_view may hold a null pointer, which memcpy must not get.
    if (p && n) std::memcpy(p, data, n);
}

void bytes_write_string(ByteWriter* w, std::string_view text) {
    bytes_write_raw(w, text.data(), text.size());
    bytes_write_u8(w, 0);
}
