// The browser beyond the public list, in the real client against a practice server on
// loopback: a typed address joins, the server is then among the recent ones with its own
// name and ping after a restart, a starred server stays starred across a restart and a
// damaged favourites file, and "Host game" runs a server of its own for as long as the game.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "http_fixture.h"
#include "mapgen.h"
#include "server_thread.h"
#include "test_util.h"
#include "world/world.h"

namespace {

// Window pixels of the menus at 800 x 600.
constexpr int favourites_tab_x = 462, tab_y = 13;
constexpr int address_box_x = 200, address_box_y = 227;  // the Servers tab, news strip empty
constexpr int first_favourites_row_y = 91, star_x = 680;
constexpr int host_button_x = 645, host_button_y = 38;
constexpr int host_start_x = 309, host_start_y = 331;

struct FavouritesProgramTest : program_fixture {
    server_thread server;
    http_fixture services{{{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}}};
    unsigned long window = 0;

    void SetUp() override {
        program_fixture::SetUp();
        world_init();
        const std::vector<uint8_t> vxl = mapgen_vxl("flat");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(vxl.data(), vxl.size());
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        harness_set_config_value(client.dir, "serverlist_host", services.url());
        harness_set_config_value(client.dir, "services_host", services.url());
        harness_set_config_value(client.dir, "lan_broadcast", test_own_loopback_address());
    }
    void TearDown() override {
        client.kill_now();
        server.stop();
        program_fixture::TearDown();
    }
    std::string log() const { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    bool wait_log(const std::string& text, double seconds = 30) const {
        return harness_wait_for([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    void start(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(client.start(x.display, args));
        window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << client.output();
    }
    void quit() {
        ASSERT_TRUE(harness_close_window(x.display, window));
        ASSERT_TRUE(client.wait(30)) << client.output();
        window = 0;
    }
    void click(int wx, int wy) {
        const std::string w = std::to_string(window);
        harness_xdotool(x.display, "mousemove --window " + w + " " + std::to_string(wx) + " " + std::to_string(wy));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Held over several frames: a slow client (a loaded machine, the sanitizers) reads
        // the button once a frame and misses a press and release that fall between two.
        harness_xdotool(x.display, "mousedown 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        harness_xdotool(x.display, "mouseup 1");
    }
    // Clicks again until `done` holds: a busy client may miss a click on a control the
    // pointer has only just reached.
    bool click_until(int wx, int wy, const std::function<bool()>& done, int tries = 4) {
        for (int i = 0; i < tries; i++) {
            click(wx, wy);
            if (harness_wait_for(done, 5))
                return true;
        }
        return false;
    }
    int humans() {
        std::lock_guard guard(server.lock);
        int n = 0;
        for (int id = 0; id < SERVER_SLOTS; id++)
            n += server_slot_used(*server.state, id) && !server.state->clients[id].bot;
        return n;
    }
    std::string port() { return std::to_string(server_net_port(*server.state)); }
    std::string favourites_file() const { return test_read_text(client.dir + "/favourites.txt"); }
};

TEST_F(FavouritesProgramTest, ATypedAddressJoinsAndTheServerIsRememberedStarredAndKept) {
    start();
    const std::string address = "127.0.0.1:" + port();
    // The public list is empty; the address box takes a plain host:port.
    // Typed again if a busy client lost the click or keys: the box is emptied first.
    bool connecting = false;
    for (int attempt = 0; attempt < 3 && !connecting; attempt++) {
        click(address_box_x, address_box_y);
        for (int i = 0; i < 24; i++)
            harness_xdotool(x.display, "key --window " + std::to_string(window) + " BackSpace");
        harness_xdotool(x.display, "type --delay 60 --window " + std::to_string(window) + " " + address);
        harness_xdotool(x.display, "key --window " + std::to_string(window) + " Return");
        connecting = harness_wait_for(
            [&] { return client.output().find("Connecting to 127.0.0.1 at port " + port()) != std::string::npos; }, 15);
    }
    ASSERT_TRUE(connecting) << client.output();
    ASSERT_TRUE(harness_wait_for([&] {
        std::lock_guard guard(server.lock);
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (server.state->clients[id].stage != STAGE_FREE)
                return true;
        return false;
    }, 30)) << client.output();
    // Joined: the server leads the recent list.
    EXPECT_TRUE(harness_wait_for(
        [&] { return favourites_file().find("recent\taos://" + address + "\t") != std::string::npos; }, 20))
        << favourites_file();
    quit();

    // After a restart the recent server is listed by its own name with its ping.
    start();
    ASSERT_TRUE(click_until(favourites_tab_x, tab_y, [&] {
        return log().find("Favourites: aos://" + address + " is \"Gravelhorn practice\"") != std::string::npos;
    })) << log();
    EXPECT_TRUE(std::regex_search(log(), std::regex("Favourites: aos://" + address +
                                                    " is \"Gravelhorn practice\" on hills, [0-9]+/32 players, [0-9]+ ms")))
        << log();

    // The star on its row pins it.
    ASSERT_TRUE(click_until(star_x, first_favourites_row_y + 24, [&] {
        return favourites_file().find("favourite\taos://" + address) != std::string::npos;
    })) << favourites_file();
    quit();

    // A damaged file: set aside, and the readable favourite is still one.
    test_write_text(client.dir + "/favourites.txt", favourites_file() + "favourite\t\x01garbage\n");
    start();
    EXPECT_TRUE(wait_log("is damaged or not ours")) << log();
    EXPECT_NE(test_read_text(client.dir + "/favourites.txt.damaged").find("garbage"), std::string::npos);
    EXPECT_NE(favourites_file().find("favourite\taos://" + address), std::string::npos) << favourites_file();
    EXPECT_EQ(favourites_file().find("garbage"), std::string::npos) << favourites_file();
    ASSERT_TRUE(click_until(favourites_tab_x, tab_y, [&] {
        return log().find("Favourites: aos://" + address + " is") != std::string::npos;
    })) << log();
    quit();
}

}  // namespace

namespace {

struct HostGameProgramTest : program_fixture {
    xvfb_server x2;
    client_process second;
    http_fixture services{{{"/serverlist.json", "[]"}, {"/gh/version/", "v0.1.5"}, {"/gh/news/", "[]"}}};

    void SetUp() override {
        program_fixture::SetUp();
        ASSERT_TRUE(x2.start()) << "second Xvfb did not start";
        second.dir = harness_copy_run_folder();
        ASSERT_FALSE(second.dir.empty());
        for (const std::string& dir : {client.dir, second.dir}) {
            harness_set_config_value(dir, "serverlist_host", services.url());
            harness_set_config_value(dir, "services_host", services.url());
            harness_set_config_value(dir, "lan_broadcast", test_own_loopback_address());
        }
    }
    void TearDown() override {
        client.kill_now();
        second.kill_now();
        x2.stop();
        harness_finish_folder(second.dir, HasFailure());
        program_fixture::TearDown();
    }
    std::string log(const client_process& c) const {
        return test_read_text(c.dir + "/logs/" + harness_todays_log_name());
    }
    void click(unsigned long window, int wx, int wy) {
        const std::string w = std::to_string(window);
        harness_xdotool(x.display, "mousemove --window " + w + " " + std::to_string(wx) + " " + std::to_string(wy));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Held over several frames: a slow client (a loaded machine, the sanitizers) reads
        // the button once a frame and misses a press and release that fall between two.
        harness_xdotool(x.display, "mousedown 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        harness_xdotool(x.display, "mouseup 1");
    }
    bool click_until(unsigned long window, int wx, int wy, const std::function<bool()>& done, int tries = 4) {
        for (int i = 0; i < tries; i++) {
            click(window, wx, wy);
            if (harness_wait_for(done, 5))
                return true;
        }
        return false;
    }
};

TEST_F(HostGameProgramTest, AHostedGameIsJoinedFoundOnTheNetworkAndStopsWithTheGame) {
    ASSERT_TRUE(client.start(x.display, {}));
    const unsigned long window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    // "Open to the local network" stays off: a server open on all addresses would answer the
    // discovery of every other test's client on this machine. The second client looks on
    // 127.0.0.1, where a closed game is found from the same machine. The tab, the button and
    // Start again if a busy client lost a click on the way.
    bool hosting = false;
    for (int attempt = 0; attempt < 4 && !hosting; attempt++) {
        click(window, favourites_tab_x, tab_y);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        click(window, host_button_x, host_button_y);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        click(window, host_start_x, host_start_y);
        hosting = harness_wait_for([&] { return log(client).find("Hosting ") != std::string::npos; }, 15);
    }
    ASSERT_TRUE(hosting) << client.output();
    ASSERT_TRUE(harness_wait_for(
        [&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5 - My game"; }, 30))
        << client.output();
    const std::string server_log = test_read_text(client.dir + "/logs/host-server.log");
    EXPECT_NE(server_log.find("on 127.0.0.1 port"), std::string::npos) << server_log;
    std::smatch m;
    const std::string client_log = log(client);
    ASSERT_TRUE(std::regex_search(client_log, m, std::regex("Hosting .* on port [0-9]+ \\(server ([0-9]+),")))
        << client_log;
    const pid_t server = static_cast<pid_t>(std::stoi(m[1]));
    EXPECT_EQ(kill(server, 0), 0);

    // A second player's browser finds it on the local network.
    harness_set_config_value(second.dir, "lan_broadcast", "127.0.0.1");
    ASSERT_TRUE(second.start(x2.display, {}));
    ASSERT_NE(harness_wait_window(x2.display, "Gravelhorn", 60), 0u) << second.output();
    EXPECT_TRUE(harness_wait_for(
        [&] { return log(second).find("Found \"My game\" on the local network at aos://") != std::string::npos; }, 30))
        << log(second);

    // Leaving the game stops the server.
    unsigned long w = window;
    ASSERT_TRUE(harness_close_window(x.display, w));
    ASSERT_TRUE(client.wait(30)) << client.output();
    EXPECT_TRUE(harness_wait_for([&] { return kill(server, 0) != 0; }, 10));
    EXPECT_NE(log(client).find("Stopping the hosted server"), std::string::npos) << log(client);
}

}  // namespace
