// The Demos screen: reached from the browser's "Demos" button, listing the demos of the data folder's
// `demos/` newest first with what their headers tell, and a refused file said above the list.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "media/font.h"
#include "menus_fixture.h"
#include "net/demo_file.h"
#include "test_util.h"
#include "ui/hud.h"
#include "ui/serverlist.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

void write_demo(const std::string& path, const char* server, const char* map_name, double seconds, time_t when) {
    demo_header h;
    h.server_name = server;
    h.map_name = map_name;
    h.start_time = when;
    h.clock_start = 10;
    demo_writer w;
    std::string error;
    ASSERT_TRUE(demo_writer_open(w, path, h, demo_deflate(std::vector<uint8_t>(100, 1)), error)) << error;
    ASSERT_TRUE(demo_writer_close(w, 10 + seconds));
}

struct MenusDemosTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    void SetUp() override {
        config_reset_for_tests();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        serverlist_reset_for_tests();
        hud_init_contexts();
        hud_install();
        std::filesystem::create_directories("demos");
    }
    void TearDown() override {
        serverlist_reset_for_tests();
        screens.current = &hud_menus.serverlist;
    }
    void enter_demos() {
        hud_change(&hud_menus.demos);
        frame();
    }
    void frame() {
        hud* h = screens.current;
        h->render_2d(h->ctx, 1, 1);
        ui_input_frame_done(*h->ctx);
    }
    bool shown(const std::string& text) { return menus_test_text(text) != nullptr; }
    temp_dir dir{true};  // the run folder: `demos/` is relative to it
};

}  // namespace

TEST_F(MenusDemosTest, TheBrowsersDemosButtonLeadsToTheDemos) {
    snprintf(settings.name, sizeof settings.name, "Watcher");  // no question about the name in the way
    hud_change(&hud_menus.serverlist);
    frame();
    // The first frame has no idea yet that the list fits and leaves room for a scroll bar.
    frame();
    ASSERT_TRUE(menus_test_click(*hud_menus.serverlist.ctx, [&] { frame(); }, "Demos"));
    EXPECT_EQ(screens.current, &hud_menus.demos);
    frame();
    EXPECT_TRUE(shown("No demos yet: every game you join is recorded"));
    // No tab is lit here: the tab row's label cell names the screen.
    EXPECT_TRUE(shown("Demos"));
    // The Servers tab leads back.
    ASSERT_TRUE(menus_test_click(*hud_menus.demos.ctx, [&] { frame(); }, "Servers"));
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
}

TEST_F(MenusDemosTest, DemosAreListedNewestFirstWithServerMapAndLength) {
    write_demo("demos/old.demo", "Old server", "hills", 75, 1767542400);
    write_demo("demos/new.demo", "New server", "island", 3725, 1767628800);
    test_write_text("demos/notes.demo", "no demo at all");
    test_write_text("demos/readme.txt", "not listed");
    // Far older on the disk than either recording: the header's time is what counts.
    struct utimbuf t = {1000, 1000};
    ASSERT_EQ(utime("demos/new.demo", &t), 0);
    enter_demos();
    EXPECT_TRUE(shown("3 demos: click one to watch it"));
    for (const char* text : {"Old server", "hills", "1:15", "New server", "island", "1:02:05", "Not a demo file"})
        EXPECT_TRUE(shown(text)) << text;
    EXPECT_FALSE(shown("readme.txt"));
    const draw2d_command* newer = menus_test_text("new.demo");
    const draw2d_command* older = menus_test_text("old.demo");
    ASSERT_TRUE(newer && older);
    EXPECT_GT(newer->y, older->y) << "the newest is the top row";
}

TEST_F(MenusDemosTest, AFileThatIsRefusedSaysWhyAndTheListStays) {
    test_write_text("demos/notes.demo", "no demo at all");
    enter_demos();
    ASSERT_TRUE(menus_test_click(*hud_menus.demos.ctx, [&] { frame(); }, "notes.demo"));
    frame();
    EXPECT_EQ(screens.current, &hud_menus.demos);
    EXPECT_TRUE(shown("Could not play notes.demo: Not a demo file"));
    // Refresh takes the line away with the file gone.
    std::filesystem::remove("demos/notes.demo");
    ASSERT_TRUE(menus_test_click(*hud_menus.demos.ctx, [&] { frame(); }, "Refresh"));
    frame();
    EXPECT_FALSE(shown("Could not play notes.demo: Not a demo file"));
    EXPECT_TRUE(shown("No demos yet: every game you join is recorded"));
}
