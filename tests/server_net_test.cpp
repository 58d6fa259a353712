// The practice server over real ENet on 127.0.0.1: two client hosts in this process go
// through the handshake, download and inflate the map, join, and see each other's block
// action; a raw socket pings it and asks for the LAN answer.
#include <gtest/gtest.h>

#include <cJSON.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "base/log.h"
#include "game/match.h"
#include "game/player.h"
#include "mapgen.h"
#include "net/packets.h"
#include "server.h"
#include "server_net.h"
#include "world/map.h"
#include "world/world.h"

namespace {

// One ENet client living inside the test process. The pump loop fills in everything below host and
// peer; tests read it and never clear it, so a test that waits for something new notes the size of
// the received list first and searches from there.
struct test_client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    // The number the server gave with its disconnect, copied from the ENet event. It means
    // something once disconnected is true.
    uint32_t disconnect_data = 0;
    // Packets in order of arrival, with the leading id byte split from the payload. Growing the
    // vector may move its elements, so a pointer into it holds until the next pump.
    std::vector<server_packet> received;
};

struct ServerNet : ::testing::Test {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();
    // Held by pointer so that the references handed out by connect stay valid when a second client
    // makes the vector grow.
    std::vector<std::unique_ptr<test_client>> clients;

    void SetUp() override {
        log_set_level(LOG_ERROR);
        ASSERT_EQ(enet_initialize(), 0);
        world_store_init(s->world);
        const std::vector<uint8_t> vxl = mapgen_vxl("hills");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(s->world, vxl.data(), vxl.size());
        server_options o;
        o.port = 0;  // any free port
        o.name = "Test \"quoted\" server";
        o.map = "maps/hills.vxl";
        server_game_init(*s, o);
        server_image_build(*s);  // as the program does at start-up
        std::string error;
        ASSERT_TRUE(server_net_open(*s, error)) << error;
        ASSERT_NE(server_net_port(*s), 0);
    }
    void TearDown() override {
        for (auto& c : clients)
            if (c->host)
                enet_host_destroy(c->host);
        server_net_close(*s);
        log_set_level(LOG_INFO);
    }

    // A client host, on its own loopback address when `from` is given (127.0.0.0/8 is all
    // this machine's), so that the server tells it from the others.
    test_client& connect(uint32_t version, const char* from = nullptr) {
        auto c = std::make_unique<test_client>();
        ENetAddress own{};
        if (from)
            enet_address_set_host_ip(&own, from);
        c->host = enet_host_create(from ? &own : nullptr, 1, 1, 0, 0);
        EXPECT_NE(c->host, nullptr);
        enet_host_compress_with_range_coder(c->host);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = server_net_port(*s);
        c->peer = enet_host_connect(c->host, &address, 1, version);
        clients.push_back(std::move(c));
        return *clients.back();
    }

    // The most processor time the server's side of one pump took, in seconds. Counted on this
    // thread's own clock, so a loaded machine that leaves the thread waiting does not count,
    // and work handed to another thread (the download image) does not either.
    double server_busiest = 0;

