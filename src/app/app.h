// Process start-up, the frame loop and shutdown. app_main is the whole
// program: it prepares the working directories and the log file, loads the
// configuration, opens the window and its OpenGL context, initialises every
// subsystem in a fixed order, handles the command line and runs the frame loop
// until the window is closed. An exit handler closes the network and the
// windowing library on every normal exit.
//
// Everything here runs on the main thread. The clock (base/clock.h) reads the
// windowing library's timer once start-up has initialised it.
#pragma once

#include "base/clock.h"
#include "base/version.h"

struct GLFWwindow;

// The one window; read by the input callbacks and the frame code.
extern GLFWwindow* app_window;

// The process's heap settings: freed memory stays in the heap instead of
// going back to the system at once (the frame's allocations then cost no page
// faults). First thing at start-up, before any thread; every benchmark of
// client code sets its process up with it too.
void app_heap_setup();

// Loads the settings and key bindings from `path` (config_reload; null: its
// config_path()) and applies the volume to the sound output, as start-up does.
void app_load_config(const char* path = nullptr);

// Registers every hook through which a lower layer tells a higher one: the
// falling pieces' sounds, debris and mesh release, the physics' player sounds
// and eye height and the grenades' step, the renderer's questions to the
// current screen and the font cache's drop on resize. Start-up's first step
// of the subsystems; tests that run those paths call it too. Calling it again
// changes nothing.
void app_wire_hooks();

// The server address of a command-line argument: the argument without its
// first character ("-tqn://1.2.3.4:32887"), or the whole argument when it is
// a link itself ("tqn://1.2.3.4:32887", as the desktop's handler passes it).
const char* app_address_argument(const char* arg);

// Runs the program; returns the process exit code when the window is closed.
// Ends the process itself on --help (0) and on fatal start-up failures (1).
int app_main(int argc, char** argv);

// ---------------------------------------------------------------- frame timing

// The fixed physics step, 1/60 s.
constexpr double APP_FIXED_STEP = 1.0 / 60.0;

// The frame loop's clock state. The accumulators are never reset: while no
// world screen is current they keep their values, and simulation resumes from
// them.
struct FrameTimer {
    float frame_start;            // clock reading at the top of the current frame
    double fixed_accumulator;     // time not yet consumed by fixed steps
    double variable_accumulator;  // time not yet consumed by variable steps
};

// How many steps a frame runs, in the order fixed steps first, then variable
// steps of variable_step seconds each.
struct FrameSteps {
    int fixed;
    int variable;
    double variable_step;  // min(dt, APP_FIXED_STEP)
};

// Adds dt to both accumulators and consumes the steps they hold. A dt of 0 (or
// less) runs no variable step.
FrameSteps frame_timer_advance(FrameTimer* timer, double dt);

// fps for a frame of dt seconds: 1/dt truncated, saturated at the int range so
// that a dt of 0 gives the largest int.
int frame_fps(double dt);

// Frame-cap sleep for `vsync` > 1: the seconds still to wait when `elapsed`
// seconds of the 1/vsync period have passed; 0 when none.
double frame_cap_wait(int vsync, double elapsed);
