// What a modified client may claim and the practice server must not believe: hits through
// walls and from afar, fire faster than the weapon, destroys without rounds or sight,
// grenades from beyond the hand, bodies in the air, in the ground or past walls. Each table
// row is one claim on a flat map, made by an in-process client beside a fair one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "game/match.h"
#include "mapgen.h"
#include "game/player.h"
#include "server.h"
#include "game/weapon.h"
#include "world/world.h"

namespace {

// On the flat map the bottom level carries the feet: a standing body's position.
constexpr float STAND_Z = 61.75f;
// The middle of block column 256, so a body on the row stands in the centre of its cell. The y
// ranges below, 246 to 266 for walls and 250 to 262 for the hill, lie evenly around that column.
constexpr float ROW_Y = 256.5f;

// One server with in-process clients. Claims go in as raw packets through server_receive and are
// judged at s->now, a clock the tests move by hand: adding to it lets time pass without stepping
// bodies, grenades or respawns, while server_update and tick() also run the game. Packets sent
// back pile up in each client's outbox until a test clears it.
struct ServerCheats : ::testing::Test {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();
    // Generated on first use and kept for the whole run, since reset() needs the same bytes for
    // each table row.
    static const std::vector<uint8_t>& flat() {
        static const std::vector<uint8_t> vxl = mapgen_vxl("flat");
        return vxl;
    }

    // The log level is global rather than part of the server, so TearDown has to put it back for
    // the tests that follow. The world store must be initialised before reset() loads a map into
    // it.
    void SetUp() override {
        log_set_level(LOG_ERROR);
        world_store_init(s->world);
        reset();
    }
    void TearDown() override { log_set_level(LOG_INFO); }
    // A fresh map and game for the next row.
    void reset(server_options o = {}) {
        // A failed ASSERT returns from reset() only, not from the test that called it. The map
        // goes in before server_game_init, which sets the game up on it.
        ASSERT_TRUE(world_map_replace(s->world, flat().data(), flat().size()));
        server_game_init(*s, o);
        s->now = 1;
    }
    // Takes whole steps of 1/60 s and drops the remainder, so the clock can stop up to one step
    // short of the time asked for. Tests that use it leave a margin around their deadlines.
    void tick(float seconds) {
        const float end = s->now + seconds;
        while (s->now + 1.0f / 60 <= end)
            server_update(*s, s->now + 1.0f / 60);
    }

    // The bytes are laid out as a client sends them: the packet id first, then the fields the
    // writer appends. The writer has to belong to the same record type, which the shared template
    // parameter enforces.
    template <typename P>
    void send(int id, uint8_t packet_id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
        std::vector<uint8_t> packet{packet_id};
        writer(record, packet);
        server_receive(*s, id, packet);
    }
    // Counts from the last time the outbox was cleared, the packets of joining included, and
    // leaves the outbox as it is.
    size_t count(int id, uint8_t packet_id) {
        size_t n = 0;
        for (const server_packet& p : s->clients[id].outbox)
            n += p.id == packet_id;
        return n;
    }

