// Collapse of unsupported blocks: the support search, the falling groups it makes and their
// motion, and the worker thread handing groups to the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/effects.h"
#include "game/simulation.h"
#include "game/match.h"
#include "media/sound.h"
#include "world/collapse.h"
#include "world/world.h"

// Readable cells in failure messages.
static void PrintTo(const world_cell& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ", " << c.z << ")";
}

namespace {

void fill(world_cell from, world_cell to, uint32_t colour) {
    for (int x = from.x; x <= to.x; x++)
        for (int y = from.y; y <= to.y; y++)
            for (int z = from.z; z <= to.z; z++)
                world_set_block(x, y, z, colour);
}

// Runs the collapse test for every queued request on this thread, as the worker would.
int process_requests() {
    int fell = 0;
    auto& requests = world_collapse_requests();
    while (queue_count(requests) > 0) {
        world_cell cell;
        queue_pop(requests, cell);
        if (collapse_process(cell) == collapse_fell)
            fell++;
    }
    return fell;
}

std::vector<falling_group> take_groups() {
    std::vector<falling_group> groups;
    queue_drain(collapse_results(), [&](const falling_group& g) { groups.push_back(g); });
    return groups;
}

std::set<world_cell> group_cells(const falling_group& g) {
    std::set<world_cell> cells;
    hashmap_iterate(*g.blocks, [&](uint32_t key, uint32_t) {
        cells.insert(world_block_key_cell(key));
        return false;
    });
    return cells;
}

// Drops and frees a single-block group at the given cell, made through the real collapse.
falling_group make_single_group(world_cell c, uint32_t colour) {
    world_set_block(c.x, c.y, c.z, colour);
    EXPECT_EQ(collapse_process(c), collapse_fell);
    std::vector<falling_group> groups = take_groups();
    EXPECT_EQ(groups.size(), 1u);
    return groups.empty() ? falling_group{} : groups[0];
}

// What the falling groups asked of the sound module: heights of "wav/debris.wav" and the
// number of "wav/bounce.wav".
std::vector<float> debris_positions;
int bounce_calls;
uint32_t record_sound(sound_sample sample, const sound_source_params& params) {
    if (params.relative)
        return 1;
    if (sample == SOUND_DEBRIS)
        debris_positions.push_back(params.position[1] / SOUND_DISTANCE_SCALE);
    if (sample == SOUND_BOUNCE)
        bounce_calls++;
    return 1;  // a source the test never asks about again
}

uint32_t particle_count() {
    std::lock_guard lock(match.particles.mutex);
    return match.particles.count;
}

class CollapseTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_init();
        collapse_init();
        match = {};
        sound_backend backend{};
        backend.source_start = record_sound;
        sound_set_backend(backend);
        sound.enabled = 1;
        debris_positions.clear();
        bounce_calls = 0;
    }
    void TearDown() override {
        for (falling_group& g : take_groups())
            falling_group_free(g);
        auto& list = collapse_falling();
        std::lock_guard lock(list.mutex);
        for (uint32_t i = 0; i < list.count; i++)
            falling_group_free(list.data[i]);
        locked_list_clear(list);
        sound.enabled = 0;
        sound_set_backend({});
        match.grenades = {}, match.particles = {}, match.tracers = {};
    }
};

}  // namespace

