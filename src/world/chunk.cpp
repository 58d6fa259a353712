// Chunks: table, queues, workers, rebuild order, dirty hand-over and result upload. See
// chunk.h for the threading rules.
#include "world/chunk.h"

#include <malloc.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "world/world.h"

namespace {

constexpr uint32_t queue_initial_size = 1024;

// Process-wide and never destroyed: workers may still wait on the queues while the process
// exits, so the queues must outlive every static destructor.
struct chunk_state {
    chunk_record table[chunk_count];
    queue<chunk_job> requests;
    queue<chunk_result> results;
    std::vector<std::thread> workers;
    chunk_platform platform{};
    uint64_t next_sequence = 1;
    std::vector<chunk_result> batch;  // reused by every apply
    bool whole_meshes = false;        // set before the workers start, then only read
    bool merged_possible = false;
    bool merged_queued = false;  // what the last job queued was meshed as
    bool queued_any = false;
    // The jobs of the last full rebuild are those after `rebuild_first` up to `rebuild_last`;
    // `rebuild_left` of their results are still to come.
    uint64_t rebuild_first = 0, rebuild_last = 0;
    int32_t rebuild_left = 0;
    uint64_t upload_generation = 0;
};

void reset_table(chunk_state& s) {
    for (int32_t z = 0; z < chunk_grid_size; z++) {
        for (int32_t x = 0; x < chunk_grid_size; x++) {
            chunk_record& c = s.table[x + chunk_grid_size * z];
            c = {};
            c.top = 1;
            c.chunk_x = x;
            c.chunk_z = z;
        }
    }
    s.upload_generation++;
}

chunk_state* create_state() {
    chunk_state* s = new chunk_state();
    reset_table(*s);
    return s;
}

chunk_state& state() {
    static chunk_state* s = create_state();
    return *s;
}

void worker_loop() {
    chunk_state& s = state();
    mesher_region region;
    for (;;) {
        chunk_job job;
        queue_pop(s.requests, job);
        if (!job.chunk)
            return;
        chunk_result result = chunk_mesh(job, &region);
        queue_push(s.results, result);
    }
}

void push_job(chunk_record* chunk) {
    chunk_state& s = state();
    chunk_job job{};
    job.chunk_x = chunk->chunk_x;
    job.chunk_z = chunk->chunk_z;
    job.chunk = chunk;
    job.sequence = s.next_sequence++;
    job.greedy = settings.greedy_meshing != 0;
    job.ambient_occlusion = settings.ambient_occlusion != 0;
    job.merged = chunk_merged_faces();
    s.merged_queued = job.merged;
    s.queued_any = true;
    queue_push(s.requests, job);
}

void drop_results() {
    chunk_state& s = state();
    queue_drain(s.results, [](chunk_result& r) { chunk_result_free(&r); });
}

}  // namespace

int chunk_worker_count(int processors) {
    if (processors > 31)
        return 16;
    if (processors > 3)
        return processors / 2;
    return 1;
}

int chunk_usable_processors() {
    // A process pinned to a few cores (taskset, a container's cpuset) must not start workers
    // for cores it may not run on: they would only take turns with the main thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return static_cast<int>(std::thread::hardware_concurrency());
}

void chunk_init() {
    // Meshes in the order the meshers made them, drawn whole: the way chunks were drawn
    // before they were split into face groups, kept to compare pictures against.
    const char* whole = getenv("GRAVELHORN_WHOLE_CHUNKS");
    chunk_set_whole_meshes(whole && whole[0] == '1');
    const int workers = chunk_worker_count(chunk_usable_processors());
    chunk_start(workers);
    log_info("%i cores enabled for chunk generation", workers);
}

void chunk_start(int workers) {
    chunk_stop();
    chunk_state& s = state();
    reset_table(s);
    s.next_sequence = 1;
    s.queued_any = false;
    s.rebuild_first = s.rebuild_last = 0;
    s.rebuild_left = 0;
    if (!queue_init(s.requests, queue_initial_size) || !queue_init(s.results, queue_initial_size))
        FATAL_ALLOC("chunk_init");
    for (int i = 0; i < workers; i++)
        s.workers.emplace_back(worker_loop);
}

