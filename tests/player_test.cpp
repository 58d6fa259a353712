/*
 * Checks the player rules by driving them directly and comparing the resulting records. Slot
 * reset, weapon counts and view easing come first; the rest covers movement, input and the
 * filtering of received positions. Physics tests build terrain in a private map, make a record
 * with a helper, usually let it settle on the floor, then step it with an explicit clock and read
 * position, velocity and returned events. Tests of input, view easing and sound instead go through
 * the global match, which keeps its contents between tests, so each fills the slots and local id
 * it depends on.
 */
#include <gtest/gtest.h>

#include "game/match.h"
#include "game/session.h"
#include "sound_recorder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/player.h"
#include "media/sound.h"
#include "world/map.h"
#include "world/world.h"

TEST(PlayerTest, ResetLeavesEverySlotEmptyWithAGun) {
    // Slot 7 is filled with values that differ from the reset state, so a field the reset skipped
    // would show up below.
    match.players[7].connected = match.players[7].alive = 1;
    match.players[7].tool = TOOL_SPADE;
    match.players[7].score = 12;
    match.players[7].velocity[1] = 3;
    match.players[7].jump = match.players[7].airborne = match.players[7].wading = 1;
    session_reset_map();
    const Player& p = match.players[7];
    EXPECT_EQ(p.connected, 0);
    EXPECT_EQ(p.alive, 0);
    EXPECT_EQ(p.tool, TOOL_GUN);
    EXPECT_EQ(p.block_color[0], 111);
    EXPECT_EQ(p.block_color[2], 111);
    EXPECT_EQ(p.score, 0);
    EXPECT_EQ(p.velocity[1], 0);
    EXPECT_EQ(p.jump + p.airborne + p.wading, 0);
}

TEST(PlayerTest, WeaponsFillTheirMagazineAndReserve) {
    EXPECT_EQ(weapon_magazine(WEAPON_RIFLE), 10);
    EXPECT_EQ(weapon_reserve(WEAPON_RIFLE), 50);
    EXPECT_EQ(weapon_magazine(WEAPON_SMG), 30);
    EXPECT_EQ(weapon_reserve(WEAPON_SMG), 120);
    EXPECT_EQ(weapon_magazine(WEAPON_SHOTGUN), 6);
    EXPECT_EQ(weapon_reserve(WEAPON_SHOTGUN), 48);
    // Ids that name no weapon must give zero for both counts.
    EXPECT_EQ(weapon_magazine(3), 0);
    EXPECT_EQ(weapon_reserve(255), 0);
}

// A full tick of 1/60 s keeps 0.9 of the old view and takes 0.1 of the orientation: x goes from 1
// to 0.9 * 1 + 0.1 * 0 = 0.9, and z from 0 to 0.1.
TEST(PlayerTest, RemoteViewsEaseTowardTheirOrientationOncePerTick) {
    // The match is global, so players left over from earlier tests are cleared before the slots
    // are set up.
    match = {};
    match.local_player_id = 0;
    for (int id : {0, 1}) {
        match.players[id].connected = 1;
        match.players[id].view_smoothed[0] = 1;
        match.players[id].orientation[0] = 0;
        match.players[id].orientation[2] = 1;
    }
    match.players[2].view_smoothed[0] = 1;  // not connected
    players_ease_views(1.0f / 60);
    EXPECT_NEAR(match.players[1].view_smoothed[0], 0.9f, 1e-6);
    EXPECT_NEAR(match.players[1].view_smoothed[2], 0.1f, 1e-6);
    EXPECT_EQ(match.players[0].view_smoothed[0], 1) << "the local player's view is the camera's";
    EXPECT_EQ(match.players[2].view_smoothed[0], 1);
    // The kept share is 0.9 raised to the elapsed ticks, which makes easing independent of the
    // frame rate: two half ticks keep sqrt(0.9) * sqrt(0.9) = 0.9. The orientation's x is 0, so
    // only the kept share shows here: 0.9 * 0.9487 = 0.854.
    players_ease_views(1.0f / 120);  // half a tick: the factors' square roots
    EXPECT_NEAR(match.players[1].view_smoothed[0], 0.9f * std::sqrt(0.9f), 1e-5);
}

// ---- Movement physics ----------------------------------------------------------------------

namespace {

// A private 512 x 512 x 64 map for the step: the flat floor of the bottom level plus whatever
// a test builds, addressed in world coordinates (y up) like the player record.
struct test_map {
    map_store store;
    // With no map data given, only the bottom level is solid; tests that want a dry floor build
    // one higher up.
    test_map() { map_create(&store, 512, 512, 64, nullptr, 0); }
    // Converts world to map order: world z becomes map y, and height is flipped because map z
    // grows downward. World height 10 lands on map level 53.
    void block(int x, int y, int z) { map_set(&store, x, z, 63 - y, 0x808080); }
    // A floor slab at world height y over [x0, x1] x [z0, z1].
    void floor(int y, int x0, int x1, int z0, int z1) {
        // Both ends are inclusive, so floor(10, 90, 110, ...) is 21 blocks wide and its far edge
        // lies at 111.
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++)
                block(x, y, z);
    }
    // The callback captures nothing and gets the map through the context pointer. The result
    // points into this test_map, which must therefore outlive it and stay in place.
    player_solidity solidity() const {
        return {[](const void* context, int32_t x, int32_t y, int32_t z) {
                    return map_is_solid(static_cast<const map_store*>(context), x, y, z);
                },
                &store};
    }
};

