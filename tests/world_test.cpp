// Map operations: conversions, block changes and the chunks they dirty, the collapse checks
// they queue, block damage, ray casts, block lines and the other geometric queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "world/world.h"

// Readable cells in failure messages.
static void PrintTo(const world_cell& c, std::ostream* os) {
    *os << "(" << c.x << ", " << c.y << ", " << c.z << ")";
}

namespace {

using chunk_set = std::set<std::pair<int, int>>;

chunk_set take_dirty() {
    chunk_set out;
    world_dirty_flush([&](const world_chunk_job& job) { out.insert({job.chunk_x, job.chunk_z}); });
    return out;
}

std::vector<world_cell> take_requests() {
    std::vector<world_cell> out;
    queue_drain(world_collapse_requests(), [&](const world_cell& c) { out.push_back(c); });
    return out;
}

std::set<world_cell> as_set(const std::vector<world_cell>& cells) {
    return {cells.begin(), cells.end()};
}

void fill(world_cell from, world_cell to, uint32_t colour) {
    for (int x = from.x; x <= to.x; x++)
        for (int y = from.y; y <= to.y; y++)
            for (int z = from.z; z <= to.z; z++)
                world_set_block(x, y, z, colour);
}

constexpr uint32_t default_game_colour = 0x284067;  // 0x674028 with red and blue swapped

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_init();
        world_set_ambient_occlusion(false);
    }
    void TearDown() override {
        world_set_ambient_occlusion(false);
        world_set_greedy_meshing(false);
        take_dirty();
        take_requests();
    }
};

}  // namespace

TEST_F(WorldTest, ConvertsCoordinatesAndColours) {
    EXPECT_EQ(world_cell_from_map({5, 7, 63}), (world_cell{5, 0, 7}));
    EXPECT_EQ(world_cell_from_map({5, 7, 0}), (world_cell{5, 63, 7}));
    EXPECT_EQ(world_cell_to_map({5, 0, 7}), (world_cell{5, 7, 63}));
    EXPECT_EQ(world_cell_to_map(world_cell_from_map({300, 20, 41})), (world_cell{300, 20, 41}));

    const float map_v[3] = {1, 2, 3};
    float world_v[3], back[3];
    world_vector_from_map(map_v, world_v);
    EXPECT_EQ(world_v[0], 1);
    EXPECT_EQ(world_v[1], -3);
    EXPECT_EQ(world_v[2], 2);
    world_vector_to_map(world_v, back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 3);

    EXPECT_EQ(world_colour_to_game(0x7F112233), 0x332211u);
    EXPECT_EQ(world_colour_to_store(0xFF332211), 0x112233u);

    const uint32_t key = world_block_key(511, 63, 300);
    EXPECT_EQ(key & 0xFF, 63u);  // heights compare by the low byte
    EXPECT_EQ(world_block_key_cell(key), (world_cell{511, 63, 300}));
}

TEST_F(WorldTest, CoordinatesFlipTheHeightAndSwapTheHorizontalAxes) {
    const int32_t map_cell[3] = {5, 7, 63}, world_cell_expected[3] = {5, 0, 7};
    int32_t cell[3], back[3];
    coords_cell_to_world(map_cell, cell);
    coords_cell_to_map(cell, back);
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(cell[a], world_cell_expected[a]);
        EXPECT_EQ(back[a], map_cell[a]);
    }
    const float map_pos[3] = {1.5f, 2.25f, 60.5f};
    float pos[3], pos_back[3], dir[3];
    coords_position_to_world(map_pos, pos);
    coords_position_to_map(pos, pos_back);
    coords_vector_to_world(map_pos, dir);
    EXPECT_EQ(pos[0], 1.5f);
    EXPECT_EQ(pos[1], 2.5f);
    EXPECT_EQ(pos[2], 2.25f);
    EXPECT_EQ(dir[1], -60.5f);  // directions carry no offset
    for (int a = 0; a < 3; a++)
        EXPECT_EQ(pos_back[a], map_pos[a]);
    EXPECT_EQ(coords_flip_height(0), coords_top);
    EXPECT_EQ(world_size_x * world_size_z * world_height, 512 * 512 * 64);
}

