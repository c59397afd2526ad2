// The map as the server sends it: the global map encoded as VXL, compressed
// into one zlib stream, with the CRC-32 of the VXL bytes that clients use to
// name their cache files. The stream is rebuilt on demand after the map has
// changed, so joins in a quiet game share one encoding.
//
// Main thread only. Takes map_lock shared while encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct MapStream {
    std::vector<uint8_t> data;  // zlib stream (RFC 1950)
    uint32_t crc32;             // of the uncompressed VXL bytes
    size_t vxl_size;
};

// The stream of the map as it is now; null only when memory runs out.
std::shared_ptr<const MapStream> mapstream_current();

// Marks the map as changed: the next mapstream_current encodes it again.
void mapstream_invalidate();
