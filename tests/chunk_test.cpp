// Chunk table, queues and workers: the worker count, the rebuild order, dirty chunks becoming
// jobs, newest-result-wins on upload, and the workers meshing real jobs end to end.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "mapgen.h"
#include "test_util.h"
#include "world/chunk.h"
#include "world/world.h"

namespace {

// What the platform slots were asked to do (main thread only).
struct upload_record {
    uint32_t quads;
};
struct recorder {
    int creates = 0;
    std::vector<upload_record> uploads;
    std::vector<std::pair<int32_t, int32_t>> minimaps;
    std::vector<uint32_t> first_texels;
};
// Global because the platform callbacks below take no context argument; SetUp clears it before
// each test.
recorder rec;

// The running count doubles as the mesh's list name, so each created mesh gets its own nonzero
// value without a graphics context.
void record_create(gpu_mesh* mesh) {
    rec.creates++;
    mesh->list = static_cast<uint32_t>(rec.creates);
}
// Stands in for the real upload by storing four vertices per quad. Tests that read
// mesh.vertex_count from a chunk record see the number written here.
void record_upload(gpu_mesh* mesh, const tesselator* t, bool) {
    mesh->vertex_count = 4 * t->quad_count;
    rec.uploads.push_back({t->quad_count});
}
void record_minimap(int32_t x, int32_t y, const uint32_t* tile) {
    rec.minimaps.push_back({x, y});
    rec.first_texels.push_back(tile[0]);
}

// Applies results until `done` holds; fails instead of waiting forever if the workers stall.
template <typename F>
void apply_until(F&& done) {
    // Polls on the calling thread and sleeps only when a pass applied nothing. A complete stall
    // therefore ends after 120000 sleeps of 500 microseconds, at least 60 seconds.
    for (int i = 0; i < 120000 && !done(); i++) {
        if (chunk_apply_results() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // A fatal assertion returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(done()) << "the workers never delivered";
}

// Runs the chunk system with no workers by default, so queued jobs stay put until the test pops
// them and results appear only when the test pushes them. Derived fixtures override workers() to
// get real threads.
class ChunkFixture : public testing::Test {
protected:
    void SetUp() override {
        config_defaults();
        world_init();
        chunk_start(workers());
        rec = recorder{};
        chunk_set_platform({record_create, record_upload, record_minimap, nullptr});
    }
    void TearDown() override {
        // Workers stop before the platform slots are emptied, so neither threads nor recorder
        // callbacks carry over into the next test.
        chunk_stop();
        chunk_set_platform({});
    }
    virtual int workers() { return 0; }

    // The next queued job (nobody else takes jobs in these tests).
    static chunk_job take_job() {
        chunk_job job{};
        // Checked before the pop so that a missing job shows up as a test failure. ADD_FAILURE is
        // used because the fatal assertions cannot appear in a function that returns a value; the
        // caller gets a zeroed job.
        if (queue_count(chunk_requests()) == 0) {
            ADD_FAILURE() << "no job queued";
            return job;
        }
        queue_pop(chunk_requests(), job);
        return job;
    }
    // Queues one chunk through the normal dirty path and takes its job back out. It pops a single
    // job, so the request queue must be empty and no other chunk dirty beforehand, or the caller
    // may get a different chunk's job.
    static chunk_job dirty_job(int32_t cx, int32_t cz) {
        world_mark_chunk(cx, cz);
        chunk_flush_dirty();
        return take_job();
    }
};

using ChunkTest = ChunkFixture;

TEST(ChunkCountTest, HalfTheProcessorsWithinOneTo16) {
    // Integer half, then clamped: 5 / 2 = 2, while 1 / 2 = 0 is raised to 1 and 64 / 2 = 32 is cut
    // to 16.
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {15, 7}, {31, 15}, {32, 16}, {64, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(chunk_worker_count(c[0]), c[1]) << c[0] << " processors";
}

TEST_F(ChunkTest, TableStartsWithoutMeshes) {
    for (int32_t cz = 0; cz < 32; cz++) {
        for (int32_t cx = 0; cx < 32; cx++) {
            const chunk_record* c = chunk_get(cx, cz);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->chunk_x, cx);
            EXPECT_EQ(c->chunk_z, cz);
            EXPECT_EQ(c->top, 1);
            EXPECT_EQ(c->mesh_created, 0);
        }
    }
    // Chunk coordinates outside 0 to 31 give null here; they do not wrap around the way block
    // changes at the map edge do.
    EXPECT_EQ(chunk_get(32, 0), nullptr);
    EXPECT_EQ(chunk_get(0, -1), nullptr);
    EXPECT_EQ(chunk_apply_results(), 0);
}

TEST_F(ChunkTest, RebuildAllDropsPendingJobsAndQueuesRingsFromTheCentre) {
    world_mark_chunk(0, 0);
    chunk_flush_dirty();
    ASSERT_EQ(queue_count(chunk_requests()), 1u);
    chunk_rebuild_all();
    // The job for (0, 0) must be gone, otherwise the count would be one higher. The total is 1024
    // chunks plus a second job for the four corners of each of the 16 rings: 1024 + 64 = 1088.
    ASSERT_EQ(queue_count(chunk_requests()), static_cast<uint32_t>(chunk_rebuild_all_jobs));
    std::vector<std::pair<int32_t, int32_t>> order;
    std::map<std::pair<int32_t, int32_t>, int> times;
    uint64_t last_sequence = 0;
    while (queue_count(chunk_requests()) > 0) {
        chunk_job job = take_job();
        ASSERT_EQ(job.chunk, chunk_get(job.chunk_x, job.chunk_z));
        EXPECT_GT(job.sequence, last_sequence);
        last_sequence = job.sequence;
        order.push_back({job.chunk_x, job.chunk_z});
        times[{job.chunk_x, job.chunk_z}]++;
    }
    // The innermost ring read as four sides of two chunks: x = 15, z = 15, x = 16, z = 16. Each
    // corner lies on two sides, which is why it is queued twice.
    const std::vector<std::pair<int32_t, int32_t>> first = {{15, 15}, {15, 16}, {15, 15}, {16, 15},
                                                            {16, 15}, {16, 16}, {15, 16}, {16, 16}};
    EXPECT_EQ(std::vector(order.begin(), order.begin() + 8), first);
    EXPECT_EQ(times.size(), 1024u);
    // Ring k: the larger distance of the chunk from the centre square, 0 for the middle four.
    auto ring = [](std::pair<int32_t, int32_t> c) {
        // Distance along one axis from the middle pair 15 and 16: 15 and 16 give 0, 12 gives 3, 20
        // gives 4, 0 and 31 give 15. Chunk (12, 20) is thus in ring 4.
        auto d = [](int32_t v) { return v < 16 ? 15 - v : v - 16; };
        return std::max(d(c.first), d(c.second));
    };
    for (size_t i = 1; i < order.size(); i++)
        ASSERT_LE(ring(order[i - 1]), ring(order[i])) << "job " << i;
    for (const auto& [chunk, n] : times) {
        const int k = ring(chunk);
        const bool corner =
            (chunk.first == 15 - k || chunk.first == 16 + k) && (chunk.second == 15 - k || chunk.second == 16 + k);
        EXPECT_EQ(n, corner ? 2 : 1) << chunk.first << "," << chunk.second;
    }
}

TEST_F(ChunkTest, FlushQueuesEachDirtyChunkOnceWithTheMeshingSettings) {
    settings.greedy_meshing = 1;
    settings.ambient_occlusion = 1;
    for (int i = 0; i < 3; i++)
        world_set_block(0, 5, 100, 0x123456);  // world x = 0: its chunk and the one across the wrap
    chunk_flush_dirty();
    EXPECT_TRUE(world_dirty_list().empty());
    std::set<std::pair<int32_t, int32_t>> queued;
    while (queue_count(chunk_requests()) > 0) {
        chunk_job job = take_job();
        EXPECT_TRUE(queued.insert({job.chunk_x, job.chunk_z}).second);
        EXPECT_EQ(job.greedy, 1);
        EXPECT_EQ(job.ambient_occlusion, 1);
    }
    // z = 100 falls in chunk 6 at offset 4, away from the chunk's edges, so no neighbour in z is
    // expected. Three writes to the same cell still make one job per chunk.
    EXPECT_EQ(queued, (std::set<std::pair<int32_t, int32_t>>{{0, 6}, {31, 6}}));
    chunk_flush_dirty();
    EXPECT_EQ(queue_count(chunk_requests()), 0u);
}

TEST_F(ChunkTest, AmbientOcclusionSwitchedInPlayChangesWhatABlockChangeDirties) {
    // A cell at a chunk corner: with ambient occlusion the diagonal chunk shows it too.
    auto dirtied_by_corner_cell = [] {
        // Cell 16 is the first of chunk 1 on both axes, so cell 15 of chunk 0 adjoins it in x, in
        // z and diagonally. Later calls write the same colour again and still expect the chunks to
        // be dirtied.
        world_set_block(16, 5, 16, 0x123456);
        std::set<std::pair<int32_t, int32_t>> chunks;
        // Read before the flush, which empties the list. The queue is then drained so that the
        // next call starts with nothing pending.
        for (const world_chunk_job& job : world_dirty_list())
            chunks.insert({job.chunk_x, job.chunk_z});
        chunk_flush_dirty();
        while (queue_count(chunk_requests()) > 0)
            take_job();
        return chunks;
    };
    const std::set<std::pair<int32_t, int32_t>> sides = {{1, 1}, {0, 1}, {1, 0}};
    std::set<std::pair<int32_t, int32_t>> with_diagonal = sides;
    with_diagonal.insert({0, 0});
    settings.greedy_meshing = 0;
    settings.ambient_occlusion = 0;
    // Each switch of the setting is followed by a flush before the next block change. The
    // expectations depend on that order, since the flush is the step between the setting and what
    // a block change dirties.
    chunk_flush_dirty();
    EXPECT_EQ(dirtied_by_corner_cell(), sides);
    settings.ambient_occlusion = 1;  // the settings screen applies it
    chunk_flush_dirty();             // the next frame
    EXPECT_EQ(dirtied_by_corner_cell(), with_diagonal);
    settings.ambient_occlusion = 0;
    chunk_flush_dirty();
    EXPECT_EQ(dirtied_by_corner_cell(), sides);
}

TEST_F(ChunkTest, NewestJobsMeshWinsAndStaleMeshesNeverReplaceIt) {
    mesher_region scratch;
    chunk_job older = dirty_job(3, 3);
    chunk_result flat = chunk_mesh(older, &scratch);  // the flat floor: 256 quads
    // x = z = 50 is offset 2 within chunk 3 (48 to 63), clear of its edges, so only this chunk
    // becomes dirty and dirty_job(3, 3) finds a single job.
    world_set_block(50, 1, 50, 0xFF0000);
    chunk_job newer = dirty_job(3, 3);
    chunk_result one_block = chunk_mesh(newer, &scratch);  // 255 floor tops + 5 block faces
    EXPECT_EQ(flat.mesh.quad_count, 256u);
    EXPECT_EQ(one_block.mesh.quad_count, 260u);
    // The top is one above the highest block: a block at level 1 gives 2, and the one placed at
    // level 2 further down gives 3.
    EXPECT_EQ(one_block.top, 2);

    queue_push(chunk_results(), flat);
    queue_push(chunk_results(), one_block);
    // The return value counts chunks updated, not results taken: two results for the same chunk
    // are consumed, one is uploaded.
    EXPECT_EQ(chunk_apply_results(), 1);
    ASSERT_EQ(rec.uploads.size(), 1u);
    EXPECT_EQ(rec.uploads[0].quads, 260u);
    EXPECT_EQ(queue_count(chunk_results()), 0u);
    const chunk_record* c = chunk_get(3, 3);
    EXPECT_EQ(c->mesh_created, 1);
    EXPECT_EQ(c->mesh.has_colours, 1);
    EXPECT_EQ(c->mesh.has_normals, 0);
    EXPECT_EQ(c->top, 2);
    EXPECT_EQ(rec.minimaps, (std::vector<std::pair<int32_t, int32_t>>{{48, 48}}));
    EXPECT_EQ(rec.first_texels[0], 0xFF284067u);  // the floor colour at (48, 48)

    // A mesh of the older job finishing late, alone in its batch: not shown.
    queue_push(chunk_results(), chunk_mesh(older, &scratch));
    EXPECT_EQ(chunk_apply_results(), 0);
    EXPECT_EQ(c->top, 2);

    // Out of order within one batch: the newest job wins although it finished first.
    world_set_block(50, 2, 50, 0xFF0000);
    chunk_job newest = dirty_job(3, 3);
    queue_push(chunk_results(), chunk_mesh(newest, &scratch));
    queue_push(chunk_results(), chunk_mesh(newer, &scratch));
    chunk_apply_results();
    // Stacking a second block adds its four sides, while its top replaces the now covered top of
    // the lower one: 260 + 4 = 264.
    EXPECT_EQ(rec.uploads.back().quads, 264u);
    EXPECT_EQ(c->top, 3);
    EXPECT_EQ(rec.creates, 1);  // the name is made once
}

TEST_F(ChunkTest, ARebuildIsOverWhenEachOfItsJobsHasComeBack) {
    EXPECT_FALSE(chunk_rebuild_pending());
    chunk_job before = dirty_job(1, 1);
    chunk_rebuild_all();
    EXPECT_TRUE(chunk_rebuild_pending());
    mesher_region scratch;
    std::vector<chunk_job> jobs;
    while (queue_count(chunk_requests()) > 0)
        jobs.push_back(take_job());
    ASSERT_EQ(jobs.size(), static_cast<size_t>(chunk_rebuild_all_jobs));
    // Neither a job from before the rebuild nor one after it counts; the rebuild's own do,
    // in whatever order and batches they finish.
    queue_push(chunk_results(), chunk_mesh(before, &scratch));
    // Works only because the loop above drained the request queue; otherwise dirty_job would hand
    // back one of the rebuild's own jobs.
    queue_push(chunk_results(), chunk_mesh(dirty_job(2, 2), &scratch));
    // Job 0 is held back so that the rebuild stays one result short. The remaining 1087 arrive in
    // ten batches of 100 and a last one of 87.
    for (size_t i = 1; i < jobs.size(); i++) {
        queue_push(chunk_results(), chunk_mesh(jobs[i], &scratch));
        if (i % 100 == 0)
            chunk_apply_results();
    }
    chunk_apply_results();
    EXPECT_TRUE(chunk_rebuild_pending());
    // Jobs 0 and 2 are both for chunk (15, 15), so this result is already superseded when it
    // arrives. It must still count as returned, or the rebuild would never end.
    queue_push(chunk_results(), chunk_mesh(jobs[0], &scratch));
    chunk_apply_results();
    EXPECT_FALSE(chunk_rebuild_pending());
    // A rebuild cut short by the next one waits for the next one's jobs.
    chunk_rebuild_all();
    // Taken out before the second rebuild drops the rest, so its result comes back while the
    // second rebuild's jobs are all still queued.
    chunk_job first = take_job();
    chunk_rebuild_all();
    queue_push(chunk_results(), chunk_mesh(first, &scratch));
    chunk_apply_results();
    EXPECT_TRUE(chunk_rebuild_pending());
}

TEST_F(ChunkTest, JobsMeshWithTheMesherTheyAskFor) {
    mesher_region scratch;
    chunk_job job = dirty_job(7, 9);
    chunk_result per_block = chunk_mesh(job, &scratch);
    job.greedy = 1;
    chunk_result greedy = chunk_mesh(job, &scratch);
    EXPECT_EQ(per_block.mesh.quad_count, 256u);
    // The flat floor of 16 by 16 cells is 256 separate tops per block, which the greedy mesher
    // merges into one quad.
    EXPECT_EQ(greedy.mesh.quad_count, 1u);
    EXPECT_EQ(per_block.mesh.vertex_type, TESSELATOR_VERTEX_INT16);
    EXPECT_EQ(per_block.mesh.has_normals, 0);
    // These results never enter the results queue, so the test frees them itself.
    chunk_result_free(&per_block);
    chunk_result_free(&greedy);
}

// Same setup with two real workers. Tests built on it must leave the request queue to the threads
// and wait with apply_until instead of calling take_job.
class ChunkThreadTest : public ChunkFixture {
protected:
    int workers() override { return 2; }
};

TEST_F(ChunkThreadTest, WorkersMeshEveryChunkOfARebuiltMap) {
    std::vector<uint8_t> hills = mapgen_vxl("hills");
    ASSERT_FALSE(hills.empty());
    world_map_replace(hills.data(), hills.size());
    chunk_rebuild_all();
    EXPECT_TRUE(chunk_rebuild_pending());
    auto all_shown = [] {
        for (int32_t i = 0; i < chunk_count; i++)
            if (!chunk_get(i % 32, i / 32)->mesh_created)
                return false;
        return true;
    };
    apply_until(all_shown);
    // A second wait is needed because each chunk can have a mesh while the repeat jobs of the ring
    // corners are still outstanding.
    apply_until([] { return !chunk_rebuild_pending(); });
    EXPECT_EQ(rec.creates, 1024);
    EXPECT_GE(rec.uploads.size(), 1024u);
    // A corner chunk's two results upload once when they meet in one batch or the older comes
    // last, and twice otherwise, so the number of uploads varies with thread timing between 1024
    // and 1088.
    EXPECT_LE(rec.uploads.size(), static_cast<size_t>(chunk_rebuild_all_jobs));
    // The tops agree with meshing the same chunks here.
    mesher_region region;
    for (auto [cx, cz] : {std::pair{0, 0}, {16, 16}, {31, 5}}) {
        mesher_region_from_map(&world_map(), cx, cz, &region);
        tesselator t;
        tesselator_create(&t, TESSELATOR_VERTEX_INT16, false);
        // The reference mesh is built per block, which agrees with the workers' meshes as long as
        // config_defaults leaves greedy meshing off.
        EXPECT_EQ(chunk_get(cx, cz)->top, mesher_per_block(region, false, &t));
        EXPECT_EQ(chunk_get(cx, cz)->mesh.vertex_count, 4 * t.quad_count);
        tesselator_free(&t);
    }
}

TEST_F(ChunkThreadTest, BlockChangeReachesItsChunkThroughTheWorkers) {
    world_set_block(200, 1, 300, 0x00FF00);
    chunk_flush_dirty();
    // No rebuild was queued here, so the first mesh this chunk gets already contains the block.
    // The cell lies in chunk 200 / 16 = 12, 300 / 16 = 18.
    apply_until([] { return chunk_get(12, 18)->mesh_created != 0; });
    EXPECT_EQ(chunk_get(12, 18)->mesh.vertex_count, 4u * 260u);
    EXPECT_EQ(chunk_get(12, 18)->top, 2);
}

TEST_F(ChunkThreadTest, InitStartsHalfThisMachinesProcessorsAndSaysSo) {
    std::string text;
    {
        log_capture log;
        // Called while the two workers from SetUp are running. The count checked below is that of
        // the new set alone, so the old workers must not be added to it.
        chunk_init();
        text = log.text();
    }
    const int expected = chunk_worker_count(chunk_usable_processors());
    EXPECT_EQ(chunk_running_workers(), expected);
    EXPECT_NE(text.find("chunk.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(expected) + " cores enabled for chunk generation"), std::string::npos) << text;
}

TEST_F(ChunkThreadTest, InitCountsOnlyTheProcessorsThisProcessMayUse) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // Up to four of the allowed processors, as `taskset -c` would leave them.
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    int kept = 0;
    // Keeps the first four allowed processors, or fewer if the process has fewer; the expectations
    // use the kept count, not a fixed four.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 4; cpu++) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            kept++;
        }
    }
    // Must come before the count and chunk_init: pid 0 narrows the calling thread, and threads it
    // creates afterwards inherit that mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
    const int usable = chunk_usable_processors();
    chunk_init();
    const int workers = chunk_running_workers();
    chunk_stop();  // the workers inherited the narrowed mask
    ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    EXPECT_EQ(usable, kept);
    EXPECT_EQ(workers, chunk_worker_count(kept));
}

TEST_F(ChunkThreadTest, StopEndsEveryWorkerAfterThePendingJobs) {
    EXPECT_EQ(chunk_running_workers(), 2);
    chunk_rebuild_all();
    chunk_stop();
    EXPECT_EQ(chunk_running_workers(), 0);
    // Nothing in this test applies results, so chunk_stop itself has to leave both queues empty.
    // Starting again afterwards must work with a different number of workers.
    EXPECT_EQ(queue_count(chunk_requests()), 0u);
    EXPECT_EQ(queue_count(chunk_results()), 0u);
    chunk_start(1);
    EXPECT_EQ(chunk_running_workers(), 1);
}

}  // namespace
