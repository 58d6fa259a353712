#include "game/frame.h"

frame_timing frame;

double frame_limiter_sleep(int vsync, double now, double frame_start) {
    if (vsync <= 1)
        return 0;
    double elapsed = now - frame_start;
    double budget = 1.0 / vsync;
    return elapsed < budget ? budget - elapsed : 0;
}

frame_pace frame_pace_for(int vsync, int background_fps, bool shown, bool focused) {
    if (!shown)
        return {false, 0};
    if (focused || background_fps <= 0)
        return {true, vsync};
    // A cap of 1 would read as "vsync on"; two frames a second is the least there is.
    const int cap = background_fps < 2 ? 2 : background_fps;
    return {true, vsync > 1 && vsync < cap ? vsync : cap};
}

int frame_fps(float dt) {
    if (dt <= 0)
        return 0;
    return static_cast<int>(1.0f / dt);
}
