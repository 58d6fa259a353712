// The real client against the scripted server: joining, the map cache, version fallback,
// the replies, disconnect reasons, messages in the log file, the send-rate rules and a server
// that sends garbage.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "peer_game.h"
#include "world/map.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s, bool nul) {
    std::vector<uint8_t> v(s.begin(), s.end());
    if (nul)
        v.push_back(0);
    return v;
}

struct NetworkProgramTest : peer_game_fixture {
    void SetUp() override {
        peer_game_fixture::SetUp();
        // The flat map: a player standing on its floor has nowhere to fall.
        ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", map));
    }
    // A new run-folder copy for a second client in the same test.
    void fresh_client_folder() {
        client.dir = harness_copy_run_folder();
        ASSERT_FALSE(client.dir.empty());
    }
    bool running() { return client.pid > 0 && kill(client.pid, 0) == 0; }
    bool still_connected() {
        auto connections = peer_connections(peer);
        return !connections.empty() && connections.back().accepted && connections.back().end_time < 0;
    }
    // The server refuses version 3 (taking in the client's acknowledgement at once or late);
    // the client connects with version 4 and joins.
    void expect_version_fallback(bool late_ack) {
        peer_options options;
        options.accept_version_3 = false;
        options.late_refusal_ack = late_ack;
        launch(options);
        auto connections = peer_connections(peer);
        ASSERT_GE(connections.size(), 2u);
        EXPECT_EQ(connections[0].version, 3u);
        EXPECT_FALSE(connections[0].accepted);
        EXPECT_EQ(connections.back().version, 4u);
        EXPECT_TRUE(connections.back().accepted);
        EXPECT_TRUE(wait_log("server disconnected! reason: Wrong protocol")) << log();
        EXPECT_TRUE(wait_log("Connection to aos://16777343:" + std::to_string(peer_port(peer)) + " successful"))
            << log();
        join_until_state();
        std::string text = log();
        size_t refusals = 0;
        for (size_t at = text.find("server disconnected!"); at != std::string::npos;
             at = text.find("server disconnected!", at + 1))
            refusals++;
        EXPECT_EQ(refusals, 1u) << text;
    }
};

TEST_F(NetworkProgramTest, JoinsAnswersTheServerAndSendsTheExactJoinRequest) {
    launch();
    join_until_state();
    auto packets = peer_packets(peer);
    auto find = [&](uint8_t id) -> const peer_packet* {
        for (const peer_packet& p : packets)
            if (p.id == id)
                return &p;
        return nullptr;
    };
    const peer_packet* handshake = find(ID_HANDSHAKE_RETURN);
    ASSERT_NE(handshake, nullptr);
    EXPECT_EQ(handshake->payload, (std::vector<uint8_t>{0x47, 0x48, 0x01, 0x02}));
    const peer_packet* version = find(ID_VERSION_SEND);
    ASSERT_NE(version, nullptr);
    std::vector<uint8_t> expected = {71, 0, 1, 5};
    for (uint8_t b : bytes_of("Gravelhorn (Windows) 04df7d5", false))
        expected.push_back(b);
    EXPECT_EQ(version->payload, expected);
    EXPECT_EQ(version->payload.size(), 32u);
    const peer_packet* ext = find(ID_EXT_INFO);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->payload, (std::vector<uint8_t>{4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
    const peer_packet* cached = find(ID_MAP_CACHED);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->payload, (std::vector<uint8_t>{0})) << "no such map in the cache";
    std::string text = log();
    EXPECT_NE(text.find("Connecting to 127.0.0.1 at port " + std::to_string(peer_port(peer))), std::string::npos);
    EXPECT_NE(text.find("map name: test map"), std::string::npos);
    EXPECT_NE(text.find("Server supports the following extensions:"), std::string::npos);

    // Key 1 picks the first team, then key 2 the submachine gun.
    peer_packet join = choose("1", "2");
    std::vector<uint8_t> want = {0, 0, 1, 2, 0, 0, 0, 0, 111, 111, 111};
    for (uint8_t b : bytes_of("DEV_CLIENT", true))
        want.push_back(b);
    EXPECT_EQ(join.payload, want);

    // Once created, the client is logged in and announces its state: the held gun first.
    size_t from = create_local(0);
    peer_packet tool{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 10, &tool, from)) << log();
    EXPECT_EQ(tool.payload, (std::vector<uint8_t>{0, 2}));
    EXPECT_TRUE(wait_log("DEV_CLIENT joined the Blue team"));
}

