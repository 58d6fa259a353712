// The real client's input under Xvfb: mouse look with the shipped settings, pasting from an
// empty clipboard, fullscreen and back, window sizes from config.ini and the arguments that
// name nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "test_util.h"

namespace {

using InputProgramTest = program_fixture;

// One reported mouse motion: the movement, then the horizontal and vertical view angles before and
// after it.
struct look_step {
    float dx, dy;
    float before_h, before_v, after_h, after_v;
};

// The mouse-look debug lines of the client's output, in order.
std::vector<look_step> look_steps(const std::string& output) {
    std::vector<look_step> steps;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // The text is searched for anywhere in the line, so whatever the log puts in front of it
        // does not matter.
        size_t at = line.find("Mouse look by ");
        if (at == std::string::npos)
            continue;
        look_step s;
        // A line counts only when all six numbers were read. One caught half written, before its
        // sixth number, is dropped and picked up by the next poll, which parses the whole output
        // again.
        if (sscanf(line.c_str() + at, "Mouse look by %f,%f: view %f,%f -> %f,%f", &s.dx, &s.dy, &s.before_h,
                   &s.before_v, &s.after_h, &s.after_v) == 6)
            steps.push_back(s);
    }
    return steps;
}

// The horizontal turn of one step, whichever way round the angle wrapped.
float turn(const look_step& s) {
    // Going from 6.28 to 0.01 gives -6.27, and adding a full circle leaves 0.013, the real small
    // turn. The sign is dropped at the end, so left and right turns count alike.
    float d = s.after_h - s.before_h;
    if (d > 3.1415f)
        d -= 6.283f;
    if (d < -3.1415f)
        d += 6.283f;
    return std::fabs(d);
}

// The window comes back through a pointer because ASSERT macros need a void function. A failed
// ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void start_map_client(program_fixture& f, unsigned long* window) {
    // Must be added before start, which hands the environment to the child.
    f.client.environment.push_back("GRAVELHORN_DEBUG=1");
    ASSERT_TRUE(f.client.start(f.x.display, {"maps/hills.vxl"}));
    *window = harness_wait_window(f.x.display, "Gravelhorn", 60);
    ASSERT_NE(*window, 0u) << f.client.output();
    // The window can be found before its title names the map, so keys are held back until the full
    // title shows.
    ASSERT_TRUE(harness_wait_for(
        [&] { return harness_window_name(f.x.display, *window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 30));
}

// The close request only asks. The wait then collects the exit code, or kills a client that
// ignores the request for 30 s and fails the test.
void close_and_expect_clean_exit(program_fixture& f, unsigned long window) {
    ASSERT_TRUE(harness_close_window(f.x.display, window));
    ASSERT_TRUE(f.client.wait(30)) << f.client.output();
    EXPECT_EQ(f.client.exit_status, 0) << f.client.output();
}

}  // namespace

TEST_F(InputProgramTest, MouseLookTurnsVisiblyAndTheFirstMoveOnlyByItself) {
    unsigned long window = 0;
    ASSERT_NO_FATAL_FAILURE(start_map_client(*this, &window));
    std::string id = std::to_string(window);
    harness_xdotool(x.display, "key --window " + id + " F3");  // the free camera
    // Gives the key press time to take effect before the first motion is sent.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // The first motion after entering the game: one pixel.
    harness_xdotool(x.display, "mousemove_relative -- 1 0");
    std::vector<look_step> steps;
    ASSERT_TRUE(harness_wait_for([&] { return !(steps = look_steps(client.output())).empty(); }, 20))
        << client.output();
    // One pixel may turn the view by 0.002 rad, with 0.0001 of slack for the rounding of the
    // printed angles.
    EXPECT_LE(turn(steps[0]), 0.002f * 1 + 1e-4f) << "dx " << steps[0].dx << " turned " << turn(steps[0]);
    // Steps up to here belong to the first motion; the sum below starts after them.
    size_t first = steps.size();

    // A hundred pixels with the shipped config.ini: 0.2 rad.
    harness_xdotool(x.display, "mousemove_relative -- 100 0");
    float total = 0;
    ASSERT_TRUE(harness_wait_for(
        [&] {
            steps = look_steps(client.output());
            // Each poll parses the output from its beginning, so the sum must restart too or
            // earlier steps would be counted again.
            total = 0;
            for (size_t i = first; i < steps.size(); i++)
                total += turn(steps[i]);
            // The motion may be reported in several steps, so polling goes on until the sum is
            // close to 100 x 0.002 = 0.2. The check after it also catches a turn beyond 0.21.
            return total > 0.19f;
        },
        20))
        << "turned " << total;
    EXPECT_NEAR(total, 0.2f, 0.01f);
    close_and_expect_clean_exit(*this, window);
}

