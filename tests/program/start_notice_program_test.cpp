// A notice from whoever started the client (make run, when its practice server did not
// start) is shown in the window, not only in the terminal.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "test_util.h"

namespace {

// Pixels of the centre message's pure red in the middle band of the picture.
int red_in_middle(const harness_image& image) {
    int n = 0;
    for (unsigned y = image.height * 2 / 5; y < image.height * 3 / 5; y++)
        for (unsigned x = 0; x < image.width; x++) {
            const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            n += p[0] > 200 && p[1] < 40 && p[2] < 40;
        }
    return n;
}

struct StartNoticeProgramTest : program_fixture {};

}  // namespace

TEST_F(StartNoticeProgramTest, TheNoticeOfTheStarterShowsInTheWindowAndInTheChat) {
    const std::string notice = "No practice server (port 32887 taken?): the map alone, no bots";
    client.environment.push_back("GRAVELHORN_NOTICE=" + notice);
    ASSERT_TRUE(client.start(x.display, {"maps/flat.vxl"}));
    const unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    // Chat-area lines go to the day's log as well.
    const std::string log_path = client.dir + "/logs/" + harness_todays_log_name();
    EXPECT_TRUE(harness_wait_for([&] { return test_read_text(log_path).find(notice) != std::string::npos; }, 20))
        << test_read_text(log_path);
    harness_image view;
    EXPECT_TRUE(screenshot_until(window, view, [](const harness_image& image) { return red_in_middle(image) > 300; }, 20))
        << view.path << ": " << red_in_middle(view);
}
