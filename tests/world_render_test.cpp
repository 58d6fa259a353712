#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/matrix.h"
#include "media/tesselator.h"
#include "world/mesher.h"
#include "world/world_render.h"

namespace {

int flat_top(int, int) {
    return 1;
}

void look_from(float x, float y, float z, float tx, float ty, float tz) {
    matrix_perspective(matrices.projection, 70 * static_cast<float>(M_PI) / 180, 4.0f / 3, 0.1f,
                       ENV_RENDER_DISTANCE + 64);
    matrix_look_at(matrices.view, x, y, z, tx, ty, tz, 0, 1, 0);
    matrix_identity(matrices.model);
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

namespace {

// Two blocks of chunk (0, 0) with all six faces, one near the chunk's corner and one in
// the part across the chunk, each face a colour of its own, grouped as the workers do.
struct two_blocks {
    tesselator mesh;
    mesher_face_groups groups;
    two_blocks() {
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, false);
        const int16_t blocks[2][3] = {{1, 10, 1}, {14, 10, 14}};
        for (int b = 0; b < 2; b++)
            for (int face = 0; face < 6; face++) {
                tesselator_set_colour(&mesh, 0xFF000000u | static_cast<uint32_t>(b * 16 + face));
                tesselator_add_cube_face(&mesh, face, blocks[b][0], blocks[b][1], blocks[b][2], 1, 1, 1);
            }
        mesher_group_faces(&mesh, &groups);
    }
    ~two_blocks() { tesselator_free(&mesh); }
    // The face (0..5) and block of the quad at `index`, from its colour.
    int face_of(uint32_t index) const { return mesh.colours[16 * index] & 15; }
};

}  // namespace

TEST(WorldRenderTest, FaceGroupsHoldEveryQuadOnceByDirectionThenPart) {
    two_blocks t;
    ASSERT_EQ(t.mesh.quad_count, 12u);
    uint32_t total = 0, first = 0;
    int directions_seen = 0;
    for (int32_t g = 0; g < mesher_group_count; g++) {
        const mesher_face_group& group = t.groups.group[g];
        total += group.quad_count;
        const int32_t direction = mesher_group_directions[g / (mesher_group_count / 6)];
        for (uint32_t q = first; q < first + group.quad_count; q++)
            EXPECT_EQ(t.face_of(q), direction) << "group " << g;
        if (group.quad_count) {
            EXPECT_EQ(group.quad_count, 1) << "the two blocks lie in different parts";
            directions_seen++;
        }
        first += group.quad_count;
    }
    EXPECT_EQ(total, 12u);
    EXPECT_EQ(directions_seen, 12);
}

TEST(WorldRenderTest, RunsLeaveOutFacesTurnedAwayAndPartsOutsideTheView) {
    two_blocks t;
    std::vector<world_render_run> runs;
    auto faces_drawn = [&](std::vector<int>& faces) {
        faces.clear();
        for (const world_render_run& r : runs)
            for (uint32_t q = r.first_quad; q < r.first_quad + r.quad_count; q++)
                faces.push_back(t.face_of(q) + 16 * (t.mesh.colours[16 * q] >> 4 & 1));
    };
    std::vector<int> faces;
    // From above the first block, looking straight down at it: its top only, of both
    // blocks' faces (the second lies outside the narrow view below).
    look_from(1.5f, 20, 1.5f, 1.5f, 0, 1.51f);
    world_render_chunk_runs(t.groups, 0, 0, 1.5f, 20, 1.5f, runs);
    faces_drawn(faces);
    EXPECT_EQ(faces, std::vector<int>({TESSELATOR_FACE_POS_Y}));
    // From far out on +x, level with the blocks and between them in z, looking back along
    // -x: the +x faces of both, the first block's +z face and the second's -z face; nothing
    // turned away from the eye.
    runs.clear();
    look_from(60, 10.5f, 8, 0, 10.5f, 8);
    world_render_chunk_runs(t.groups, 0, 0, 60, 10.5f, 8, runs);
    faces_drawn(faces);
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, std::vector<int>({TESSELATOR_FACE_POS_X, TESSELATOR_FACE_POS_Z, 16 + TESSELATOR_FACE_POS_X,
                                       16 + TESSELATOR_FACE_NEG_Z}));
    // The copy of the chunk shifted by a map width lies behind this eye: nothing.
    runs.clear();
    world_render_chunk_runs(t.groups, 1, 0, 60, 10.5f, 8, runs);
    EXPECT_TRUE(runs.empty());
}