TEST_F(InputProgramTest, PastingFromAnEmptyClipboardIsOnlyAWarning) {
    unsigned long window = 0;
    ASSERT_NO_FATAL_FAILURE(start_map_client(*this, &window));
    std::string id = std::to_string(window);
    harness_xdotool(x.display, "key --window " + id + " t");  // chat opens on release
    // V let go before Ctrl, as a hand does (xdotool's "ctrl+v" lets go of Ctrl first).
    for (const char* step :
         {"keydown --window %s ctrl", "keydown --window %s v", "keyup --window %s v", "keyup --window %s ctrl"}) {
        // Each step holds one %s, which takes the window id.
        char command[128];
        snprintf(command, sizeof command, step, id.c_str());
        harness_xdotool(x.display, command);
    }
    // The output grows while the client runs, so the number is awaited first and the checks below
    // then share one copy of the text.
    ASSERT_TRUE(harness_wait_for([&] { return client.output().find("65545") != std::string::npos; }, 20))
        << client.output();
    std::string out = client.output();
    EXPECT_TRUE(test_has_line(out, "*WARN*Window library error [65545]*")) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    // Play goes on: the window still answers.
    harness_image image;
    EXPECT_TRUE(take_screenshot(window, image)) << client.output();
    close_and_expect_clean_exit(*this, window);
}

TEST_F(InputProgramTest, LeavingFullscreenRestoresTheWindow) {
    // 640x400 differs from the 1024x768 screen that the fixture's server starts with, so the size
    // alone tells windowed from fullscreen. The values must be in place before the client starts.
    harness_set_config_value(client.dir, "xres", "640");
    harness_set_config_value(client.dir, "yres", "400");
    ASSERT_TRUE(client.start(x.display, {}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    std::string id = std::to_string(window);
    int w = 0, h = 0;
    harness_xdotool(x.display, "key --window " + id + " F11");
    ASSERT_TRUE(
        harness_wait_for([&] { return harness_window_size(x.display, window, &w, &h) && w == 1024 && h == 768; }, 20))
        << w << "x" << h;
    harness_xdotool(x.display, "key --window " + id + " F11");
    // EXPECT rather than ASSERT, so a wrong size is recorded and the client is still closed in the
    // normal way.
    EXPECT_TRUE(
        harness_wait_for([&] { return harness_window_size(x.display, window, &w, &h) && w == 640 && h == 400; }, 20))
        << w << "x" << h;
    close_and_expect_clean_exit(*this, window);
}

TEST_F(InputProgramTest, OutOfRangeWindowSizesAreClampedWithAWarning) {
    // A width of -1 is raised to 1 while the valid height of 600 stays. The largest 32-bit values
    // come down to the 1024x768 screen.
    struct {
        const char* xres;
        const char* yres;
        int width, height;
        const char* warning;
    } cases[] = {
        {"-1", "600", 1, 600, "*WARN*Window size -1x600 is out of range, using 1x600"},
        {"2147483647", "2147483647", 1024, 768,
         "*WARN*Window size 2147483647x2147483647 is out of range, using 1024x768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xres) + "x" + c.yres);
        // Each case runs its own client in its own folder on the fixture's server, so no config or
        // log carries over. An early return still kills the client through the destructor.
        client_process run;
        run.dir = harness_copy_run_folder();
        harness_set_config_value(run.dir, "xres", c.xres);
        harness_set_config_value(run.dir, "yres", c.yres);
        ASSERT_TRUE(run.start(x.display, {}));
        unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << run.output();
        int w = 0, h = 0;
        // The size is polled because the window may be visible before it has its final size.
        EXPECT_TRUE(harness_wait_for(
            [&] { return harness_window_size(x.display, window, &w, &h) && w == c.width && h == c.height; }, 10))
            << w << "x" << h;
        EXPECT_TRUE(test_has_line(run.output(), c.warning)) << run.output();
        ASSERT_TRUE(harness_close_window(x.display, window));
        ASSERT_TRUE(run.wait(30)) << run.output();
        EXPECT_EQ(run.exit_status, 0) << run.output();
        harness_remove_folder(run.dir);
    }
}

TEST_F(InputProgramTest, AnArgumentThatNamesNothingIsRefused) {
    // "maps/hill.vxl" is one letter short of the map that the other tests load.
    for (const char* arg : {"", "maps/hill.vxl"}) {
        client_process run;
        run.dir = harness_copy_run_folder();
        ASSERT_TRUE(run.start(x.display, {arg}));
        // No window is awaited: the client has to end by itself, and a timeout here means it kept
        // running.
        ASSERT_TRUE(run.wait(30)) << "'" << arg << "'";
        EXPECT_EQ(run.exit_status, 1) << run.output();
        // The newline right after the argument makes the match cover the whole name, not just its
        // beginning.
        EXPECT_NE(run.output().find(std::string("No such map file or server address: ") + arg + "\n"),
                  std::string::npos)
            << run.output();
        // The refusal has to come without a failed connection, so the argument must not have been
        // tried as a server first.
        EXPECT_EQ(run.output().find("Connection failed"), std::string::npos) << run.output();
        harness_remove_folder(run.dir);
    }
}
