// Feeds arbitrary packet sequences through the client's dispatch: every id,
// every length, including map transfers. The input is split into packets by a
// one-byte length prefix (0 means: the rest of the input is one packet). After
// each packet the game runs one frame's worth of its CPU side, as the frame
// loop would: a physics step, the variable steps (orientation smoothing,
// camera, tracers, particles, falling blocks), the tools, the view and frustum,
// the chunk culling and ordering and the camera's block test, so whatever a
// packet stored is also used.
#include <cstddef>
#include <cstdint>

#include "base/config.h"
#include "base/log.h"
#include "game/camera.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/tracer.h"
#include "game/weapon.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/renderer.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

void run_frame_cpu(float now) {
    const float step = 1.0f / 60.0f;
    maptransfer_finish();  // the decode a state data started, and what it held back
    physics_step(now);
    players_smooth_orientation(step);
    camera_update(step, now);
    tracers_update(step, now);
    particles_update(step, now);
    falling_blocks_update(step, now);
    tools_update(now);
    frame_view(800, 600);
    static VisibleChunk visible[80 * 80];
    chunks_visible(camera.pos.x, camera.pos.z, visible, 80 * 80);
    camera_in_block(camera.pos.x, camera.pos.y, camera.pos.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        log_set_level(LOG_FATAL);
        config_default_settings(&settings);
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

    static float now = 0;
    size_t at = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n == 0 || n > size - at) n = size - at;
        network_dispatch(data + at, n);
        at += n;
        now += 1.0f / 60.0f;
        run_frame_cpu(now);
    }
    return 0;
}
