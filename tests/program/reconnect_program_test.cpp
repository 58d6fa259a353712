// Coming back after a drop, in the real client: the practice server under a joined client
// stops and starts again on the same port, and the client rejoins it by itself on the team
// and with the weapon it had.
#include <enet/enet.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "mapgen.h"
#include "game/match.h"
#include "game/player.h"
#include "net/packets.h"
#include "server_map.h"
#include "server_thread.h"
#include "test_util.h"
#include "world/world.h"

namespace {

struct ReconnectProgramTest : program_fixture {
    server_thread first;
    server_thread second;
    unsigned long window = 0;

    void SetUp() override {
        program_fixture::SetUp();
        world_init();
        const std::vector<uint8_t> vxl = mapgen_vxl("flat");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(vxl.data(), vxl.size());
        // Both servers serve the same map from their own stores.
        for (server_thread* t : {&first, &second}) {
            world_store_init(t->state->world);
            ASSERT_TRUE(world_map_replace(t->state->world, vxl.data(), vxl.size()));
        }
        // The map in the client's cache, under the name the server's announcement gives it,
        // so neither join needs a download.
        const std::vector<uint8_t> cached = map_write_memory(&world_map());
        std::filesystem::create_directories(client.dir + "/cache");
        test_write_text(client.dir + "/" + packet_map_cache_path(server_map_snapshot(first.state->world, 0)->crc),
                        std::string(cached.begin(), cached.end()));
    }
    void TearDown() override {
        client.kill_now();
        first.stop();
        second.stop();
        program_fixture::TearDown();
    }
    std::string log() const { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    void key(const std::string& k) const {
        harness_xdotool(x.display, "key --window " + std::to_string(window) + " " + k);
    }
    static void keep_from_children(server_thread& server) {
        fcntl(static_cast<int>(server.state->host->socket), F_SETFD, FD_CLOEXEC);
        if (server.state->discovery >= 0)
            fcntl(server.state->discovery, F_SETFD, FD_CLOEXEC);
    }
    // The team and weapon of the one client playing on `server`; false while there is none.
    static bool playing(server_thread& server, int& team, int& weapon) {
        std::lock_guard guard(server.lock);
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (server.state->clients[id].stage == STAGE_PLAYING && !server.state->clients[id].bot) {
                team = server.state->players[id].team;
                weapon = server.state->players[id].weapon;
                return true;
            }
        return false;
    }
};

TEST_F(ReconnectProgramTest, AServerRestartedUnderAJoinedClientIsRejoinedOnTheSameTeam) {
    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    const int port = server_net_port(*first.state);
    // The client is forked from this process: without this it would inherit the server's
    // sockets and keep the port bound after the server closed it.
    keep_from_children(first);
    ASSERT_TRUE(client.start(x.display, {"-aos://127.0.0.1:" + std::to_string(port)}));
    window = harness_wait_window(x.display, "Gravelhorn", 60);
    ASSERT_NE(window, 0u) << client.output();
    ASSERT_TRUE(harness_wait_for([&] { return log().find("map data was") != std::string::npos; }, 30)) << log();

    // The second team with the submachine gun (a key on a busy client is pressed again).
    int team = -1, weapon = -1;
    bool joined = false;
    for (int tries = 0; tries < 3 && !joined; tries++) {
        key("2");
        key("2");
        joined = harness_wait_for([&] { return playing(first, team, weapon); }, 10);
    }
    ASSERT_TRUE(joined) << log();
    ASSERT_EQ(team, 1);
    ASSERT_EQ(weapon, WEAPON_SMG);
    // The client has heard it is in the game (the server may not have sent that yet).
    ASSERT_TRUE(harness_wait_for([&] { return log().find("DEV_CLIENT joined the Green team") != std::string::npos; },
                                 20))
        << log();

    // The server goes away and comes back on the same port.
    first.stop();
    ASSERT_TRUE(harness_wait_for([&] { return log().find("reconnecting") != std::string::npos; }, 20)) << log();
    ASSERT_TRUE(second.start(error, port)) << error;

    team = weapon = -1;
    ASSERT_TRUE(harness_wait_for([&] { return playing(second, team, weapon); }, 60)) << log();
    EXPECT_EQ(team, 1);
    EXPECT_EQ(weapon, WEAPON_SMG);
    EXPECT_NE(log().find("Rejoining team 1"), std::string::npos) << log();
    const std::string text = log();
    const size_t last_map = text.rfind("map data was ");
    ASSERT_NE(last_map, std::string::npos) << text;
    EXPECT_EQ(text.compare(last_map, 20, "map data was 0 bytes"), 0) << "the map came from the cache\n" << text;
    EXPECT_TRUE(harness_wait_for([&] { return log().find("Reconnected to") != std::string::npos; }, 10)) << log();
}

}  // namespace
