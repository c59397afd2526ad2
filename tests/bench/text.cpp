// CPU time of one screenful of text (60 rows of 80 characters, both fonts),
// of one server-browser frame (the menu frame and 60 table rows through the UI
// kit and the screen framework) and of the in-game 2D pass with 20 lines of
// text, at 800 x 600 and 1920 x 1080; the glyph batches each takes and the
// bakes done while timing (none: each size is baked once, before the timed
// frames).
//   scripts/xvfb build/release/bench_text [frames]
#include "text_screen.h"

#include <cstdlib>

namespace {

struct Row {
    const char* name;
    void (*frame)(int xres, int yres);
};

int text_glyphs = 0;

void text_frame(int, int yres) {
    text_glyphs = bench_draw_text_screen(yres, 60);
}

void browser_frame(int xres, int yres) {
    screen_current = &bench_browser_screen;
    screen_render_2d(xres, yres);
}

void ingame_frame(int xres, int yres) {
    screen_current = &bench_ingame_screen;
    screen_render_2d(xres, yres);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    GLFWwindow* window = bench_open_2d_window(1920, 1080);
    if (!window) return 1;
    static UiContext browser_ui;
    bench_browser_screen.ui = &browser_ui;
    screen_change(&bench_browser_screen);

    printf("2D screens, %d frames, %s\n", frames, gl_string(GL_RENDERER));
    printf("  text: 60 rows x 80 characters; browser: menu frame + 60 server rows; ingame: 20 lines\n");
    printf("%-8s %-10s %5s %6s %6s %12s %13s %8s\n", "screen", "size", "font", "draws", "bakes",
           "thread_cpu_ms", "process_cpu_ms", "wall_ms");
    const Row rows[3] = {{"text", text_frame}, {"browser", browser_frame}, {"ingame", ingame_frame}};
    const int sizes[2][2] = {{800, 600}, {1920, 1080}};
    for (const Row& row : rows) {
        for (const auto& s : sizes) {
            // The first frame at a size bakes its fonts; the timed ones must not.
            bench_begin_2d(s[0], s[1]);
            row.frame(s[0], s[1]);
            int bakes_before = font_bake_count();
            int draws_before = font_draw_count();
            BenchFigures f = bench_frames(frames, [&] {
                bench_begin_2d(s[0], s[1]);
                row.frame(s[0], s[1]);
            });
            int timed = frames + 5;
            printf("%-8s %4dx%-5d %5d %6.1f %6d %12.3f %13.3f %8.3f\n", row.name, s[0], s[1], font_ui_size(),
                   static_cast<double>(font_draw_count() - draws_before) / timed,
                   font_bake_count() - bakes_before, f.thread_cpu_ms, f.process_cpu_ms, f.wall_ms);
            fflush(stdout);
        }
    }
    printf("text screen glyphs per frame: %d\n", text_glyphs);
    glfwTerminate();
    return 0;
}