TEST_F(NetworkProgramTest, CachedMapIsAnnouncedAndUsed) {
    uint32_t crc = peer_crc32(map);
    char name[64];
    snprintf(name, sizeof name, "/cache/%02X%02X%02X%02X.vxl", crc & 255, crc >> 8 & 255, crc >> 16 & 255, crc >> 24);
    fs::create_directories(client.dir + "/cache");
    {
        FILE* f = fopen((client.dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(map.data(), 1, map.size(), f);
        fclose(f);
    }
    launch();
    join_until_state();
    peer_packet cached{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_MAP_CACHED, 5, &cached));
    EXPECT_EQ(cached.payload, (std::vector<uint8_t>{1}));
    EXPECT_NE(log().find(std::string(name + 1)), std::string::npos) << log();
    // The game goes on from the cached map.
    choose("3", nullptr);
    EXPECT_TRUE(still_connected());
}

TEST_F(NetworkProgramTest, RefusedVersion3IsRetriedWithVersion4) {
    expect_version_fallback(false);
}

// A server slow to take in our acknowledgement of its refusal repeats the refusal while
// the version 4 attempt is under way; the repeat must not end that attempt.
TEST_F(NetworkProgramTest, RepeatedRefusalDoesNotEndTheRetry) {
    expect_version_fallback(true);
}

TEST_F(NetworkProgramTest, DisconnectReasonsAreShownAndTheClientStaysUp) {
    const struct {
        const char* custom;  // sent as a system line from player 255 first, if any
        const char* reason;
    } cases[] = {{nullptr, "Kicked"}, {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"}};
    bool first = true;
    for (const auto& c : cases) {
        if (!first) {
            client.kill_now();
            peer_stop(peer);
            peer = nullptr;
            harness_remove_folder(client.dir);
            fresh_client_folder();
        }
        first = false;
        launch();
        join_until_state();
        // Past the first second: a drop within it would be taken as a refused version.
        ASSERT_TRUE(wait_log("successful")) << log();
        if (c.custom)
            peer_send_chat(peer, 255, 2, c.custom);
        peer_disconnect(peer, 10);
        EXPECT_TRUE(wait_log(std::string("server disconnected! reason: ") + c.reason)) << log();
        pause(1.0);
        EXPECT_TRUE(running()) << "back on the server list, not ended";
        EXPECT_EQ(peer_connections(peer).size(), 1u) << "no reconnection";
    }
}

TEST_F(NetworkProgramTest, ChatAndEventLinesReachTheLogFile) {
    launch();
    join_until_state();
    choose("1", "1");
    create_local(0);
    peer_player bob;
    bob.id = 1;
    bob.team = 1;
    bob.name = "Bob";
    peer_send_existing_player(peer, bob);
    peer_send_chat(peer, 1, 0, "hello from bob");
    peer_send_chat(peer, 1, 1, "team words");
    peer_send_intel_pickup(peer, 1);
    peer_send_kill(peer, 0, 1, 1, 5);
    peer_send_player_left(peer, 1);
    EXPECT_TRUE(wait_log("Bob joined the Green team")) << log();
    EXPECT_TRUE(wait_log("Bob (Green): hello from bob"));
    EXPECT_TRUE(wait_log("Bob (Green): team words"));
    EXPECT_TRUE(wait_log("Bob has the Blue Intel"));
    EXPECT_TRUE(wait_log("Bob disconnected"));
    // The kill feed is an area of its own that the log file does not record.
    EXPECT_EQ(log().find("Bob killed DEV_CLIENT"), std::string::npos);
}

TEST_F(NetworkProgramTest, SendRatesStayWithinTheirLimits) {
    launch();
    join_until_state();
    choose("1", "1");
    size_t from = create_local(0);
    ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 10, nullptr, from)) << log();
    // Settled on the floor: from here on standing still sends no position.
    ASSERT_TRUE(wait_quiet(ID_POSITION, from, 2.0)) << log();
    size_t still_from = peer_packets(peer).size();
    for (int i = 0; i < 20; i++) {
        harness_xdotool(x.display, "mousemove_relative -- 15 3");
        pause(0.05);
    }
    pause(1.5);
    auto packets = peer_packets(peer, still_from);
    size_t positions = 0;
    for (const peer_packet& p : packets)
        positions += p.id == ID_POSITION;
    EXPECT_EQ(positions, 0u);
    // Orientation: never more than 120 in any second.
    std::vector<double> times;
    for (const peer_packet& p : peer_packets(peer, from))
        if (p.id == ID_ORIENTATION)
            times.push_back(p.time);
    for (size_t i = 0; i < times.size(); i++) {
        size_t in_second = 0;
        for (size_t j = i; j < times.size() && times[j] < times[i] + 1.0; j++)
            in_second++;
        EXPECT_LE(in_second, 121u) << "at " << times[i];
    }
}

TEST_F(NetworkProgramTest, SpectatorsAndTheDeadSendNoPlayerState) {
    launch();
    join_until_state();
    peer_packet join = choose("3", nullptr);
    EXPECT_EQ(join.payload[1], 255) << "the spectator team";
    EXPECT_EQ(join.payload[2], 0) << "no weapon";
    size_t from = create_local(255);
    for (const char* k : {"w", "1", "space"})
        key(k);
    harness_xdotool(x.display, "mousemove_relative -- 40 10");
    pause(2.0);
    EXPECT_EQ(count_ids(from, {ID_POSITION, ID_ORIENTATION, ID_INPUT, ID_WEAPON_INPUT, ID_SET_TOOL}), 0u);

    // Now on a team, then killed: alive it sends, dead it does not.
    from = create_local(0);
    ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 10, nullptr, from)) << log();
    peer_send_kill(peer, 0, 0, 4, 5);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    pause(0.5);
    size_t dead_from = peer_packets(peer).size();
    // Changes the living would report: a new tool and a new position from the server.
    peer_send_set_tool(peer, 0, 3);
    const float moved[3] = {100, 100, 62};
    peer_send_position(peer, moved);
    harness_xdotool(x.display, "mousemove_relative -- 40 10");
    key("2");
    pause(2.0);
    EXPECT_EQ(count_ids(dead_from, {ID_POSITION, ID_ORIENTATION, ID_INPUT, ID_WEAPON_INPUT, ID_SET_TOOL}), 0u);
}

