// Demos end to end: a scripted game against the test peer is recorded, played back headless
// and compared with the live game at every keyframe and at the end (the map's CRC-32, the
// player table, the message log); seeking lands where playing lands.
#ifdef GH_HAVE_TEST_PEER
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "game/demo.h"
#include "game/session.h"
#include "mapgen.h"
#include "net/demo_file.h"
#include "network_fixture.h"
#include "peer/peer.h"
#include "test_util.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/world.h"

namespace {

// Taken before any fixture replaces it: the way packets reach the peer.
void (*const enet_send)(const uint8_t*, size_t) = network_transmit;

constexpr double FRAME = 1.0 / 64;  // exact in binary, so every time below is too

// What the game shows that a demo must reproduce.
struct game_capture {
    double time = 0;  // on the game clock
    uint32_t map_crc = 0;
    std::vector<std::string> players;
    std::vector<std::string> messages;
};

uint32_t world_crc() {
    std::shared_lock lock(world_map_lock());
    return demo_crc32(map_write_memory(&world_map()));
}

game_capture capture(double time) {
    game_capture c;
    c.time = time;
    c.map_crc = world_crc();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = match.players[id];
        char line[512];
        snprintf(line, sizeof line,
                 "%d %s team %d weapon %d tool %d alive %d connected %d score %d kills %d deaths %d "
                 "pos %.4f %.4f %.4f dir %.4f %.4f %.4f colour %d %d %d keys %d fire %d ammo %d/%d",
                 id, p.name, p.team, p.weapon, p.tool, p.alive, p.connected, p.score, p.kills, p.deaths, p.pos[0],
                 p.pos[1], p.pos[2], p.orientation[0], p.orientation[1], p.orientation[2], p.block_color[0],
                 p.block_color[1], p.block_color[2], p.input_keys, p.fire_input, p.ammo, p.ammo_reserve);
        c.players.push_back(line);
    }
    for (int a = 0; a < 2; a++)
        for (int i = 1; i < MESSAGE_LINES; i++) {
            const message_area& area = match.message_log[a];
            char line[MESSAGE_LINE_SIZE + 64];
            snprintf(line, sizeof line, "%d.%d %s colour %06X at %.6f", a, i, area.text[i], area.color[i],
                     area.time[i]);
            c.messages.push_back(line);
        }
    c.messages.push_back(std::string("centre ") + match.message_centre.text);
    char stock[96];
    snprintf(stock, sizeof stock, "local %d stock %d %d %d %d %d score %d:%d", match.local_player_id,
             match.local.health, match.local.blocks, match.local.grenades, match.local.ammo,
             match.local.ammo_reserve, match.game_state.score[0], match.game_state.score[1]);
    c.messages.push_back(stock);
    return c;
}

void expect_same(const game_capture& live, const game_capture& played, const std::string& where) {
    EXPECT_EQ(live.map_crc, played.map_crc) << where;
    ASSERT_EQ(live.players.size(), played.players.size()) << where;
    for (size_t i = 0; i < live.players.size(); i++)
        EXPECT_EQ(live.players[i], played.players[i]) << where;
    ASSERT_EQ(live.messages.size(), played.messages.size()) << where;
    for (size_t i = 0; i < live.messages.size(); i++)
        EXPECT_EQ(live.messages[i], played.messages[i]) << where;
}

// The collapse worker's work, done here between frames so that live and played games
// settle in the same frame.
void settle_collapses() {
    std::vector<world_cell> cells;
    queue_drain(world_collapse_requests(), [&](const world_cell& c) { cells.push_back(c); });
    uint32_t generation = world_map_generation();
    for (const world_cell& c : cells)
        if (!world_collapse_mark(c, &generation))
            collapse_process(c, generation);
    // The groups that fell are for the render ticks, which this game has none of.
    queue_drain(collapse_results(), [](falling_group g) { falling_group_free(g); });
}

bool message_seen(int area, const char* text) {
    for (int i = 1; i < MESSAGE_LINES; i++)
        if (strstr(match.message_log[area].text[i], text))
            return true;
    return false;
}

struct DemoGameTest : NetworkFixture {
    temp_dir dir;
    test_peer* peer = nullptr;
    std::vector<game_capture> keyframes;  // the live game at each keyframe

