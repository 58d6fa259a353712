#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/config.h"
#include "game/camera.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/simulation.h"
#include "world/world.h"

namespace {

// The flat map: only the bottom level (world y 0) is solid.
struct CameraTest : ::testing::Test {
    void SetUp() override {
        world_init();
        config_reset_for_tests();
        input_reset();
        camera = camera_state{};
        for (Player& p : match.players)
            p = Player{};
        match.local_player_id = 0;
    }
    Player& spawn(int id, uint8_t team, float x, float y, float z) {
        Player& p = match.players[id];
        p.connected = 1;
        p.alive = 1;
        p.team = team;
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = y;
        p.pos[2] = p.eye[2] = z;
        return p;
    }
};

}  // namespace

TEST_F(CameraTest, OverviewLooksDownFromAboveTheCentre) {
    camera.mode = CAMERA_OVERVIEW;
    camera_update(1.0f / 60);
    EXPECT_EQ(camera.x, 256);
    EXPECT_EQ(camera.y, 79);
    EXPECT_EQ(camera.z, 256);
}

TEST_F(CameraTest, FreeCameraFliesCoastsAndStaysInsideTheMap) {
    camera.mode = CAMERA_SPECTATOR;
    camera.rot_x = 0;  // facing +z
    camera.rot_y = static_cast<float>(M_PI / 2);
    config.key_held[1] = 1;
    float step = 1.0f / 60;
    camera_update(step);
    // 32 units per second, then the coasting factor for a step below one unit.
    EXPECT_NEAR(camera.z, 256 + 32 * step * powf(0.0025f, step), 1e-3);
    config.key_held[1] = 0;
    float before = camera.step[2];
    camera_update(step);
    EXPECT_NEAR(camera.step[2], before * powf(0.0025f, step), 1e-5);

    // Descending stops at the ground: the box of 0.4 never enters the bottom level.
    config.key_held[6] = 1;
    for (int i = 0; i < 600; i++)
        camera_update(step);
    EXPECT_GE(camera.y, 1.4f - 1e-3);
    EXPECT_LT(camera.y, 2.0f);
    config.key_held[6] = 0;
    // Rising above the top of the map is allowed.
    config.key_held[8] = 1;
    for (int i = 0; i < 600; i++)
        camera_update(step);
    EXPECT_GT(camera.y, 64);
    config.key_held[8] = 0;
    // x cannot go past 512.
    camera.x = 511.9f;
    camera.rot_x = static_cast<float>(M_PI / 2);  // facing +x
    config.key_held[1] = 1;
    for (int i = 0; i < 60; i++)
        camera_update(step);
    EXPECT_LE(camera.x, 512);
}

TEST_F(CameraTest, OrbitKeepsItsDistanceAndLiftsForADeadTarget) {
    Player& me = spawn(0, 0, 100, 10, 100);
    (void)me;
    spawn(5, 0, 200, 10, 200);
    camera.mode = CAMERA_ORBIT;
    camera.target = 5;
    camera.rot_y = static_cast<float>(M_PI / 2);
    camera.rot_x = 0;
    for (int i = 0; i < 120; i++)
        camera_update(1.0f / 60);
    EXPECT_NEAR(camera.orbit_distance, 5, 1e-4);
    EXPECT_NEAR(camera.z, 195, 1e-3);
    EXPECT_NEAR(camera.y, 10, 1e-3);
    match.players[5].alive = 0;
    camera_update(1.0f / 60);
    EXPECT_NEAR(camera.y, 11, 1e-3);
}

TEST_F(CameraTest, OrbitGoesInFrontWhenAWallIsRightBehind) {
    spawn(0, 0, 100, 10, 100);
    spawn(5, 0, 200.5f, 10.5f, 199.5f);  // head inside the wall
    // A wall at z = 200 (the cell just behind the target when looking along +z).
    for (int x = 195; x < 206; x++)
        for (int y = 1; y < 20; y++)
            world_set_block(x, y, 199, 0x808080);
    camera.mode = CAMERA_ORBIT;
    camera.target = 5;
    camera.rot_y = static_cast<float>(M_PI / 2);
    camera.rot_x = 0;
    camera.orbit_distance = 3;
    camera_update(1.0f / 60);
    // A negative distance puts the camera on the side it looks towards: 199.5 + 0.6 = 200.1, just
    // beyond the wall cell, which ends at z 200.
    EXPECT_NEAR(camera.orbit_distance, -0.6f, 0.051f);
    EXPECT_GT(camera.z, 200.0f);
}

