// What drawing players costs: the whole frame over the demo map with 32
// players in view against the same frame with none, for both model styles
// (cubes, also greedy-merged, and points) and both buffer modes (display
// lists, vertex buffers). Prints per-frame CPU time of the main thread (the
// program's own work and the driver's command processing; with a software
// rasteriser such as llvmpipe also its vertex pipeline), of the whole
// process, wall time, and the model draws and vertices of one frame. The
// frames with none and with 32 are measured in turn, and the added figures
// are the medians of each pair's difference, so that a change of the
// machine's load between them does not show as a cost.
//
//   scripts/xvfb build/release/bench_players [frames] [style]
//
// A style (cubes, greedy-cubes, points, no-meshes) runs that one alone.
// CQ_PLAYERS_SHOTS=dir writes the 32 players' frame of each style and buffer
// mode, drawn at a fixed time, as dir/<style>-<meshes>.png, so that two
// builds' pictures can be compared. CQ_PLAYERS_SINGLE=1 draws the models one
// by one instead of in one stream, for comparing the two in one build.
#include "render/gl.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lodepng.h>
#include <mutex>
#include <shared_mutex>

#include "app/app.h"
#include "base/config.h"
#include "base/file.h"
#include "game/camera.h"
#include "game/hitbox.h"
#include "game/player.h"
#include "net/maptransfer.h"
#include "render/model.h"
#include "render/renderer.h"
#include "text_screen.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world_gl.h"

