// What a newcomer does first in the real client: typing values into the settings, rebinding
// keys, leaving the browser and giving a name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "harness.h"
#include "http_fixture.h"
#include "test_util.h"

namespace {

// The value of `key` in the folder's config.ini ("key = value", any spacing), or "".
std::string config_value(const std::string& dir, const std::string& key) {
    const std::string text = test_read_text(dir + "/config.ini");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            auto trim = [](std::string t) {
                t.erase(0, t.find_first_not_of(" \t"));
                t.erase(t.find_last_not_of(" \t") + 1);
                return t;
            };
            if (trim(line.substr(0, equals)) == key)
                return trim(line.substr(equals + 1));
        }
        at = end + 1;
    }
    return "";
}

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
    ASSERT_TRUE(click_until(566, 523, [&] { return config_value(client.dir, "xres") == "1024"; }))  // "Apply changes"
        << test_read_text(client.dir + "/config.ini");
}

}  // namespace