TEST_F(WorldTest, QueriesReadTheMapInWorldCoordinates) {
    // The flat map: only height 0.
    EXPECT_TRUE(world_is_solid(10, 0, 10));
    EXPECT_FALSE(world_is_solid(10, 1, 10));
    EXPECT_TRUE(world_is_solid(10, -1, 10));   // below the bottom
    EXPECT_FALSE(world_is_solid(10, 64, 10));  // above the top
    EXPECT_EQ(world_get_colour(10, 0, 10), default_game_colour);
    EXPECT_EQ(world_get_colour(10, 1, 10), 0u);
    EXPECT_EQ(world_get_colour(10, 70, 10), 0u);

    world_set_block(511, 5, 20, 0x112233);
    EXPECT_TRUE(world_is_solid(-1, 5, 20));      // solidity wraps horizontally
    EXPECT_EQ(world_get_colour(-1, 5, 20), 0u);  // colours do not
    EXPECT_EQ(world_get_colour(511, 5, 20), 0x112233u);
    {
        std::shared_lock lock(world_map_lock());
        EXPECT_EQ(map_get(&world_map(), 511, 20, 58) & 0xFFFFFF, 0x332211u);  // store order
    }
    world_set_block(511, 5, 20, std::nullopt);
    EXPECT_FALSE(world_is_solid(511, 5, 20));
}

TEST_F(WorldTest, ClipSolidWrapsOnceAndTreatsTheBottomLikeTheLevelAbove) {
    world_set_block(7, 1, 9, 0x0000FF);  // map z 62
    EXPECT_TRUE(world_clip_solid(7, 9, 62));
    EXPECT_TRUE(world_clip_solid(7, 9, 63));   // answered by z = 62
    EXPECT_FALSE(world_clip_solid(8, 9, 63));  // z = 62 is air there, though z = 63 is solid
    EXPECT_TRUE(world_clip_solid(8, 9, 64));
    EXPECT_FALSE(world_clip_solid(7, 9, -1));
    EXPECT_TRUE(world_clip_solid(7 - 512, 9, 62));
    EXPECT_TRUE(world_clip_solid(7 + 512, 9 + 512, 62));
}