TEST_F(CollapseTest, BridgeFallsAsOneGroupWhenAPillarIsCut) {
    fill({100, 1, 100}, {100, 10, 100}, 0x0000FF);   // pillar A
    fill({110, 1, 100}, {110, 9, 100}, 0x00FF00);    // pillar B
    fill({101, 10, 100}, {110, 10, 100}, 0xFF0000);  // the bridge on both
    world_dirty_flush([](const world_chunk_job&) {});

    // Cutting one pillar leaves the bridge hanging on the other.
    world_destroy_block(110, 100, 63 - 5);
    EXPECT_EQ(process_requests(), 0);
    EXPECT_TRUE(world_is_solid(110, 9, 100));

    // Cutting the other one drops the whole top as one group.
    world_destroy_block(100, 100, 63 - 5);
    EXPECT_EQ(process_requests(), 1);
    std::vector<falling_group> groups = take_groups();
    ASSERT_EQ(groups.size(), 1u);
    falling_group& g = groups[0];

    std::set<world_cell> expected;
    for (int y = 6; y <= 10; y++)
        expected.insert({100, y, 100});
    for (int x = 101; x <= 110; x++)
        expected.insert({x, 10, 100});
    for (int y = 6; y <= 9; y++)
        expected.insert({110, y, 100});
    EXPECT_EQ(group_cells(g), expected);
    EXPECT_EQ(g.count, expected.size());
    for (const world_cell& c : expected)
        EXPECT_FALSE(world_is_solid(c.x, c.y, c.z));
    for (int y = 1; y <= 4; y++) {
        EXPECT_TRUE(world_is_solid(100, y, 100));
        EXPECT_TRUE(world_is_solid(110, y, 100));
    }
    EXPECT_EQ(*hashmap_get(*g.blocks, world_block_key(105, 10, 100)), 0xFF0000u);

    double sum[3] = {0, 0, 0};
    for (const world_cell& c : expected) {
        sum[0] += c.x;
        sum[1] += c.y;
        sum[2] += c.z;
    }
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(g.pivot[a], float(sum[a] / expected.size() + 0.5));
        EXPECT_EQ(g.pos[a], g.pivot[a]);
        EXPECT_EQ(g.velocity[a], 0.0f);
    }
    EXPECT_EQ(g.angle[0], 0.0f);
    EXPECT_LT(g.spin, 4);
    EXPECT_FALSE(g.mesh_uploaded);
    // A chain of 19 blocks touching 18 times: 6 * 19 - 2 * 18 outer faces.
    EXPECT_EQ(g.faces.quad_count, 78u);
    EXPECT_FALSE(world_dirty_list().empty());
    falling_group_free(g);
}

TEST_F(CollapseTest, EdgeAndCornerContactGiveNoSupport) {
    struct {
        int dx, dz;
        collapse_outcome outcome;
    } cases[] = {
        {0, 0, collapse_supported},                         // on top of the pillar: a face
        {1, 0, collapse_fell},                              // along an edge
        {0, 1, collapse_fell},      {1, 1, collapse_fell},  // at a corner
        {-1, -1, collapse_fell},
    };
    for (const auto& c : cases) {
        world_init();
        fill({50, 1, 50}, {50, 5, 50}, 0x00FF00);
        const world_cell block{50 + c.dx, 6, 50 + c.dz};
        world_set_block(block.x, block.y, block.z, 0xFF0000);
        EXPECT_EQ(collapse_process(block), c.outcome) << c.dx << " " << c.dz;
        std::vector<falling_group> groups = take_groups();
        if (c.outcome == collapse_fell) {
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(group_cells(groups[0]), std::set<world_cell>{block});
            EXPECT_FALSE(world_is_solid(block.x, block.y, block.z));
        } else {
            EXPECT_TRUE(groups.empty());
            EXPECT_TRUE(world_is_solid(block.x, block.y, block.z));
        }
        EXPECT_TRUE(world_is_solid(50, 5, 50));
        for (falling_group& g : groups)
            falling_group_free(g);
    }
}

TEST_F(CollapseTest, HeightOneIsGround) {
    world_set_block(20, 1, 20, 0x00FF00);
    world_set_block(20, 2, 20, 0xFF0000);
    EXPECT_EQ(collapse_process({20, 2, 20}), collapse_supported);
    // The search stops at the block of height 1 without looking further down.
    hashmap<uint32_t, uint32_t> visited;
    EXPECT_TRUE(collapse_find_support({20, 2, 20}, visited));
    EXPECT_EQ(visited.count, 2u);

    // Without the block at height 1 the one at height 2 hangs in the air.
    world_set_block(30, 2, 30, 0xFF0000);
    EXPECT_EQ(collapse_process({30, 2, 30}), collapse_fell);
}

TEST_F(CollapseTest, RequestsForGroundAirOrOutsideCellsAreDropped) {
    world_set_block(20, 1, 20, 0x00FF00);
    const world_cell cases[] = {{20, 1, 20}, {20, 0, 20}, {40, 10, 40}, {-1, 10, 5}, {512, 10, 5}, {5, 64, 5}};
    world_set_block(511, 10, 5, 0xFF0000);  // what a wrapping test would find for x = -1
    for (const world_cell& c : cases)
        EXPECT_EQ(collapse_process(c), collapse_dropped) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(queue_count(collapse_results()), 0u);
}

