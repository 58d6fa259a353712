// The real client against the real practice server, which runs on a thread of this test on
// 127.0.0.1 with a free port: the client downloads the map, joins a team from the menus and
// its chat line comes back through the server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "harness.h"
#include "mapgen.h"
#include "server.h"
#include "server_net.h"
#include "test_util.h"
#include "world.h"

namespace {

struct ServerProgramTest : program_fixture {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();
    std::thread loop;
    std::atomic<bool> stopping{false};
    unsigned long window = 0;

    void SetUp() override {
        program_fixture::SetUp();
        world_init();
        const std::vector<uint8_t> vxl = mapgen_vxl("hills");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(vxl.data(), vxl.size());
        server_options o;
        o.port = 0;
        server_game_init(*s, o);
        std::string error;
        ASSERT_TRUE(server_net_open(*s, error)) << error;
        // From here on only the loop's thread touches the server.
        loop = std::thread([this] {
            while (!stopping) {
                server_net_service(*s, 5);
                server_update(*s, server_net_now());
                server_net_flush(*s);
            }
        });
    }
    void TearDown() override {
        client.kill_now();
        stopping = true;
        if (loop.joinable())
            loop.join();
        server_net_close(*s);
        program_fixture::TearDown();
    }
    std::string log() { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    bool wait_log(const std::string& text, double seconds = 30) {
        return harness_wait_for([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    void key(const std::string& args) {
        harness_xdotool(x.display, "key --window " + std::to_string(window) + " " + args);
    }
};

TEST_F(ServerProgramTest, ClientDownloadsJoinsAndChats) {
    const uint16_t port = server_net_port(*s);
    ASSERT_TRUE(client.start(x.display, {"-aos://127.0.0.1:" + std::to_string(port)}));
    window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    ASSERT_TRUE(wait_log("map name: hills")) << log();
    ASSERT_TRUE(wait_log("map data was")) << log();
    // The team menu, then the weapon menu: the first team, the rifle.
    key("1");
    key("1");
    ASSERT_TRUE(wait_log("joined the Blue team")) << log();
    key("t");
    harness_xdotool(x.display, "type --window " + std::to_string(window) + " 'hello server'");
    key("Return");
    EXPECT_TRUE(wait_log("(Blue): hello server")) << log();
}

}  // namespace