// The world height at which a standing player rests on a floor whose top is at height `top`:
// the feet are 2.25 below the reference point in map z.
float standing_y(int top) {
    // A block at height 10 has its top at world 11 but at map z 53, while a player's height y maps
    // to z = 63 - y; the -1 makes up that difference. For top 11 this gives 12.25, which is map z
    // 50.75, and 2.25 further down the feet are at 53.
    return static_cast<float>(top) + 2.25f - 1.0f;
}

// Builds a living, connected player at rest. Eye and position start equal, so no easing offset is
// pending, and the spade keeps secondary fire from counting as aiming unless a test switches to
// the gun.
Player walker(float x, float y, float z) {
    Player p{};
    p.connected = p.alive = 1;
    p.tool = TOOL_SPADE;
    p.pos[0] = p.eye[0] = x;
    p.pos[1] = p.eye[1] = y;
    p.pos[2] = p.eye[2] = z;
    p.orientation[0] = 1;  // looking along +x, level
    // Times far in the past mean no climb easing or footstep wait is still running when a test
    // starts its clock at 0.
    p.climb_time = p.footstep_time = p.stride_time = -100;
    return p;
}

// Steps until the player has stood still for a second (at most four seconds in all): a fall
// lands a little above the floor, then creeps down onto it. The time after the last step.
double settle(Player& p, const test_map& map, double now = 0) {
    // Any airborne step sets the count back to zero, so the 60 standing steps must be consecutive.
    // The cap of 240 ends the loop even for a player who never lands, which is why callers that
    // depend on it assert airborne afterwards.
    for (int i = 0, standing = 0; i < 240 && standing < 60; i++, now += PLAYER_STEP) {
        player_step(p, map.solidity(), PLAYER_STEP, now);
        standing = p.airborne ? 0 : standing + 1;
    }
    // Callers continue from this time, so that the clock never runs backwards between settling and
    // the steps under test.
    return now;
}

}  // namespace

