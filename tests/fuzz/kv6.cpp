// KV6 reader: any bytes either load or are refused, never read past their
// end; a loaded model also goes through the cube builder in each of its
// merge modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/log.h"
#include "render/model.h"
#include "world/tesselator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    // An exact-size copy, so reading one byte too far is caught.
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (size) memcpy(copy, data, size);
    Kv6Model m = {};
    if (kv6_load_memory(&m, size ? copy : nullptr, size, 0.1f) && m.voxel_count <= 4096) {
        for (int merge : {KV6_MERGE_NONE, KV6_MERGE_COLOUR, KV6_MERGE_SAME}) {
            Tesselator own, team;
            tesselator_create(&own, TESSELATOR_VERTEX_I16, 1);
            tesselator_create(&team, TESSELATOR_VERTEX_I16, 1);
            Kv6FaceRanges own_sides, team_sides;
            kv6_build_cubes(&m, merge, &own, &team, &own_sides, &team_sides);
            tesselator_free(&own);
            tesselator_free(&team);
        }
    }
    kv6_free(&m);
    free(copy);
    return 0;
}
