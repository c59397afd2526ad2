/*
 * Keeps one encoded map in `current` and hands out shared ownership of it until it is invalidated,
 * when the next request encodes afresh.
 */
#include "server/mapstream.h"

#include <libdeflate.h>

#include <mutex>
#include <shared_mutex>

#include "base/log.h"
#include "world/map.h"

static std::shared_ptr<const MapStream> current;

void mapstream_invalidate() {
    // Drops only this reference: a holder still sending the old stream keeps it alive.
    current.reset();
}

std::shared_ptr<const MapStream> mapstream_current() {
    if (current) return current;

    std::vector<uint8_t> vxl;
    {
        // The lock covers only the copy into `vxl`; checksum and compression work on that private
        // copy, so map writers wait less.
        std::shared_lock lock(map_lock);
        mapstore_write_vxl_memory(&map, vxl);
    }

    auto stream = std::make_shared<MapStream>();
    stream->vxl_size = vxl.size();
    stream->crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    if (!compressor) {
        log_error("map compression: out of memory");
        return nullptr;
    }
    stream->data.resize(libdeflate_zlib_compress_bound(compressor, vxl.size()));
    size_t n = libdeflate_zlib_compress(compressor, vxl.data(), vxl.size(), stream->data.data(),
                                        stream->data.size());
    libdeflate_free_compressor(compressor);
    // Zero means the output did not fit. `current` stays empty, so the next call tries again.
    if (n == 0) {
        log_error("map compression failed");
        return nullptr;
    }
    stream->data.resize(n);
    log_info("map encoded: %zu bytes VXL, %zu bytes compressed, crc32 0x%08X", vxl.size(), n,
             stream->crc32);
    current = stream;
    return current;
}