// The cell test takes map coordinates: x and y are horizontal and z points down. Outside the sides
// and below the map counts as solid, above it as air, and NaN as solid, so a wild coordinate
// blocks movement instead of letting it through.
TEST(PlayerPhysicsTest, CellTestHasSolidEdgesAndReadsTheBottomLevelAsTheOneAbove) {
    test_map map;
    map.block(10, 1, 10);  // map level 62
    const player_solidity s = map.solidity();
    const float nan = std::nanf("");
    struct row {
        float x, y, z;
        bool solid;
    } rows[] = {
        {10.5f, 10.5f, 62.5f, true},   // the block
        {11.5f, 10.5f, 62.5f, false},  // air beside it
        {11.5f, 10.5f, 63.5f, false},  // the bottom level reads as level 62 there: air
        {10.5f, 10.5f, 63.5f, true},   // ... and as the block here
        {10.5f, 10.5f, 64.0f, true},   // below the map
        {10.5f, 10.5f, -3.0f, false},  // above the map
        {-0.01f, 10.5f, 10.0f, true},  // the map's edges, no wrap
        {512.0f, 10.5f, 10.0f, true}, {10.5f, -0.5f, 10.0f, true}, {10.5f, 512.5f, 10.0f, true},
        {nan, 10.5f, 10.0f, true},    {10.5f, 10.5f, nan, true},   {1e30f, 10.5f, 10.0f, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(player_solid(s, r.x, r.y, r.z), r.solid) << r.x << " " << r.y << " " << r.z;
}

TEST(PlayerPhysicsTest, TheClientTestReadsTheWorldWithoutWrapping) {
    world_init();
    world_set_block(0, 5, 7, 0x123456);
    // The chunk jobs are drained into a callback that ignores them, as this test reads only the
    // blocks.
    world_dirty_flush([](const world_chunk_job&) {});
    const player_solidity s = player_world_solidity();
    // World block (0, 5, 7) is map column (0, 7) at level 63 - 5 = 58; the added halves aim at the
    // middle of the cell.
    EXPECT_TRUE(player_solid(s, 0.5f, 7.5f, 63 - 5 + 0.5f));
    EXPECT_FALSE(player_solid(s, 1.5f, 7.5f, 63 - 5 + 0.5f));
    // The world's own test wraps to column 511, which is air; the player's edge is solid.
    EXPECT_FALSE(world_is_solid(-1 + 512, 5, 7));
    EXPECT_TRUE(player_solid(s, -0.5f, 7.5f, 30));
}

// With a step of 1/60 s, walking adds 1/60, sprinting 1.3 times that, sneaking or aiming half,
// crouching 0.3 and being airborne 0.1, which replaces the sprint factor. Diagonals scale each
// axis by 0.7071, so two keys are no faster than one. Friction divides by 1 + 4/60 on the ground,
// 1 + 1/60 in the air and 1 + 6/60 in water.
TEST(PlayerPhysicsTest, AccelerationPerState) {
    // One step from rest, looking along +x: velocity.x = f / friction exactly.
    struct row {
        const char* name;
        uint8_t keys;
        bool aiming, airborne, wading;
        float f, friction;
    } rows[] = {
        {"walk", INPUT_FORWARD, false, false, false, 0.016666668f, 1.0666667f},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, false, false, false, 0.021666666f, 1.0666667f},
        {"sneak", INPUT_FORWARD | INPUT_SNEAK, false, false, false, 0.008333334f, 1.0666667f},
        {"aim", INPUT_FORWARD, true, false, false, 0.008333334f, 1.0666667f},
        {"crouch", INPUT_FORWARD | INPUT_CROUCH, false, false, false, 0.0050000004f, 1.0666667f},
        {"in air", INPUT_FORWARD | INPUT_SPRINT, false, true, false, 0.0016666668f, 1.0166667f},
        {"wading", INPUT_FORWARD, false, false, true, 0.016666668f, 1.1f},
        {"backward", INPUT_BACKWARD, false, false, false, -0.016666668f, 1.0666667f},
        {"both ways: forward", INPUT_FORWARD | INPUT_BACKWARD, false, false, false, 0.016666668f, 1.0666667f},
        {"diagonal walk", INPUT_FORWARD | INPUT_RIGHT, false, false, false, 0.011785113f, 1.0666667f},
        {"diagonal sprint", INPUT_BACKWARD | INPUT_LEFT | INPUT_SPRINT, false, false, false, -0.015320647f, 1.0666667f},
        {"diagonal crouch", INPUT_FORWARD | INPUT_LEFT | INPUT_CROUCH, false, false, false, 0.003535534f, 1.0666667f},
        {"diagonal sneak", INPUT_FORWARD | INPUT_LEFT | INPUT_SNEAK, false, false, false, 0.0058925566f, 1.0666667f},
        {"diagonal in air", INPUT_FORWARD | INPUT_LEFT, false, true, false, 0.0011785114f, 1.0166667f},
    };
    test_map map;
    for (const row& r : rows) {
        // No row has ground under it, yet most expect ground friction: the flags the record brings
        // into the step pick the factors, not the terrain.
        Player p = walker(100.5f, 40, 100.5f);  // far above the floor: nothing is touched
        p.input_keys = r.keys;
        p.airborne = r.airborne;
        p.wading = r.wading;
        // Aiming takes both the gun in hand and secondary fire.
        if (r.aiming) {
            p.tool = TOOL_GUN;
            p.fire_input = FIRE_SECONDARY;
        }
        player_move(p, map.solidity(), PLAYER_STEP, 0);
        EXPECT_EQ(p.velocity[0], r.f / r.friction) << r.name;
        // Strafing is along (-o.y, o.x) in map orientation: for a view along +x, left is
        // world -z.
        float strafe = 0;
        // The row's f is the signed x part, negative for backward, so its size is taken and the
        // sign comes from the strafe key. This works because both axes of a diagonal get the same
        // share.
        if (r.keys & INPUT_LEFT)
            strafe = -std::fabs(r.f) / r.friction;
        else if (r.keys & INPUT_RIGHT)
            strafe = std::fabs(r.f) / r.friction;
        EXPECT_EQ(p.velocity[2], strafe) << r.name;
        // Gravity adds 1/60 downward in each row and is divided by the air friction even when the
        // horizontal friction is that of ground or water.
        EXPECT_EQ(p.velocity[1], -(0.016666668f / 1.0166667f)) << r.name << ": gravity";
    }
}

// For a view along +x left is world -z, so a negative z velocity shows that left wins when both
// keys are held.
TEST(PlayerPhysicsTest, LeftAndRightTogetherGoLeft) {
    test_map map;
    Player p = walker(100.5f, 40, 100.5f);
    p.input_keys = INPUT_LEFT | INPUT_RIGHT;
    p.airborne = 1;
    player_move(p, map.solidity(), PLAYER_STEP, 0);
    EXPECT_LT(p.velocity[2], 0);
}

// A view straight up or down has no horizontal part, and scaling that zero length to a unit vector
// would be 0/0. The resulting NaN would spread into velocity and position, so strafing has to come
// out as zero.
TEST(PlayerPhysicsTest, AVerticalViewStrafesNowhere) {
    test_map map;
    for (float up : {1.0f, -1.0f}) {
        Player p = walker(100.5f, 40, 100.5f);
        p.orientation[0] = 0;
        p.orientation[1] = up;
        p.input_keys = INPUT_LEFT | INPUT_FORWARD;
        player_move(p, map.solidity(), PLAYER_STEP, 0);
        for (float v : p.velocity)
            EXPECT_TRUE(std::isfinite(v));
        for (float c : p.pos)
            EXPECT_TRUE(std::isfinite(c));
        EXPECT_EQ(p.velocity[0], 0);
        EXPECT_EQ(p.velocity[2], 0);
    }
}

TEST(PlayerPhysicsTest, AJumpPeaksAtOnePointSixAndLandsWithItsSound) {
    test_map map;
    map.floor(10, 90, 110, 90, 110);
    Player p = walker(100.5f, standing_y(11), 100.5f);
    double now = settle(p, map);
    ASSERT_EQ(p.airborne, 0);
    ASSERT_EQ(p.wading, 0);
    const float ground = p.pos[1];
    EXPECT_NEAR(ground, 12.25f, 0.01f) << "the feet on the floor's top, 2.25 below the reference";
    p.jump = 1;
    float peak = ground;
    std::vector<uint32_t> events;
    int steps = 0;
    // The body must run once before the test of airborne, because the player is still standing
    // when the jump is requested. The limit of 200 steps keeps a jump that never lands from
    // looping forever.
    do {
        events.push_back(player_step(p, map.solidity(), PLAYER_STEP, now));
        now += PLAYER_STEP;
        peak = std::max(peak, p.pos[1]);
        steps++;
    } while (p.airborne && steps < 200);
    // The first step is the launch and the last the one that clears airborne, so these two entries
    // are the jump's and the landing's events.
    EXPECT_EQ(events.front(), PLAYER_EVENT_JUMP);
    EXPECT_EQ(events.back(), PLAYER_EVENT_LAND) << "a jump lands at a fall speed of about 0.29";
    EXPECT_NEAR(peak - ground, 1.6f, 0.01f);
    EXPECT_NEAR(steps, 39, 1);
    EXPECT_NEAR(p.pos[1], ground, 0.16f) << "within the last step's fall of the floor";
}

// The landing is judged on the speed after gravity and friction: -0.3 becomes (-0.3 - 0.0167) /
// 1.0167 = -0.311. The rows reach about 0.21, 0.31 and 0.61, one in each band: silent, landing
// sound, and hurt. The last two also halve the horizontal speed.
TEST(PlayerPhysicsTest, LandingSoundsAndSlowdownByFallSpeed) {
    struct row {
        float vertical;  // world velocity.y before the step
        uint32_t event;
        bool halved;
    } rows[] = {
        {-0.2f, 0, false},
        {-0.3f, PLAYER_EVENT_LAND, true},  // fall speed 0.31
        {-0.6f, PLAYER_EVENT_FALL_HURT, true},
    };
    test_map map;
    map.floor(10, 90, 110, 90, 110);
    for (const row& r : rows) {
        // The feet just above the floor: this step touches it.
        Player p = walker(100.5f, standing_y(11) + 0.01f, 100.5f);
        p.airborne = 1;
        p.velocity[0] = 0.2f;
        p.velocity[1] = r.vertical;
        const uint32_t events = player_step(p, map.solidity(), PLAYER_STEP, 0);
        EXPECT_EQ(events, r.event) << r.vertical;
        EXPECT_EQ(p.airborne, 0);
        EXPECT_EQ(p.velocity[1], 0);
        // The player enters the step airborne, so air friction applies, and with no keys held
        // nothing is added to the 0.2.
        const float unhalved = 0.2f / 1.0166667f;
        EXPECT_EQ(p.velocity[0], r.halved ? unhalved * 0.5f : unhalved) << r.vertical;
    }
}

// A step-up needs a walking player who isn't sprinting, crouching or looking down, and a ledge of
// one block. The other rows must end up pressed against the wall at their starting height.
TEST(PlayerPhysicsTest, OneBlockStepIsClimbedAndTwoBlocksStop) {
    struct row {
        const char* name;
        int wall_height;  // a raised platform from x = 103 on, this many blocks high
        uint8_t extra_keys;
        float look_down;  // world orientation.y
        bool climbs;
    } rows[] = {
        {"one block, walking", 1, 0, 0, true},
        {"one block, sprinting", 1, INPUT_SPRINT, 0, false},
        {"one block, crouching", 1, INPUT_CROUCH, 0, false},
        {"one block, looking down", 1, 0, -0.6f, false},
        {"two blocks", 2, 0, 0, false},
    };
    for (const row& r : rows) {
        test_map map;
        map.floor(10, 90, 130, 90, 110);
        for (int h = 0; h < r.wall_height; h++)
            map.floor(11 + h, 103, 130, 95, 105);
        Player p = walker(101.5f, standing_y(11), 100.5f);
        // Only the crouch key is held while settling, so the player reaches rest in the right
        // stance without walking toward the wall early.
        p.input_keys = r.extra_keys & INPUT_CROUCH;
        double now = settle(p, map);
        const float ground = p.pos[1];
        p.orientation[1] = r.look_down;
        p.input_keys = INPUT_FORWARD | r.extra_keys;
        bool halved = false;
        for (int i = 0; i < 60; i++, now += PLAYER_STEP) {
            const float before = p.velocity[0];
            player_step(p, map.solidity(), PLAYER_STEP, now);
            // A climb stores the time given to its step, so equality picks out exactly that step.
            // Walking gains at most 0.0167 per step, too little to hide a halving near the top
            // speed of 0.25, where (0.25 + 0.0167) / 1.0667 is 0.25 again.
            if (p.climb_time == now)
                halved = halved || p.velocity[0] < before;
        }
        if (r.climbs) {
            EXPECT_GT(p.pos[0], 104) << r.name;
            EXPECT_NEAR(p.pos[1], ground + 1, 0.02f) << r.name;
            EXPECT_TRUE(halved) << r.name << ": a step-up halves the speed";
        } else {
            // The body reaches 0.45 to each side, so against a wall at x = 103 its centre has to
            // stay below 102.55.
            EXPECT_LT(p.pos[0], 103 - 0.45f) << r.name;
            EXPECT_NEAR(p.pos[1], ground, 0.02f) << r.name;
        }
    }
}

TEST(PlayerPhysicsTest, TheEyeEasesUpAStepOverAQuarterSecond) {
    test_map map;
    map.floor(10, 90, 110, 90, 110);
    Player p = walker(100.5f, standing_y(11), 100.5f);
    settle(p, map);
    // Setting the time alone imitates a climb at t = 5. The eye's lag shrinks from one block to
    // none over 0.25 s: 1 - 4 * 0.125 = 0.5 at 5.125, and 0 at 5.25.
    p.climb_time = 5;
    p.airborne = 0;
    player_move(p, map.solidity(), PLAYER_STEP, 5.125f);
    EXPECT_NEAR(p.pos[1] - p.eye[1], 0.5f, 1e-4) << "half way after an eighth of a second";
    player_move(p, map.solidity(), PLAYER_STEP, 5.25f);
    EXPECT_EQ(p.pos[1], p.eye[1]);
}

TEST(PlayerPhysicsTest, TheMapEdgeStopsAPlayerWithoutWrapping) {
    test_map map;
    map.floor(10, 0, 5, 0, 5);
    // The floor ends at the map's edge on one side and at z = 6 on the other. Walking toward z = 0
    // must stop at the body's half width of 0.45, while walking the other way runs off the slab,
    // which shows that the keys do move this player.
    for (float direction : {-1.0f, 1.0f}) {
        Player p = walker(2.5f, standing_y(11), 2.5f);
        double now = settle(p, map);
        p.orientation[0] = 0;
        p.orientation[2] = direction;  // toward z = 0, or away along the floor
        p.input_keys = INPUT_FORWARD;
        for (int i = 0; i < 300; i++, now += PLAYER_STEP)
            player_step(p, map.solidity(), PLAYER_STEP, now);
        if (direction < 0) {
            EXPECT_GE(p.pos[2], 0.45f);
            EXPECT_LT(p.pos[2], 0.5f);
            EXPECT_EQ(p.velocity[2], 0);
            EXPECT_EQ(p.airborne, 0);
        } else {
            EXPECT_GT(p.pos[2], 6) << "walked off the floor's far side";
        }
    }
}

TEST(PlayerPhysicsTest, TheBottomLevelIsWater) {
    test_map map;  // only the bottom level
    Player p = walker(200.5f, 3, 200.5f);
    double now = settle(p, map);
    ASSERT_EQ(p.airborne, 0);
    EXPECT_EQ(p.wading, 1);
    // The feet are at map z 61.75 + 2.25 = 64, the underside of the bottom level, since the cell
    // test reads that level as the air above it.
    EXPECT_NEAR(p.pos[1], 63 - 61.75f, 0.02f) << "standing a level into the bottom one";
    p.input_keys = INPUT_FORWARD;
    p.velocity[0] = 0.1f;
    player_move(p, map.solidity(), PLAYER_STEP, now);
    // Velocity gains the acceleration first and is then divided by water's friction: 0.1167 / 1.1
    // = 0.106.
    EXPECT_EQ(p.velocity[0], (0.1f + 0.016666668f) / 1.1f);
    std::vector<uint32_t> events;
    for (int i = 0; i < 120; i++, now += PLAYER_STEP)
        if (uint32_t e = player_step(p, map.solidity(), PLAYER_STEP, now))
            events.push_back(e);
    ASSERT_FALSE(events.empty());
    for (uint32_t e : events)
        EXPECT_EQ(e, PLAYER_EVENT_WADE);
    // The same request that gives a plain jump event on dry ground must give the water one while
    // wading.
    p.jump = 1;
    EXPECT_EQ(player_step(p, map.solidity(), PLAYER_STEP, now), PLAYER_EVENT_WATER_JUMP);
}

// Walking steps are 0.5 s apart and sprinting ones 0.5 / 1.3 = 0.385 s; sneaking and crouching are
// silent though the legs still swing. At 30 days, 2,592,000 s, neighbouring floats are 0.25 s
// apart, so adding 1/60 to a float clock would change nothing; times have to be kept as doubles.
TEST(PlayerPhysicsTest, FootstepsByGaitAndStridesWhileKeysAreHeld) {
    struct row {
        const char* name;
        uint8_t keys;
        float interval;  // 0: silent
    } rows[] = {
        {"walking", INPUT_FORWARD, 0.5f},
        {"sprinting", INPUT_FORWARD | INPUT_SPRINT, 0.3846154f},
        {"sneaking", INPUT_FORWARD | INPUT_SNEAK, 0},
        {"crouching", INPUT_FORWARD | INPUT_CROUCH, 0},
    };
    // The same rhythm a month after start-up, when a float clock could no longer count steps.
    for (double start : {0.0, 30 * 86400.0})
        for (const row& r : rows) {
            test_map map;
            map.floor(10, 0, 511, 90, 110);
            Player p = walker(100.5f, standing_y(11), 100.5f);
            p.input_keys = r.keys & INPUT_CROUCH;
            double now = settle(p, map, start);
            p.input_keys = r.keys;
            std::vector<double> steps;
            int flips = 0;
            for (int i = 0; i < 240; i++, now += PLAYER_STEP) {
                // The phase is read before the step so that a flip within it can be counted.
                const uint8_t phase = p.stride_phase;
                if (player_step(p, map.solidity(), PLAYER_STEP, now) & PLAYER_EVENT_FOOTSTEP)
                    steps.push_back(now);
                flips += p.stride_phase != phase;
            }
            EXPECT_GT(flips, 4) << r.name << ": legs swing whenever a key is held";
            if (r.interval == 0) {
                EXPECT_TRUE(steps.empty()) << r.name;
                continue;
            }
            ASSERT_GT(steps.size(), 3u) << r.name;
            for (size_t i = 1; i < steps.size(); i++) {
                // Sounds fall on whole steps, so a gap overshoots the interval slightly. Sprinting
                // needs 24 steps, as 23/60 = 0.383 is too short and 24/60 = 0.4 passes; the upper
                // bound rejects a 25th.
                EXPECT_GT(steps[i] - steps[i - 1], r.interval) << r.name;
                EXPECT_LT(steps[i] - steps[i - 1], r.interval + 1.5f * PLAYER_STEP) << r.name;
            }
        }
}

TEST(PlayerPhysicsTest, ADeadBodyFallsAndBouncesWithAThirdOfItsSpeed) {
    test_map map;
    map.floor(10, 90, 110, 90, 110);
    Player p = walker(100.5f, 14, 100.5f);
    p.alive = 0;
    p.velocity[0] = 0.1f;
    float previous = 0;
    bool bounced = false;
    for (int i = 0; i < 120 && !bounced; i++) {
        // The bounce overwrites the fall speed, so it is saved before each step to compute the
        // expected rebound.
        previous = p.velocity[1];
        EXPECT_EQ(player_step(p, map.solidity(), PLAYER_STEP, 0), 0u);
        bounced = p.velocity[1] > 0;
    }
    ASSERT_TRUE(bounced);
    // A dead body gets gravity but no friction: the fall speed is not divided, and the horizontal
    // 0.1 reaches the floor unchanged, where 0.1 * 0.36 = 0.036.
    EXPECT_EQ(p.velocity[1], (previous - 0.016666668f) * -0.36f);
    EXPECT_GE(p.pos[1], 11.075f - 0.01f) << "resting above the floor's top";
    EXPECT_NEAR(p.velocity[0], 0.036f, 1e-6);
}

TEST(PlayerPhysicsTest, RemotePlayersMoveByTheirKeysAndSoundWhereTheyAre) {
    // Two identical walkers: the local one in first-person view hears itself without
    // position, the remote one is heard where it is.
    sound_recorder heard;
    world_init();
    for (int x = 90; x <= 110; x++)
        for (int z = 90; z <= 130; z++)
            world_set_block(x, 10, z, 0x808080);
    world_dirty_flush([](const world_chunk_job&) {});
    match = {};
    match.local_player_id = 3;
    match.players[3] = walker(100.5f, standing_y(11), 100.5f);
    match.players[9] = walker(100.5f, standing_y(11), 120.5f);
    double now = 0;
    // Half a second of updates lets both players come to rest first, because a jump starts only
    // from the ground. Those updates must be silent, since the log is later expected to hold the
    // two jumps alone.
    for (int i = 0; i < 30; i++, now += PLAYER_STEP)
        players_update(now, true);
    match.players[3].jump = match.players[9].jump = 1;
    players_update(now, true);
    std::vector<recorded_sound> log = heard.plays();
    ASSERT_EQ(log.size(), 2u);
    // Players are updated in slot order, so the local player in slot 3 is logged before the remote
    // one in slot 9.
    EXPECT_TRUE(log[0].local);
    EXPECT_EQ(log[0].sample, SOUND_JUMP);
    EXPECT_FALSE(log[1].local);
    EXPECT_EQ(log[1].sample, SOUND_JUMP);
    EXPECT_EQ(match.players[9].pos[0], 100.5f);
    // Footsteps follow the player.
    heard.clear();
    player_play_events(9, PLAYER_EVENT_WADE, false);
    log = heard.plays();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].player, 9);
    // Wading picks one of several samples, so the test accepts the whole range instead of a fixed
    // one.
    EXPECT_GE(log[0].sample, SOUND_WADE1);
    EXPECT_LE(log[0].sample, SOUND_WADE4);
}

