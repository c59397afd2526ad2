// mkmap: writes a procedurally generated 512 x 512 x 64 VXL map.
//   mkmap [--seed N] OUT.vxl
// Without --seed it writes the demo map. Installed as cubequarrier-mkmap.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

// Returns the exit status so callers can write return usage(). A bad command line gives 2, a
// failed write gives 1.
static int usage() {
    fprintf(stderr, "usage: mkmap [--seed N] OUT.vxl\n       mkmap --version\n");
    return 2;
}

int main(int argc, char** argv) {
    uint32_t seed = MAPGEN_DEMO_SEED;
    const char* out = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--version") == 0) {
            const char* slash = strrchr(argv[0], '/');
            printf("%s %s\n", slash ? slash + 1 : argv[0], CQ_VERSION);
            return 0;
        }
        // A trailing --seed with no value fails this test and falls through to the usage branch.
        if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-zero octal, so 010 means 8. Leftover
            // characters, as in 12x, are rejected below.
            unsigned long value = strtoul(argv[++i], &end, 0);
            if (!end || *end) return usage();
            seed = (uint32_t)value;
        } else if (argv[i][0] == '-' || out) {
            return usage();
        } else {
            out = argv[i];
        }
    }
    if (!out) return usage();
    MapStore store;
    mapgen_generate(&store, seed);
    size_t written = mapstore_write_vxl(&store, out);
    // Freed before the result is checked, so the failure exit releases the map too.
    mapstore_free(&store);
    if (written == 0) return 1;
    log_info("Wrote %zu bytes to %s", written, out);
    return 0;
}
