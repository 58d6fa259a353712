// The practice server's game with in-process clients (no sockets): what it answers to the
// packets of joined players, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "game/match.h"
#include "game/player.h"
#include "server.h"
#include "world/world.h"

namespace {

struct ServerGame : ::testing::Test {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();

    void SetUp() override {
        log_set_level(LOG_ERROR);
        world_store_init(s->world);
        // A tower to build on and shoot at in the middle of the first team's side.
        for (int y = 1; y <= 6; y++)
            world_set_block(s->world, 72, y, 256, 0x336699u);
        server_game_init(*s, server_options{});
        s->now = 1;
    }
    void TearDown() override { log_set_level(LOG_INFO); }

    // Advances in steps of 1/60 s and finishes with one shorter step that lands on the end time.
    // The loop relies on server_update() moving s->now up to the time it is given; otherwise it
    // would not end.
    void tick(float seconds) {
        const float end = s->now + seconds;
        while (s->now + 1.0f / 60 <= end)
            server_update(*s, s->now + 1.0f / 60);
        server_update(*s, end);
    }

    // The bytes get the wire layout: one id byte, then the payload. The call is synchronous, so
    // the server's reaction can be checked on the next line without a tick().
    void send(int id, uint8_t packet_id, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> packet{packet_id};
        packet.insert(packet.end(), payload.begin(), payload.end());
        server_receive(*s, id, packet);
    }
    // Takes a packet record with its matching writer, which appends to the empty payload. P is
    // deduced from both arguments, so a record paired with another packet's writer does not
    // compile.
    template <typename P>
    void send(int id, uint8_t packet_id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
        std::vector<uint8_t> payload;
        writer(record, payload);
        send(id, packet_id, payload);
    }

    // Packets with this id the client was sent since the last look; the outbox is emptied.
    std::vector<std::vector<uint8_t>> take(int id, uint8_t packet_id) {
        // Copies the matching payloads and leaves the outbox as it is, so one stretch of traffic
        // can be searched for several ids in turn. A new count starts with clear_outboxes().
        std::vector<std::vector<uint8_t>> out;
        for (const server_packet& p : s->clients[id].outbox)
            if (p.id == packet_id)
                out.push_back(p.payload);
        return out;
    }
    void clear_outboxes() {
        for (server_client& c : s->clients)
            c.outbox.clear();
    }

