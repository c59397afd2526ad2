/*
 * Drives the frame timer with chosen frame times and checks how many fixed and variable steps each
 * frame yields. Time that does not fill a step stays in the timer's accumulators for the next
 * frame, so the tests look at totals over several calls.
 */
#include <gtest/gtest.h>

#include <climits>

#include "app/app.h"

namespace {

TEST(FrameTimer, FastFramesRunOneVariableStepAndOccasionalFixedSteps) {
    FrameTimer timer{0, 0, 0};
    const double dt = 1.0 / 144.0;
    int fixed = 0;
    for (int frame = 0; frame < 144; frame++) {
        FrameSteps steps = frame_timer_advance(&timer, dt);
        EXPECT_EQ(steps.variable, 1) << frame;
        EXPECT_DOUBLE_EQ(steps.variable_step, dt);
        EXPECT_LE(steps.fixed, 1);
        fixed += steps.fixed;
    }
    EXPECT_NEAR(fixed, 60, 1);  // one second of frames
}

TEST(FrameTimer, SlowFrameCatchesUpInWholeSteps) {
    FrameTimer timer{0, 0, 0};
    FrameSteps steps = frame_timer_advance(&timer, 0.05);
    // Three of each; rounding may move one step to the next frame.
    EXPECT_GE(steps.fixed, 2);
    EXPECT_GE(steps.variable, 2);
    EXPECT_DOUBLE_EQ(steps.variable_step, APP_FIXED_STEP);
    // A tiny extra frame pushes out the step that rounding may have held back: 0.05 s holds three
    // steps of 1/60 s.
    FrameSteps next = frame_timer_advance(&timer, 0.0001);
    EXPECT_EQ(steps.fixed + next.fixed, 3);
    EXPECT_LT(timer.fixed_accumulator, APP_FIXED_STEP);

    // The first frame's dt is the whole time since start-up: no cap on catch-up.
    FrameTimer first{0, 0, 0};
    FrameSteps catch_up = frame_timer_advance(&first, 10.0);
    EXPECT_NEAR(catch_up.fixed, 600, 1);
    EXPECT_NEAR(catch_up.variable, 600, 1);
}

TEST(FrameTimer, ZeroFrameRunsNoStepAndKeepsTheAccumulators) {
    FrameTimer timer{0, 0.01, 0.005};
    FrameSteps steps = frame_timer_advance(&timer, 0.0);
    EXPECT_EQ(steps.fixed, 0);
    EXPECT_EQ(steps.variable, 0);
    EXPECT_DOUBLE_EQ(timer.fixed_accumulator, 0.01);
    EXPECT_DOUBLE_EQ(timer.variable_accumulator, 0.005);
}

TEST(FrameTimer, FpsAndFrameCap) {
    // The rate is cut, not rounded: 59.5 gives 59. Rates too large for an int become INT_MAX.
    EXPECT_EQ(frame_fps(1.0 / 59.5), 59);
    EXPECT_EQ(frame_fps(0.5), 2);
    EXPECT_EQ(frame_fps(0.0), INT_MAX);
    EXPECT_EQ(frame_fps(1e-12), INT_MAX);

    EXPECT_EQ(frame_cap_wait(0, 0.0), 0);
    // Caps of 0 and 1 both give no wait.
    EXPECT_EQ(frame_cap_wait(1, 0.0), 0);
    EXPECT_DOUBLE_EQ(frame_cap_wait(120, 0.002), 1.0 / 120 - 0.002);
    // The frame took 0.01 s, longer than the 1/120 s allowed, so the wait is 0 and not negative.
    EXPECT_EQ(frame_cap_wait(120, 0.01), 0);
}

}  // namespace
