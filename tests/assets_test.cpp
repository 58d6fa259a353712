// Checks the generated pictures and the copied fonts in the run folder: every picture the
// client loads exists as 8-bit RGBA with a size that suits how it is drawn, tinted shapes
// are grey so a tint colours them, scope overlays can be stretched at their edges, the
// flag sheet has its cells where the menus look for them, and both fonts bake.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <stb_truetype.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string run_dir = GH_RUN_DIR;

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> px;  // RGBA rows top first
    unsigned char alpha(int x, int y) const { return px[(static_cast<size_t>(y) * w + x) * 4 + 3]; }
    const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Decodes a picture and reports whether the file itself is stored as 8-bit RGBA.
::testing::AssertionResult load_rgba8(const std::string& rel, picture& out) {
    std::vector<unsigned char> file = test_read_bytes(run_dir + "/" + rel);
    if (file.empty())
        return ::testing::AssertionFailure() << rel << ": missing or empty";
    lodepng::State state;
    unsigned w = 0, h = 0;
    unsigned err = lodepng_inspect(&w, &h, &state, file.data(), file.size());
    if (err)
        return ::testing::AssertionFailure() << rel << ": " << lodepng_error_text(err);
    if (state.info_png.color.colortype != LCT_RGBA || state.info_png.color.bitdepth != 8)
        return ::testing::AssertionFailure() << rel << ": not stored as 8-bit RGBA";
    err = lodepng::decode(out.px, w, h, file, LCT_RGBA, 8);
    if (err)
        return ::testing::AssertionFailure() << rel << ": " << lodepng_error_text(err);
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    return ::testing::AssertionSuccess();
}

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(run_dir + "/png"))
            GTEST_SKIP() << "no generated pictures in " << run_dir;
    }
};

// How a picture is drawn decides its size: exact pixel sizes for the unscaled crosshair,
// damage indicator and flag sheet, square for icons drawn into squares.
struct catalogue_entry {
    const char* path;
    int exact_w, exact_h;  // 0: any sensible size
    bool square;
};

const catalogue_entry catalogue[] = {
    {"png/splash.png", 0, 0, false},       {"png/health.png", 0, 0, true},        {"png/block.png", 0, 0, true},
    {"png/grenade.png", 0, 0, true},       {"png/semiammo.png", 0, 0, true},      {"png/smgammo.png", 0, 0, true},
    {"png/shotgunammo.png", 0, 0, true},   {"png/semi.png", 0, 0, false},         {"png/smg.png", 0, 0, false},
    {"png/shotgun.png", 0, 0, false},      {"png/white.png", 0, 0, false},        {"png/target.png", 16, 16, true},
    {"png/indicator.png", 200, 200, true}, {"png/player.png", 0, 0, true},        {"png/medical.png", 0, 0, true},
    {"png/intel.png", 0, 0, true},         {"png/command.png", 0, 0, true},       {"png/tracer.png", 0, 0, true},
    {"png/ui/wait.png", 0, 0, true},       {"png/ui/join.png", 0, 0, true},       {"png/ui/reload.png", 0, 0, false},
    {"png/ui/bg.png", 0, 0, false},        {"png/ui/input.png", 0, 0, false},     {"png/ui/box_empty.png", 0, 0, false},
    {"png/ui/box_check.png", 0, 0, false}, {"png/ui/collapsed.png", 0, 0, false}, {"png/ui/expanded.png", 0, 0, false},
    {"png/ui/flags.png", 256, 256, true},  {"png/ui/alert.png", 0, 0, false},
};

TEST_F(AssetsTest, EveryCataloguePictureIsRgba8WithSensibleSize) {
    for (const catalogue_entry& e : catalogue) {
        SCOPED_TRACE(e.path);
        picture p;
        ASSERT_TRUE(load_rgba8(e.path, p));
        if (e.exact_w) {
            EXPECT_EQ(p.w, e.exact_w);
            EXPECT_EQ(p.h, e.exact_h);
        } else {
            EXPECT_GE(p.w, 8);
            EXPECT_GE(p.h, 8);
            EXPECT_LE(p.w, 2048);
            EXPECT_LE(p.h, 2048);
        }
        if (e.square) {
            EXPECT_EQ(p.w, p.h);
        }
        bool visible = false;
        for (int y = 0; y < p.h && !visible; y++)
            for (int x = 0; x < p.w && !visible; x++)
                visible = p.alpha(x, y) > 0;
        EXPECT_TRUE(visible) << "picture is fully transparent";
    }
}

TEST_F(AssetsTest, SplashAndBackgroundAreOpaque) {
    // The splash is the loading screen's picture and the background is tiled under the
    // menus: neither may let the cleared frame show through.
    for (const char* path : {"png/splash.png", "png/ui/bg.png", "png/white.png"}) {
        SCOPED_TRACE(path);
        picture p;
        ASSERT_TRUE(load_rgba8(path, p));
        int holes = 0;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                holes += p.alpha(x, y) != 255;
        EXPECT_EQ(holes, 0);
    }
}

