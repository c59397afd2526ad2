// News bodies of arbitrary bytes (JSON with Base64 PNG pictures): texts stay
// within their lengths and a picture's pixels match its size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "ui/browser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    std::vector<char> body(data, data + size);
    std::vector<NewsItem> items = news_read(body.data(), body.size());
    if (items.size() > size_t(NEWS_MAX)) __builtin_trap();
    for (const NewsItem& n : items) {
        if (strnlen(n.caption, sizeof n.caption) > 64 || strnlen(n.url, sizeof n.url) > 128) __builtin_trap();
        if (n.pixels.size() != size_t(n.width) * size_t(n.height) * 4) __builtin_trap();
        if (n.width > NEWS_PICTURE_MAX || n.height > NEWS_PICTURE_MAX) __builtin_trap();
        if (!(n.tilesize >= 0 && n.tilesize <= 16)) __builtin_trap();
    }
    return 0;
}
