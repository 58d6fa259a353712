// The scripted test server against a bare ENet client on loopback: connection and version
// refusal, the handshake script and the recording, map transfer, state data, world update
// forms, and a disconnect that carries a code after the packets queued before it.
#ifdef GH_HAVE_TEST_PEER
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "peer/peer.h"

namespace {

// A copy of one ENet event that outlives its packet. A received packet is split into its first
// byte, the id, and the rest, the payload. The default type NONE doubles as the answer to a wait
// that timed out, with id 0 and an empty payload.
struct client_event {
    ENetEventType type = ENET_EVENT_TYPE_NONE;
    uint32_t data = 0;
    uint8_t id = 0;
    std::vector<uint8_t> payload;
};

// The client side, as bare as the real client's transport: one peer, one channel, range coder.
struct bare_client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;

    bare_client() {
        enet_initialize();
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
    }
    ~bare_client() {
        // The peer lives inside the host's memory, so it is reset before the host goes. A reset
        // drops the connection without telling the other side. Tests clear the pointer themselves
        // once ENet has reported a disconnect.
        if (peer)
            enet_peer_reset(peer);
        enet_host_destroy(host);
    }

    // Events in order of arrival, not yet taken by next(). Waiting on some other condition through
    // until() still fills this queue, so nothing is lost while a test watches the server's side.
    std::deque<client_event> pending;

    // Services the host for one short slice, keeping what arrives.
    void pump() {
        // Takes at most one event and waits at most 10 ms for it. Zero (nothing came) and a
        // negative result (failure) are treated alike, so a failing host shows up as a timeout in
        // until().
        ENetEvent ev;
        if (enet_host_service(host, &ev, 10) <= 0)
            return;
        client_event out;
        out.type = ev.type;
        out.data = ev.data;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            // The length check keeps data[0] and data + 1 valid. A packet of the bytes 33 alone
            // gives id 33 and an empty payload; 31, 9, 8 gives id 31 and the payload {9, 8}.
            if (ev.packet->dataLength > 0) {
                out.id = ev.packet->data[0];
                out.payload.assign(ev.packet->data + 1, ev.packet->data + ev.packet->dataLength);
            }
            // A received packet belongs to the receiver, so it is destroyed here, after its bytes
            // have been copied.
            enet_packet_destroy(ev.packet);
        }
        pending.push_back(std::move(out));
    }

    // Keeps the connection serviced (acknowledgements go out) until `done` holds.
    template <typename F>
    bool until(F done, int timeout_ms) {
        // The condition is tested before the clock, so one that already holds succeeds whatever
        // the timeout. The deadline can be overrun by one pump, about 10 ms.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            pump();
        }
        return true;
    }

    // The next event within `timeout_ms`, or one of type NONE.
    client_event next(int timeout_ms) {
        client_event out;
        if (until([&] { return !pending.empty(); }, timeout_ms)) {
            out = std::move(pending.front());
            pending.pop_front();
        }
        return out;
    }

    // The version travels as the data value of ENet's connect request. The attempt counts as made
    // only if the next event is CONNECT; a disconnect arriving first, or 2.5 s of silence, returns
    // false.
    bool connect(uint16_t port, uint32_t version) {
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 1, version);
        return peer && next(2500).type == ENET_EVENT_TYPE_CONNECT;
    }

    void send(uint8_t id, std::vector<uint8_t> payload) {
        // The payload is taken by value, so putting the id in front leaves the caller's bytes
        // alone.
        payload.insert(payload.begin(), id);
        // With only the RELIABLE flag ENet copies the bytes into the packet, so the local vector
        // may go when the function returns. The flush then sends at once instead of at the next
        // service call.
        enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // The next received packet, skipping nothing: a disconnect first fails the test.
    client_event receive() {
        // A function that returns a value cannot use ASSERT, so a failure is recorded and the
        // event is handed back anyway. Callers then see another type, such as NONE with id 0, and
        // loops over ids must be able to end on it.
        client_event e = next(3000);
        EXPECT_EQ(e.type, ENET_EVENT_TYPE_RECEIVE);
        return e;
    }
};

// Owns a running server for the length of a test, also when an ASSERT returns early. Tests declare
// it before the client, so the client is destroyed first and the server stopped afterwards.
struct peer_handle {
    test_peer* peer;
    explicit peer_handle(const peer_options& o = {}) : peer(peer_start(o)) {}
    ~peer_handle() { peer_stop(peer); }
};

// Reads four bytes, lowest first: D2 04 00 00 is 0xD2 + 4 * 256 = 1234. Each byte is widened
// before its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int. There
// is no bounds check: at + 4 must not exceed the size.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