void chunk_stop() {
    chunk_state& s = state();
    for (size_t i = 0; i < s.workers.size(); i++) {
        chunk_job stop{};
        queue_push(s.requests, stop);
    }
    for (std::thread& t : s.workers)
        t.join();
    s.workers.clear();
    drop_results();
}

void chunk_set_whole_meshes(bool whole) {
    state().whole_meshes = whole;
}

bool chunk_whole_meshes() {
    return state().whole_meshes;
}

void chunk_set_merged_faces_possible(bool possible) {
    const char* per_block = getenv("GRAVELHORN_PER_BLOCK_FACES");
    state().merged_possible = possible && !(per_block && per_block[0] == '1');
}

bool chunk_merged_faces() {
    const chunk_state& s = state();
    return s.merged_possible && !s.whole_meshes && !settings.greedy_meshing && !settings.ambient_occlusion &&
           !settings.smooth_fog;
}

int chunk_running_workers() {
    return static_cast<int>(state().workers.size());
}

void chunk_set_platform(const chunk_platform& platform) {
    state().platform = platform;
}

chunk_record* chunk_get(int32_t chunk_x, int32_t chunk_z) {
    if (chunk_x < 0 || chunk_x >= chunk_grid_size || chunk_z < 0 || chunk_z >= chunk_grid_size)
        return nullptr;
    return &state().table[chunk_x + chunk_grid_size * chunk_z];
}

void chunk_rebuild_all() {
    chunk_state& s = state();
    {
        std::lock_guard lock(s.requests.mutex);
        s.requests.count = s.requests.head = s.requests.tail = 0;
    }
    s.requests.changed.notify_all();
    s.rebuild_first = s.next_sequence - 1;
    // Rings around the centre, nearest first: the player usually starts near the middle.
    for (int32_t k = 0; k < chunk_grid_size / 2; k++) {
        const int32_t low = chunk_grid_size / 2 - 1 - k, high = chunk_grid_size / 2 + k;
        for (int32_t i = 0; i <= 2 * k + 1; i++) {
            push_job(chunk_get(low + i, low));
            push_job(chunk_get(low + i, high));
            push_job(chunk_get(low, low + i));
            push_job(chunk_get(high, low + i));
        }
    }
    s.rebuild_last = s.next_sequence - 1;
    s.rebuild_left = static_cast<int32_t>(s.rebuild_last - s.rebuild_first);
}

void chunk_flush_dirty() {
    // Which chunks a block change dirties depends on how they are meshed; the settings can
    // change in play, so the world follows them here, once a frame on the main thread.
    world_set_ambient_occlusion(settings.ambient_occlusion != 0);
    // Merged faces match their corners with the chunks around as the greedy mesher's do.
    const bool merged = chunk_merged_faces();
    world_set_greedy_meshing(settings.greedy_meshing != 0 || merged);
    // Meshes of merged faces cannot be drawn with the lit fog, nor the others merged: when
    // the choice changes, every chunk is meshed again.
    const chunk_state& s = state();
    if (s.queued_any && merged != s.merged_queued)
        chunk_rebuild_all();
    world_dirty_flush([](const world_chunk_job& dirty) {
        if (chunk_record* chunk = chunk_get(dirty.chunk_x, dirty.chunk_z))
            push_job(chunk);
    });
}

