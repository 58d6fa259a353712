// Frame timing: the two accumulators that decouple the simulation (fixed 1/60 s steps) and
// the render-rate ticks (min(dt, 1/60) s) from the frame rate.
#pragma once

struct frame_timing {
    double frame_start = 0;
    double physics_accumulator = 0;
    double tick_accumulator = 0;
};

// The frame rate of the last frame, for the overlay; the main loop sets it.
void frame_set_fps(int fps);
int frame_last_fps();

// Where player `id` is and how fast it moves, for the sounds that follow it: false when the
// slot is not connected (or out of range), so such a sound stops.
bool frame_locate_player(int id, float position[3], float velocity[3]);

constexpr double FRAME_FIXED_STEP = 1.0 / 60.0;

struct frame_steps {
    int fixed_steps;
    int ticks;
    float tick_step;
};

// Advances the accumulators by `dt` when the active screen shows the world: calls
// `fixed_step()` for every whole 1/60 s and `tick(step)` with step = min(dt, 1/60) while the
// tick accumulator holds a step. Returns what ran. Screens that show no world run nothing,
// and their time is not replayed when the world shows again.
template <typename Fixed, typename Tick>
frame_steps frame_advance(frame_timing& t, float dt, bool render_world, Fixed&& fixed_step, Tick&& tick) {
    frame_steps done{0, 0, 0};
    if (!render_world)
        return done;
    t.physics_accumulator += dt;
    t.tick_accumulator += dt;
    while (t.physics_accumulator >= FRAME_FIXED_STEP) {
        t.physics_accumulator -= FRAME_FIXED_STEP;
        fixed_step();
        done.fixed_steps++;
    }
    // The step is kept in double precision like the accumulators, so that a frame of exactly
    // n sixtieths runs n ticks.
    double step = dt < FRAME_FIXED_STEP ? static_cast<double>(dt) : FRAME_FIXED_STEP;
    done.tick_step = static_cast<float>(step);
    if (step > 0) {
        while (t.tick_accumulator >= step) {
            t.tick_accumulator -= step;
            tick(static_cast<float>(step));
            done.ticks++;
        }
    }
    return done;
}

// Seconds to sleep so that a frame that began at `frame_start` lasts 1/cap; 0 when no cap.
double frame_limiter_sleep(int vsync, double now, double frame_start);

// How the main loop runs while the window is in the background. Off screen (minimised or
// unmapped) it draws nothing and waits for events up to FRAME_HIDDEN_WAIT seconds a turn,
// which keeps the connection and the game going at a few turns a second; without the focus
// it draws at most `background_fps` frames a second (0: as in the foreground).
constexpr double FRAME_HIDDEN_WAIT = 0.1;
struct frame_pace {
    bool draw;
    int cap;  // as the vsync setting: above 1 a frame-rate cap
};
frame_pace frame_pace_for(int vsync, int background_fps, bool shown, bool focused);
// Integer part of 1/dt (0 for a zero frame time).
int frame_fps(float dt);
