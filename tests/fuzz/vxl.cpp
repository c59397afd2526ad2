// VXL decoding of arbitrary bytes on small maps of varied sizes; a decoded map
// must encode and decode again to the same geometry, and the staged reader
// must store exactly what the single-pass one does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "world/mapstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    if (size < 1) return 0;
    static const int sides[] = {1, 2, 3, 16, 17, 32, 8, 5};
    static const int depths[] = {1, 2, 16, 31, 64, 255, 256, 33};
    int w = sides[data[0] & 7], h = sides[(data[0] >> 3) & 7], d = depths[(data[0] >> 5) & 7];
    // Exactly sized copy so that any read past the end is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    MapStore s;
    const uint8_t* in = bytes.empty() ? data + 1 : bytes.data();
    int ok = mapstore_create(&s, w, h, d, in, bytes.size());
    MapStore single;
    if (mapstore_create_single_pass(&single, w, h, d, in, bytes.size()) != ok) __builtin_trap();
    if (s.geometry_words && memcmp(single.geometry, s.geometry, s.geometry_words * 4) != 0) __builtin_trap();
    for (int i = 0; i < s.area_count; i++) {
        if (single.areas[i].count != s.areas[i].count) __builtin_trap();
        if (s.areas[i].count && memcmp(single.areas[i].entries, s.areas[i].entries, s.areas[i].count * sizeof(MapColorEntry)) != 0)
            __builtin_trap();
    }
    mapstore_free(&single);
    // A depth of 256 cannot describe an all-air column (S would be 256), so
    // the round trip is checked on shallower maps only.
    if (ok && d < 256) {
        mapstore_set_air(&s, 0, 0, d - 1);
        mapstore_set_block(&s, w - 1, h - 1, 0, 0x123456);
        std::vector<uint8_t> out;
        mapstore_write_vxl_memory(&s, out);
        MapStore again;
        if (!mapstore_create(&again, w, h, d, out.data(), out.size())) __builtin_trap();
        if (memcmp(again.geometry, s.geometry, s.geometry_words * 4) != 0) __builtin_trap();
        mapstore_free(&again);
    }
    mapstore_free(&s);
    return 0;
}
