// The world looks the same whichever way its chunks reach the driver: the client drawing
// every chunk whole as quads in the meshers' order (GRAVELHORN_WHOLE_CHUNKS=1) and the client
// sending only the face groups that can show, as indexed triangles, give the same pixels
// over the hills map in fixed views. Both draw from vertex buffers: display lists are a
// path of their own whose pixels differ slightly where faces meet at equal depth.
//
// The players are drawn in the same pass: the local player's model (seen from above and from
// the free camera at its eye) comes to rest after a fall whose steps follow the frame times,
// so the last fraction of its position, and a pixel or two at its outline, can differ
// between any two runs; where an edge of it lies on pixel centres, a whole row of them moves
// one pixel over. Pixels that take a neighbour's colour so, and up to `model_edge_pixels`
// others a view, are put down to that; a chunk face missing or drawn twice changes far more.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Screenshots until two in a row are the same: by then every chunk is meshed and uploaded
// and the camera has come to rest.
bool settled_screenshot(program_fixture& f, unsigned long window, harness_image& out) {
    harness_image previous;
    if (!f.take_screenshot(window, previous))
        return false;
    for (int attempt = 0; attempt < 40; attempt++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!f.take_screenshot(window, out))
            return false;
        if (out.pixels == previous.pixels)
            return true;
        previous = out;
    }
    return false;
}

// The client once, drawing chunks whole or not, from vertex buffers or display lists, one
// picture per view key.
std::vector<view_picture> pictures(program_fixture& f, bool whole, const std::vector<std::string>& keys,
                                   bool display_lists = false, bool view_model_last = false,
                                   const std::vector<std::string>& more_environment = {}) {
    std::vector<view_picture> out;
    f.client.environment = {whole ? "GRAVELHORN_WHOLE_CHUNKS=1" : "GRAVELHORN_WHOLE_CHUNKS=0",
                            view_model_last ? "GRAVELHORN_VIEW_MODEL_LAST=1" : "GRAVELHORN_VIEW_MODEL_LAST=0"};
    f.client.environment.insert(f.client.environment.end(), more_environment.begin(), more_environment.end());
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
        EXPECT_TRUE(settled_screenshot(f, window, p.image)) << key << ": the picture never settled";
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

// Merged faces cover the same block faces with fewer, longer edges. The rasteriser snaps
// every corner to a sub-pixel grid, so a long edge is not exactly the chain of short edges
// it replaces: a pixel whose centre lies within that step of an edge can fall to the face on
// the other side, taking its neighbour's colour (the edge one pixel over). And the fog's
// texture coordinates are interpolated over other triangles, which moves a few pixels'
// fog by a level or two. Anything else counts as a real difference.
struct picture_difference {
    size_t pixels = 0;       // differing at all
    size_t unexplained = 0;  // by more than 3 levels, and unlike every neighbour in the other
};

int level_difference(const unsigned char* a, const unsigned char* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

picture_difference compare_pictures(const harness_image& a, const harness_image& b) {
    picture_difference d;
    const int w = static_cast<int>(a.width), h = static_cast<int>(a.height);
    if (a.pixels.size() != b.pixels.size() || a.pixels.size() != static_cast<size_t>(w) * h * 4) {
        d.pixels = d.unexplained = a.pixels.size() / 4;
        return d;
    }
    auto at = [&](const harness_image& img, int x, int y) { return &img.pixels[(static_cast<size_t>(y) * w + x) * 4]; };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const unsigned char* pa = at(a, x, y);
            const unsigned char* pb = at(b, x, y);
            const int level = level_difference(pa, pb);
            if (level == 0)
                continue;
            d.pixels++;
            if (level <= 3)
                continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; dy++)
                for (int dx = -1; dx <= 1 && !edge; dx++)
                    if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                        edge = level_difference(at(a, x + dx, y + dy), pb) <= 3;
            if (!edge)
                d.unexplained++;
        }
    }
    return d;
}

}  // namespace

