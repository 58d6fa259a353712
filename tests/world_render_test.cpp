#include <gtest/gtest.h>

#include <cmath>

#include "matrix.h"
#include "world_render.h"

namespace {

int flat_top(int, int) {
    return 1;
}

void look_from(float x, float y, float z, float tx, float ty, float tz) {
    matrix_perspective(matrix_projection, 70 * static_cast<float>(M_PI) / 180, 4.0f / 3, 0.1f,
                       WORLD_RENDER_DISTANCE + 64);
    matrix_look_at(matrix_view, x, y, z, tx, ty, tz, 0, 1, 0);
    matrix_identity(matrix_model);
    frustum_update();
}

}  // namespace

TEST(WorldRenderTest, NearTheWestEdgeTheFarColumnIsDrawnShiftedBeyondIt) {
    // At x = 4 looking towards -x: chunk column 31 shows through as the copy at -512.
    look_from(4, 40, 256, -10, 35, 256);
    auto entries = world_render_visible_chunks(4, 256, flat_top);
    ASSERT_FALSE(entries.empty());
    bool wrapped = false;
    for (auto& e : entries) {
        EXPECT_GE(e.chunk_x, 0);
        EXPECT_LE(e.chunk_x, 31);
        if (e.offset_x == -1) {
            wrapped = true;
            EXPECT_GE(e.chunk_x, 22);  // only the far side's columns lie behind the edge
        }
    }
    EXPECT_TRUE(wrapped);
    // Nearest first.
    auto d = [](const world_render_entry& e) {
        float dx = 16.0f * e.chunk_x + 8 - 4, dz = 16.0f * e.chunk_z + 8 - 256;
        return dx * dx + dz * dz;
    };
    for (size_t i = 1; i < entries.size(); i++)
        EXPECT_LE(d(entries[i - 1]), d(entries[i]));
}

TEST(WorldRenderTest, DistanceAndFrustumCullChunks) {
    // In the middle of the map looking along +z: nothing behind, nothing beyond the reach.
    look_from(256, 40, 256, 256, 35, 300);
    auto entries = world_render_visible_chunks(256, 256, flat_top);
    ASSERT_FALSE(entries.empty());
    for (auto& e : entries) {
        EXPECT_EQ(e.offset_x, 0);
        EXPECT_EQ(e.offset_z, 0);
        float cx = 16.0f * e.chunk_x + 8, cz = 16.0f * e.chunk_z + 8;
        EXPECT_LE((cx - 256) * (cx - 256) + (cz - 256) * (cz - 256), 150.624f * 150.624f);
        EXPECT_GT(cz, 256 - 24);  // at most the chunks around the camera behind it
    }
    // Looking straight down from high above a tall chunk keeps it (the box reaches its top).
    look_from(256, 200, 256, 256, 0, 256.01f);
    auto tall = world_render_visible_chunks(256, 256, [](int, int) { return 64; });
    EXPECT_FALSE(tall.empty());
}

TEST(WorldRenderTest, DamageOverlayAlpha) {
    EXPECT_EQ(world_render_damage_alpha(100), 191);
    EXPECT_EQ(world_render_damage_alpha(50), 95);
    EXPECT_EQ(world_render_damage_alpha(0), 0);
}