TEST_F(CollapseTest, SupportedStructureStays) {
    fill({200, 1, 200}, {200, 10, 200}, 0x00FF00);
    fill({201, 10, 200}, {205, 10, 200}, 0xFF0000);  // an overhanging arm
    fill({205, 11, 200}, {205, 15, 200}, 0xFF0000);  // and a tower on its end
    EXPECT_EQ(collapse_process({205, 15, 200}), collapse_supported);
    world_destroy_block(203, 200, 63 - 9);  // air below the arm: nothing changes
    EXPECT_EQ(process_requests(), 0);
    EXPECT_TRUE(world_is_solid(205, 15, 200));
    EXPECT_TRUE(world_is_solid(203, 10, 200));
}

TEST_F(CollapseTest, GroupMeshHasOnlyOuterFacesShadedPerDirection) {
    fill({10, 5, 10}, {11, 5, 10}, 0x204080);  // game order: red 0x80, green 0x40, blue 0x20
    ASSERT_EQ(collapse_process({10, 5, 10}), collapse_fell);
    std::vector<falling_group> groups = take_groups();
    ASSERT_EQ(groups.size(), 1u);
    falling_group& g = groups[0];
    EXPECT_FLOAT_EQ(g.pivot[0], 11.0f);
    EXPECT_FLOAT_EQ(g.pivot[1], 5.5f);
    EXPECT_FLOAT_EQ(g.pivot[2], 10.5f);
    ASSERT_EQ(g.faces.quad_count, 10u);
    EXPECT_EQ(g.faces.vertex_type, TESSELATOR_VERTEX_FLOAT);
    EXPECT_EQ(g.faces.normals, nullptr);

    // Each quad lies in one plane; which plane tells the face. The two blocks fill the box
    // [-1, 1] x [-0.5, 0.5] x [-0.5, 0.5] around the pivot, and nothing may lie in the
    // plane x = 0 between them.
    const float* v = static_cast<const float*>(g.faces.vertices);
    std::map<std::string, int> per_face;
    for (uint32_t q = 0; q < g.faces.quad_count; q++) {
        float lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            lo[a] = hi[a] = v[12 * q + a];
            for (int i = 1; i < 4; i++) {
                lo[a] = std::min(lo[a], v[12 * q + 3 * i + a]);
                hi[a] = std::max(hi[a], v[12 * q + 3 * i + a]);
            }
        }
        std::string face;
        float factor = 0;
        if (lo[0] == hi[0]) {
            ASSERT_NE(lo[0], 0.0f) << "a face between the two blocks";
            face = lo[0] < 0 ? "-x" : "+x";
            factor = lo[0] < 0 ? 0.9f : 0.8f;
        } else if (lo[1] == hi[1]) {
            face = lo[1] < 0 ? "-y" : "+y";
            factor = lo[1] < 0 ? 0.5f : 1.0f;
        } else {
            ASSERT_EQ(lo[2], hi[2]);
            face = lo[2] < 0 ? "-z" : "+z";
            factor = lo[2] < 0 ? 0.7f : 0.6f;
        }
        per_face[face]++;
        for (int a = 0; a < 3; a++) {
            EXPECT_GE(lo[a], a == 0 ? -1.0f : -0.5f);
            EXPECT_LE(hi[a], a == 0 ? 1.0f : 0.5f);
        }
        for (int i = 0; i < 4; i++) {
            const uint8_t* c = g.faces.colours + 16 * q + 4 * i;
            EXPECT_EQ(c[0], uint8_t(0x80 * factor)) << face;
            EXPECT_EQ(c[1], uint8_t(0x40 * factor)) << face;
            EXPECT_EQ(c[2], uint8_t(0x20 * factor)) << face;
            EXPECT_EQ(c[3], 0xCC) << face;
        }
    }
    EXPECT_EQ(per_face, (std::map<std::string, int>{{"-x", 1}, {"+x", 1}, {"-y", 2}, {"+y", 2}, {"-z", 2}, {"+z", 2}}));
    falling_group_free(g);
}

TEST_F(CollapseTest, TakeResultsMovesGroupsToTheFallingListWithASound) {
    world_set_block(10, 20, 10, 0xFF);
    world_set_block(30, 30, 30, 0xFF);
    ASSERT_EQ(collapse_process({10, 20, 10}), collapse_fell);
    ASSERT_EQ(collapse_process({30, 30, 30}), collapse_fell);
    simulation_falling_effects(collapse_take_results());
    EXPECT_EQ(queue_count(collapse_results()), 0u);
    EXPECT_EQ(debris_positions, (std::vector<float>{20.5f, 30.5f}));
    auto& list = collapse_falling();
    std::lock_guard lock(list.mutex);
    EXPECT_EQ(list.count, 2u);
}

