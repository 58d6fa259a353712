#include <gtest/gtest.h>

#include <cmath>

#include "effects.h"

namespace {

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override { effects_init(); }
};

TEST_F(EffectsTest, EmittersAddCubesOfTheirSizeAndSpeed) {
    const float at[3] = {100, 30, 200};
    struct row {
        int expected;
        float speed, size_min, size_max;
    };
    particles_burst(0x0000FF, at, 3.5f, 0.4f);
    particles_debris(0x123456, at);
    ASSERT_EQ(effects_particles.count, 12u);
    for (uint32_t i = 0; i < effects_particles.count; i++) {
        const particle& p = effects_particles.data[i];
        const row r = i < 8 ? row{8, 3.5f, 0.1f, 0.4f} : row{4, 2.5f, 0.1f, 0.25f};
        EXPECT_EQ(p.kind, PARTICLE_CUBE);
        EXPECT_EQ(p.colour, i < 8 ? 0x0000FFu : 0x123456u);
        EXPECT_GE(p.size, r.size_min);
        EXPECT_LE(p.size, r.size_max + 1e-6f);
        const float speed = std::sqrt(p.velocity[0] * p.velocity[0] +
                                      p.velocity[1] * p.velocity[1] +
                                      p.velocity[2] * p.velocity[2]);
        EXPECT_NEAR(speed, r.speed, 1e-3f);
        EXPECT_EQ(p.pos[2], 200);
    }
}

TEST_F(EffectsTest, ListsGrowPastTheirInitialCapacity) {
    grenade g = {};
    for (uint32_t i = 0; i < EFFECTS_GRENADES_INITIAL + 5; i++) {
        g.fuse = static_cast<float>(i);
        grenade_add(g);
    }
    ASSERT_EQ(effects_grenades.count, EFFECTS_GRENADES_INITIAL + 5);
    EXPECT_EQ(effects_grenades.data[EFFECTS_GRENADES_INITIAL + 4].fuse,
              static_cast<float>(EFFECTS_GRENADES_INITIAL + 4));
    effects_init();
    EXPECT_EQ(effects_grenades.count, 0u);
}

}  // namespace