TEST_F(WorldTest, BoxOverlapCountsTouchingCells) {
    struct {
        float min[3], max[3];
        bool solid;
    } cases[] = {
        {{10.2f, 1.5f, 10.2f}, {10.8f, 3.0f, 10.8f}, false},  // above the floor
        {{10.2f, 0.9f, 10.2f}, {10.8f, 3.0f, 10.8f}, true},   // reaches into height 0
        {{10.2f, 1.0f, 10.2f}, {10.8f, 3.0f, 10.8f}, true},   // touches its top
        {{-5.0f, 1.5f, -5.0f}, {-4.0f, 3.0f, -4.0f}, false},  // outside: nothing to overlap
        {{NAN, 1.0f, 10.0f}, {10.0f, 2.0f, 11.0f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(world_box_solid(c.min, c.max), c.solid) << c.min[0] << " " << c.min[1];

    world_set_block(20, 5, 20, 0xFFFFFF);
    const float min[3] = {20.9f, 5.5f, 19.5f}, max[3] = {21.5f, 5.6f, 20.1f};
    EXPECT_TRUE(world_box_solid(min, max));
    const float beside_min[3] = {21.01f, 5.5f, 19.5f}, beside_max[3] = {21.5f, 5.6f, 20.1f};
    EXPECT_FALSE(world_box_solid(beside_min, beside_max));
}

TEST_F(WorldTest, SunShadeScansDiagonallyUpTowardsSmallerZ) {
    EXPECT_FLOAT_EQ(world_sun_shade(100, 1, 100), 1.0f);
    world_set_block(100, 2, 99, 0xFFFFFF);  // k = 1
    EXPECT_FLOAT_EQ(world_sun_shade(100, 1, 100), 109 / 127.0f);
    world_set_block(100, 2, 100, 0xFFFFFF);  // straight above: not on the scan
    EXPECT_FLOAT_EQ(world_sun_shade(100, 1, 100), 109 / 127.0f);
    for (int k = 1; k <= 9; k++)
        world_set_block(100, 1 + k, 100 - k, 0xFFFFFF);
    EXPECT_FLOAT_EQ(world_sun_shade(100, 1, 100), 37 / 127.0f);
    // The scan wraps across z = 0 and ends at the top.
    world_set_block(3, 6, 510, 0xFFFFFF);
    EXPECT_FLOAT_EQ(world_sun_shade(3, 1, 3), (127 - 10) / 127.0f);
    EXPECT_FLOAT_EQ(world_sun_shade(3, 63, 3), 1.0f);

    EXPECT_FLOAT_EQ(world_model_light(100, 1, 100), 37 / 127.0f * 0.5f);
    EXPECT_FLOAT_EQ(world_model_light(-1, 1, 100), 0.5f);
    EXPECT_FLOAT_EQ(world_model_light(100, 1, -3), 0.5f);
}

TEST_F(WorldTest, BlockChangesDirtyTheChunksThatShowTheCell) {
    struct {
        int x, z;
        bool ao;
        chunk_set expected;
    } cases[] = {
        {20, 20, false, {{1, 1}}},
        {16, 20, false, {{1, 1}, {0, 1}}},
        {31, 20, false, {{1, 1}, {2, 1}}},
        {20, 16, false, {{1, 1}, {1, 0}}},
        {20, 31, false, {{1, 1}, {1, 2}}},
        {16, 16, false, {{1, 1}, {0, 1}, {1, 0}}},
        {16, 16, true, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {31, 31, true, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {15, 16, true, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}},
        // Meshes look across the horizontal wrap.
        {0, 20, false, {{0, 1}, {31, 1}}},
        {511, 20, false, {{31, 1}, {0, 1}}},
        {20, 0, false, {{1, 0}, {1, 31}}},
        {20, 511, false, {{1, 31}, {1, 0}}},
        // Ambient occlusion looks at the diagonal columns across the wrap as well.
        {0, 0, true, {{0, 0}, {31, 0}, {0, 31}, {31, 31}}},
    };
    for (const auto& c : cases) {
        world_set_ambient_occlusion(c.ao);
        world_set_block(c.x, 5, c.z, 0x123456);
        EXPECT_EQ(take_dirty(), c.expected) << "x " << c.x << " z " << c.z << " ao " << c.ao;
    }
    world_set_block(512, 5, 3, 0x123456);
    world_set_block(3, 64, 3, 0x123456);
    world_set_block(-1, 5, 3, std::nullopt);
    EXPECT_TRUE(take_dirty().empty());
}

TEST_F(WorldTest, BlockChangesDirtyTheRowsTheirShadowReaches) {
    // A cell shades the blocks below it in the nine rows towards larger z, as deep as it is
    // high, so those rows' chunks change too, across the wrap at z = 511.
    struct {
        int x, y, z;
        bool ao;
        chunk_set expected;
    } cases[] = {
        {20, 20, 20, false, {{1, 1}}},            // rows 21..29: its own chunk row
        {20, 20, 24, false, {{1, 1}, {1, 2}}},    // rows 25..33
        {20, 3, 29, false, {{1, 1}, {1, 2}}},     // three levels up: rows 30..32
        {20, 2, 28, false, {{1, 1}}},             // two levels up: rows 29..30 only
        {20, 20, 505, false, {{1, 31}, {1, 0}}},  // rows 506..514 wrap into row 0
        {511, 5, 511, true, {{31, 31}, {0, 31}, {31, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        world_set_ambient_occlusion(c.ao);
        world_set_block(c.x, c.y, c.z, 0x123456);
        EXPECT_EQ(take_dirty(), c.expected) << "x " << c.x << " y " << c.y << " z " << c.z;
    }
}

TEST_F(WorldTest, WithGreedyMeshingBlockChangesDirtyEveryChunkAround) {
    // Greedy meshes meet the merged faces of all eight chunks around at shared corners.
    world_set_greedy_meshing(true);
    world_set_block(20, 5, 20, 0x123456);
    chunk_set around;
    for (int cz = 0; cz <= 2; cz++)
        for (int cx = 0; cx <= 2; cx++)
            around.insert({cx, cz});
    EXPECT_EQ(take_dirty(), around);
    world_set_block(0, 5, 511, 0x123456);
    EXPECT_EQ(take_dirty(),
              (chunk_set{{31, 30}, {0, 30}, {1, 30}, {31, 31}, {0, 31}, {1, 31}, {31, 0}, {0, 0}, {1, 0}}));
    world_set_greedy_meshing(false);
}

TEST_F(WorldTest, DirtySetHoldsEachChunkOnceAndEmptiesOnFlush) {
    for (int i = 0; i < 10; i++)
        world_set_block(20 + i % 3, 5 + i, 20, 0x123456);
    world_mark_chunk(5, 6);
    world_mark_chunk(32, 0);  // outside the grid
    world_mark_chunk(-1, 0);
    std::vector<world_chunk_job> listed = world_dirty_list();
    EXPECT_EQ(listed.size(), 2u);
    int pushed = 0;
    world_dirty_flush([&](const world_chunk_job&) { pushed++; });
    EXPECT_EQ(pushed, 2);
    EXPECT_TRUE(world_dirty_list().empty());
    EXPECT_EQ(world_detail::dirty().chunks.bucket_count, 8u);
}

TEST_F(WorldTest, BuildReportsANewBlockAndRecoloursOnlyVisibleCells) {
    // Air cell: a new block, coloured.
    EXPECT_TRUE(world_build_block(50, 60, 61, 0x0000FF));
    EXPECT_EQ(world_get_colour(50, 2, 60), 0x0000FFu);
    // Already solid and visible: recoloured, no new block.
    EXPECT_FALSE(world_build_block(50, 60, 61, 0x00FF00));
    EXPECT_EQ(world_get_colour(50, 2, 60), 0x00FF00u);
    // Already solid and hidden inside a cube: keeps reading the default colour.
    fill({100, 1, 100}, {102, 3, 102}, 0xAAAAAA);
    EXPECT_EQ(world_get_colour(101, 2, 101), default_game_colour);
    EXPECT_FALSE(world_build_block(101, 101, 61, 0x00FF00));
    EXPECT_EQ(world_get_colour(101, 2, 101), default_game_colour);
    // Outside the map: nothing.
    take_dirty();
    EXPECT_FALSE(world_build_block(512, 5, 40, 0x00FF00));
    EXPECT_FALSE(world_build_block(5, 5, 64, 0x00FF00));
    EXPECT_FALSE(world_build_block(5, 5, -1, 0x00FF00));
    EXPECT_TRUE(take_dirty().empty());
}

TEST_F(WorldTest, CollapseChecksSkipGroundLevelsTheTopAndTheMapEdge) {
    struct {
        world_cell removed;
        std::set<world_cell> expected;
    } cases[] = {
        {{100, 10, 100}, {{101, 10, 100}, {99, 10, 100}, {100, 10, 101}, {100, 10, 99}, {100, 9, 100}, {100, 11, 100}}},
        // At height 2 the cell below is ground and is not queued.
        {{100, 2, 100}, {{101, 2, 100}, {99, 2, 100}, {100, 2, 101}, {100, 2, 99}, {100, 3, 100}}},
        {{100, 63, 100}, {{101, 63, 100}, {99, 63, 100}, {100, 63, 101}, {100, 63, 99}, {100, 62, 100}}},
        // No neighbour across the map edge, although the wrap makes x = 511 touch x = 0.
        {{0, 10, 0}, {{1, 10, 0}, {0, 10, 1}, {0, 9, 0}, {0, 11, 0}}},
        {{511, 10, 511}, {{510, 10, 511}, {511, 10, 510}, {511, 9, 511}, {511, 11, 511}}},
    };
    for (const auto& c : cases) {
        world_init();
        const world_cell r = c.removed;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++)
                    world_set_block((r.x + dx + 512) % 512, r.y + dy, (r.z + dz + 512) % 512, 0xFF);
        world_set_block(r.x, r.y, r.z, std::nullopt);
        collapse_queue_neighbours(r.x, r.y, r.z);
        EXPECT_EQ(as_set(take_requests()), c.expected) << r.x << " " << r.y << " " << r.z;
    }
    // Air neighbours and removed cells outside the map queue nothing.
    world_init();
    collapse_queue_neighbours(200, 20, 200);
    collapse_queue_neighbours(600, 1, 5);
    collapse_queue_neighbours(5, -1, 5);
    EXPECT_TRUE(take_requests().empty());
}

TEST_F(WorldTest, DestroyRemovesTheBlockAndQueuesItsNeighbours) {
    fill({40, 1, 40}, {40, 6, 40}, 0x00AA00);
    world_set_block(40, 4, 40, 0x0000CC);
    take_dirty();
    EXPECT_EQ(world_destroy_block(40, 40, 59), 0x0000CCu);  // world height 4
    EXPECT_FALSE(world_is_solid(40, 4, 40));
    EXPECT_EQ(as_set(take_requests()), (std::set<world_cell>{{40, 3, 40}, {40, 5, 40}}));
    EXPECT_EQ(take_dirty(), (chunk_set{{2, 2}}));

    // The bottom level and cells outside the map are left alone.
    EXPECT_EQ(world_destroy_block(40, 40, 63), 0u);
    EXPECT_TRUE(world_is_solid(40, 0, 40));
    EXPECT_EQ(world_destroy_block(40, 40, 70), 0u);
    EXPECT_EQ(world_destroy_block(600, 40, 59), 0u);
    EXPECT_EQ(world_destroy_block(40, -3, 59), 0u);
    EXPECT_EQ(world_destroy_block(40, 40, -1), 0u);
    EXPECT_TRUE(take_requests().empty());
    EXPECT_TRUE(take_dirty().empty());
}

TEST_F(WorldTest, DigRemovesThreeHeightsAboveTheGround) {
    fill({30, 1, 30}, {30, 6, 30}, 0x00AA00);
    world_set_block(30, 2, 30, 0x0000CC);
    EXPECT_EQ(world_dig_blocks(30, 30, 61), 0x0000CCu);  // world height 2
    EXPECT_TRUE(world_is_solid(30, 1, 30));
    EXPECT_FALSE(world_is_solid(30, 2, 30));
    EXPECT_FALSE(world_is_solid(30, 3, 30));
    EXPECT_TRUE(world_is_solid(30, 4, 30));
    // Removing height 2 queued its upper neighbour (then still solid), removing height 3 queued
    // height 4; nothing below height 2.
    EXPECT_EQ(as_set(take_requests()), (std::set<world_cell>{{30, 3, 30}, {30, 4, 30}}));

    fill({31, 60, 30}, {31, 63, 30}, 0x00AA00);
    world_dig_blocks(31, 30, 0);  // height 63: only 62 and 63 exist
    EXPECT_FALSE(world_is_solid(31, 62, 30));
    EXPECT_FALSE(world_is_solid(31, 63, 30));
    EXPECT_TRUE(world_is_solid(31, 61, 30));
    take_requests();
    EXPECT_EQ(world_dig_blocks(512, 30, 40), 0u);
    EXPECT_EQ(world_dig_blocks(5, 5, -5), 0u);
    EXPECT_TRUE(take_requests().empty());
}

TEST_F(WorldTest, BlastRemovesTheCubeAroundTheCellInsideTheMap) {
    fill({0, 1, 200}, {2, 5, 202}, 0x00AA00);
    fill({510, 1, 200}, {511, 5, 202}, 0x00AA00);
    world_blast_blocks(0, 201, 61);  // world height 2: heights 1..3
    for (int x : {0, 1})
        for (int y = 2; y <= 3; y++)
            for (int z = 200; z <= 202; z++)
                EXPECT_FALSE(world_is_solid(x, y, z)) << x << " " << y << " " << z;
    for (int z = 200; z <= 202; z++) {
        EXPECT_TRUE(world_is_solid(0, 1, z));  // ground level
        EXPECT_TRUE(world_is_solid(1, 4, z));
        EXPECT_TRUE(world_is_solid(2, 2, z));
        EXPECT_TRUE(world_is_solid(511, 2, z));  // across the map edge: untouched
    }
    std::vector<world_cell> queued = take_requests();
    ASSERT_FALSE(queued.empty());
    for (const world_cell& c : queued) {
        EXPECT_TRUE(world_is_inside(c.x, c.y, c.z));
        EXPECT_GE(c.y, 2);
        EXPECT_NE(c.x, 511);
    }
    world_blast_blocks(-2, 201, 61);  // entirely outside
    world_blast_blocks(INT32_MIN, INT32_MAX, INT32_MIN);
    EXPECT_TRUE(world_is_solid(511, 2, 201));
}

TEST_F(WorldTest, PlaceLineFillsTheAirCellsOfTheLine) {
    world_set_block(15, 2, 50, 0xABCDEF);
    world_place_line({10, 50, 61}, {20, 50, 61}, 0x0000FF);
    for (int x = 10; x <= 20; x++)
        EXPECT_EQ(world_get_colour(x, 2, 50), x == 15 ? 0xABCDEFu : 0x0000FFu) << x;
    // A single cell is placed whatever was there.
    world_place_line({15, 50, 61}, {15, 50, 61}, 0x00FF00);
    EXPECT_EQ(world_get_colour(15, 2, 50), 0x00FF00u);
    // Cells outside the map are skipped: the line ends at the map edge and does not wrap.
    take_dirty();
    world_place_line({5, 5, 70}, {5, 5, 70}, 0x00FF00);
    EXPECT_TRUE(take_dirty().empty());
    world_place_line({2, 5, 61}, {-3, 5, 61}, 0x00FF00);
    for (int x = 0; x <= 2; x++)
        EXPECT_TRUE(world_is_solid(x, 2, 5)) << x;
    for (int x = 509; x <= 511; x++)
        EXPECT_FALSE(world_is_solid(x, 2, 5)) << x;
}

TEST_F(WorldTest, BlockLineStepsOneAxisAtATime) {
    struct {
        world_cell start, end;
        int count;
        world_cell last;
    } cases[] = {
        {{5, 5, 5}, {5, 5, 5}, 1, {5, 5, 5}},
        {{5, 5, 5}, {9, 5, 5}, 5, {9, 5, 5}},
        {{9, 5, 5}, {5, 5, 5}, 5, {5, 5, 5}},
        {{10, 10, 10}, {14, 13, 11}, 4 + 3 + 1 + 1, {14, 13, 11}},
        {{10, 10, 20}, {7, 15, 10}, 3 + 5 + 10 + 1, {7, 15, 10}},
        {{0, 0, 0}, {100, 0, 0}, 64, {63, 0, 0}},  // at most 64 cells
        {{5, 5, 60}, {5, 5, 70}, 4, {5, 5, 63}},   // stops where it leaves the map
        {{0, 5, 5}, {-10, 5, 5}, 1, {0, 5, 5}},
    };
    for (const auto& c : cases) {
        world_cell cells[block_line_max];
        const int n = block_line(c.start, c.end, cells);
        ASSERT_EQ(n, c.count) << c.end.x << " " << c.end.y << " " << c.end.z;
        EXPECT_EQ(block_line(c.start, c.end, nullptr), n);
        EXPECT_EQ(cells[0], c.start);
        EXPECT_EQ(cells[n - 1], c.last);
        for (int i = 1; i < n; i++) {
            const int moved = std::abs(cells[i].x - cells[i - 1].x) + std::abs(cells[i].y - cells[i - 1].y) +
                              std::abs(cells[i].z - cells[i - 1].z);
            EXPECT_EQ(moved, 1) << "step " << i;
        }
    }
    // Far outside the map nothing overflows.
    EXPECT_EQ(block_line({INT32_MAX, 0, 0}, {INT32_MIN, 0, 0}, nullptr), 1);
}

TEST_F(WorldTest, RayCastFindsTheHitCellAndThePlaceCell) {
    const float down[3] = {0, -1, 0};
    const float origin[3] = {100.5f, 10.5f, 100.5f};
    const world_ray_result* hit = world_ray_cast(world_ray_hit, origin, down);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->cell, (world_cell{100, 0, 100}));
    EXPECT_EQ(hit->previous, (world_cell{100, 1, 100}));
    const world_ray_result* place = world_ray_cast(world_ray_place, origin, down);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->cell, (world_cell{100, 1, 100}));

    // A slanted ray into a wall: the cell before the wall is the one last crossed.
    fill({110, 1, 90}, {110, 20, 110}, 0xFFFFFF);
    const float len = std::sqrt(1 + 0.09f);
    const float slant[3] = {1 / len, 0, 0.3f / len};
    const float low[3] = {100.5f, 5.5f, 100.5f};
    hit = world_ray_cast(world_ray_hit, low, slant);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->cell, (world_cell{110, 5, 103}));
    EXPECT_EQ(hit->previous, (world_cell{109, 5, 103}));

    // From inside a block, the place ray goes on until it has left the solid region.
    fill({200, 5, 200}, {200, 7, 200}, 0xFFFFFF);
    const float inside[3] = {200.5f, 6.5f, 200.5f};
    place = world_ray_cast(world_ray_place, inside, down);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->cell, (world_cell{200, 1, 200}));
    hit = world_ray_cast(world_ray_hit, inside, down);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->cell, (world_cell{200, 6, 200}));
}

TEST_F(WorldTest, RayCastWithoutResult) {
    const float up[3] = {0, 1, 0};
    const float down[3] = {0, -1, 0};
    const float at[3] = {100.5f, 10.5f, 100.5f};
    EXPECT_EQ(world_ray_cast(world_ray_hit, at, up), nullptr);  // the sky
    const float high[3] = {100.5f, 200.5f, 100.5f};
    EXPECT_EQ(world_ray_cast(world_ray_hit, high, down), nullptr);  // ends before the ground
    const float outside[3] = {-0.5f, 10.5f, 100.5f};
    EXPECT_EQ(world_ray_cast(world_ray_hit, outside, down), nullptr);
    const float bad[3] = {NAN, 10.5f, 100.5f};
    EXPECT_EQ(world_ray_cast(world_ray_hit, bad, down), nullptr);
    const float nan_dir[3] = {0, NAN, 0};
    EXPECT_EQ(world_ray_cast(world_ray_hit, at, nan_dir), nullptr);
    // Leaving the map sideways.
    const float east[3] = {1, 0, 0};
    const float edge[3] = {500.5f, 10.5f, 100.5f};
    EXPECT_EQ(world_ray_cast(world_ray_hit, edge, east), nullptr);
    // Nearly straight up from just below a cell boundary: the rounded error terms never let
    // the x axis advance, and the walk must still end once it is above the top.
    const float near_edge[3] = {100.99999f, 5.5f, 100.5f};
    const float steep[3] = {1e-6f, 1, 0};
    EXPECT_EQ(world_ray_cast(world_ray_hit, near_edge, steep), nullptr);
}

TEST_F(WorldTest, RayBlockHitMeasuresTheDistanceToTheCube) {
    const float origin[3] = {100.5f, 10.5f, 100.5f};
    const float down[3] = {0, -1, 0};
    world_block_hit hit = world_ray_block_hit(origin, down, 128);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.block, (world_cell{100, 0, 100}));
    EXPECT_EQ(hit.previous, (world_cell{100, 1, 100}));
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);
    const float long_down[3] = {0, -2, 0};  // the distance is in world units
    hit = world_ray_block_hit(origin, long_down, 128);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.distance, 9.5f);
    EXPECT_FALSE(world_ray_block_hit(origin, down, 5).hit);  // beyond the range

    fill({110, 1, 90}, {110, 20, 110}, 0xFFFFFF);
    const float s = std::sqrt(0.5f);
    const float diagonal[3] = {s, -s, 0};
    const float at[3] = {105.5f, 10.2f, 100.5f};
    hit = world_ray_block_hit(at, diagonal, 128);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.block, (world_cell{110, 5, 100}));
    EXPECT_NEAR(hit.distance, 4.5f * std::sqrt(2.0f), 1e-4);
}

