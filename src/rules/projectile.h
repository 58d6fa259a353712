// The grenade's flight, one fixed step, the same on the client and on the server: in map
// orientation (x, y horizontal, z down), gravity adds dt to the downward speed, then the
// grenade moves 32 dt times its velocity; when that would enter a solid cell it bounces off
// the face it would cross instead and keeps 0.36 of its speed. The map is asked through a
// callback, so each side runs it over its own map.
#pragma once
#include <cstdint>

struct projectile_solidity {
    // The map's clipping answer for any cell: wrapping horizontally, free above the top,
    // solid below the bottom.
    bool (*solid)(const void* context, int32_t x, int32_t y, int32_t z);
    const void* context;
};

struct projectile_step_result {
    bool bounced;
    bool fast;  // it was moving faster than 0.1 on some axis when it bounced (it is heard)
};
// One step of a grenade at `pos` (map coordinates) with `velocity` (map orientation, units
// per 1/32 s).
projectile_step_result projectile_grenade_step(float pos[3], float velocity[3], float dt, const projectile_solidity& s);
