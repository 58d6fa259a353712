#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "world/world_render_horizon.h"

namespace {

// A height field over a small square of columns; outside it nothing is solid.
struct field {
    int32_t size;
    std::vector<int32_t> height;
    explicit field(int32_t n, int32_t h = 0) : size(n), height(static_cast<size_t>(n) * n, h) {}
    int32_t& at(int32_t x, int32_t z) { return height[static_cast<size_t>(z) * size + x]; }
    int32_t get(int32_t x, int32_t z) const {
        if (x < 0 || z < 0 || x >= size || z >= size)
            return 0;
        return height[static_cast<size_t>(z) * size + x];
    }
    // Whether the segment from the eye to p passes through a solid column before it gets
    // p, marched in small steps.
    bool blocked(const float eye[3], const float p[3]) const {
        const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const int steps = static_cast<int>(length / 0.01f);
        for (int i = 1; i < steps; i++) {
            const float t = static_cast<float>(i) / steps;
            const float x = eye[0] + dx * t, y = eye[1] + dy * t, z = eye[2] + dz * t;
            if (y < get(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(z))))
                return true;
        }
        return false;
    }
};

world_render_horizon built(const field& f, float x, float y, float z, int32_t reach = 64) {
    world_render_horizon h;
    world_render_horizon_build(h, x, y, z, reach, [&](int32_t cx, int32_t cz) { return f.get(cx, cz); });
    return h;
}

bool hides(const world_render_horizon& h, float x0, float y0, float z0, float x1, float y1, float z1) {
    const float low[3] = {x0, y0, z0}, high[3] = {x1, y1, z1};
    return world_render_horizon_hides(h, low, high);
}

}  // namespace

TEST(WorldRenderHorizonTest, AWallHidesWhatLiesLowBehindItAndNothingElse) {
    // A wall 10 high along z = 20..21, x = 0..39; the eye at height 5 in front of it.
    field f(64, 1);
    for (int32_t x = 0; x < 40; x++)
        f.at(x, 20) = 10;
    const world_render_horizon h = built(f, 20.5f, 5, 10.5f);
    struct row {
        const char* what;
        float low[3], high[3];
        bool hidden;
    };
    const row rows[] = {
        {"low behind the wall", {18, 1, 30}, {20, 6, 32}, true},
        {"just below the line over the wall's top", {18, 1, 30}, {20, 13, 32}, true},
        {"above the line over the wall's top", {18, 1, 30}, {20, 25, 32}, false},
        {"in front of the wall", {18, 1, 15}, {20, 2, 17}, false},
        {"touching the wall's back", {18, 1, 21}, {20, 2, 23}, false},
        {"behind the wall's end, seen past it", {60, 1, 22}, {62, 2, 24}, false},
        {"around the eye", {19, 0, 9}, {22, 1, 12}, false},
        {"behind the eye", {18, 1, 0}, {20, 2, 2}, false},
    };
    for (const row& r : rows) {
        const bool hidden = world_render_horizon_hides(h, r.low, r.high);
        EXPECT_EQ(hidden, r.hidden) << r.what;
    }
    // The eye above the wall sees over it.
    EXPECT_FALSE(hides(built(f, 20.5f, 30, 10.5f), 18, 1, 30, 20, 2, 32));
    // Not built: nothing is hidden.
    EXPECT_FALSE(hides(world_render_horizon{}, 18, 1, 30, 20, 6, 32));
}

TEST(WorldRenderHorizonTest, AColumnHidesOnlyTheDirectionsItCoversWhole) {
    // One tall column right in front of the eye: it covers a narrow cone; a box wider than
    // the cone is not hidden, a thin one straight behind it is.
    field f(64, 0);
    f.at(32, 36) = 40;
    const world_render_horizon h = built(f, 32.5f, 5, 32.5f);
    EXPECT_TRUE(hides(h, 32.4f, 0, 50, 32.6f, 3, 50.5f));
    EXPECT_FALSE(hides(h, 28, 0, 50, 37, 3, 50.5f));
}

TEST(WorldRenderHorizonTest, WhatItHidesIsBehindSolidColumnsAlongEveryRay) {
    // Random hilly fields and eyes: every box called hidden has all its sampled points
    // behind solid columns, marched ray by ray.
    std::mt19937 random(25);
    int hidden_boxes = 0;
    for (int trial = 0; trial < 6; trial++) {
        field f(96, 0);
        std::uniform_int_distribution<int32_t> bump(0, 3);
        for (int32_t z = 0; z < f.size; z++)
            for (int32_t x = 0; x < f.size; x++)
                f.at(x, z) = 4 + static_cast<int32_t>(6 * std::sin(x * 0.21 + trial) + 5 * std::cos(z * 0.17)) + 6 +
                             bump(random);
        std::uniform_real_distribution<float> across(30, 66), up(6, 22), spot(0, 95);
        const float eye[3] = {across(random), up(random), across(random)};
        if (eye[1] < f.get(static_cast<int32_t>(eye[0]), static_cast<int32_t>(eye[2])) + 1)
            continue;
        const world_render_horizon h = built(f, eye[0], eye[1], eye[2]);
        for (int b = 0; b < 300; b++) {
            const float x = spot(random), z = spot(random);
            const int32_t ground = f.get(static_cast<int32_t>(x), static_cast<int32_t>(z));
            const float low[3] = {std::floor(x), 0, std::floor(z)};
            const float high[3] = {low[0] + 2, static_cast<float>(ground + 1), low[2] + 2};
            if (!world_render_horizon_hides(h, low, high))
                continue;
            hidden_boxes++;
            for (int i = 0; i <= 4; i++) {
                for (int k = 0; k <= 4; k++) {
                    for (int j = 0; j <= 2; j++) {
                        const float p[3] = {low[0] + (high[0] - low[0]) * i / 4, low[1] + (high[1] - low[1]) * j / 2,
                                            low[2] + (high[2] - low[2]) * k / 4};
                        ASSERT_TRUE(f.blocked(eye, p)) << "trial " << trial << " box at " << low[0] << ", " << low[2]
                                                       << " point " << p[0] << ", " << p[1] << ", " << p[2];
                    }
                }
            }
        }
    }
    EXPECT_GT(hidden_boxes, 100) << "the fields hide much of themselves";
}

TEST(WorldRenderHorizonTest, BuildsQuicklyForTheWholeRenderDistance) {
    field f(512, 20);
    const auto start = std::chrono::steady_clock::now();
    const world_render_horizon h = built(f, 256.5f, 25, 256.5f, 128);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "horizon over 128 columns around: " << ms << " ms\n";
    EXPECT_TRUE(hides(h, 300, 0, 256, 302, 10, 258));
}
