// The game's Escape menu, and the settings and controls opened from it leading back to the
// game.
#include <gtest/gtest.h>

#include "menus_fixture.h"

#include <string>

#include "base/config.h"
#include "base/keycodes.h"
#include "game/input.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "test_util.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/serverlist.h"
#include "media/ui.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct MenusGameMenuTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    // The context gets the real font measuring functions before anything is drawn, and quit_prompt
    // is set so that the first frame already holds the Escape menu. A test can then look up texts
    // without drawing first.
    void SetUp() override {
        config_reset_for_tests();
        hud_install();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        serverlist_reset_for_tests();
        ui_init(ctx, ui_text_width, ui_text_height);
        screens.current = &screens.game;
        input.quit_prompt = 1;
        frame();
    }
    // input and the server list are global, so an open prompt would otherwise carry over into the
    // next test.
    void TearDown() override {
        input.quit_prompt = 0;
        serverlist_reset_for_tests();
    }
    // While the game is current only its Escape menu is drawn, not the game's own render_2d. The
    // other screens draw into this fixture's context instead of the one they own, so input fed to
    // ctx reaches them.
    void frame() {
        if (screens.current == &screens.game)
            menus_game_menu_render(&ctx);
        else
            screens.current->render_2d(&ctx, 1, 1);
        ui_input_frame_done(ctx);
    }
    const draw2d_command* text(const std::string& wanted, int nth = 0) const { return menus_test_text(wanted, nth); }
    // The lambda looks at screens.current anew on each frame, so a click that changes the screen
    // midway goes on with the screen it led to.
    bool click(const std::string& label, int nth = 0) {
        return menus_test_click(ctx, [this] { frame(); }, label, nth);
    }
    ui_context ctx;
};

TEST_F(MenusGameMenuTest, TheEscapeMenuResumesAndOpensSettingsAndControlsThatLeadBack) {
    for (const char* label : {"Resume", "Settings", "Controls", "Leave game"})
        EXPECT_NE(text(label), nullptr) << label;
    ASSERT_TRUE(click("Resume"));
    EXPECT_EQ(input.quit_prompt, 0);
    EXPECT_EQ(screens.current, &screens.game);

    // Each screen, opened from the menu, shows "Back to game" in its tab row and returns.
    for (hud* screen : {&hud_menus.settings, &hud_menus.controls}) {
        // Resume, or the pass before, has left the menu, so the prompt is raised again and the
        // context started afresh.
        screens.current = &screens.game;
        input.quit_prompt = 1;
        ui_init(ctx, ui_text_width, ui_text_height);
        frame();
        ASSERT_TRUE(click(screen == &hud_menus.settings ? "Settings" : "Controls"));
        ASSERT_EQ(screens.current, screen);
        // The click's last frame may still be the menu's, so the new screen is drawn once before
        // its texts are looked up.
        frame();
        ASSERT_TRUE(click("Back to game"));
        EXPECT_EQ(screens.current, &screens.game);
    }
    // Escape (on its release) goes back too; from the controls screen as well.
    screens.current = &screens.game;
    input.quit_prompt = 1;
    frame();
    ASSERT_TRUE(click("Controls"));
    ASSERT_EQ(screens.current, &hud_menus.controls);
    // Press and release are sent with a frame between them, so leaving already at the press would
    // fail the check in the middle.
    screens.current->keyboard(BINDING_QUIT, INPUT_PRESS, 0, GH_KEY_ESCAPE);
    frame();
    EXPECT_EQ(screens.current, &hud_menus.controls);
    screens.current->keyboard(BINDING_QUIT, INPUT_RELEASE, 0, GH_KEY_ESCAPE);
    frame();
    EXPECT_EQ(screens.current, &screens.game);
}

TEST_F(MenusGameMenuTest, UnappliedSettingsAskBeforeGoingBackAndTheBrowserForgetsTheGame) {
    ASSERT_TRUE(click("Settings"));
    ASSERT_EQ(screens.current, &hud_menus.settings);
    // The edit goes straight into config.working. It now differs from the applied value in
    // settings, which is what makes the screen ask.
    config.working.mouse_sensitivity = 2.5f;
    frame();
    menus_settings_keyboard(BINDING_QUIT, INPUT_RELEASE, 0, GH_KEY_ESCAPE);
    frame();
    EXPECT_EQ(screens.current, &hud_menus.settings);
    ASSERT_NE(text("Unapplied changes"), nullptr);
    {
        // Applying writes config.ini into the run folder, so the temporary folder has to be in
        // place before the click.
        temp_dir here(true);
        ASSERT_TRUE(click("Apply"));
    }
    EXPECT_EQ(screens.current, &screens.game);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 2.5f);
    // Entered from the browser, the settings have no game to go back to.
    menus_serverlist_init();
    screens.current = &hud_menus.settings;
    ui_init(ctx, ui_text_width, ui_text_height);
    menus_settings_init();
    frame();
    EXPECT_EQ(text("Back to game"), nullptr);
}

}  // namespace
