// World figures on the generated demo map: VXL decode (and the single-pass
// reader it falls back to) and write next to a plain copy of the same bytes, the remesh of all chunks through the real
// worker pool (1 worker and all workers; voxel mesher with ambient occlusion
// off and on, greedy mesher) with quad counts and worker CPU time, and the
// memory a loaded map takes. Prints figures; never fails on time.
#include <unistd.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "base/log.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapgen.h"
#include "world/mapstore.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread or of the whole process.
double cpu_ms(clockid_t which) {
    timespec t;
    clock_gettime(which, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

long status_kib(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) value = atol(line + n + 1);
    fclose(f);
    return value;
}

template <typename F>
double best_of(int runs, F f) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = now_ms();
        f();
        best = std::min(best, now_ms() - t0);
    }
    return best;
}

size_t store_bytes(const MapStore* s, size_t* entries) {
    size_t bytes = s->geometry_words * 4 + (size_t)s->area_count * sizeof(MapColorList);
    *entries = 0;
    for (int i = 0; i < s->area_count; i++) {
        bytes += (size_t)s->areas[i].capacity * sizeof(MapColorEntry);
        *entries += s->areas[i].count;
    }
    return bytes;
}

void vxl_figures(const std::vector<uint8_t>& vxl) {
    const int runs = 15;
    MapStore s;
    mapstore_create(&s, 512, 512, 64, vxl.data(), vxl.size());
    size_t entries = 0;
    store_bytes(&s, &entries);
    size_t output = s.geometry_words * 4 + entries * sizeof(MapColorEntry);
    mapstore_free(&s);

    std::vector<uint8_t> src(std::max(output, vxl.size())), dst(src.size());
    memset(src.data(), 1, src.size());
    double decode = best_of(runs, [&] {
        MapStore m;
        mapstore_create(&m, 512, 512, 64, vxl.data(), vxl.size());
        mapstore_free(&m);
    });
    double single = best_of(runs, [&] {
        MapStore m;
        mapstore_create_single_pass(&m, 512, 512, 64, vxl.data(), vxl.size());
        mapstore_free(&m);
    });
    // Both sides are timed warm: the input or source is in cache, and after the
    // first run the allocator hands the decoder and the copy below back the
    // memory they freed, so neither pays page faults in its best run.
    double copy_output = best_of(runs, [&] {
        memcpy(dst.data(), src.data(), output);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    });
    double copy_fresh = best_of(runs, [&] {
        void* p = malloc(output);
        memcpy(p, src.data(), output);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        free(p);
    });
    MapStore m;
    mapstore_create(&m, 512, 512, 64, vxl.data(), vxl.size());
    std::vector<uint8_t> out;
    out.reserve(vxl.size());
    double write = best_of(runs, [&] { mapstore_write_vxl_memory(&m, out); });
    std::string path = std::string(CQ_BINARY_DIR) + "/bench_write.vxl";
    double write_file = best_of(runs, [&] { mapstore_write_vxl(&m, path.c_str()); });
    remove(path.c_str());
    double copy_vxl = best_of(runs, [&] {
        memcpy(dst.data(), src.data(), vxl.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    });
    double copy_vxl_fresh = best_of(runs, [&] {
        void* p = malloc(vxl.size());
        memcpy(p, src.data(), vxl.size());
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        free(p);
    });
    mapstore_free(&m);

    printf("VXL (demo map, %zu bytes; decoded: %zu entries, %zu bytes of geometry and colours)\n", vxl.size(),
           entries, output);
    printf("  decode          %8.2f ms   copy of the decoded bytes: warm %6.2f ms (%5.1fx), through malloc %6.2f ms (%5.1fx)\n",
           decode, copy_output, decode / copy_output, copy_fresh, decode / copy_fresh);
    printf("  single pass     %8.2f ms   (the previous reader, the fallback for faulty data): %5.1fx the warm copy; "
           "decode takes %.2f of its time\n",
           single, single / copy_output, decode / single);
    printf("  write (memory)  %8.2f ms   copy of the VXL bytes:     warm %6.2f ms (%5.1fx), through malloc %6.2f ms (%5.1fx)\n",
           write, copy_vxl, write / copy_vxl, copy_vxl_fresh, write / copy_vxl_fresh);
    printf("  write (file)    %8.2f ms\n", write_file);
}

struct RemeshRun {
    double wall_ms;
    double worker_cpu_ms;
    size_t quads;
    int results;
};

// Remeshes every chunk of `map` through `workers` freshly started workers, then
// ends them with null jobs. Results are taken as the client takes them: what
// is queued, polled, so a worker's put never wakes this thread.
RemeshRun remesh(int workers, int greedy, int ambient_occlusion) {
    settings.greedy_meshing = greedy;
    settings.ambient_occlusion = ambient_occlusion;
    double main_cpu0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), cpu0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID), t0 = now_ms();
    chunk_start_workers(workers);
    chunk_remesh_all();
    RemeshRun run{};
    std::vector<char> seen(CHUNK_COUNT, 0);
    while (run.results < 1088) {
        unsigned n = blocking_queue_count(&chunk_result_queue);
        if (n == 0) {
            struct timespec pause = {0, 250000};
            nanosleep(&pause, nullptr);
            continue;
        }
        for (unsigned i = 0; i < n; i++) {
            ChunkResult r;
            blocking_queue_take(&chunk_result_queue, &r);
            int index = (int)(r.chunk - chunks);
            if (!seen[index]) run.quads += r.tesselator.count;
            seen[index] = 1;
            chunk_result_free(&r);
            run.results++;
        }
    }
    run.wall_ms = now_ms() - t0;
    for (int i = 0; i < workers; i++) {
        ChunkJob stop{0, 0, nullptr};
        blocking_queue_put(&chunk_work_queue, &stop);
    }
    while (blocking_queue_count(&chunk_work_queue) > 0) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    run.worker_cpu_ms = (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu0) - (cpu_ms(CLOCK_THREAD_CPUTIME_ID) - main_cpu0);
    return run;
}

