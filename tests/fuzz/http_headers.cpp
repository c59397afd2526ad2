// Response header lines of arbitrary bytes, fed line by line as libcurl hands
// them over: the stored texts stay terminated and within their fields.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "ui/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    HttpRequest r{};
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != '\n') continue;
        size_t end = i < size ? i + 1 : i;
        std::vector<char> line(data + start, data + end);  // exact size: reads past it are caught
        http_read_header_line(&r, line.data(), line.size());
        start = end;
    }
    if (strnlen(r.reason, sizeof r.reason) >= sizeof r.reason ||
        strnlen(r.content_type, sizeof r.content_type) >= sizeof r.content_type || r.status < 0)
        __builtin_trap();
    return 0;
}
