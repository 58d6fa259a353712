// Demos in the real client: a game against the scripted server is recorded (a join, a kill,
// a chat line), the record key saves it, and `gravelhorn FILE.demo` plays it back under Xvfb
// with the kill in the kill feed on screen. A copy cut short plays to the cut and stops with
// a message; a file that is no demo is refused with one; the client answers after both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "peer_game.h"

namespace {

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

// Where a demo's timed records begin: after the magic and version (10 bytes), the header and
// the map, each after its length (docs/demo-format.md).
size_t records_start(const std::string& demo) {
    const size_t map_at = 14 + u32_at(demo, 10);
    return map_at + 4 + u32_at(demo, map_at);
}

struct DemoProgramTest : peer_game_fixture {
    size_t log_from = 0;  // where this run's lines begin in the day's log

    void SetUp() override {
        peer_game_fixture::SetUp();
        ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    }
    std::string run_log() {
        const std::string all = log();
        return all.size() > log_from ? all.substr(log_from) : "";
    }
    bool wait_run_log(const std::string& text, double seconds = 30) {
        return harness_wait_for([&] { return run_log().find(text) != std::string::npos; }, seconds);
    }
    // The client started again in the same folder, with `argument` on its command line.
    void restart(const std::string& argument) {
        client.kill_now();
        log_from = log().size();
        ASSERT_TRUE(client.start(x.display, {argument}));
        window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << client.output();
    }
    // A left click at window pixel (x, y from the top), held over a few frames.
    void click_at(int wx, int wy) {
        const std::string w = std::to_string(window);
        harness_xdotool(x.display, "mousemove --window " + w + " " + std::to_string(wx) + " " + std::to_string(wy));
        harness_xdotool(x.display, "mousedown 1");
        pause(0.1);
        harness_xdotool(x.display, "mouseup 1");
    }
    bool running() { return client.pid > 0 && kill(client.pid, 0) == 0; }
    // The client still draws frames and takes keys: a screenshot asked for with F5 arrives.
    bool answers() {
        harness_image shot;
        return running() && take_screenshot(window, shot);
    }
    // Red pixels of the kill feed's band at the top left: a kill the watched player took
    // part in is written in red, and nothing else up there is red.
    static int kill_feed_red(const harness_image& image) {
        int n = 0;
        for (unsigned y = 0; y < std::min(image.height, 60u); y++)
            for (unsigned col = 0; col < image.width / 2; col++) {
                const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + col) * 4];
                n += p[0] > p[1] + 40 && p[0] > p[2] + 30;
            }
        return n;
    }
    bool kill_feed_shown(harness_image& shot, double seconds = 40) {
        return screenshot_until(window, shot, [](const harness_image& i) { return kill_feed_red(i) > 20; }, seconds);
    }
    // Joins, is killed by Bob, hears him and saves the recording with the record key; gives
    // the demo's path inside the run folder.
    std::string record_a_game() {
        launch();
        join_until_state();
        choose("1", "1");
        create_local(0);
        peer_player bob;
        bob.id = 1;
        bob.team = 1;
        bob.name = "Bob";
        peer_send_existing_player(peer, bob);
        EXPECT_TRUE(wait_log("Bob joined")) << log();
        peer_send_kill(peer, 0, 1, 0, 5);
        harness_image shot;
        EXPECT_TRUE(kill_feed_shown(shot)) << "the live game shows the kill in red";
        peer_send_chat(peer, 1, 0, "good game");
        EXPECT_TRUE(wait_log("Bob (")) << log();
        EXPECT_TRUE(wait_log("good game")) << log();
        key("F8");
        EXPECT_TRUE(wait_log("Demo saved: ")) << log();
        const std::string text = log();
        const size_t at = text.rfind("Demo saved: ") + 12;
        return "demos/" + text.substr(at, text.find_first_of("\r\n", at) - at);
    }
};

TEST_F(DemoProgramTest, ARecordedGamePlaysBackWithItsKillAndACutCopyStopsAtTheCut) {
    const std::string demo = record_a_game();
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(test_read_text(client.dir + "/" + demo).empty()) << demo;

    restart(demo);
    ASSERT_TRUE(wait_run_log("Playing demo")) << run_log();
    harness_image shot;
    EXPECT_TRUE(kill_feed_shown(shot)) << "the kill is in the kill feed of the playback: " << shot.path;
    EXPECT_TRUE(wait_run_log("Demo stopped: End of the demo", 60)) << run_log();
    EXPECT_TRUE(answers());
    // At the end the pointer is free: a click at the time bar's left end goes back to the
    // start and waits there, before the kill; Space plays it again, kill and all.
    EXPECT_TRUE(screenshot_until(
        window, shot,
        [&](const harness_image& i) {
            click_at(18, 600 - 9);  // the track's left end, 9 px above the bottom
            return kill_feed_red(i) == 0;
        },
        30))
        << "back at the start the kill has not happened yet: " << shot.path;
    key("space");
    EXPECT_TRUE(kill_feed_shown(shot)) << "played again, the kill is back: " << shot.path;
    // Escape leaves to the Demos list; the program goes on until its window is closed.
    key("Escape");
    EXPECT_TRUE(answers());
    EXPECT_TRUE(harness_close_window(x.display, window));
    EXPECT_TRUE(client.wait(20));
    EXPECT_EQ(client.exit_status, 0) << client.output();

    // Cut in the middle of its records: plays what is there, then says where it was cut.
    const std::string whole = test_read_text(client.dir + "/" + demo);
    const size_t records = records_start(whole);
    ASSERT_LT(records + 40, whole.size());
    test_write_text(client.dir + "/demos/cut.demo", whole.substr(0, (records + whole.size()) / 2));
    restart("demos/cut.demo");
    ASSERT_TRUE(wait_run_log("Playing demo")) << run_log();
    EXPECT_TRUE(wait_run_log("Demo stopped: The demo", 60)) << run_log();
    EXPECT_TRUE(answers());
    EXPECT_TRUE(harness_close_window(x.display, window));
    EXPECT_TRUE(client.wait(20));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

TEST_F(DemoProgramTest, AFileThatIsNoDemoIsRefusedAndTheClientStaysUsable) {
    struct foreign {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    std::string newer = "GHDEMO\r\n";
    newer += std::string("\x09\x00", 2);  // format version 9
    newer += std::string(40, '\0');
    std::filesystem::create_directories(client.dir + "/demos");
    for (const foreign& f : {foreign{"notes.demo", "These are no demo, just words in a file.\n", "Not a demo file"},
                             foreign{"newer.demo", newer, "newer version"},
                             foreign{"missing.demo", "", "Could not open"}}) {
        if (f.bytes.size())
            test_write_text(client.dir + "/demos/" + f.name, f.bytes);
        restart(std::string("demos/") + f.name);
        EXPECT_TRUE(wait_run_log(std::string("Could not play ") + "demos/" + f.name)) << run_log();
        EXPECT_NE(run_log().find(f.reason), std::string::npos) << run_log();
        EXPECT_TRUE(answers()) << f.name;
        EXPECT_TRUE(harness_close_window(x.display, window));
        EXPECT_TRUE(client.wait(20)) << f.name;
        EXPECT_EQ(client.exit_status, 0) << f.name << client.output();
    }
}

}  // namespace
