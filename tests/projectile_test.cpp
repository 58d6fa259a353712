// The grenade's flight step over a map of its own: free flight under gravity, and bounces off
// the face it would cross, losing most of its speed.
#include <gtest/gtest.h>

#include "rules/projectile.h"

namespace {

// Solid: everything from level 40 down, and a wall at x = 10.
bool test_map(const void*, int32_t x, int32_t, int32_t z) {
    return z >= 40 || x == 10;
}

TEST(Projectile, FliesFallsAndBouncesOffTheFaceItWouldCross) {
    const projectile_solidity map{test_map, nullptr};
    const float dt = 1.0f / 60;
    struct row {
        const char* what;
        float pos[3], velocity[3];
        float pos_after[3], velocity_after[3];
        bool bounced;
    };
    const row rows[] = {
        {"free flight", {5.5f, 5.5f, 20.5f}, {0.3f, 0, 0}, {5.66f, 5.5f, 20.5089f}, {0.3f, 0, dt}, false},
        {"onto the floor", {5.5f, 5.5f, 39.9f}, {0, 0, 1}, {5.5f, 5.5f, 39.9f}, {0, 0, -0.36f * (1 + dt)}, true},
        {"into the wall", {9.9f, 5.5f, 20.5f}, {1, 0, 0}, {9.9f, 5.5f, 20.5f}, {-0.36f, 0, 0.36f * dt}, true},
    };
    for (const row& r : rows) {
        float p[3] = {r.pos[0], r.pos[1], r.pos[2]}, v[3] = {r.velocity[0], r.velocity[1], r.velocity[2]};
        const projectile_step_result result = projectile_grenade_step(p, v, dt, map);
        EXPECT_EQ(result.bounced, r.bounced) << r.what;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p[i], r.pos_after[i], 1e-4f) << r.what << " " << i;
            EXPECT_NEAR(v[i], r.velocity_after[i], 1e-4f) << r.what << " " << i;
        }
    }
}

}  // namespace