// Following a player, both the spectator camera and the orbit sit behind and above his eye;
// a wall behind him brings the camera in, never into the wall.
TEST_F(CameraTest, FollowingSitsBehindThePlayerAndLooksHisWay) {
    spawn(0, TEAM_SPECTATOR, 100, 10, 100);
    Player& t = spawn(5, 0, 200.5f, 10.5f, 200.5f);
    t.orientation[0] = 0, t.orientation[1] = 0, t.orientation[2] = 2;  // along +z, not normalised
    const float eye_y = 10.5f + player_eye_offset(t);
    struct row {
        int mode;
        bool wall;
        float z;  // where the camera ends up
    } rows[] = {
        {CAMERA_SPECTATOR, false, 200.5f - CAMERA_FOLLOW_DISTANCE},
        {CAMERA_ORBIT, false, 200.5f - CAMERA_FOLLOW_DISTANCE},
        // A wall filling the cells z = 198 (built last): the camera stops short of it.
        {CAMERA_SPECTATOR, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        for (int x = 195; x < 206 && r.wall; x++)
            for (int y = 1; y < 20; y++)
                world_set_block(x, y, 198, 0x808080);
        camera.mode = r.mode;
        camera.target = 5;
        camera.follow = 1;
        camera_update(1.0f / 60);
        EXPECT_NEAR(camera.x, 200.5f, 1e-3);
        EXPECT_NEAR(camera.y, eye_y + CAMERA_FOLLOW_LIFT, 1e-3);
        if (r.wall) {
            EXPECT_GT(camera.z, 199.0f + 0.2f) << "clear of the wall";
            EXPECT_LT(camera.z, 200.5f - 0.5f) << "still behind him";
        } else {
            EXPECT_NEAR(camera.z, r.z, 1e-3);
        }
    }
}

TEST_F(CameraTest, DeathFlightBouncesToRestAndOrbitsTheBody) {
    spawn(0, 0, 100, 1.5f, 100);
    match.players[0].alive = 0;
    camera.x = 100;
    camera.y = 3;
    camera.z = 100;
    float up[3] = {0, 1, 0};
    camera_start_death_flight(up);
    EXPECT_EQ(camera.mode, CAMERA_DEATH);
    EXPECT_NEAR(camera.flight[1], 3, 1e-6);
    int ticks = 0;
    while (camera.mode == CAMERA_DEATH && ticks < 6000) {
        camera_update(1.0f / 60);
        ticks++;
    }
    EXPECT_EQ(camera.mode, CAMERA_ORBIT);
    EXPECT_EQ(camera.target, 0);
    EXPECT_GT(camera.y, 1.39f);
}

TEST_F(CameraTest, FieldOfViewNarrowsOnlyForALivingAimer) {
    settings.camera_fov = 90;
    Player& me = spawn(0, 0, 100, 10, 100);
    camera.mode = CAMERA_FIRST_PERSON;
    EXPECT_NEAR(camera_fov(), 90 * M_PI / 180, 1e-6);
    me.tool = TOOL_GUN;
    me.fire_input = FIRE_SECONDARY;
    EXPECT_FLOAT_EQ(camera_fov(), 0.8228485f);
    // Sprinting cancels the zoom although the secondary button is still held. The keys are cleared
    // again below so that death alone is tested next.
    me.input_keys = INPUT_SPRINT;
    EXPECT_NEAR(camera_fov(), 90 * M_PI / 180, 1e-6);
    me.input_keys = 0;
    me.alive = 0;
    EXPECT_NEAR(camera_fov(), 90 * M_PI / 180, 1e-6);
}

TEST_F(CameraTest, TargetsAreTeammatesOrForASpectatorAnyPlayer) {
    spawn(0, 0, 0, 0, 0);
    spawn(3, 1, 0, 0, 0);
    spawn(7, 0, 0, 0, 0);
    camera.target = 0;
    camera_next_target();
    EXPECT_EQ(camera.target, 7);
    camera_next_target();
    EXPECT_EQ(camera.target, 0);
    camera_previous_target();
    EXPECT_EQ(camera.target, 7);
    match.players[0].team = TEAM_SPECTATOR;
    camera.target = 0;
    camera_find_target();
    EXPECT_EQ(camera.target, 3);
    // No valid target at all: the walk ends where it ends and the camera keeps that slot.
    for (Player& p : match.players)
        p.connected = 0;
    camera.target = 9;
    camera_find_target();
    EXPECT_EQ(camera.target, (9 + 512) & 0xFF);
}

// Watching a demo, the recorder's team does not limit whom the camera may follow.
TEST_F(CameraTest, WithAnyTargetEveryPlayerOnATeamMayBeWatched) {
    spawn(0, 0, 0, 0, 0);
    spawn(3, 1, 0, 0, 0);
    spawn(5, TEAM_SPECTATOR, 0, 0, 0);
    spawn(7, 0, 0, 0, 0);
    camera.any_target = 1;
    camera.target = 0;
    std::vector<int> seen;
    for (int i = 0; i < 4; i++) {
        camera_next_target();
        seen.push_back(camera.target);
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 7, 0, 3})) << "both teams, never the spectator";
    camera.any_target = 0;
    EXPECT_FALSE(camera_valid_target(3)) << "in a game the other team stays hidden";
}

