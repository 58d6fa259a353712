// The settings screen's typed values and its question on leaving with edits not applied,
// drawn with the real fonts at 800 x 600 and driven through the UI kit's input.
#include <gtest/gtest.h>

#include "menus_fixture.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/config.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "test_util.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "media/ui.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Checks the two helpers behind the preset rows: the one that cuts a preset table to a limit and
// the one that turns a typed number into a setting's value.
TEST(MenusSettingsTest, PresetRowsOfferOnlyWhatFitsAndTypedNumbersAreValues) {
    const int widths[7] = {640, 800, 854, 1024, 1280, 1920, 3840};
    struct fit {
        int limit, count, last;
    };
    // A limit of 0 means none, and a preset equal to the limit still fits: 1280 keeps five widths,
    // 1279 only the four up to 1024. A limit of 300 lies below the smallest preset, yet 640 is
    // still offered, so the row is not left empty.
    for (const fit& f : {fit{0, 7, 3840}, fit{1280, 5, 1280}, fit{1279, 4, 1024}, fit{5000, 7, 3840},
                         fit{300, 1, 640}}) {
        int out[8] = {};
        EXPECT_EQ(menus_presets_within(widths, 7, f.limit, out), f.count) << f.limit;
        EXPECT_EQ(out[f.count - 1], f.last) << f.limit;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // low and high are the row's own range, and limit is a further upper bound that 0 switches
    // off. current is the value held before the typing.
    struct typed {
        float text;
        int low, high, limit, current, value;
    };
    // Typed numbers are rounded, then held in range: 1023.6 gives 1024, -20 gives the low end 1,
    // 99 gives 16, and 5000 under a limit of 1280 gives 1280. NaN and infinity are no usable
    // numbers and keep the current value, 4 and 800 here. 3e12 is too large for an int and ends at
    // SETTING_NO_LIMIT.
    for (const typed& t : {typed{1024, 1, SETTING_NO_LIMIT, 0, 800, 1024}, typed{1023.6f, 1, SETTING_NO_LIMIT, 0, 800, 1024},
                           typed{3, 1, SETTING_NO_LIMIT, 1280, 800, 3}, typed{5000, 1, SETTING_NO_LIMIT, 1280, 800, 1280},
                           typed{-20, 1, SETTING_NO_LIMIT, 1280, 800, 1}, typed{144, 0, SETTING_NO_LIMIT, 0, 0, 144},
                           typed{7, 0, 16, 0, 4, 7}, typed{99, 0, 16, 0, 4, 16}, typed{nan, 0, 16, 0, 4, 4},
                           typed{inf, 1, SETTING_NO_LIMIT, 0, 800, 800}, typed{3e12f, 0, SETTING_NO_LIMIT, 0, 1, SETTING_NO_LIMIT}})
        EXPECT_EQ(menus_typed_value(t.text, t.low, t.high, t.limit, t.current), t.value) << t.text;
}

// The size the fake backend reports. The variables stand at namespace scope so that the lambda in
// SetUp can read them without a capture.
int screen_w = 1280, screen_h = 800;

struct MenusSettingsScreenTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    void SetUp() override {
        config_reset_for_tests();
        hud_install();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        // The backend goes in before menus_settings_init and the first frame, so both work with a
        // 1280 x 800 screen and not that of the machine running the test.
        menus_backend b;
        b.screen_size = [](int* w, int* h) { *w = screen_w, *h = screen_h; };
        menus_set_backend(b);
        ui_init(ctx, ui_text_width, ui_text_height);
        screens.current = &hud_menus.settings;
        menus_settings_init();
        frame();
    }
    // The backend is global, so the default one is put back to keep the made-up screen size out of
    // later tests.
    void TearDown() override { menus_set_backend({}); }

    // This draws the settings whatever screens.current says. After a click that leaves the screen,
    // the tests therefore check screens.current and not the texts drawn.
    void frame() {
        menus_settings_render(&ctx, 1, 1);
        ui_input_frame_done(ctx);
    }
    const draw2d_command* text(const std::string& wanted, int nth = 0) const { return menus_test_text(wanted, nth); }
    // Window pixels (y from the top) inside the text's control.
    bool at(const std::string& label, int* x, int* y) const {
        // x and y stay untouched when the label is not drawn. Draw commands count y from the
        // bottom and input counts it from the top, so a text at y 500 is clicked at 600 - 500 + 4
        // = 104.
        const draw2d_command* c = text(label);
        if (!c)
            return false;
        *x = static_cast<int>(c->x) + 2;
        *y = 600 - static_cast<int>(c->y) + 4;
        return true;
    }
    // The pointer rests for two frames before the press, and press and release each get a frame.
    // Shift goes down before the button does, so the kit already sees it held in the frame of the
    // press.
    void click(int x, int y, bool shift = false) {
        ui_input_mousemove(ctx, x, y);
        frame();
        frame();
        if (shift)
            ui_input_keydown(ctx, UI_KEY_SHIFT);
        ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
        frame();
        ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT);
        if (shift)
            ui_input_keyup(ctx, UI_KEY_SHIFT);
        frame();
    }
    // Shift-clicks the control showing `label`, types `typed` and presses Enter.
    void type_into(const std::string& label, const char* typed) {
        int x = 0, y = 0;
        ASSERT_TRUE(at(label, &x, &y)) << label;
        // The shift-click opens the number for typing. The text gets a frame before Enter is sent,
        // and the release of Enter one more, so that no key is left held for the next call.
        click(x, y, true);
        ui_input_text(ctx, typed);
        frame();
        ui_input_keydown(ctx, UI_KEY_RETURN);
        frame();
        ui_input_keyup(ctx, UI_KEY_RETURN);
        frame();
    }
    ui_context ctx;
};