namespace {

// 32 players of both teams on a grid 6 to 20 blocks ahead of the camera,
// walking, some crouching, holding each tool in turn.
void place_players(int count) {
    players_reset();
    Player* me = &players[0];
    me->connected = 1;
    me->alive = 1;
    me->team = 0;
    me->pos = me->render_pos = camera.pos;
    for (int i = 0; i < count; i++) {
        Player* p = &players[i + 1];
        p->connected = 1;
        p->alive = 1;
        p->team = static_cast<int8_t>(i & 1);
        p->held_tool = static_cast<uint8_t>(i % 4);
        p->weapon = static_cast<uint8_t>(i % 3);
        p->input_keys = (i % 5 == 0) ? INPUT_CROUCH : INPUT_FORWARD;
        p->velocity = {-0.1f, 0.0f, 0.0f};
        float x = camera.pos.x + 6.0f + 2.0f * static_cast<float>(i / 8);
        float z = camera.pos.z - 7.0f + 2.0f * static_cast<float>(i % 8);
        p->pos = p->render_pos = {x, camera.pos.y - 1.0f, z};
        p->orientation = p->orientation_smooth = {-1.0f, 0.0f, 0.0f};
        std::snprintf(p->name, sizeof p->name, "Player%d", i);
    }
}

// The frame with none and with `count` players, measured in turn frame by
// frame, so that a change of the machine's load meets both alike; the added
// figures are medians of each pair's difference.
struct PairFigures {
    BenchFigures none, players;
    double added_thread_ms, added_process_ms;
};

template <typename Frame>
PairFigures bench_pairs(int frames, int count, Frame&& frame) {
    for (int c : {0, count}) {
        place_players(c);
        for (int i = 0; i < 5; i++) {
            frame();
            glFinish();
        }
    }
    std::vector<double> thread[2], process[2], wall[2], added_thread, added_process;
    for (int i = 0; i < frames; i++) {
        for (int k = 0; k < 2; k++) {
            place_players(k ? count : 0);
            BenchFigures f = bench_time_frame(frame);
            thread[k].push_back(f.thread_cpu_ms);
            process[k].push_back(f.process_cpu_ms);
            wall[k].push_back(f.wall_ms);
        }
        added_thread.push_back(thread[1].back() - thread[0].back());
        added_process.push_back(process[1].back() - process[0].back());
    }
    PairFigures f;
    f.none = {bench_median(thread[0]), bench_median(process[0]), bench_median(wall[0])};
    f.players = {bench_median(thread[1]), bench_median(process[1]), bench_median(wall[1])};
    f.added_thread_ms = bench_median(added_thread);
    f.added_process_ms = bench_median(added_process);
    return f;
}

void print_figures(const char* style, const char* meshes, int count, const BenchFigures& f, double added,
                   double added_process) {
    printf("%-13s %-13s %7d %13.3f %14.3f %9.3f %12.3f %14.3f", style, meshes, count, f.thread_cpu_ms,
           f.process_cpu_ms, f.wall_ms, added, added_process);
}

void write_shot(const char* dir, const char* style, const char* meshes) {
    int w = settings.xres, h = settings.yres;
    std::vector<unsigned char> pixels((size_t)w * h * 4), flipped(pixels.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < h; y++)
        std::memcpy(&flipped[(size_t)y * w * 4], &pixels[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    std::string path = std::string(dir) + "/" + style + "-" + meshes + ".png";
    lodepng_encode32_file(path.c_str(), flipped.data(), w, h);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const char* names[3] = {"cubes", "greedy-cubes", "points"};
    kv6_stream = std::getenv("CQ_PLAYERS_SINGLE") == nullptr;
    GLFWwindow* window = bench_open_2d_window(800, 600);
    if (!window) return 1;
    // The asset tree's textures are loaded already, the generated ones with them.
    world_gl_init({.opengl2_from_version = true, .generated_textures = false});
    settings.xres = 800;
    settings.yres = 600;
    kv6_init();
    hitbox_init();
    teams[0] = {"Blue", {40, 80, 230}};
    teams[1] = {"Green", {40, 200, 60}};

    size_t size = 0;
    uint8_t* data = file_try_load(CQ_BINARY_DIR "/demo.vxl", &size);
    if (data) {
        std::unique_lock lock(map_lock);
        mapstore_free(&map);
        mapstore_create(&map, 512, 512, 64, data, size);
    }
    free(data);

    camera.mode = CAMERA_SPECTATOR;
    camera.pos = {256.0f, 50.0f, 256.0f};
    camera.yaw = 1.57075f;   // along +x
    camera.pitch = 1.75f;    // a little down

    printf("32 players in view vs none, %d frames at 800x600, %s, map %s\n", frames, gl_string(GL_RENDERER),
           data ? "demo.vxl" : "empty");
    printf("%-13s %-13s %7s %13s %14s %9s %12s %14s %8s %6s %9s\n", "style", "meshes", "players", "thread_cpu_ms",
           "process_cpu_ms", "wall_ms", "added_cpu_ms", "added_proc_ms", "rebuilds", "draws", "vertices");
    auto frame = [&] {
        frame_render();
        glfwSwapBuffers(window);
    };
    for (int style = 0; style < 3; style++) {
        if (only && std::strcmp(only, names[style]) != 0) continue;
        for (int lists = 0; lists < 2; lists++) {
            if (!lists && !app_opengl2) continue;
            int points = style == 2;
            settings.greedy_meshing = style == 1;
            settings.voxlap_models = points;
            settings.force_displaylist = lists;
            world_gl_remesh();
            kv6_release_all();
            const char* meshes = lists ? "display-list" : "buffer";
            // What one frame of each sends: meshes are built on the first
            // draw.
            long draws[2], vertices[2];
            int builds = 0;
            for (int k = 0; k < 2; k++) {
                place_players(k ? 32 : 0);
                frame_render();
                builds = kv6_builds();
                long d = kv6_draws(), v = kv6_vertices_drawn();
                frame();
                draws[k] = kv6_draws() - d;
                vertices[k] = kv6_vertices_drawn() - v;
            }
            const char* shots = std::getenv("CQ_PLAYERS_SHOTS");
            if (shots) {
                // Walk, bob and swing depend on the clock: the same moment
                // in every build.
                place_players(32);
                glfwSetTime(50.0);
                // Standing still: the legs swing with the time the frame has
                // taken so far.
                for (Player& p : players) p.velocity = {0.0f, 0.0f, 0.0f};
                frame_render();
                write_shot(shots, names[style], meshes);
                glfwSwapBuffers(window);
            }
            PairFigures f = bench_pairs(frames, 32, frame);
            print_figures(names[style], meshes, 0, f.none, 0.0, 0.0);
            printf(" %8d %6ld %9ld\n", 0, draws[0], vertices[0]);
            print_figures(names[style], meshes, 32, f.players, f.added_thread_ms, f.added_process_ms);
            printf(" %8d %6ld %9ld\n", kv6_builds() - builds, draws[1], vertices[1]);
            fflush(stdout);
        }
    }
    // The program's own share: the same passes with every model emptied, so
    // poses, matrices, lighting queries, labels and the crosshair test run
    // but no mesh reaches the driver.
    if (only && std::strcmp(only, "no-meshes") != 0) return 0;
    settings.voxlap_models = 0;
    settings.greedy_meshing = 0;
    settings.force_displaylist = 0;
    world_gl_remesh();  // chunk meshes in the buffer mode now chosen
    kv6_release_all();
    uint32_t counts[KV6_MODEL_COUNT];
    for (int i = 0; i < KV6_MODEL_COUNT; i++) counts[i] = kv6_model_at(i)->voxel_count;
    for (int i = 0; i < KV6_MODEL_COUNT; i++) kv6_model_at(i)->voxel_count = 0;
    PairFigures f = bench_pairs(frames, 32, frame);
    for (int i = 0; i < KV6_MODEL_COUNT; i++) kv6_model_at(i)->voxel_count = counts[i];
    print_figures("no-meshes", "-", 0, f.none, 0.0, 0.0);
    printf("\n");
    print_figures("no-meshes", "-", 32, f.players, f.added_thread_ms, f.added_process_ms);
    printf("\n");
    return 0;
}