// Standing up needs 0.9 more height. On the ground it is gained upward: feet at 11 and a crouched
// head at 12.8 would become 13.7, which a block at 13 prevents. In the air the legs may extend
// downward instead, leaving the position where it is, so the rise is 0.
TEST(PlayerPhysicsTest, CrouchLowersAndStandingUpNeedsRoom) {
    struct row {
        const char* name;
        bool ceiling;  // a block right above the crouched head
        bool airborne;
        bool room_below;  // airborne with the standing box free below
        bool stands;
        float rise;
    } rows[] = {
        {"open sky", false, false, false, true, 0.9f},
        {"one-block ceiling", true, false, false, false, 0},
        {"in the air, room below", true, true, true, true, 0},
        {"in the air under a ceiling", true, true, false, false, 0},
    };
    for (const row& r : rows) {
        test_map map;
        map.floor(10, 90, 110, 90, 110);
        match.local_player_id = 5;
        // A reference into the match, because player_control works on the local player's slot and
        // the checks have to see its changes.
        Player& p = match.players[5];
        p = walker(100.5f, standing_y(11), 100.5f);
        settle(p, map);
        const float standing = p.pos[1];
        player_controls c{};
        c.crouch = true;
        player_control(c, map.solidity(), 0);
        ASSERT_TRUE(player_crouching(p)) << r.name;
        EXPECT_EQ(p.pos[1], standing - 0.9f) << r.name;
        settle(p, map);
        // Lifted two blocks for the airborne cases: the standing box would then reach one
        // level lower, into world height 12, or one higher, into 15.
        const int lift = r.airborne ? 2 : 0;
        // Lifted by two, the crouched body spans 13 to 14.8. Standing needs either 12.1 below or
        // 15.7 above, so blocks at both 12 and 15 leave no room, while the ceiling at 15 alone
        // still lets the legs down.
        p.pos[1] += lift;
        p.airborne = r.airborne;
        const float crouched = p.pos[1];
        if (r.ceiling)  // a crouched player is 1.8 tall: the cell two above the floor
            map.floor(13 + lift, 99, 101, 99, 101);
        if (r.airborne && !r.room_below)
            map.floor(12, 99, 101, 99, 101);
        c.crouch = false;
        player_control(c, map.solidity(), 1);
        EXPECT_EQ(!player_crouching(p), r.stands) << r.name;
        EXPECT_NEAR(p.pos[1], crouched + r.rise, 1e-5) << r.name;
    }
}