float lef(const std::vector<uint8_t>& b, size_t at) {
    // The bits are copied rather than read through a cast pointer, which the aliasing rules
    // forbid. The bytes 00 00 80 3F become 0x3F800000, which is 1.0f.
    uint32_t x = le32(b, at);
    float f;
    memcpy(&f, &x, 4);
    return f;
}

}  // namespace

TEST(PeerThreadTest, HandshakeScriptIsAnsweredAndRecorded) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    // The client sees CONNECT before the server does, as the server still needs the client's
    // acknowledgement. So the server is polled with a zero wait while until() keeps the client
    // serviced; a blocking wait here would hold that acknowledgement back.
    ASSERT_TRUE(c.until([&] { return peer_wait_connected(h.peer, 0); }, 2000));

    const uint8_t challenge[] = {9, 8, 7, 6, 5};
    peer_send_handshake(h.peer, challenge);
    peer_send_version_get(h.peer);
    client_event e = c.receive();
    EXPECT_EQ(e.id, 31);
    EXPECT_EQ(e.payload, std::vector<uint8_t>(challenge, challenge + 5));
    e = c.receive();
    EXPECT_EQ(e.id, 33);
    EXPECT_TRUE(e.payload.empty());

    c.send(32, {9, 8, 7, 6, 5});
    c.send(34, {71, 0, 1, 5, 'x'});
    peer_packet reply;
    // Both replies are reliable and share one channel, so they arrive in order: once 34 is
    // recorded, 32 must be too, and the count of two below is exact.
    ASSERT_TRUE(c.until([&] { return peer_wait_packet(h.peer, 34, 0, &reply); }, 3000));
    std::vector<peer_packet> got = peer_packets(h.peer);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 32);
    EXPECT_EQ(got[0].payload, std::vector<uint8_t>(challenge, challenge + 5));
    EXPECT_EQ(got[1].id, 34);
    EXPECT_EQ(got[1].payload, (std::vector<uint8_t>{71, 0, 1, 5, 'x'}));
    EXPECT_LE(got[0].time, got[1].time);
    EXPECT_EQ(peer_packets(h.peer, 1).size(), 1u);

    std::vector<peer_connection> conns = peer_connections(h.peer);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].version, 3u);
    EXPECT_TRUE(conns[0].accepted);
}

TEST(PeerThreadTest, RefusedVersionThreeThenFour) {
    peer_options o;
    o.accept_version_3 = false;
    peer_handle h(o);
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    // A refusal is not a failed connect: the connection is made first, then closed by the server
    // with the refused version, 3, as the disconnect data.
    client_event e = c.next(3000);
    EXPECT_EQ(e.type, ENET_EVENT_TYPE_DISCONNECT);
    EXPECT_EQ(e.data, 3u);
    c.peer = nullptr;
    // The second attempt from a host of its own, as the client makes it: in the first host's
    // reused slot a repeat of the refusal (its acknowledgement late under load) would end it.
    bare_client again;
    ASSERT_TRUE(again.connect(peer_port(h.peer), 4));
    ASSERT_TRUE(again.until([&] { return peer_wait_connected(h.peer, 0); }, 2000));
    std::vector<peer_connection> conns = peer_connections(h.peer);
    // The refused attempt stays in the record next to the accepted one, in the order they were
    // made.
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].version, 3u);
    EXPECT_FALSE(conns[0].accepted);
    EXPECT_EQ(conns[1].version, 4u);
    EXPECT_TRUE(conns[1].accepted);
}

TEST(PeerThreadTest, LateRefusalAckRepeatsTheRefusalIntoTheNextAttempt) {
    peer_options o;
    o.accept_version_3 = false;
    o.late_refusal_ack = true;
    peer_handle h(o);
    ASSERT_NE(h.peer, nullptr);
    // One host for both attempts: the repeat reaches the second one in the reused slot.
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    client_event e = c.next(3000);
    ASSERT_EQ(e.type, ENET_EVENT_TYPE_DISCONNECT);
    c.peer = nullptr;
    // The same host dials again, so its only peer slot is used a second time. Any first event
    // other than CONNECT makes connect() return false.
    EXPECT_FALSE(c.connect(peer_port(h.peer), 4)) << "the refusal again, not the connection";
    c.peer = nullptr;
    // A host of its own is out of the repeat's reach.
    bare_client fresh;
    ASSERT_TRUE(fresh.connect(peer_port(h.peer), 4));
    ASSERT_TRUE(fresh.until([&] { return peer_wait_connected(h.peer, 0); }, 2000));
}

