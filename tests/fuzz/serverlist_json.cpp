// Server-list bodies of arbitrary bytes: every entry's texts stay within their
// lengths, and the shared list can be loaded from them and sorted.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "ui/browser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    std::vector<char> body(data, data + size);
    std::vector<ServerEntry> list = serverlist_read(body.data(), body.size());
    if (list.size() > size_t(SERVERLIST_MAX)) __builtin_trap();
    for (const ServerEntry& e : list) {
        if (strnlen(e.name, sizeof e.name) > 31 || strnlen(e.map, sizeof e.map) > 20 ||
            strnlen(e.game_mode, sizeof e.game_mode) > 7 || strnlen(e.identifier, sizeof e.identifier) > 31 ||
            strnlen(e.country, sizeof e.country) > 3 || e.ping != -1)
            __builtin_trap();
        serverlist_flag_icon(e.country);
        serverlist_filter_passes(e, "a");
    }
    for (int key = SORT_PLAYERS; key <= SORT_PING; key++) serverlist_sort_by(&list, key);
    serverlist_sort_default(&list);
    return 0;
}
