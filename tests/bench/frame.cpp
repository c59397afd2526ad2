// Frame time of a fixed camera flight over the demo map at 800 x 600, for the
// voxel and the greedy mesher, both fog methods, and display lists versus
// vertex buffers, with the main thread's CPU time (llvmpipe's vertex and
// triangle setup runs there), the CPU time of all threads (its rasteriser
// threads included), page faults and chunk vertices drawn per frame. Needs a display (run
// under xvfb-run -a); prints figures:
//
//   xvfb-run -a build/release/bench_frame [path/to/demo.vxl] [frames] [defaults]
#include "render/gl.h"

#include <sys/resource.h>
#include <time.h>

#include <GLFW/glfw3.h>
#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "game/camera.h"
#include "render/renderer.h"
#include "render/worldsplit.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world_gl.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Figures {
    double median_ms, p99_ms, mean_chunks;
    double mean_vertices;  // chunk vertices drawn a frame
    double cpu_median_ms;  // the main thread's CPU time, llvmpipe's vertex and triangle setup included
    double all_cpu_median_ms;  // every thread's CPU time, llvmpipe's rasteriser threads included
    double faults;         // minor page faults of the process per frame
};

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Frames of the flight as pictures: CQ_FRAME_SHOTS=dir writes ten of them per
// setting as PNG files, CQ_FRAME_COMPARE=dir compares the same frames with the
// files found there (say from another build) and prints how many pixels
// differ. The pictures are read before the frame is timed again.
struct Shots {
    const char* write_dir = std::getenv("CQ_FRAME_SHOTS");
    const char* compare_dir = std::getenv("CQ_FRAME_COMPARE");
    long compared = 0, differing = 0, missing = 0;
};
Shots shots;
// CQ_FRAME_LOG=file writes one line per timed frame (setting, frame, ms,
// main-thread and all-thread CPU ms, chunks drawn) to find which views spike.
FILE* frame_log = std::getenv("CQ_FRAME_LOG") ? fopen(std::getenv("CQ_FRAME_LOG"), "w") : nullptr;