    int connect(uint32_t version = 4) {
        uint32_t refuse = 0;
        const int id = server_client_connect(*s, nullptr, version, refuse);
        EXPECT_GE(id, 0);
        // A changed map is encoded for the newcomer on a worker: its map start follows then.
        server_image_wait(*s);
        server_update(*s, s->now);
        const uint8_t* challenge = s->clients[id].challenge;
        send(id, PACKET_HANDSHAKE_RETURN, std::vector<uint8_t>(challenge, challenge + 4));
        send(id, PACKET_MAP_CACHED, {0});
        tick(0.05f);
        EXPECT_EQ(s->clients[id].stage, STAGE_CHOOSING);
        return id;
    }
    int join(uint8_t team, uint8_t weapon = WEAPON_RIFLE, const char* name = "Tester") {
        const int id = connect();
        PacketExistingPlayer e{};
        e.player_id = 99;  // whatever the client says, its slot decides
        e.team = team;
        e.weapon = weapon;
        e.tool = TOOL_GUN;
        e.color = {10, 20, 30};
        std::snprintf(e.name, sizeof e.name, "%s", name);
        send(id, PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
        EXPECT_EQ(s->clients[id].stage, STAGE_PLAYING);
        return id;
    }
    // Puts a player somewhere as if it had walked there.
    void place(int id, float x, float y, float z) {
        const float pos[3] = {x, y, z};
        packet_position_to_world(pos, s->players[id].pos);
        packet_position_to_world(pos, s->players[id].eye);
        std::memcpy(s->clients[id].good_pos, pos, sizeof pos);
        s->clients[id].good_time = s->now;
        s->clients[id].ground_z = z + 2.25f;
        s->clients[id].ground_time = s->now;
    }
    void hold(int id, uint8_t tool) { send(id, PACKET_SET_TOOL, PacketSetTool{0, tool}, write_PacketSetTool); }
    void block_action(int id, uint8_t action, int32_t x, int32_t y, int32_t z) {
        send(id, PACKET_BLOCK_ACTION, PacketBlockAction{0, action, {x, y, z}}, write_PacketBlockAction);
    }
    void hit(int id, int target, uint8_t type) {
        send(id, PACKET_HIT, PacketHit{static_cast<uint8_t>(target), type}, write_PacketHit);
    }
};

TEST_F(ServerGame, ConnectSequenceEndsWithStateDataAndExistingPlayers) {
    const int first = join(0, WEAPON_SMG, "Alice");
    clear_outboxes();
    uint32_t refuse = 0;
    // Connects by hand instead of through connect(), to see the opening packets before any answer
    // about the cache is given. Version 3 is the older of the two accepted versions.
    const int second = server_client_connect(*s, nullptr, 3, refuse);
    ASSERT_GE(second, 0);
    std::vector<uint8_t> order;
    for (const server_packet& p : s->clients[second].outbox)
        order.push_back(p.id);
    const std::vector<uint8_t> opening = {PACKET_HANDSHAKE_INIT, PACKET_VERSION_GET, PACKET_EXT_INFO, PACKET_MAP_START};
    EXPECT_EQ(order, opening);
    // The map start is the last opening packet, so back() finds it. It is read before the outbox
    // is cleared, as its total_size is needed below to check the sum of the pieces.
    PacketMapStart start;
    ASSERT_TRUE(read_PacketMapStart(s->clients[second].outbox.back().payload, start));
    EXPECT_TRUE(start.long_form);
    EXPECT_EQ(start.crc, s->image->crc);
    s->clients[second].outbox.clear();
    // Without an answer about its cache the client gets the pieces after a while anyway.
    tick(SERVER_CACHE_ANSWER_WAIT + 0.1f);
    const auto pieces = take(second, PACKET_MAP_CHUNK);
    size_t bytes = 0;
    for (const auto& p : pieces)
        bytes += p.size();
    EXPECT_EQ(bytes, start.total_size);
    const auto state = take(second, PACKET_STATE_DATA);
    ASSERT_EQ(state.size(), 1u);
    PacketStateData st;
    ASSERT_TRUE(read_PacketStateData(state[0], st));
    EXPECT_EQ(st.player_id, second);
    EXPECT_EQ(st.mode, PACKET_MODE_CTF);
    const auto existing = take(second, PACKET_EXISTING_PLAYER);
    // One entry, for the first player: the newcomer has not joined yet and is not listed to
    // itself.
    ASSERT_EQ(existing.size(), 1u);
    PacketExistingPlayer e;
    ASSERT_TRUE(read_PacketExistingPlayer(existing[0], e));
    EXPECT_EQ(e.player_id, first);
    EXPECT_EQ(e.weapon, WEAPON_SMG);
    EXPECT_STREQ(e.name, "Alice");
}

TEST_F(ServerGame, RefusesWrongVersionsAndAFullServer) {
    uint32_t refuse = 0;
    // Versions 3 and 4 are accepted, so 5 is the nearest one above. The refusal comes back as slot
    // -1 with the reason in refuse: 3 for the version, 4 for a full server.
    EXPECT_EQ(server_client_connect(*s, nullptr, 5, refuse), -1);
    EXPECT_EQ(refuse, 3u);
    server_options small;
    small.max_players = 1;
    server_game_init(*s, small);
    // A client counts towards max_players from the moment it connects. This one never picks a
    // team, yet it fills the single place.
    EXPECT_GE(server_client_connect(*s, nullptr, 3, refuse), 0);
    EXPECT_EQ(server_client_connect(*s, nullptr, 4, refuse), -1);
    EXPECT_EQ(refuse, 4u);
}

TEST_F(ServerGame, ThePlayersAreTheServersOwnNotTheClientsTable) {
    for (Player& p : match.players)
        std::memset(&p, 0, sizeof p);
    const int a = join(0, WEAPON_SMG, "Alice");
    const int b = join(1, WEAPON_RIFLE, "Bob");
    place(a, 72.5f, 252.5f, 55);
    tick(0.5f);
    hit(a, b, SERVER_HIT_TORSO);
    EXPECT_STREQ(s->players[a].name, "Alice");
    EXPECT_TRUE(s->players[b].alive);
    for (const Player& p : match.players) {
        EXPECT_EQ(p.connected, 0);
        EXPECT_EQ(p.name[0], 0);
    }
    // A second server in the same process starts with nobody.
    auto other = std::make_unique<server_state>();
    server_game_init(*other, server_options{});
    EXPECT_FALSE(other->players[a].connected);
    EXPECT_TRUE(s->players[a].connected);
}

TEST_F(ServerGame, TheMapIsTheServersOwnNotTheClientsWorld) {
    world_init();  // the client's world: a flat floor, nothing to mesh
    const int id = join(0);
    place(id, 72.5f, 252.5f, 55);
    hold(id, TOOL_BLOCK);
    s->now += 1;
    block_action(id, 0, 72, 256, 56);  // on top of the server's tower
    EXPECT_TRUE(world_clip_solid(s->world, 72, 256, 56));
    EXPECT_FALSE(world_clip_solid(72, 256, 56));
    EXPECT_FALSE(world_clip_solid(72, 256, 57));  // the tower is only on the server's map
    EXPECT_TRUE(world_dirty_list().empty());
    // And a block of the client's world is nothing the server's players can stand on.
    world_set_block(100, 5, 100, 0x445566u);
    EXPECT_FALSE(world_clip_solid(s->world, 100, 100, 58));
}

TEST_F(ServerGame, NamesAreCleanedAndMadeUnique) {
    const int a = join(0, WEAPON_RIFLE, "Deuce");
    const int b = join(1, WEAPON_RIFLE, "Deuce");
    const int c = join(1, WEAPON_RIFLE, "\x01\x02   ");
    EXPECT_STREQ(s->players[a].name, "Deuce");
    EXPECT_STREQ(s->players[b].name, "Deuce2");
    EXPECT_STREQ(s->players[c].name, "Player");
}

TEST_F(ServerGame, BuildChecksToolCountCellAndReach) {
    const int id = join(0);
    place(id, 72.5f, 252.5f, 55);
    hold(id, TOOL_BLOCK);
    s->clients[id].blocks = 2;
    clear_outboxes();
    struct row {
        int32_t x, y, z;
        bool placed;
        const char* what;
    };
    // The tower stands at map (72, 256), levels 57..62.
    const row rows[] = {
        {72, 256, 57, false, "a solid cell"},    {72, 256, 20, false, "a cell in the air"},
        {72, 300, 56, false, "out of reach"},    {72, 256, 56, true, "on top of the tower"},
        {73, 256, 57, true, "beside the tower"}, {71, 256, 57, false, "no blocks left"},
    };
    for (const row& r : rows) {
        s->now += 1;  // the build rate is not what this tests
        block_action(id, 0, r.x, r.y, r.z);
        EXPECT_EQ(take(id, PACKET_BLOCK_ACTION).size(), r.placed ? 1u : 0u) << r.what;
        EXPECT_EQ(world_clip_solid(s->world, r.x, r.y, r.z), r.placed || (r.z == 57 && r.x == 72)) << r.what;
        clear_outboxes();
    }
    EXPECT_EQ(s->clients[id].blocks, 0);
    // With the spade instead of the block nothing is built.
    s->clients[id].blocks = 10;
    hold(id, TOOL_SPADE);
    s->now += 1;
    block_action(id, 0, 71, 256, 57);
    EXPECT_FALSE(world_clip_solid(s->world, 71, 256, 57));
}

TEST_F(ServerGame, BuildsAreLimitedInRate) {
    const int id = join(0);
    place(id, 75.5f, 256.5f, 57);
    hold(id, TOOL_BLOCK);
    clear_outboxes();
    // Six builds beside the tower asked for within one instant: the burst of three goes
    // through, the rest is refused.
    for (int32_t z = 57; z <= 61; z++)
        block_action(id, 0, 73, 256, z);
    block_action(id, 0, 71, 256, 57);
    EXPECT_EQ(take(id, PACKET_BLOCK_ACTION).size(), 3u);
    EXPECT_FALSE(world_clip_solid(s->world, 71, 256, 57));
}

TEST_F(ServerGame, BlockChangesReachEveryoneAndCollapseOnTheServer) {
    const int a = join(0);
    const int b = join(1);
    place(a, 73.5f, 256.5f, 58);
    hold(a, TOOL_SPADE);
    clear_outboxes();
    // Cutting the tower at its foot drops the rest of it.
    block_action(a, 1, 72, 256, 61);
    const auto seen = take(b, PACKET_BLOCK_ACTION);
    ASSERT_EQ(seen.size(), 1u);
    PacketBlockAction action;
    ASSERT_TRUE(read_PacketBlockAction(seen[0], action));
    EXPECT_EQ(action.player_id, a);
    EXPECT_EQ(action.action, 1);
    EXPECT_EQ(action.pos[0], 72);
    EXPECT_EQ(action.pos[1], 256);
    EXPECT_EQ(action.pos[2], 61);
    EXPECT_FALSE(world_clip_solid(s->world, 72, 256, 61));
    for (int32_t z = 57; z <= 60; z++)
        EXPECT_FALSE(world_clip_solid(s->world, 72, 256, z)) << z;
    EXPECT_TRUE(world_clip_solid(s->world, 72, 256, 62));  // world height 1 is ground
    // A spade takes a block back into the hand.
    EXPECT_EQ(s->clients[a].blocks, SERVER_BLOCKS_MAX);
    // Ground levels are never removed.
    s->now += 1;
    block_action(a, 1, 72, 256, 62);
    EXPECT_TRUE(world_clip_solid(s->world, 72, 256, 62));
    // Clients do not blast blocks: that is the server's grenades' business.
    s->now += 1;
    world_set_block(s->world, 72, 5, 250, 0x123456u);
    block_action(a, 3, 72, 250, 58);
    EXPECT_TRUE(world_clip_solid(s->world, 72, 250, 58));
}

TEST_F(ServerGame, BlockChangesDuringADownloadFollowItsStateData) {
    const int builder = join(0);
    place(builder, 75.5f, 256.5f, 57);
    hold(builder, TOOL_BLOCK);
    uint32_t refuse = 0;
    const int late = server_client_connect(*s, nullptr, 4, refuse);
    ASSERT_EQ(s->clients[late].stage, STAGE_CACHE_ASK);
    // Built after the late client's download image was taken.
    block_action(builder, 0, 73, 256, 57);
    ASSERT_TRUE(world_clip_solid(s->world, 73, 256, 57));
    send(late, PACKET_MAP_CACHED, {0});
    tick(0.05f);
    ASSERT_EQ(s->clients[late].stage, STAGE_CHOOSING);
    std::vector<uint8_t> order;
    for (const server_packet& p : s->clients[late].outbox)
        if (p.id == PACKET_STATE_DATA || p.id == PACKET_BLOCK_ACTION || p.id == PACKET_MAP_CHUNK)
            order.push_back(p.id);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.back(), PACKET_BLOCK_ACTION);
    EXPECT_EQ(order[order.size() - 2], PACKET_STATE_DATA);
    // The next newcomer gets a fresh image with the block in it, and no replay.
    const auto before = s->image;
    const int newest = connect();
    EXPECT_NE(s->image, before);
    EXPECT_TRUE(take(newest, PACKET_BLOCK_ACTION).empty());
}

TEST_F(ServerGame, HitsDamageByWeaponAndBodyPartThenKill) {
    const int shooter = join(0, WEAPON_RIFLE);
    const int target = join(1);
    const int mate = join(0);
    place(shooter, 100, 256, 55);
    place(target, 120, 256, 55);
    place(mate, 110, 256, 55);
    clear_outboxes();
    hit(shooter, target, SERVER_HIT_TORSO);
    auto hp = take(target, PACKET_SET_HP);
    ASSERT_EQ(hp.size(), 1u);
    PacketSetHP h;
    ASSERT_TRUE(read_PacketSetHP(hp[0], h));
    EXPECT_EQ(h.health, 51);
    EXPECT_EQ(h.damage_type, 1);
    // Team mates are not hurt.
    s->now += 1;
    hit(shooter, mate, SERVER_HIT_HEAD);
    EXPECT_EQ(s->clients[mate].health, 100);
    // The rifle's magazine is counted: with none left, hits do nothing.
    s->players[shooter].ammo = 0;
    s->now += 1;
    hit(shooter, target, SERVER_HIT_HEAD);
    EXPECT_EQ(s->clients[target].health, 51);
    s->players[shooter].ammo = 5;
    s->now += 1;
    clear_outboxes();
    hit(shooter, target, SERVER_HIT_HEAD);
    EXPECT_FALSE(s->players[target].alive);
    EXPECT_EQ(s->players[shooter].ammo, 4);
    const auto kills = take(mate, PACKET_KILL_ACTION);
    ASSERT_EQ(kills.size(), 1u);
    PacketKillAction k;
    ASSERT_TRUE(read_PacketKillAction(kills[0], k));
    EXPECT_EQ(k.victim_id, target);
    EXPECT_EQ(k.killer_id, shooter);
    EXPECT_EQ(k.kill_type, SERVER_KILL_HEADSHOT);
    EXPECT_EQ(k.respawn_time, SERVER_RESPAWN_SECONDS);
    EXPECT_EQ(s->players[shooter].score, 1);
    // The dead take no more hits.
    s->now += 1;
    clear_outboxes();
    hit(shooter, target, SERVER_HIT_TORSO);
    EXPECT_TRUE(take(mate, PACKET_KILL_ACTION).empty());
}

TEST_F(ServerGame, HitsBeyondReachAreRefused) {
    const int shooter = join(0);
    const int target = join(1);
    place(shooter, 100, 256, 55);
    place(target, 106, 256, 55);
    hold(shooter, TOOL_SPADE);
    // One blow takes 80 of the 100 health.
    hit(shooter, target, SERVER_HIT_MELEE);  // 6 away: within the spade's reach and slack
    EXPECT_EQ(s->clients[target].health, 20);
    place(target, 200, 256, 55);
    s->now += 1;
    // Both are placed again because place() stamps good_time, which the second added above has
    // left behind. They now stand 100 apart.
    place(shooter, 100, 256, 55);
    place(target, 200, 256, 55);
    hit(shooter, target, SERVER_HIT_MELEE);
    EXPECT_EQ(s->clients[target].health, 20);
    // A spade blow with a gun in hand does not count either, nor a gun hit with a spade.
    place(target, 103, 256, 55);
    // Three apart is well within reach, but the spade is still in hand, and a torso hit belongs to
    // a gun.
    hit(shooter, target, SERVER_HIT_TORSO);
    EXPECT_EQ(s->clients[target].health, 20);
}

TEST_F(ServerGame, RespawnAfterTheDelay) {
    const int a = join(0);
    const int b = join(1);
    server_kill(*s, b, a, SERVER_KILL_WEAPON);
    const float death = s->now;
    clear_outboxes();
    tick(SERVER_RESPAWN_SECONDS - 0.1f);
    EXPECT_FALSE(s->players[b].alive);
    EXPECT_TRUE(take(a, PACKET_CREATE_PLAYER).empty());
    tick(0.2f);
    EXPECT_TRUE(s->players[b].alive);
    EXPECT_GE(s->now, death + SERVER_RESPAWN_SECONDS);
    const auto created = take(a, PACKET_CREATE_PLAYER);
    ASSERT_EQ(created.size(), 1u);
    PacketCreatePlayer cp;
    ASSERT_TRUE(read_PacketCreatePlayer(created[0], cp));
    EXPECT_EQ(cp.player_id, b);
    EXPECT_EQ(cp.team, 1);
    EXPECT_GT(cp.pos[0], 256);  // the second team spawns on the east side
    EXPECT_EQ(s->clients[b].health, 100);
}

TEST_F(ServerGame, TeleportsAreRefusedAndCorrected) {
    const int id = join(0);
    place(id, 80, 256, 55);
    clear_outboxes();
    s->now += 1;
    send(id, PACKET_POSITION_DATA, PacketPositionData{{88, 256, 55}}, write_PacketPositionData);
    EXPECT_TRUE(take(id, PACKET_POSITION_DATA).empty());
    EXPECT_FLOAT_EQ(s->clients[id].good_pos[0], 88);
    s->now += 0.5f;
    send(id, PACKET_POSITION_DATA, PacketPositionData{{200, 256, 55}}, write_PacketPositionData);
    const auto corrections = take(id, PACKET_POSITION_DATA);
    ASSERT_EQ(corrections.size(), 1u);
    PacketPositionData back;
    ASSERT_TRUE(read_PacketPositionData(corrections[0], back));
    EXPECT_FLOAT_EQ(back.pos[0], 88);
    EXPECT_FLOAT_EQ(s->players[id].pos[0], 88);
}

TEST_F(ServerGame, BunchedReportsPassButRapidFireOnesDoNot) {
    const int id = join(0);
    place(id, 80, 256, 61.75f);  // standing on the bottom level
    s->now += 5;                 // a rest earns no more than the budget's three seconds
    clear_outboxes();
    // Two reports a second apart on the client that the network delivered together.
    send(id, PACKET_POSITION_DATA, PacketPositionData{{90, 256, 61.75f}}, write_PacketPositionData);
    s->now += 0.02f;
    send(id, PACKET_POSITION_DATA, PacketPositionData{{100, 256, 61.75f}}, write_PacketPositionData);
    EXPECT_TRUE(take(id, PACKET_POSITION_DATA).empty());
    EXPECT_FLOAT_EQ(s->clients[id].good_pos[0], 100);
    // Ten more such steps within a tenth of a second: the budget runs out after a few.
    for (int i = 0; i < 10; i++) {
        s->now += 0.01f;
        send(id, PACKET_POSITION_DATA, PacketPositionData{{s->clients[id].good_pos[0] + 10, 256, 61.75f}},
             write_PacketPositionData);
    }
    EXPECT_LT(s->clients[id].good_pos[0], 140);
    EXPECT_FALSE(take(id, PACKET_POSITION_DATA).empty());
}

TEST_F(ServerGame, TeamChatStaysInTheTeam) {
    const int a = join(0);
    const int mate = join(0);
    const int enemy = join(1);
    clear_outboxes();
    PacketChatMessage m{};
    // A made-up sender id, to show that the server puts in the slot the packet came from.
    m.player_id = 200;
    m.chat_type = 1;
    std::snprintf(m.text, sizeof m.text, "go\x07 left");
    send(a, PACKET_CHAT_MESSAGE, m, write_PacketChatMessage);
    EXPECT_TRUE(take(enemy, PACKET_CHAT_MESSAGE).empty());
    const auto got = take(mate, PACKET_CHAT_MESSAGE);
    ASSERT_EQ(got.size(), 1u);
    PacketChatMessage r;
    ASSERT_TRUE(read_PacketChatMessage(got[0], r));
    EXPECT_EQ(r.player_id, a);
    EXPECT_STREQ(r.text, "go left");
    // Type 1 went to the team, type 0 goes to everyone. The enemy's outbox needs no clearing in
    // between, as it held no chat so far.
    m.chat_type = 0;
    send(a, PACKET_CHAT_MESSAGE, m, write_PacketChatMessage);
    EXPECT_EQ(take(enemy, PACKET_CHAT_MESSAGE).size(), 1u);
}

TEST_F(ServerGame, FloodingClientIsDropped) {
    const int id = join(0);
    const int other = join(1);
    clear_outboxes();
    // Joining has already sent packets of its own. Without the step they would count towards the
    // same window, and fewer inputs would get through than the exact number checked below.
    s->now += 1.5f;  // a fresh counting window
    for (int i = 0; i < SERVER_FLOOD_PACKETS + 10; i++)
        send(id, PACKET_INPUT_DATA, PacketInputData{0, static_cast<uint8_t>(i & 15)}, write_PacketInputData);
    // The outbox of a dropped client can still be read, and its last message gives the reason.
    // Sender 255 is no player, and type 2 is neither team nor public chat.
    EXPECT_TRUE(s->clients[id].kicked);
    const auto reason = take(id, PACKET_CHAT_MESSAGE);
    ASSERT_EQ(reason.size(), 1u);
    PacketChatMessage m;
    ASSERT_TRUE(read_PacketChatMessage(reason[0], m));
    EXPECT_EQ(m.player_id, 255);
    EXPECT_EQ(m.chat_type, 2);
    EXPECT_STREQ(m.text, "Flooding");
    // What came through before the limit was relayed; nothing after it.
    EXPECT_EQ(take(other, PACKET_INPUT_DATA).size(), static_cast<size_t>(SERVER_FLOOD_PACKETS));
}

TEST_F(ServerGame, IntelPickupCaptureAndWinStartANewRound) {
    server_options o;
    o.capture_limit = 1;
    // Starting the game again puts the new limit in force, and it has to come before the joins.
    // With a limit of 1 the first capture wins.
    server_game_init(*s, o);
    const int runner = join(0);
    const int enemy = join(1);
    clear_outboxes();
    // Walk (in allowed steps) onto the second team's intel, then home to the base.
    auto walk_to = [&](const float target[3]) {
        for (int step = 0; step < 200; step++) {
            float pos[3];
            std::memcpy(pos, s->clients[runner].good_pos, sizeof pos);
            // Depth grows downwards, so taking away 2.25 lifts the player's position above the
            // ground on which the target lies.
            const float goal[3] = {target[0], target[1], target[2] - 2.25f};
            bool there = true;
            for (int i = 0; i < 3; i++) {
                // At most 8 units per axis and second, which the movement check lets pass. With 20
                // left on an axis the steps are 8, 8 and 4; clamp() hands 4 back unchanged, so the
                // comparison below is exact and marks the arrival.
                const float d = std::clamp(goal[i] - pos[i], -8.0f, 8.0f);
                there = there && d == goal[i] - pos[i];
                pos[i] += d;
            }
            s->now += 1;
            // Each step starts from good_pos, so a refused one is tried again from where the
            // server has the player. After 200 steps the walk gives up quietly and the checks that
            // follow fail.
            send(runner, PACKET_POSITION_DATA, PacketPositionData{{pos[0], pos[1], pos[2]}}, write_PacketPositionData);
            if (there)
                return;
        }
    };
    walk_to(s->ctf.intel[1]);
    // No tick() has run: the pickup, and later the capture, happen while the position report is
    // handled.
    EXPECT_EQ(s->ctf.carrier[1], runner);
    EXPECT_EQ(take(enemy, PACKET_INTEL_PICKUP).size(), 1u);
    walk_to(s->ctf.base[0]);
    const auto captures = take(enemy, PACKET_INTEL_CAPTURE);
    ASSERT_EQ(captures.size(), 1u);
    PacketIntelCapture c;
    ASSERT_TRUE(read_PacketIntelCapture(captures[0], c));
    EXPECT_EQ(c.player_id, runner);
    EXPECT_EQ(c.winning, 1);
    // The new round: scores back to 0, intel home, everyone placed again.
    EXPECT_EQ(s->ctf.score[0], 0);
    EXPECT_EQ(s->ctf.carrier[1], -1);
    // One for the runner and one for the enemy itself.
    EXPECT_EQ(take(enemy, PACKET_CREATE_PLAYER).size(), 2u);
}

TEST_F(ServerGame, CarrierDeathDropsTheIntel) {
    const int runner = join(0);
    const int enemy = join(1);
    // Handing over the intel directly saves the walk; the drop depends on the carrier alone.
    s->ctf.carrier[1] = runner;
    clear_outboxes();
    server_kill(*s, runner, enemy, SERVER_KILL_WEAPON);
    EXPECT_EQ(s->ctf.carrier[1], -1);
    EXPECT_EQ(take(enemy, PACKET_INTEL_DROP).size(), 1u);
}

TEST_F(ServerGame, GrenadeFliesExplodesAndHurts) {
    const int thrower = join(0);
    const int victim = join(1);
    place(thrower, 100.5f, 256.5f, 60.6f);
    place(victim, 102.5f, 256.5f, 60.6f);
    hold(thrower, TOOL_GRENADE);
    clear_outboxes();
    // Let go at rest halfway between the two, one unit from each, with a fuse of one second. The
    // two ticks look at 0.9 s and 1.1 s, on either side of the blast.
    send(thrower, PACKET_GRENADE, PacketGrenade{0, 1.0f, {101.5f, 256.5f, 61.0f}, {0, 0, 0}}, write_PacketGrenade);
    EXPECT_EQ(s->clients[thrower].grenades, SERVER_GRENADES_MAX - 1);
    EXPECT_EQ(take(victim, PACKET_GRENADE).size(), 1u);
    // The thrower's client made the throw, so the packet is relayed to the others and not echoed.
    EXPECT_TRUE(take(thrower, PACKET_GRENADE).empty());
    tick(0.9f);
    EXPECT_EQ(s->clients[victim].health, 100);
    tick(0.2f);
    EXPECT_LT(s->clients[victim].health, 100);
    EXPECT_LT(s->clients[thrower].health, 100);
    const auto blast = take(victim, PACKET_BLOCK_ACTION);
    ASSERT_EQ(blast.size(), 1u);
    PacketBlockAction a;
    ASSERT_TRUE(read_PacketBlockAction(blast[0], a));
    EXPECT_EQ(a.action, 3);
    // A fuse that is not a number, or a throw from afar, is refused.
    send(thrower, PACKET_GRENADE, PacketGrenade{0, std::nanf(""), {101.5f, 256.5f, 61.0f}, {0, 0, 0}},
         write_PacketGrenade);
    send(thrower, PACKET_GRENADE, PacketGrenade{0, 1, {300, 256.5f, 61.0f}, {0, 0, 0}}, write_PacketGrenade);
    EXPECT_EQ(s->clients[thrower].grenades, SERVER_GRENADES_MAX - 1);
}

TEST_F(ServerGame, ReloadRefillsAfterTheReloadTime) {
    const int id = join(0, WEAPON_RIFLE);
    s->players[id].ammo = 3;
    clear_outboxes();
    send(id, PACKET_WEAPON_RELOAD, PacketWeaponReload{0, 3, 50}, write_PacketWeaponReload);
    tick(2.4f);
    EXPECT_TRUE(take(id, PACKET_WEAPON_RELOAD).empty());
    tick(0.2f);
    const auto done = take(id, PACKET_WEAPON_RELOAD);
    ASSERT_EQ(done.size(), 1u);
    PacketWeaponReload r;
    ASSERT_TRUE(read_PacketWeaponReload(done[0], r));
    EXPECT_EQ(r.ammo, 10);
    EXPECT_EQ(r.reserve, 43);
}

TEST_F(ServerGame, WorldUpdatesFollowTheProtocolVersion) {
    const int a = join(0);
    uint32_t refuse = 0;
    const int old = server_client_connect(*s, nullptr, 3, refuse);
    // The answer 1 claims a cached map, so this client gets to the choosing stage without a
    // download. It receives world updates there, before it has joined a team.
    send(old, PACKET_MAP_CACHED, {1});
    tick(0.05f);
    ASSERT_EQ(s->clients[old].stage, STAGE_CHOOSING);
    clear_outboxes();
    tick(SERVER_WORLD_UPDATE_INTERVAL + 0.01f);
    const auto for_old = take(old, PACKET_WORLD_UPDATE);
    const auto for_new = take(a, PACKET_WORLD_UPDATE);
    ASSERT_FALSE(for_old.empty());
    ASSERT_FALSE(for_new.empty());
    // The older form has 24 bytes per entry and no ids: the index in the list is the player's
    // slot. The newer one puts an id byte in front, which makes 25.
    EXPECT_EQ(for_old[0].size() % 24, 0u);
    EXPECT_EQ(for_new[0].size(), 25u);  // only the one live player, led by its id
    EXPECT_EQ(for_new[0][0], a);
    // A dead player keeps its place in the older form: a client that has it alive leaves
    // the body where it fell.
    place(a, 90.5f, 250.5f, 58);
    server_kill(*s, a, a, SERVER_KILL_FALL);
    clear_outboxes();
    tick(SERVER_WORLD_UPDATE_INTERVAL + 0.01f);
    const auto later = take(old, PACKET_WORLD_UPDATE);
    ASSERT_FALSE(later.empty());
    PacketWorldUpdate wu;
    ASSERT_TRUE(read_PacketWorldUpdate(later[0], wu));
    ASSERT_FALSE(wu.with_ids);
    // Guards the index below, as an ASSERT stops the test before entries[a] could be read out of
    // range.
    ASSERT_GT(wu.entries.size(), static_cast<size_t>(a));
    EXPECT_FLOAT_EQ(wu.entries[a].pos[0], 90.5f);
    EXPECT_FLOAT_EQ(wu.entries[a].pos[2], 58);
    EXPECT_TRUE(take(a, PACKET_WORLD_UPDATE).empty());  // nobody alive for the newer form
}

TEST_F(ServerGame, WorldUpdateWithIdsNeverLooksLikeTheOtherForm) {
    int first = -1;
    // Without the extra entry, 24 players at 25 bytes make 600, which is also 25 entries of 24
    // bytes, and a reader telling the forms apart by size could take one for the other. 625 leaves
    // a remainder of 1 when divided by 24.
    for (int i = 0; i < 24; i++) {
        const int id = join(static_cast<uint8_t>(i % 2));
        if (first < 0)
            first = id;
    }
    clear_outboxes();
    tick(SERVER_WORLD_UPDATE_INTERVAL + 0.01f);
    const auto updates = take(first, PACKET_WORLD_UPDATE);
    ASSERT_FALSE(updates.empty());
    // 24 live players and one more entry: 625 bytes, which is no multiple of 24.
    EXPECT_EQ(updates[0].size(), 25u * 25u);
    PacketWorldUpdate wu;
    ASSERT_TRUE(read_PacketWorldUpdate(updates[0], wu));
    EXPECT_TRUE(wu.with_ids);
    EXPECT_EQ(wu.entries.back().player_id, 24);
}

// Runs the same fixture in territory mode. The base SetUp() comes first because it builds the
// world that the second server_game_init() works on.
struct ServerTerritories : ServerGame {
    void SetUp() override {
        ServerGame::SetUp();
        server_options o;
        o.mode = PACKET_MODE_TC;
        server_game_init(*s, o);
    }
    // Stands a player on a territory (its feet on the ground there).
    void stand_at(int id, int territory) {
        const server_territory& t = s->tc.territories[territory];
        place(id, t.pos[0], t.pos[1], t.pos[2] - 2.25f);
    }
};

TEST_F(ServerTerritories, StateDataListsTheTerritories) {
    const int id = connect();
    const auto state = take(id, PACKET_STATE_DATA);
    ASSERT_EQ(state.size(), 1u);
    PacketStateData st;
    ASSERT_TRUE(read_PacketStateData(state[0], st));
    EXPECT_EQ(st.mode, PACKET_MODE_TC);
    // An ASSERT, because the checks below index into the list. Owner 2 at territory 3, the middle
    // one, is neither team.
    ASSERT_EQ(st.tc.territory_count, SERVER_TC_TERRITORIES);
    EXPECT_EQ(st.tc.territories[0].team, 0);
    EXPECT_EQ(st.tc.territories[3].team, 2);
    EXPECT_EQ(st.tc.territories[6].team, 1);
    EXPECT_NE(server_discovery_reply(*s).find("\"game_mode\":\"tc\""), std::string::npos);
}

TEST_F(ServerTerritories, OneTeamAloneCapturesAtItsRate) {
    const int a = join(1);
    const int b = join(1);
    stand_at(a, 2);
    stand_at(b, 2);
    clear_outboxes();
    // Two capturers: 0.1 a second, so ten seconds.
    tick(9.8f);
    EXPECT_EQ(s->tc.territories[2].team, 0);
    const auto bars = take(a, PACKET_PROGRESS_BAR);
    ASSERT_FALSE(bars.empty());
    PacketProgressBar bar;
    ASSERT_TRUE(read_PacketProgressBar(bars[0], bar));
    EXPECT_EQ(bar.territory, 2);
    EXPECT_EQ(bar.team, 1);
    // The rate in the packet is the number of capturers, not the progress per second.
    EXPECT_EQ(bar.rate, 2);
    tick(0.4f);
    EXPECT_EQ(s->tc.territories[2].team, 1);
    const auto captures = take(a, PACKET_TERRITORY_CAPTURE);
    ASSERT_EQ(captures.size(), 1u);
    PacketTerritoryCapture c;
    ASSERT_TRUE(read_PacketTerritoryCapture(captures[0], c));
    EXPECT_EQ(c.territory, 2);
    EXPECT_EQ(c.team, 1);
    // Other territories still belong to the first team, so this capture does not end the round.
    EXPECT_EQ(c.winning, 0);
}

TEST_F(ServerTerritories, ContestedTerritoryStands) {
    const int a = join(1);
    const int defender = join(0);
    stand_at(a, 1);
    stand_at(defender, 1);
    // One against one cancels out. Thirty seconds are more than the twenty a lone capturer needs,
    // so any progress at all would show.
    tick(30);
    EXPECT_EQ(s->tc.territories[1].team, 0);
    EXPECT_FLOAT_EQ(s->tc.territories[1].progress, 0);
}

TEST_F(ServerTerritories, HoldingEveryTerritoryWinsAndStartsANewRound) {
    const int a = join(1);
    const int other = join(0);
    // Gives the second team everything but territory 0, so a single capture decides the round.
    for (int i = 1; i < s->tc.count; i++)
        s->tc.territories[i].team = 1;
    stand_at(a, 0);
    place(other, 256.5f, 100.5f, 60.6f);  // nowhere near a territory
    clear_outboxes();
    // One capturer at 0.05 a second needs 20 s; the half second more covers the rounding of the
    // steps.
    tick(20.5f);
    const auto captures = take(other, PACKET_TERRITORY_CAPTURE);
    ASSERT_EQ(captures.size(), 1u);
    PacketTerritoryCapture c;
    ASSERT_TRUE(read_PacketTerritoryCapture(captures[0], c));
    EXPECT_EQ(c.winning, 1);
    EXPECT_EQ(c.team, 1);
    // Back to the start: the territories as they were, told to everyone, and everyone placed.
    EXPECT_EQ(s->tc.territories[0].team, 0);
    EXPECT_EQ(s->tc.territories[6].team, 1);
    EXPECT_EQ(take(other, PACKET_MOVE_OBJECT).size(), static_cast<size_t>(SERVER_TC_TERRITORIES));
    EXPECT_EQ(take(other, PACKET_CREATE_PLAYER).size(), 2u);
}

}  // namespace