TEST_F(WorldTest, DamageAccumulatesUpToOneHundred) {
    world_set_block(60, 5, 60, 0xFFFFFF);
    world_damage* d = world_damage_block(60, 5, 60, 50, 1.0f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->damage, 50);
    EXPECT_EQ(d->last_hit, 1.0f);
    EXPECT_EQ(d->last_destroy_request, -FLT_MAX);
    d->last_destroy_request = 1.5f;
    d = world_damage_block(60, 5, 60, 34, 2.0f);
    EXPECT_EQ(d->damage, 84);
    d = world_damage_block(60, 5, 60, 34, 3.0f);
    EXPECT_EQ(d->damage, 100);
    EXPECT_EQ(d->last_hit, 3.0f);
    EXPECT_EQ(d->last_destroy_request, 1.5f);
    EXPECT_EQ(world_damage_block(60, 6, 60, 150, 3.0f)->damage, 100);
    EXPECT_EQ(world_damage_get(60, 5, 60), d);
    EXPECT_EQ(world_damage_get(61, 5, 60), nullptr);
    EXPECT_EQ(world_damage_block(-1, 5, 60, 50, 3.0f), nullptr);
    EXPECT_EQ(world_damage_table().count, 2u);
}

TEST_F(WorldTest, DamageSweepForgetsOldAndDestroyedBlocks) {
    fill({70, 5, 70}, {73, 5, 70}, 0xFFFFFF);
    world_damage_block(70, 5, 70, 20, 0.0f);  // old
    world_damage_block(71, 5, 70, 20, 5.0f);  // recent
    world_damage_block(72, 5, 70, 20, 5.0f);  // recent but destroyed
    world_damage_block(73, 5, 70, 20, 0.5f);  // exactly 10 s before: kept
    world_set_block(72, 5, 70, std::nullopt);
    std::set<world_cell> drawn;
    world_damage_sweep(10.5f, [&](const world_cell& c, const world_damage&) { drawn.insert(c); });
    EXPECT_EQ(drawn, (std::set<world_cell>{{71, 5, 70}, {73, 5, 70}}));
    EXPECT_EQ(world_damage_table().count, 2u);
    world_damage_sweep(100.0f, [&](const world_cell&, const world_damage&) { FAIL(); });
    EXPECT_EQ(world_damage_table().count, 0u);
    EXPECT_EQ(world_damage_table().bucket_count, 8u);
}

TEST_F(WorldTest, ReplacingTheMapKeepsItUsable) {
    world_set_block(5, 10, 5, 0x102030);
    std::vector<uint8_t> vxl;
    {
        std::shared_lock lock(world_map_lock());
        vxl = map_write_memory(&world_map());
    }
    ASSERT_TRUE(world_map_replace(nullptr, 0));
    EXPECT_FALSE(world_is_solid(5, 10, 5));
    ASSERT_TRUE(world_map_replace(vxl.data(), vxl.size()));
    EXPECT_EQ(world_get_colour(5, 10, 5), 0x102030u);
    // Cut data is reported, and the map can still be read and changed.
    EXPECT_FALSE(world_map_replace(vxl.data(), vxl.size() / 2));
    EXPECT_TRUE(world_is_solid(5, 0, 5));
    world_set_block(5, 20, 5, 0x0000FF);
    EXPECT_TRUE(world_is_solid(5, 20, 5));
}