TEST(PlayerPhysicsTest, ControlSetsInputBitsAndJumpOnlyFromTheGround) {
    test_map map;
    map.floor(10, 90, 110, 90, 110);
    match.local_player_id = 2;
    Player& p = match.players[2];
    p = walker(100.5f, standing_y(11), 100.5f);
    settle(p, map);
    // Both flags are cleared to show that player_control sets them again for the local player.
    p.alive = p.connected = 0;
    player_controls c{};
    c.forward = c.right = c.sprint = c.jump = c.primary = true;
    player_control(c, map.solidity(), 3);
    EXPECT_EQ(p.alive + p.connected, 2);
    EXPECT_EQ(p.input_keys, INPUT_FORWARD | INPUT_RIGHT | INPUT_SPRINT | INPUT_JUMP);
    EXPECT_EQ(p.jump, 1);
    EXPECT_EQ(p.fire_input, FIRE_PRIMARY);
    EXPECT_EQ(p.tool_ready_time, 3) << "sprinting keeps the tool unready";
    // No physics step runs here to use up the request, so it is cleared by hand; otherwise the
    // next check would see the old jump.
    p.jump = 0;
    p.airborne = 1;
    player_control(c, map.solidity(), 4);
    EXPECT_EQ(p.jump, 0) << "no jump in the air";
    // Typing in the chat line stops everything but a crouch.
    p.input_keys |= INPUT_CROUCH;
    // The controls never ask for a crouch, so the bit that survives is the one already in the
    // record: opening the chat keeps the stance but drops movement and fire.
    c.chat_open = true;
    player_control(c, map.solidity(), 5);
    EXPECT_EQ(p.input_keys, INPUT_CROUCH);
    EXPECT_EQ(p.fire_input, 0);
}

