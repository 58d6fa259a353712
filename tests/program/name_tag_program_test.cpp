// The real client names the teammate under its crosshair: standing behind a teammate, the
// overlay shows "<name>'s <part>" in the team's colour, centred low on the screen, where
// nothing of that colour shows while nobody stands there.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "peer.h"
#include "peer_game.h"

namespace {

// The local team is red, far from the sky, the green floor and the grey rifle.
constexpr uint8_t RED_BGR[3] = {0x00, 0x00, 0xFF};

// The columns of red pixels in the band where the tag's text lies (top at 0.2 of the height
// from the bottom, 12 pixels of Terminal text at 600 pixels).
struct red_band {
    int pixels = 0;
    int left = 1 << 30, right = -1;
};
red_band read_band(const harness_image& image) {
    red_band band;
    const unsigned top = image.height * 8 / 10 - 4, bottom = image.height * 8 / 10 + 18;
    for (unsigned y = top; y < bottom; y++)
        for (unsigned x = image.width / 4; x < image.width * 3 / 4; x++) {
            const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            if (p[0] > 120 && p[0] > 3 * p[1] && p[0] > 3 * p[2]) {
                band.pixels++;
                band.left = std::min(band.left, static_cast<int>(x));
                band.right = std::max(band.right, static_cast<int>(x));
            }
        }
    return band;
}

using NameTagProgramTest = peer_game_fixture;

TEST_F(NameTagProgramTest, StandingBehindATeammateShowsItsNameInTheTeamColour) {
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    launch();
    ASSERT_FALSE(HasFailure());
    peer_join_script script;
    memcpy(script.state.team_bgr[0], RED_BGR, 3);
    join_until_state(script);
    ASSERT_FALSE(HasFailure());
    choose("1", "1");
    ASSERT_FALSE(HasFailure());

    // The local player on the flat floor, looking along +x: nobody ahead yet.
    const float spawn[3] = {256, 256, 60.5f};
    create_local(0, spawn);
    harness_image shot;
    ASSERT_TRUE(harness_wait_for([&] { return take_screenshot(window, shot) && shot.width == 800; }, 30)) << log();
    EXPECT_LT(read_band(shot).pixels, 5) << shot.path;

    // A teammate eight blocks straight ahead, at the same height: the crosshair lies on it.
    peer_player mate;
    mate.id = 1;
    mate.team = 0;
    mate.name = "Mate";
    const float ahead[3] = {264, 256, 60.5f};
    peer_send_create_player(peer, mate, ahead);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    red_band band;
    ASSERT_TRUE(harness_wait_for(
        [&] {
            if (!take_screenshot(window, shot))
                return false;
            band = read_band(shot);
            return band.pixels > 40;
        },
        30))
        << "no tag in " << shot.path;
    // A line of text some tens of pixels wide ("Mate's head" or "Mate's torso"), centred.
    EXPECT_GT(band.right - band.left, 40) << shot.path;
    EXPECT_LT(band.right - band.left, 160) << shot.path;
    EXPECT_NEAR((band.left + band.right) / 2.0, 400, 6) << shot.path;
}

}  // namespace