    static double thread_seconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
    }

    // Services the server and every client once.
    void pump() {
        const double started = thread_seconds();
        server_net_service(*s, 0);
        server_update(*s, server_net_now());
        server_net_flush(*s);
        server_busiest = std::max(server_busiest, thread_seconds() - started);
        for (auto& c : clients) {
            ENetEvent e;
            while (c->host && enet_host_service(c->host, &e, 0) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    c->connected = true;
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    c->disconnected = true;
                    c->disconnect_data = e.data;
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.packet->dataLength > 0)
                        c->received.push_back(
                            {e.packet->data[0],
                             std::vector<uint8_t>(e.packet->data + 1, e.packet->data + e.packet->dataLength)});
                    enet_packet_destroy(e.packet);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Pumps until `done` holds; false when it never does (a generous bound: nothing here
    // measures speed).
    template <typename F>
    bool pump_until(F&& done) {
        for (int i = 0; i < 20000; i++) {
            if (done())
                return true;
            pump();
        }
        return done();
    }

    // Writes the layout that pump takes apart: one id byte, then the payload. Reliable packets on
    // a single channel arrive in the order they were sent.
    static void send(test_client& c, uint8_t id, const std::vector<uint8_t>& payload) {
        // With no source data ENet just allocates the buffer, which is filled in below.
        ENetPacket* p = enet_packet_create(nullptr, payload.size() + 1, ENET_PACKET_FLAG_RELIABLE);
        p->data[0] = id;
        if (!payload.empty())
            std::memcpy(p->data + 1, payload.data(), payload.size());
        // This queues the packet and passes it to ENet, so it is not freed here. It leaves when
        // the client's host is next serviced.
        enet_peer_send(c.peer, 0, p);
    }
    // Gives the first match at or after the index, or null. Passing the list size noted before an
    // action keeps older packets with the same id from counting.
    static const server_packet* find(const test_client& c, uint8_t id, size_t from = 0) {
        for (size_t i = from; i < c.received.size(); i++)
            if (c.received[i].id == id)
                return &c.received[i];
        return nullptr;
    }

    // The client's side of joining: answers the handshake, the version request and the
    // extension list, says the map is not cached, collects the pieces and gives the
    // inflated map once the state data came.
    std::vector<uint8_t> download(test_client& c, PacketStateData& state) {
        // The map start is the last of the four opening packets waited for; delivery is in order,
        // so the three checked next must already be there.
        EXPECT_TRUE(pump_until([&] { return c.connected && find(c, PACKET_MAP_START); }));
        const server_packet* handshake = find(c, PACKET_HANDSHAKE_INIT);
        EXPECT_NE(handshake, nullptr);
        EXPECT_NE(find(c, PACKET_VERSION_GET), nullptr);
        EXPECT_NE(find(c, PACKET_EXT_INFO), nullptr);
        // The server's challenge goes back byte for byte.
        if (handshake)
            send(c, PACKET_HANDSHAKE_RETURN, handshake->payload);
        std::vector<uint8_t> version;
        write_PacketVersionSend(packet_version_client(), version);
        send(c, PACKET_VERSION_SEND, version);
        std::vector<uint8_t> ext;
        write_PacketExtInfo(packet_ext_info_client(), ext);
        send(c, PACKET_EXT_INFO, ext);
        PacketMapStart start;
        EXPECT_TRUE(read_PacketMapStart(find(c, PACKET_MAP_START)->payload, start));
        EXPECT_TRUE(start.long_form);
        EXPECT_STREQ(start.name, "hills");
        // One zero byte is the answer "not cached"; the map pieces are expected after it.
        send(c, PACKET_MAP_CACHED, {0});
        // State data follows the last map piece, so its arrival means the download is complete.
        // Joining the pieces in order of arrival then gives back the compressed stream.
        EXPECT_TRUE(pump_until([&] { return find(c, PACKET_STATE_DATA) != nullptr; }));
        std::vector<uint8_t> compressed;
        for (const server_packet& p : c.received)
            if (p.id == PACKET_MAP_CHUNK)
                compressed.insert(compressed.end(), p.payload.begin(), p.payload.end());
        // The announced size counts compressed bytes, while the checksum compared further down
        // covers the inflated map.
        EXPECT_EQ(compressed.size(), start.total_size);
        // libdeflate writes into a buffer of fixed size, so the largest permitted map is allocated
        // first. The real length comes back in size and the vector is trimmed to it.
        std::vector<uint8_t> vxl(PACKET_MAP_MAX_VXL_BYTES);
        size_t size = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        const auto result =
            libdeflate_zlib_decompress(d, compressed.data(), compressed.size(), vxl.data(), vxl.size(), &size);
        libdeflate_free_decompressor(d);
        EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
        vxl.resize(size);
        EXPECT_EQ(libdeflate_crc32(0, vxl.data(), vxl.size()), start.crc);
        EXPECT_TRUE(read_PacketStateData(find(c, PACKET_STATE_DATA)->payload, state));
        return vxl;
    }

    // Runs the whole client side up to a spawned player and returns the id that the server
    // assigned in its state data.
    int join(test_client& c, uint8_t team, const char* name) {
        PacketStateData state;
        download(c, state);
        PacketExistingPlayer e{};
        e.player_id = state.player_id;
        e.team = team;
        e.weapon = WEAPON_RIFLE;
        e.tool = TOOL_GUN;
        e.color = {111, 111, 111};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        std::vector<uint8_t> payload;
        write_PacketExistingPlayer(e, payload);
        // Taken before sending, so the wait below looks at packets that came after the request.
        const size_t from = c.received.size();
        send(c, PACKET_EXISTING_PLAYER, payload);
        const server_packet* created = nullptr;
        EXPECT_TRUE(pump_until([&] {
            for (size_t i = from; i < c.received.size(); i++) {
                PacketCreatePlayer cp;
                // The id is compared because creations of other players may arrive in the same
                // stretch.
                if (c.received[i].id == PACKET_CREATE_PLAYER && read_PacketCreatePlayer(c.received[i].payload, cp) &&
                    cp.player_id == state.player_id)
                    created = &c.received[i];
            }
            return created != nullptr;
        }));
        return state.player_id;
    }
};

TEST_F(ServerNet, DownloadJoinAndABlockActionSeenByAnother) {
    test_client& a = connect(3);
    PacketStateData state{};
    const std::vector<uint8_t> vxl = download(a, state);
    // What came down is the map, whole.
    map_store map;
    EXPECT_TRUE(map_create(&map, 512, 512, 64, vxl.data(), vxl.size()));
    map_store expected;
    ASSERT_TRUE(mapgen_build("hills", &expected));
    for (int32_t x = 0; x < 512; x += 37)
        for (int32_t y = 0; y < 512; y += 41)
            for (int32_t z = 0; z < 64; z++)
                ASSERT_EQ(map_is_solid(&map, x, y, z), map_is_solid(&expected, x, y, z)) << x << " " << y << " " << z;
    EXPECT_EQ(state.mode, PACKET_MODE_CTF);
    EXPECT_STREQ(state.team_name[0], "Blue");

    PacketExistingPlayer e{};
    e.player_id = state.player_id;
    e.team = 0;
    e.weapon = WEAPON_RIFLE;
    e.tool = TOOL_GUN;
    std::snprintf(e.name, sizeof e.name, "Alice");
    std::vector<uint8_t> payload;
    write_PacketExistingPlayer(e, payload);
    send(a, PACKET_EXISTING_PLAYER, payload);
    ASSERT_TRUE(pump_until([&] { return find(a, PACKET_CREATE_PLAYER) != nullptr; }));
    const int alice = state.player_id;

    test_client& b = connect(4);
    const int bob = join(b, 1, "Bob");
    EXPECT_NE(bob, alice);
    // Bob was told about Alice before his own creation.
    const server_packet* existing = find(b, PACKET_EXISTING_PLAYER);
    ASSERT_NE(existing, nullptr);
    PacketExistingPlayer told;
    ASSERT_TRUE(read_PacketExistingPlayer(existing->payload, told));
    EXPECT_EQ(told.player_id, alice);
    EXPECT_STREQ(told.name, "Alice");

    // Alice shoots a block off the ground near her (guns reach far).
    float here[3];
    packet_position_from_world(s->players[alice].pos, here);
    const int32_t x = static_cast<int32_t>(here[0]), y = static_cast<int32_t>(here[1]);
    int32_t z = 0;
    while (z < 61 && !world_clip_solid(s->world, x, y, z))
        z++;
    ASSERT_LT(z, 62) << "the spawn column has no block above the ground levels";
    const size_t from = b.received.size();
    // She looks down at it first, as her client tells the server with every shot.
    std::vector<uint8_t> down;
    write_PacketOrientationData(PacketOrientationData{{0, 0, 1}}, down);
    send(a, PACKET_ORIENTATION_DATA, down);
    std::vector<uint8_t> action;
    write_PacketBlockAction(PacketBlockAction{static_cast<uint8_t>(alice), 1, {x, y, z}}, action);
    send(a, PACKET_BLOCK_ACTION, action);
    const server_packet* seen = nullptr;
    ASSERT_TRUE(pump_until([&] { return (seen = find(b, PACKET_BLOCK_ACTION, from)) != nullptr; }));
    PacketBlockAction got;
    ASSERT_TRUE(read_PacketBlockAction(seen->payload, got));
    EXPECT_EQ(got.player_id, alice);
    EXPECT_EQ(got.action, 1);
    EXPECT_EQ(got.pos[0], x);
    EXPECT_EQ(got.pos[1], y);
    EXPECT_EQ(got.pos[2], z);
    EXPECT_FALSE(world_clip_solid(s->world, x, y, z));

    // Bob sees Alice in the world updates, in the form with ids (version 4).
    const size_t updates_from = b.received.size();
    ASSERT_TRUE(pump_until([&] { return find(b, PACKET_WORLD_UPDATE, updates_from) != nullptr; }));
    PacketWorldUpdate wu;
    ASSERT_TRUE(read_PacketWorldUpdate(find(b, PACKET_WORLD_UPDATE, updates_from)->payload, wu));
    EXPECT_TRUE(wu.with_ids);

    // Alice leaves; Bob hears of it.
    const size_t left_from = b.received.size();
    enet_peer_disconnect(a.peer, 0);
    ASSERT_TRUE(pump_until([&] { return find(b, PACKET_PLAYER_LEFT, left_from) != nullptr; }));
    EXPECT_EQ(find(b, PACKET_PLAYER_LEFT, left_from)->payload[0], alice);
}

// A program the server starts, or one started beside it from the same process (a test's
// client), must not inherit its port and take packets meant for it.
TEST_F(ServerNet, TheGamePortIsNotPassedOnToChildPrograms) {
    ASSERT_NE(s->host, nullptr);
    EXPECT_TRUE(fcntl(s->host->socket, F_GETFD) & FD_CLOEXEC);
}

TEST_F(ServerNet, UnknownProtocolVersionIsRefused) {
    test_client& c = connect(7);
    ASSERT_TRUE(pump_until([&] { return c.disconnected; }));
    EXPECT_EQ(c.disconnect_data, 3u);  // "Wrong protocol"
    // A refused peer must not take up a player slot.
    EXPECT_EQ(server_player_count(*s), 0);
}

TEST_F(ServerNet, AnswersPingsAndLanDiscovery) {
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    // A receive with nothing waiting returns 0 instead of blocking, which lets the wait loop keep
    // running the server that has to answer.
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = server_net_port(*s);
    // Sends the text once as a plain datagram without its terminating zero, then pumps until a
    // reply comes. The result is empty if none does.
    auto ask = [&](const char* text) {
        ENetBuffer out{};
        out.data = const_cast<char*>(text);
        out.dataLength = std::strlen(text);
        enet_socket_send(sock, &server, &out, 1);
        std::vector<uint8_t> answer;
        pump_until([&] {
            uint8_t buffer[512];
            ENetBuffer in{};
            in.data = buffer;
            in.dataLength = sizeof buffer;
            ENetAddress from{};
            const int n = enet_socket_receive(sock, &from, &in, 1);
            if (n > 0)
                answer.assign(buffer, buffer + n);
            return n > 0;
        });
        return answer;
    };
    const std::vector<uint8_t> hi = ask("HELLO");
    // The reply to a ping includes its terminating zero, so it is three bytes long.
    EXPECT_EQ(hi, (std::vector<uint8_t>{'H', 'I', 0}));
    const std::vector<uint8_t> lan = ask("HELLOLAN");
    ASSERT_FALSE(lan.empty());
    // Copied into a string because the parser wants a terminated text and a datagram need not end
    // in zero.
    const std::string text(lan.begin(), lan.end());
    cJSON* o = cJSON_Parse(text.c_str());
    ASSERT_NE(o, nullptr) << text;
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(o, "name")), "Test \"quoted\" server");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(o, "map")), "hills");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(o, "game_mode")), "ctf");
    // Asking from a raw socket does not count as joining.
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(o, "players_current")), 0);
    EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(o, "players_max")), 32);
    cJSON_Delete(o);
    // The game still works on the same port afterwards.
    test_client& c = connect(3);
    EXPECT_TRUE(pump_until([&] { return c.connected; }));
    enet_socket_destroy(sock);
}

