#include "app/app.h"

#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "render/gl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CQ_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif
#endif
#ifndef CQ_LEAK_CHECK
#define CQ_LEAK_CHECK 0
#endif

#include <GLFW/glfw3.h>

#include "app/userdirs.h"
#include "base/assets.h"
#include "base/config.h"
#include "base/file.h"
#include "net/hosting.h"
#include "base/log.h"
#include "app/window.h"
#include "audio/sound.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/player.h"
#include "game/session.h"
#include "game/tracer.h"
#include "net/demo.h"
#include "net/handlers.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "net/ping.h"
#include "game/hitbox.h"
#include "render/effects_draw.h"
#include "render/font.h"
#include "render/meshbuffer.h"
#include "render/model.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "render/worldsplit.h"
#include "ui/browser.h"
#include "ui/screen.h"
#include "ui/ingame.h"
#include "ui/serverlist.h"
#include "world/chunk.h"
#include "world/map.h"

GLFWwindow* app_window = nullptr;

namespace {

const char* const working_directories[] = {"logs", "cache", "screenshots", "vxl"};

FrameTimer frame_timer = {0.0f, 0.0, 0.0};

void on_glfw_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description ? description : "");
    // Wait for the user to read it; without a console there is nobody to wait for.
    if (isatty(STDIN_FILENO)) getchar();
}

void on_exit() {
    // What the recording buffered reaches the file.
    demo_record_stop();
    hosting_stop();
    ping_shutdown();
    network_shutdown();
    worldsplit_shutdown();
#if CQ_LEAK_CHECK
    // Closing the display unloads the graphics driver, after which leak
    // reports cannot name the driver's allocations; check while it is loaded.
    // The check stops every thread to scan it, which can crash the checker
    // when a thread is starting or ending meanwhile: our own threads that
    // come and go are stopped first.
    __lsan_do_leak_check();
#endif
    glfwTerminate();
}

void make_working_directories() {
    for (const char* dir : working_directories) {
        if (!directory_exists(dir)) mkdir(dir, 0755);
    }
}

void open_log_file(time_t now) {
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    if (strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local) == 0) return;
    FILE* file = fopen(name, "a");
    if (file) log_set_file(file);
}

void back_to_serverlist() {
    screen_change(&screen_serverlist);
}

// While a demo plays, Space pauses, + and - (and the wheel) change the speed;
// the key is taken, press or release, before the bindings see it.
bool demo_key(int key, int action) {
    int control = -1;
    if (key == GLFW_KEY_SPACE) control = DEMO_PAUSE;
    if (key == GLFW_KEY_EQUAL || key == GLFW_KEY_KP_ADD) control = DEMO_FASTER;
    if (key == GLFW_KEY_MINUS || key == GLFW_KEY_KP_SUBTRACT) control = DEMO_SLOWER;
    if (control < 0 || !demo_playing()) return false;
    if (action == GLFW_PRESS) demo_play_control(control);
    return true;
}

bool demo_scroll(double offset) {
    if (!demo_playing()) return false;
    if (offset > 0) demo_play_control(DEMO_FASTER);
    if (offset < 0) demo_play_control(DEMO_SLOWER);
    return true;
}

// A demo's state data shows the game as it was: no team menu.
void state_arrived() {
    if (!demo_playing()) ingame_team_menu_open();
}

// Step 17 of start-up: the fixed OpenGL state, then each subsystem in order.
void init_subsystems() {
    app_wire_hooks();
    gl_fixed_state();

    map_init();
    // Scratch tesselator.
    map_falling_init();

    app_opengl2 = gl_major_version(gl_string(GL_VERSION)) > 1;
    renderer_init();

    font_init();
    players_reset();
    particle_init();
    effects_draw_init();
    network_init();
    // The browser hears LAN answers from the first broadcast on.
    ping_set_callback(serverlist_ping_result);
    if (ping_init()) ping_start();
    // Models.
    kv6_init();
    hitbox_init();
    texture_init();
    sound_init();
    tracer_init();
    // Screens: the network goes back to the server list when the server
    // ends the connection, and opens the team menu once the state arrives.
    screen_init();
    network_set_disconnect_hook(back_to_serverlist);
    maptransfer_set_state_hook(state_arrived);
    // Demos: recorded from what the network receives, played back through
    // the same dispatch; the player's keys reach them first.
    demo_init();
    demo_set_end_hook(back_to_serverlist);
    window_set_record_demo_hook(demo_record_toggle);
    window_set_input_filter({demo_key, demo_scroll});
    screen_change(&screen_serverlist);
    chunk_init();
    chunk_start_workers();
    grenade_init();
}