int chunk_apply_results() {
    chunk_state& s = state();
    s.batch.clear();
    const uint32_t n = queue_drain(s.results, [&](const chunk_result& r) { s.batch.push_back(r); });
    int uploaded = 0;
    // Newest first, so the usual case (jobs finishing in queue order) uploads each chunk once.
    for (uint32_t i = n; i-- > 0;) {
        chunk_result& r = s.batch[i];
        if (r.sequence > s.rebuild_first && r.sequence <= s.rebuild_last)
            s.rebuild_left--;
        chunk_record* c = r.chunk;
        if (!c || r.sequence <= c->shown_job)
            continue;
        c->shown_job = r.sequence;
        if (!c->mesh_created) {
            if (s.platform.mesh_create)
                s.platform.mesh_create(&c->mesh);
            c->mesh_created = 1;
            c->mesh.has_colours = 1;
            c->mesh.has_normals = 0;
        }
        c->top = r.top;
        c->groups = r.groups;
        c->smooth = r.smooth;
        memcpy(c->ground, r.ground, sizeof c->ground);
        s.upload_generation++;
        c->textured = r.atlas != nullptr;
        if (r.atlas) {
            c->atlas_width = r.atlas_width;
            c->atlas_height = r.atlas_height;
            if (s.platform.textured_upload)
                s.platform.textured_upload(c, &r.mesh, r.atlas);
        } else if (s.platform.mesh_upload) {
            s.platform.mesh_upload(&c->mesh, &r.mesh, r.smooth != 0);
        }
        if (s.platform.minimap_update && r.minimap)
            s.platform.minimap_update(c->chunk_x * mesher_chunk_size, c->chunk_z * mesher_chunk_size, r.minimap);
        uploaded++;
    }
    for (chunk_result& r : s.batch)
        chunk_result_free(&r);
    s.batch.clear();
    if (n && s.rebuild_last && s.rebuild_left <= 0) {
        // A whole map's meshes went through the heap on their way to the driver: hand the
        // freed memory back instead of keeping it for a rebuild that may never come.
        s.rebuild_first = s.rebuild_last = 0;
        malloc_trim(0);
    }
    return uploaded;
}

chunk_result chunk_mesh(const chunk_job& job, mesher_region* scratch) {
    chunk_result result{};
    result.chunk = job.chunk;
    result.sequence = job.sequence;
    result.smooth = !job.greedy && job.ambient_occlusion;
    result.minimap = static_cast<uint32_t*>(calloc(mesher_tile_texels, sizeof(uint32_t)));
    if (!result.minimap)
        FATAL_ALLOC("chunk_worker");
    tesselator_create(&result.mesh, TESSELATOR_VERTEX_INT16, false);
    {
        std::shared_lock lock(world_map_lock());
        mesher_region_from_map(&world_map(), job.chunk_x, job.chunk_z, scratch);
    }
    if (job.merged && !job.greedy && !job.ambient_occlusion) {
        thread_local mesher_atlas atlas;
        result.top = mesher_merged(*scratch, &result.mesh, &atlas);
        const size_t bytes = atlas.texels.size() * sizeof(uint32_t);
        result.atlas = static_cast<uint32_t*>(malloc(bytes ? bytes : sizeof(uint32_t)));
        if (!result.atlas)
            FATAL_ALLOC("chunk_worker");
        if (bytes)
            memcpy(result.atlas, atlas.texels.data(), bytes);
        result.atlas_width = atlas.width;
        result.atlas_height = atlas.height;
    } else {
        result.top = job.greedy ? mesher_greedy(*scratch, &result.mesh)
                                : mesher_per_block(*scratch, job.ambient_occlusion != 0, &result.mesh);
    }
    mesher_minimap(scratch->blocks.data(), static_cast<int32_t>(scratch->blocks.size()), result.minimap);
    mesher_ground(*scratch, result.ground);
    if (!state().whole_meshes)
        mesher_group_faces(&result.mesh, &result.groups);
    return result;
}

void chunk_result_free(chunk_result* result) {
    tesselator_free(&result->mesh);
    free(result->minimap);
    result->minimap = nullptr;
    free(result->atlas);
    result->atlas = nullptr;
}

uint64_t chunk_upload_generation() {
    return state().upload_generation;
}

bool chunk_rebuild_pending() {
    return state().rebuild_last != 0;
}

queue<chunk_job>& chunk_requests() {
    return state().requests;
}

queue<chunk_result>& chunk_results() {
    return state().results;
}