TEST_F(ServerNet, LoopbackBroadcastDiscoveryIsAnsweredFromTheGamePort) {
    // The browser's default discovery goes to the loopback broadcast address.
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    // Systems commonly refuse to send to a broadcast address unless the socket has this option.
    enet_socket_set_option(sock, ENET_SOCKOPT_BROADCAST, 1);
    ENetAddress broadcast{};
    enet_address_set_host_ip(&broadcast, "127.255.255.255");
    broadcast.port = server_net_port(*s);
    char hello[] = "HELLOLAN";
    // Eight bytes: the array also holds a terminating zero, which must stay out because the text
    // has to match exactly.
    ENetBuffer out{hello, 8};
    ASSERT_EQ(enet_socket_send(sock, &broadcast, &out, 1), 8);
    std::string answer;
    // Declared outside the loop because the sender's address is checked after the wait.
    ENetAddress from{};
    pump_until([&] {
        char buffer[512];
        ENetBuffer in{buffer, sizeof buffer};
        const int n = enet_socket_receive(sock, &from, &in, 1);
        if (n > 0)
            answer.assign(buffer, static_cast<size_t>(n));
        return n > 0;
    });
    // Closed before the assertions, which may leave the test early.
    enet_socket_destroy(sock);
    ASSERT_FALSE(answer.empty());
    // A plain text search, so it relies on JSON written without a space after the colon.
    EXPECT_NE(answer.find("\"players_max\":32"), std::string::npos) << answer;
    // From the game's own address, which the browser then lists and joins.
    char host[32];
    enet_address_get_host_ip(&from, host, sizeof host);
    EXPECT_STREQ(host, "127.0.0.1");
    // A reply sent from a second socket would carry another port, and a browser that takes the
    // sender as the game's address could not join there.
    EXPECT_EQ(from.port, server_net_port(*s));
}

