/*
 * Keeps the last frame rate for the overlay, copies player positions for sounds, and works out how
 * long and how often the main loop may draw.
 */
#include "game/frame.h"

#include <cstring>

#include "game/match.h"
#include "game/player.h"

namespace {
int last_fps = 0;
}  // namespace

void frame_set_fps(int fps) {
    last_fps = fps;
}

int frame_last_fps() {
    return last_fps;
}

bool frame_locate_player(int id, float position[3], float velocity[3]) {
    if (id < 0 || id >= PLAYERS_MAX || !match.players[id].connected)
        return false;
    memcpy(position, match.players[id].pos, sizeof match.players[id].pos);
    memcpy(velocity, match.players[id].velocity, sizeof match.players[id].velocity);
    return true;
}

// Settings of 0 and 1 are no caps. A cap of 50 allows 0.02 s, so a frame that took 0.005 s sleeps
// 0.015 s.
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
    // The lower cap wins: 60 against a background 30 gives 30, while 20 stays 20.
    return {true, vsync > 1 && vsync < cap ? vsync : cap};
}

int frame_fps(float dt) {
    if (dt <= 0)
        return 0;
    return static_cast<int>(1.0f / dt);
}
