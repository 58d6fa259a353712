// Ways out of the menus: "Quit" and Escape ask before the program ends, and every notice can
// be closed.
#include <gtest/gtest.h>

#include "menus_fixture.h"

#include <string>

#include "base/config.h"
#include "test_util.h"
#include "game/game.h"
#include "game/input.h"
#include "game/session.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/serverlist.h"
#include "media/ui.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

int quits = 0;

struct MenusWaysOutTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    void SetUp() override {
        config_reset_for_tests();
        hud_install();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        serverlist_reset_for_tests();
        menus_backend b;
        b.quit = [] { quits++; };
        menus_set_backend(b);
        quits = 0;
        ui_init(ctx, ui_text_width, ui_text_height);
        screens.current = &hud_menus.serverlist;
        frame();
    }
    void TearDown() override {
        menus_set_backend({});
        serverlist_reset_for_tests();
    }
    void frame() {
        screens.current->render_2d(&ctx, 1, 1);
        ui_input_frame_done(ctx);
    }
    const draw2d_command* text(const std::string& wanted, int nth = 0) const { return menus_test_text(wanted, nth); }
    // Clicks the control labelled `label` (the `nth` such text); false when none is drawn.
    bool click(const std::string& label, int nth = 0) {
        return menus_test_click(ctx, [this] { frame(); }, label, nth);
    }
    ui_context ctx;
};

TEST_F(MenusWaysOutTest, QuitAndEscapeAskBeforeTheProgramEnds) {
    ASSERT_EQ(text("Quit Gravelhorn?"), nullptr);
    // Escape asks; Escape again takes the question back.
    menus_serverlist_keyboard(BINDING_QUIT, INPUT_PRESS, 0, 256);
    frame();
    ASSERT_NE(text("Quit Gravelhorn?"), nullptr);
    menus_serverlist_keyboard(BINDING_QUIT, INPUT_PRESS, 0, 256);
    frame();
    EXPECT_EQ(text("Quit Gravelhorn?"), nullptr);
    // The tab row's "Quit" asks too; "Cancel" stays, the notice's "Quit" ends the program.
    ASSERT_TRUE(click("Quit"));
    ASSERT_NE(text("Quit Gravelhorn?"), nullptr);
    ASSERT_TRUE(click("Cancel"));
    EXPECT_EQ(text("Quit Gravelhorn?"), nullptr);
    EXPECT_EQ(quits, 0);
    menus_serverlist_keyboard(BINDING_QUIT, INPUT_PRESS, 0, 256);
    frame();
    ASSERT_TRUE(click("Quit", 1));  // the second "Quit": the notice's
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(text("Quit Gravelhorn?"), nullptr);
}

TEST_F(MenusWaysOutTest, TheDisconnectionNoticeClosesAndANewReasonOpensItAgain) {
    screens.current = &screens.game;
    session_on_disconnect("Kicked");
    ASSERT_EQ(screens.current, &hud_menus.serverlist);
    frame();
    ASSERT_NE(text("Kicked"), nullptr);
    ASSERT_TRUE(click("Close"));
    EXPECT_EQ(text("Kicked"), nullptr);
    EXPECT_EQ(text("Disconnected from server"), nullptr);
    // A later disconnection shows its own reason.
    screens.current = &screens.game;
    session_on_disconnect("Server full");
    frame();
    EXPECT_NE(text("Server full"), nullptr);
}

TEST_F(MenusWaysOutTest, TheDefaultNameAsksForANameOnceAndKeepsTheAnswer) {
    temp_dir here(true);  // the answer is saved to config.ini
    ASSERT_STREQ(settings.name, MENUS_DEFAULT_NAME);
    ASSERT_NE(text("Choose a player name"), nullptr);
    auto type = [&](const char* typed) {
        ui_input_text(ctx, typed);
        frame();
        ui_input_keydown(ctx, UI_KEY_RETURN);
        frame();
        ui_input_keyup(ctx, UI_KEY_RETURN);
        frame();
    };
    // Blanks are no name; the box has the focus from the start.
    type("   ");
    EXPECT_STREQ(settings.name, MENUS_DEFAULT_NAME);
    type("Newbie");
    EXPECT_STREQ(settings.name, "Newbie");
    EXPECT_EQ(text("Choose a player name"), nullptr);
    EXPECT_NE(test_read_text("config.ini").find("Newbie"), std::string::npos);
    // A configured name is never asked for.
    ui_init(ctx, ui_text_width, ui_text_height);
    frame();
    EXPECT_EQ(text("Choose a player name"), nullptr);
}

}  // namespace
