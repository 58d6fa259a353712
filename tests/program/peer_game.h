// The real client in a game on the scripted server: both started, the join run up to the
// state data, team and weapon chosen through the menus, the local player created by the
// server, and what the client sent read back by packet id.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "peer.h"
#include "test_util.h"

// Ids of what the client sends.
constexpr uint8_t ID_POSITION = 0, ID_ORIENTATION = 1, ID_INPUT = 3, ID_WEAPON_INPUT = 4, ID_SET_TOOL = 7,
                  ID_EXISTING_PLAYER = 9, ID_MAP_CACHED = 31, ID_HANDSHAKE_RETURN = 32, ID_VERSION_SEND = 34,
                  ID_EXT_INFO = 60;

inline void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct peer_game_fixture : program_fixture {
    test_peer* peer = nullptr;
    unsigned long window = 0;
    std::vector<uint8_t> map;  // what the server sends, set by the test before joining

    void TearDown() override {
        client.kill_now();
        if (peer)
            peer_stop(peer);
        program_fixture::TearDown();
    }
    // Starts the server and the client, which connects from the command line in the numeric
    // host form (16777343 is 127.0.0.1, lowest byte first).
    void launch(const peer_options& options = {}) {
        peer = peer_start(options);
        ASSERT_NE(peer, nullptr);
        std::string address = "-aos://16777343:" + std::to_string(peer_port(peer));
        ASSERT_TRUE(client.start(x.display, {address}));
        window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << client.output();
        ASSERT_TRUE(peer_wait_connected(peer, 30)) << client.output();
    }
    std::string log() { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    bool wait_log(const std::string& text, double seconds = 20) {
        return harness_wait_for([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    // A key pressed and released (or held, or let go) in the window.
    void key(const std::string& name, const char* how = "key") {
        harness_xdotool(x.display, std::string(how) + " --window " + std::to_string(window) + " " + name);
    }
    // The whole join up to the server's state data; waits until the client has taken it.
    void join_until_state(const peer_join_script& script = {}) {
        ASSERT_TRUE(peer_run_join(peer, map, script)) << client.output();
        ASSERT_TRUE(wait_log("map data was")) << log();
    }
    // Team and weapon through the menus; gives the join request.
    peer_packet choose(const char* team_key, const char* weapon_key) {
        size_t from = peer_packets(peer).size();
        key(team_key);
        if (weapon_key) {
            pause(0.3);
            key(weapon_key);
        }
        peer_packet join{};
        EXPECT_TRUE(peer_wait_packet(peer, ID_EXISTING_PLAYER, 10, &join, from)) << log();
        return join;
    }
    // The server creates the local player (id 0, a rifleman) at `spawn` (map coordinates);
    // gives the index of the first packet after. The default spot is on the flat map's floor.
    size_t create_local(uint8_t team, const float spawn[3] = nullptr) {
        peer_player me;
        me.id = 0;
        me.team = team;
        me.weapon = 0;
        me.name = "DEV_CLIENT";
        const float floor_spot[3] = {256, 256, 62};
        size_t from = peer_packets(peer).size();
        peer_send_create_player(peer, me, spawn ? spawn : floor_spot);
        EXPECT_TRUE(peer_wait_sent(peer, 5));
        return from;
    }
    // Waits until the client has sent a packet of `id` since index `from` and then none for
    // `quiet` seconds: standing still sends no more positions, a view at rest no more
    // orientations. False when they keep coming for `seconds`.
    bool wait_quiet(uint8_t id, size_t from, double quiet, double seconds = 30) {
        return harness_wait_for(
            [&] {
                double last = -1;
                for (const peer_packet& p : peer_packets(peer, from))
                    if (p.id == id)
                        last = p.time;
                return last >= 0 && peer_time(peer) - last > quiet;
            },
            seconds);
    }
    size_t count_ids(size_t from, std::initializer_list<uint8_t> ids, double after = -1) {
        size_t n = 0;
        for (const peer_packet& p : peer_packets(peer, from))
            for (uint8_t id : ids)
                if (p.id == id && p.time >= after)
                    n++;
        return n;
    }
};
