// Shared pieces of the 2D benchmarks: a hidden GL window over the built asset
// tree, per-frame CPU clocks, and a screenful of text as the menu screens
// draw it (one font_render call per row, the UI text size of the window
// height), a server-browser frame and an in-game 2D pass, both drawn
// through the screen framework.
#pragma once

#include "render/gl.h"  // GLEW before GLFW's own GL header

#include <GLFW/glfw3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/config.h"
#include "base/log.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "ui/screen.h"
#include "ui/menu.h"
#include "ui/uikit.h"

// Opens a hidden window of the largest size the benchmark draws at, makes the
// context current, moves into the asset tree and starts fonts and textures.
inline GLFWwindow* bench_open_2d_window(int width, int height) {
    app_heap_setup();  // as the client does
    log_set_level(LOG_WARN);
    config_default_settings(&settings);
    if (!glfwInit()) {
        fprintf(stderr, "no display (run under scripts/xvfb)\n");
        return nullptr;
    }
    clock_set_source(glfwGetTime);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, "2D benchmark", nullptr, nullptr);
    if (!window) {
        fprintf(stderr, "no window\n");
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glewInit();
    if (chdir(CQ_BINARY_DIR "/resources") != 0) {
        fprintf(stderr, "no asset tree in %s/resources\n", CQ_BINARY_DIR);
        return nullptr;
    }
    font_init();
    texture_init();
    return window;
}

inline double bench_clock_ms(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Starts a 2D frame of xres x yres in the lower-left corner of the window.
inline void bench_begin_2d(int xres, int yres) {
    settings.xres = xres;
    settings.yres = yres;
    glViewport(0, 0, xres, yres);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    matrix_setup_2d(static_cast<float>(xres), static_cast<float>(yres));
}

// `rows` lines of 80 characters spread over the window height at the UI text
// size, alternating the two fonts row by row. Returns the glyphs drawn.
inline int bench_draw_text_screen(int yres, int rows) {
    static const char* const lines[4] = {
        "Server 12  tqn://127.0.0.1:32887   Capture the intel   20/32   48 ms   Map: dam",
        "Settings: render distance 128, fog smooth, vsync 60, mouse speed 0.30, volume 10",
        "Player_one killed Player_two (Headshot)  Blue 10 - 7 Green  territories A3 B4 C5",
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 !?.,:;+-*/()[]",
    };
    const float size = static_cast<float>(font_ui_size());
    const float step = static_cast<float>(yres) / static_cast<float>(rows);
    int glyphs = 0;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int r = 0; r < rows; r++) {
        font_type = r & 1;
        const char* line = lines[r & 3];
        font_render(line, 8.0f, static_cast<float>(yres) - step * static_cast<float>(r), size);
        glyphs += static_cast<int>(strlen(line));
    }
    font_type = 0;
    return glyphs;
}

struct BenchFigures {
    double thread_cpu_ms;   // median per frame, this thread (the program's own work)
    double process_cpu_ms;  // median per frame, every thread (with the software rasteriser's)
    double wall_ms;         // median per frame, glFinish included
};

inline double bench_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One timed frame: this thread's CPU up to the end of `frame`, every
// thread's CPU and the wall time up to glFinish's return.
template <typename Frame>
BenchFigures bench_time_frame(Frame&& frame) {
    double t0 = bench_clock_ms(CLOCK_THREAD_CPUTIME_ID);
    double p0 = bench_clock_ms(CLOCK_PROCESS_CPUTIME_ID);
    double w0 = bench_clock_ms(CLOCK_MONOTONIC);
    frame();
    double t1 = bench_clock_ms(CLOCK_THREAD_CPUTIME_ID);
    glFinish();
    double p1 = bench_clock_ms(CLOCK_PROCESS_CPUTIME_ID);
    double w1 = bench_clock_ms(CLOCK_MONOTONIC);
    return {t1 - t0, p1 - p0, w1 - w0};
}

// Runs `frame` `count` times (after a few untimed ones) and returns medians.
template <typename Frame>
BenchFigures bench_frames(int count, Frame&& frame) {
    for (int i = 0; i < 5; i++) {
        frame();
        glFinish();
    }
    std::vector<double> thread_ms, process_ms, wall_ms;
    for (int i = 0; i < count; i++) {
        BenchFigures f = bench_time_frame(frame);
        thread_ms.push_back(f.thread_cpu_ms);
        process_ms.push_back(f.process_cpu_ms);
        wall_ms.push_back(f.wall_ms);
    }
    return {bench_median(thread_ms), bench_median(process_ms), bench_median(wall_ms)};
}

// A server-browser frame as the menu screens draw it: the common frame and a
// table of `rows` servers (six cells a row, the flag among them) laid out by
// the UI kit; the screen framework runs the UI frame and draws its command
// list.

inline int bench_browser_rows = 60;

inline void bench_browser_render(UiContext* ui, float, float) {
    if (!menu_begin(ui, MENU_TAB_SERVERS, "1234 players on 60 servers")) return;
    const int fill[1] = {-1};
    ui_layout_row(ui, 1, fill, -1);
    ui_begin_panel(ui, "Servers");
    UiContainer* panel = ui_current_container(ui);
    int w = panel->body.w;
    const int widths[6] = {static_cast<int>(0.12f * w), 20, static_cast<int>(0.418f * w) - 20,
                           static_cast<int>(0.22f * w), static_cast<int>(0.117f * w), -1};
    char text[64];
    for (int r = 0; r < bench_browser_rows; r++) {
        ui_layout_row(ui, 6, widths, 0);
        ui_push_id(ui, &r, sizeof r);
        snprintf(text, sizeof text, "%i/32", r % 33);
        ui_label(ui, text);
        ui_draw_icon(ui, 64 + (r * 7) % 251, ui_layout_next(ui), {255, 255, 255, 255});
        snprintf(text, sizeof text, "Cubequarrier server number %i", r);
        ui_label(ui, text);
        ui_label(ui, r & 1 ? "hallway" : "island_fortress");
        ui_label(ui, r & 1 ? "ctf" : "tc");
        snprintf(text, sizeof text, "%ims", 20 + 7 * r);
        ui_label(ui, text);
        ui_pop_id(ui);
    }
    ui_end_panel(ui);
    menu_end(ui);
}

inline Screen bench_browser_screen = {nullptr, nullptr, bench_browser_render, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, screen_menu_icons, false, false,
                                   nullptr};

// The in-game 2D pass with `lines` lines of chat and kill feed in the second
// font at the HUD's text size, drawn through the screen framework.
inline int bench_ingame_lines = 20;

inline void bench_ingame_render(UiContext*, float, float scale_y) {
    static const char* const lines[4] = {
        "Player_one: anyone got the intel? going through the tunnel left",
        "Player_two killed Player_three (Headshot)",
        "Blue team captured the intel!  Blue 4 - 2 Green",
        "Player_four: need blocks at the bridge, green team is coming",
    };
    const float size = 8.0f * scale_y;
    font_type = 1;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < bench_ingame_lines; i++)
        font_render(lines[i & 3], 11.0f * scale_y, static_cast<float>(settings.yres) - 100.0f - i * size * 1.5f,
                    size);
    font_type = 0;
}

inline Screen bench_ingame_screen = {nullptr, nullptr, bench_ingame_render, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, true, false, nullptr};
