/*
 * Checks how frame time is split into fixed steps and ticks, and how drawing is paced. The
 * stepping tests feed chosen frame times through one helper that counts the callbacks, while the
 * timing record carries unspent time from frame to frame. The pacing and limiter tests pass their
 * caps and times in as plain numbers.
 */
#include <gtest/gtest.h>

#include "game/frame.h"

namespace {

struct counted {
    int fixed = 0;
    int ticks = 0;
    float last_step = 0;
};

frame_steps run(frame_timing& t, float dt, bool world, counted& c) {
    return frame_advance(
        t, dt, world, [&] { c.fixed++; },
        [&](float step) {
            c.ticks++;
            c.last_step = step;
        });
}

}  // namespace

TEST(FrameTest, StepCountsForOneFrame) {
    struct {
        float dt;
        int fixed;
        int ticks;
        float step;
    } cases[] = {
        {0.1f, 6, 6, 1.0f / 60},  // a slow frame catches up with six fixed steps and six ticks
        {0.005f, 0, 1, 0.005f},   // a fast frame: no fixed step yet, one short tick
        {1.0f / 60, 1, 1, 1.0f / 60},
        {0.0f, 0, 0, 0.0f},
    };
    for (auto& c : cases) {
        // Fresh for each row, so neither leftover time nor counts reach the next.
        frame_timing t;
        counted n;
        frame_steps s = run(t, c.dt, true, n);
        EXPECT_EQ(n.fixed, c.fixed) << c.dt;
        EXPECT_EQ(s.fixed_steps, c.fixed) << c.dt;
        EXPECT_EQ(n.ticks, c.ticks) << c.dt;
        EXPECT_FLOAT_EQ(s.tick_step, c.step) << c.dt;
    }
}

TEST(FrameTest, ShortFramesAccumulateToAFixedStep) {
    frame_timing t;
    counted n;
    for (int i = 0; i < 3; i++)
        run(t, 0.005f, true, n);
    // Three frames make 0.015 s, still under one step of 1/60 s (about 0.0167 s).
    EXPECT_EQ(n.fixed, 0);
    run(t, 0.005f, true, n);  // 0.02 s have passed
    EXPECT_EQ(n.fixed, 1);
    EXPECT_EQ(n.ticks, 4);
}

TEST(FrameTest, MenusRunNothingAndDoNotReplayTheirTime) {
    frame_timing t;
    counted n;
    for (int i = 0; i < 100; i++)
        run(t, 0.1f, false, n);
    EXPECT_EQ(n.fixed, 0);
    EXPECT_EQ(n.ticks, 0);
    EXPECT_EQ(t.physics_accumulator, 0);
    EXPECT_EQ(t.tick_accumulator, 0);
    // 0.005 s is below a fixed step, so a step here would mean some of the 10 s in menus was kept.
    run(t, 0.005f, true, n);
    EXPECT_EQ(n.fixed, 0);
    EXPECT_EQ(n.ticks, 1);
}

// In the background the client draws less: at most the background cap without the focus
// (vsync's own cap when lower), and nothing at all off screen.
TEST(FrameTest, PaceInTheBackground) {
    // Unfocused, a vsync of 1 gives way to the background cap of 30, while 20 stays because it is
    // lower. A background cap of 1 comes out as 2, since the limiter does not sleep for 1.
    struct row {
        int vsync, background;
        bool shown, focused;
        bool draw;
        int cap;
    } rows[] = {
        {0, 30, true, true, true, 0},     {1, 30, true, true, true, 1},     {144, 30, true, true, true, 144},
        {0, 30, true, false, true, 30},   {1, 30, true, false, true, 30},   {144, 30, true, false, true, 30},
        {20, 30, true, false, true, 20},  {0, 0, true, false, true, 0},     {0, 1, true, false, true, 2},
        {0, 30, false, true, false, 0},   {0, 30, false, false, false, 0},  {144, 0, false, false, false, 0},
    };
    for (const row& r : rows) {
        const frame_pace pace = frame_pace_for(r.vsync, r.background, r.shown, r.focused);
        EXPECT_EQ(pace.draw, r.draw) << r.vsync << " " << r.background << " " << r.shown << r.focused;
        EXPECT_EQ(pace.cap, r.cap) << r.vsync << " " << r.background << " " << r.shown << r.focused;
    }
}

TEST(FrameTest, LimiterAndFps) {
    EXPECT_EQ(frame_limiter_sleep(0, 1.0, 1.0), 0);
    EXPECT_EQ(frame_limiter_sleep(1, 1.0, 1.0), 0);
    // 5 ms of the 16.7 ms frame are gone, leaving about 11.7 ms to sleep.
    EXPECT_NEAR(frame_limiter_sleep(60, 1.005, 1.0), 1.0 / 60 - 0.005, 1e-9);
    EXPECT_EQ(frame_limiter_sleep(60, 1.1, 1.0), 0);
    EXPECT_EQ(frame_fps(0.1f), 10);
    EXPECT_EQ(frame_fps(0.0f), 0);
    EXPECT_EQ(frame_fps(0.5f), 2);
}
