// Feeds arbitrary map transfers through the client's map transfer handlers:
// PacketMapStart, the stream in pieces, PacketStateData. The first byte picks
// how: bit 0 set sends the rest as the zlib stream itself (mostly corrupt),
// clear compresses the rest first so that the decoded bytes reach the VXL
// reader and the map is replaced; bits 1 to 7 give the piece size.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/log.h"
#include "net/bytes.h"
#include "net/maptransfer.h"
#include "net/packets.h"
#include "world/chunk.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static libdeflate_compressor* compressor = [] {
        log_set_level(LOG_FATAL);
        map_init();
        chunk_init();
        return libdeflate_alloc_compressor(1);
    }();
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    data++;
    size--;

    std::vector<uint8_t> stream;
    if (mode & 1) {
        stream.assign(data, data + size);
    } else {
        stream.resize(libdeflate_zlib_compress_bound(compressor, size));
        stream.resize(libdeflate_zlib_compress(compressor, data, size, stream.data(), stream.size()));
    }

    uint8_t start[4];
    ByteWriter w = bytes_writer(start, sizeof start);
    bytes_write_u32(&w, uint32_t(stream.size()));
    read_PacketMapStart(start, sizeof start);
    const size_t piece = size_t(mode >> 1) * 64 + 1;
    for (size_t at = 0; at < stream.size(); at += piece)
        read_PacketMapChunk(stream.data() + at, std::min(piece, stream.size() - at));

    PacketStateData state{};
    state.mode = GAMEMODE_TC;
    uint8_t buf[256];
    w = bytes_writer(buf, sizeof buf);
    packet_write(&w, state);
    read_PacketStateData(buf, w.size);
    maptransfer_finish();
    return 0;
}
