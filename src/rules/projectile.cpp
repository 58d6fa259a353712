/*
 * Advances a grenade in place: a trial position is committed if its cell is free, otherwise the
 * position stays put, at most one velocity component flips and all three are damped.
 */
#include "rules/projectile.h"

#include <cmath>


namespace {

int32_t cell_of(float v) {
    // Floor rather than a bare cast, so -0.5 lands in cell -1 instead of sharing cell 0.
    return static_cast<int32_t>(std::floor(v));
}

}  // namespace

projectile_step_result projectile_grenade_step(float p[3], float v[3], float dt, const projectile_solidity& s) {
    auto solid = [&](int32_t x, int32_t y, int32_t z) { return s.solid(s.context, x, y, z); };
    v[2] += dt;
    const float next[3] = {p[0] + v[0] * 32 * dt, p[1] + v[1] * 32 * dt, p[2] + v[2] * 32 * dt};
    const int32_t o[3] = {cell_of(p[0]), cell_of(p[1]), cell_of(p[2])};
    const int32_t n[3] = {cell_of(next[0]), cell_of(next[1]), cell_of(next[2])};
    if (!solid(n[0], n[1], n[2])) {
        for (int i = 0; i < 3; i++)
            p[i] = next[i];
        return {false, false};
    }
    // Taken before the damping below, so it reflects the speed at impact.
    const bool fast = std::fabs(v[0]) > 0.1f || std::fabs(v[1]) > 0.1f || std::fabs(v[2]) > 0.1f;
    // An axis flips if it alone changed cell, or if undoing its change reaches a free cell. With z
    // tried first, (5,5,10) to (6,5,11) flips z when (6,5,10) is free.
    if (n[2] != o[2] && ((n[0] == o[0] && n[1] == o[1]) || !solid(n[0], n[1], o[2])))
        v[2] = -v[2];
    else if (n[0] != o[0] && ((n[1] == o[1] && n[2] == o[2]) || !solid(o[0], n[1], n[2])))
        v[0] = -v[0];
    else if (n[1] != o[1] && ((n[0] == o[0] && n[2] == o[2]) || !solid(n[0], o[1], n[2])))
        v[1] = -v[1];
    for (int i = 0; i < 3; i++)
        v[i] *= 0.36f;
    return {true, fast};
}