TEST_F(CollapseTest, TransformRotatesAboutYThenX) {
    falling_group g{};
    g.pos[0] = 10;
    g.pos[1] = 20;
    g.pos[2] = 30;
    struct {
        float ax, ay;
        float local[3];
        float expected[3];
    } cases[] = {
        {0, 0, {1, 2, 3}, {11, 22, 33}},
        {90, 0, {0, 1, 0}, {10, 20, 31}},
        {0, 90, {1, 0, 0}, {10, 20, 29}},
        {90, 90, {1, 0, 0}, {10, 21, 30}},
    };
    for (const auto& c : cases) {
        g.angle[0] = c.ax;
        g.angle[1] = c.ay;
        float out[3];
        falling_group_transform(g, c.local, out);
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(out[a], c.expected[a], 1e-5) << c.ax << " " << c.ay << " axis " << a;
    }
}

TEST_F(CollapseTest, FallingGroupTurnsByItsSpinBits) {
    struct {
        uint8_t spin;
        float ax, ay;
    } cases[] = {{0, -1, -1}, {1, 1, -1}, {2, -1, 1}, {3, 1, 1}};
    for (const auto& c : cases) {
        falling_group g = make_single_group({100, 40, 100}, 0xFF);
        g.spin = c.spin;
        falling_effects effects;
        const float dt = 0.01f;
        EXPECT_FALSE(falling_group_step(g, dt, effects));
        EXPECT_TRUE(effects.bounces.empty());
        EXPECT_FLOAT_EQ(g.angle[0], c.ax * dt * 75);
        EXPECT_FLOAT_EQ(g.angle[1], c.ay * dt * 75);
        EXPECT_FLOAT_EQ(g.velocity[1], -dt);
        EXPECT_FLOAT_EQ(g.pos[1], 40.5f - dt * 32 * dt);
        falling_group_free(g);
    }
}

TEST_F(CollapseTest, SingleBlockBouncesThenShattersIntoTwoParticles) {
    falling_group g = make_single_group({100, 3, 100}, 0x123456);
    g.spin = 0;
    const float dt = 1 / 60.0f;
    falling_effects effects;
    int steps = 0;
    int bounces = 0;
    bool shattered = false;
    while (!shattered && steps < 10000) {
        const float speed_before = g.velocity[1] - dt;  // after this step's gravity
        const float y_before = g.pos[1];
        const uint8_t spin_before = g.spin;
        shattered = falling_group_step(g, dt, effects);
        steps++;
        if (static_cast<int>(effects.bounces.size()) > bounces) {
            bounces++;
            EXPECT_FLOAT_EQ(g.velocity[1], speed_before * -0.85f);
            EXPECT_EQ(g.pos[1], y_before);  // a bounce does not move the group
            EXPECT_EQ(g.spin, (spin_before + 1) & 3);
            EXPECT_EQ(shattered, std::fabs(g.velocity[1]) < 0.1f);
        }
        // The block never sinks into the floor (height 0, top at y = 1).
        EXPECT_GE(g.pos[1], 1.0f);
    }
    ASSERT_TRUE(shattered);
    EXPECT_GE(bounces, 2);
    ASSERT_EQ(effects.particles.size(), 2u);
    for (const falling_particle& p : effects.particles) {
        EXPECT_EQ(p.colour, 0x123456u);
        EXPECT_NEAR(std::hypot(p.velocity[0], p.velocity[1], p.velocity[2]), 2.5f, 1e-4);
        EXPECT_GE(p.size, 0.25f);
        EXPECT_LE(p.size, 0.40001f);
        float centre[3];
        const float zero[3] = {0, 0, 0};
        falling_group_transform(g, zero, centre);
        for (int a = 0; a < 3; a++)
            EXPECT_FLOAT_EQ(p.pos[a], centre[a]);
    }
    falling_group_free(g);
}

