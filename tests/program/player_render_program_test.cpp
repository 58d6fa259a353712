// The real client draws the players: remote players of both teams stand in front of the local
// player in their team colours, and the local player's held gun shows in the first-person
// view.
#include <gtest/gtest.h>

#include "harness.h"
#include "peer.h"
#include "peer_game.h"
#include "test_util.h"

namespace {

// Colours far from the sky-blue fog and the green floor: team 0 red, team 1 blue.
constexpr uint8_t RED_BGR[3] = {0x00, 0x00, 0xFF};
constexpr uint8_t BLUE_BGR[3] = {0xFF, 0x00, 0x00};

struct region {
    double left, top, right, bottom;  // fractions of the image
};

// Pixels in the region for which `match` holds.
template <typename F>
int count_pixels(const harness_image& image, const region& r, F match) {
    int n = 0;
    for (unsigned y = static_cast<unsigned>(r.top * image.height); y < r.bottom * image.height; y++)
        for (unsigned x = static_cast<unsigned>(r.left * image.width); x < r.right * image.width; x++) {
            const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            if (match(p[0], p[1], p[2]))
                n++;
        }
    return n;
}

bool reddish(int r, int g, int b) {
    return r > 60 && r > 3 * g && r > 3 * b;
}
bool bluish(int r, int g, int b) {
    return b > 60 && b > 3 * r && b > 3 * g;
}
// The gun's steel and wood: dark or brown, nothing like the lit floor or the sky.
bool gun_coloured(int r, int g, int b) {
    const bool grey = std::abs(r - g) < 24 && std::abs(g - b) < 24 && r < 120;
    const bool brown = r > g && g > b && r - b > 30 && g < 110;
    return grey || brown;
}

using PlayerRenderProgramTest = peer_game_fixture;

TEST_F(PlayerRenderProgramTest, RemotePlayersShowTheirTeamColoursAndTheViewModelTheGun) {
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    launch();
    ASSERT_FALSE(HasFailure());

    peer_join_script script;
    memcpy(script.state.team_bgr[0], RED_BGR, 3);
    memcpy(script.state.team_bgr[1], BLUE_BGR, 3);
    join_until_state(script);
    ASSERT_FALSE(HasFailure());
    choose("1", "1");
    ASSERT_FALSE(HasFailure());

    // Everyone stands on the flat floor (map z 63): the local player looking along +x, a red
    // player ahead on the left and a blue one ahead on the right.
    peer_player me;
    me.id = 0;
    me.team = 0;
    me.name = "DEV_CLIENT";
    const float spawn[3] = {256, 256, 60.5f};
    peer_send_create_player(peer, me, spawn);
    peer_player red;
    red.id = 1;
    red.team = 0;
    red.name = "Red";
    const float red_at[3] = {261, 254.8f, 60.5f};
    peer_send_create_player(peer, red, red_at);
    peer_player blue;
    blue.id = 2;
    blue.team = 1;
    blue.name = "Blue";
    const float blue_at[3] = {261, 257.2f, 60.5f};
    peer_send_create_player(peer, blue, blue_at);
    ASSERT_TRUE(peer_wait_sent(peer, 5));

    // The players stand around the middle of the picture, red left of the centre line and blue
    // right of it; each colour is missing from the other's half.
    const region left_half = {0.2, 0.2, 0.5, 0.8}, right_half = {0.5, 0.2, 0.8, 0.8};
    // The rifle is held low on the right, where otherwise only the floor shows.
    const region hand = {0.72, 0.75, 0.95, 0.98};
    // The view model is drawn once the gun has become ready, and the players once created.
    harness_image shot;
    screenshot_until(window, shot, [&](const harness_image& i) {
        return count_pixels(i, hand, gun_coloured) > 1000 && count_pixels(i, left_half, reddish) > 200 &&
               count_pixels(i, right_half, bluish) > 200;
    });
    ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(shot.width) * shot.height * 4) << log();
    EXPECT_GT(count_pixels(shot, left_half, reddish), 200) << shot.path;
    EXPECT_GT(count_pixels(shot, right_half, bluish), 200) << shot.path;
    EXPECT_LT(count_pixels(shot, left_half, bluish), 20) << shot.path;
    EXPECT_LT(count_pixels(shot, right_half, reddish), 20) << shot.path;

    EXPECT_GT(count_pixels(shot, hand, gun_coloured), 1000) << shot.path;
}

}  // namespace
