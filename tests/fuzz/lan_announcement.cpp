// LAN announcements of arbitrary bytes: every text of the entry must stay
// within its length and be terminated.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "net/ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    ServerEntry e = ping_read_announcement(bytes.data(), bytes.size(), 0xFFFFFFFFu, 65535, 123);
    if (strnlen(e.name, sizeof e.name) > 31 || strnlen(e.map, sizeof e.map) > 20 ||
        strnlen(e.game_mode, sizeof e.game_mode) > 7 || strnlen(e.identifier, sizeof e.identifier) > 31 ||
        strcmp(e.country, "LAN") != 0 || e.ping != 123)
        __builtin_trap();
    return 0;
}
