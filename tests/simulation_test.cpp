// The render tick's order in first-person view and what the frame keeps of the player
// passes: input reaches the player record through the control step before the camera
// follows, and the passes' finds enter the match only through the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "base/config.h"
#include "game/camera.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player_render.h"
#include "game/simulation.h"
#include "world/world.h"

namespace {

// World, config, input, camera and match are globals, so each test starts by resetting them, and
// TearDown clears the config and match again so that held keys and players do not reach later
// tests.
struct SimulationTest : ::testing::Test {
    void SetUp() override {
        world_init();
        config_reset_for_tests();
        input_reset();
        camera = camera_state{};
        match = {};
    }
    void TearDown() override {
        config_reset_for_tests();
        match = {};
    }
    // Puts a living player in slot 0 with its eye at its position. The view and its smoothed copy
    // both start along +x, so a turn toward another axis shows.
    static Player& stand_local(float x, float y, float z) {
        Player& p = match.players[0];
        p.connected = p.alive = 1;
        p.team = 0;
        p.tool = TOOL_SPADE;
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = y;
        p.pos[2] = p.eye[2] = z;
        p.view_smoothed[0] = p.orientation[0] = 1;
        return p;
    }
};

}  // namespace

TEST_F(SimulationTest, AFirstPersonTickTurnsHeldKeysIntoInputBitsBeforeTheCameraFollows) {
    Player& me = stand_local(100.5f, 1, 100.5f);
    camera.mode = CAMERA_FIRST_PERSON;
    camera.rot_y = static_cast<float>(M_PI / 2);
    camera.rot_x = 0;  // looking along +z
    config.key_held[BINDING_FORWARD] = 1;
    config.key_held[BINDING_CROUCH] = 1;
    simulation_render_tick(1.0f / 60);
    EXPECT_EQ(me.input_keys & (INPUT_FORWARD | INPUT_CROUCH), INPUT_FORWARD | INPUT_CROUCH);
    // The eye is read after the tick, so the sum holds even if the tick moved the player from
    // height 1.
    EXPECT_FLOAT_EQ(camera.y, me.eye[1] + 1.05f) << "the camera at the crouched eye of this tick";
    EXPECT_GT(me.orientation[2], 0) << "the view turns toward the camera's direction";
    // The tick may turn the view only part of the way from +x to +z, so above only the sign is
    // checked; the length must still be 1.
    EXPECT_NEAR(std::hypot(me.orientation[0], me.orientation[1], me.orientation[2]), 1, 1e-5);
}

TEST_F(SimulationTest, TheFrameKeepsTheMuzzlesAndTheTargetThePassesFound) {
    stand_local(100.5f, 1, 100.5f);
    match.players[5].muzzle[0] = 7;
    match.target = {9, PART_HEAD, 3};
    player_pass_findings none;
    player_render_keep(match, none);
    EXPECT_EQ(match.players[5].muzzle[0], 7) << "a gun not drawn keeps its last muzzle";
    EXPECT_EQ(match.target.id, 9) << "no player pass, no new target";

    player_pass_findings found;
    render_parts first, later;
    first.has_muzzle = later.has_muzzle = true;
    first.muzzle[0] = 1, later.muzzle[0] = 2, later.barrel[2] = 0.5f;
    player_render_found_muzzle(found, 3, first);
    player_render_found_muzzle(found, 3, later);
    found.has_target = true;
    // An empty target is still a find because has_target is set: it replaces id 9 with -1, while
    // the findings without the flag left 9 alone.
    found.target = {};
    player_render_keep(match, found);
    EXPECT_EQ(match.players[3].muzzle[0], 2) << "the later pass's find";
    EXPECT_EQ(match.players[3].barrel[2], 0.5f);
    EXPECT_EQ(match.players[5].muzzle[0], 7);
    EXPECT_EQ(match.target.id, -1);
}

TEST_F(SimulationTest, TheViewModelGateHoldsOnlyTheLocalPlayersUnreadyTool) {
    Player& me = stand_local(100.5f, 1, 100.5f);
    camera.mode = CAMERA_FIRST_PERSON;
    me.tool_ready_time = 10;
    me.fire_input = FIRE_PRIMARY | FIRE_SECONDARY;
    // The ready time is 10, yet at 10.1 the gate still holds: it drops the secondary bit, keeps
    // the primary one and sets primary_time to now. By 10.5 it opens.
    EXPECT_FALSE(player_render_view_model_gate(match, 10.1));
    EXPECT_EQ(me.fire_input, FIRE_PRIMARY) << "the aim waits for the tool";
    EXPECT_EQ(me.primary_time, 10.1);
    EXPECT_TRUE(player_render_view_model_gate(match, 10.5));

    camera.mode = CAMERA_SPECTATOR;  // not through the local player's eyes
    me.fire_input = FIRE_SECONDARY;
    EXPECT_TRUE(player_render_view_model_gate(match, 10.1));
    EXPECT_EQ(me.fire_input, FIRE_SECONDARY);
}
