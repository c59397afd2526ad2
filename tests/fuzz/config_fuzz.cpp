// config.ini text of any shape is parsed without reading past its end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "base/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        log_set_level(LOG_FATAL);
        config_reload("/nonexistent/config.ini");
        return true;
    }();
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    config_default_settings(&settings);
    list_clear(&config_entries);
    config_parse(text.data());
    return 0;
}
