// Chunk meshing speed: the whole map with each mesher on one thread and through the worker
// pool, one block change until its chunk's new mesh is ready, and what copying the whole
// bitmap per job would cost. The map is the generator's "hills".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "base/config.h"
#include "mapgen.h"
#include "world/chunk.h"
#include "world/mesher.h"
#include "world/world.h"

namespace {

enum mesher_kind { PER_BLOCK = 0, PER_BLOCK_AO = 1, GREEDY = 2 };
const char* const kind_names[] = {"per_block", "per_block_ao", "greedy"};

void load_hills() {
    static bool loaded = false;
    if (loaded)
        return;
    config_defaults();
    world_init();
    std::vector<uint8_t> vxl = mapgen_vxl("hills");
    world_map_replace(vxl.data(), vxl.size());
    loaded = true;
}

// World height of the first air cell above the column's ground.
int32_t surface_height(int32_t x, int32_t z) {
    int32_t h = 1;
    while (h < world_height && world_is_solid(x, h, z))
        h++;
    return h;
}

chunk_job job_for(int32_t cx, int32_t cz, mesher_kind kind) {
    chunk_job job{};
    job.chunk_x = cx;
    job.chunk_z = cz;
    job.chunk = chunk_get(cx, cz);
    job.sequence = 1;
    job.greedy = kind == GREEDY;
    job.ambient_occlusion = kind == PER_BLOCK_AO;
    return job;
}

void set_meshing(mesher_kind kind) {
    settings.greedy_meshing = kind == GREEDY;
    settings.ambient_occlusion = kind == PER_BLOCK_AO;
}

// Every chunk on this thread, exactly as a worker does each job (copy under the lock, mesh,
// minimap tile).
void BM_MeshWholeMapOneThread(benchmark::State& state) {
    load_hills();
    const mesher_kind kind = static_cast<mesher_kind>(state.range(0));
    mesher_region scratch;
    uint64_t quads = 0;
    for (auto _ : state) {
        quads = 0;
        for (int32_t cz = 0; cz < chunk_grid_size; cz++) {
            for (int32_t cx = 0; cx < chunk_grid_size; cx++) {
                chunk_result r = chunk_mesh(job_for(cx, cz, kind), &scratch);
                quads += r.mesh.quad_count;
                chunk_result_free(&r);
            }
        }
    }
    state.SetLabel(kind_names[kind]);
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_MeshWholeMapOneThread)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What the whole map's meshes hand to the driver: quads as they were uploaded before
// (4 vertices each, 6 bytes of position and 4 of colour a vertex), against the indexed quads
// over shared corners the client uploads now (the same vertex size, plus 2 bytes an index,
// 4 indices a quad), and the time the indexing takes on the main thread.
void BM_IndexWholeMap(benchmark::State& state) {
    load_hills();
    const mesher_kind kind = static_cast<mesher_kind>(state.range(0));
    mesher_region scratch;
    std::vector<chunk_result> results;
    for (int32_t cz = 0; cz < chunk_grid_size; cz++)
        for (int32_t cx = 0; cx < chunk_grid_size; cx++)
            results.push_back(chunk_mesh(job_for(cx, cz, kind), &scratch));
    uint64_t quads = 0, vertices = 0, index_bytes = 0;
    for (auto _ : state) {
        quads = vertices = index_bytes = 0;
        for (const chunk_result& r : results) {
            indexed_mesh ix{};
            mesher_index_quads(&r.mesh, kind != PER_BLOCK_AO, &ix);
            quads += ix.quad_count;
            vertices += ix.vertex_count;
            index_bytes += 4 * static_cast<uint64_t>(ix.quad_count) * (ix.wide ? 4 : 2);
            indexed_mesh_free(&ix);
        }
    }
    for (chunk_result& r : results)
        chunk_result_free(&r);
    state.SetLabel(kind_names[kind]);
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["vertices_per_quad"] = static_cast<double>(vertices) / static_cast<double>(quads);
    state.counters["quads_MB"] = static_cast<double>(quads) * 40 / 1e6;
    state.counters["indexed_MB"] = (static_cast<double>(vertices) * 10 + static_cast<double>(index_bytes)) / 1e6;
}
BENCHMARK(BM_IndexWholeMap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The real path: chunk_rebuild_all (1088 jobs, ring corners twice) through N workers, until
// the last result is in.
void BM_MeshWholeMapWorkers(benchmark::State& state) {
    load_hills();
    const int workers = static_cast<int>(state.range(0));
    const mesher_kind kind = static_cast<mesher_kind>(state.range(1));
    set_meshing(kind);
    chunk_start(workers);
    for (auto _ : state) {
        chunk_rebuild_all();
        for (int i = 0; i < chunk_rebuild_all_jobs; i++) {
            chunk_result r;
            queue_pop(chunk_results(), r);
            chunk_result_free(&r);
        }
    }
    chunk_stop();
    set_meshing(PER_BLOCK);
    state.SetLabel(kind_names[kind]);
}
BENCHMARK(BM_MeshWholeMapWorkers)
    ->ArgsProduct({{1, 2, 4, 7}, {PER_BLOCK, PER_BLOCK_AO, GREEDY}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One block change on a hillside until its chunk's mesh is ready on the main thread: the
// change under the write lock, the dirty flush, one worker's job and the result's arrival.
void BM_BlockChangeUntilMeshReady(benchmark::State& state) {
    load_hills();
    const mesher_kind kind = static_cast<mesher_kind>(state.range(0));
    set_meshing(kind);
    chunk_start(1);
    // Drop whatever earlier changes left dirty.
    world_dirty_flush([](const world_chunk_job&) {});
    const int32_t x = 200, z = 300, h = surface_height(200, 300);
    bool placed = false;
    for (auto _ : state) {
        placed = !placed;
        if (placed)
            world_set_block(x, h, z, 0x3050A0);
        else
            world_set_block(x, h, z, std::nullopt);
        chunk_flush_dirty();
        chunk_result r;
        queue_pop(chunk_results(), r);
        chunk_result_free(&r);
    }
    if (placed)
        world_set_block(x, h, z, std::nullopt);
    world_dirty_flush([](const world_chunk_job&) {});
    chunk_stop();
    set_meshing(PER_BLOCK);
    state.SetLabel(kind_names[kind]);
}
BENCHMARK(BM_BlockChangeUntilMeshReady)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a worker would spend per map load copying the whole 2 MiB bitmap for every job,
// against the compact copy the workers make.
void BM_CopyPerJob(benchmark::State& state) {
    load_hills();
    const bool full = state.range(0) != 0;
    chunk_snapshot snapshot;
    mesher_region region;
    for (auto _ : state) {
        for (int32_t cz = 0; cz < chunk_grid_size; cz++) {
            for (int32_t cx = 0; cx < chunk_grid_size; cx++) {
                std::shared_lock lock(world_map_lock());
                if (full)
                    map_snapshot_chunk(&world_map(), &snapshot, 16 * cx, 16 * cz);
                else
                    mesher_region_from_map(&world_map(), cx, cz, &region);
            }
        }
        benchmark::DoNotOptimize(snapshot.bitmap.data());
        benchmark::DoNotOptimize(region.columns);
    }
    state.SetLabel(full ? "full bitmap, 1024 jobs" : "compact region, 1024 jobs");
}
BENCHMARK(BM_CopyPerJob)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