    // The server accepts the handshake when its own four challenge bytes come back in the same
    // order.
    void answer_handshake(int id) {
        const uint8_t* c = s->clients[id].challenge;
        server_receive(*s, id, std::vector<uint8_t>{PACKET_HANDSHAKE_RETURN, c[0], c[1], c[2], c[3]});
    }
    // Takes a client through the whole sequence a real one follows: handshake answer, map answer,
    // then the choice of team. The update in between runs at the present time, so joining costs a
    // row no seconds. The returned id is the slot, used as index into both clients and players.
    int join(uint8_t team, uint8_t weapon = WEAPON_RIFLE) {
        uint32_t refuse = 0;
        const int id = server_client_connect(*s, nullptr, 4, refuse);
        EXPECT_GE(id, 0);
        answer_handshake(id);
        server_receive(*s, id, std::vector<uint8_t>{PACKET_MAP_CACHED, 1});
        server_update(*s, s->now);
        PacketExistingPlayer e{};
        e.team = team;
        e.weapon = weapon;
        std::snprintf(e.name, sizeof e.name, "P%d", id);
        send(id, PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
        EXPECT_EQ(s->clients[id].stage, STAGE_PLAYING);
        return id;
    }
    // Stands a player at a map position as if it had walked there and reported it.
    void place(int id, float x, float y, float z = STAND_Z) {
        // Writes the server's state directly, so no report is judged here and a row can start
        // anywhere. The arguments are map coordinates, where z grows downward; the Player keeps
        // world coordinates, where y is the height.
        const float pos[3] = {x, y, z};
        Player& p = s->players[id];
        packet_position_to_world(pos, p.pos);
        std::memcpy(p.eye, p.pos, sizeof p.eye);
        p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
        // The last accepted position stays in map coordinates, unlike p.pos. The next report is
        // measured from this point and this time, so leaving out either would judge the move from
        // wherever the player spawned.
        std::memcpy(s->clients[id].good_pos, pos, sizeof pos);
        s->clients[id].good_time = s->now;
    }
    // Turns a player's eyes toward a world point, as his orientation packet would.
    void look_at(int id, const float world[3]) {
        Player& p = s->players[id];
        // In world coordinates the eye offset is added to the height. The grenade tests work in
        // map coordinates and subtract it instead.
        const float eye[3] = {p.eye[0], p.eye[1] + player_eye_offset(p), p.eye[2]};
        float d[3], length = 0;
        for (int i = 0; i < 3; i++) {
            d[i] = world[i] - eye[i];
            length += d[i] * d[i];
        }
        // The direction is sent as a unit vector. The target must not be the eye point itself, or
        // the division below would be by zero.
        length = std::sqrt(length);
        PacketOrientationData o{};
        const float dir[3] = {d[0] / length, d[1] / length, d[2] / length};
        // Map and world order their axes differently, and height runs the other way; without the
        // conversion the player would look somewhere else entirely.
        packet_vector_from_world(dir, o.dir);
        send(id, PACKET_ORIENTATION_DATA, o, write_PacketOrientationData);
    }
    // Aims at a point 0.2 above the target's position as it is now. Call it after both players are
    // placed, because the aim does not follow later moves.
    void look_at_body(int id, int target) {
        const float* e = s->players[target].eye;
        const float torso[3] = {e[0], e[1] + 0.2f, e[2]};
        look_at(id, torso);
    }
    void hold(int id, uint8_t tool) { send(id, PACKET_SET_TOOL, PacketSetTool{0, tool}, write_PacketSetTool); }
    void hit(int id, int target, uint8_t type) {
        send(id, PACKET_HIT, PacketHit{static_cast<uint8_t>(target), type}, write_PacketHit);
    }
    void report(int id, float x, float y, float z) {
        send(id, PACKET_POSITION_DATA, PacketPositionData{{x, y, z}}, write_PacketPositionData);
    }
    // A wall across the row between map x0 and x1, from the ground up.
    void wall(int32_t x0, int32_t x1, int height) {
        // Both x0 and x1 are included. In y the wall reaches ten blocks to each side of column
        // 256, so a line along the row can't pass beside it; height 0 is the bottom level.
        for (int32_t x = x0; x <= x1; x++)
            for (int32_t y = 246; y <= 266; y++)
                for (int h = 0; h < height; h++)
                    world_set_block(s->world, x, h, y, 0x777777u);
    }
};

// Several hits are sent with a chosen gap between them and only the target's remaining health is
// compared, so a refused hit shows as damage that is missing.
TEST_F(ServerCheats, HitsAreJudgedOnTheMapTheReachAndTheWeaponsRate) {
    struct row {
        const char* what;
        uint8_t weapon, tool, type;
        float distance;
        int wall;  // blocks of wall halfway, 30 high
        int hits;
        float apart;  // seconds between the hits
        int health;   // the target's afterwards
    };
    // The healths follow from the damage per hit: a rifle torso hit takes 49, so one of three
    // counting leaves 51 and three at the proper rate kill. An SMG torso hit takes 29, giving 71
    // after one and 100 - 87 = 13 after three. A spade blow takes 80 and leaves 20.
    const row rows[] = {
        {"a rifle head shot in the open", WEAPON_RIFLE, TOOL_GUN, SERVER_HIT_HEAD, 30, 0, 1, 0, 0},
        {"a rifle head shot through 12 blocks of wall", WEAPON_RIFLE, TOOL_GUN, SERVER_HIT_HEAD, 30, 12, 1, 0, 100},
        {"three rifle torso hits in one instant", WEAPON_RIFLE, TOOL_GUN, SERVER_HIT_TORSO, 30, 0, 3, 0, 51},
        {"three rifle torso hits at its rate", WEAPON_RIFLE, TOOL_GUN, SERVER_HIT_TORSO, 30, 0, 3, 0.5f, 0},
        {"three SMG torso hits at its rate", WEAPON_SMG, TOOL_GUN, SERVER_HIT_TORSO, 20, 0, 3, 0.1f, 13},
        {"three SMG torso hits in one instant", WEAPON_SMG, TOOL_GUN, SERVER_HIT_TORSO, 20, 0, 3, 0, 71},
        {"a spade blow at arm's length", WEAPON_RIFLE, TOOL_SPADE, SERVER_HIT_MELEE, 2.5f, 0, 1, 0, 20},
        {"two spade blows from 40 units away", WEAPON_RIFLE, TOOL_SPADE, SERVER_HIT_MELEE, 40, 0, 2, 0.25f, 100},
        {"two spade blows from 10 units, both long standing still", WEAPON_RIFLE, TOOL_SPADE, SERVER_HIT_MELEE, 10, 0,
         2, 0.25f, 100},
        {"two spade blows in one instant", WEAPON_RIFLE, TOOL_SPADE, SERVER_HIT_MELEE, 2.5f, 0, 2, 0, 20},
    };
    for (const row& r : rows) {
        reset();
        const int shooter = join(0, r.weapon);
        const int target = join(1);
        place(shooter, 100.5f, ROW_Y);
        place(target, 100.5f + r.distance, ROW_Y);
        if (r.wall > 0) {
            // Centres the wall between the two. At distance 30 with 12 blocks, start is 100 + 15 -
            // 6 = 109 and the wall fills 109 to 120, with the shooter at 100.5 and the target at
            // 130.5.
            const int32_t start = 100 + static_cast<int32_t>(r.distance / 2) - r.wall / 2;
            wall(start, start + r.wall - 1, 30);
        }
        hold(shooter, r.tool);
        look_at_body(shooter, target);
        // No update runs here, so the bodies stay put. The spade row at 10 units expects that idle
        // seconds add nothing to the reach.
        s->now += 5;  // both have stood still since their last reports
        for (int i = 0; i < r.hits; i++) {
            hit(shooter, target, r.type);
            // The clock moves after the hit, so with a gap of 0 all the hits of a row carry the
            // same time and only the first may count.
            s->now += r.apart;
        }
        EXPECT_EQ(s->clients[target].health, r.health) << r.what;
    }
}

// A destroy by gun costs two rounds, so 10 become 8. A refused one costs nothing: a single round
// left stays 1, and the buried block leaves all 10.
TEST_F(ServerCheats, GunDestroysArePaidInRoundsAndNeedSight) {
    struct row {
        const char* what;
        int ammo;
        float distance;
        bool buried;    // inside a hill of six levels instead of on a post in the open
        int requests;   // destroys of blocks side by side asked for in one instant
        int destroyed;  // how many of them the server makes
        int ammo_after;
    };
    const row rows[] = {
        {"a block in sight, two rifle rounds", 10, 20, false, 1, 1, 8},
        {"no rounds", 0, 20, false, 1, 0, 0},
        {"one round short", 1, 20, false, 1, 0, 1},
        {"inside a hill 80 units away", 10, 80, true, 1, 0, 10},
        {"five blocks in one instant", 10, 20, false, 5, 1, 8},
    };
    // Map level and world height add up to 63, so level 61 is height 2, the third block of a post
    // counted from the bottom.
    constexpr int32_t z = 61;  // world height 2
    for (const row& r : rows) {
        reset();
        const int id = join(0, WEAPON_RIFLE);
        place(id, 100.5f, ROW_Y);
        hold(id, TOOL_GUN);
        // Set after joining, since the rows need their own count in place of the magazine the
        // player starts with.
        s->players[id].ammo = r.ammo;
        const int32_t x = 100 + static_cast<int32_t>(r.distance);
        // Posts four blocks high, one for each request, side by side from y 256 on. Each stands on
        // its own column, so losing a block of one doesn't bring down the block aimed at in the
        // next.
        for (int n = 0; n < r.requests; n++)
            for (int h = 0; h < 4; h++)
                world_set_block(s->world, x, h, 256 + n, 0x555555u);
        // A hill of 13 by 13 blocks around the post, heights 0 to 5. The block at height 2 then
        // has three levels above it and six blocks on each side, so no face of it can be seen.
        if (r.buried)
            for (int32_t xx = x - 6; xx <= x + 6; xx++)
                for (int32_t yy = 250; yy <= 262; yy++)
                    for (int h = 0; h < 6; h++)
                        world_set_block(s->world, xx, h, yy, 0x555555u);
        const float target[3] = {x + 0.5f, 2.5f, 256.5f};  // world coordinates
        look_at(id, target);
        // The time passes once, before the first request, so the five requests of the last row
        // share one instant.
        s->now += 2;
        int destroyed = 0;
        for (int n = 0; n < r.requests; n++) {
            // Action 1 is a destroy. The cell is looked at right after its own request, before the
            // next one can change anything.
            send(id, PACKET_BLOCK_ACTION, PacketBlockAction{0, 1, {x, 256 + n, z}}, write_PacketBlockAction);
            destroyed += !world_clip_solid(s->world, x, 256 + n, z);
        }
        EXPECT_EQ(destroyed, r.destroyed) << r.what;
        EXPECT_EQ(s->players[id].ammo, r.ammo_after) << r.what;
    }
}

// The throw is judged on arrival: no update runs, so a grenade in the list was accepted and can't
// have exploded yet. A fuse of 3 s passes and 3.5 s does not.
TEST_F(ServerCheats, GrenadesLeaveTheHandWithTheirFuse) {
    struct row {
        const char* what;
        float ahead;  // of the eyes, along the row
        bool wall;    // a wall one block ahead
        float fuse;
        bool accepted;
    };
    const row rows[] = {
        {"from the hand", 1, false, 2.5f, true},    {"from the hand with a full fuse", 1, false, 3, true},
        {"a fuse of 3.5 s", 1, false, 3.5f, false}, {"23 units away", 23, false, 2, false},
        {"beyond a wall", 2.8f, true, 2, false},
    };
    // In the wall row the wall fills x from 102 to 103 and the grenade claims to start at 100.5 +
    // 2.8 = 103.3, just past its far face.
    for (const row& r : rows) {
        reset();
        const int id = join(0);
        place(id, 100.5f, ROW_Y);
        if (r.wall)
            wall(102, 102, 10);
        hold(id, TOOL_GRENADE);
        // Map z grows downward, so the eyes lie at a smaller z than the body's position.
        const float eye_z = STAND_Z - player_eye_offset(s->players[id]);
        send(id, PACKET_GRENADE, PacketGrenade{0, r.fuse, {100.5f + r.ahead, ROW_Y, eye_z}, {0, 0, 0}},
             write_PacketGrenade);
        EXPECT_EQ(s->grenades.size(), r.accepted ? 1u : 0u) << r.what;
    }
}

// Each row makes one report a second after a known good position. The targets are map coordinates,
// so a smaller z is higher up.
TEST_F(ServerCheats, ReportsAreJudgedByWhatABodyCanDo) {
    struct row {
        const char* what;
        float to[3];
        bool wall;  // 40 high, two thick, five units ahead
        bool accepted;
    };
    const row rows[] = {
        {"a walk of 8 units", {108.5f, ROW_Y, STAND_Z}, false, true},
        {"a jump's height", {104.5f, ROW_Y, STAND_Z - 1.2f}, false, true},
        {"14 units up in the air", {104.5f, ROW_Y, STAND_Z - 14}, false, false},
        {"inside the bottom level", {104.5f, ROW_Y, 63.5f}, false, false},
        {"the other side of a 40-high wall", {110.5f, ROW_Y, STAND_Z}, true, false},
        {"beside a 40-high wall", {103.5f, ROW_Y, STAND_Z}, true, true},
    };
    for (const row& r : rows) {
        reset();
        const int id = join(0);
        place(id, 100.5f, ROW_Y);
        if (r.wall)
            wall(105, 106, 40);
        s->now += 1;
        report(id, r.to[0], r.to[1], r.to[2]);
        // An accepted report becomes the new good position exactly as sent, a refused one leaves
        // the old. Only x and z are compared because y is ROW_Y in each row.
        const bool accepted = s->clients[id].good_pos[0] == r.to[0] && s->clients[id].good_pos[2] == r.to[2];
        EXPECT_EQ(accepted, r.accepted) << r.what;
        // A refusal is answered with exactly one position packet that puts the client back; an
        // accepted report gets none.
        EXPECT_EQ(count(id, PACKET_POSITION_DATA), r.accepted ? 0u : 1u) << r.what;
    }
}

TEST_F(ServerCheats, NoHoveringLongerThanAJump) {
    const int id = join(0);
    place(id, 100.5f, ROW_Y);
    s->now += 1;
    // place() records no ground for the player, so a report from the ground comes before the rise.
    report(id, 101.5f, ROW_Y, STAND_Z);
    s->now += 1;
    report(id, 102.5f, ROW_Y, STAND_Z - 1.5f);  // the top of a jump
    EXPECT_FLOAT_EQ(s->clients[id].good_pos[0], 102.5f);
    // A second later, and another, still as high: nobody jumps that long.
    s->now += 1;
    report(id, 103.5f, ROW_Y, STAND_Z - 1.5f);
    s->now += 1;
    report(id, 104.5f, ROW_Y, STAND_Z - 1.5f);
    // Which of the two late reports is refused is left open: the good position may stay at 102.5
    // or reach 103.5, but not 104.5.
    EXPECT_LT(s->clients[id].good_pos[0], 104.5f);
    EXPECT_GE(count(id, PACKET_POSITION_DATA), 1u);
}

// The pickup is tested along the line between two accepted reports, not just at their ends. Twelve
// units in 1.2 s is 10 units a second, a pace the server has to allow or the report would be
// refused before the intel is looked at.
TEST_F(ServerCheats, ASprintAcrossTheIntelPicksItUp) {
    const int runner = join(0);
    const int enemy = join(1);
    const float* intel = s->ctf.intel[1];
    // The intel's position lies on the ground, a body's 2.25 above its feet; the subtraction puts
    // the runner's feet level with the intel.
    const float z = intel[2] - 2.25f;
    // Two reports, six units either side of the intel: neither point touches it, the way does.
    place(runner, intel[0] - 6, intel[1], z);
    s->now += 1.2f;
    report(runner, intel[0] + 6, intel[1], z);
    // The carrier is indexed by the team that owns the intel and holds the slot of the player who
    // has it.
    EXPECT_EQ(s->ctf.carrier[1], runner);
    EXPECT_EQ(count(enemy, PACKET_INTEL_PICKUP), 1u);
}

TEST_F(ServerCheats, ChatKeepsPrintableTextOnly) {
    const int from = join(0);
    const int to = join(1);
    struct row {
        const char* sent;
        const char* heard;  // null: nothing is passed on
    };
    // Bytes outside printable ASCII are dropped one at a time. The accented letter is two bytes
    // and both go; of the escape sequence only the first byte goes and its printable rest stays. A
    // text with nothing left isn't sent on at all.
    const row rows[] = {
        {"hello", "hello"},
        {"caf\xc3\xa9 au lait", "caf au lait"},
        {"\x80\x81\xfe\xff", nullptr},
        {"bell\x07 and\x1b[2J escape", "bell and[2J escape"},
    };
    for (const row& r : rows) {
        s->now += 2;  // the chat rate is not what this tests
        // Without this the search below could find the message of an earlier row and take it for
        // this one's.
        for (server_client& c : s->clients)
            c.outbox.clear();
        PacketChatMessage m{};
        std::snprintf(m.text, sizeof m.text, "%s", r.sent);
        send(from, PACKET_CHAT_MESSAGE, m, write_PacketChatMessage);
        const server_packet* heard = nullptr;
        for (const server_packet& p : s->clients[to].outbox)
            if (p.id == PACKET_CHAT_MESSAGE)
                heard = &p;
        ASSERT_EQ(heard != nullptr, r.heard != nullptr) << r.sent;
        if (!heard)
            continue;
        PacketChatMessage got;
        ASSERT_TRUE(read_PacketChatMessage(heard->payload, got));
        EXPECT_STREQ(got.text, r.heard);
    }
}

// The clock after days and months of running: the world updates keep their ten a second, and a
// respawn its five seconds.
TEST_F(ServerCheats, TimersKeepTheirPaceAfterMonths) {
    // At 3.5 days, 302400 s, neighbouring float values are 1/32 s apart, and at 100 days a whole
    // second, both coarser than a step of 1/60 s. Times here therefore stay in double, and tick(),
    // whose end is a float, is not used.
    for (const double start : {3.5 * 86400, 100.0 * 86400}) {
        reset();
        // Set after reset(), which puts the clock back to 1, and before the joins, so that their
        // timers start at the late time too.
        s->now = start;
        const int a = join(0);
        const int b = join(1);
        server_kill(*s, b, a, SERVER_KILL_WEAPON);
        for (server_client& c : s->clients)
            c.outbox.clear();
        double respawned = -1;
        for (int i = 1; i <= 6 * 60; i++) {
            // Each time is worked out from start rather than added to the last one, so rounding
            // doesn't build up over the 360 steps. Six seconds leave one to spare after the
            // respawn.
            server_update(*s, start + i / 60.0);
            if (respawned < 0 && s->players[b].alive)
                respawned = s->now - start;
            if (i == 60) {
                EXPECT_NEAR(static_cast<double>(count(a, PACKET_WORLD_UPDATE)), 10, 1) << start;
            }
        }
        EXPECT_NEAR(respawned, SERVER_RESPAWN_SECONDS, 0.05) << start;
    }
}

// Two deadlines apply in turn: a short one for the handshake, then a longer one for choosing a
// team once the right answer is in. The fourth row waits as long as the first and stays, because
// its answer moved it on to the longer one.
TEST_F(ServerCheats, EveryStageOfJoiningHasADeadline) {
    enum answer_kind { NONE, WRONG, RIGHT };
    struct row {
        const char* what;
        answer_kind answer;
        bool joins;
        float wait;
        bool dropped;
    };
    const row rows[] = {
        {"no answer to the handshake", NONE, false, SERVER_HANDSHAKE_WAIT + 0.5f, true},
        {"a wrong answer, then a team", WRONG, true, SERVER_HANDSHAKE_WAIT + 0.5f, true},
        {"the right answer, no team for a minute", RIGHT, false, SERVER_CHOOSE_WAIT + 1, true},
        {"the right answer, a few seconds to choose", RIGHT, false, SERVER_HANDSHAKE_WAIT + 0.5f, false},
        {"the right answer and a team", RIGHT, true, SERVER_CHOOSE_WAIT + 1, false},
    };
    for (const row& r : rows) {
        reset();
        uint32_t refuse = 0;
        const int id = server_client_connect(*s, nullptr, 4, refuse);
        ASSERT_GE(id, 0);
        if (r.answer == RIGHT)
            answer_handshake(id);
        else if (r.answer == WRONG)
            server_receive(*s, id, std::vector<uint8_t>{PACKET_HANDSHAKE_RETURN, 1, 2, 3, 4});
        // Sent in each row, so the rows differ only in the handshake answer and the team. After a
        // wrong answer neither this nor a team choice may save the client from the handshake
        // deadline.
        server_receive(*s, id, std::vector<uint8_t>{PACKET_MAP_CACHED, 1});
        // Lets the server act on the answers first; a team choice is only taken from a client that
        // has reached that stage.
        tick(0.1f);
        if (r.joins) {
            PacketExistingPlayer e{};
            std::snprintf(e.name, sizeof e.name, "Late");
            send(id, PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
        }
        tick(r.wait);
        // A dropped client shows as a free slot, which is what the next newcomer needs.
        EXPECT_EQ(s->clients[id].stage == STAGE_FREE, r.dropped) << r.what;
    }
}

TEST_F(ServerCheats, OneAddressHoldsAFewSlotsOnly) {
    constexpr uint32_t a = 0x0100007f, b = 0x0200007f;
    struct row {
        const char* what;
        int joining, playing;  // connections of address a
        bool room_a;
    };
    const row rows[] = {
        {"nothing yet", 0, 0, true},
        {"joining up to the limit", SERVER_ADDRESS_JOINING - 1, 0, true},
        {"joining at the limit", SERVER_ADDRESS_JOINING, 0, false},
        {"playing, and room to join", 0, SERVER_ADDRESS_MAX - 1, true},
        {"playing at the limit", 0, SERVER_ADDRESS_MAX, false},
    };
    for (const row& r : rows) {
        reset();
        // There is no network peer, so the address is written in by hand. The first r.joining
        // connections stay in the joining stage and the rest are set to playing directly.
        for (int i = 0; i < r.joining + r.playing; i++) {
            uint32_t refuse = 0;
            const int id = server_client_connect(*s, nullptr, 4, refuse);
            ASSERT_GE(id, 0);
            s->clients[id].address = a;
            if (i >= r.joining)
                s->clients[id].stage = STAGE_PLAYING;
        }
        // The question is whether one more connection fits: with one below a limit there is room,
        // at the limit there is none. Address b holds no connection, so the slots taken by a must
        // not count against it.
        EXPECT_EQ(server_address_has_room(*s, a), r.room_a) << r.what;
        EXPECT_TRUE(server_address_has_room(*s, b)) << r.what;
    }
}

TEST_F(ServerCheats, LateJoinersLearnWhoIsDeadAndWhenHeIsBack) {
    const int a = join(0);
    const int b = join(1);
    // The kill below raises the score from 3 to 4. The late joiner must be told 3, since the
    // replayed kill makes his client add one.
    s->players[a].score = 3;
    server_kill(*s, b, a, SERVER_KILL_HEADSHOT);
    tick(1);
    const int late = join(0);
    std::vector<PacketExistingPlayer> existing;
    std::vector<PacketKillAction> kills;
    for (const server_packet& p : s->clients[late].outbox) {
        PacketExistingPlayer e;
        PacketKillAction k;
        if (p.id == PACKET_EXISTING_PLAYER && read_PacketExistingPlayer(p.payload, e))
            existing.push_back(e);
        if (p.id == PACKET_KILL_ACTION && read_PacketKillAction(p.payload, k))
            kills.push_back(k);
    }
    ASSERT_EQ(existing.size(), 2u);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].victim_id, b);
    EXPECT_EQ(kills[0].killer_id, a);
    EXPECT_EQ(kills[0].kill_type, SERVER_KILL_HEADSHOT);
    // One second was ticked since the death, so the replayed kill carries the time still left
    // instead of the full delay.
    EXPECT_EQ(kills[0].respawn_time, SERVER_RESPAWN_SECONDS - 1);
    // The killer's count comes out right once the replayed kill is added to it.
    for (const PacketExistingPlayer& e : existing) {
        if (e.player_id == a) {
            EXPECT_EQ(e.kills + 1, 4u);
        }
    }
    // Clears away the packets of the late joiner's own arrival, so the one creation counted below
    // is the dead player coming back.
    s->clients[late].outbox.clear();
    tick(SERVER_RESPAWN_SECONDS);
    EXPECT_EQ(count(late, PACKET_CREATE_PLAYER), 1u);
}

// The grenade is in flight with a fuse of 1 s when its thrower leaves and a newcomer gets the same
// slot. A kill credited by slot number alone would go to the newcomer.
TEST_F(ServerCheats, AGrenadeOfAPlayerWhoLeftIsNobodysKill) {
    const int thrower = join(0);
    const int victim = join(1);
    place(thrower, 100.5f, ROW_Y);
    place(victim, 101.5f, ROW_Y);
    hold(thrower, TOOL_GRENADE);
    const float eye_z = STAND_Z - player_eye_offset(s->players[thrower]);
    send(thrower, PACKET_GRENADE, PacketGrenade{0, 1, {101.0f, ROW_Y, eye_z}, {0, 0, 0}}, write_PacketGrenade);
    ASSERT_EQ(s->grenades.size(), 1u);
    server_client_leave(*s, thrower);
    const int heir = join(0);
    ASSERT_EQ(heir, thrower);  // the slot passed on
    // Some 200 units from the blast, so the newcomer takes no part in it.
    place(heir, 300.5f, ROW_Y);
    tick(1.2f);
    EXPECT_FALSE(s->players[victim].alive);
    bool killed = false;
    for (const server_packet& p : s->clients[victim].outbox) {
        PacketKillAction k;
        if (p.id == PACKET_KILL_ACTION && read_PacketKillAction(p.payload, k)) {
            killed = true;
            // Only the newcomer is ruled out as killer; whom the packet names instead is left
            // open.
            EXPECT_NE(k.killer_id, heir);
        }
    }
    EXPECT_TRUE(killed);
    EXPECT_EQ(s->players[heir].score, 0);
}

// Changing sides must not shorten a respawn, and a living player who changes waits the full delay
// as well. The time runs from the kill or the change, both of which happen at start.
TEST_F(ServerCheats, AChangeOfSidesWaitsOutTheRespawnDelay) {
    struct row {
        const char* what;
        bool dead_first;
        uint8_t via;  // the side taken first
        float back;   // seconds from the start until alive on the team again
    };
    const row rows[] = {
        {"dead, to the spectators and back", true, TEAM_SPECTATOR, SERVER_RESPAWN_SECONDS},
        {"alive, to the spectators and back", false, TEAM_SPECTATOR, SERVER_RESPAWN_SECONDS},
        {"dead, to the other team", true, 1, SERVER_RESPAWN_SECONDS},
        {"alive, to the other team", false, 1, SERVER_RESPAWN_SECONDS},
    };
    for (const row& r : rows) {
        reset();
        const int id = join(0);
        const int other = join(1);
        const double start = s->now;
        if (r.dead_first)
            server_kill(*s, id, other, SERVER_KILL_WEAPON);
        send(id, PACKET_CHANGE_TEAM, PacketChangeTeam{0, r.via}, write_PacketChangeTeam);
        // Sent in the same instant as the move to the spectators, the quickest way back a client
        // could try.
        if (r.via == TEAM_SPECTATOR)
            send(id, PACKET_CHANGE_TEAM, PacketChangeTeam{0, 0}, write_PacketChangeTeam);
        // Stays -1 if the player isn't back within eight seconds, which then fails the comparison
        // with the delay.
        double back = -1;
        for (int i = 0; i < 8 * 60 && back < 0; i++) {
            server_update(*s, s->now + 1.0 / 60);
            if (s->players[id].alive && server_is_team(s->players[id].team))
                back = s->now - start;
        }
        EXPECT_NEAR(back, r.back, 0.05) << r.what;
        EXPECT_EQ(s->clients[id].health, SERVER_HEALTH_MAX) << r.what;
    }
    // Someone who has not died since joining goes from the spectators to a team at once.
    reset();
    const int watcher = join(TEAM_SPECTATOR);
    send(watcher, PACKET_CHANGE_TEAM, PacketChangeTeam{0, 1}, write_PacketChangeTeam);
    EXPECT_TRUE(s->players[watcher].alive);
}

// Falls, as the server's own step of the body lands them: a short drop does nothing, a long
// one hurts (a health packet without a hit), a very long one kills as a fall.
TEST_F(ServerCheats, HardLandingsHurtAndLongFallsKill) {
    struct row {
        float height;
        int health_low, health_high;  // afterwards
    };
    const row rows[] = {{3, 100, 100}, {15, 1, 99}, {40, 0, 0}};
    for (const row& r : rows) {
        reset();
        const int id = join(0);
        const int other = join(1);
        place(id, 100.5f, ROW_Y, STAND_Z - r.height);
        // Long enough to land from the greatest height, yet shorter than the respawn delay, so the
        // health of a player killed by the fall is still 0 when it is read.
        tick(3);
        EXPECT_GE(s->clients[id].health, r.health_low) << r.height;
        EXPECT_LE(s->clients[id].health, r.health_high) << r.height;
        bool hurt = false, fell = false;
        for (const server_packet& p : s->clients[id].outbox) {
            PacketSetHP hp;
            // Damage type 0 marks harm that came from no hit; a hit sends 1.
            if (p.id == PACKET_SET_HP && read_PacketSetHP(p.payload, hp))
                hurt = hp.damage_type == 0;
        }
        for (const server_packet& p : s->clients[other].outbox) {
            PacketKillAction k;
            // A fall names the victim as his own killer. It is read from the other player's
            // outbox, which shows that the death is announced to others.
            if (p.id == PACKET_KILL_ACTION && read_PacketKillAction(p.payload, k))
                fell = k.victim_id == id && k.killer_id == id && k.kill_type == SERVER_KILL_FALL;
        }
        // Only the 15 unit row expects the health packet: at 3 units the upper bound is 100, so
        // nothing was lost, and at 40 the lower bound is 0 and the kill packet is expected
        // instead.
        EXPECT_EQ(hurt, r.health_low > 0 && r.health_high < 100) << r.height;
        EXPECT_EQ(fell, r.health_high == 0) << r.height;
    }
}

}  // namespace
