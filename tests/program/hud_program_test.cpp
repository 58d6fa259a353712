// The overlay of a joined game: after the scripted server creates the local player the
// crosshair, health and the rifle's ammunition show; a chat line from the server appears;
// holding the scoreboard key shows both teams' names in their colours.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "peer.h"
#include "peer_game.h"
#include "test_util.h"

namespace {

struct HudProgramTest : peer_game_fixture {
    // Joins the first team with the rifle and lets the server create the local player on
    // the flat map's floor.
    void join_and_spawn() {
        ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
        launch();
        ASSERT_FALSE(HasFailure());
        join_until_state();
        ASSERT_FALSE(HasFailure());
        choose("1", "1");
        create_local(0);
    }
    // Pixels of the screenshot inside [x0, x1) x [y0, y1) (from the top) that pass `test`.
    static int count(const harness_image& image, unsigned x0, unsigned x1, unsigned y0, unsigned y1,
                     const std::function<bool(int, int, int)>& test) {
        int n = 0;
        for (unsigned y = y0; y < y1 && y < image.height; y++)
            for (unsigned x = x0; x < x1 && x < image.width; x++) {
                const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
                n += test(p[0], p[1], p[2]);
            }
        return n;
    }
    static bool white(int r, int g, int b) { return r > 240 && g > 240 && b > 240; }
    static bool yellow(int r, int g, int b) { return r > 200 && g > 200 && b < 90; }
};

TEST_F(HudProgramTest, CrosshairStockChatAndScoreboard) {
    join_and_spawn();
    ASSERT_FALSE(HasFailure());
    harness_image image;
    // The stock shows once the player exists: wait for the yellow ammunition numbers.
    ASSERT_TRUE(harness_wait_for(
        [&] { return take_screenshot(window, image) && count(image, 560, 800, 520, 600, yellow) > 40; }, 20))
        << log();
    EXPECT_GT(count(image, 392, 408, 292, 308, white), 0) << "the crosshair at the centre";
    EXPECT_GT(count(image, 250, 420, 520, 600, white), 40) << "health in large white numbers";

    const harness_image before = image;
    peer_send_chat(peer, 0, 0, "the quick brown fox jumps over the lazy dog");
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    ASSERT_TRUE(harness_wait_for([&] { return log().find("lazy dog") != std::string::npos; }, 10));
    ASSERT_TRUE(take_screenshot(window, image));
    int changed = 0;
    for (size_t i = 0; i < image.pixels.size() && i < before.pixels.size(); i += 4)
        changed += image.pixels[i] != before.pixels[i] || image.pixels[i + 1] != before.pixels[i + 1];
    EXPECT_GT(changed, 200) << "the chat line is drawn";

    // The scripted server's teams are pure blue and pure green; their names and scores stand
    // in the left and right halves (below the minimap, whose markers have the same colours).
    auto blue = [&](const harness_image& i) {
        return count(i, 0, 400, 150, 300, [](int r, int g, int b) { return b > 200 && r < 40 && g < 40; });
    };
    auto green = [&](const harness_image& i) {
        return count(i, 400, 640, 150, 300, [](int r, int g, int b) { return g > 200 && r < 40 && b < 40; });
    };
    key("Tab", "keydown");
    screenshot_until(window, image, [&](const harness_image& i) { return blue(i) > 40 && green(i) > 40; }, 20);
    key("Tab", "keyup");
    EXPECT_GT(blue(image), 40);
    EXPECT_GT(green(image), 40);

    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(20));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

}  // namespace