void print_usage() {
    log_info("Usage: client                     [server browser]");
    log_info("       client -tqn://<ip>:<port>  [custom address]");
    log_info("       client tqn://<ip>:<port>   [a link to join]");
    log_info("       client <map.vxl>           [view a map file]");
    log_info("       client <demo.cqd>          [play a demo file]");
}

bool is_regular_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// A name ending in ".vxl" or ".cqd" (any case) is meant as a file, never as
// a server address.
bool names_a_file(const char* arg) {
    size_t n = strlen(arg);
    return n >= 4 && (strcasecmp(arg + n - 4, ".vxl") == 0 || strcasecmp(arg + n - 4, ".cqd") == 0);
}

}  // namespace

const char* app_address_argument(const char* arg) {
    // A desktop's link handler passes the link itself ("tqn://..."); the
    // command line's own form is the address after one character.
    if (strncmp(arg, "tqn://", 6) == 0) return arg;
    return arg[0] ? arg + 1 : arg;
}

namespace {

void handle_command_line(int argc, char** argv) {
    if (argc < 2) return;
    const char* arg = argv[1];
    if (ingame_join_local_map(arg)) return;
    const char* address = app_address_argument(arg);
    if (!network_connect(address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", address);
    screen_change(&screen_ingame);
}

// A server named on the command line is connected to at once: the server
// sends its map while the window, the context and the assets are made. Only
// where step 20 will connect: not for "--help" or a file to open.
void open_early_connection(int argc, char** argv) {
    if (argc < 2 || is_regular_file(argv[1])) return;
    network_open_early(app_address_argument(argv[1]));
}

void sleep_seconds(double seconds) {
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    nanosleep(&wait, nullptr);
}

void run_frame() {
    float now = window_time();
    double dt = static_cast<double>(now) - static_cast<double>(frame_timer.frame_start);
    frame_timer.frame_start = window_time();

    // Simulation runs while the current screen shows the world: fixed steps of
    // players and grenades, then variable steps of orientation smoothing,
    // camera, tracers, particles and falling blocks.
    if (screen_draws_world()) {
        FrameSteps steps = frame_timer_advance(&frame_timer, dt);
        for (int i = 0; i < steps.fixed; i++) physics_step(now);
        float step = static_cast<float>(steps.variable_step);
        for (int i = 0; i < steps.variable; i++) {
            players_smooth_orientation(step);
            camera_update(step, now);
            tracers_update(step, now);
            particles_update(step, now);
            falling_blocks_update(step, now);
        }
    }

    frame_render();

    if (sound_enabled) sound_update(camera_sound_listener(), players_sound_locate);
    network_update();
    demo_update();
    maptransfer_update();
    log_flush_suppressed();

    window_frame_drawn();
    glfwSwapBuffers(app_window);
    window_poll_events();

    if (settings.vsync > 1) {
        double wait = frame_cap_wait(settings.vsync, static_cast<double>(window_time() - frame_timer.frame_start));
        if (wait > 0) sleep_seconds(wait);
    }
    fps = frame_fps(dt);
}

}  // namespace

void app_load_config(const char* path) {
    config_reload(path);
    // Before sound_init this does nothing; sound then starts at the volume.
    sound_set_volume(settings.vol);
}

void app_wire_hooks() {
    // The world's falling pieces: sounds and debris are the game's, the
    // uploaded mesh the renderer's.
    map_set_falling_hooks({effects_falling_sound, effects_falling_debris, mesh_buffer_release});
    // The movement physics: player sounds, the camera's eye, then the
    // grenades' step.
    physics_set_hooks({effects_player_sound, effects_local_eye_height, grenades_step});
    // The frame asks the current screen what to draw.
    renderer_set_screen_hooks({screen_draws_world, screen_draws_first_person, screen_render_3d, screen_render_2d});
    // The font sizes follow the window height.
    window_add_resize_hook([](int, int) { font_cache_drop(); });
    // A new session forgets what the higher layers kept of the last one: the
    // HUD's death, damage and capture, the game-mode record, the menus.
    session_add_reset_hook(handlers_session_reset);
    session_add_reset_hook(maptransfer_session_reset);
    session_add_reset_hook(ingame_session_reset);
}

FrameSteps frame_timer_advance(FrameTimer* timer, double dt) {
    FrameSteps steps = {0, 0, dt < APP_FIXED_STEP ? dt : APP_FIXED_STEP};
    timer->fixed_accumulator += dt;
    timer->variable_accumulator += dt;
    while (timer->fixed_accumulator >= APP_FIXED_STEP) {
        timer->fixed_accumulator -= APP_FIXED_STEP;
        steps.fixed++;
    }
    // A zero step would never use up the accumulator.
    if (steps.variable_step > 0) {
        while (timer->variable_accumulator >= steps.variable_step) {
            timer->variable_accumulator -= steps.variable_step;
            steps.variable++;
        }
    }
    return steps;
}

int frame_fps(double dt) {
    double rate = 1.0 / dt;
    if (!(rate < static_cast<double>(INT_MAX))) return INT_MAX;
    if (rate < 0) return 0;
    return static_cast<int>(rate);
}

double frame_cap_wait(int vsync, double elapsed) {
    if (vsync <= 1) return 0;
    double period = 1.0 / vsync;
    return elapsed < period ? period - elapsed : 0;
}

void app_heap_setup() {
    // glibc gives memory at the top of the heap back to the system as soon as
    // 128 KiB are free there, and serves blocks from 128 KiB up with their own
    // mappings. The GL driver frees and takes megabytes every frame, so each
    // frame paid about a thousand page faults. Up to 64 MiB stay in the heap.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The threads keep a heap each (M_ARENA_MAX is left alone): with two
    // heaps for seven meshing workers a remesh of the whole map took 1.5 to
    // 2 times as long, waiting on the heaps' locks.
}

int app_main(int argc, char** argv) {
    app_heap_setup();
    log_set_level(LOG_INFO);
    // The usage needs nothing of the game: no directory, window, sound or
    // thread is made for it.
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        print_usage();
        exit(0);
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        printf("cubequarrier %s\n", APP_VERSION);
        exit(0);
    }
    config_default_settings(&settings);
    // An installed game keeps the player's files in the XDG directories: the
    // working directory changes before anything is written.
    userdirs_setup(argc, argv);
    make_working_directories();

    time_t now = time(nullptr);
    open_log_file(now);
    srand(static_cast<unsigned>(now));
    log_info("Game started!");
    userdirs_log();

    if (argc >= 2 && names_a_file(argv[1]) && !is_regular_file(argv[1])) {
        log_error("No such map or demo file: %s", argv[1]);
        exit(1);
    }
    if (!assets_locate()) exit(1);

    app_load_config();
    open_early_connection(argc, argv);

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        log_fatal("GLFW3 init failed");
        exit(1);
    }
    clock_set_source(glfwGetTime);

    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if (settings.multisamples > 0) glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    // A size from config.ini that fits no monitor would leave the window
    // (and its settings screen) out of reach.
    int fit_width = settings.xres, fit_height = settings.yres;
    if (window_fit_to_monitor(&settings.xres, &settings.yres))
        log_warn("Window size %ix%i does not fit the monitor, using %ix%i", fit_width, fit_height, settings.xres,
                 settings.yres);

