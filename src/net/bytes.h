// Bounds-checked little-endian byte reader and writer for every byte string
// that comes from or goes to the outside (packets, map streams, datagrams).
// Used by the packet layouts on the client and by the server. Plain values,
// no shared state: any thread may use its own reader or writer.
//
// Both are sticky: the first read past the end (or write past the capacity)
// clears `ok`, reads from then on return 0 and writes do nothing, so a decoder
// can read its fields in order and test `ok` once at the end. A field beyond
// the end is never read and a byte beyond the capacity is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool ok;
};

struct ByteWriter {
    uint8_t* data;
    size_t capacity;
    size_t size;
    bool ok;
};

ByteReader bytes_reader(const void* data, size_t size);
size_t bytes_remaining(const ByteReader* r);

uint8_t bytes_read_u8(ByteReader* r);
int8_t bytes_read_i8(ByteReader* r);
uint16_t bytes_read_u16(ByteReader* r);
uint32_t bytes_read_u32(ByteReader* r);
int32_t bytes_read_i32(ByteReader* r);
float bytes_read_f32(ByteReader* r);
// Copies n bytes; on a short input `out` is zero-filled and `ok` cleared.
void bytes_read_raw(ByteReader* r, void* out, size_t n);
// Skips n bytes (or fails like a read).
void bytes_skip(ByteReader* r, size_t n);
// The rest of the input as a string: it ends at the first NUL or at the end.
// The reader is moved to the end. The view points into the reader's data.
std::string_view bytes_read_string(ByteReader* r);

ByteWriter bytes_writer(void* data, size_t capacity);

void bytes_write_u8(ByteWriter* w, uint8_t v);
void bytes_write_i8(ByteWriter* w, int8_t v);
void bytes_write_u16(ByteWriter* w, uint16_t v);
void bytes_write_u32(ByteWriter* w, uint32_t v);
void bytes_write_i32(ByteWriter* w, int32_t v);
void bytes_write_f32(ByteWriter* w, float v);
void bytes_write_raw(ByteWriter* w, const void* data, size_t n);
// Writes the text and its terminating NUL.
void bytes_write_string(ByteWriter* w, std::string_view text);