// The search runs grenade, gun, block, spade and doesn't go back, so an empty gun skips the three
// grenades in hand. Each hop records the tool it leaves: from an empty grenade past an empty gun
// to blocks, the previous tool ends as the gun.
TEST(PlayerPhysicsTest, AnEmptyToolFallsBackToTheNextUsableOne) {
    struct row {
        uint8_t tool;
        uint8_t grenades, ammo, blocks;
        uint8_t held, previous;
    } rows[] = {
        {TOOL_GRENADE, 0, 5, 10, TOOL_GUN, TOOL_GRENADE},
        {TOOL_GRENADE, 0, 0, 10, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GRENADE, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_BLOCK, 3, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 0, 1, 0, TOOL_GUN, TOOL_SPADE},  // usable: nothing changes
    };
    test_map map;
    for (const row& r : rows) {
        match.local_player_id = 1;
        match.players[1] = walker(100.5f, 30, 100.5f);
        match.players[1].tool = r.tool;
        match.local.grenades = r.grenades;
        match.local.ammo = r.ammo;
        // With no reserve, the gun's usability rests on the row's ammo alone.
        match.local.ammo_reserve = 0;
        match.local.blocks = r.blocks;
        match.local.previous_tool = TOOL_SPADE;
        player_control(player_controls{}, map.solidity(), 7);
        EXPECT_EQ(match.players[1].tool, r.held) << int(r.tool);
        EXPECT_EQ(match.local.previous_tool, r.previous) << int(r.tool);
        EXPECT_EQ(match.players[1].toolbar_shown, r.tool != r.held) << int(r.tool);
    }
}