TEST_F(NetworkProgramTest, GarbageFromTheServerNeverEndsTheClient) {
    launch();
    join_until_state();
    // Every id, empty and one byte long, and ids nobody knows.
    for (int id = 0; id < 70; id++) {
        peer_send(peer, static_cast<uint8_t>(id), {});
        const uint8_t one[1] = {0xFF};
        peer_send(peer, static_cast<uint8_t>(id), one);
    }
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint8_t id : {99, 200, 255})
        peer_send(peer, id, junk);
    // A map announced at 4 GiB, made of bytes that are not zlib.
    peer_send(peer, 18, peer_bytes().u32(0xFFFFFFFF).data);
    std::vector<uint8_t> noise(50000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    peer_send_map_chunks(peer, noise, 4096);
    peer_send_state_ctf(peer, peer_state{}, peer_ctf{});
    // A zlib stream that inflates far beyond the largest possible map.
    std::vector<uint8_t> bomb = peer_compress(std::vector<uint8_t>(80u << 20, 0));
    peer_send_map_start_short(peer, static_cast<uint32_t>(bomb.size()));
    peer_send_map_chunks(peer, bomb, 8192);
    peer_send_state_ctf(peer, peer_state{}, peer_ctf{});
    // And the client still listens.
    peer_send_chat(peer, 9, 0, "still here");
    EXPECT_TRUE(wait_log(": still here", 60)) << log();
    EXPECT_TRUE(running());
    EXPECT_TRUE(still_connected());
    std::string text = log();
    EXPECT_NE(text.find("Invalid packet id 99, length: 8"), std::string::npos);
    EXPECT_NE(text.find("Unexpected ShortPlayerDataPacket"), std::string::npos);
}

}  // namespace

TEST_F(NetworkProgramTest, ServerBlockEditsChangeTheMapAndUnsupportedPartsFall) {
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/bridge.vxl", map));
    launch();
    join_until_state();
    choose("1", "1");
    create_local(0);
    // Cut both pillars at world height 3 (map z 60): the deck and the pillars above the cuts
    // lose their way to the ground and fall; the stumps below stay.
    peer_send_block_action(peer, 0, 1, 248, 256, 60);
    peer_send_block_action(peer, 0, 1, 264, 256, 60);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    pause(2);
    ASSERT_TRUE(running()) << client.output();
    key("F9");
    std::string saved;
    ASSERT_TRUE(harness_wait_for(
        [&] {
            auto names = harness_list_dir(client.dir + "/vxl");
            if (names.empty())
                return false;
            saved = client.dir + "/vxl/" + names.back();
            return wait_log("Saved map as vxl/", 0.1);
        },
        20))
        << log();
    std::vector<uint8_t> bytes;
    map_store after{};
    ASSERT_TRUE(harness_wait_for(
        [&] { return peer_read_file(saved, bytes) && map_create(&after, 512, 512, 64, bytes.data(), bytes.size()); },
        10));
    struct {
        int x, y, z;
        bool solid;
    } cells[] = {
        {248, 256, 62, true},  {248, 256, 61, true},  {264, 256, 61, true},   // stumps at heights 1 and 2
        {248, 256, 60, false}, {264, 256, 60, false},                         // the cuts
        {248, 256, 55, false}, {264, 256, 53, false},                         // pillar parts above them
        {256, 256, 51, false}, {250, 255, 51, false}, {262, 257, 51, false},  // the deck
        {100, 100, 63, true},                                                 // the ground
    };
    for (auto& c : cells)
        EXPECT_EQ(map_is_solid(&after, c.x, c.y, c.z), c.solid) << c.x << "," << c.y << "," << c.z;
    map_free(&after);
}

TEST_F(NetworkProgramTest, QuittingToTheServerListEndsTheConnection) {
    launch();
    join_until_state();
    choose("1", "1");
    create_local(0);
    pause(0.5);
    key("Escape");
    pause(0.3);
    key("y");
    EXPECT_TRUE(peer_wait_disconnected(peer, 10)) << log();
    EXPECT_TRUE(harness_wait_for([&] { return harness_window_name(x.display, window) == "Gravelhorn v0.1.5"; }, 10))
        << harness_window_name(x.display, window);
    EXPECT_TRUE(running());
    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(30));
    EXPECT_EQ(client.exit_status, 0) << client.output();
}
