// The real client draws the players: remote players of both teams stand in front of the local
// player in their team colours, and the local player's held gun shows in the first-person
// view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>
#include <thread>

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

struct PlayerRenderProgramTest : peer_game_fixture {
    // The game on the flat map with a red and a blue player ahead, joined with the rifle;
    // `shot` is the picture once the gun is ready.
    void red_and_blue(harness_image& shot);
};

TEST_F(PlayerRenderProgramTest, RemotePlayersShowTheirTeamColoursAndTheViewModelTheGun) {
    harness_image shot;
    red_and_blue(shot);
    ASSERT_FALSE(HasFailure());

    // The players stand around the middle of the picture, red left of the centre line and blue
    // right of it; each colour is missing from the other's half.
    const region left_half = {0.2, 0.2, 0.5, 0.8}, right_half = {0.5, 0.2, 0.8, 0.8};
    // The rifle is held low on the right, where otherwise only the floor shows.
    const region hand = {0.72, 0.75, 0.95, 0.98};
    // On a slow machine the gun may not be ready yet, or the players not yet made.
    screenshot_until(window, shot, [&](const harness_image& i) {
        return count_pixels(i, hand, gun_coloured) > 1000 && count_pixels(i, left_half, reddish) > 200 &&
               count_pixels(i, right_half, bluish) > 200;
    });
    ASSERT_EQ(shot.pixels.size(), static_cast<size_t>(shot.width) * shot.height * 4);
    EXPECT_GT(count_pixels(shot, left_half, reddish), 200) << shot.path;
    EXPECT_GT(count_pixels(shot, right_half, bluish), 200) << shot.path;
    EXPECT_LT(count_pixels(shot, left_half, bluish), 20) << shot.path;
    EXPECT_LT(count_pixels(shot, right_half, reddish), 20) << shot.path;
    EXPECT_GT(count_pixels(shot, hand, gun_coloured), 1000) << shot.path;
}

// The same arithmetic in another order (the pipeline's normalisation, its sums) rounds a
// colour a level or two apart now and then. And the corners reach the screen through the
// model and the view matrices one after the other instead of their product: an edge lying
// exactly on pixel centres (these players stand on whole coordinates, looked at straight
// along an axis) can fall to either side, so a pixel there takes its neighbour's colour.
// A wrong light, normal or colour is many levels off on whole faces.
void expect_same_models(const harness_image& one_by_one, const harness_image& together, const char* what) {
    ASSERT_EQ(one_by_one.pixels.size(), together.pixels.size());
    const int w = static_cast<int>(together.width), h = static_cast<int>(together.height);
    auto at = [&](const harness_image& img, int px, int py) {
        return &img.pixels[(static_cast<size_t>(py) * w + px) * 4];
    };
    auto levels = [](const unsigned char* a, const unsigned char* b) {
        return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    };
    size_t off_by_a_level = 0, edge = 0, unexplained = 0;
    for (int row = 0; row < h; row++) {
        for (int col = 0; col < w; col++) {
            const int level = levels(at(one_by_one, col, row), at(together, col, row));
            if (level == 0)
                continue;
            if (level <= 2) {
                off_by_a_level++;
                continue;
            }
            bool neighbour = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if ((dx || dy) && col + dx >= 0 && col + dx < w && row + dy >= 0 && row + dy < h &&
                        levels(at(one_by_one, col + dx, row + dy), at(together, col, row)) <= 2)
                        neighbour = true;
            (neighbour ? edge : unexplained)++;
        }
    }
    std::cout << what << ": " << off_by_a_level << " pixels differ by a level or two, " << edge
              << " at an edge one pixel over, " << unexplained << " otherwise\n";
    EXPECT_LE(unexplained, 4u) << what << ": " << one_by_one.path << " against " << together.path;
    EXPECT_LE(edge, together.pixels.size() / 4 / 2000)
        << what << ": " << one_by_one.path << " against " << together.path;
    EXPECT_LE(off_by_a_level, together.pixels.size() / 4 / 100)
        << what << ": " << one_by_one.path << " against " << together.path;
    const region left_half = {0.2, 0.2, 0.5, 0.8};
    EXPECT_GT(count_pixels(together, left_half, reddish), 200) << together.path;
}

TEST_F(PlayerRenderProgramTest, PlayersLitOnTheProcessorInOneDrawLookAsDrawnOneByOne) {
    // The remote players in one draw and the view model in another, their corners lit and
    // transformed on worker threads, against every part drawn by itself with the pipeline's
    // own lighting; under the texture fog and under the lit fog (its spotlight). Drawn one by
    // one, a view model drawn before the world leaves the lighting off for the chunks, and
    // the lit fog with it; so there the view model comes last in both. The point style draws
    // each model at once either way, and still shows the players.
    struct style_case {
        const char* what;
        const char* smooth_fog;
        const char* points;
        std::vector<std::string> environment;
    };
    const style_case cases[] = {{"texture fog", "0", "0", {}},
                                {"lit fog", "1", "0", {"GRAVELHORN_VIEW_MODEL_LAST=1"}},
                                {"point style", "0", "1", {}}};
    for (const style_case& c : cases) {
        harness_set_config_value(client.dir, "smooth_fog", c.smooth_fog);
        harness_set_config_value(client.dir, "voxlap_models", c.points);
        harness_image pictures[2];
        for (int together = 0; together < 2; together++) {
            client.environment = c.environment;
            if (!together)
                client.environment.push_back("GRAVELHORN_MODELS_ONE_BY_ONE=1");
            red_and_blue(pictures[together]);
            ASSERT_FALSE(HasFailure()) << c.what;
            client.kill_now();
            peer_stop(peer);
            peer = nullptr;
        }
        expect_same_models(pictures[0], pictures[1], c.what);
    }
}

void PlayerRenderProgramTest::red_and_blue(harness_image& shot) {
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
    // Past the moment the gun becomes ready, so the view model is drawn; the same moment after
    // the join in every run, since pictures of two runs are compared and the view model sways.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(take_screenshot(window, shot)) << log();
}

}  // namespace