    void SetUp() override {
        NetworkFixture::SetUp();
        static bool host_made = false;
        if (!host_made)
            network_init();
        host_made = true;
        network_transmit = enet_send;
        connection = {};
        collapse_init();
        settings.demo_record = 1;
        demo_record_set_folder(dir.path);
        net_test::clock_value() = 100.0;
        peer = peer_start();
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override {
        demo_play_close();
        demo_record_end();
        network_disconnect();
        peer_stop(peer);
        demo_record_set_folder("");
        NetworkFixture::TearDown();
    }

    // One frame of the live game: the network, the collapses, the recorder.
    void frame() {
        net_test::clock_value() += FRAME;
        network_update();
        settle_collapses();
        const int before = demo_record_keyframes();
        demo_record_frame(game_now());
        if (demo_record_keyframes() != before)
            keyframes.push_back(capture(game_now()));
    }
    // Frames until `done` holds (false after 10 s of real time).
    bool until(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void frames(double seconds, float walk = 0) {
        for (double t = 0; t < seconds; t += FRAME) {
            Player& me = match_local_player(match);
            me.pos[0] += walk;
            me.orientation[0] = std::cos(static_cast<float>(me.pos[0]));
            me.orientation[2] = std::sin(static_cast<float>(me.pos[0]));
            frame();
        }
    }

    // The scripted game; returns the demo's path and the live game at its end.
    std::string record_game(game_capture& end) {
        std::vector<uint8_t> vxl = mapgen_vxl("bridge");
        // The map comes within the second the connect waits for a refusal, as from a quick
        // server: the file is still named after the server joined.
        peer_join_script join;
        join.handshake = join.version = join.extensions = false;
        join.map.name = "bridge";
        bool sent = false;
        std::thread server([&] { sent = peer_run_join(peer, vxl, join); });
        const std::string address = "aos://127.0.0.1:" + std::to_string(peer_port(peer));
        EXPECT_TRUE(game_join(address.c_str(), "Peer game"));
        server.join();
        EXPECT_TRUE(sent);
        EXPECT_TRUE(until([] { return demo_recording() && !connection.transfer.loading; }));
        const std::string path = demo_record_path();
        EXPECT_TRUE(test_matches(path, "*/####-##-##_##-##-##_Peer_game.demo")) << path;

        const float spawn[3] = {256, 250, 40};
        peer_player me;
        me.id = 0, me.team = 0, me.name = "Watcher";
        peer_send_create_player(peer, me, spawn);
        peer_player bot;
        bot.id = 1, bot.team = 1, bot.name = "Bot";
        peer_send_create_player(peer, bot, spawn);
        peer_player ally;
        ally.id = 2, ally.team = 0, ally.name = "Ally";
        peer_send_existing_player(peer, ally);
        EXPECT_TRUE(until([] { return match.players[2].connected && match.players[0].alive; }));
        frames(3, 0.05f);

        peer_send_chat(peer, 1, 0, "good luck");
        EXPECT_TRUE(until([] { return message_seen(MESSAGE_AREA_CHAT, "good luck"); }));
        // Block changes: a build, a destroy, a line.
        peer_send_block_action(peer, 1, 0, 100, 100, 62);
        peer_send_block_action(peer, 1, 0, 100, 101, 62);
        peer_send_block_action(peer, 1, 1, 100, 100, 62);
        const int32_t a[3] = {120, 120, 62}, b[3] = {126, 120, 62};
        peer_send_block_line(peer, 2, a, b);
        EXPECT_TRUE(until([] { return world_is_solid(126, 1, 120); }));
        frames(9, -0.03f);  // past the first keyframe after the start

        peer_send_kill(peer, 1, 0, 0, 5);
        EXPECT_TRUE(until([] { return !match.players[1].alive; }));
        // The bridge's deck loses both pillars and falls.
        peer_send_block_action(peer, 1, 1, mapgen_bridge_pillar_a_x, mapgen_bridge_y, 60);
        peer_send_block_action(peer, 1, 1, mapgen_bridge_pillar_b_x, mapgen_bridge_y, 60);
        EXPECT_TRUE(until([] { return !world_is_solid(mapgen_bridge_pillar_a_x + 4, 63 - mapgen_bridge_deck_z, mapgen_bridge_y); }));
        frames(2);
        peer_send_intel_pickup(peer, 0);
        peer_send_intel_capture(peer, 0, false);
        EXPECT_TRUE(until([] { return match.game_state.score[0] == 1; }));
        frames(11, 0.02f);  // past another keyframe
        peer_send_chat(peer, 2, 1, "well played");
        EXPECT_TRUE(until([] { return message_seen(MESSAGE_AREA_CHAT, "well played"); }));
        frames(1);
        end = capture(game_now());
        demo_record_end();
        return path;
    }
};

}  // namespace

TEST_F(DemoGameTest, PlaybackMatchesTheLiveGameAtEveryKeyframeAndTheEnd) {
    game_capture live_end;
    const std::string path = record_game(live_end);
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(keyframes.size(), 3u);

    std::string error;
    ASSERT_TRUE(demo_play_open(path.c_str(), error)) << error;
    EXPECT_EQ(connection.connected, 0);
    size_t next = 0;
    game_capture at_t2;
    const double t2 = keyframes[1].time + 2.0;  // the game clock, as demo_play_clock runs
    bool have_t2 = false;
    for (int guard = 0; !demo_play_view().ended && guard < 100000; guard++) {
        if (guard > 0)
            demo_play_update(FRAME);
        settle_collapses();
        const double t = demo_play_clock();
        while (next < keyframes.size() && keyframes[next].time <= t) {
            EXPECT_EQ(keyframes[next].time, t);
            expect_same(keyframes[next], capture(t), "keyframe " + std::to_string(next));
            next++;
        }
        if (!have_t2 && t >= t2) {
            at_t2 = capture(t);
            have_t2 = true;
        }
    }
    EXPECT_EQ(next, keyframes.size());
    demo_playback_view view = demo_play_view();
    EXPECT_TRUE(view.ended);
    EXPECT_STREQ(view.message, "End of the demo");
    EXPECT_EQ(demo_play_clock(), live_end.time);
    expect_same(live_end, capture(demo_play_clock()), "end");
    ASSERT_TRUE(have_t2);

    // Seeking from the start to t2, and from later back to t2, lands where playing did.
    demo_play_seek(0);
    settle_collapses();
    const double start = demo_play_clock() - demo_play_view().time;
    demo_play_seek(at_t2.time - start);
    settle_collapses();
    expect_same(at_t2, capture(demo_play_clock()), "seek 0 -> t2");
    demo_play_seek(view.length - 1);
    settle_collapses();
    demo_play_seek(at_t2.time - start);
    settle_collapses();
    expect_same(at_t2, capture(demo_play_clock()), "seek t1 -> t2");
    EXPECT_FALSE(demo_play_view().ended);
}

TEST_F(DemoGameTest, ACutDemoPlaysToTheCutAndSaysSo) {
    game_capture live_end;
    const std::string path = record_game(live_end);
    ASSERT_FALSE(HasFailure());
    std::vector<unsigned char> bytes = test_read_bytes(path);
    ASSERT_GT(bytes.size(), 1000u);
    demo_file whole;
    std::string error;
    ASSERT_TRUE(demo_file_parse(bytes, whole, error)) << error;
    ASSERT_FALSE(whole.cut);
    // In the middle of a record half-way through.
    const demo_record_ref& half = whole.records[whole.records.size() / 2];
    bytes.resize(half.offset + half.length / 2);
    const std::string cut = dir.file("cut.demo");
    ASSERT_TRUE(file_write(cut.c_str(), bytes.data(), bytes.size()));

    ASSERT_TRUE(demo_play_open(cut.c_str(), error)) << error;
    const double length = demo_play_view().length;
    EXPECT_GT(length, 0);
    EXPECT_LT(length, live_end.time - 100.0);
    for (int guard = 0; !demo_play_view().ended && guard < 100000; guard++)
        demo_play_update(0.25);
    demo_playback_view view = demo_play_view();
    EXPECT_TRUE(view.ended);
    EXPECT_DOUBLE_EQ(view.time, length);
    EXPECT_TRUE(test_matches(view.message, "The demo is cut short at # s") ||
                test_matches(view.message, "The demo is cut short at ## s"))
        << view.message;
}
#endif
