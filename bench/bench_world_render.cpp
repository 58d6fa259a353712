// What the world pass submits to the driver over the generated hills map, per fixed view:
// the quads of every visible chunk drawn whole (as chunks were drawn before face groups)
// side by side with the quads of the face groups that can show. The time is what choosing
// the groups costs the main thread per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/config.h"
#include "base/matrix.h"
#include "mapgen.h"
#include "world/chunk.h"
#include "world/mesher.h"
#include "world/world.h"
#include "world/world_render.h"

namespace {

struct meshed_chunk {
    uint32_t quads = 0;
    int32_t top = 1;
    mesher_face_groups groups{};
};

struct meshed_map {
    std::vector<meshed_chunk> chunks;
};

meshed_map& hills(bool ambient_occlusion, bool greedy) {
    static meshed_map maps[2][2];
    meshed_map& m = maps[ambient_occlusion][greedy];
    if (!m.chunks.empty())
        return m;
    static bool loaded = false;
    if (!loaded) {
        config_defaults();
        world_init();
        std::vector<uint8_t> vxl = mapgen_vxl("hills");
        world_map_replace(vxl.data(), vxl.size());
        loaded = true;
    }
    m.chunks.resize(chunk_count);
    mesher_region region;
    for (int32_t cz = 0; cz < chunk_grid_size; cz++) {
        for (int32_t cx = 0; cx < chunk_grid_size; cx++) {
            chunk_job job{};
            job.chunk_x = cx;
            job.chunk_z = cz;
            job.chunk = chunk_get(cx, cz);
            job.sequence = 1;
            job.greedy = greedy;
            job.ambient_occlusion = ambient_occlusion;
            chunk_result r = chunk_mesh(job, &region);
            meshed_chunk& c = m.chunks[cx + chunk_grid_size * cz];
            c.quads = r.mesh.quad_count;
            c.top = r.top;
            c.groups = r.groups;
            chunk_result_free(&r);
        }
    }
    return m;
}

const meshed_map* tops_of = nullptr;
int top_of(int x, int z) {
    return tops_of->chunks[x + chunk_grid_size * z].top;
}

int32_t surface_height(int32_t x, int32_t z) {
    int32_t h = 1;
    while (h < world_height && world_is_solid(x, h, z))
        h++;
    return h;
}

struct view {
    const char* name;
    float x, z;  // camera position; y is found from the terrain unless `y` is set
    float y;     // 0: 1.5 above the ground
    float h, p;  // horizontal angle and angle from straight up; p = 0: the overview
};

// The spawn of a map file (first person at the centre, looking along +x) first.
const view views[] = {
    {"spawn_+x", 256, 256, 0, 1.5707963f, 1.5707963f},
    {"spawn_-x", 256, 256, 0, -1.5707963f, 1.5707963f},
    {"spawn_+z", 256, 256, 0, 0, 1.5707963f},
    {"spawn_-z", 256, 256, 0, 3.1415927f, 1.5707963f},
    {"spawn_down45", 256, 256, 0, 1.5707963f, 2.3561945f},
    {"high_+x", 256, 256, 60, 1.5707963f, 1.9f},
    {"edge_-x", 4, 256, 0, -1.5707963f, 1.5707963f},
    {"overview", 256, 256, 79, 0, 0},
};

void set_camera(const view& v, float* eye) {
    eye[0] = v.x;
    eye[2] = v.z;
    eye[1] =
        v.y > 0 ? v.y : static_cast<float>(surface_height(static_cast<int32_t>(v.x), static_cast<int32_t>(v.z))) + 1.5f;
    matrix_perspective(matrices.projection, 70 * static_cast<float>(M_PI) / 180, 800.0f / 600.0f, 0.1f,
                       ENV_RENDER_DISTANCE + 64);
    if (v.p == 0) {
        matrix_identity(matrices.view);
        matrix_rotate(matrices.view, static_cast<float>(M_PI / 2), 1, 0, 0);
        matrix_translate(matrices.view, -eye[0], -eye[1], -eye[2]);
    } else {
        const float f[3] = {std::sin(v.h) * std::sin(v.p), std::cos(v.p), std::cos(v.h) * std::sin(v.p)};
        matrix_look_at(matrices.view, eye[0], eye[1], eye[2], eye[0] + f[0], eye[1] + f[1], eye[2] + f[2], 0, 1, 0);
    }
    matrix_identity(matrices.model);
    frustum_update();
}

// Quads per frame from view state.range(0), per-block mesher (range(1) = 1: greedy).
void BM_QuadsSubmitted(benchmark::State& state) {
    const view& v = views[state.range(0)];
    const meshed_map& m = hills(false, state.range(1) != 0);
    tops_of = &m;
    float eye[3];
    set_camera(v, eye);
    std::vector<world_render_run> runs;
    uint64_t whole = 0, grouped = 0, draws = 0, chunks = 0;
    for (auto _ : state) {
        whole = grouped = draws = chunks = 0;
        std::vector<world_render_entry> entries = world_render_visible_chunks(eye[0], eye[2], top_of);
        for (const world_render_entry& e : entries) {
            const meshed_chunk& c = m.chunks[e.chunk_x + chunk_grid_size * e.chunk_z];
            whole += c.quads;
            runs.clear();
            world_render_chunk_runs(c.groups, e.offset_x, e.offset_z, eye[0], eye[1], eye[2], runs);
            for (const world_render_run& r : runs)
                grouped += r.quad_count;
            draws += runs.size();
            chunks++;
        }
        benchmark::DoNotOptimize(grouped);
    }
    state.counters["whole_chunks"] = static_cast<double>(whole);
    state.counters["groups"] = static_cast<double>(grouped);
    state.counters["chunk_draws"] = static_cast<double>(chunks);
    state.counters["group_draws"] = static_cast<double>(draws);
    state.counters["share_%"] = whole ? 100.0 * static_cast<double>(grouped) / static_cast<double>(whole) : 0;
    state.SetLabel(std::string(v.name) + (state.range(1) ? " greedy" : " per-block"));
}

void view_arguments(benchmark::internal::Benchmark* b) {
    for (int mesher = 0; mesher < 2; mesher++)
        for (int i = 0; i < static_cast<int>(sizeof views / sizeof views[0]); i++)
            b->Args({i, mesher});
}
BENCHMARK(BM_QuadsSubmitted)->Apply(view_arguments)->Unit(benchmark::kMicrosecond);

}  // namespace
