// The real client under Xvfb: start-up, folders and log, window title and size,
// screenshots, closing, and the fatal paths for missing files.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "harness.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

using ProgramTest = program_fixture;

}  // namespace

// No window is closed here: the wait succeeds only if the client ends by itself after printing the
// usage.
TEST_F(ProgramTest, HelpPrintsTheUsageAndExits) {
    ASSERT_TRUE(client.start(x.display, {"--help"}));
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0);
    std::string out = client.output();
    // Searched for as substrings, so other output may surround them, but the column spacing inside
    // each line has to match exactly.
    EXPECT_NE(out.find("Usage: gravelhorn                     [server browser]"), std::string::npos) << out;
    EXPECT_NE(out.find("       gravelhorn -aos://<ip>:<port>  [custom address]"), std::string::npos) << out;
    EXPECT_NE(out.find("       gravelhorn <map file>          [open a map, e.g. maps/hills.vxl]"), std::string::npos)
        << out;
}

TEST_F(ProgramTest, StartsShowsItsWindowTakesAScreenshotAndClosesCleanly) {
    // Written before the start, so that the size measured below has to come from the
    // configuration.
    harness_set_config_value(client.dir, "xres", "640");
    harness_set_config_value(client.dir, "yres", "480");
    ASSERT_TRUE(client.start(x.display, {}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    EXPECT_EQ(harness_window_name(x.display, window), "Gravelhorn v0.1.5");
    int w = 0, h = 0;
    ASSERT_TRUE(harness_window_size(x.display, window, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    for (const char* d : {"logs", "cache", "screenshots", "vxl"})
        EXPECT_TRUE(fs::is_directory(client.dir + "/" + d)) << d;
    std::string log_path = client.dir + "/logs/" + harness_todays_log_name();
    // Polled, because the window can be there before the line has reached the log.
    EXPECT_TRUE(
        harness_wait_for([&] { return test_read_text(log_path).find("Game started!") != std::string::npos; }, 10))
        << log_path;
    // The pattern leaves the date, the time and the source line number open, and fixes the level,
    // the file name and the message.
    EXPECT_TRUE(test_has_line(test_read_text(log_path), "####-##-## ##:##:## INFO  main.cpp:*: Game started!"));
    EXPECT_NE(client.output().find("Game started!"), std::string::npos);

    harness_image image;
    ASSERT_TRUE(take_screenshot(window, image)) << client.output();
    const std::string& shot = image.path;
    EXPECT_TRUE(test_matches(fs::path(shot).filename().string(), "#*.png")) << shot;
    const std::vector<unsigned char>& pixels = image.pixels;
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    // The pixels in memory do not tell how the file itself stores them, so its bytes are loaded
    // again and lodepng_inspect reads the colour type and depth from the PNG header.
    lodepng::State state;
    std::vector<unsigned char> file_bytes;
    lodepng::load_file(file_bytes, shot);
    unsigned iw, ih;
    ASSERT_EQ(lodepng_inspect(&iw, &ih, &state, file_bytes.data(), file_bytes.size()), 0u);
    EXPECT_EQ(state.info_png.color.colortype, LCT_RGBA);
    EXPECT_EQ(state.info_png.color.bitdepth, 8u);
    // Four bytes a pixel, alpha last: indexes 3, 7, 11 and so on. ASSERT stops at the first bad
    // one; a 640x480 picture would otherwise report up to 307200 failures.
    for (size_t i = 3; i < pixels.size(); i += 4)
        ASSERT_EQ(pixels[i], 255) << "alpha at " << i;
    EXPECT_TRUE(harness_wait_for(
        [&] { return client.output().find("Saved screenshot as screenshots/") != std::string::npos; }, 5));

    ASSERT_TRUE(harness_close_window(x.display, window));
    // The exit status is looked at only after the wait has seen the process end.
    ASSERT_TRUE(client.wait(30)) << client.output();
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

// Each case runs in its own fresh copy of the run folder with a single file removed, so the name
// in the error can only come from that file. The fixture's own client is never started.
TEST_F(ProgramTest, MissingFilesEndTheProgramWithTheirName) {
    struct {
        const char* file;
    } cases[] = {{"config.ini"}, {"png/target.png"}, {"fonts/Terminal.ttf"}};
    for (auto& c : cases) {
        client_process run;
        run.dir = harness_copy_run_folder();
        fs::remove(run.dir + "/" + c.file);
        // Starting the process still succeeds; the missing file shows in the exit status and the
        // output.
        ASSERT_TRUE(run.start(x.display, {}));
        ASSERT_TRUE(run.wait(60)) << c.file;
        EXPECT_EQ(run.exit_status, 1) << c.file << "\n" << run.output();
        // The path appears as in the table, relative to the run folder: for the second case,
        // "failed to open 'png/target.png', exiting".
        EXPECT_NE(run.output().find(std::string("ERROR: failed to open '") + c.file + "', exiting"), std::string::npos)
            << run.output();
        harness_remove_folder(run.dir);
    }
}

// Unlike a missing file, one that exists with unusable contents must not end the program: the
// window still appears and the exit status stays 0.
TEST_F(ProgramTest, APictureThatDoesNotDecodeIsOnlyAWarning) {
    test_write_text(client.dir + "/png/health.png", "this is not a picture");
    ASSERT_TRUE(client.start(x.display, {}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    // Matched only up to the bracket, which leaves the reason given inside it open.
    EXPECT_TRUE(
        harness_wait_for([&] { return client.output().find("Could not load texture (") != std::string::npos; }, 10))
        << client.output();
    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

// Relies on nothing answering at port 1 of the local machine. The client has to give up by itself,
// with status 1 and the hint about the usage.
TEST_F(ProgramTest, AnAddressThatCannotConnectFails) {
    ASSERT_TRUE(client.start(x.display, {"-aos://127.0.0.1:1"}));
    ASSERT_TRUE(client.wait(60));
    EXPECT_EQ(client.exit_status, 1);
    EXPECT_NE(client.output().find("Error: Connection failed (use --help for instructions)"), std::string::npos)
        << client.output();
}

TEST_F(ProgramTest, ResizingTheWindowResizesWhatItDraws) {
    ASSERT_TRUE(client.start(x.display, {"maps/flat.vxl"}));
    unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    std::string id = std::to_string(window);
    harness_xdotool(x.display, "windowsize " + id + " 640 400");
    int w = 0, h = 0;
    // The size is compared only once the query has succeeded. This covers the window alone; what
    // is drawn in it is checked next.
    ASSERT_TRUE(
        harness_wait_for([&] { return harness_window_size(x.display, window, &w, &h) && w == 640 && h == 400; }, 10));
    // The frames drawn at the new size.
    harness_image image;
    // A picture may still have the old size just after the change, so pictures are taken until one
    // has the new size.
    EXPECT_TRUE(screenshot_until(
        window, image, [](const harness_image& i) { return i.width == 640 && i.height == 400; }, 20))
        << client.output();
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}
