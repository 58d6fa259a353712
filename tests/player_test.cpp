#include <gtest/gtest.h>

#include <cmath>

#include "player.h"

TEST(PlayerTest, ResetLeavesEverySlotEmptyWithAGun) {
    players[7].connected = players[7].alive = 1;
    players[7].tool = TOOL_SPADE;
    players[7].score = 12;
    players[7].velocity[1] = 3;
    players[7].jump = players[7].airborne = players[7].wading = 1;
    players_reset();
    const Player& p = players[7];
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
    EXPECT_EQ(weapon_magazine(3), 0);
    EXPECT_EQ(weapon_reserve(255), 0);
}

TEST(PlayerTest, RemoteViewsEaseTowardTheirOrientationOncePerTick) {
    players_reset();
    local_player_id = 0;
    for (int id : {0, 1}) {
        players[id].connected = 1;
        players[id].view_smoothed[0] = 1;
        players[id].orientation[0] = 0;
        players[id].orientation[2] = 1;
    }
    players[2].view_smoothed[0] = 1;  // not connected
    players_ease_views(1.0f / 60);
    EXPECT_NEAR(players[1].view_smoothed[0], 0.9f, 1e-6);
    EXPECT_NEAR(players[1].view_smoothed[2], 0.1f, 1e-6);
    EXPECT_EQ(players[0].view_smoothed[0], 1) << "the local player's view is the camera's";
    EXPECT_EQ(players[2].view_smoothed[0], 1);
    players_ease_views(1.0f / 120);  // half a tick: the factors' square roots
    EXPECT_NEAR(players[1].view_smoothed[0], 0.9f * std::sqrt(0.9f), 1e-5);
}
