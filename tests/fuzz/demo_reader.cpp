// Demo files of arbitrary bytes: the reader checks every length and time
// before use and stops at the first bad record, never reading past the end.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "net/demo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    DemoReader reader;
    if (demo_reader_open(&reader, f)) {
        uint32_t time = 0, previous = 0;
        std::vector<uint8_t> packet;
        while (demo_reader_next(&reader, &time, &packet) == DEMO_READ_RECORD) {
            if (time < previous || packet.empty() || packet.size() > DEMO_PACKET_MAX) __builtin_trap();
            previous = time;
        }
    }
    fclose(f);
    return 0;
}
