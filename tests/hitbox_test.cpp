/*
 * Fires rays and timed inputs at the player's pose code and checks the angles, distances and body
 * parts that come back. Each pose test starts from the same zeroed, living player facing +x and
 * changes only the fields it is about, so every expected number follows from the eye at (100, 30,
 * 100). The first tests cover the matrix and box helpers, the next ones the whole hit test, and
 * the later ones the leg, spade and view calculations. The last one checks that posing under a
 * moved and turned matrix equals posing at the origin and multiplying afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/matrix.h"
#include "game/player.h"
#include "rules/hitbox.h"

namespace {

// A player standing with the eye at (100, 30, 100), looking along +x.
Player standing() {
    Player p;
    // Must run before the assignments: the keys, velocity, stride and remaining vector components
    // that the tests rely on being zero get their value only here.
    memset(&p, 0, sizeof p);
    p.eye[0] = 100, p.eye[1] = 30, p.eye[2] = 100;
    p.orientation[0] = p.view_smoothed[0] = 1;
    p.team = 0;
    p.alive = 1;
    p.connected = 1;
    p.tool = TOOL_GUN;
    return p;
}

TEST(PlayerPoseTest, ModelFaceTurnsForwardTowardTheDirection) {
    struct row {
        float d[3];
        float expected[3];
    } rows[] = {
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, -2}, {0, 0, -1}},
        {{0, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}},  // no direction: unchanged
    };
    for (const row& r : rows) {
        float m[16];
        matrix_identity(m);
        model_face(m, r.d[0], r.d[1], r.d[2]);
        // With a fourth component of 0 the vector is a direction, so only the rotation part of the
        // matrix acts on it.
        const float forward[4] = {1, 0, 0, 0};
        float out[4];
        matrix_vector(out, m, forward);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], r.expected[i], 1e-5f) << r.d[0] << r.d[1] << r.d[2];
    }
}

TEST(PlayerPoseTest, BoxHitGivesTheEntryDistanceAndFailsOnASingularMatrix) {
    float m[16];
    matrix_identity(m);
    matrix_translate(m, 10, 0, 0);
    // The corners are given in tenths of a unit. After the translation by 10 the box spans x from
    // 10 to 11, so a ray from x = 0 enters at distance 10.
    const hit_box unit = {{0, 0, 0}, {10, 10, 10}};  // [0, 1] on every axis
    const float origin[3] = {0, 0.5f, 0.5f}, along_x[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    float distance = -1;
    ASSERT_TRUE(model_box_hit(m, unit, origin, along_x, &distance));
    EXPECT_NEAR(distance, 10, 1e-5f);
    // The upward ray stays at x = 0, outside the box's x range, so it misses although its y and z
    // would fit.
    EXPECT_FALSE(model_box_hit(m, unit, origin, up, &distance));
    const float inside[3] = {10.5f, 0.5f, 0.5f};
    ASSERT_TRUE(model_box_hit(m, unit, inside, along_x, &distance));
    EXPECT_EQ(distance, 0);  // the entry is never behind the origin
    // Scaling by zero leaves a matrix without an inverse, so no ray can be brought into the box's
    // space. It comes last because m cannot be used again.
    matrix_scale(m, 0, 0, 0);
    EXPECT_FALSE(model_box_hit(m, unit, origin, along_x, &distance));
}

// The base lies at 30 + 0.85 = 30.85. The head row is 0.25 above it, the torso row 0.45 below and
// the leg rows 1.5 below; only the leg row shifted 0.3 in z meets a leg.
TEST(PlayerPoseTest, TheRayMeetsThePartAtItsHeight) {
    const Player p = standing();
    const float along_x[3] = {1, 0, 0};
    struct row {
        float y, z;
        body_part part;
    } rows[] = {
        {31.1f, 100, PART_HEAD},                               // the base is the eye raised by 0.85
        {30.4f, 100, PART_TORSO}, {29.35f, 99.7f, PART_LEGS},  // one leg; between the legs is open
        {29.35f, 100, PART_NONE}, {31.6f, 100, PART_NONE},     // over the head
    };
    for (const row& r : rows) {
        const float origin[3] = {95, r.y, r.z};  // from behind
        const player_hit hit = player_hit_test(p, origin, along_x, 0);
        EXPECT_EQ(hit.part, r.part) << r.y << " " << r.z;
    }
    const float chest[3] = {95, 30.4f, 100};
    // Starting from x = 95, a distance of 4.85 puts the back of the torso at x = 99.85, slightly
    // behind the eye.
    EXPECT_NEAR(player_hit_test(p, chest, along_x, 0).distance, 4.85f, 1e-4f);
}

TEST(PlayerPoseTest, SpectatorsAndBrokenOrientationsAreNotHitByTheHead) {
    Player p = standing();
    const float along_x[3] = {1, 0, 0};
    const float head[3] = {95, 31.1f, 100};
    p.team = TEAM_SPECTATOR;
    EXPECT_EQ(player_hit_test(p, head, along_x, 0).part, PART_NONE);
    p = standing();
    p.orientation[0] = 0;  // a zero-length view from the network: the head box collapses
    EXPECT_NE(player_hit_test(p, head, along_x, 0).part, PART_HEAD);
    p.view_smoothed[0] = 0;  // no view direction at all: no crash, torso still stands
    const float chest[3] = {95, 30.4f, 100};
    EXPECT_EQ(player_hit_test(p, chest, along_x, 0).part, PART_TORSO);
}

// The low chest ray at 30.2 is 0.6 below the crouched base of 30.8, just inside the torso's reach
// of 0.65.
TEST(PlayerPoseTest, CrouchingUsesTheCrouchedTorsoLower) {
    Player p = standing();
    p.input_keys = INPUT_CROUCH;
    const float along_x[3] = {1, 0, 0};
    // The crouched base is 0.8 above the eye; the crouched torso reaches 0.65 below it.
    const float low_chest[3] = {95, 30.8f - 0.6f, 100};
    EXPECT_EQ(player_hit_test(p, low_chest, along_x, 0).part, PART_TORSO);
}

TEST(PlayerPoseTest, LegsSwingOnlyWhenMovingAndNeverDivideByZero) {
    Player p = standing();
    float ax, az;
    p.stride_time = 0;
    pose_leg_swing(p, 0.125f, &ax, &az);
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(az, 0);
    p.velocity[0] = 0.25f;                // walking forward
    pose_leg_swing(p, 0.125f, &ax, &az);  // p = 0.25, w = -0.5, stride phase 0 negates
    // This is 4 * 0.25 * 0.5 * 45 = 22.5 degrees: the swing grows with the forward speed and the
    // size of the wave value.
    EXPECT_FLOAT_EQ(ax, 4 * 0.25f * 0.5f * 45);
    EXPECT_FLOAT_EQ(az, 0);
    // Looking straight up leaves no horizontal direction to split the velocity by, so both angles
    // must come out as zero.
    p.view_smoothed[0] = 0, p.view_smoothed[1] = 1;  // straight up
    pose_leg_swing(p, 0.125f, &ax, &az);
    EXPECT_EQ(ax, 0);
    EXPECT_EQ(az, 0);
    p.view_smoothed[1] = 0, p.view_smoothed[2] = 1;  // along z: sideways motion read off x
    p.velocity[0] = 0.5f;
    pose_leg_swing(p, 0.125f, &ax, &az);
    EXPECT_TRUE(std::isfinite(az));
    EXPECT_FLOAT_EQ(std::fabs(az), 4 * 0.5f * 0.5f * 45);
}

// Times count from spade_time, here 10. Action 2 is halfway at 0.2 s, with 30 of 60 degrees and
// -11.25 of -22.5. In first person it swings without a button, while the third-person rows need
// the fire input.
TEST(PlayerPoseTest, SpadeSwingAngles) {
    Player p = standing();
    p.tool = TOOL_SPADE;
    p.spade_time = 10;
    struct row {
        uint8_t action;
        bool first_person;
        uint8_t fire;
        float t, a, b;
    } rows[] = {
        {1, true, 0, 0.1f, 45, 0},
        {1, true, 0, 0.3f, 0, 0},  // over after 0.2 s
        {2, true, 0, 0.2f, 60 - (1 - 0.5f) * 60, -11.25f},
        {2, true, 0, 0.5f, 60, -22.5f},
        {2, false, FIRE_PRIMARY, 0.1f, (pose_tri(0.25f) + 1) * 0.5f * 60, 0},
        {2, false, 0, 0.1f, 0, 0},  // no button held: no swing
    };
    for (const row& r : rows) {
        p.spade_action = r.action;
        p.fire_input = r.fire;
        float a, b;
        pose_spade_angles(p, r.first_person, 10 + r.t, &a, &b);
        EXPECT_NEAR(a, r.a, 1e-3f) << int(r.action) << " " << r.t;
        EXPECT_NEAR(b, r.b, 1e-3f) << int(r.action) << " " << r.t;
    }
}

// (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero, NaN or infinite length gives the zero
// vector, so callers never receive NaN components.
TEST(PlayerPoseTest, ViewDirectionIsNormalisedOnlyWhenItHasALength) {
    Player p = standing();
    struct row {
        float v[3];
        float d[3];
    } rows[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{NAN, 1, 0}, {0, 0, 0}},
        {{INFINITY, 0, 0}, {0, 0, 0}},
    };
    for (const row& r : rows) {
        memcpy(p.view_smoothed, r.v, sizeof r.v);
        float d[3];
        pose_view_direction(p, d);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(d[i], r.d[i]) << r.v[0] << " " << r.v[1] << " " << r.v[2];
    }
}

TEST(PlayerPoseTest, PartsPoseUnderTheGivenStartMatrix) {
    // A figure in a menu is posed under a model matrix already moved and turned: each part is
    // that matrix times its pose at the origin.
    const Player p = standing();
    float start[16], identity[16];
    matrix_identity(identity);
    matrix_identity(start);
    matrix_translate(start, -1.4f, -2, -3);
    matrix_rotate(start, 1.2f, 0, 1, 0);
    const float base[3] = {0.5f, 0.25f, -1};
    const float d[3] = {0.6f, 0, 0.8f};
    float posed[16], alone[16], expected[16];
    for (int part = 0; part < 4; part++) {
        // Captures part by reference, so both calls below pose the same part and differ only in
        // the start matrix.
        auto make = [&](float m[16], const float s[16]) {
            switch (part) {
            case 0: pose_torso(m, s, base, d); break;
            case 1: pose_head(m, s, base, p, d, 0.1f, 0.5f); break;
            case 2: pose_leg(m, s, base, p, d, 1, 8, 9, 3, 0); break;
            default: pose_arms(m, s, base, p, d, 0); break;
            }
        };
        make(posed, start);
        make(alone, identity);
        // The start matrix must be the left factor: the part is posed first and then moved and
        // turned as a whole.
        matrix_multiply(expected, start, alone);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(posed[i], expected[i], 1e-5f) << part << " " << i;
    }
}

}  // namespace