// A position with a NaN or infinite part is refused whole, while finite values are clamped per
// axis: x 1e30 to 512, height -1e30 to -64, and z -5 to 0. The output is compared only for
// accepted rows.
TEST(PlayerPhysicsTest, NetworkPositionsAreDroppedOrClampedBeforeUse) {
    const float inf = INFINITY, nan = std::nanf("");
    struct row {
        float in[3];
        bool accepted;
        float out[3];
    } rows[] = {
        {{10, 20, 30}, true, {10, 20, 30}},
        {{nan, 20, 30}, false, {}},
        {{10, inf, 30}, false, {}},
        {{10, 20, -inf}, false, {}},
        {{1e30f, -1e30f, -5}, true, {512, -64, 0}},
    };
    for (const row& r : rows) {
        float out[3] = {};
        EXPECT_EQ(player_accept_position(r.in, out), r.accepted) << r.in[0];
        if (r.accepted) {
            for (int a = 0; a < 3; a++)
                EXPECT_EQ(out[a], r.out[a]);
        }
    }
    float o[3];
    const float zero[3] = {0, 0, 0}, bad[3] = {nan, 0, 1}, big[3] = {0, 3e38f, 3e38f};
    EXPECT_FALSE(player_accept_orientation(zero, o));
    EXPECT_FALSE(player_accept_orientation(bad, o));
    // Squaring 3e38 overflows a float, whose limit is about 3.4e38, so a plain float length would
    // be infinite and the result zero. The direction must still come out as a unit vector, with
    // sqrt(0.5) on both axes.
    ASSERT_TRUE(player_accept_orientation(big, o));
    EXPECT_NEAR(o[1], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(o[2], std::sqrt(0.5f), 1e-6);
}

TEST(PlayerPhysicsTest, HostileRecordsStepWithoutConvertingWildNumbers) {
    // Whatever a record holds, every cell test compares before it converts: a position that
    // is not a number or far outside stops dead against the "solid" outside.
    const float nan = std::nanf(""), inf = INFINITY;
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these
    // positions have to be settled by comparisons alone.
    const float positions[][3] = {{nan, 30, 100}, {100, nan, 100}, {1e30f, 30, -1e30f}, {inf, -inf, 5}};
    test_map map;
    for (const auto& at : positions) {
        Player p = walker(at[0], at[1], at[2]);
        p.input_keys = INPUT_FORWARD | INPUT_LEFT | INPUT_CROUCH;
        p.velocity[0] = 3;
        p.velocity[1] = -2;
        player_step(p, map.solidity(), PLAYER_STEP, 1);
        EXPECT_EQ(p.velocity[0], 0) << at[0] << " " << at[1];
        EXPECT_EQ(p.velocity[1], 0) << at[0] << " " << at[1];
        float rise;
        // There is no free space around such a position, so standing up must be refused as well.
        EXPECT_FALSE(player_try_stand(p, map.solidity(), &rise));
        // Dead bodies move by different rules, so the same record is stepped once more as a
        // corpse; this part only has to finish.
        p.alive = 0;
        player_step(p, map.solidity(), PLAYER_STEP, 1);
    }
}
