/*
 * Drives the UI a frame at a time with made-up input and checks rectangles, results and draw
 * commands against numbers worked out by hand. A frame is ui_begin, a window whose body is a
 * lambda, then ui_end. The context lives on from one frame to the next, so an interaction takes
 * several frames in a fixed order: move, let the hover settle, press, run a frame, release.
 * Results come from variables the lambdas capture or from the command list that the last frame
 * left in the context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/ui.h"

namespace {

// Every character 8 pixels wide, lines 16 high: layouts can be worked out by hand.
int fixed_width(const void*, const char* text, int length) {
    // Callers that pass -1, as ui_draw_text does below, mean the whole zero-terminated string.
    // "Go" then measures 16 pixels.
    return 8 * (length > 0 ? length : static_cast<int>(strlen(text)));
}
int fixed_height(const void*) {
    return 16;
}

// googletest builds a new fixture for each test, so hover, focus and window order never carry over
// from one test to the next.
struct UiTest : ::testing::Test {
    ui_context ctx;
    void SetUp() override { ui_init(ctx, fixed_width, fixed_height); }

    // One frame with a window at (x, y, w, h) whose body gets `build`.
    template <typename F>
    void frame(F build, ui_rect rect = {0, 0, 400, 300}, int opt = UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE) {
        ui_begin(ctx);
        ui_container* c = ui_get_container(ctx, "W");
        // The rectangle is also written into the retained container, so every frame starts from
        // the given place whatever an earlier frame left there.
        c->rect = rect;
        // The end call belongs inside the branch: it pairs only with a begin that returned
        // nonzero.
        if (ui_begin_window(ctx, "W", rect, opt)) {
            build();
            ui_end_window(ctx);
        }
        ui_end(ctx);
    }
    // The pointer rests over the control for two frames, then the button goes down.
    template <typename F>
    void click(int x, int y, F build) {
        // Leaves the button down. The caller must run another frame for the controls to see the
        // press, and send the release itself before a second click.
        ui_input_mousemove(ctx, x, y);
        frame(build);  // the window learns it is under the pointer
        frame(build);  // then the control
        ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
    }
    // Returns the text commands in drawing order, copied into strings, so the result stays usable
    // after the next frame rewrites the command list.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const ui_command& c : ctx.commands)
            if (c.type == UI_COMMAND_TEXT)
                out.push_back(ui_command_text(ctx, c));
        return out;
    }
};

TEST_F(UiTest, StyleGrowsWithTheWindowHeight) {
    struct row {
        int height, padding, spacing, title, scrollbar, thumb;
    };
    // Two different slopes are at work. Scrollbar and thumb grow with height / 600, so 900 gives
    // 12 x 1.5 = 18. Padding, spacing and title grow twice as fast, by 2 x height / 600 - 1, so
    // 900 gives factor 2 and 1200 gives factor 3. Indent and control size stay fixed.
    const row rows[] = {{600, 5, 4, 24, 12, 8}, {1200, 15, 12, 72, 24, 16}, {900, 10, 8, 48, 18, 12}};
    for (const row& r : rows) {
        ui_style s = ui_default_style();
        ui_scale_style(s, r.height);
        EXPECT_EQ(s.padding, r.padding) << r.height;
        EXPECT_EQ(s.spacing, r.spacing) << r.height;
        EXPECT_EQ(s.title_height, r.title) << r.height;
        EXPECT_EQ(s.scrollbar_size, r.scrollbar) << r.height;
        EXPECT_EQ(s.thumb_size, r.thumb) << r.height;
        EXPECT_EQ(s.indent, 24);
        EXPECT_EQ(s.size_x, 68);
        EXPECT_EQ(s.size_y, 10);
    }
    const ui_style d = ui_default_style();
    ui_style at600 = d;
    ui_scale_style(at600, 600);
    // The defaults are the style for height 600, so scaling to 600 must leave every byte as it
    // was.
    EXPECT_EQ(memcmp(&d, &at600, sizeof d), 0);
}

TEST_F(UiTest, RowsPlaceCellsByWidthFromTheLeftAndTheRight) {
    // The body starts at the window's inner margin 5: x 5..395 (390 wide), y 5.
    struct row {
        std::vector<int> widths;
        int height;
        std::vector<ui_rect> cells;
    };
    // Cells are 4 apart. Width 0 becomes the default 68 plus padding 5 on both sides, and the
    // height 10 + 2 x 5. A negative width reaches to the right edge less its size plus one: -50 at
    // x 209 has 186 left and gives 186 - 50 + 1 = 137.
    const row rows[] = {
        {{100, 50}, 20, {{5, 5, 100, 20}, {109, 5, 50, 20}, {5, 29, 100, 20}}},  // a third cell wraps
        {{0}, 0, {{5, 5, 78, 20}}},                                              // the control size
        {{-1}, 30, {{5, 5, 390, 30}}},                                           // the rest
        {{-100, -1}, 0, {{5, 5, 291, 20}, {300, 5, 95, 20}}},                    // counted from the right
        {{200, -50, -1}, 0, {{5, 5, 200, 20}, {209, 5, 137, 20}, {350, 5, 45, 20}}},
    };
    for (const row& r : rows) {
        std::vector<ui_rect> got;
        frame([&] {
            ui_layout_row(ctx, static_cast<int>(r.widths.size()), r.widths.data(), r.height);
            for (size_t i = 0; i < r.cells.size(); i++)
                got.push_back(ui_layout_next(ctx));
        });
        // Stops here if the window body never ran, since the loop below indexes both lists.
        ASSERT_EQ(got.size(), r.cells.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].x, r.cells[i].x) << "cell " << i << " of " << r.widths.size();
            EXPECT_EQ(got[i].y, r.cells[i].y) << "cell " << i;
            EXPECT_EQ(got[i].w, r.cells[i].w) << "cell " << i;
            EXPECT_EQ(got[i].h, r.cells[i].h) << "cell " << i;
        }
    }
}

TEST_F(UiTest, RowsWithoutCellsFlowAndColumnsStackInsideThem) {
    std::vector<ui_rect> got;
    frame([&] {
        // With no columns declared, cells keep to one line and each takes the width set just
        // before it.
        ui_layout_row(ctx, 0, nullptr, 0);
        for (int i = 0; i < 2; i++) {
            ui_layout_width(ctx, 60);
            // The column takes up the 60-wide cell, and rows declared before its end are placed
            // inside that cell.
            ui_layout_begin_column(ctx);
            const int w = 60;
            ui_layout_row(ctx, 1, &w, 40);
            got.push_back(ui_layout_next(ctx));
            got.push_back(ui_layout_next(ctx));
            ui_layout_end_column(ctx);
        }
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].x, 5);
    EXPECT_EQ(got[1].y, 5 + 40 + 4);  // the column's second row
    EXPECT_EQ(got[2].x, 5 + 60 + 4);  // the next column follows on the same line
    EXPECT_EQ(got[2].y, 5);
}

TEST_F(UiTest, WrappedTextBreaksAtSpacesAndLineBreaks) {
    frame([&] {
        const int w = 100;  // 12 characters of 8 pixels
        ui_layout_row(ctx, 1, &w, 0);
        // "one two three" would need 13 characters, 104 pixels, so the break falls before "three".
        // The doubled line break must yield an empty line of its own.
        ui_text(ctx, "one two three four\n\nfive");
    });
    EXPECT_EQ(texts(), (std::vector<std::string>{"one two", "three four", "", "five"}));
}

TEST_F(UiTest, ButtonsAnswerAClickOnceAndNotWhenNonInteractive) {
    int clicks = 0, dead = 0;
    auto build = [&] {
        const int widths[2] = {100, 100};
        ui_layout_row(ctx, 2, widths, 20);
        if (ui_button(ctx, "Go") & UI_RES_SUBMIT)
            clicks++;
        if (ui_button(ctx, "Off", 0, UI_OPT_NO_INTERACT) & UI_RES_SUBMIT)
            dead++;
    };
    // The first button covers x 5 to 105 and y 5 to 25, the second x 109 to 209, so x 50 and x 150
    // each hit one of them.
    click(50, 15, build);
    frame(build);
    // The button is still held here. A submit for each held frame would make the count two.
    frame(build);
    ui_input_mouseup(ctx, 50, 15, UI_MOUSE_LEFT);
    frame(build);
    EXPECT_EQ(clicks, 1);
    click(150, 15, build);
    frame(build);
    EXPECT_EQ(dead, 0);
}

TEST_F(UiTest, EqualLabelsInDifferentIdentifierScopesAreDifferentControls) {
    // An identifier comes from the label together with the scopes pushed around it, so list rows
    // can reuse one label without sharing hover or focus.
    ui_begin(ctx);
    const ui_id outer = ui_get_id(ctx, "?");
    ui_push_id(ctx, "row 1");
    const ui_id first = ui_get_id(ctx, "?");
    ui_pop_id(ctx);
    ui_push_id(ctx, "row 2");
    const ui_id second = ui_get_id(ctx, "?");
    ui_pop_id(ctx);
    // Popping must restore the outer scope exactly, or a control after a list would change
    // identity between frames.
    EXPECT_EQ(ui_get_id(ctx, "?"), outer);
    EXPECT_NE(first, second);
    EXPECT_NE(first, outer);
    ui_end(ctx);
}

TEST_F(UiTest, TextBoxTakesTypedTextBackspaceAndEnter) {
    char text[8] = "ab";
    int result = 0;
    auto build = [&] {
        const int w = -1;
        ui_layout_row(ctx, 1, &w, 0);
        result = ui_textbox(ctx, text, sizeof text);
    };
    click(50, 15, build);
    frame(build);
    ui_input_mouseup(ctx, 50, 15, UI_MOUSE_LEFT);
    // The buffer holds seven characters and the terminator. "ab" is there already, so five of the
    // nine typed ones go in.
    ui_input_text(ctx, "cdefghijk");  // only what fits in 8 bytes
    frame(build);
    EXPECT_STREQ(text, "abcdefg");
    ui_input_keydown(ctx, UI_KEY_BACKSPACE);
    frame(build);
    EXPECT_STREQ(text, "abcdef");
    ui_input_keyup(ctx, UI_KEY_BACKSPACE);
    // The caller owns the buffer and may rewrite it while the box has focus; the next backspace
    // works on the new contents. Removing one byte only would leave half a UTF-8 sequence.
    snprintf(text, sizeof text, "x\xC3\xA9");  // a two-byte character goes at once
    ui_input_keydown(ctx, UI_KEY_BACKSPACE);
    frame(build);
    EXPECT_STREQ(text, "x");
    ui_input_keydown(ctx, UI_KEY_RETURN);
    frame(build);
    EXPECT_TRUE(result & UI_RES_SUBMIT);
}

TEST_F(UiTest, CheckBoxesToggleAndSlidersFollowThePointerWithinTheirRange) {
    int on = 0;
    float value = 0;
    auto build = [&] {
        const int widths[2] = {100, 200};
        ui_layout_row(ctx, 2, widths, 20);
        ui_checkbox(ctx, "", &on);
        ui_slider(ctx, &value, 0, 10, 1, "%.0f");
    };
    click(10, 15, build);
    frame(build);
    EXPECT_EQ(on, 1);
    // The press has to end before the slider can be given one of its own.
    ui_input_mouseup(ctx, 10, 15, UI_MOUSE_LEFT);
    // The slider starts at 5 + 100 + 4 = 109 and is 200 wide, so 150 pixels in is 0.75 x 10 = 7.5.
    click(109 + 150, 15, build);  // three quarters along the slider
    frame(build);
    EXPECT_EQ(value, 8);                // 7.5 rounds half up to the step
    // The button is still down from the click, so the slider keeps following a pointer that has
    // left it, held to its maximum.
    ui_input_mousemove(ctx, 1000, 15);  // dragged far past its end
    frame(build);
    EXPECT_EQ(value, 10);
}

TEST_F(UiTest, HeadersStartExpandedAndCollapseWhenClicked) {
    bool expanded = false;
    // The option only gives the starting state. After a click the header stays collapsed although
    // the option is still passed in every frame.
    auto build = [&] { expanded = ui_header(ctx, "Section", UI_OPT_EXPANDED) != 0; };
    frame(build);
    EXPECT_TRUE(expanded);
    click(50, 10, build);
    frame(build);
    EXPECT_FALSE(expanded);
    ui_input_mouseup(ctx, 50, 10, UI_MOUSE_LEFT);
    frame(build);
    EXPECT_FALSE(expanded);
}

TEST_F(UiTest, PartlyHiddenTextIsClippedAndHiddenTextDropped) {
    frame([&] {
        const int w = 40;
        ui_layout_row(ctx, 1, &w, 0);
        // Twelve characters are 96 pixels in a 40-pixel cell, so the label is partly visible and
        // needs clip commands around it.
        ui_label(ctx, "a long label");
        // Nothing can show through an empty clip rectangle, so the text must leave no command at
        // all. The pop keeps the clip stack balanced.
        ui_push_clip_rect(ctx, {0, 0, 0, 0});
        ui_draw_text(ctx, "hidden", -1, 100, 100, {});
        ui_pop_clip_rect(ctx);
    });
    const std::vector<ui_command>& c = ctx.commands;
    auto text_at = std::find_if(c.begin(), c.end(), [](const ui_command& x) { return x.type == UI_COMMAND_TEXT; });
    ASSERT_NE(text_at, c.end());
    // The command before the text is read next, so the text must not be the first one.
    ASSERT_NE(text_at, c.begin());
    const ui_command& clip = *(text_at - 1);
    EXPECT_EQ(clip.type, UI_COMMAND_CLIP);
    EXPECT_EQ(clip.rect.x, 5);
    EXPECT_EQ(clip.rect.w, 40);
    ASSERT_NE(text_at + 1, c.end());
    EXPECT_EQ((text_at + 1)->type, UI_COMMAND_CLIP);  // back to unclipped
    EXPECT_EQ(texts(), std::vector<std::string>{"a long label"});
}

TEST_F(UiTest, WindowsDrawBackToFrontAndAClickedOneComesForward) {
    auto two = [&] {
        ui_begin(ctx);
        // The windows overlap between 50 and 100. The pointer at (10, 10) is over A alone, which
        // makes the click unambiguous.
        for (const char* name : {"A", "B"}) {
            const int at = name[0] == 'A' ? 0 : 50;
            if (ui_begin_window(ctx, name, {at, at, 100, 100}, UI_OPT_NO_RESIZE)) {
                ui_end_window(ctx);
            }
        }
        ui_end(ctx);
    };
    two();
    // These windows keep their titles and have no other text, so the first text command names the
    // window drawn first, the one at the back.
    auto first_title = [&] {
        for (const ui_command& c : ctx.commands)
            if (c.type == UI_COMMAND_TEXT)
                return std::string(ui_command_text(ctx, c));
        return std::string();
    };
    EXPECT_EQ(first_title(), "A");  // B was made last, so it is in front
    ui_input_mousemove(ctx, 10, 10);
    two();
    ui_input_mousedown(ctx, 10, 10, UI_MOUSE_LEFT);
    two();
    two();
    EXPECT_EQ(first_title(), "B");
}

TEST_F(UiTest, PopupsOpenAtThePointerAndCloseOnAClickElsewhere) {
    bool open = false, pressed = false;
    auto build = [&] {
        const int w = 100;
        ui_layout_row(ctx, 1, &w, 0);
        if (ui_begin_popup(ctx, "Help")) {
            open = true;
            ui_label(ctx, "help text");
            ui_end_popup(ctx);
        } else {
            open = false;
        }
        if (ui_button(ctx, "?") & UI_RES_SUBMIT)
            pressed = true;
        // The popup opens after ui_begin_popup has already run in this frame, so its body first
        // appears one frame after the click.
        if (pressed) {
            ui_open_popup(ctx, "Help");
            pressed = false;
        }
    };
    frame(build);
    EXPECT_FALSE(open);
    click(20, 10, build);
    frame(build);
    ui_input_mouseup(ctx, 20, 10, UI_MOUSE_LEFT);
    frame(build);
    EXPECT_TRUE(open);
    click(300, 250, build);
    frame(build);
    frame(build);
    EXPECT_FALSE(open);
}

TEST(UiDeathTest, AFrameWithoutTextMeasureHooksStops) {
    ui_context ctx;
    // Missing hooks are accepted here and only stop the program at ui_begin. The death test runs
    // that call in a child process and matches its error output.
    ui_init(ctx, nullptr, nullptr);
    EXPECT_DEATH(ui_begin(ctx), "text-measure hooks");
}

}  // namespace
