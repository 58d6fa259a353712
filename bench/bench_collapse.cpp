// Speed of the collapse search: a floating slab of 10 000 blocks that must be explored
// completely, the same slab held by one pillar at the far corner (the worst supported case:
// the search floods the slab before it finds the way down), and held by a pillar right under
// the start (the search goes straight down). The full collapse of the floating slab also
// removes it from the map and builds the falling group.
#include <benchmark/benchmark.h>

#include "world/collapse.h"
#include "world/world.h"

namespace {

constexpr int slab_side = 100;  // 100 x 100 blocks at one height
constexpr int slab_height = 30;
constexpr int slab_x = 150, slab_z = 150;

void build_slab() {
    for (int x = slab_x; x < slab_x + slab_side; x++)
        for (int z = slab_z; z < slab_z + slab_side; z++)
            world_set_block(x, slab_height, z, 0x808080);
}

void build_pillar(int x, int z) {
    for (int y = 1; y < slab_height; y++)
        world_set_block(x, y, z, 0x404040);
}

void forget_dirty() {
    world_dirty_flush([](const world_chunk_job&) {});
}

void search(benchmark::State& state, bool expect_support) {
    const world_cell start{slab_x, slab_height, slab_z};
    size_t visited_cells = 0;
    for (auto _ : state) {
        hashmap<uint32_t, uint32_t> visited;
        const bool supported = collapse_find_support(start, visited);
        if (supported != expect_support)
            state.SkipWithError("unexpected search result");
        visited_cells = visited.count;
        benchmark::DoNotOptimize(visited.count);
    }
    state.counters["visited"] = double(visited_cells);
}

void BM_CollapseSearchUnsupported(benchmark::State& state) {
    world_init();
    build_slab();
    forget_dirty();
    search(state, false);
}
BENCHMARK(BM_CollapseSearchUnsupported)->Unit(benchmark::kMillisecond);

void BM_CollapseSearchSupportedFarPillar(benchmark::State& state) {
    world_init();
    build_slab();
    build_pillar(slab_x + slab_side - 1, slab_z + slab_side - 1);
    forget_dirty();
    search(state, true);
}
BENCHMARK(BM_CollapseSearchSupportedFarPillar)->Unit(benchmark::kMillisecond);

void BM_CollapseSearchSupportedNearPillar(benchmark::State& state) {
    world_init();
    build_slab();
    build_pillar(slab_x, slab_z);
    forget_dirty();
    search(state, true);
}
BENCHMARK(BM_CollapseSearchSupportedNearPillar)->Unit(benchmark::kMicrosecond);

// Search, removal of the 10 000 blocks under the write lock and the group with its faces.
void BM_CollapseProcessUnsupported(benchmark::State& state) {
    world_init();
    collapse_init();
    for (auto _ : state) {
        state.PauseTiming();
        build_slab();
        forget_dirty();
        state.ResumeTiming();
        if (collapse_process({slab_x, slab_height, slab_z}) != collapse_fell)
            state.SkipWithError("the slab did not fall");
        state.PauseTiming();
        falling_group group;
        queue_pop(collapse_results(), group);
        falling_group_free(group);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CollapseProcessUnsupported)->Unit(benchmark::kMillisecond);

}  // namespace

// One render tick of a falling 10 000-block slab in open air: the transform and the ground
// test of every block. The slab is put back where it started before every tick, so each
// tick does the same work.
void BM_FallingGroupStep(benchmark::State& state) {
    world_init();
    collapse_init();
    for (int x = slab_x; x < slab_x + slab_side; x++)
        for (int z = slab_z; z < slab_z + slab_side; z++)
            world_set_block(x, 60, z, 0x808080);
    forget_dirty();
    if (collapse_process({slab_x, 60, slab_z}) != collapse_fell) {
        state.SkipWithError("the slab did not fall");
        return;
    }
    falling_group group;
    queue_pop(collapse_results(), group);
    forget_dirty();
    const falling_group start = group;
    falling_effects effects;
    for (auto _ : state) {
        group.velocity[0] = 0.1f;
        group.velocity[1] = 0;
        group.velocity[2] = 0.05f;
        for (int a = 0; a < 3; a++)
            group.pos[a] = start.pos[a];
        group.angle[0] = 20;
        group.angle[1] = 35;
        if (falling_group_step(group, 1 / 60.0f, effects))
            state.SkipWithError("the slab hit something");
    }
    falling_group_free(group);
}
BENCHMARK(BM_FallingGroupStep)->Unit(benchmark::kMicrosecond);
