// Resident memory of the core without a driver: the map store and the meshes on their way
// through the heap. Before any map, after the hills map is loaded and every chunk meshed and
// applied (the load's full rebuild), and after a second full rebuild of the same map: once a
// rebuild's results are all applied the heap gives their memory back, so the second rebuild
// leaves the figure where the first did. The real client's figures, with the driver's
// buffers, come from bench/memory.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/config.h"
#include "mapgen.h"
#include "world/chunk.h"
#include "world/world.h"

namespace {

double resident_mib() {
    long pages_total = 0, pages_resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
        pages_resident = 0;
    fclose(f);
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Applies results until the rebuild has come back whole.
void apply_rebuild() {
    while (chunk_rebuild_pending())
        if (chunk_apply_results() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_ResidentAfterLoadAndRebuild(benchmark::State& state) {
    config_defaults();
    world_init();
    chunk_start(2);
    chunk_set_platform({});
    std::vector<uint8_t> vxl = mapgen_vxl("hills");
    double none = 0, loaded = 0, rebuilt = 0;
    for (auto _ : state) {
        world_map_replace(nullptr, 0);
        chunk_rebuild_all();
        apply_rebuild();
        none = resident_mib();
        world_map_replace(vxl.data(), vxl.size());
        chunk_rebuild_all();
        apply_rebuild();
        loaded = resident_mib();
        chunk_rebuild_all();
        apply_rebuild();
        rebuilt = resident_mib();
    }
    chunk_stop();
    state.counters["flat_map_MiB"] = none;
    state.counters["hills_loaded_MiB"] = loaded;
    state.counters["after_rebuild_MiB"] = rebuilt;
}
BENCHMARK(BM_ResidentAfterLoadAndRebuild)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
