// The controls screen: every action listed, keys in use by two actions reported, and mouse
// buttons taken as keys.
#include <gtest/gtest.h>

#include "menus_fixture.h"

#include <string>

#include "base/config.h"
#include "base/keycodes.h"
#include "game/input.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "media/ui.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

key_binding& row(const char* name) {
    for (key_binding& k : config_key_bindings())
        if (std::string(k.name) == name)
            return k;
    ADD_FAILURE() << name;
    static key_binding none = {};
    return none;
}

TEST(MenusControlsTest, AKeyOfTwoActionsIsReportedUnlessTheTableSharesItByDefault) {
    config_reset_for_tests();
    // By default the tool keys are the menu choices too, and nothing is reported.
    for (const key_binding& k : config_key_bindings())
        EXPECT_EQ(config_binding_conflict(k), nullptr) << k.name;
    struct rebind {
        const char* name;
        int key;
        const char* other;  // reported for the rebound row, "" for none
    };
    for (const rebind& r : {rebind{"view_map", GH_KEY_N, "No"}, rebind{"view_map", GH_KEY_F7, ""},
                            rebind{"jump", GH_KEY_1, "Menu choice 1"}, rebind{"reload", GH_KEY_Z, "Team chat, Yes (2nd)"},
                            rebind{"camera_free", GH_MOUSE_BUTTON_1 + 1, ""}}) {
        config_reset_for_tests();
        key_binding& k = row(r.name);
        k.key = r.key;
        const key_binding* other = config_binding_conflict(k);
        EXPECT_EQ(std::string(other ? other->display_name : ""), r.other) << r.name;
        // And the other way round, the other row names this one.
        if (other) {
            const key_binding* back = config_binding_conflict(*other);
            ASSERT_NE(back, nullptr) << r.name;
            EXPECT_STREQ(back->display_name, k.display_name);
        }
    }
    // Internal entries (Shift for the menus shares the sprint key) are no actions to report.
    config_reset_for_tests();
    row("sprint").key = GH_KEY_V;
    EXPECT_STREQ(config_binding_conflict(row("sprint"))->display_name, "Sneak");
}

TEST(MenusControlsTest, MouseButtonsHaveNames) {
    struct named {
        int key;
        const char* name;
    };
    for (const named& n : {named{GH_MOUSE_BUTTON_1, "Left mouse"}, named{GH_MOUSE_BUTTON_1 + 1, "Right mouse"},
                           named{GH_MOUSE_BUTTON_1 + 2, "Middle mouse"}, named{GH_MOUSE_BUTTON_1 + 3, "Mouse 4"},
                           named{GH_MOUSE_BUTTON_LAST, "Mouse 8"}, named{GH_KEY_F4, "F4"}}) {
        char out[32];
        menus_key_name(n.key, out, sizeof out);
        EXPECT_STREQ(out, n.name);
    }
}

struct MenusControlsScreenTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    void SetUp() override {
        config_reset_for_tests();
        hud_install();
        settings.xres = 800;
        settings.yres = 600;
        ui_init(ctx, ui_text_width, ui_text_height);
        screens.current = &hud_menus.controls;
        menus_controls_init();
        frame();
    }
    void frame() {
        menus_controls_render(&ctx, 1, 1);
        ui_input_frame_done(ctx);
    }
    const draw2d_command* text(const std::string& wanted, int nth = 0) const { return menus_test_text(wanted, nth); }
    ui_context ctx;
};

TEST_F(MenusControlsScreenTest, TeamChatAndTheCamerasAreListedAndASharedKeyIsReported) {
    for (const char* label : {"Team chat, Yes", "No", "Overview camera", "Orbit camera"})
        EXPECT_NE(text(label), nullptr) << label;
    EXPECT_EQ(text("Down is also bound to Overview camera"), nullptr);
    // Under the rows at the top of the list, both lines are on the screen.
    row("cube_color_down").key = GH_KEY_F1;
    frame();
    EXPECT_NE(text("F1 is also bound to Overview camera"), nullptr);
    EXPECT_NE(text("F1 is also bound to Color down"), nullptr);
}

TEST_F(MenusControlsScreenTest, AMouseButtonPressedWhileABindingWaitsIsItsNewKey) {
    // The first row's key button: "Color down" on the Down arrow.
    const draw2d_command* down = text("Down");
    ASSERT_NE(down, nullptr);
    const int x = static_cast<int>(down->x) + 2, y = 600 - static_cast<int>(down->y) + 4;
    ui_input_mousemove(ctx, x, y);
    frame();
    frame();
    ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
    frame();
    ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT);
    frame();
    // The window library's middle button (2) pressed now.
    input_mouse_button_event(2, INPUT_PRESS, 0);
    input_mouse_button_event(2, INPUT_RELEASE, 0);
    EXPECT_EQ(row("cube_color_down").key, GH_MOUSE_BUTTON_1 + 2);
    frame();
    EXPECT_NE(text("Middle mouse"), nullptr);
}

}  // namespace