    char window_title[64];
    snprintf(window_title, sizeof window_title, "Cubequarrier %s", APP_VERSION);
    app_window = glfwCreateWindow(settings.xres, settings.yres, window_title,
                                  settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    if (!app_window) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode) glfwSetWindowPos(app_window, (mode->width - settings.xres) / 2, (mode->height - settings.yres) / 2);
    glfwShowWindow(app_window);
    glfwMakeContextCurrent(app_window);

    window_init(app_window);
    if (glfwRawMouseMotionSupported()) glfwSetInputMode(app_window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);

    if (glewInit() != GLEW_OK) log_error("Could not load extended OpenGL functions!");

    log_info("Vendor: %s", gl_string(GL_VENDOR));
    log_info("Renderer: %s", gl_string(GL_RENDERER));
    log_info("Version: %s", gl_string(GL_VERSION));

    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    gl_clear_errors();

    // From here on start-up builds what the packet handlers use: packets of
    // the early connection wait for the main thread.
    network_early_hold();
    init_subsystems();
    // After the fixed GL state: the world pass's strip contexts (if any) are
    // made beside the window's.
    worldsplit_init(app_window);
    atexit(on_exit);

    if (settings.vsync == 0 || settings.vsync == 1)
        glfwSwapInterval(settings.vsync);
    else if (settings.vsync > 1)
        glfwSwapInterval(0);

    handle_command_line(argc, argv);

    while (!glfwWindowShouldClose(app_window)) run_frame();
    return 0;
}
