// Map store speed on the generated hills map: reading VXL (the map load), writing it back
// (saving a map), snapshots (one per chunk mesh job) and single-cell changes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "mapgen.h"
#include "world/map.h"

namespace {

// The function-local static generates the map on the first call only; later calls, from whichever
// benchmark, return a reference to the same bytes.
const std::vector<uint8_t>& hills_vxl() {
    static const std::vector<uint8_t> bytes = mapgen_vxl("hills");
    return bytes;
}

void BM_map_create_hills(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = hills_vxl();
    // Declared outside the loop, so each round after the first builds into a store that already
    // holds a map, and the last build is still there for the counters below.
    map_store map;
    for (auto _ : state) {
        bool ok = map_create(&map, 512, 512, 64, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    // The memory shape: the bitmap plus the coloured arrays.
    double entries = 0, capacity = 0;
    // count is the entries in use and capacity the room held for them, so array_MiB, taken from
    // capacity, includes the slack.
    for (uint32_t i = 0; i < map.chunks_x * map.chunks_y; i++) {
        entries += map.chunks[i].count;
        capacity += map.chunks[i].capacity;
    }
    state.counters["entries"] = entries;
    state.counters["array_MiB"] = capacity * sizeof(coloured_block) / (1024.0 * 1024.0);
    // One bit per cell, worked out from the dimensions: 512 * 512 * 64 / 8 = 2,097,152 bytes, or 2
    // MiB.
    state.counters["bitmap_MiB"] = (512.0 * 512 * 64 / 8) / (1024.0 * 1024.0);
}
BENCHMARK(BM_map_create_hills)->Unit(benchmark::kMillisecond);

void BM_map_create_flat(benchmark::State& state) {
    map_store map;
    for (auto _ : state) {
        bool ok = map_create(&map, 512, 512, 64, nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_map_create_flat)->Unit(benchmark::kMillisecond);

void BM_map_write_memory_hills(benchmark::State& state) {
    map_store map;
    map_create(&map, 512, 512, 64, hills_vxl().data(), hills_vxl().size());
    for (auto _ : state) {
        // The output vector is made and freed inside the loop, so its allocation is part of the
        // measured time.
        std::vector<uint8_t> out = map_write_memory(&map);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hills_vxl().size()));
}
BENCHMARK(BM_map_write_memory_hills)->Unit(benchmark::kMillisecond);

void BM_map_write_file_hills(benchmark::State& state) {
    map_store map;
    map_create(&map, 512, 512, 64, hills_vxl().data(), hills_vxl().size());
    std::string path = (std::filesystem::temp_directory_path() / "gravelhorn_bench_map.vxl").string();
    for (auto _ : state) {
        // Every round writes to the same path, and a return of 0 counts as failure.
        size_t n = map_write_file(&map, path.c_str());
        if (n == 0)
            state.SkipWithError("could not write the map file");
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hills_vxl().size()));
}
BENCHMARK(BM_map_write_file_hills)->Unit(benchmark::kMillisecond);

void BM_map_snapshot_chunk(benchmark::State& state) {
    map_store map;
    map_create(&map, 512, 512, 64, hills_vxl().data(), hills_vxl().size());
    chunk_snapshot snapshot;
    int i = 0;
    for (auto _ : state) {
        // Steps through the 32 x 32 chunk origins, x first: i = 33 gives (16, 16), i = 1023 gives
        // (496, 496) and i = 1024 starts again at (0, 0).
        map_snapshot_chunk(&map, &snapshot, (i % 32) * 16, (i / 32 % 32) * 16);
        i++;
        benchmark::DoNotOptimize(snapshot.count);
    }
}
BENCHMARK(BM_map_snapshot_chunk)->Unit(benchmark::kMicrosecond);

// Digging and building in random places: one removal and one placement per iteration.
void BM_map_set_and_set_air(benchmark::State& state) {
    map_store map;
    map_create(&map, 512, 512, 64, hills_vxl().data(), hills_vxl().size());
    // The fixed seed repeats the same cells on every run, so results can be compared.
    std::mt19937 rng(5);
    for (auto _ : state) {
        // z stops at 62, so the layer at z = 63 is never touched.
        int x = static_cast<int>(rng() % 512), y = static_cast<int>(rng() % 512), z = static_cast<int>(rng() % 63);
        map_set_air(&map, x, y, z);
        map_set(&map, x, y, z, 0x808080);
    }
}
BENCHMARK(BM_map_set_and_set_air);

void BM_map_get(benchmark::State& state) {
    map_store map;
    map_create(&map, 512, 512, 64, hills_vxl().data(), hills_vxl().size());
    std::mt19937 rng(6);
    for (auto _ : state) {
        // The three draws are part of the timing, and since C++ leaves argument order open, which
        // draw becomes x, y or z can differ between compilers.
        uint32_t c =
            map_get(&map, static_cast<int>(rng() % 512), static_cast<int>(rng() % 512), static_cast<int>(rng() % 64));
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_map_get);

}  // namespace
