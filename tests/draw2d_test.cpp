/*
 * Records 2D drawing calls into a draw2d_list and checks the stored commands, vertices and
 * strings, with no real drawing taking place. Positions grow upwards in y while texture v grows
 * downwards, so the expected corner arrays pair the lower y with the larger v. Text depends on the
 * font selected in the font module, which is global state: the fixture loads the fonts once for
 * the suite and puts the selection back after each test. The backend is global too, and the test
 * that installs one removes it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/draw2d.h"
#include "media/font.h"
#include "media/texture.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct Draw2dTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    // Without this, a test that ends on the terminal font or on an unsupported one would change
    // the text layout of the tests after it.
    void TearDown() override { font_select(FONT_FIXEDSYS); }
    // A new fixture is built for each test, so the list begins empty and with its default colour.
    draw2d_list list;
};

// Both arrays hold four x,y or u,v pairs. Positions get the wider tolerance because floats near
// 200 are already about 1.5e-5 apart and a turn by a rounded pi/2 adds its own error.
void expect_corners(const draw2d_command& cmd, const float (&want)[8], const float (&want_uv)[8]) {
    float p[8], uv[8];
    ASSERT_TRUE(draw2d_corners(cmd, p, uv));
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(p[i], want[i], 1e-4) << "position " << i;
        EXPECT_NEAR(uv[i], want_uv[i], 1e-6) << "texcoord " << i;
    }
}

TEST_F(Draw2dTest, RectCoversLeftToRightAndTopDownWithTexturesTopLeftFirst) {
    // The y given is the top edge: 50 with a height of 20 covers 30 to 50.
    draw2d_rect(list, 10, 50, 30, 20);
    draw2d_texture_rect(list, textures.white, 10, 50, 30, 20, 0.25f, 0.5f, 0.25f, 0.125f);
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[0].tex, nullptr);
    EXPECT_EQ(list.commands[1].tex, &textures.white);
    // Bottom-left, bottom-right, top-right, top-left.
    expect_corners(list.commands[0], {10, 30, 40, 30, 40, 50, 10, 50}, {0, 1, 1, 1, 1, 0, 0, 0});
    // The texture part starts at its top left, so u runs from 0.25 to 0.25 + 0.25 = 0.5, and v
    // from 0.5 at the top to 0.5 + 0.125 = 0.625 at the bottom.
    expect_corners(list.commands[1], {10, 30, 40, 30, 40, 50, 10, 50},
                   {0.25f, 0.625f, 0.5f, 0.625f, 0.5f, 0.5f, 0.25f, 0.5f});
}

TEST_F(Draw2dTest, RotatedQuadTurnsCounterClockwiseAboutItsCentre) {
    draw2d_rotated_quad(list, &textures.player, 100, 200, 20, 10, 0);
    draw2d_rotated_quad(list, nullptr, 100, 200, 20, 10, static_cast<float>(M_PI / 2));
    expect_corners(list.commands[0], {90, 195, 110, 195, 110, 205, 90, 205}, {0, 1, 1, 1, 1, 0, 0, 0});
    // A quarter turn: the unturned bottom-left (-10, -5) goes to (5, -10).
    expect_corners(list.commands[1], {105, 190, 105, 210, 95, 210, 95, 190}, {0, 1, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(list.commands[1].tex, nullptr);
}

TEST_F(Draw2dTest, EveryCommandTakesTheColourCurrentWhenItWasAdded) {
    draw2d_color_packed(list, 0x3020FF);  // red in the low byte
    draw2d_rect(list, 0, 0, 1, 1, true);
    // Changing the colour here must not reach back into the rectangle already recorded.
    draw2d_color(list, 0, 0, 0, 0.5f);
    draw2d_depth_mark(list, 0, 0, 1, 1);
    draw2d_color_bytes(list, 68, 68, 68);
    draw2d_depth_frame(list, 0, 0, 1, 1);
    const draw2d_command& a = list.commands[0];
    EXPECT_FLOAT_EQ(a.color[0], 1);
    EXPECT_FLOAT_EQ(a.color[1], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(a.color[2], 0x30 / 255.0f);
    EXPECT_EQ(a.blend, 1);
    EXPECT_FLOAT_EQ(list.commands[1].color[3], 0.5f);
    EXPECT_EQ(list.commands[1].kind, DRAW2D_DEPTH_MARK);
    EXPECT_EQ(list.commands[2].kind, DRAW2D_DEPTH_FRAME);
    EXPECT_FLOAT_EQ(list.commands[2].color[0], 68 / 255.0f);

    draw2d_clear(list);
    EXPECT_TRUE(list.commands.empty());
    draw2d_rect(list, 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(list.commands[0].color[1], 1);  // back to white
}

TEST_F(Draw2dTest, TextKeepsTheFontLayoutAndItsString) {
    font_select(FONT_TERMINAL);
    draw2d_text(list, "ab", 10, 100, 8);
    font_select(FONT_FIXEDSYS);
    draw2d_text(list, "xyz\x81", 20, 50, 16);
    ASSERT_EQ(list.commands.size(), 2u);
    const draw2d_command& a = list.commands[0];
    const draw2d_command& b = list.commands[1];
    EXPECT_EQ(draw2d_command_text(list, a), "ab");
    EXPECT_EQ(draw2d_command_text(list, b), "xyz\x81");
    EXPECT_EQ(a.font, FONT_TERMINAL);
    EXPECT_EQ(b.font, FONT_FIXEDSYS);
    // A glyph is two triangles, so six vertices: 12 for "ab" and 18 for "xyz".
    EXPECT_EQ(a.vertex_count, 12u);
    // Both strings share the list's vertex arrays, and a command finds its part by an offset
    // counted in vertices, not floats.
    EXPECT_EQ(b.first_vertex, 12u);
    EXPECT_EQ(b.vertex_count, 18u);  // the byte outside 31..127 is skipped
    EXPECT_EQ(list.positions.size(), 2u * 30);

    // The stored vertices are exactly the font module's layout.
    font_mesh mesh = font_layout("xyz", 20, 50, 16);
    ASSERT_EQ(mesh.vertex_count, 18);
    EXPECT_EQ(b.atlas, mesh.atlas);
    // Each vertex has two floats, so the 18 vertices give 36 values, starting after the 12 * 2 =
    // 24 of "ab".
    for (int i = 0; i < 36; i++) {
        EXPECT_EQ(list.positions[24 + i], mesh.positions[i]) << i;
        EXPECT_EQ(list.texcoords[24 + i], mesh.texcoords[i]) << i;
    }
    EXPECT_FALSE(draw2d_corners(a, nullptr, nullptr));
}

TEST_F(Draw2dTest, AlignedTextEndsOrCentresOnItsMeasuredWidth) {
    const float w = font_text_width("Loading", 27);
    draw2d_text_centred(list, "Loading", 400, 130, 27);
    draw2d_text_right(list, "Loading", 400, 130, 27);
    EXPECT_FLOAT_EQ(list.commands[0].x, 400 - w / 2);
    EXPECT_FLOAT_EQ(list.commands[1].x, 400 - w);
}

TEST_F(Draw2dTest, AnUnsupportedFontAddsNothing) {
    font_select(7);
    draw2d_text(list, "hidden", 0, 0, 8);
    draw2d_text(list, nullptr, 0, 0, 8);
    EXPECT_TRUE(list.commands.empty());
    EXPECT_TRUE(list.text.empty());
}

TEST_F(Draw2dTest, SubmitWithoutAReplayDoesNothingAndAnInstalledOneGetsTheList) {
    draw2d_rect(list, 0, 0, 1, 1);
    draw2d_submit(list);  // no backend in the tests
    static const draw2d_list* seen = nullptr;
    draw2d_set_backend([](const draw2d_list& l) { seen = &l; });
    draw2d_submit(list);
    // The backend outlives the test, so it is taken out before other tests submit.
    draw2d_set_backend(nullptr);
    EXPECT_EQ(seen, &list);
}

}  // namespace
