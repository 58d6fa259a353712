// The world looks the same whichever way its chunks reach the driver: the client drawing
// every chunk whole as quads in the meshers' order (GRAVELHORN_WHOLE_CHUNKS=1) and the client
// sending only the face groups that can show, as indexed triangles, give the same pixels
// over the hills map in fixed views. Both draw from vertex buffers: display lists are a
// path of their own whose pixels differ slightly where faces meet at equal depth.
//
// The players are drawn in the same pass: the local player's model (seen from above and from
// the free camera at its eye) comes to rest after a fall whose steps follow the frame times,
// so the last fraction of its position, and a pixel or two at its outline, can differ
// between any two runs. Up to `model_edge_pixels` differing pixels a view are put down to
// that; a chunk face missing or drawn twice changes far more.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

constexpr size_t model_edge_pixels = 4;

using PictureTest = program_fixture;

struct view_picture {
    std::string key;
    harness_image image;
};

// The client once, drawing chunks whole or not, from vertex buffers or display lists, one
// picture per view key.
std::vector<view_picture> pictures(program_fixture& f, bool whole, const std::vector<std::string>& keys,
                                   bool display_lists = false, bool view_model_last = false) {
    std::vector<view_picture> out;
    f.client.environment = {whole ? "GRAVELHORN_WHOLE_CHUNKS=1" : "GRAVELHORN_WHOLE_CHUNKS=0",
                            view_model_last ? "GRAVELHORN_VIEW_MODEL_LAST=1" : "GRAVELHORN_VIEW_MODEL_LAST=0"};
    harness_set_config_value(f.client.dir, "force_displaylist", display_lists ? "1" : "0");
    EXPECT_TRUE(f.client.start(f.x.display, {"maps/hills.vxl"}));
    unsigned long window = harness_wait_window(f.x.display, "Gravelhorn", 60);
    EXPECT_NE(window, 0u) << f.client.output();
    if (!window)
        return out;
    // Without the overlay: its message log names every screenshot, so no two would match.
    harness_xdotool(f.x.display, "key --window " + std::to_string(window) + " F6");
    for (const std::string& key : keys) {
        harness_xdotool(f.x.display, "key --window " + std::to_string(window) + " " + key);
        view_picture p{key, {}};
        EXPECT_TRUE(f.settled_screenshot(window, p.image)) << key << ": the picture never settled";
        out.push_back(p);
    }
    EXPECT_TRUE(harness_close_window(f.x.display, window));
    EXPECT_TRUE(f.client.wait(30));
    EXPECT_NE(f.client.output().find(display_lists ? "drawn from display lists" : "drawn from vertex buffers"),
              std::string::npos)
        << f.client.output();
    return out;
}

size_t different_pixels(const harness_image& a, const harness_image& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    size_t different = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4)
        if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2])
            different++;
    return different;
}

}  // namespace

TEST_F(PictureTest, GroupedIndexedChunksDrawTheSamePixelsAsWholeChunks) {
    // Overview from above, the first-person view from the middle of the map, the free camera
    // from there (the same eye, the view of a spectator).
    const std::vector<std::string> keys = {"F1", "F2", "F3"};
    std::vector<view_picture> reference = pictures(*this, true, keys);
    ASSERT_EQ(reference.size(), keys.size());
    std::vector<view_picture> grouped = pictures(*this, false, keys);
    ASSERT_EQ(grouped.size(), keys.size());
    for (size_t v = 0; v < keys.size(); v++) {
        const harness_image& a = reference[v].image;
        const harness_image& b = grouped[v].image;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        const size_t different = different_pixels(a, b);
        EXPECT_LE(different, model_edge_pixels) << keys[v] << ": " << a.path << " against " << b.path;
    }
}

TEST_F(PictureTest, DisplayListsDrawTheWorldAsVertexBuffersDo) {
    // Lists hold each chunk whole, so where two faces meet at equal depth the other one may
    // win: a sliver of pixels, nothing like a chunk missing. The overview, where no held
    // tool covers the terrain (models take a list path of their own).
    const std::vector<std::string> keys = {"F1"};
    std::vector<view_picture> buffers = pictures(*this, false, keys);
    ASSERT_EQ(buffers.size(), 1u);
    std::vector<view_picture> lists = pictures(*this, false, keys, true);
    ASSERT_EQ(lists.size(), 1u);
    const harness_image& a = buffers[0].image;
    const harness_image& b = lists[0].image;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const size_t different = different_pixels(a, b);
    std::cout << different << " of " << a.pixels.size() / 4 << " pixels differ\n";
    // About 200 of the 480,000 pixels of the overview differ; a path that draws nothing, or
    // draws chunks in the wrong place, changes most of them.
    EXPECT_LE(different, a.pixels.size() / 4 / 500) << a.path << " against " << b.path;
}

TEST_F(PictureTest, HeldToolDrawnBeforeTheWorldLooksAsDrawnAfterIt) {
    // The first-person view, where the spade covers part of the terrain: drawn first, the
    // chunk fragments behind it are rejected by depth instead of being drawn over.
    const std::vector<std::string> keys = {"F2"};
    std::vector<view_picture> after = pictures(*this, false, keys, false, true);
    ASSERT_EQ(after.size(), 1u);
    std::vector<view_picture> before = pictures(*this, false, keys);
    ASSERT_EQ(before.size(), 1u);
    const harness_image& a = after[0].image;
    const harness_image& b = before[0].image;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_LE(different_pixels(a, b), model_edge_pixels) << a.path << " against " << b.path;
}
