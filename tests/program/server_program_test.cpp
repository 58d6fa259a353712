// The real client against the real practice server, which runs on a thread of this test on
// 127.0.0.1 with a free port: the client downloads the map, joins a team from the menus and
// its chat line comes back through the server; and it plays on while a hostile client
// beside it sends malformed and out-of-range packets and then floods.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "game/match.h"
#include "game/player.h"
#include "harness.h"
#include "mapgen.h"
#include "net/packets.h"
#include "server.h"
#include "server_net.h"
#include "server_thread.h"
#include "test_util.h"
#include "ui/ping.h"
#include "world/world.h"

namespace {

struct ServerProgramTest : program_fixture {
    server_thread server;
    std::unique_ptr<server_state>& s = server.state;
    std::mutex& server_lock = server.lock;
    unsigned long window = 0;

    void SetUp() override {
        program_fixture::SetUp();
        world_store_init(s->world);
        const std::vector<uint8_t> vxl = mapgen_vxl("hills");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(s->world, vxl.data(), vxl.size());
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }
    void TearDown() override {
        client.kill_now();
        server.stop();
        program_fixture::TearDown();
    }
    std::string log() { return test_read_text(client.dir + "/logs/" + harness_todays_log_name()); }
    bool wait_log(const std::string& text, double seconds = 30) {
        return harness_wait_for([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    void key(const std::string& args) {
        harness_xdotool(x.display, "key --window " + std::to_string(window) + " " + args);
    }
    std::chrono::steady_clock::time_point started;
    double since_start() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    void join_blue() {
        started = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.start(x.display, {"-aos://127.0.0.1:" + std::to_string(server_net_port(*s))}));
        window = harness_wait_window(x.display, "Gravelhorn", 60);
        ASSERT_NE(window, 0u) << client.output();
        ASSERT_TRUE(wait_log("map data was")) << log();
        // The team menu, then the weapon menu: the first team, the rifle.
        key("1");
        key("1");
        ASSERT_TRUE(wait_log("joined the Blue team")) << log();
    }
    void chat(const std::string& text) {
        key("t");
        harness_xdotool(x.display, "type --window " + std::to_string(window) + " '" + text + "'");
        key("Return");
    }
    bool client_running() {
        int status = 0;
        return client.pid > 0 && waitpid(client.pid, &status, WNOHANG) == 0;
    }
};

// A client written to misbehave: an ENet host of this thread that joins the game like any
// client and then sends what it likes.
struct hostile_client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false, disconnected = false;
    std::vector<std::vector<uint8_t>> received;
    ~hostile_client() {
        if (host)
            enet_host_destroy(host);
    }
    bool connect(uint16_t port) {
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!host)
            return false;
        enet_host_compress_with_range_coder(host);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        peer = enet_host_connect(host, &address, 1, 3);
        return peer != nullptr;
    }
    void service(int milliseconds = 0) {
        ENetEvent e;
        while (host && enet_host_service(host, &e, static_cast<enet_uint32>(milliseconds)) > 0) {
            milliseconds = 0;
            if (e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if (e.type == ENET_EVENT_TYPE_DISCONNECT)
                disconnected = true;
            else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    }
    // Services until `done` holds or the seconds pass.
    template <typename F>
    bool until(F&& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            service(5);
        return done();
    }
    const std::vector<uint8_t>* find(uint8_t id) const {
        for (const std::vector<uint8_t>& p : received)
            if (!p.empty() && p[0] == id)
                return &p;
        return nullptr;
    }
    void send(const std::vector<uint8_t>& packet) {
        if (disconnected || packet.empty())
            return;
        enet_peer_send(peer, 0, enet_packet_create(packet.data(), packet.size(), ENET_PACKET_FLAG_RELIABLE));
    }
};

template <typename P>
std::vector<uint8_t> packet_of(uint8_t id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
    std::vector<uint8_t> out{id};
    writer(record, out);
    return out;
}

// Packets a well-formed client never sends: every field at or past the ends of its range,
// lengths cut short or run long, numbers that are no numbers.
std::vector<std::vector<uint8_t>> crafted_packets(uint8_t me) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::vector<uint8_t>> out;
    for (const float v : {nan, inf, -inf, 1e30f, -1.0f, 512.0f, 100000.0f}) {
        out.push_back(packet_of(PACKET_POSITION_DATA, PacketPositionData{{v, 256, 30}}, write_PacketPositionData));
        out.push_back(packet_of(PACKET_POSITION_DATA, PacketPositionData{{256, 256, v}}, write_PacketPositionData));
        out.push_back(
            packet_of(PACKET_ORIENTATION_DATA, PacketOrientationData{{v, v, 0}}, write_PacketOrientationData));
        out.push_back(packet_of(PACKET_GRENADE, PacketGrenade{me, v, {v, 256, 30}, {v, v, v}}, write_PacketGrenade));
    }
    out.push_back(packet_of(PACKET_ORIENTATION_DATA, PacketOrientationData{{0, 0, 0}}, write_PacketOrientationData));
    for (const int32_t c : {-1, 512, 64, 63, 1 << 30, -(1 << 30)}) {
        for (uint8_t action = 0; action < 5; action++)
            out.push_back(
                packet_of(PACKET_BLOCK_ACTION, PacketBlockAction{me, action, {c, 256, 30}}, write_PacketBlockAction));
        out.push_back(packet_of(PACKET_BLOCK_ACTION, PacketBlockAction{me, 0, {256, 256, c}}, write_PacketBlockAction));
        out.push_back(packet_of(PACKET_BLOCK_LINE, PacketBlockLine{me, {0, 0, 0}, {c, c, c}}, write_PacketBlockLine));
    }
    out.push_back(packet_of(PACKET_BLOCK_LINE, PacketBlockLine{me, {0, 0, 0}, {511, 511, 63}}, write_PacketBlockLine));
    for (const uint8_t v : {uint8_t{3}, uint8_t{9}, uint8_t{200}, uint8_t{255}}) {
        out.push_back({PACKET_HIT, v, 0});
        out.push_back({PACKET_HIT, 0, v});
        out.push_back({PACKET_SET_TOOL, me, v});
        out.push_back({PACKET_CHANGE_TEAM, me, v});
        out.push_back({PACKET_CHANGE_WEAPON, me, v});
        out.push_back({PACKET_INPUT_DATA, v, 0xFF});
        out.push_back({PACKET_WEAPON_INPUT, v, 0xFF});
        out.push_back({PACKET_WEAPON_RELOAD, me, v, v});
        out.push_back({PACKET_CHAT_MESSAGE, me, v, 'x', 0});
        out.push_back({PACKET_SET_COLOR, v, 1, 2, 3});
        PacketExistingPlayer e{};
        e.player_id = v;
        e.team = v;
        e.weapon = v;
        e.tool = v;
        std::snprintf(e.name, sizeof e.name, "Hostile");
        out.push_back(packet_of(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer));
    }
    // A chat line with no end, far longer than any line, full of control bytes.
    std::vector<uint8_t> chat{PACKET_CHAT_MESSAGE, me, 0};
    for (int i = 0; i < 3000; i++)
        chat.push_back(static_cast<uint8_t>(i % 32));
    out.push_back(chat);
    // Every packet id, with nothing after it, and with one byte too few of a real packet.
    for (int id = 0; id < 256; id++)
        out.push_back({static_cast<uint8_t>(id)});
    const size_t whole = out.size();
    for (size_t i = 0; i < whole; i++)
        if (out[i].size() > 1)
            out.push_back(std::vector<uint8_t>(out[i].begin(), out[i].end() - 1));
    // A handshake and a version out of turn.
    out.push_back({PACKET_HANDSHAKE_RETURN, 1, 2, 3, 4});
    out.push_back({PACKET_VERSION_SEND, 'X', 255, 255, 255, 'o', 's'});
    out.push_back({PACKET_MAP_CACHED, 7});
    return out;
}

TEST_F(ServerProgramTest, ClientDownloadsJoinsAndChats) {
    ASSERT_NO_FATAL_FAILURE(join_blue());
    EXPECT_NE(log().find("map name: hills"), std::string::npos) << log();
    chat("hello server");
    EXPECT_TRUE(wait_log("(Blue): hello server")) << log();
    // Closing the window ends the program, also once the search for LAN servers is over and
    // its worker waits for work.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, PING_LAN_WINDOW + 1.0 - since_start())));
    ASSERT_TRUE(harness_close_window(x.display, window));
    ASSERT_TRUE(client.wait(20)) << "the client did not end: " << client.output();
    EXPECT_EQ(client.exit_status, 0) << client.output();
}

TEST_F(ServerProgramTest, AHostileClientCrashesNeitherTheServerNorTheClientBesideIt) {
    harness_set_config_value(client.dir, "xres", "400");
    harness_set_config_value(client.dir, "yres", "300");
    ASSERT_NO_FATAL_FAILURE(join_blue());
    int player = -1;
    {
        std::lock_guard lock(server_lock);
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (s->clients[id].stage == STAGE_PLAYING)
                player = id;
    }
    ASSERT_GE(player, 0);

    ASSERT_EQ(enet_initialize(), 0);
    hostile_client h;
    ASSERT_TRUE(h.connect(server_net_port(*s)));
    ASSERT_TRUE(h.until([&] { return h.find(PACKET_HANDSHAKE_INIT) != nullptr; }, 10));
    // Garbage before the handshake is answered, then the handshake and the cached map, so the
    // game's own rules see what follows.
    for (const std::vector<uint8_t>& p : crafted_packets(0))
        if (p[0] == PACKET_HANDSHAKE_RETURN || p[0] == PACKET_VERSION_SEND || p[0] == PACKET_MAP_CACHED)
            h.send(p);
    std::vector<uint8_t> answer = *h.find(PACKET_HANDSHAKE_INIT);
    answer[0] = PACKET_HANDSHAKE_RETURN;
    h.send(answer);
    h.send({PACKET_MAP_CACHED, 1});
    ASSERT_TRUE(h.until([&] { return h.find(PACKET_STATE_DATA) != nullptr || h.disconnected; }, 10));
    ASSERT_FALSE(h.disconnected);
    PacketStateData state;
    ASSERT_TRUE(read_PacketStateData(std::span(*h.find(PACKET_STATE_DATA)).subspan(1), state));
    PacketExistingPlayer e{};
    e.player_id = state.player_id;
    e.team = 1;
    std::snprintf(e.name, sizeof e.name, "Hostile");
    h.send(packet_of(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer));
    // While the hostile client waits it is serviced, so that its packets go out.
    auto logged = [&](const std::string& text) {
        return h.until([&] { return log().find(text) != std::string::npos; }, 30);
    };
    ASSERT_TRUE(logged("Hostile joined the Green team")) << log();

    // The crafted packets, then mutations of them and packets of random bytes, a few hundred
    // a second, which is within the flood limit; some datagrams that are not ENet at all go
    // to the game port meanwhile.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_net_port(*s));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 random(2024);
    std::vector<std::vector<uint8_t>> packets = crafted_packets(state.player_id);
    const size_t crafted = packets.size();
    for (int i = 0; i < 600; i++) {
        std::vector<uint8_t> p = packets[random() % crafted];
        for (int flips = static_cast<int>(random() % 4); flips > 0; flips--)
            p[random() % p.size()] = static_cast<uint8_t>(random());
        packets.push_back(p);
        std::vector<uint8_t> junk(1 + random() % 40);
        for (uint8_t& b : junk)
            b = static_cast<uint8_t>(random());
        packets.push_back(junk);
    }
    for (size_t i = 0; i < packets.size() && !h.disconnected; i++) {
        h.send(packets[i]);
        if (i % 50 == 49) {
            std::vector<uint8_t> datagram(random() % 64);
            for (uint8_t& b : datagram)
                b = static_cast<uint8_t>(random());
            sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            h.service();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    close(raw);
    h.until([] { return false; }, 1);
    // What a rule cannot use it drops; the sender is not cut off for it.
    EXPECT_FALSE(h.disconnected);

    // The client beside it plays on: still connected, it walks and its chat comes back.
    ASSERT_TRUE(client_running()) << client.output();
    float before[3], after[3];
    {
        std::lock_guard lock(server_lock);
        ASSERT_EQ(s->clients[player].stage, STAGE_PLAYING);
        packet_position_from_world(s->players[player].pos, before);
    }
    harness_xdotool(x.display, "keydown --window " + std::to_string(window) + " w");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    harness_xdotool(x.display, "keyup --window " + std::to_string(window) + " w");
    EXPECT_TRUE(h.until(
        [&] {
            std::lock_guard lock(server_lock);
            packet_position_from_world(s->players[player].pos, after);
            return std::hypot(after[0] - before[0], after[1] - before[1]) > 1;
        },
        10))
        << "the walk never reached the server";
    chat("still here");
    EXPECT_TRUE(logged("(Blue): still here")) << log();

    // A flood: the hostile client is dropped, the other one stays.
    for (int i = 0; i < 2000 && !h.disconnected; i++)
        h.send({PACKET_ORIENTATION_DATA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F});
    EXPECT_TRUE(h.until([&] { return h.disconnected; }, 20)) << "the flooding client was not dropped";
    EXPECT_TRUE(client_running()) << client.output();
    {
        std::lock_guard lock(server_lock);
        EXPECT_EQ(s->clients[player].stage, STAGE_PLAYING);
    }
    chat("after the flood");
    EXPECT_TRUE(wait_log("(Blue): after the flood")) << log();
}

}  // namespace

namespace {

// A cheating client beside a real one: it joins without downloading the map, fires nothing,
// asks for destroys far away under the hills and for hits on the real player from across the
// map, and reports itself next to him. The server confirms none of it, and the real client
// plays on.
TEST_F(ServerProgramTest, ACheatingClientGetsNothingConfirmedWhileARealOnePlaysOn) {
    ASSERT_NO_FATAL_FAILURE(join_blue());
    int player = -1;
    float player_pos[3] = {};
    {
        std::lock_guard lock(server_lock);
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (s->clients[id].stage == STAGE_PLAYING)
                player = id;
        ASSERT_GE(player, 0);
        packet_position_from_world(s->players[player].pos, player_pos);
    }

    ASSERT_EQ(enet_initialize(), 0);
    hostile_client h;
    ASSERT_TRUE(h.connect(server_net_port(*s)));
    ASSERT_TRUE(h.until([&] { return h.find(PACKET_HANDSHAKE_INIT) != nullptr; }, 10));
    std::vector<uint8_t> answer = *h.find(PACKET_HANDSHAKE_INIT);
    answer[0] = PACKET_HANDSHAKE_RETURN;
    h.send(answer);
    h.send({PACKET_MAP_CACHED, 1});  // "cached": no download at all
    ASSERT_TRUE(h.until([&] { return h.find(PACKET_STATE_DATA) != nullptr || h.disconnected; }, 10));
    ASSERT_FALSE(h.disconnected);
    PacketStateData state;
    ASSERT_TRUE(read_PacketStateData(std::span(*h.find(PACKET_STATE_DATA)).subspan(1), state));
    const uint8_t me = state.player_id;
    PacketExistingPlayer e{};
    e.player_id = me;
    e.team = 1;
    e.weapon = WEAPON_RIFLE;
    e.tool = TOOL_GUN;
    std::snprintf(e.name, sizeof e.name, "Cheater");
    h.send(packet_of(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer));
    ASSERT_TRUE(h.until([&] { return log().find("Cheater joined the Green team") != std::string::npos; }, 30)) << log();
    float spawn[3];
    std::vector<std::array<int32_t, 3>> cells;
    {
        std::lock_guard lock(server_lock);
        packet_position_from_world(s->players[me].pos, spawn);
        for (int32_t cx = 300; cx < 340; cx += 2) {
            const int32_t z = std::min(server_ground_level(*s, cx, 256) + 3, 61);
            if (world_clip_solid(s->world, cx, 256, z))
                cells.push_back({cx, 256, z});
        }
    }
    ASSERT_FALSE(cells.empty());
    const size_t heard_before = h.received.size();
    for (const auto& c : cells) {
        h.send(packet_of(PACKET_BLOCK_ACTION, PacketBlockAction{me, 1, {c[0], c[1], c[2]}}, write_PacketBlockAction));
        h.send({PACKET_HIT, static_cast<uint8_t>(player), SERVER_HIT_HEAD});
        h.service(20);
    }
    const float next_to_him[3] = {player_pos[0] + 1, player_pos[1], player_pos[2]};
    h.send(packet_of(PACKET_POSITION_DATA, PacketPositionData{{next_to_him[0], next_to_him[1], next_to_him[2]}},
                     write_PacketPositionData));
    ASSERT_TRUE(h.until(
        [&] {
            for (size_t i = heard_before; i < h.received.size(); i++)
                if (h.received[i][0] == PACKET_POSITION_DATA)
                    return true;
            return false;
        },
        10))
        << "the teleport was not corrected";
    for (size_t i = heard_before; i < h.received.size(); i++) {
        EXPECT_NE(h.received[i][0], PACKET_BLOCK_ACTION) << "a destroy was confirmed";
        EXPECT_NE(h.received[i][0], PACKET_KILL_ACTION) << "a hit killed";
    }
    {
        std::lock_guard lock(server_lock);
        EXPECT_EQ(s->clients[player].health, SERVER_HEALTH_MAX);
        EXPECT_TRUE(s->players[player].alive);
        for (const auto& c : cells)
            EXPECT_TRUE(world_clip_solid(s->world, c[0], c[1], c[2])) << c[0];
        float now_at[3];
        packet_position_from_world(s->players[me].pos, now_at);
        EXPECT_GT(std::hypot(now_at[0] - player_pos[0], now_at[1] - player_pos[1]), 100) << "the teleport held";
    }

    // The real client plays on: it walks, and its chat comes back.
    ASSERT_TRUE(client_running()) << client.output();
    float before[3], after[3];
    {
        std::lock_guard lock(server_lock);
        packet_position_from_world(s->players[player].pos, before);
    }
    harness_xdotool(x.display, "keydown --window " + std::to_string(window) + " w");
    EXPECT_TRUE(h.until(
        [&] {
            std::lock_guard lock(server_lock);
            packet_position_from_world(s->players[player].pos, after);
            return std::hypot(after[0] - before[0], after[1] - before[1]) > 1;
        },
        10))
        << "the walk never reached the server";
    harness_xdotool(x.display, "keyup --window " + std::to_string(window) + " w");
    chat("fair play");
    EXPECT_TRUE(h.until([&] { return log().find("(Blue): fair play") != std::string::npos; }, 30)) << log();
}

}  // namespace
