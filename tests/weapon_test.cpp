#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects.h"
#include "game.h"
#include "platform.h"
#include "player.h"
#include "sound.h"
#include "weapon.h"
#include "world.h"

namespace {

TEST(WeaponTest, TableRows) {
    struct row {
        int weapon, magazine, reserve, pellets, damage;
        float delay;
        const char* name;
    } rows[] = {{WEAPON_RIFLE, 10, 50, 1, 50, 0.5f, "Rifle"},
                {WEAPON_SMG, 30, 120, 1, 34, 0.1f, "SMG"},
                {WEAPON_SHOTGUN, 6, 48, 8, 20, 1.0f, "Shotgun"}};
    for (const row& r : rows) {
        const weapon_info* w = weapon_find(r.weapon);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->magazine, r.magazine);
        EXPECT_EQ(w->reserve, r.reserve);
        EXPECT_EQ(w->pellets, r.pellets);
        EXPECT_EQ(w->block_damage, r.damage);
        EXPECT_EQ(w->delay, r.delay);
        EXPECT_STREQ(w->name, r.name);
    }
    EXPECT_EQ(weapon_table[WEAPON_RIFLE].recoil_vertical, 0.050000001);
    EXPECT_EQ(weapon_find(3), nullptr);
    EXPECT_EQ(weapon_find(-1), nullptr);
}

TEST(WeaponTest, TheSpreadSequenceIsTheSameEveryRun) {
    weapon_spread_reset();
    const std::vector<int> first = {weapon_spread_next(), weapon_spread_next(),
                                    weapon_spread_next(), weapon_spread_next()};
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500}));

    Player p;
    memset(&p, 0, sizeof p);
    p.weapon = WEAPON_SMG;
    struct row {
        uint8_t input, fire;
        float factor;
    } rows[] = {{0, 0, 0.012f},
                {0, FIRE_SECONDARY, 0.006f},
                {INPUT_CROUCH, FIRE_SECONDARY, 0.003f}};
    for (const row& r : rows) {
        p.input_keys = r.input;
        p.fire_input = r.fire;
        weapon_spread_reset();
        float d[3] = {1, 0, 0};
        weapon_spread(p, d);
        // The pairs (41, 18467), (6334, 26500), ... of the sequence above.
        EXPECT_FLOAT_EQ(d[0], 1 + r.factor * (41 - 18467) / 16383.0f);
        EXPECT_FLOAT_EQ(d[1], r.factor * (6334 - 26500) / 16383.0f);
    }
    p.weapon = 7;  // an id from the network that no weapon has: no spread, no crash
    float d[3] = {1, 0, 0};
    weapon_spread(p, d);
    EXPECT_EQ(d[0], 1);
}

class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_init();
        players_reset();
        effects_init();
        now = 50;
        platform_backend clock;
        clock.now = [] { return static_cast<double>(now); };
        platform_set_backend(clock);
        impacts = 0;
        sound_backend b = {};
        b.source_start = [](sound_sample s, const sound_source_params&) -> uint32_t {
            impacts += s == SOUND_IMPACT;
            return 1;
        };
        sound_set_backend(b);
        sound_enabled = 1;
    }
    void TearDown() override {
        sound_shutdown();
        sound_set_backend({});
        platform_set_backend({});
    }
    // A player whose eye is at (x, 30, z), looking along +x.
    void stand(int id, float x, float z) {
        Player& p = players[id];
        p.connected = p.alive = 1;
        p.team = 0;
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = 30;
        p.pos[2] = p.eye[2] = z;
        p.orientation[0] = p.view_smoothed[0] = 1;
        p.orientation[1] = p.orientation[2] = p.view_smoothed[1] = p.view_smoothed[2] = 0;
    }
    static inline float now;
    static inline int impacts;
};

TEST_F(HitTest, ANearerPlayerReplacesTheBlockAndTheShooterIsSkipped) {
    world_set_block(120, 30, 100, 0x00FF00u);
    stand(1, 110, 100);
    const float origin[3] = {100, 30.4f, 100}, along_x[3] = {1, 0, 0};
    hit_result r = hit_test_combined(origin, along_x, 128, -1, now);
    EXPECT_EQ(r.kind, HIT_PLAYER);
    EXPECT_EQ(r.player, 1);
    EXPECT_EQ(r.part, PART_TORSO);
    r = hit_test_combined(origin, along_x, 128, 1, now);
    EXPECT_EQ(r.kind, HIT_BLOCK);
    EXPECT_EQ(r.block, (world_cell{120, 30, 100}));
    EXPECT_NEAR(r.distance, 20, 1e-4f);
    players[1].alive = 0;  // the dead stop bullets no more
    EXPECT_EQ(hit_test_combined(origin, along_x, 128, -1, now).kind, HIT_BLOCK);
    stand(2, 130, 100);  // behind the block
    EXPECT_EQ(hit_test_combined(origin, along_x, 128, -1, now).kind, HIT_BLOCK);
    const float short_range = 5;
    EXPECT_EQ(hit_test_combined(origin, along_x, short_range, -1, now).kind, HIT_NOTHING);
}

TEST_F(HitTest, TracersEndAtTheirHitWithASoundOrSilentlyAfterHalfASecond) {
    world_set_block(120, 30, 100, 0x00FF00u);
    const float origin[3] = {100, 30.5f, 100};
    const float towards_block[3] = {8, 0, 0}, upwards[3] = {0, 8, 0};
    tracer_add(WEAPON_RIFLE, origin, towards_block);
    tracer_add(WEAPON_SMG, origin, upwards);
    ASSERT_EQ(effects_tracers.count, 2u);
    EXPECT_EQ(effects_tracers.data[0].start[0], 102);
    EXPECT_EQ(effects_tracers.data[0].hit.kind, HIT_BLOCK);
    EXPECT_EQ(effects_tracers.data[1].hit.kind, HIT_NOTHING);
    const float step = 1 / 60.0f;
    int ticks = 0;
    while (effects_tracers.count == 2 && ticks < 60) {
        tracers_update(step);
        now += step;
        ticks++;
    }
    // 18 units to go at 8 x 32 units per second: past the block after the fifth tick, and
    // gone at the sixth.
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(impacts, 1);
    EXPECT_EQ(effects_tracers.data[0].weapon, WEAPON_SMG);
    now += TRACER_LIFETIME;
    tracers_update(step);
    EXPECT_EQ(effects_tracers.count, 0u);
    EXPECT_EQ(impacts, 1);  // the tracer that hit nothing goes quietly
}

}  // namespace
