// The in-game overlay drawn by the real client over a map: the crosshair at the centre, the
// minimap's black frame, and the statistics graph whose one-pixel border comes from the depth
// buffer alone (the inside of the square keeps the world).
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

using HudOverlayProgramTest = program_fixture;

struct rgb {
    int r, g, b;
};

rgb pixel(const harness_image& image, unsigned x, unsigned y_from_top) {
    const size_t i = (static_cast<size_t>(y_from_top) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

bool black(rgb c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

}  // namespace

TEST_F(HudOverlayProgramTest, CrosshairMinimapFrameAndStatisticsBorder) {
    ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    ASSERT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 20));
    harness_image image;
    // A first picture once the game screen is up, so the toggle below lands in it.
    ASSERT_TRUE(take_screenshot(window, image)) << client.output();
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);

    // The crosshair: a 16 x 16 picture at the centre with white in it, which neither the sky
    // nor the fogged terrain has.
    bool white_at_centre = false;
    for (unsigned y = 292; y < 308; y++)
        for (unsigned x2 = 392; x2 < 408; x2++) {
            rgb c = pixel(image, x2, y);
            white_at_centre |= c.r == 255 && c.g == 255 && c.b == 255;
        }
    EXPECT_TRUE(white_at_centre);

    // The minimap's black square reaches one pixel left of the map picture (x 656, rows 14..143).
    for (unsigned y = 20; y < 140; y += 10)
        EXPECT_TRUE(black(pixel(image, 656, y))) << y;

    // No graph yet.
    EXPECT_FALSE(black(pixel(image, 7, 300)));

    harness_xdotool(x.display, "key --window " + std::to_string(window) + " F12");
    ASSERT_TRUE(harness_wait_for([&] { return take_screenshot(window, image) && black(pixel(image, 7, 300)); }, 20))
        << client.output();
    // The border: columns 7 and 168, rows 219 and 380 from the top, are black; next to it on
    // either side the world shows.
    for (unsigned y = 225; y < 375; y += 15) {
        EXPECT_TRUE(black(pixel(image, 7, y))) << y;
        EXPECT_TRUE(black(pixel(image, 168, y))) << y;
        EXPECT_FALSE(black(pixel(image, 6, y))) << y;
        EXPECT_FALSE(black(pixel(image, 8, y))) << y;
        EXPECT_FALSE(black(pixel(image, 100, y))) << y;
    }
    for (unsigned x2 = 10; x2 < 160; x2 += 15) {
        EXPECT_TRUE(black(pixel(image, x2, 219))) << x2;
        EXPECT_TRUE(black(pixel(image, x2, 380))) << x2;
        EXPECT_FALSE(black(pixel(image, x2, 300))) << x2;
    }

    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}
