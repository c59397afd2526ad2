// Feeds arbitrary packet sequences through the client's dispatch: every id,
// every length, including map transfers. The input is split into packets by a
// one-byte length prefix (0 means: the rest of the input is one packet).
#include <cstddef>
#include <cstdint>

#include "app/log.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/tracer.h"
#include "net/network.h"
#include "world/chunk.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        log_set_level(LOG_FATAL);
        map_init();
        chunk_init();
        map_falling_init(false);
        grenade_init();
        particle_init();
        tracer_init();
        network_init();
        return true;
    }();
    (void)ready;

    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0 || n > size - at) n = size - at;
        network_dispatch(data + at, n);
        at += n;
    }
    return 0;
}
