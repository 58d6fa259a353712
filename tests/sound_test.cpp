#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player.h"
#include "sound.h"

namespace {

struct played {
    bool local;
    sound_sample sample;
    int player;
    float position[3];
};
std::vector<played> plays;
std::vector<float> gains;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        plays.clear();
        gains.clear();
        players_reset();
        sound_backend b = {};
        b.play = [](bool local, sound_sample s, int player, const float* pos) {
            played p = {local, s, player, {0, 0, 0}};
            if (pos)
                memcpy(p.position, pos, sizeof p.position);
            plays.push_back(p);
        };
        b.set_gain = [](float g) { gains.push_back(g); };
        sound_set_backend(b);
    }
    void TearDown() override { sound_set_backend({}); }
};

TEST_F(SoundTest, CatalogueIsInLoadOrderWithRanges) {
    EXPECT_STREQ(sound_samples[SOUND_FOOTSTEP1].path, "wav/footstep1.wav");
    EXPECT_STREQ(sound_samples[SOUND_EXPLODE].path, "wav/explode.wav");
    EXPECT_EQ(sound_samples[SOUND_EXPLODE].max_distance, 53);
    EXPECT_STREQ(sound_samples[SOUND_IMPACT].path, "wav/impact.wav");
    EXPECT_EQ(SOUND_COUNT, 40);
}

TEST_F(SoundTest, ThreeWaysToPlay) {
    players[7].pos[0] = 10;
    players[7].pos[1] = 20;
    players[7].pos[2] = 30;
    const float at[3] = {1, 2, 3};
    sound_play_local(SOUND_SWITCH);
    sound_play_player(SOUND_JUMP, 7);
    sound_play_at(SOUND_DEBRIS, at);
    sound_play_player(SOUND_JUMP, 256);  // no such slot: nothing
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_TRUE(plays[0].local);
    EXPECT_EQ(plays[0].player, -1);
    EXPECT_FALSE(plays[1].local);
    EXPECT_EQ(plays[1].player, 7);
    EXPECT_EQ(plays[1].position[2], 30);
    EXPECT_EQ(plays[2].player, -1);
    EXPECT_EQ(plays[2].position[1], 2);
}

TEST_F(SoundTest, VolumeIsClampedTenths) {
    sound_set_volume(5);
    sound_set_volume(-3);
    sound_set_volume(42);
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_FLOAT_EQ(gains[0], 0.5f);
    EXPECT_FLOAT_EQ(gains[1], 0.0f);
    EXPECT_FLOAT_EQ(gains[2], 1.0f);
}

TEST_F(SoundTest, WithoutBackendNothingHappens) {
    sound_set_backend({});
    sound_play_local(SOUND_SWITCH);
    sound_set_volume(3);
    const float zero[3] = {0, 0, 0};
    sound_frame(zero, zero, 0, 0);
    EXPECT_TRUE(plays.empty());
    EXPECT_TRUE(gains.empty());
}

}  // namespace