void shot(const std::string& name) {
    if (!shots.write_dir && !shots.compare_dir) return;
    int w = settings.xres, h = settings.yres;
    std::vector<unsigned char> pixels((size_t)w * h * 4), flipped(pixels.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < h; y++)
        std::memcpy(&flipped[(size_t)y * w * 4], &pixels[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    if (shots.write_dir)
        lodepng_encode32_file((std::string(shots.write_dir) + "/" + name + ".png").c_str(), flipped.data(), w, h);
    if (shots.compare_dir) {
        unsigned char* other = nullptr;
        unsigned ow = 0, oh = 0;
        std::string path = std::string(shots.compare_dir) + "/" + name + ".png";
        if (lodepng_decode32_file(&other, &ow, &oh, path.c_str()) != 0 || (int)ow != w || (int)oh != h) {
            shots.missing++;
        } else {
            long differ = 0;
            for (size_t i = 0; i < flipped.size(); i += 4)
                differ += std::memcmp(&flipped[i], other + i, 3) != 0;
            shots.compared++;
            shots.differing += differ;
            if (differ) printf("  %s: %ld pixels differ\n", name.c_str(), differ);
        }
        free(other);
    }
}

// A circle of radius 150 around the map centre at height 45, looking ahead
// and a little down, one revolution over `frames` frames.
Figures fly(GLFWwindow* window, int frames, const std::string& label) {
    std::vector<double> times, cpu, all_cpu;
    double chunks_sum = 0, vertices_sum = 0;
    long faults = 0;
    for (int i = -30; i < frames; i++) {  // 30 warm-up frames
        double a = 2.0 * M_PI * std::max(i, 0) / frames;
        camera.mode = CAMERA_SPECTATOR;
        camera.pos = {static_cast<float>(256 + 150 * std::cos(a)), 45.0f,
                      static_cast<float>(256 + 150 * std::sin(a))};
        camera.yaw = static_cast<float>(std::fmod(-a + 2 * M_PI, 2 * M_PI));
        camera.pitch = 1.85f;
        Clock::time_point start = Clock::now();
        double cpu_start = thread_cpu_ms(), all_start = process_cpu_ms();
        long faults_start = minor_faults();
        frame_render();
        // A frame whose picture is read back waits for the rasteriser and
        // encodes a PNG: it is not timed.
        bool pictured = i >= 0 && i % (frames / 10) == 0 && (shots.write_dir || shots.compare_dir);
        if (pictured) shot(label + "_" + std::to_string(i));
        glfwSwapBuffers(window);
        glFinish();
        double ms = seconds_since(start) * 1000.0;
        double cpu_ms = thread_cpu_ms() - cpu_start, all_ms = process_cpu_ms() - all_start;
        if (i >= 0 && !pictured) {
            times.push_back(ms);
            cpu.push_back(cpu_ms);
            all_cpu.push_back(all_ms);
            faults += minor_faults() - faults_start;
            chunks_sum += renderer_chunks_drawn;
            vertices_sum += renderer_vertices_drawn;
            if (frame_log)
                fprintf(frame_log, "%s %d %.3f %.3f %.3f %d\n", label.c_str(), i, ms, cpu_ms, all_ms,
                        renderer_chunks_drawn);
        }
        glfwPollEvents();
    }
    double n = static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(all_cpu.begin(), all_cpu.end());
    return {times[times.size() / 2], times[static_cast<size_t>(n * 0.99)], chunks_sum / n, vertices_sum / n,
            cpu[cpu.size() / 2], all_cpu[all_cpu.size() / 2], (double)faults / n};
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : std::string(CQ_BINARY_DIR) + "/demo.vxl";
    int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 600;
    // "defaults": only texture fog with buffers, the client's defaults.
    bool only_buffers = argc > 3 && std::strcmp(argv[3], "defaults") == 0;
    log_set_level(LOG_WARN);
    app_heap_setup();  // as the client does

    GLFWwindow* window =
        world_gl_open(800, 600, "frame benchmark", {.opengl2_from_version = true, .visible = true});
    if (!window) return 1;
    glfwSwapInterval(0);
    settings.xres = 800;
    settings.yres = 600;
    worldsplit_init(window);

    size_t size = 0;
    uint8_t* data = file_try_load(path.c_str(), &size);
    if (!data) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        mapstore_create(&map, 512, 512, 64, data, size);
    }
    free(data);

    printf("frame flight over %s, %d frames at 800x600, %s, world pass in %d strip(s)\n", path.c_str(), frames,
           gl_string(GL_RENDERER), worldsplit_strips());
    // CQ_FRAME_STRIPS=1,3 flies each setting with the world pass in each of
    // these strip counts, alternating, twice: figures of the same conditions.
    std::vector<int> strip_counts;
    if (const char* list = std::getenv("CQ_FRAME_STRIPS")) {
        for (const char* p = list; *p;) {
            strip_counts.push_back(std::max(1, std::atoi(p)));
            while (*p && *p != ',') p++;
            if (*p == ',') p++;
        }
    }
    int rounds = strip_counts.empty() ? 1 : 2;
    printf("%-7s %-8s %-13s %6s %9s %9s %9s %9s %8s %8s %9s %10s %9s\n", "mesher", "fog", "meshes", "strips",
           "median_ms", "p99_ms", "cpu_ms", "all_cpu", "faults", "chunks", "vertices", "quads", "mesh_s");
    for (int greedy = 0; greedy < 2; greedy++) {
        for (int lists = 0; lists < 2; lists++) {
            if (!lists && !app_opengl2) continue;
            if (lists && only_buffers) continue;
            settings.greedy_meshing = greedy;
            settings.force_displaylist = lists;
            WorldMeshes meshes = world_gl_remesh();
            for (int smooth = 0; smooth < (only_buffers ? 1 : 2); smooth++) {
                settings.smooth_fog = smooth;
                std::string label = std::string(greedy ? "greedy" : "voxel") + (smooth ? "_smooth" : "_texture") +
                                    (lists ? "_lists" : "_buffers");
                for (int round = 0; round < rounds; round++) {
                    for (size_t k = 0; k < std::max<size_t>(1, strip_counts.size()); k++) {
                        if (!strip_counts.empty()) worldsplit_init(window, strip_counts[k]);
                        Figures f = fly(window, frames, label);
                        printf("%-7s %-8s %-13s %6d %9.3f %9.3f %9.3f %9.3f %8.0f %8.1f %9.0f %10ld %9.3f\n",
                               greedy ? "greedy" : "voxel", smooth ? "smooth" : "texture",
                               lists ? "display-list" : "buffer", worldsplit_strips(), f.median_ms, f.p99_ms,
                               f.cpu_median_ms, f.all_cpu_median_ms, f.faults, f.mean_chunks, f.mean_vertices,
                               meshes.quads,
                               meshes.seconds);
                        fflush(stdout);
                    }
                }
            }
        }
    }
    if (shots.compare_dir)
        printf("pictures compared with %s: %ld, %ld pixels differ in all, %ld missing\n", shots.compare_dir,
               shots.compared, shots.differing, shots.missing);
    worldsplit_shutdown();
    glfwTerminate();
    return 0;
}
