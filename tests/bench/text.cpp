// CPU time of one screenful of text (60 rows of 80 characters, both fonts)
// at 800 x 600 and 1920 x 1080, the glyph batches it takes and the bakes done
// while timing (none: each size is baked once, before the timed frames).
//   scripts/xvfb build/release/bench_text [frames]
#include "text_screen.h"

#include <cstdlib>

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    GLFWwindow* window = bench_open_2d_window(1920, 1080);
    if (!window) return 1;
    printf("text screen: 60 rows x 80 characters, %d frames, %s\n", frames, gl_string(GL_RENDERER));
    printf("%-10s %5s %7s %6s %6s %12s %13s %8s\n", "screen", "size", "glyphs", "draws", "bakes",
           "thread_cpu_ms", "process_cpu_ms", "wall_ms");
    const int sizes[2][2] = {{800, 600}, {1920, 1080}};
    for (const auto& s : sizes) {
        int glyphs = 0;
        // The first frame at a size bakes its fonts; the timed ones must not.
        bench_begin_2d(s[0], s[1]);
        bench_draw_text_screen(s[1], 60);
        int bakes_before = font_bake_count();
        int draws_before = font_draw_count();
        BenchFigures f = bench_frames(frames, [&] {
            bench_begin_2d(s[0], s[1]);
            glyphs = bench_draw_text_screen(s[1], 60);
        });
        int timed = frames + 5;
        printf("%4dx%-5d %5d %7d %6.1f %6d %12.3f %13.3f %8.3f\n", s[0], s[1], font_ui_size(), glyphs,
               static_cast<double>(font_draw_count() - draws_before) / timed, font_bake_count() - bakes_before,
               f.thread_cpu_ms, f.process_cpu_ms, f.wall_ms);
        fflush(stdout);
    }
    glfwTerminate();
    return 0;
}
