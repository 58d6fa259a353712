/*
 * Checks text measuring, glyph layout, atlas baking and caching, and the refusal of damaged font
 * files. The tests on the real fonts compare results with arithmetic on known advances or with a
 * direct call to the stb_truetype baker. The later ones build small fonts in memory, some
 * deliberately damaged, write them to a temporary directory and load them through font_init. The
 * loaded fonts, the selected type, the atlas cache, the texture driver and settings.yres are
 * shared by the tests, so the fixture resets the last four around each test. A test that loads
 * other files must call font_init with the two real paths before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "font_builder.h"
#include "media/font.h"
#include "media/font_check.h"
#include "media/texture.h"
#include "test_util.h"

namespace {

// Unifont stands in for Fixedsys and DejaVu Sans Mono for Terminal, as in the shipped fonts.
const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The two saved members are initialised when the fixture is constructed, before SetUp changes the
// driver, so TearDown can put back what the process had.
struct FontTest : ::testing::Test {
    log_capture log;
    texture_driver saved_driver = texture_get_driver();
    int saved_yres = settings.yres;

    // Runs once for the whole suite, not before each test, which is why a test that replaces the
    // fonts has to load these two again itself.
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }

    void SetUp() override {
        // A high size limit lets atlases grow as far as the glyphs need. It is set before the
        // test's first lookup because an atlas keeps the dimensions it was baked with.
        texture_set_driver({16384, true});
        font_select(FONT_FIXEDSYS);
    }
    void TearDown() override {
        font_select(FONT_FIXEDSYS);
        font_cache_clear();
        texture_set_driver(saved_driver);
        settings.yres = saved_yres;
    }
    std::string logged() { return log.text(); }
};

// The index is not range checked, so c must be one of the FONT_CHAR_COUNT characters starting at
// FONT_FIRST_CHAR. The reference points into the atlas's own table and lasts no longer than the
// atlas does.
const stbtt_bakedchar& glyph(const font_atlas& atlas, char c) {
    return atlas.glyphs[c - FONT_FIRST_CHAR];
}

TEST_F(FontTest, EmptyStringMeasuresAnEighthOfTheSize) {
    for (int type : {FONT_FIXEDSYS, FONT_TERMINAL})
        for (float size : {8.0f, 16.0f, 27.5f}) {
            font_select(type);
            // The eighth is a fixed margin that is part of every measured width: 1 at size 8, 2 at
            // 16 and 3.4375 at 27.5.
            EXPECT_FLOAT_EQ(font_text_width("", size), size * 0.125f) << type << " " << size;
        }
}

TEST_F(FontTest, WidthAddsAdvancesAndTakesTheLongestLine) {
    // Unifont's Latin glyphs advance half the pixel height.
    EXPECT_FLOAT_EQ(font_text_width("abcd", 16), 4 * 8 + 2);
    // Line breaks add no width and the margin counts once, so the longest line decides wherever it
    // stands: 4 advances of 8 plus 2 is 34. Trailing empty lines change nothing either.
    EXPECT_FLOAT_EQ(font_text_width("ab\nabcd", 16), 4 * 8 + 2);
    EXPECT_FLOAT_EQ(font_text_width("abcd\nab", 16), 4 * 8 + 2);
    EXPECT_FLOAT_EQ(font_text_width("abc\n\n", 16), 3 * 8 + 2);
    const font_atlas* atlas = font_find(16);
    ASSERT_NE(atlas, nullptr);
    EXPECT_FLOAT_EQ(glyph(*atlas, 'a').xadvance, 8);
}

TEST_F(FontTest, HighBytesAndControlCodesAreSkipped) {
    // The literal is split after \x80 because a hex escape takes in every hex digit that follows,
    // and the b would otherwise become part of it.
    const char* noisy =
        "a\x80"
        "b\xff\tc\x01";
    EXPECT_FLOAT_EQ(font_text_width(noisy, 16), font_text_width("abc", 16));

    // The buffers start zeroed and are compared whole, so the test also notices a skipped byte
    // that writes a stray vertex beyond the 18 (3 glyphs of 6 vertices) reported.
    std::vector<int16_t> plain_pos(4096), plain_tex(4096), noisy_pos(4096), noisy_tex(4096);
    const font_atlas* atlas = font_find(16);
    ASSERT_NE(atlas, nullptr);
    int plain = font_build_vertices(*atlas, "abc", 5, 300, 16, plain_pos, plain_tex);
    int skipped = font_build_vertices(*atlas, noisy, 5, 300, 16, noisy_pos, noisy_tex);
    EXPECT_EQ(plain, 18);
    EXPECT_EQ(skipped, 18);
    EXPECT_EQ(plain_pos, noisy_pos);
    EXPECT_EQ(plain_tex, noisy_tex);
}

TEST_F(FontTest, GlyphQuadUsesTheBakedRectangle) {
    const font_atlas* atlas = font_find(16);
    ASSERT_NE(atlas, nullptr);
    // One glyph is two triangles: 6 vertices of 2 values each.
    std::vector<int16_t> pos(12), tex(12);
    ASSERT_EQ(font_build_vertices(*atlas, "A", 10, 100, 16, pos, tex), 6);
    const stbtt_bakedchar& g = glyph(*atlas, 'A');
    int x0 = static_cast<int>(std::floor(10 + g.xoff + 0.5f));
    // Glyph offsets count downwards from the top of the text while screen y counts upwards, hence
    // the subtraction from 100 below. With a yoff of -10, y0 is floor(2.5) = 2 and the top edge
    // lies at 98.
    int y0 = static_cast<int>(std::floor(12 + g.yoff + 0.5f));  // baseline 0.75 x 16 down
    int x1 = x0 + (g.x1 - g.x0);
    int top = 100 - y0, bottom = 100 - (y0 + (g.y1 - g.y0));
    // The order is bottom left, bottom right, top right, then bottom left, top right, top left.
    // Other tests index into it: value 0 is the left edge and value 5 the top edge of a glyph.
    EXPECT_EQ(pos,
              (std::vector<int16_t>{static_cast<int16_t>(x0), static_cast<int16_t>(bottom), static_cast<int16_t>(x1),
                                    static_cast<int16_t>(bottom), static_cast<int16_t>(x1), static_cast<int16_t>(top),
                                    static_cast<int16_t>(x0), static_cast<int16_t>(bottom), static_cast<int16_t>(x1),
                                    static_cast<int16_t>(top), static_cast<int16_t>(x0), static_cast<int16_t>(top)}));
    EXPECT_GT(top, bottom);
    // Texture coordinates are fixed point with 8192 for the full atlas side, cut towards zero:
    // column 32 of a 64-pixel atlas gives 4096. The bitmap's rows run downwards, so g.y1 belongs
    // to the bottom vertices.
    auto s = [&](int v) { return static_cast<int16_t>(v * 8192.0f / atlas->width); };
    auto t = [&](int v) { return static_cast<int16_t>(v * 8192.0f / atlas->height); };
    EXPECT_EQ(tex, (std::vector<int16_t>{s(g.x0), t(g.y1), s(g.x1), t(g.y1), s(g.x1), t(g.y0), s(g.x0), t(g.y1),
                                         s(g.x1), t(g.y0), s(g.x0), t(g.y0)}));
}

TEST_F(FontTest, TerminalBakesAtOneAndAHalfButKeepsTheLineGrid) {
    font_select(FONT_TERMINAL);
    const font_atlas* atlas = font_find(8);
    ASSERT_NE(atlas, nullptr);
    // The size in the log is the baked one, 8 x 1.5 = 12, not the size asked for.
    EXPECT_NE(logged().find("font texsize: " + std::to_string(atlas->width) + ":" + std::to_string(atlas->height) +
                            "px [size 12.000000] type: 1\n"),
              std::string::npos)
        << logged();

    // The glyph table is exactly what the rasteriser bakes at 12 pixels into that atlas.
    size_t size = 0;
    char* data = file_load(terminal_path, &size);
    std::vector<unsigned char> pixels(static_cast<size_t>(atlas->width * atlas->height));
    std::vector<stbtt_bakedchar> expected(FONT_CHAR_COUNT);
    EXPECT_GT(stbtt_BakeFontBitmap(reinterpret_cast<unsigned char*>(data), 0, 12, pixels.data(), atlas->width,
                                   atlas->height, FONT_FIRST_CHAR, FONT_CHAR_COUNT, expected.data()),
              0);
    free(data);
    // A byte comparison works here because stbtt_bakedchar is four 16-bit integers followed by
    // three floats, which leaves no padding with indeterminate content.
    EXPECT_EQ(memcmp(expected.data(), atlas->glyphs, sizeof(stbtt_bakedchar) * FONT_CHAR_COUNT), 0);

    // Lines 8 pixels apart, baseline 6 below the top; the margin uses the size asked for.
    std::vector<int16_t> pos(24), tex(24);
    // Two glyphs give 12 vertices; the line break produces none.
    ASSERT_EQ(font_build_vertices(*atlas, "A\nA", 0, 100, 8, pos, tex), 12);
    const stbtt_bakedchar& g = glyph(*atlas, 'A');
    // The baseline offset is 0.75 x 8 = 6, from the requested size; the baked size of 12 would
    // give 9.
    EXPECT_EQ(pos[5], 100 - static_cast<int>(std::floor(6 + g.yoff + 0.5f)));
    // The second glyph's values start at index 12, so this compares the two top edges. The second
    // line is lower on the screen and has the smaller y.
    EXPECT_EQ(pos[5] - pos[12 + 5], 8);
    EXPECT_EQ(pos[0], pos[12]);
    EXPECT_FLOAT_EQ(font_text_width("", 8), 1.0f);
    // The cache is searched by the requested size, so asking for 8 again finds the atlas baked at
    // 12 and adds no entry.
    EXPECT_EQ(font_find(8), atlas);
    EXPECT_EQ(font_cache_count(), 1u);
}

TEST_F(FontTest, UnknownFontTypeMeasuresAndDrawsNothing) {
    // The valid types are 0 and 1, so these values lie just above, just below and far outside the
    // range.
    for (int type : {2, -1, 255}) {
        font_select(type);
        EXPECT_EQ(font_find(16), nullptr) << type;
        EXPECT_EQ(font_text_width("abc", 16), 0.0f) << type;
        EXPECT_EQ(font_layout("abc", 0, 0, 16).vertex_count, 0) << type;
        EXPECT_EQ(ui_text_width(nullptr, "abc", 0), 0) << type;
    }
    // Failed lookups leave nothing behind in the cache.
    EXPECT_EQ(font_cache_count(), 0u);
}

TEST_F(FontTest, SizesWithoutAreaGiveNoAtlas) {
    // NAN needs its own case because every ordered comparison with it is false, so a plain test
    // for size <= 0 would let it through.
    for (float size : {0.0f, -8.0f, NAN, INFINITY}) {
        EXPECT_EQ(font_find(size), nullptr) << size;
        EXPECT_EQ(font_text_width("abc", size), 0.0f) << size;
    }
    // A window height of 0 makes the menu text size 0, which takes the same path as the zero size
    // above.
    settings.yres = 0;
    EXPECT_EQ(ui_text_width(nullptr, "abc", 0), 0);
    EXPECT_EQ(font_cache_count(), 0u);
}

TEST_F(FontTest, AtlasDoublesFromSixtyFourUntilEveryGlyphFits) {
    const font_atlas* atlas = font_find(16);
    ASSERT_NE(atlas, nullptr);
    // The sequence 64x64, 64x128, 128x128, 128x256...: the chosen step fits, the one before
    // does not.
    int w = 64, h = 64, prev_w = 0, prev_h = 0;
    // Replays the growth rule until it meets the atlas's dimensions. Width doubles only while it
    // is the smaller side, so height always grows first. Dimensions that are not in the sequence
    // would never match, and the limit inside the loop ends the search then.
    while (w != atlas->width || h != atlas->height) {
        ASSERT_LE(w, 16384);
        prev_w = w;
        prev_h = h;
        if (w < h)
            w *= 2;
        else
            h *= 2;
    }
    size_t size = 0;
    char* data = file_load(fixedsys_path, &size);
    std::vector<stbtt_bakedchar> chars(FONT_CHAR_COUNT);
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h));
    // The baker returns a positive number only when all the characters fitted; zero or a negative
    // number means that some were left out.
    EXPECT_GT(stbtt_BakeFontBitmap(reinterpret_cast<unsigned char*>(data), 0, 16, pixels.data(), w, h, FONT_FIRST_CHAR,
                                   FONT_CHAR_COUNT, chars.data()),
              0);
    // prev_w stays 0 when the first size, 64x64, was enough, and then there is no smaller step to
    // try. The pixel buffer is large enough for the smaller bake.
    if (prev_w) {
        EXPECT_LE(stbtt_BakeFontBitmap(reinterpret_cast<unsigned char*>(data), 0, 16, pixels.data(), prev_w, prev_h,
                                       FONT_FIRST_CHAR, FONT_CHAR_COUNT, chars.data()),
                  0);
    }
    free(data);
    EXPECT_EQ(atlas->id, 0u);  // no texture backend in the tests
}

TEST_F(FontTest, AtlasStopsAtTheDriverMaximum) {
    // With a limit of 64 the first atlas size is also the last, too small for the whole character
    // set at 40 pixels.
    texture_set_driver({64, false});
    const font_atlas* atlas = font_find(40);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->width, 64);
    EXPECT_EQ(atlas->height, 64);
    EXPECT_NE(logged().find("font texsize: 64:64px [size 40.000000] type: 0\n"), std::string::npos) << logged();
    // The partial atlas is used as it is: early glyphs measure, those that did not fit have
    // empty records.
    EXPECT_GT(font_text_width(" ", 40), 40 * 0.125f);
    // The last characters did not fit, so '~' has an advance of 0 and only the margin of 5
    // remains.
    EXPECT_FLOAT_EQ(font_text_width("~", 40), 40 * 0.125f);
}

TEST_F(FontTest, CacheKeepsOneAtlasPerSizeUntilCleared) {
    const font_atlas* a = font_find(16);
    EXPECT_EQ(font_find(16), a);
    font_find(17);
    font_select(FONT_TERMINAL);
    font_find(16);
    // Font type and size both distinguish entries: Fixedsys at 16 and 17 and Terminal at 16 make
    // three.
    EXPECT_EQ(font_cache_count(), 3u);
    font_select(FONT_FIXEDSYS);
    // Sizes 6 to 19 are 14 lookups, of which 16 and 17 are already cached. The 12 new atlases
    // bring the total to 15, enough to make the table grow beyond its 8 starting buckets.
    for (int size = 6; size < 20; size++)
        font_find(static_cast<float>(size));
    EXPECT_GT(font_cache_buckets(), 8u);
    font_cache_clear();
    EXPECT_EQ(font_cache_count(), 0u);
    EXPECT_EQ(font_cache_buckets(), 8u);
    EXPECT_NE(font_find(16), nullptr);
    EXPECT_EQ(font_cache_count(), 1u);
}

TEST_F(FontTest, LongTextIsCutAtTheBufferSize) {
    std::string text(400, 'a');
    font_mesh mesh = font_layout(text.c_str(), 0, 0, 8);
    // Asserted first because the last check reads a glyph record through mesh.atlas.
    ASSERT_NE(mesh.atlas, nullptr);
    EXPECT_EQ(mesh.vertex_count, FONT_MAX_GLYPHS * 6);
    // The expected position below is written out for 340 preceding glyphs, so a changed limit has
    // to show up here first.
    EXPECT_EQ(FONT_MAX_GLYPHS, 341);
    // The last stored glyph is the 341st: its left edge is 340 advances in.
    EXPECT_EQ(mesh.positions[(FONT_MAX_GLYPHS - 1) * 12],
              static_cast<int16_t>(std::floor(340 * 4 + glyph(*mesh.atlas, 'a').xoff + 0.5f)));
}

TEST_F(FontTest, MenuTextHeightFollowsTheWindowHeight) {
    struct {
        // The expected height is yres x 16 / 600 rounded to the nearest integer: 480 gives 12.8
        // and so 13, while 768 gives 20.48 and so 20.
        int yres, expected;
    } cases[] = {{600, 16}, {480, 13}, {720, 19}, {768, 20}, {1080, 29}, {1024, 27}, {0, 0}};
    for (const auto& c : cases) {
        settings.yres = c.yres;
        EXPECT_EQ(ui_text_height(nullptr), c.expected) << c.yres;
    }
}

TEST_F(FontTest, MenuTextWidthMeasuresTheGivenLengthRoundedUp) {
    settings.yres = 600;  // menu size 16: advances of 8, margin 2
    EXPECT_EQ(ui_text_width(nullptr, "abcdef", 3), 26);
    // A length of 0 or less means the whole string: 6 x 8 + 2 = 50.
    EXPECT_EQ(ui_text_width(nullptr, "abcdef", 0), 50);
    EXPECT_EQ(ui_text_width(nullptr, "abcdef", -1), 50);
    EXPECT_EQ(ui_text_width(nullptr, "ab", 10), 18);  // stops at the terminator
    settings.yres = 720;                              // size 19: "abc" is 28.5 + 2.375
    // 30.875 is rounded up, so the reported width is not less than the measured one.
    EXPECT_EQ(ui_text_width(nullptr, "abcdef", 3), 31);
    EXPECT_FLOAT_EQ(font_text_width("abc", 19), 30.875f);
}

}  // namespace

TEST_F(FontTest, DamagedFontFilesAreRefusedNotRead) {
    temp_dir dir;
    std::string whole = test_read_text(terminal_path);
    // Guarantees that the longest cut, 5000 bytes, really removes something from the file.
    ASSERT_GT(whole.size(), 6000u);
    for (size_t cut : {0, 11, 300, 1000, 5000}) {
        std::string path = dir.file("cut" + std::to_string(cut) + ".ttf");
        test_write_text(path, whole.substr(0, cut));
        font_init(path.c_str(), path.c_str());
        // The path contains the cut, so a message logged for an earlier length cannot satisfy this
        // check.
        EXPECT_NE(logged().find("Could not read font '" + path + "'"), std::string::npos) << cut;
        EXPECT_EQ(font_text_width("abc", 16), 0.0f) << cut;
        EXPECT_EQ(font_find(16), nullptr) << cut;
    }
    // Later tests rely on the real fonts, and the suite's set-up does not run again to load them.
    font_init(fixedsys_path, terminal_path);
    EXPECT_GT(font_text_width("abc", 16), 0.0f);
}

namespace {

// Writes a built font where font_init can load it as both fonts.
std::string install_font(const temp_dir& dir, const std::string& name, const built_font& font) {
    std::string path = dir.file(name);
    // The string is built from a pair of iterators, so the many zero bytes in a font are kept
    // instead of ending the text.
    test_write_text(path, std::string(font.bytes.begin(), font.bytes.end()));
    font_init(path.c_str(), path.c_str());
    return path;
}

}  // namespace

TEST_F(FontTest, SmallBuiltFontsAreAcceptedAndBakeTheirGlyphs) {
    temp_dir dir;
    struct {
        const char* name;
        built_font font;
    } cases[] = {
        {"cmap4.ttf", font_build_truetype(4, 0)}, {"cmap12.ttf", font_build_truetype(12, 1)},
        {"cmap0.ttf", font_build_truetype(0, 0)}, {"cmap6.ttf", font_build_truetype(6, 1)},
        {"cff.otf", font_build_cff(false)},       {"cid.otf", font_build_cff(true)},
    };
    // The four TrueType cases cover every cmap format the builder offers and both loca formats;
    // the two CFF cases cover plain and CID-keyed outlines.
    for (const auto& c : cases) {
        EXPECT_EQ(font_check(c.font.bytes.data(), c.font.bytes.size(), FONT_FIRST_CHAR, FONT_CHAR_COUNT), nullptr)
            << c.name;
        install_font(dir, c.name, c.font);
        EXPECT_EQ(logged().find("Could not read font"), std::string::npos) << c.name << ": " << logged();
        const font_atlas* atlas = font_find(40);
        ASSERT_NE(atlas, nullptr) << c.name;
        // These are the characters the built cmaps map to real outlines; the others fall back to
        // the empty glyph 0.
        for (char ch : {'A', 'B', 'C'}) {
            const stbtt_bakedchar& g = glyph(*atlas, ch);
            EXPECT_GT(g.x1 - g.x0, 0) << c.name << " " << ch;
            EXPECT_GT(g.y1 - g.y0, 0) << c.name << " " << ch;
            // The baker scales by ascent minus descent, here 800 + 200 = 1000, so an advance of
            // 600 units becomes 24 pixels.
            EXPECT_FLOAT_EQ(g.xadvance, 600 * 40 / 1000.0f) << c.name << " " << ch;
        }
        // Empties the cache so that the next font's lookup at size 40 cannot return an atlas baked
        // from this one.
        font_cache_clear();
    }
    font_init(fixedsys_path, terminal_path);
}

// Each file keeps its tables inside the file, so only a check of what the rasteriser reads
// inside them can tell: every one of these crashed it, tripped one of its assertions or read
// outside the file while text was drawn.
TEST_F(FontTest, FontsTheRasteriserWouldMisreadAreRefusedWithTheReason) {
    using damage = void (*)(built_font&);
    struct {
        const char* name;
        bool cff, cid;
        // Overwrites bytes at a fixed distance from a table or mark. For example, glyph 2 + 10
        // holds the last point number of the first contour, normally 4. Writing 6 there leaves the
        // second contour with point 7 alone, which is off the curve.
        damage apply;
        // The exact text font_check must return, which font_init must also log after the path.
        const char* reason;
    } cases[] = {
        {"loca past the end of the file", false, false, [](built_font& f) { f.put16(f.at("loca") + 4, 0xFFFF); },
         "glyph data lies outside the glyf table"},
        {"loca running backwards", false, false,
         [](built_font& f) { f.put16(f.at("loca") + 2, f.get16(f.at("loca") + 4) + 2); },
         "glyph data lies outside the glyf table"},
        {"cmap subtable past the file", false, false, [](built_font& f) { f.put32(f.at("cmap") + 8, 0x7FFFFFF0); },
         "cmap subtable lies outside the cmap table"},
        {"cmap segments past the table", false, false,
         [](built_font& f) { f.put16(f.marks["cmap subtable"] + 6, 0x4000); },
         "cmap subtable runs past the cmap table"},
        {"glyph box flipped", false, false,
         [](built_font& f) {
             // The box follows the 2-byte contour count as left, bottom, right, top. Swapping both
             // bytes of left and right turns 100..500 into 500..100.
             size_t g = f.marks["glyph 1"];
             std::swap(f.bytes[g + 2], f.bytes[g + 6]);
             std::swap(f.bytes[g + 3], f.bytes[g + 7]);
         },
         "glyph box is inverted"},
        {"outline above its box", false, false, [](built_font& f) { f.put16(f.marks["glyph 1"] + 8, 600); },
         "glyph outline leaves its box"},
        {"contour count past the glyph", false, false, [](built_font& f) { f.put16(f.marks["glyph 1"], 0x7000); },
         "glyph contour ends run past its data"},
        {"points past the glyph", false, false, [](built_font& f) { f.put16(f.marks["glyph 2"] + 12, 200); },
         "glyph points run past its data"},
        {"last contour starting on its last point, off the curve", false, false,
         [](built_font& f) { f.put16(f.marks["glyph 2"] + 10, 6); },
         "glyph contour starts off the curve on its last point"},
        {"composite containing itself", false, false, [](built_font& f) { f.put16(f.marks["glyph 3"] + 12, 3); },
         "composite glyph contains itself"},
        {"component placed by points", false, false,
         [](built_font& f) { f.put16(f.marks["glyph 3"] + 10, 1 | 8 | 32); },
         "composite glyph places a component by its points"},
        {"component moved out of range", false, false,
         [](built_font& f) {
             // Moves the first component by 32000 and scales it by almost 2, so its right edge at
             // 500 ends near 33000, beyond the 32767 a signed 16-bit coordinate can hold.
             f.put16(f.marks["glyph 3"] + 14, 32000);
             f.put16(f.marks["glyph 3"] + 18, 0x7FFF);
         },
         "composite glyph moves a component out of range"},
        {"no long horizontal metrics", false, false, [](built_font& f) { f.put16(f.at("hhea") + 34, 0); },
         "hhea declares no horizontal metrics"},
        {"no line height", false, false,
         [](built_font& f) {
             // Clears ascent and descent. Their difference is the divisor when the rasteriser
             // turns a pixel height into a scale.
             f.put16(f.at("hhea") + 4, 0);
             f.put16(f.at("hhea") + 6, 0);
         },
         "line height is not positive"},
        {"cmap past the last glyph", false, false, [](built_font& f) { f.put16(f.at("maxp") + 4, 3); },
         "cmap maps a character past the last glyph"},
        {"font collection", false, false, [](built_font& f) { f.put32(0, 0x74746366); },
         "not a TrueType or OpenType font"},
        {"CFF charstrings past the table", true, false,
         [](built_font& f) { f.put32(f.marks["top dict"] + 12, 0x00FFFFFF); },
         "CFF charstrings lie outside the CFF table"},
        {"CFF INDEX with 5-byte offsets", true, false, [](built_font& f) { f.bytes[f.marks["charstrings"] + 2] = 5; },
         "CFF INDEX has an invalid offset size"},
        {"CFF DICT with a reserved operand", true, false, [](built_font& f) { f.bytes[f.marks["top dict"]] = 255; },
         "CFF DICT holds an invalid operand"},
        {"CFF Private DICT past the table", true, false,
         [](built_font& f) { f.put32(f.marks["top dict"] + 6, 0x00FFFFF0); },
         "CFF Private DICT lies outside the CFF table"},
        {"CFF local subroutines past the table", true, false,
         [](built_font& f) { f.put32(f.marks["private"] + 1, 0x00FFFFF0); },
         "CFF local subroutines lie outside the CFF table"},
        {"CFF hint mask past its charstring", true, false,
         [](built_font& f) { f.bytes[f.marks["charstring 3"] - 1] = 0x13; }, "CFF hint mask runs past its charstring"},
        {"CID FDSelect naming a missing font DICT", true, true,
         [](built_font& f) { f.bytes[f.marks["fdselect"] + 5] = 1; }, "CFF FDSelect gives a glyph no font DICT"},
    };
    temp_dir dir;
    int n = 0;
    for (const auto& c : cases) {
        // Each case damages a freshly built font, so no damage carries over to the next; cid has a
        // meaning only together with cff.
        built_font font = c.cff ? font_build_cff(c.cid) : font_build_truetype();
        c.apply(font);
        EXPECT_STREQ(font_check(font.bytes.data(), font.bytes.size(), FONT_FIRST_CHAR, FONT_CHAR_COUNT), c.reason)
            << c.name;
        // The counter gives each case its own path. Some cases share a reason, and the log search
        // below could otherwise match an earlier case's line.
        std::string path = install_font(dir, "damaged" + std::to_string(n++) + (c.cff ? ".otf" : ".ttf"), font);
        EXPECT_NE(logged().find("Could not read font '" + path + "': " + c.reason + "\n"), std::string::npos)
            << c.name << ": " << logged();
        // install_font loads the same file as both fonts, so both types must draw nothing.
        for (int type : {FONT_FIXEDSYS, FONT_TERMINAL}) {
            font_select(type);
            EXPECT_EQ(font_text_width("ABC", 16), 0.0f) << c.name;
            EXPECT_EQ(font_layout("ABC", 0, 100, 16).vertex_count, 0) << c.name;
        }
        font_select(FONT_FIXEDSYS);
    }
    font_init(fixedsys_path, terminal_path);
    EXPECT_GT(font_text_width("abc", 16), 0.0f);
}

// The rasteriser cannot wrap a glyph wider than its atlas onto a new row and asserts instead;
// large text (a tall window) has such glyphs in the first atlas sizes.
TEST_F(FontTest, GlyphsWiderThanTheFirstAtlasesStillBake) {
    const float size = 140;  // Unifont's Latin glyphs are half as wide: 70 pixels
    const font_atlas* atlas = font_find(size);
    ASSERT_NE(atlas, nullptr);
    // A glyph 70 pixels wide cannot fit in a 64-pixel row, so the first usable width is 128.
    EXPECT_GE(atlas->width, 128);
    EXPECT_FLOAT_EQ(font_text_width("ab", size), 2 * 70 + size * 0.125f);
    size_t bytes = 0;
    char* data = file_load(fixedsys_path, &bytes);
    std::vector<stbtt_bakedchar> expected(FONT_CHAR_COUNT);
    std::vector<unsigned char> pixels(static_cast<size_t>(atlas->width * atlas->height));
    EXPECT_GT(stbtt_BakeFontBitmap(reinterpret_cast<unsigned char*>(data), 0, size, pixels.data(), atlas->width,
                                   atlas->height, FONT_FIRST_CHAR, FONT_CHAR_COUNT, expected.data()),
              0);
    free(data);
    EXPECT_EQ(memcmp(expected.data(), atlas->glyphs, sizeof(stbtt_bakedchar) * FONT_CHAR_COUNT), 0);
}

// The fuzz target starts from these; a seed the check refuses would leave the rasteriser
// unexercised.
TEST(FontCorpusTest, EverySeedIsAnAcceptedFont) {
    // Counted because the loop would pass without checking anything if the directory were empty.
    // Six is the number of font variants the acceptance test above builds.
    int seeds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(GH_SOURCE_DIR) + "/tests/fuzz/corpus/font")) {
        // Every entry in the directory is read as a font, so a file of another kind placed there
        // would fail the test.
        std::vector<unsigned char> bytes = test_read_bytes(entry.path().string());
        EXPECT_EQ(font_check(bytes.data(), bytes.size(), FONT_FIRST_CHAR, FONT_CHAR_COUNT), nullptr) << entry.path();
        seeds++;
    }
    EXPECT_GE(seeds, 6);
}