TEST_F(MenusSettingsScreenTest, ANumberTypedIntoAPresetRowIsTheValueAndReplacesTheOldOne) {
    // The row is found by what it shows at the moment: "default: 800px" before the edit, "1024px"
    // after it. Only config.working changes, as nothing is applied here.
    type_into("default: 800px", "1024");
    EXPECT_EQ(config.working.xres, 1024);
    EXPECT_NE(text("1024px"), nullptr);
    // Typed over "10", a 3 is 3, not 103 (which the slider would hold at 10).
    ASSERT_EQ(config.working.volume, 10);
    type_into("10", "3");
    EXPECT_EQ(config.working.volume, 3);
    // Multisamples is a preset row too: 4 typed is 4x, not the fifth entry.
    type_into("No MSAA", "4");
    EXPECT_EQ(config.working.multisamples, 4);
}

TEST_F(MenusSettingsScreenTest, SizesBeyondTheScreenAreNeitherOfferedNorTaken) {
    int x = 0, y = 0;
    ASSERT_TRUE(at("default: 800px", &x, &y));
    // Dragged to the right end, the width row stops at the screen's 1280.
    ui_input_mousemove(ctx, x, y);
    frame();
    frame();
    ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
    frame();
    // The offered widths end at 1280, so the far end of the slider stands for that and not for the
    // table's 3840.
    ui_input_mousemove(ctx, x + 400, y);
    frame();
    ui_input_mouseup(ctx, x + 400, y, UI_MOUSE_LEFT);
    frame();
    EXPECT_EQ(config.working.xres, 1280);
    // 3840 is in the preset table but beyond the screen, so typing it is held at 1280 just as
    // dragging is.
    type_into("1280px", "3840");
    EXPECT_EQ(config.working.xres, 1280);
}

TEST_F(MenusSettingsScreenTest, LeavingWithUnappliedChangesAsksAndEachAnswerDoesWhatItSays) {
    temp_dir here(true);  // applying writes config.ini
    // applied_fps is what settings.show_fps must hold after the answer, and left tells whether the
    // controls screen was reached.
    struct row {
        const char* answer;
        int applied_fps;
        bool left;
    };
    for (const row& r : {row{"Stay", 0, false}, row{"Discard", 0, true}, row{"Apply", 1, true}}) {
        // Every pass starts from default settings, a new context and the settings screen, because
        // an answer before may have applied the edit or moved on to the controls.
        config_reset_for_tests();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        ui_init(ctx, ui_text_width, ui_text_height);
        screens.current = &hud_menus.settings;
        menus_settings_init();
        frame();
        config.working.show_fps = 1;
        int x = 0, y = 0;
        ASSERT_TRUE(at("Controls", &x, &y));
        click(x, y);
        // The first click on the tab only raises the question. The screen changes with the answer,
        // if at all.
        EXPECT_EQ(screens.current, &hud_menus.settings) << r.answer;
        ASSERT_NE(text("Unapplied changes"), nullptr) << r.answer;
        ASSERT_TRUE(at(r.answer, &x, &y)) << r.answer;
        click(x, y);
        EXPECT_EQ(settings.show_fps, r.applied_fps) << r.answer;
        EXPECT_EQ(screens.current == &hud_menus.controls, r.left) << r.answer;
        if (!r.left) {
            EXPECT_EQ(text("Unapplied changes"), nullptr) << r.answer;
        }
    }
    // Nothing edited: the tab leaves at once.
    ui_init(ctx, ui_text_width, ui_text_height);
    screens.current = &hud_menus.settings;
    menus_settings_init();
    frame();
    int x = 0, y = 0;
    ASSERT_TRUE(at("Controls", &x, &y));
    click(x, y);
    EXPECT_EQ(screens.current, &hud_menus.controls);
}

}  // namespace

namespace {

// Width and height are replaced together as soon as one of them does not fit: 1920 x 600 on 1280 x
// 800 becomes 1280 x 768, though 600 would fit. An exact fit is kept. On 600 x 400 no preset fits,
// so the screen's own size is taken, and a screen size of 0 x 0 leaves the window as it is.
TEST(MenusSettingsTest, AWindowLargerThanTheScreenOpensAtTheLargestPresetsThatFit) {
    struct row {
        int width, height, screen_width, screen_height, fitted_width, fitted_height;
    };
    for (const row& r : {row{800, 600, 1280, 800, 800, 600}, row{1920, 1080, 1280, 800, 1280, 768},
                         row{1920, 600, 1280, 800, 1280, 768}, row{1280, 800, 1280, 800, 1280, 800},
                         row{3840, 2160, 1024, 768, 1024, 768}, row{800, 600, 600, 400, 600, 400},
                         row{4000, 3000, 0, 0, 4000, 3000}}) {
        int w = r.width, h = r.height;
        config_fit_window_size(&w, &h, r.screen_width, r.screen_height);
        EXPECT_EQ(w, r.fitted_width) << r.width << "x" << r.height << " on " << r.screen_width;
        EXPECT_EQ(h, r.fitted_height) << r.width << "x" << r.height << " on " << r.screen_width;
    }
    // The settings offer the same sizes.
    config_reset_for_tests();
    config_build_descriptors();
    // The two size rows are picked out by the field they write to, so the check does not depend on
    // their labels or order.
    for (const setting_descriptor& d : config_descriptors())
        if (d.target == &config.working.xres || d.target == &config.working.yres) {
            const int* table = d.target == &config.working.xres ? CONFIG_WIDTH_PRESETS : CONFIG_HEIGHT_PRESETS;
            // Asserted, not just expected, because the loop below reads seven entries.
            ASSERT_EQ(d.preset_count, 7);
            for (int i = 0; i < 7; i++)
                EXPECT_EQ(d.presets[i], table[i]);
        }
}

}  // namespace
