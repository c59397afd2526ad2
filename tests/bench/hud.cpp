// CPU time of the in-game screen's own 2D layer (screen_ingame.render_2d) in a
// busy moment: 32 players on the scoreboard (held Tab), six fresh chat lines
// and six kill-feed lines, the minimap, the palette, health and ammunition,
// at 800 x 600 and 1920 x 1080; then the same with the large map instead of
// the minimap. Fonts are baked before the timed frames.
//   scripts/xvfb build/release/bench_hud [frames]
#include "text_screen.h"

#include <cstdlib>

#include "app/window.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/tracer.h"
#include "net/maptransfer.h"
#include "game/chat.h"
#include "ui/screen.h"
#include "ui/ingame.h"

namespace {

void busy_game() {
    players_reset();
    camera_reset();
    tracer_init();
    camera.mode = CAMERA_FIRST_PERSON;
    camera.pos = {256, 40, 256};
    local_player_id = 0;
    snprintf(teams[0].name, sizeof teams[0].name, "Blue");
    snprintf(teams[1].name, sizeof teams[1].name, "Green");
    teams[0].colour[2] = 255;
    teams[1].colour[1] = 255;
    for (int i = 0; i < 32; i++) {
        Player* p = &players[i];
        p->connected = p->alive = 1;
        p->team = (int8_t)(i & 1);
        p->kills = 31 - i;
        p->pos = {200.0f + 4.0f * (float)i, 40, 230.0f + (float)i};
        p->orientation = {1, 0, 0};
        snprintf(p->name, sizeof p->name, "Player_%02d", i);
    }
    players[0].held_tool = TOOL_BLOCK;
    for (int i = 0; i < 6; i++) {
        chat_add(0, CHAT_WHITE, "Player_07 (Blue): anyone got the intel? going through the tunnel");
        chat_add(1, CHAT_RED, "Player_02 killed Player_03 (Headshot)");
    }
    action_pressed[ACTION_VIEW_SCORE] = 1;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
    GLFWwindow* window = bench_open_2d_window(1920, 1080);
    if (!window) return 1;
    busy_game();
    printf("in-game 2D layer: scoreboard of 32, 6 chat + 6 kill-feed lines, %d frames, %s\n", frames,
           gl_string(GL_RENDERER));
    printf("%-9s %-10s %13s %14s %8s\n", "map", "screen", "thread_cpu_ms", "process_cpu_ms", "wall_ms");
    const int sizes[2][2] = {{800, 600}, {1920, 1080}};
    // minimap, large map, and the minimap without the scoreboard.
    for (int kind = 0; kind < 3; kind++) {
        int large = kind == 1;
        action_pressed[ACTION_VIEW_MAP] = large;
        action_pressed[ACTION_VIEW_SCORE] = kind != 2;
        for (const auto& s : sizes) {
            auto frame = [&] {
                bench_begin_2d(s[0], s[1]);
                screen_ingame.render_2d(nullptr, (float)s[0] / 800.0f, (float)s[1] / 600.0f);
            };
            frame();
            BenchFigures f = bench_frames(frames, frame);
            printf("%-9s %4dx%-5d %13.3f %14.3f %8.3f\n", kind == 1 ? "large" : kind ? "no-score" : "minimap", s[0], s[1],
                   f.thread_cpu_ms, f.process_cpu_ms, f.wall_ms);
            fflush(stdout);
        }
    }
    glfwTerminate();
    return 0;
}
