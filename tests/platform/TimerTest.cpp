/*
 * Tests plat::Timer in two modes. With a fixed frame time, each GetElapsedTime call returns that
 * step and advances the absolute time by it; with a frame time of 0, the elapsed time is measured
 * on the monotonic clock between queries. A last test checks how FixedFrameTimeFromEnvironment
 * parses the environment variable.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Timer, FixedFrameTimeGivesTheSameElapsedTimeEveryFrame) {
    plat::Timer timer(0.025);
    EXPECT_DOUBLE_EQ(timer.GetAbsoluteTime(), 0.0);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_DOUBLE_EQ(timer.GetElapsedTime(), 0.025);
        EXPECT_DOUBLE_EQ(timer.GetAbsoluteTime(), 0.025 * i);
    }
    timer.Reset();
    EXPECT_DOUBLE_EQ(timer.GetAbsoluteTime(), 0.0);
}

TEST(Timer, RealClockElapsedTimeIsTheTimeBetweenQueries) {
    plat::Timer timer(0.0);
    double before = plat::MonotonicSeconds();
    // The first query marks the start, so the next one measures only the busy wait below.
    timer.GetElapsedTime();
    // Spins until at least 0.02 s of monotonic time has passed, so the second query sees a
    // measurable interval.
    while (plat::MonotonicSeconds() - before < 0.02) {
    }
    double elapsed = timer.GetElapsedTime();
    EXPECT_GT(elapsed, 0.0);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_GE(timer.GetAbsoluteTime(), before);
}

TEST(Timer, FixedFrameTimeFromTheEnvironment) {
    struct Case {
        const char* value;
        double expected;
    } cases[] = {{"0.05", 0.05}, {" 0.1 ", 0.1}, {"1e-2", 0.01}, {"0", 0.0},   {"-0.1", 0.0},
                 {"abc", 0.0},   {"0.1x", 0.0},  {"", 0.0},      {"nan", 0.0}, {"7200", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case overwrites the variable. A default-constructed Timer must read the same parsed
        // value, and every rejected string yields 0.
        setenv("VAEL_FIXED_FRAME_TIME", c.value, 1);
        EXPECT_DOUBLE_EQ(plat::FixedFrameTimeFromEnvironment(), c.expected);
        EXPECT_DOUBLE_EQ(plat::Timer().FixedFrameTime(), c.expected);
    }
    unsetenv("VAEL_FIXED_FRAME_TIME");
    EXPECT_DOUBLE_EQ(plat::FixedFrameTimeFromEnvironment(), 0.0);
}
