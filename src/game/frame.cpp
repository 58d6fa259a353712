#include "game/frame.h"

frame_timing frame;

double frame_limiter_sleep(int vsync, double now, double frame_start) {
    if (vsync <= 1)
        return 0;
    double elapsed = now - frame_start;
    double budget = 1.0 / vsync;
    return elapsed < budget ? budget - elapsed : 0;
}

int frame_fps(float dt) {
    if (dt <= 0)
        return 0;
    return static_cast<int>(1.0f / dt);
}
