// Speed of the effects in a busy frame over the generated hills map: full lists of 32
// grenades in flight (two of them going off in the frame measured), 256 tracers on their way
// to what they hit and 256 cube particles of every age, some flying, some at rest on the
// ground. One frame is a grenade step, a tracer tick, a particle tick and the particle batch,
// the CPU work the main loop spends on effects each frame at 60 frames a second; the target
// is well under a millisecond. Every iteration starts again from the same full lists, so the
// figure does not drift as the lists drain; the cost of that reset alone is measured too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/platform.h"
#include "game/effects.h"
#include "game/match.h"
#include "mapgen.h"
#include "media/tesselator.h"
#include "world/world.h"

namespace {

constexpr int bench_grenades = 32;
constexpr int bench_tracers = 256;
constexpr int bench_particles = 256;
constexpr float frame_step = 1.0f / 60;
constexpr double start_time = 1000;

double clock_now = start_time;

template <typename T>
struct snapshot {
    std::vector<T> items;
    void take(const locked_list<T>& l) { items.assign(l.data, l.data + l.count); }
    void restore(locked_list<T>& l) const {
        l.count = 0;
        for (const T& item : items)
            locked_list_add(l, item);
    }
};

struct effects_scene {
    snapshot<grenade> grenades;
    snapshot<tracer> tracers;
    snapshot<particle> particles;
    float camera[3] = {256, 40, 256};
    bool ready = false;
};

// The terrain's surface height in a column: the first solid cell from the top.
float ground_at(int x, int z) {
    for (int y = 63; y > 0; y--)
        if (world_is_solid(x, y, z))
            return static_cast<float>(y + 1);
    return 1;
}

float unit(int i, int salt) {
    return static_cast<float>((i * 2654435761u + static_cast<unsigned>(salt) * 40503u) >> 8 & 1023) / 1023.0f;
}

effects_scene& scene() {
    static effects_scene s;
    if (s.ready)
        return s;
    world_init();
    const std::vector<uint8_t> vxl = mapgen_vxl("hills");
    if (!world_map_replace(vxl.data(), vxl.size()))
        return s;
    world_dirty_flush([](const world_chunk_job&) {});
    platform_backend clock = {};
    clock.now = [] { return clock_now; };
    platform_set_backend(clock);
    std::srand(1);
    match = {};

    const double now = start_time;
    clock_now = now;
    s.camera[1] = ground_at(256, 256) + 2;
    for (int i = 0; i < bench_grenades; i++) {
        grenade g = {};
        g.team = static_cast<uint8_t>(i & 1);
        // Two of them have just run out of fuse; the rest fly on.
        g.fuse = i < 2 ? 0.5f : 3.0f;
        g.created = now - 1.0f - unit(i, 1) * 0.9f;
        const float x = 200 + 112 * unit(i, 2), z = 200 + 112 * unit(i, 3);
        g.pos[0] = x;
        g.pos[1] = ground_at(static_cast<int>(x), static_cast<int>(z)) + 1 + 6 * unit(i, 4);
        g.pos[2] = z;
        g.velocity[0] = unit(i, 5) * 2 - 1;
        g.velocity[1] = unit(i, 6) * 0.5f;
        g.velocity[2] = unit(i, 7) * 2 - 1;
        grenade_add(g);
    }
    for (int i = 0; i < bench_tracers; i++) {
        // Shooters around the camera aiming slightly down into the hills in every direction.
        const float angle = 6.283f * unit(i, 8);
        const float origin[3] = {256 + 20 * unit(i, 9) - 10, s.camera[1], 256 + 20 * unit(i, 10) - 10};
        const float direction[3] = {std::sin(angle) * 0.98f, -0.2f, std::cos(angle) * 0.98f};
        const float velocity[3] = {direction[0] * 8, direction[1] * 8, direction[2] * 8};
        clock_now = now - 0.45 * unit(i, 11);
        tracer_add(i % 3, origin, velocity);
    }
    for (int i = 0; i < bench_particles / 8; i++) {
        const float x = 230 + 52 * unit(i, 12), z = 230 + 52 * unit(i, 13);
        const float at[3] = {x, ground_at(static_cast<int>(x), static_cast<int>(z)) + 0.5f, z};
        clock_now = now - 1.8 * unit(i, 14);
        particles_burst(0x3050A0u + static_cast<uint32_t>(i), at, 2.5f + 2 * unit(i, 15), 0.4f);
    }
    clock_now = now;
    // Half a second of motion with the clock held, so the cubes keep the ages they were
    // made with while some come to rest and some still fly.
    for (int tick = 0; tick < 30; tick++)
        particles_update(frame_step);
    s.grenades.take(match.grenades);
    s.tracers.take(match.tracers);
    s.particles.take(match.particles);
    s.ready = true;
    return s;
}

void restore(const effects_scene& s) {
    clock_now = start_time + frame_step;
    s.grenades.restore(match.grenades);
    s.tracers.restore(match.tracers);
    s.particles.restore(match.particles);
}

void BM_effects_frame(benchmark::State& state) {
    effects_scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("hills map did not load");
        return;
    }
    tesselator batch;
    tesselator_create(&batch, TESSELATOR_VERTEX_FLOAT, false);
    int cubes = 0;
    uint32_t after = 0;
    for (auto _ : state) {
        restore(s);
        grenades_update(frame_step);
        tracers_update(frame_step);
        particles_update(frame_step);
        cubes = effects_particle_batch(&batch, s.camera, 128, static_cast<float>(clock_now));
        after = match.particles.count;
        benchmark::DoNotOptimize(cubes);
    }
    state.counters["grenades"] = static_cast<double>(s.grenades.items.size());
    state.counters["tracers"] = static_cast<double>(s.tracers.items.size());
    state.counters["particles"] = static_cast<double>(s.particles.items.size());
    state.counters["particles_after"] = after;
    state.counters["cubes_batched"] = cubes;
    tesselator_free(&batch);
}
BENCHMARK(BM_effects_frame)->Unit(benchmark::kMicrosecond);

// The particle batch alone, over the same 256 particles.
void BM_effects_particle_batch(benchmark::State& state) {
    effects_scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("hills map did not load");
        return;
    }
    restore(s);
    tesselator batch;
    tesselator_create(&batch, TESSELATOR_VERTEX_FLOAT, false);
    int cubes = 0;
    for (auto _ : state) {
        cubes = effects_particle_batch(&batch, s.camera, 128, static_cast<float>(clock_now));
        benchmark::DoNotOptimize(cubes);
    }
    state.counters["cubes_batched"] = cubes;
    tesselator_free(&batch);
}
BENCHMARK(BM_effects_particle_batch)->Unit(benchmark::kMicrosecond);

// What BM_effects_frame spends on putting the lists back, to take off its figure.
void BM_effects_reset_only(benchmark::State& state) {
    effects_scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("hills map did not load");
        return;
    }
    for (auto _ : state) {
        restore(s);
        benchmark::DoNotOptimize(match.particles.data);
    }
}
BENCHMARK(BM_effects_reset_only)->Unit(benchmark::kMicrosecond);

}  // namespace
