// The real client told to stop by a signal, as a service manager or a terminal's Ctrl-C
// does: it leaves the server at once and exits cleanly, as when its window is closed. A
// file-size limit makes a save fail with a message instead of ending the client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "peer_game.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct SignalProgramTest : peer_game_fixture {
    bool running() { return client.pid > 0 && kill(client.pid, 0) == 0; }
    // Joined to the server, the client gets `signal_number`: the server sees the disconnect
    // well before any timeout could have ended the connection, and the client exits with 0.
    void expect_a_clean_leave_on(int signal_number) {
        ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
        launch();
        join_until_state();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(client.pid, signal_number), 0);
        EXPECT_TRUE(peer_wait_disconnected(peer, 10)) << log();
        // ENet gives a silent peer up after several seconds; a sent disconnect arrives in a
        // few round trips on the loopback.
        EXPECT_LT(seconds_since(sent), 3.0) << "no disconnect was sent";
        ASSERT_TRUE(client.wait(30));
        EXPECT_EQ(client.exit_status, 0) << client.output();
    }
};

TEST_F(SignalProgramTest, TerminateLeavesTheServerAndExitsCleanly) {
    expect_a_clean_leave_on(SIGTERM);
}

TEST_F(SignalProgramTest, InterruptLeavesTheServerAndExitsCleanly) {
    expect_a_clean_leave_on(SIGINT);
}

// Lowers the file-size limit for the processes started while it lives (they inherit it).
struct file_size_limit {
    struct rlimit saved;
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST_F(SignalProgramTest, ASaveBeyondTheFileSizeLimitFailsWithAMessage) {
    {
        // Far above what the log and the console output grow to, far below a map.
        file_size_limit limit(256 * 1024);
        ASSERT_TRUE(client.start(x.display, {"maps/hills.vxl"}));
    }
    window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    ASSERT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - maps/hills.vxl"; }, 20));
    key("F9");
    EXPECT_TRUE(harness_wait_for(
        [&] { return client.output().find("Could not save map as vxl/") != std::string::npos || !running(); }, 20));
    EXPECT_NE(client.output().find("File too large"), std::string::npos) << client.output();
    ASSERT_TRUE(running()) << client.output();
    // Nothing of the failed save is left, not even under a hidden name.
    EXPECT_TRUE(fs::is_empty(client.dir + "/vxl"));
    ASSERT_EQ(kill(client.pid, SIGTERM), 0);
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

}  // namespace
