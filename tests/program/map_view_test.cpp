// Opening a map file with the real client: the world is drawn under the sky, the cameras
// switch, and F9 saves the map back.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

#include "harness.h"
#include "test_util.h"
#include "world/map.h"

namespace fs = std::filesystem;

namespace {

using MapViewTest = program_fixture;

// Both maps are loaded with the same fixed size, 512 x 512 columns of 64 levels, so their cells
// can be compared one to one. False when map_create refuses the bytes.
bool load_map(const std::string& path, map_store* map) {
    std::vector<unsigned char> bytes = test_read_bytes(path);
    return map_create(map, 512, 512, 64, bytes.data(), bytes.size());
}

}  // namespace

TEST_F(MapViewTest, OpensAMapDrawsTheTerrainAndSavesItBack) {
    ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    EXPECT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 20))
        << harness_window_name(x.display, window);
    std::string id = std::to_string(window);

    // The overview camera looks straight down on the whole map: almost all of the frame is
    // terrain, in many colours.
    harness_xdotool(x.display, "key --window " + id + " F1");
    harness_image image;
    ASSERT_TRUE(settled_screenshot(window, image, 60, harness_above_messages)) << client.output();
    const std::vector<unsigned char>& pixels = image.pixels;
    std::set<uint32_t> colours;
    size_t sky = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // Packs red, green and blue into one number and leaves alpha out: (128, 232, 255) becomes
        // 0x80E8FF.
        colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
        // The initial fog colour (0.5, 0.9098, 1).
        if (std::abs(pixels[i] - 128) < 3 && std::abs(pixels[i + 1] - 232) < 3 && pixels[i + 2] > 250)
            sky++;
    }
    EXPECT_GT(colours.size(), 50u);
    // Four bytes make a pixel, so the limit is half the picture: 240,000 pixels in an 800 x 600
    // frame.
    EXPECT_LT(sky, pixels.size() / 4 / 2) << "mostly sky: the world was not drawn";

    // F9 writes the map; reading it back gives the same cells and surface colours.
    harness_xdotool(x.display, "key --window " + id + " F9");
    std::string saved;
    // The condition also stores the path, so saved names the written file once the wait succeeds.
    ASSERT_TRUE(harness_wait_for([&] { return !(saved = newest("vxl")).empty(); }, 20));
    EXPECT_TRUE(harness_wait_for([&] { return client.output().find("Saved map as vxl/") != std::string::npos; }, 10));
    ASSERT_TRUE(harness_close_window(x.display, window));
    // The saved map is read only after the client has ended, when nothing can still be writing to
    // it.
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();

    map_store original{}, copy{};
    ASSERT_TRUE(load_map(client.dir + "/maps/hills.vxl", &original));
    ASSERT_TRUE(load_map(saved, &copy));
    int differences = 0;
    // Every third column in both directions, with all 64 levels: 171 x 171 x 64, or 1,871,424
    // cells.
    for (int y = 0; y < 512; y += 3)
        for (int x2 = 0; x2 < 512; x2 += 3)
            for (int z = 0; z < 64; z++) {
                // Solidity is compared everywhere, colour only for surface cells of the original.
                // The mask drops the top byte, so just the 24 colour bits count.
                if (map_is_solid(&original, x2, y, z) != map_is_solid(&copy, x2, y, z))
                    differences++;
                else if (map_on_surface(&original, x2, y, z) &&
                         (map_get(&original, x2, y, z) & 0xFFFFFF) != (map_get(&copy, x2, y, z) & 0xFFFFFF))
                    differences++;
            }
    EXPECT_EQ(differences, 0);
    map_free(&original);
    map_free(&copy);
}

TEST_F(MapViewTest, AFileThatIsNotAMapIsRefused) {
    test_write_text(client.dir + "/broken.vxl", std::string(1000, '\x7f'));
    ASSERT_TRUE(client.start(x.display, {"broken.vxl"}));
    // No window is awaited or closed here: the client has to end by itself, and a timeout makes
    // wait return false.
    ASSERT_TRUE(client.wait(60));
    EXPECT_EQ(client.exit_status, 1) << client.output();
    EXPECT_NE(client.output().find("not a valid map"), std::string::npos) << client.output();
}