// Needs no fixture: the answer is worked out from the server's options and the bytes received,
// with no open port.
TEST(ServerNetAnswer, OnlyExactPingTextsAreAnswered) {
    server_state s;
    s.options.name = "n";
    EXPECT_EQ(server_net_ping_answer(s, std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O'}).size(), 3u);
    EXPECT_TRUE(server_net_ping_answer(s, std::vector<uint8_t>{'H', 'E', 'L', 'L'}).empty());
    // It begins with a valid ping, so a comparison of the first five bytes alone would wrongly
    // answer it.
    EXPECT_TRUE(server_net_ping_answer(s, std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O', '!'}).empty());
    EXPECT_TRUE(server_net_ping_answer(s, std::vector<uint8_t>{}).empty());
    EXPECT_FALSE(server_net_ping_answer(s, std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O', 'L', 'A', 'N'}).empty());
}

TEST_F(ServerNet, ConnectionsThatNeverAnswerHoldAFewSlotsOfTheirAddressOnly) {
    // Forty connections from one address that never answer the handshake...
    std::vector<test_client*> silent;
    server_busiest = 0;
    for (int i = 0; i < 40; i++)
        silent.push_back(&connect(4, "127.0.0.2"));
    ASSERT_TRUE(pump_until([&] {
        int settled = 0;
        for (const test_client* c : silent)
            settled += c->disconnected || find(*c, PACKET_MAP_START) != nullptr;
        return settled >= SERVER_SLOTS;
    }));
    int held = 0, limited = 0;
    for (const test_client* c : silent) {
        held += !c->disconnected && find(*c, PACKET_MAP_START) != nullptr;
        limited += c->disconnected && c->disconnect_data == 2;
    }
    EXPECT_EQ(held, SERVER_ADDRESS_JOINING);
    EXPECT_GE(limited, SERVER_SLOTS - SERVER_ADDRESS_JOINING - 1);
    EXPECT_EQ(server_player_count(*s), SERVER_ADDRESS_JOINING);
    // The burst held up nobody else's game.
    EXPECT_LT(server_busiest, 0.03);
    // ...and a player from another address joins all the same.
    test_client& player = connect(4);
    EXPECT_GE(join(player, 0, "Player"), 0);
    EXPECT_FALSE(player.disconnected);
}

// Newcomers after map changes get an image encoded for them; the game goes on meanwhile.
TEST_F(ServerNet, AJoinAfterTheMapChangedPausesNobody) {
    test_client& a = connect(4);
    join(a, 0, "Alice");
    for (int n = 0; n < 3; n++) {
        s->map_changed = true;  // as after a block change
        s->map_version++;
        server_busiest = 0;
        test_client& b = connect(4);
        PacketStateData state;
        download(b, state);
        EXPECT_LT(server_busiest, 0.03) << "newcomer " << n;
        EXPECT_EQ(s->image->version, s->map_version);
    }
}

}  // namespace
