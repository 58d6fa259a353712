// The platform slot table without a window, the window-size rules and the command line.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/command_line.h"
#include "base/platform.h"
#include "game/game.h"

// A default backend has no functions in its slots, so the wrappers have to supply neutral answers
// themselves: time 0, an empty string, a captured cursor and false for a framebuffer query.
TEST(PlatformTest, EmptySlotsDoNothingHarmful) {
    platform_set_backend({});
    EXPECT_EQ(platform_now(), 0.0);
    EXPECT_EQ(game_now(), 0.0f);
    EXPECT_STREQ(platform_clipboard(), "");
    EXPECT_TRUE(platform_cursor_captured());
    // Starting at 5 shows that the wrapper itself writes the zeros when there is no cursor slot.
    double x = 5, y = 5;
    platform_cursor_position(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // A failed size query leaves the width as it was, so a caller must check the result before
    // treating the value as a fresh size.
    int w = 7, h = 9;
    EXPECT_FALSE(platform_framebuffer_size(&w, &h));
    EXPECT_EQ(w, 7);
    unsigned char pixel[4];
    EXPECT_FALSE(platform_read_framebuffer(1, 1, pixel));
    // These calls return nothing to compare; getting past them without a crash on the empty slots
    // is the check.
    platform_set_title("t");
    platform_toggle_fullscreen();
    platform_set_cursor_captured(false);
}

// Here the slot is filled but returns null, a different path from the empty slot above; the
// wrapper has to turn both into an empty string.
TEST(PlatformTest, AClipboardWithoutTextReadsAsEmpty) {
    platform_backend b;
    b.clipboard = []() -> const char* { return nullptr; };
    // 12.5 is exact in float as well as double, so the equality below holds without a tolerance.
    b.now = [] { return 12.5; };
    platform_set_backend(b);
    EXPECT_STREQ(platform_clipboard(), "");
    EXPECT_EQ(game_now(), 12.5f);
    // The backend is shared by the whole process, so it is cleared again before another test runs.
    platform_set_backend({});
}

// A client left running for a month still tells one frame from the next: the game clock
// keeps the window clock's double precision instead of narrowing to a float, which at a
// month steps in quarter seconds.
TEST(PlatformTest, TheGameClockStaysFineAfterAMonthOfRunning) {
    // Static storage lets the lambda read the variable without a capture, and the test moves time
    // by assigning to it.
    static double clock = 0;
    platform_backend b;
    b.now = [] { return clock; };
    platform_set_backend(b);
    // The last start is 2,592,000 s, where neighbouring floats lie 0.25 apart: adding 1/60 would
    // round back to the start and give a difference of 0 instead of 0.0167.
    for (double start : {0.0, 86400.0, 30 * 86400.0}) {
        clock = start;
        const double before = game_now();
        clock = start + 1.0 / 60;
        EXPECT_NEAR(game_now() - before, 1.0 / 60, 1e-6) << "after " << start << " s";
    }
    platform_set_backend({});
}

// Width and height are clamped separately to at least 1 and at most the smaller known limit, where
// a limit of 0 means unknown. With a screen width of 8192 and a GL limit of 4096, a width of 5000
// becomes 4096 while the height of 600 stays.
TEST(PlatformTest, WindowSizeIsClampedToTheScreenAndTheGl) {
    struct {
        int width, height;
        platform_window_limits limits;
        int expected_width, expected_height;
        bool changed;
    } cases[] = {
        {800, 600, {1024, 768, 16384}, 800, 600, false},
        {1024, 768, {1024, 768, 16384}, 1024, 768, false},
        {-1, 600, {1024, 768, 16384}, 1, 600, true},
        {0, 0, {1024, 768, 16384}, 1, 1, true},
        {INT_MAX, INT_MAX, {1024, 768, 16384}, 1024, 768, true},
        {INT_MIN, INT_MAX, {1920, 1080, 16384}, 1, 1080, true},
        {20000, 20000, {0, 0, 16384}, 16384, 16384, true},  // no screen known: the GL limits
        {5000, 600, {8192, 4096, 4096}, 4096, 600, true},   // the GL is the tighter limit
        {INT_MAX, 5, {0, 0, 0}, INT_MAX, 5, false},         // nothing known: only the minimum
    };
    for (const auto& c : cases) {
        int w = c.width, h = c.height;
        // The sizes are changed in place, and the result is true if either side had to change, as
        // with -1 x 600, where the width alone is raised to 1.
        EXPECT_EQ(platform_clamp_window_size(&w, &h, c.limits), c.changed) << c.width << "x" << c.height;
        EXPECT_EQ(w, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expected_height) << c.width << "x" << c.height;
    }
}

namespace {

bool only_hills_exists(const char* path) {
    return strcmp(path, "maps/hills.vxl") == 0;
}

}  // namespace

// The target is the argument text, without the leading dash for a server address. An invalid
// argument is handed back whole, dash included, so it can be shown to the user.
TEST(CommandLineTest, TheFirstArgumentIsClassified) {
    struct {
        std::vector<const char*> args;
        command_line_kind kind;
        const char* target;
    } cases[] = {
        {{"gravelhorn"}, COMMAND_LINE_BROWSER, nullptr},
        {{"gravelhorn", "--help"}, COMMAND_LINE_HELP, nullptr},
        {{"gravelhorn", "--version"}, COMMAND_LINE_VERSION, nullptr},
        {{"gravelhorn", "maps/hills.vxl"}, COMMAND_LINE_MAP, "maps/hills.vxl"},
        {{"gravelhorn", "-aos://127.0.0.1:32887"}, COMMAND_LINE_SERVER, "aos://127.0.0.1:32887"},
        {{"gravelhorn", "-aos://16777343"}, COMMAND_LINE_SERVER, "aos://16777343"},
        // A demo, there or not (a missing one is refused when it is played, with the reason);
        // never a host name.
        {{"gravelhorn", "demos/game.demo"}, COMMAND_LINE_DEMO, "demos/game.demo"},
        {{"gravelhorn", "cut.demo"}, COMMAND_LINE_DEMO, "cut.demo"},
        {{"gravelhorn", "-aos://host.demo"}, COMMAND_LINE_SERVER, "aos://host.demo"},
        {{"gravelhorn", ".demo"}, COMMAND_LINE_INVALID, ".demo"},
        // Only the first argument counts.
        {{"gravelhorn", "-aos://localhost:1", "--help"}, COMMAND_LINE_SERVER, "aos://localhost:1"},
        {{"gravelhorn", ""}, COMMAND_LINE_INVALID, ""},
        {{"gravelhorn", "maps/hill.vxl"}, COMMAND_LINE_INVALID, "maps/hill.vxl"},
        {{"gravelhorn", "-"}, COMMAND_LINE_INVALID, "-"},
        {{"gravelhorn", "-aos://"}, COMMAND_LINE_INVALID, "-aos://"},
        {{"gravelhorn", "-aos://host:99999"}, COMMAND_LINE_INVALID, "-aos://host:99999"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = c.args;
        // The list ends in a null pointer as main's argv does; the count is taken from the
        // original list, so it leaves that null out.
        argv.push_back(nullptr);
        command_line_request r = command_line_classify(static_cast<int>(c.args.size()), argv.data(), only_hills_exists);
        std::string shown = c.args.size() > 1 ? std::string("'") + c.args[1] + "'" : "(none)";
        EXPECT_EQ(r.kind, c.kind) << shown;
        // A null target means that the kind carries none, which differs from the empty string
        // returned for an empty argument.
        if (c.target)
            EXPECT_STREQ(r.target, c.target) << shown;
        else
            EXPECT_EQ(r.target, nullptr) << shown;
    }
}

// Searching for fragments leaves the wording around them free to change, while the program name
// and the accepted forms must stay in the text.
TEST(CommandLineTest, TheUsageNamesTheProgramAndEveryForm) {
    const std::string usage = command_line_usage;
    EXPECT_NE(usage.find("Usage: gravelhorn "), std::string::npos) << usage;
    EXPECT_NE(usage.find("gravelhorn -aos://<ip>:<port>"), std::string::npos) << usage;
    EXPECT_NE(usage.find("gravelhorn <map file>"), std::string::npos) << usage;
    EXPECT_NE(usage.find("gravelhorn <file>.demo"), std::string::npos) << usage;
    EXPECT_NE(usage.find("[server browser]"), std::string::npos) << usage;
}