TEST(PeerThreadTest, MapTransferAndStateData) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));

    // A fixed pattern, cut to 8 bits: index 1 gives 7919 >> 5 = 247, index 2 gives 494, stored as
    // 238. The size makes the compressed stream worth splitting into pieces.
    std::vector<uint8_t> vxl(150000);
    for (size_t i = 0; i < vxl.size(); i++)
        vxl[i] = static_cast<uint8_t>((i * 7919) >> 5);
    peer_map_options mo;
    mo.name = "hallway";
    mo.piece = 1000;
    // The returned size is checked twice below: against the size announced in packet 18 and
    // against the sum of the pieces received.
    size_t compressed = peer_send_map(h.peer, vxl, mo);
    peer_state st;
    st.player_id = 12;
    st.team_name[1] = "Greenhorns!";  // 11 characters: cut to the 10-byte field
    peer_ctf ctf;
    ctf.intel_flags = 1;
    ctf.carrier[0] = 33;
    peer_send_state_ctf(h.peer, st, ctf);

    client_event e = c.receive();
    ASSERT_EQ(e.id, 18);
    // Four bytes of compressed size, four of checksum, then "hallway" with its closing zero, 7 + 1
    // = 8. The checksum is taken over the uncompressed map.
    ASSERT_EQ(e.payload.size(), 8u + 8u);
    EXPECT_EQ(le32(e.payload, 0), compressed);
    EXPECT_EQ(le32(e.payload, 4), crc32(0, vxl.data(), static_cast<uInt>(vxl.size())));
    EXPECT_STREQ(reinterpret_cast<const char*>(e.payload.data() + 8), "hallway");

    std::vector<uint8_t> stream;
    // The first packet that is not a piece ends the loop and stays in e, where the state data
    // checks pick it up. A timeout ends it as well, since its event has id 0.
    for (e = c.receive(); e.id == 19; e = c.receive()) {
        EXPECT_LE(e.payload.size(), 1000u);
        stream.insert(stream.end(), e.payload.begin(), e.payload.end());
    }
    ASSERT_EQ(stream.size(), compressed);
    std::vector<uint8_t> inflated(vxl.size());
    // In: the room in the buffer; out: the bytes written. The buffer has exactly the original
    // map's size, so a stream that inflates to more fails with an error instead of Z_OK.
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(inflated, vxl);

    ASSERT_EQ(e.id, 15);
    // 31 bytes common to both modes, the last of them the mode, then 52 for this one: three bytes,
    // the flags at 34, and four slots of 12 bytes at 35, 47, 59 and 71, ending at 83. The two
    // floats checked last open the second and the fourth slot.
    ASSERT_EQ(e.payload.size(), 31u + 52u);
    EXPECT_EQ(e.payload[0], 12);
    EXPECT_EQ(e.payload[1], 0xFF);  // fog blue first
    // Team names fill ten bytes each and are padded with zeros. The length is passed explicitly,
    // as the first zero would otherwise end the expected string. A name of ten characters leaves
    // no room for a zero.
    EXPECT_EQ(std::string(e.payload.begin() + 10, e.payload.begin() + 20), std::string("Blue\0\0\0\0\0\0", 10));
    EXPECT_EQ(std::string(e.payload.begin() + 20, e.payload.begin() + 30), "Greenhorns");
    EXPECT_EQ(e.payload[30], 0);
    EXPECT_EQ(e.payload[34], 1);   // flags
    EXPECT_EQ(e.payload[35], 33);  // first intel's carrier
    EXPECT_EQ(lef(e.payload, 47), 400.0f);
    EXPECT_EQ(lef(e.payload, 71), 448.0f);

    // The short form of packet 18 carries the size alone: four bytes, no checksum and no name.
    peer_send_map_start_short(h.peer, 1234);
    peer_tc tc;
    tc.count = 2;
    // Entry 15 lies beyond the count of 2, which shows that every slot is written whatever the
    // count says.
    tc.territories[15] = {{1, 2, 3}, 1};
    peer_send_state_tc(h.peer, st, tc);
    e = c.receive();
    ASSERT_EQ(e.id, 18);
    EXPECT_EQ(e.payload.size(), 4u);
    EXPECT_EQ(le32(e.payload, 0), 1234u);
    e = c.receive();
    ASSERT_EQ(e.id, 15);
    // One count byte and 16 entries of 13 bytes (three floats and an owner): 1 + 208 = 209. Entry
    // 15 starts at 32 + 195 = 227, so its third float is at 235 and its owner is the very last
    // byte, 239.
    ASSERT_EQ(e.payload.size(), 31u + 209u);
    EXPECT_EQ(e.payload[30], 1);
    EXPECT_EQ(e.payload[31], 2);
    EXPECT_EQ(lef(e.payload, 32 + 13 * 15 + 8), 3.0f);
    EXPECT_EQ(e.payload[32 + 13 * 15 + 12], 1);
}

