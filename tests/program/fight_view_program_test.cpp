// What the real client shows of the fight itself: the mark at the crosshair when one of its
// shots hits a player, there for a moment and gone again; and a spectator following a player,
// who sees him from behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "peer.h"
#include "peer_game.h"

namespace {

constexpr uint8_t ID_HIT = 5;

// Pure white pixels in the four spots on the diagonals around the centre where the hit
// mark's strokes lie, clear of the crosshair itself.
int hit_mark_pixels(const harness_image& image) {
    const int cx = static_cast<int>(image.width) / 2, cy = static_cast<int>(image.height) / 2;
    int n = 0;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            for (int d = 9; d <= 14; d++)
                for (int spread = -1; spread <= 1; spread++) {
                    const int x = cx + sx * d + spread, y = cy + sy * d;
                    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height))
                        continue;
                    const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                    n += p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
                }
    return n;
}

// Pixels of the first team's pure blue (as the scripted server gives it) in a part of the picture.
int team_blue_pixels(const harness_image& image, const harness_region& part) {
    int n = 0;
    for (unsigned y = static_cast<unsigned>(part.top * image.height); y < part.bottom * image.height; y++)
        for (unsigned x = static_cast<unsigned>(part.left * image.width); x < part.right * image.width; x++) {
            const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            n += p[2] > 120 && p[0] < 60 && p[1] < 60;
        }
    return n;
}

struct FightViewProgramTest : peer_game_fixture {};

}  // namespace

TEST_F(FightViewProgramTest, AHitOnAPlayerMarksTheCrosshairForAMoment) {
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    launch();
    join_until_state();
    ASSERT_FALSE(HasFailure());
    choose("1", "1");
    const float spawn[3] = {256.5f, 256.5f, 62};
    const size_t from = create_local(0, spawn);
    ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 20, nullptr, from)) << log();
    ASSERT_TRUE(wait_quiet(ID_POSITION, from, 1.0)) << log();
    // Another player five blocks ahead, in the sights.
    peer_player bob;
    bob.id = 1;
    bob.team = 1;
    bob.name = "Bob";
    peer_send_existing_player(peer, bob);
    const peer_world_entry entry = {1, {261.5f, 256.5f, 62}, {-1, 0, 0}};
    peer_send_world_update(peer, std::span<const peer_world_entry>(&entry, 1), true);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    harness_image before;
    ASSERT_TRUE(settled_screenshot(window, before, 60, harness_above_messages)) << log();
    EXPECT_LT(hit_mark_pixels(before), 4) << before.path;

    // A shot, and the picture a moment after it; the mark lasts a few frames, so a slow
    // frame may miss it: a few shots, half a second apart as the rifle fires.
    // The recoil lifts the aim, so a later shot may miss him: only hits count.
    bool marked = false;
    int hits = 0;
    harness_image shot;
    for (int attempt = 0; attempt < 5 && !marked; attempt++) {
        const size_t shot_from = peer_packets(peer).size();
        harness_xdotool(x.display, "mousedown 1 sleep 0.1 mouseup 1");
        ASSERT_TRUE(take_screenshot(window, shot));
        if (!peer_wait_packet(peer, ID_HIT, 3, nullptr, shot_from))
            continue;
        hits++;
        marked = hit_mark_pixels(shot) >= 12;
        // Gone again once the moment is over.
        harness_image after;
        ASSERT_TRUE(screenshot_until(
            window, after, [](const harness_image& image) { return hit_mark_pixels(image) < 4; }, 10))
            << after.path;
    }
    ASSERT_GE(hits, 1) << log();
    EXPECT_TRUE(marked) << shot.path << ": " << hit_mark_pixels(shot);
}

TEST_F(FightViewProgramTest, AFollowedPlayerIsSeenFromBehind) {
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    launch();
    join_until_state();
    ASSERT_FALSE(HasFailure());
    choose("3", nullptr);
    create_local(255);
    // A first-team player on the floor, looking along +x.
    peer_player bob;
    bob.id = 1;
    bob.team = 0;
    bob.name = "Bob";
    peer_send_existing_player(peer, bob);
    const peer_world_entry entry = {1, {256.5f, 256.5f, 62}, {1, 0, 0}};
    peer_send_world_update(peer, std::span<const peer_world_entry>(&entry, 1), true);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    // "Click to switch players": the click follows him.
    harness_xdotool(x.display, "click 1");
    // His back fills the middle of the lower half: his team's blue shirt, not the floor.
    const harness_region body = {0.35, 0.5, 0.65, 0.95};
    harness_image view;
    const bool seen = screenshot_until(
        window, view, [&](const harness_image& image) { return team_blue_pixels(image, body) > 2000; }, 30);
    EXPECT_TRUE(seen) << view.path << ": " << team_blue_pixels(view, body) << "\n" << log();
}