TEST_F(AssetsTest, TintedPicturesAreGrey) {
    // These are drawn in team or text colours; a coloured pixel would not take the tint.
    for (const char* path :
         {"png/player.png", "png/medical.png", "png/intel.png", "png/command.png", "png/white.png", "png/ui/wait.png",
          "png/ui/join.png", "png/ui/box_check.png", "png/ui/collapsed.png", "png/ui/expanded.png"}) {
        SCOPED_TRACE(path);
        picture p;
        ASSERT_TRUE(load_rgba8(path, p));
        int coloured = 0, white = 0;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                const unsigned char* c = p.at(x, y);
                if (c[3] == 0)
                    continue;
                coloured += c[0] != c[1] || c[1] != c[2];
                white += c[0] == 255 && c[3] == 255;
            }
        EXPECT_EQ(coloured, 0);
        EXPECT_GT(white, 0);
    }
}

TEST_F(AssetsTest, ScopeOverlaysHaveOpaqueEdgesAndClearView) {
    // The HUD stretches the first and last column over the bands beside the overlay, so
    // those columns must be fully opaque; off the reticle the view stays clear.
    for (const char* path : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
        SCOPED_TRACE(path);
        picture p;
        ASSERT_TRUE(load_rgba8(path, p));
        for (int y = 0; y < p.h; y++) {
            ASSERT_EQ(p.alpha(0, y), 255) << "row " << y;
            ASSERT_EQ(p.alpha(p.w - 1, y), 255) << "row " << y;
        }
        EXPECT_LT(p.alpha(p.w * 6 / 10, p.h * 4 / 10), 64);
        EXPECT_LT(p.alpha(p.w * 4 / 10, p.h * 6 / 10), 64);
    }
}

TEST_F(AssetsTest, FlagSheetCellsAreWhereTheMenusLook) {
    picture p;
    ASSERT_TRUE(load_rgba8("png/ui/flags.png", p));
    ASSERT_EQ(p.w, 256);
    ASSERT_EQ(p.h, 256);
    auto cell_cover = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 12; y++)
            for (int x = x0; x < x0 + 18; x++)
                n += p.alpha(x, y) > 0;
        return n;
    };
    auto same_cell = [&](int ax, int ay, int bx, int by) {
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 18; x++)
                for (int c = 0; c < 4; c++)
                    if (p.at(ax + x, ay + y)[c] != p.at(bx + x, by + y)[c])
                        return false;
        return true;
    };
    // A third of a cell at least: pennant and square flags keep their shape, centred.
    const int codes = 251, cell_area = 18 * 12;
    for (int k = 0; k < codes; k++)
        EXPECT_GT(cell_cover(k % 14 * 18, k / 14 * 12), cell_area / 3) << "cell " << k;
    // Unrecognised country: texture (0, 0.9375).
    EXPECT_GT(cell_cover(0, 240), cell_area / 2);
    // Nothing between the last row of flags and the unrecognised cell.
    for (int y = 18 * 12; y < 240; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(p.alpha(x, y), 0) << x << "," << y;
    // The LAN cell has its own picture, and neighbouring flags differ.
    EXPECT_FALSE(same_cell(0, 126 / 14 * 12, 0, 240));
    EXPECT_FALSE(same_cell(0, 0, 18, 0));
}

TEST_F(AssetsTest, BothFontsBakeTheClientsCharacterRange) {
    struct font_case {
        const char* file;
        float size;
    };
    // Terminal glyphs are baked at 1.5 times the requested size.
    for (font_case f : {font_case{"fonts/Fixedsys.ttf", 16}, font_case{"fonts/Fixedsys.ttf", 32},
                        font_case{"fonts/Terminal.ttf", 12}, font_case{"fonts/Terminal.ttf", 24}}) {
        SCOPED_TRACE(std::string(f.file) + " at " + std::to_string(f.size));
        std::vector<unsigned char> data = test_read_bytes(run_dir + "/" + f.file);
        ASSERT_FALSE(data.empty());
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)));
        std::vector<unsigned char> atlas(512 * 512);
        stbtt_bakedchar glyphs[224];
        int fit = stbtt_BakeFontBitmap(data.data(), 0, f.size, atlas.data(), 512, 512, 31, 224, glyphs);
        EXPECT_GT(fit, 0) << "not every glyph fitted";
        const stbtt_bakedchar& a = glyphs['A' - 31];
        EXPECT_GT(a.x1, a.x0);
        EXPECT_GT(a.y1, a.y0);
        EXPECT_GT(a.xadvance, 0.0f);
        const stbtt_bakedchar& space = glyphs[' ' - 31];
        EXPECT_GT(space.xadvance, 0.0f);
    }
    for (const char* note : {"fonts/LICENSE-Fixedsys.txt", "fonts/LICENSE-Terminal.txt"})
        EXPECT_FALSE(test_read_text(run_dir + "/" + note).empty()) << note;
}

}  // namespace