TEST_F(CameraTest, FirstPersonFollowsTheEyeAndEasesTheView) {
    // The render tick's first-person part without the control step: the view, then the camera.
    const auto tick = [](float step) {
        simulation_local_view(step);
        camera_update(step);
    };
    Player& me = spawn(0, 0, 100, 10, 100);
    me.view_smoothed[0] = 1;
    me.view_smoothed[1] = me.view_smoothed[2] = 0;
    camera.mode = CAMERA_FIRST_PERSON;
    camera.rot_y = static_cast<float>(M_PI / 2);
    camera.rot_x = 0;  // looking along +z
    tick(1.0f / 60);
    EXPECT_FLOAT_EQ(camera.y, 11.1f);
    EXPECT_NEAR(me.view_smoothed[0], 0.7f, 1e-5);
    EXPECT_NEAR(me.view_smoothed[2], 0.3f, 1e-5);
    float length = std::sqrt(0.7f * 0.7f + 0.3f * 0.3f);
    EXPECT_NEAR(me.orientation[0], 0.7f / length, 1e-5);
    me.input_keys = INPUT_CROUCH;
    tick(1.0f / 60);
    EXPECT_FLOAT_EQ(camera.y, 11.05f);
}

TEST_F(CameraTest, EasedViewComesToRestOnTheAimWhateverTheFrameTimes) {
    // The body drawn from the eased view (seen from the free camera at the eye) must rest in
    // one pose, not in whichever last bits the frames so far happened to leave.
    const std::vector<std::vector<float>> frame_patterns = {
        {1.0f / 60}, {1.0f / 30}, {1.0f / 144}, {1.0f / 60, 1.0f / 45, 1.0f / 90}, {0.001f, 0.05f}};
    float aim[3];
    camera.rot_y = 1.8f;
    camera.rot_x = 0.7f;
    camera_direction(aim);
    for (const std::vector<float>& pattern : frame_patterns) {
        Player& me = spawn(0, 0, 100, 10, 100);
        me.view_smoothed[0] = me.orientation[0] = -1;
        me.view_smoothed[1] = me.view_smoothed[2] = me.orientation[1] = me.orientation[2] = 0;
        camera.mode = CAMERA_FIRST_PERSON;
        float elapsed = 0;
        for (size_t frame = 0; elapsed < 3; frame++) {
            const float step = pattern[frame % pattern.size()];
            simulation_local_view(step);  // as a first-person render tick does, before the camera
            camera_update(step);
            elapsed += step;
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(me.view_smoothed[i], aim[i]) << "frames of " << pattern[0] << " s, axis " << i;
            EXPECT_EQ(me.orientation[i], aim[i]) << "frames of " << pattern[0] << " s, axis " << i;
        }
    }
}

TEST_F(CameraTest, OwnCellIsTheTruncatedPositionAndNonsenseIsOutside) {
    // A block in column 0 and air in the far column 511: x -0.5 truncates to column 0.
    world_set_block(0, 3, 5, 0x808080u);
    ASSERT_FALSE(world_is_solid(511, 3, 5));
    camera.x = -0.5f;
    camera.y = 3.5f;
    camera.z = 5.5f;
    EXPECT_TRUE(camera_in_solid_cell());
    camera.y = 5;
    EXPECT_FALSE(camera_in_solid_cell());
    // Converting NaN, or 3e9 to a 32-bit int, is undefined in C++, so such positions have to be
    // rejected before they are truncated to a cell.
    camera.x = NAN;
    EXPECT_FALSE(camera_in_solid_cell());
    camera.x = 3e9f;
    EXPECT_FALSE(camera_in_solid_cell());
}
