// The list service's request heads and heartbeat datagrams of arbitrary bytes:
// no read past the input, and a registered entry keeps the browser's lengths.
#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    std::vector<char> bytes(data, data + size);
    std::string path;
    if (lists_parse_request(bytes.data(), bytes.size(), &path) == 1 && (path.empty() || path[0] != '/'))
        __builtin_trap();

    nlohmann::json entry;
    ListsRegistry registry;
    if (lists_read_heartbeat(data, size, "tqn://127.0.0.1:32887", &entry) == HEARTBEAT_REGISTER) {
        if (entry["name"].get<std::string>().size() > 31 || entry["map"].get<std::string>().size() > 20)
            __builtin_trap();
        lists_register(&registry, "tqn://127.0.0.1:32887", entry, 0);
        lists_verify(&registry, "tqn://127.0.0.1:32887");
    }
    lists_serverlist(registry, std::string(bytes.begin(), bytes.end()));
    return 0;
}
