// What a newcomer does first in the real client: typing values into the settings, rebinding
// keys, leaving the browser and giving a name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "harness.h"
#include "http_fixture.h"
#include "test_util.h"

namespace {


struct NewcomerProgramTest : program_fixture {
    http_fixture services{{{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}}};
    unsigned long window = 0;

    unsigned long start_browser() {
        harness_set_config_value(client.dir, "serverlist_host", services.url());
        harness_set_config_value(client.dir, "services_host", services.url());
        EXPECT_TRUE(client.start(x.display, {}));
        window = harness_wait_window(x.display, "Gravelhorn", 60);
        EXPECT_NE(window, 0u) << client.output();
        return window;
    }
    void xdo(const std::string& args) { harness_xdotool(x.display, args); }
    void move(int wx, int wy) {
        xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(wx) + " " + std::to_string(wy));
        // The pointer rests on the control for a few frames before the button goes down.
        usleep(300000);
    }
    // Clicks (with the extra xdotool words before and after) until `done` holds.
    bool click_until(int wx, int wy, const std::function<bool()>& done, const std::string& before = "",
                     const std::string& after = "", int tries = 4) {
        for (int i = 0; i < tries; i++) {
            move(wx, wy);
            xdo(before + " click 1 " + after);
            if (harness_wait_for(done, 5))
                return true;
        }
        return false;
    }
    // Whether a screenshot shows at least `count` pixels passing `colour` in the rectangle.
    bool shows(int x0, int y0, int x1, int y1, int count, const std::function<bool(const unsigned char*)>& colour) {
        harness_image image;
        if (!take_screenshot(window, image))
            return false;
        int n = 0;
        for (int y = y0; y < y1 && y < static_cast<int>(image.height); y++)
            for (int x2 = x0; x2 < x1 && x2 < static_cast<int>(image.width); x2++)
                n += colour(&image.pixels[(static_cast<size_t>(y) * image.width + x2) * 4]);
        return n >= count;
    }
    static bool yellow(const unsigned char* c) { return c[0] > 200 && c[1] > 200 && c[2] < 60; }
    // Yellow text, its blended edges included.
    static bool text_yellow(const unsigned char* c) { return c[0] > 180 && c[1] > 180 && c[2] < 100; }
};

TEST_F(NewcomerProgramTest, AWidthTypedIntoTheSettingsIsThatWidth) {
    ASSERT_NE(start_browser(), 0u);
    // The "Settings" tab turns yellow.
    ASSERT_TRUE(click_until(243, 13, [&] { return shows(200, 4, 290, 24, 20, yellow); })) << client.output();
    // Shift and a click on the width row, then 1024 over the old value; Enter takes it and
    // the row shows the value typed, not the list's fourth entry.
    move(530, 163);
    xdo("keydown shift click 1 keyup shift");
    usleep(300000);
    xdo("type 1024");
    xdo("key Return");
    ASSERT_TRUE(click_until(566, 523, [&] { return harness_config_value(client.dir, "xres") == "1024"; }))  // "Apply changes"
        << test_read_text(client.dir + "/config.ini");
}

// Escape in the browser asks "Quit Gravelhorn?" (a panel over the list); its "Quit" ends the
// client the ordinary way.
TEST_F(NewcomerProgramTest, EscapeInTheBrowserAsksAndQuitEndsTheClient) {
    ASSERT_NE(start_browser(), 0u);
    // The notice's plain grey window where the list's dark panel was.
    auto notice_shown = [&] {
        return shows(260, 290, 300, 300, 300, [](const unsigned char* c) { return c[0] == 50 && c[1] == 50 && c[2] == 50; });
    };
    ASSERT_FALSE(notice_shown());
    ASSERT_TRUE(harness_wait_for(
        [&] {
            xdo("key --window " + std::to_string(window) + " Escape");
            return notice_shown();
        },
        20))
        << client.output();
    // The notice's "Quit" button.
    ASSERT_TRUE(click_until(330, 313, [&] { return client.wait(0.5); })) << client.output();
    EXPECT_EQ(client.exit_status, 0);
}

// A fresh install is called "DEV_CLIENT": the browser asks for a name over its news strip,
// and the name typed is kept in config.ini.
TEST_F(NewcomerProgramTest, TheFirstStartAsksForANameAndKeepsIt) {
    ASSERT_EQ(harness_config_value(client.dir, "name"), "DEV_CLIENT");
    ASSERT_NE(start_browser(), 0u);
    auto grey = [](const unsigned char* c) { return c[0] == 50 && c[1] == 50 && c[2] == 50; };
    ASSERT_TRUE(harness_wait_for([&] { return shows(500, 72, 540, 84, 300, grey); }, 20)) << client.output();
    xdo("type Newbie");
    xdo("key Return");
    ASSERT_TRUE(harness_wait_for([&] { return harness_config_value(client.dir, "name") == "Newbie"; }, 20))
        << test_read_text(client.dir + "/config.ini");
    // Answered, the question is gone.
    EXPECT_TRUE(harness_wait_for([&] { return !shows(500, 72, 540, 84, 300, grey); }, 20));
}

// Configured larger than a 1280 x 800 screen, the window opens at the settings' largest
// sizes that fit instead of at the screen's very edges.
TEST_F(NewcomerProgramTest, AWindowTooLargeForTheScreenOpensAtTheLargestPresetsThatFit) {
    x.stop();
    ASSERT_TRUE(x.start(1280, 800));
    harness_set_config_value(client.dir, "xres", "1920");
    harness_set_config_value(client.dir, "yres", "1080");
    ASSERT_NE(start_browser(), 0u);
    int w = 0, h = 0;
    ASSERT_TRUE(harness_wait_for([&] { return harness_window_size(x.display, window, &w, &h) && w == 1280; }, 20))
        << w << "x" << h;
    EXPECT_EQ(h, 768);
}

// The controls sheet of the overview camera, with Map bound to Y: its key cell shows the same
// yellow letter as the Team Chat row's, four rows further down.
TEST_F(NewcomerProgramTest, ARebindIsShownOnTheControlsSheet) {
    harness_set_config_value(client.dir, "view_map", "89");
    ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    ASSERT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 20));
    // Rows are 18 pixels apart from the top at 600 - 393; keys start right of the middle.
    constexpr int key_x0 = 404, key_x1 = 440, map_top = 600 - 393 + 18 * 10, team_chat_top = 600 - 393 + 18 * 14;
    auto mask = [](const harness_image& image, int top) {
        std::string bits;
        for (int y = top; y < top + 18; y++)
            for (int x2 = key_x0; x2 < key_x1; x2++)
                bits += text_yellow(&image.pixels[(static_cast<size_t>(y) * image.width + x2) * 4]) ? '#' : '.';
        return bits;
    };
    harness_image image;
    ASSERT_TRUE(screenshot_until(window, image, [&](const harness_image& shot) {
        // F1 until the overview camera shows the sheet.
        xdo("key --window " + std::to_string(window) + " F1");
        const std::string team_chat = mask(shot, team_chat_top);
        return shot.width == 800 && std::count(team_chat.begin(), team_chat.end(), '#') >= 6;
    })) << client.output();
    // The letters blend with different ground (water under one, sand under the other), so a
    // thin stroke may pass for ground in one of them; an "M" against a "Y" differs in dozens.
    const std::string map = mask(image, map_top), team_chat = mask(image, team_chat_top);
    int differ = 0;
    for (size_t i = 0; i < map.size(); i++)
        differ += map[i] != team_chat[i];
    EXPECT_LE(differ, 8) << map << "\n" << team_chat;
}

}  // namespace