TEST_F(CollapseTest, UpdateFiresEffectsAndFreesShatteredGroups) {
    // A block hanging low over the floor: it falls, bounces a few times and shatters.
    world_set_block(60, 1, 60, 0xFF);
    world_set_block(60, 2, 60, 0xFF);
    world_set_block(60, 1, 60, std::nullopt);
    ASSERT_EQ(collapse_process({60, 2, 60}), collapse_fell);
    int ticks = 0;
    for (;;) {
        simulation_falling_effects(falling_groups_update(1 / 60.0f));
        ticks++;
        std::lock_guard lock(collapse_falling().mutex);
        if (collapse_falling().count == 0 || ticks > 10000)
            break;
    }
    EXPECT_EQ(debris_positions.size(), 1u);
    EXPECT_GE(bounce_calls, 1);
    EXPECT_EQ(particle_count(), 2u);
    std::lock_guard lock(collapse_falling().mutex);
    EXPECT_EQ(collapse_falling().count, 0u);
}

// Replacing the map voids the collapse work of the old one: a search that ran on it removes
// nothing from the new map, and the requests queued against it are never tested there.
class CollapseReplaceTest : public CollapseTest {
protected:
    // The same cells in both maps: first hanging in the air, then standing on a pillar.
    static void hanging() { fill({70, 10, 70}, {72, 10, 70}, 0xFF0000); }
    static void standing() {
        world_map_replace(nullptr, 0);
        fill({70, 1, 70}, {70, 9, 70}, 0x00FF00);
        hanging();
    }
    static bool pillar_intact() {
        for (int y = 1; y <= 9; y++)
            if (!world_is_solid(70, y, 70))
                return false;
        return world_is_solid(70, 10, 70) && world_is_solid(71, 10, 70) && world_is_solid(72, 10, 70);
    }
};

TEST_F(CollapseReplaceTest, SearchOfTheOldMapRemovesNothingFromTheNewOne) {
    hanging();
    const uint32_t old_generation = world_map_generation();
    auto* visited = new hashmap<uint32_t, uint32_t>();
    ASSERT_EQ(collapse_search({71, 10, 70}, old_generation, *visited), collapse_search_unsupported);
    EXPECT_EQ(visited->count, 3u);

    // The map is replaced between the search and the removal.
    standing();
    EXPECT_NE(world_map_generation(), old_generation);
    falling_group group{};
    EXPECT_FALSE(collapse_make_group(visited, 0, old_generation, &group));
    EXPECT_TRUE(pillar_intact());
    EXPECT_EQ(queue_count(collapse_results()), 0u);
}

TEST_F(CollapseReplaceTest, SearchStopsWhenTheMapIsReplacedUnderIt) {
    hanging();
    const uint32_t old_generation = world_map_generation();
    standing();
    hashmap<uint32_t, uint32_t> visited;
    EXPECT_EQ(collapse_search({71, 10, 70}, old_generation, visited), collapse_search_stale);
    EXPECT_EQ(collapse_process({71, 10, 70}, old_generation), collapse_stale);
    EXPECT_TRUE(pillar_intact());
    EXPECT_EQ(queue_count(collapse_results()), 0u);
    // On the map it belongs to, the same request finds the pillar.
    EXPECT_EQ(collapse_process({71, 10, 70}, world_map_generation()), collapse_supported);
}

TEST_F(CollapseReplaceTest, ReplacementEmptiesTheRequestQueueAndMarksTheNewGeneration) {
    fill({80, 10, 80}, {80, 12, 80}, 0xFF0000);
    world_destroy_block(80, 80, 63 - 11);  // queues the cells above and below
    ASSERT_EQ(queue_count(world_collapse_requests()), 2u);
    standing();
    std::vector<world_cell> entries;
    queue_drain(world_collapse_requests(), [&](const world_cell& c) { entries.push_back(c); });
    ASSERT_EQ(entries.size(), 1u);
    uint32_t generation = 0;
    EXPECT_TRUE(world_collapse_mark(entries[0], &generation));
    EXPECT_EQ(generation, world_map_generation());
    EXPECT_FALSE(world_collapse_mark(world_cell{80, 10, 80}, &generation));
}

TEST_F(CollapseReplaceTest, GroupsOfTheOldMapNeverFall) {
    hanging();
    ASSERT_EQ(collapse_process({71, 10, 70}), collapse_fell);
    standing();
    simulation_falling_effects(collapse_take_results());
    EXPECT_TRUE(debris_positions.empty());
    std::lock_guard lock(collapse_falling().mutex);
    EXPECT_EQ(collapse_falling().count, 0u);
}