// The meshers alone on one thread, once per chunk (1024 jobs, no queues).
double mesh_only(int greedy, int ambient_occlusion, size_t* quads) {
    settings.greedy_meshing = greedy;
    settings.ambient_occlusion = ambient_occlusion;
    *quads = 0;
    double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    for (int cy = 0; cy < CHUNKS_PER_SIDE; cy++)
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            ChunkJob job{cx, cy, &chunks[cy * CHUNKS_PER_SIDE + cx]};
            ChunkResult r;
            chunk_mesh_job(&map, &job, &r);
            *quads += r.tesselator.count;
            chunk_result_free(&r);
        }
    return cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0;
}

}  // namespace

// "bench_world meshers [voxel|ao|greedy]" runs only the meshers (or one of
// them), once each: the short run to count instructions with callgrind.
int main(int argc, char** argv) {
    const bool meshers_only = argc > 1 && strcmp(argv[1], "meshers") == 0;
    app_heap_setup();  // as the client does
    log_set_level(LOG_WARN);
    long rss_start = status_kib("VmRSS:");

    // The demo map the build wrote; generated here if it is missing.
    std::vector<uint8_t> vxl;
    std::string demo = std::string(CQ_BINARY_DIR) + "/demo.vxl";
    if (FILE* f = fopen(demo.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) vxl.insert(vxl.end(), buffer, buffer + n);
        fclose(f);
    }

    // Memory of the loaded map, measured before anything else grows the heap.
    long rss_before = status_kib("VmRSS:"), hwm_before = status_kib("VmHWM:");
    map_init();
    {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        if (vxl.empty()) {
            mapgen_generate(&map, MAPGEN_DEMO_SEED);
            mapstore_write_vxl_memory(&map, vxl);
        } else {
            mapstore_create(&map, 512, 512, 64, vxl.data(), vxl.size());
        }
    }
    size_t entries = 0, bytes = store_bytes(&map, &entries);
    long rss_after = status_kib("VmRSS:"), hwm_after = status_kib("VmHWM:");
    printf("Loaded map: store %.2f MiB (geometry 2.00 MiB, %zu colour entries in %.2f MiB of lists);\n"
           "  resident set %ld -> %ld KiB (+%ld KiB), peak %ld -> %ld KiB (process start %ld KiB, VXL %zu KiB)\n",
           (double)bytes / 1048576.0, entries, (double)(bytes - map.geometry_words * 4) / 1048576.0, rss_before,
           rss_after, rss_after - rss_before, hwm_before, hwm_after, rss_start, vxl.size() / 1024);

    if (!meshers_only) vxl_figures(vxl);

    chunk_init();
    printf("Meshers alone, one thread, 1024 chunks (snapshot + mesh + tile per chunk):\n");
    const struct {
        const char* name;
        const char* arg;
        int greedy, ao;
    } meshers[] = {{"voxel, AO off", "voxel", 0, 0}, {"voxel, AO on ", "ao", 0, 1}, {"greedy       ", "greedy", 1, 0}};
    for (const auto& m : meshers) {
        if (meshers_only && argc > 2 && strcmp(argv[2], m.arg) != 0) continue;
        size_t quads;
        double best = mesh_only(m.greedy, m.ao, &quads);  // warm-up
        for (int i = 0; i < (meshers_only ? 0 : 5); i++) best = std::min(best, mesh_only(m.greedy, m.ao, &quads));
        printf("  %s  %8.2f ms CPU  %8zu quads\n", m.name, best, quads);
    }
    if (meshers_only) return 0;

    // As many workers as the client starts on the CPUs this process may use.
    int all = chunk_worker_count(chunk_usable_processors());
    printf("Remesh of all chunks through the worker pool (1088 jobs, corners queued twice):\n");
    for (const auto& m : meshers)
        for (int workers : {1, all}) {
            remesh(workers, m.greedy, m.ao);  // warm-up
            RemeshRun best{1e30, 1e30, 0, 0};
            for (int i = 0; i < 5; i++) {
                RemeshRun r = remesh(workers, m.greedy, m.ao);
                if (r.wall_ms < best.wall_ms) best = r;
            }
            printf("  %s  %2d worker%s  wall %8.2f ms  worker CPU %8.2f ms  %8zu quads\n", m.name, workers,
                   workers == 1 ? " " : "s", best.wall_ms, best.worker_cpu_ms, best.quads);
        }
    return 0;
}