TEST(PeerThreadTest, WorldUpdatesAndPlayers) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 4));
    // The last argument of the send picks the form, not the version of the connection: both forms
    // go to this one client. Without ids an entry is six floats, 24 bytes; with them it is 25, the
    // id in front.
    const peer_world_entry entries[] = {{5, {1, 2, 3}, {1, 0, 0}}, {9, {4, 5, 6}, {0, 1, 0}}};
    peer_send_world_update(h.peer, entries, false);
    peer_send_world_update(h.peer, entries, true);
    peer_player pl;
    pl.id = 7;
    pl.team = 1;
    pl.name = "Deuce";
    const float spawn[3] = {10, 20, 30};
    peer_send_existing_player(h.peer, pl);
    peer_send_create_player(h.peer, pl, spawn);

    client_event e = c.receive();
    ASSERT_EQ(e.id, 2);
    ASSERT_EQ(e.payload.size(), 48u);
    // The second entry starts at 24 here, and its x is 4. In the form with ids it starts at 25
    // with the id 9, and x follows at 26.
    EXPECT_EQ(lef(e.payload, 24), 4.0f);
    e = c.receive();
    ASSERT_EQ(e.id, 2);
    ASSERT_EQ(e.payload.size(), 50u);
    EXPECT_EQ(e.payload[25], 9);
    EXPECT_EQ(lef(e.payload, 26), 4.0f);
    e = c.receive();
    ASSERT_EQ(e.id, 9);
    // Eleven fixed bytes, then "Deuce" and its closing zero.
    ASSERT_EQ(e.payload.size(), 11u + 6u);
    EXPECT_EQ(e.payload[1], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.payload.data() + 11), "Deuce");
    e = c.receive();
    ASSERT_EQ(e.id, 12);
    // Three bytes, the spawn point as floats at 3, 7 and 11, then the name from 15 on. The float
    // at 11 is the third coordinate, 30.
    ASSERT_EQ(e.payload.size(), 15u + 6u);
    EXPECT_EQ(e.payload[2], 1);
    EXPECT_EQ(lef(e.payload, 11), 30.0f);
}

TEST(PeerThreadTest, DisconnectCodeFollowsQueuedPackets) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    peer_send_chat(h.peer, 255, 2, "Custom reason");
    // Called straight after the chat is queued, with no wait between them, so the order seen by
    // the client depends on the disconnect holding back until the queue is sent.
    peer_disconnect(h.peer, 20);
    client_event e = c.receive();
    EXPECT_EQ(e.id, 17);
    EXPECT_EQ(e.payload,
              (std::vector<uint8_t>{255, 2, 'C', 'u', 's', 't', 'o', 'm', ' ', 'r', 'e', 'a', 's', 'o', 'n', 0}));
    e = c.next(3000);
    EXPECT_EQ(e.type, ENET_EVENT_TYPE_DISCONNECT);
    EXPECT_EQ(e.data, 20u);
    c.peer = nullptr;
    // The server finishes its side only when the client has acknowledged the disconnect, so the
    // client must go on being serviced while the server is polled.
    EXPECT_TRUE(c.until([&] { return peer_wait_disconnected(h.peer, 0); }, 3000));
}

