// The program's clock and frame rate. window_time reads the source that
// start-up sets once the windowing library is initialised (its timer: seconds
// since its initialisation); before that, and in programs without a window,
// it reads 0. fps is written by the frame loop.
//
// window_time may be read from any thread; the source is set on the main
// thread at start-up.
#pragma once

// Seconds from the clock's source as a 32-bit float; the program's only clock.
float window_time();

// Sets the clock's source (null: the clock reads 0 again).
void clock_set_source(double (*source)());

// Integer part of 1/dt of the last frame.
extern int fps;