// The worker thread: requests go in from the main thread, groups come back in order.
class CollapseThreadTest : public CollapseTest {
protected:
    void SetUp() override {
        CollapseTest::SetUp();
        collapse_start();
    }
    void TearDown() override {
        collapse_stop();
        CollapseTest::TearDown();
    }

    // Waits for the next group; the bound only keeps a broken worker from hanging the suite.
    static bool next_group(falling_group& out) {
        for (int i = 0; i < 20000; i++) {
            if (queue_count(collapse_results()) > 0) {
                queue_pop(collapse_results(), out);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A new map that has blocks hanging in the air where the old one had its requests: as
    // the map was made, they stay until something next to them changes.
    static void hanging_map() {
        world_map_replace(nullptr, 0);
        fill({90, 10, 90}, {90, 12, 90}, 0x00FF00);
    }
};

TEST_F(CollapseThreadTest, WorkerDropsUnsupportedGroupsInRequestOrder) {
    fill({100, 1, 100}, {100, 10, 100}, 0x0000FF);
    fill({101, 10, 100}, {110, 10, 100}, 0xFF0000);
    fill({300, 1, 300}, {301, 8, 300}, 0x00FF00);  // two pillars side by side
    world_set_block(300, 20, 300, 0xFFFFFF);       // a marker floating in the air
    world_set_block(300, 21, 300, 0xFFFFFF);

    // A removal after which the pillar's top holds on to its neighbour, then the marker's
    // support goes: since requests are handled in order, the marker's group arriving first
    // shows the pillar top was kept.
    world_destroy_block(300, 300, 63 - 4);
    world_destroy_block(300, 300, 63 - 21);
    falling_group g{};
    ASSERT_TRUE(next_group(g));
    EXPECT_EQ(group_cells(g), (std::set<world_cell>{{300, 20, 300}}));
    falling_group_free(g);
    EXPECT_TRUE(world_is_solid(300, 8, 300));

    // The bridge loses its pillar while this thread keeps reading the map.
    world_destroy_block(100, 100, 63 - 3);
    ASSERT_TRUE(next_group(g));
    EXPECT_EQ(g.count, 7u + 10u);
    int solid_seen = 0;
    for (int x = 101; x <= 110; x++)
        solid_seen += world_is_solid(x, 10, 100);
    EXPECT_EQ(solid_seen, 0);
    EXPECT_TRUE(world_is_solid(100, 2, 100));

    queue_push(collapse_results(), g);
    simulation_falling_effects(collapse_take_results());
    std::lock_guard lock(collapse_falling().mutex);
    EXPECT_EQ(collapse_falling().count, 1u);
}

TEST_F(CollapseThreadTest, WorkerTestsRequestsAfterAReplacementOnTheNewMap) {
    collapse_stop();
    fill({90, 10, 90}, {90, 12, 90}, 0xFF0000);
    world_destroy_block(90, 90, 63 - 11);  // two requests against the old map
    hanging_map();
    world_set_block(200, 20, 200, 0xFF);
    world_destroy_block(200, 200, 63 - 19);  // one against the new map
    collapse_start();
    falling_group g{};
    ASSERT_TRUE(next_group(g));
    EXPECT_EQ(group_cells(g), (std::set<world_cell>{{200, 20, 200}}));
    falling_group_free(g);
    for (int y = 10; y <= 12; y++)
        EXPECT_TRUE(world_is_solid(90, y, 90)) << y;
}

TEST_F(CollapseThreadTest, StopEndsTheWorkerAndStartRunsItAgain) {
    collapse_stop();
    world_set_block(40, 30, 40, 0xFF);
    world_destroy_block(40, 40, 63 - 29);  // nobody listens: the request waits
    world_set_block(40, 29, 40, 0xFF);
    world_destroy_block(40, 40, 63 - 29);
    EXPECT_EQ(queue_count(collapse_results()), 0u);
    collapse_start();
    falling_group g{};
    ASSERT_TRUE(next_group(g));
    EXPECT_EQ(g.count, 1u);
    falling_group_free(g);
}

// The worker is never stopped in the program: ending the process must not tear down the
// thread or the map under it.
TEST(CollapseThreadDeathTest, ProcessExitsCleanlyWhileTheWorkerRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            world_init();
            collapse_init();
            collapse_start();
            world_set_block(5, 5, 5, 0xFF);
            world_destroy_block(5, 5, 63 - 4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