TEST(PeerThreadTest, JoinScriptWaitsForEachReply) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    ASSERT_TRUE(c.until([&] { return peer_wait_connected(h.peer, 0); }, 2000));
    std::vector<uint8_t> vxl(5000, 0x42);
    peer_join_script s;
    s.timeout = 0.3;
    // Nobody answers the handshake: the script stops there.
    EXPECT_FALSE(peer_run_join(h.peer, vxl, s));
    // Takes the first run's handshake out of the way, so that the ids collected below begin with
    // the second run's.
    client_event e = c.receive();
    EXPECT_EQ(e.id, 31);
    // The client's side of the join, run while the script waits for each reply.
    s.timeout = 3;
    std::vector<uint8_t> ids;
    // The script blocks until each reply comes, and the replies are sent from this thread, so it
    // needs a thread of its own. It uses h, vxl and s by reference and is joined before they go.
    std::thread script([&] { EXPECT_TRUE(peer_run_join(h.peer, vxl, s)); });
    for (;;) {
        e = c.receive();
        // On a timeout or a disconnect receive() has already recorded the failure; leaving the
        // loop lets the join below be reached.
        if (e.type != ENET_EVENT_TYPE_RECEIVE)
            break;
        ids.push_back(e.id);
        if (e.id == 31)
            c.send(32, e.payload);
        if (e.id == 33)
            c.send(34, {71, 0, 1, 5});
        if (e.id == 60)
            c.send(60, {0});
        if (e.id == 15)
            break;
    }
    script.join();
    // Checked only after the join: a failed ASSERT returns, and destroying a thread still joinable
    // ends the program. It also guards begin() + 4 and back(). The number of map pieces varies, so
    // only the first four ids and the last are fixed.
    ASSERT_GE(ids.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(ids.begin(), ids.begin() + 4), (std::vector<uint8_t>{31, 33, 60, 18}));
    EXPECT_EQ(ids.back(), 15);
}
// Each event helper's layout against hand-written bytes, received in the order sent.
TEST(PeerThreadTest, EventPacketLayouts) {
    peer_handle h;
    ASSERT_NE(h.peer, nullptr);
    bare_client c;
    ASSERT_TRUE(c.connect(peer_port(h.peer), 3));
    const float one[3] = {1.0f, 1.0f, 1.0f};
    // Coordinates travel as signed 32-bit values, lowest byte first: -1 becomes FF FF FF FF and 63
    // becomes 3F 00 00 00.
    const int32_t a[3] = {1, 2, -1}, b[3] = {0, 0, 63};
    const uint8_t bgr[3] = {1, 2, 3};
    const std::vector<uint8_t> f1 = {0, 0, 0x80, 0x3F}, ones = {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F};
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v;
        for (auto& part : parts)
            v.insert(v.end(), part.begin(), part.end());
        return v;
    };
    // Row n holds the bytes expected from the nth send below; nothing else ties them together, so
    // a new helper needs its row and its call at the same place in both lists.
    struct {
        uint8_t id;
        std::vector<uint8_t> payload;
    } expected[] = {
        {16, {3, 4, 1, 5}},
        {20, {6}},
        {24, {7}},
        {25, cat({{7}, ones})},
        {23, {7, 1}},
        {21, {2, 0, 1}},
        {22, cat({{2, 1, 0xFF}, f1})},
        {11, cat({{3, 1}, ones})},
        {13, {4, 1, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {14, {4, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 63, 0, 0, 0}},
        {0, ones},
        {1, ones},
        {3, {4, 0x11}},
        {4, {4, 2}},
        {5, cat({{90, 1}, ones})},
        {6, cat({{4}, f1, ones, ones})},
        {7, {4, 3}},
        {8, {4, 1, 2, 3}},
        {26, {4}},
        {27, {0, 1, 2, 3}},
        {28, {4, 10, 50}},
        {30, {4, 2}},
        {64, {0, 4, 100, 50, 3, 10, 50, 0x70, 0x11, 0x01, 0x00}},
    };
    peer_send_kill(h.peer, 3, 4, 1, 5);
    peer_send_player_left(h.peer, 6);
    peer_send_intel_pickup(h.peer, 7);
    peer_send_intel_drop(h.peer, 7, one);
    peer_send_intel_capture(h.peer, 7, true);
    peer_send_territory_capture(h.peer, 2, false, 1);
    // The rate of -1 is sent as one signed byte, 0xFF, followed by the progress as a float.
    peer_send_progress_bar(h.peer, 2, 1, -1, 1.0f);
    peer_send_move_object(h.peer, 3, 1, one);
    peer_send_block_action(h.peer, 4, 1, 1, 2, -1);
    peer_send_block_line(h.peer, 4, a, b);
    peer_send_position(h.peer, one);
    peer_send_orientation(h.peer, one);
    peer_send_input(h.peer, 4, 0x11);
    peer_send_weapon_input(h.peer, 4, 2);
    peer_send_set_hp(h.peer, 90, 1, one);
    peer_send_grenade(h.peer, 4, 1.0f, one, one);
    peer_send_set_tool(h.peer, 4, 3);
    peer_send_set_color(h.peer, 4, bgr);
    peer_send_restock(h.peer, 4);
    peer_send_fog_color(h.peer, bgr);
    peer_send_weapon_reload(h.peer, 4, 10, 50);
    peer_send_change_weapon(h.peer, 4, 2);
    // The score takes four bytes, lowest first: 70000 is 0x00011170, hence 70 11 01 00. The
    // payload opens with a zero byte ahead of the player id.
    peer_send_player_properties(h.peer, 4, 100, 50, 3, 10, 50, 70000);
    for (auto& x : expected) {
        client_event e = c.receive();
        EXPECT_EQ(e.id, x.id);
        EXPECT_EQ(e.payload, x.payload) << int(x.id);
    }
}
#endif
