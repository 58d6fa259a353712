/*
 * Runs grenades and particles through the global match: adding them, stepping them frame by frame
 * and batching the cubes for drawing. Time comes from two places that the tests move separately:
 * the step passed to an update, and the clock the fixture installs, which stands still until a
 * test raises clock_now. Sounds go to a recorder that is renewed for each test, and world_init
 * lays the same flat floor each time. Tests that loop over cases reset the match, and the recorder
 * where sounds are compared, before each case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/platform.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "media/sound.h"
#include "media/tesselator.h"
#include "sound_recorder.h"
#include "world/world.h"

namespace {

// Kept outside the fixture because the clock callback captures nothing and so cannot reach a
// member.
float clock_now = 0;

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_init();  // the flat floor
        match = {};
        // Starting away from zero lets a test tell a stamped creation time from one left at zero.
        clock_now = 100;
        platform_backend clock;
        clock.now = [] { return static_cast<double>(clock_now); };
        platform_set_backend(clock);
        heard.emplace();
    }
    void TearDown() override {
        heard.reset();
        // Puts the default backend back, so that later tests do not run on the stopped clock.
        platform_set_backend({});
    }
    std::vector<sound_sample> sounds() const { return heard->samples(); }
    // Optional so that SetUp and TearDown decide when recording starts and ends, rather than the
    // fixture's construction.
    std::optional<sound_recorder> heard;
    static constexpr float step = 1 / 60.0f;
};

float length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST_F(EffectsTest, EmittersAddCubesOfTheirSizeAndSpeed) {
    const float at[3] = {100, 30, 200};
    particles_burst(0x0000FF, at, 3.5f, 0.4f);
    particles_debris(0x123456, at);
    ASSERT_EQ(match.particles.count, 12u);
    for (uint32_t i = 0; i < match.particles.count; i++) {
        const particle& p = match.particles.data[i];
        // The burst adds 8 cubes and the debris 4, in call order, so the index tells which emitter
        // made a particle.
        const bool burst = i < 8;
        EXPECT_EQ(p.kind, PARTICLE_CUBE);
        EXPECT_EQ(p.colour, burst ? 0x0000FFu : 0x123456u);
        EXPECT_GE(p.size, 0.1f);
        EXPECT_LE(p.size, (burst ? 0.4f : 0.25f) + 1e-6f);
        // Only the length of the velocity is checked, because the emitter is free to choose the
        // direction.
        EXPECT_NEAR(length(p.velocity), burst ? 3.5f : 2.5f, 1e-3f);
        EXPECT_EQ(p.created, 100);
        EXPECT_EQ(p.pos[2], 200);
    }
}

TEST_F(EffectsTest, ListsGrowPastTheirInitialCapacity) {
    grenade g = {};
    g.fuse = 3;
    g.created = clock_now;
    // Five more than the initial capacity forces the list to grow. Each grenade carries its index
    // in x, so the last one shows that its data reached the right slot.
    for (uint32_t i = 0; i < EFFECTS_GRENADES_INITIAL + 5; i++) {
        g.pos[0] = static_cast<float>(i);
        grenade_add(g);
    }
    ASSERT_EQ(match.grenades.count, EFFECTS_GRENADES_INITIAL + 5);
    EXPECT_EQ(match.grenades.data[EFFECTS_GRENADES_INITIAL + 4].pos[0],
              static_cast<float>(EFFECTS_GRENADES_INITIAL + 4));
    match = {};
    EXPECT_EQ(match.grenades.count, 0u);
}

TEST_F(EffectsTest, AGrenadeWhoseFuseRanOutExplodesWithoutMoving) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A fuse that is not a number fails every ordered comparison, and an infinite one would never
    // run down, so both have to count as already spent.
    for (float fuse : {0.0f, nan, inf}) {
        match = {};
        heard->clear();
        // The sideways velocity is there to show a mistake: if the grenade were moved before
        // exploding, the smoke would no longer start at x 256.5.
        grenade g = {0, fuse, clock_now, {256.5f, 20, 256.5f}, {1, 0, 0}};
        grenade_add(g);
        grenades_update(step);
        EXPECT_EQ(match.grenades.count, 0u) << fuse;
        ASSERT_EQ(match.particles.count, 64u) << fuse;
        EXPECT_EQ(sounds(), std::vector<sound_sample>{SOUND_EXPLODE});
        const particle& p = match.particles.data[0];
        EXPECT_EQ(p.pos[0], 256.5f);  // where it was thrown: it did not move
        // The smoke starts 1.5 above the grenade, at 20 + 1.5.
        EXPECT_EQ(p.pos[1], 21.5f);
        EXPECT_EQ(p.colour, GRENADE_SMOKE_COLOUR);
        EXPECT_GE(p.size, 0.1f);
        EXPECT_LE(p.size, 0.5f);
    }
}

TEST_F(EffectsTest, AGrenadeInTheWaterTakesTheBottomColour) {
    // Colours the bottom block under the grenade, which lies in that same cell at height 0.5. The
    // smoke must take this colour instead of GRENADE_SMOKE_COLOUR.
    world_set_block(40, 0, 50, 0x00AA3311u);
    grenade g = {1, 0, clock_now, {40.5f, 0.5f, 50.5f}, {0, 0, 0}};
    grenade_add(g);
    grenades_update(step);
    EXPECT_EQ(sounds(), std::vector<sound_sample>{SOUND_WATEREXPLODE});
    ASSERT_EQ(match.particles.count, 64u);
    EXPECT_EQ(match.particles.data[10].colour, 0x00AA3311u);
}

TEST_F(EffectsTest, AGrenadeDroppedOnTheFloorBouncesBackSlowerAndThenQuietly) {
    // A floor two levels up, so the grenade meets a real block face.
    for (int x = 100; x < 103; x++)
        for (int z = 100; z < 103; z++)
            world_set_block(x, 2, z, 0x808080u);
    grenade g = {0, 10, clock_now, {101.5f, 4.5f, 101.5f}, {0, -0.5f, 0}};
    grenade_add(g);
    int bounces = 0;
    float before = 0;
    for (int i = 0; i < 600 && match.grenades.count; i++) {
        before = match.grenades.data[0].velocity[1];
        const float y = match.grenades.data[0].pos[1];
        grenades_update(step);
        const grenade& now = match.grenades.data[0];
        // A change from falling to rising within one update is what counts as a bounce.
        if (before < 0 && now.velocity[1] > 0) {
            bounces++;
            EXPECT_EQ(now.pos[1], y);  // stays where it was
            // Gravity is added before the bounce, which then keeps 0.36 of the speed. With -0.5
            // before the update, the impact speed is 0.5 + 1/60 = 0.5167 and the grenade leaves at
            // about 0.186.
            EXPECT_NEAR(now.velocity[1], 0.36f * (-before + step), 1e-6f);
            const bool fast = -before + step > 0.1f;
            // Impacts faster than 0.1 must have made one sound per bounce so far. For slower ones
            // this line compares the count with itself, and the check after the loop covers them.
            EXPECT_EQ(sounds().size(), static_cast<size_t>(fast ? bounces : sounds().size()));
            if (bounces == 1) {
                EXPECT_EQ(sounds(), std::vector<sound_sample>{SOUND_GRENADEBOUNCE});
            }
        }
        // Map heights count down from 63, so the floor block's map cell begins at world 2.
        EXPECT_GE(now.pos[1], 2.0f);
    }
    EXPECT_GE(bounces, 2);
    EXPECT_LT(sounds().size(), static_cast<size_t>(bounces));  // the late, slow bounces are quiet
}

TEST_F(EffectsTest, ParticlesShrinkAwayWithinTwoSeconds) {
    particle p = {};
    p.pos[0] = 10, p.pos[1] = 30, p.pos[2] = 10;
    p.kind = PARTICLE_CUBE;
    p.size = 0.4f;
    p.created = clock_now;
    particle_add(p);
    clock_now += 1.0f;
    // Halfway through its two seconds the cube has half its size. At 1.99 seconds the next update
    // already removes it.
    EXPECT_FLOAT_EQ(particle_size_now(match.particles.data[0], clock_now), 0.2f);
    particles_update(step);
    EXPECT_EQ(match.particles.count, 1u);
    EXPECT_LT(match.particles.data[0].velocity[1], 0);  // falling
    clock_now += 0.99f;
    particles_update(step);
    EXPECT_EQ(match.particles.count, 0u);
}

TEST_F(EffectsTest, ALandedParticleSlidesOnlyWhileFastEnough) {
    struct row {
        float speed;
        bool slides;
    } rows[] = {{3.0f, true}, {0.1f, false}};
    for (const row& r : rows) {
        match = {};
        particle p = {};
        // Starts just above the floor, whose top is at height 1, so the particle lands within the
        // first ten steps.
        p.pos[0] = 200.5f, p.pos[1] = 1.05f, p.pos[2] = 200.5f;
        p.velocity[0] = r.speed;
        p.velocity[1] = -1;
        p.kind = PARTICLE_CUBE;
        p.size = 0.2f;
        p.created = clock_now;
        particle_add(p);
        for (int i = 0; i < 10; i++)
            particles_update(step);
        ASSERT_EQ(match.particles.count, 1u);
        const particle& q = match.particles.data[0];
        // Copied, because q refers to the particle in the list and changes with the next updates.
        const float landed_x = q.pos[0];
        for (int i = 0; i < 10; i++)
            particles_update(step);
        EXPECT_EQ(q.velocity[0] != 0, r.slides) << r.speed;
        EXPECT_EQ(q.pos[0] > landed_x, r.slides) << r.speed;
        EXPECT_GE(q.pos[1], 1.0f);
    }
}

}  // namespace

namespace {

TEST_F(EffectsTest, TheParticleBatchHoldsNearbyCubesOnly) {
    // From the camera, the first point is about 14 away and the second about 190, on either side
    // of the 128 limit used below.
    const float near[3] = {100, 10, 100}, far[3] = {300, 10, 100};
    particles_debris(0x112233, near);
    particles_debris(0x445566, far);
    particle casing = {};
    // A particle of another kind stands close to the camera too, to show that the batch leaves it
    // out.
    casing.kind = 0;
    casing.pos[0] = casing.pos[2] = 100;
    casing.size = 0.1f;
    casing.created = clock_now;
    particle_add(casing);
    tesselator batch;
    tesselator_create(&batch, TESSELATOR_VERTEX_FLOAT, false);
    const float camera[3] = {110, 20, 100};
    EXPECT_EQ(effects_particle_batch(&batch, camera, 128, clock_now), 4);
    // Four cubes with six faces each give 24 quads.
    EXPECT_EQ(batch.quad_count, 24u);
    EXPECT_EQ(batch.colours[0], 0x33);  // red byte first
    EXPECT_EQ(batch.colours[3], 0xFF);
    tesselator_free(&batch);
}

// The cell a model takes its light from is an integer for any position at all: far away it
// is held at a distance every map lies within, and a value that is not a number reads as
// outside the map.
TEST_F(EffectsTest, TheLightCellOfAnyPositionIsDefined) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int32_t far = EFFECTS_LIGHT_FAR;
    // Cells round down, not towards zero: -0.5 lies in cell -1. Values such as 3e9 do not fit in
    // an int32_t, where a plain cast is undefined, so they are held at the limit instead.
    const struct {
        float pos[3];
        int32_t cell[3];
    } cases[] = {
        {{10.5f, 3.99f, 0}, {10, 3, 0}},
        {{-0.5f, -1.0f, 511.9f}, {-1, -1, 511}},
        {{1e30f, -1e30f, 3e9f}, {far, -far, far}},
        {{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -3e9f}, {far, -far, -far}},
        {{inf, -inf, NAN}, {far, -far, -1}},
    };
    for (const auto& c : cases) {
        int32_t cell[3];
        effects_light_cell(c.pos, cell);
        for (int a = 0; a < 3; a++)
            EXPECT_EQ(cell[a], c.cell[a]) << c.pos[0] << "," << c.pos[1] << "," << c.pos[2] << " axis " << a;
    }
}

}  // namespace