TEST_F(PictureTest, GroupedIndexedChunksDrawTheSamePixelsAsWholeChunks) {
    // Overview from above, the first-person view from the middle of the map, the free camera
    // from there (the same eye, the view of a spectator).
    const std::vector<std::string> keys = {"F1", "F2", "F3"};
    std::vector<view_picture> reference = pictures(*this, true, keys);
    ASSERT_EQ(reference.size(), keys.size());
    // Whole chunks are one quad per block face; so are these, grouped and indexed.
    std::vector<view_picture> grouped = pictures(*this, false, keys, false, false, {"GRAVELHORN_PER_BLOCK_FACES=1"});
    ASSERT_EQ(grouped.size(), keys.size());
    for (size_t v = 0; v < keys.size(); v++) {
        const harness_image& a = reference[v].image;
        const harness_image& b = grouped[v].image;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        // The local player's model (its arms and spade fill the free camera's view) may come to
        // rest a fraction apart: an edge of it lying on pixel centres then moves one pixel over,
        // a whole column of pixels along a handle. Anything else is a chunk face gone wrong.
        const picture_difference d = compare_pictures(a, b);
        EXPECT_LE(d.unexplained, model_edge_pixels) << keys[v] << ": " << a.path << " against " << b.path;
        EXPECT_LE(d.pixels, a.pixels.size() / 4 / 2000) << keys[v] << ": " << a.path << " against " << b.path;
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

TEST_F(PictureTest, TerrainHiddenBehindNearerTerrainIsLeftOutWithoutChangingThePicture) {
    // Face groups behind the hills are not sent; every pixel stays what it was when they were.
    const std::vector<std::string> keys = {"F1", "F2", "F3"};
    std::vector<view_picture> all = pictures(*this, false, keys, false, false, {"GRAVELHORN_NO_OCCLUSION=1"});
    ASSERT_EQ(all.size(), keys.size());
    std::vector<view_picture> culled = pictures(*this, false, keys);
    ASSERT_EQ(culled.size(), keys.size());
    for (size_t v = 0; v < keys.size(); v++) {
        const harness_image& a = all[v].image;
        const harness_image& b = culled[v].image;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        // The same faces, so the same pixels, but for the local player's model, whose resting
        // place may differ by a fraction between runs: its outline or an edge on it one pixel
        // over. A face left out shows what lies behind it, unlike any of its neighbours.
        const picture_difference d = compare_pictures(a, b);
        EXPECT_LE(d.unexplained, model_edge_pixels) << keys[v] << ": " << a.path << " against " << b.path;
        EXPECT_LE(d.pixels, a.pixels.size() / 4 / 2000) << keys[v] << ": " << a.path << " against " << b.path;
    }
}

TEST_F(PictureTest, MergedFacesOverAColourAtlasDrawTheSamePixelsAsPerBlockFaces) {
    // The flat per-block shading, once as one quad per block face and once as merged faces
    // taking each block face's colour from a texel.
    const std::vector<std::string> keys = {"F1", "F2", "F3"};
    std::vector<view_picture> per_block = pictures(*this, false, keys, false, false, {"GRAVELHORN_PER_BLOCK_FACES=1"});
    ASSERT_EQ(per_block.size(), keys.size());
    std::vector<view_picture> merged = pictures(*this, false, keys);
    ASSERT_EQ(merged.size(), keys.size());
    for (size_t v = 0; v < keys.size(); v++) {
        const harness_image& a = per_block[v].image;
        const harness_image& b = merged[v].image;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        const picture_difference d = compare_pictures(a, b);
        std::cout << keys[v] << ": " << d.pixels << " of " << a.pixels.size() / 4 << " pixels differ, "
                  << d.unexplained << " not at an edge one pixel over\n";
        // About 90 of the overview's 480,000 pixels differ, nearly all one pixel over at an
        // edge or by a level of fog; a face in the wrong colour or missing changes hundreds.
        EXPECT_LE(d.pixels, a.pixels.size() / 4 / 2000) << keys[v] << ": " << a.path << " against " << b.path;
        EXPECT_LE(d.unexplained, 2 * model_edge_pixels) << keys[v] << ": " << a.path << " against " << b.path;
    }
}

namespace {

struct quad_counts {
    long submitted = -1, showing = -1, left_out = -1;
};

// The counts of the last two reports of GRAVELHORN_QUAD_STATS, if they agree (the view has
// settled and every chunk is meshed).
bool settled_counts(const std::string& output, quad_counts* out) {
    const std::string mark = "Chunk quads: ";
    std::vector<quad_counts> seen;
    for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        quad_counts c;
        if (sscanf(output.c_str() + at + mark.size(), "%ld submitted, %ld show a pixel, %ld of those", &c.submitted,
                   &c.showing, &c.left_out) == 3)
            seen.push_back(c);
    }
    if (seen.size() < 3)
        return false;
    const quad_counts& a = seen[seen.size() - 2];
    const quad_counts& b = seen.back();
    if (a.submitted != b.submitted || a.showing != b.showing || a.left_out != b.left_out)
        return false;
    *out = b;
    return true;
}

}  // namespace

TEST_F(PictureTest, TheOpeningViewSubmitsAtMostTwiceTheQuadsThatShow) {
    // The opening view, first person at the middle of the hills map, as a player first sees
    // it: every chunk quad in view is counted once a second.
    client.environment = {"GRAVELHORN_QUAD_STATS=1"};
    ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    quad_counts counts;
    EXPECT_TRUE(harness_wait_for([&] { return settled_counts(client.output(), &counts); }, 60)) << client.output();
    std::cout << counts.submitted << " quads submitted, " << counts.showing << " show a pixel\n";
    EXPECT_GT(counts.showing, 1000) << "the view shows the hills";
    EXPECT_EQ(counts.left_out, 0) << "a quad that shows was not submitted";
    EXPECT_LE(counts.submitted, 2 * counts.showing);
    EXPECT_TRUE(harness_close_window(x.display, window));
    EXPECT_TRUE(client.wait(30));
}
