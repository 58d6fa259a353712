// Receipt effects of the packet handlers: malformed packets, world updates, replies to the
// server's queries, player state, chat, kill feed, joins, intel and territory events.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "game/match.h"
#include "game/network.h"
#include "network_fixture.h"

using net_test::deliver;
using net_test::sent;
using net_test::sent_with_id;

namespace {

// The fixture adds nothing of its own; it names the suite and gives position_route::send a type to
// take by reference. The tests act on the globals match, camera and connection, so a value that
// one packet leaves behind is still there for the next packet within the same test.
struct HandlersTest : NetworkFixture {};

// The state a dropped packet must leave alone.
struct snapshot {
    // Raw object bytes of the fields laid end to end. Comparing bytes instead of floats means a
    // NaN equals itself and a change from 0 to -0 still shows. The world map, grenades, particles
    // and feedback are not in it, so an unchanged snapshot says nothing about those.
    std::vector<uint8_t> bytes;
    // Reads the globals at the moment of construction. A test keeps one object from before the
    // packet and compares it with a temporary snapshot() made afterwards.
    snapshot() {
        auto add = [&](const void* p, size_t n) {
            auto b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        // sizeof gives the byte count of the storage behind data() only while the elements live
        // inside the container object itself. A container that keeps them on the heap would have
        // to be added by element count.
        add(match.players.data(), sizeof match.players);
        add(&match.game_state, sizeof match.game_state);
        add(&match.local, sizeof match.local);
        add(match.message_log, sizeof match.message_log);
        add(&match.message_centre, sizeof match.message_centre);
        add(&camera, sizeof camera);
        add(&connection.transfer.loading, sizeof connection.transfer.loading);
    }
};

TEST_F(HandlersTest, PacketsShorterThanTheirLayoutAreDroppedWithOneWarningPerId) {
    add_player(1, "Bob", 0);
    set_teams("Blue", "Green");
    // Counts the rows that really went through the checks, for the lower bound after the loop.
    int checked = 0;
    for (const packet_info& row : packet_catalogue()) {
        // Rows the client only sends, rows without a handler and rows with a minimum length of 0
        // are passed over: with a minimum of 0 there is no shorter packet to try.
        if (!(row.direction & PACKET_FROM_SERVER) || !network_handlers[row.id] || row.min_length == 0)
            continue;
        // Taken anew for each row, so a handler that changes something is reported under its own
        // name and not under that of a later row.
        snapshot before;
        // Runs from the empty packet to one byte below the minimum, and each length goes out
        // twice. A minimum of 3 gives lengths 0, 0, 1, 1, 2, 2: six bad packets, for which the log
        // may hold a single line.
        for (size_t length = 0; length < row.min_length; length++) {
            // 0x01 bytes: valid ids, types and counts, so only the length can stop the handler.
            deliver(row.id, std::vector<uint8_t>(length, 0x01));
            deliver(row.id, std::vector<uint8_t>(length, 0x01));
        }
        EXPECT_EQ(before.bytes, snapshot().bytes) << row.name;
        EXPECT_TRUE(sent().empty()) << row.name;
        // The comma ends the number, so the search for id 1 does not also count a line about id
        // 12.
        std::string line = "Malformed packet id " + std::to_string(row.id) + ",";
        EXPECT_EQ(count(logged(), line), 1u) << row.name;
        checked++;
    }
    // Without this bound the test would pass without checking anything if the catalogue or the
    // handler table came up empty.
    EXPECT_GE(checked, 25);
}

TEST_F(HandlersTest, LayoutsWithLengthRulesAreDroppedToo) {
    // These layouts have a rule beyond a fixed minimum. The extension list announces 3 pairs and
    // so needs 6 bytes after its count, but only 4 follow. The player properties are one byte
    // short of the 11 that the valid packets in the later tests have.
    const struct {
        const char* what;
        uint8_t id;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"extension list shorter than its count", PACKET_EXT_INFO, {3, 0, 1, 0xC0, 1}},
        {"capture-the-flag state without its mode data", PACKET_STATE_DATA, std::vector<uint8_t>(31 + 51, 0)},
        {"player properties of 10 bytes", PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>(10, 0)},
    };
    for (const auto& c : cases) {
        snapshot before;
        deliver(c.id, c.payload);
        EXPECT_EQ(before.bytes, snapshot().bytes) << c.what;
        EXPECT_TRUE(sent().empty()) << c.what;
    }
}

TEST_F(HandlersTest, WorldUpdateFormsAreToldApartByLength) {
    // An entry is 24 bytes when the player is implied by its index and 25 when an id byte leads
    // it. So 48 is two entries for players 0 and 1, 50 is two entries with the ids 9 and 4, and 30
    // divides by neither size and must move nobody. The moved list serves both as the ids to write
    // and as the expected result.
    const struct {
        size_t length;
        std::vector<int> moved;
    } cases[] = {{48, {0, 1}}, {50, {9, 4}}, {30, {}}};
    for (const auto& c : cases) {
        match.players = {};
        for (int id : {0, 1, 4, 9})
            add_player(id, "P", 0);
        // An id that none of the added players has. Were it 0, 1, 4 or 9, the update would skip
        // that player as the local one and the expected move would not happen.
        match.local_player_id = 200;
        std::vector<uint8_t> payload;
        // Copies the float's bytes in the host's order, so the test relies on that order being the
        // one used on the wire.
        auto f32 = [&](float v) {
            uint8_t b[4];
            memcpy(b, &v, 4);
            payload.insert(payload.end(), b, b + 4);
        };
        if (c.length == 48 || c.length == 50) {
            bool ids = c.length == 50;
            for (int i = 0; i < 2; i++) {
                if (ids)
                    payload.push_back(static_cast<uint8_t>(c.moved[i]));
                f32(10.0f + i);
                f32(20.0f);
                f32(30.0f);  // map position
                f32(0.0f);
                f32(0.0f);
                f32(-1.0f);  // looking up
            }
        } else {
            payload.assign(c.length, 0x40);
        }
        ASSERT_EQ(payload.size(), c.length);
        deliver(PACKET_WORLD_UPDATE, payload);
        for (int id : {0, 1, 4, 9}) {
            // One equality covers both directions: a listed player must have reached height 33,
            // which is 63 - 30, and an unlisted one must not have.
            bool should = std::find(c.moved.begin(), c.moved.end(), id) != c.moved.end();
            EXPECT_EQ(match.players[id].pos[1] == 33.0f, should) << c.length << " player " << id;
            if (should) {
                EXPECT_EQ(match.players[id].pos[2], 20.0f);
                EXPECT_EQ(match.players[id].orientation[1], 1.0f);  // (x, -z, y) of (0, 0, -1)
            }
        }
    }
}

TEST_F(HandlersTest, WorldUpdateLeavesTheLocalAndDeadPlayersAndSmallCorrectionsAlone) {
    Player& me = add_player(0, "Me", 0);
    Player& dead = add_player(1, "Dead", 0);
    Player& near = add_player(2, "Near", 0);
    dead.alive = 0;
    // The entry sent below, (10, 20, 30) on the map, is (10, 33, 20) in the world. This player
    // stands 0.05 from it along x and exactly on it along the other two axes, so the correction
    // falls under the 0.1 threshold.
    near.pos[0] = 10.05f;
    near.pos[1] = 33;
    near.pos[2] = 20;
    match.local_player_id = 0;
    std::vector<uint8_t> payload;
    // False selects entries without an id byte, so the players are addressed by their place in the
    // list and the entries must be in slot order from 0. Three entries make 3 * 24 = 72 bytes,
    // which is not a multiple of 25 and so cannot be read as the other form.
    PacketWorldUpdate u{false, {}};
    for (uint8_t i = 0; i < 3; i++)
        u.entries.push_back({i, {10, 20, 30}, {1, 0, 0}});
    write_PacketWorldUpdate(u, payload);
    ASSERT_EQ(payload.size(), 72u);
    deliver(PACKET_WORLD_UPDATE, payload);
    // Both skipped players still have the x of 0 they started with. Had the update been applied it
    // would be 10.
    EXPECT_EQ(me.pos[0], 0.0f);
    EXPECT_EQ(dead.pos[0], 0.0f);
    EXPECT_EQ(near.pos[0], 10.05f) << "within 0.1: our own simulation is kept";
    EXPECT_EQ(near.orientation[0], 1.0f) << "the orientation is always taken";
}

// ---- Hostile positions and orientations ------------------------------------------------

// A position as it arrives (map coordinates) and what the client must make of it in world
// coordinates: nothing (dropped) when a component is not a number, else clamped into
// x, z 0..512 and y -64..128.
struct hostile_position {
    const char* what;
    float wire[3];
    bool dropped;
    // Left empty in the dropped rows, because the test then compares with the place the player or
    // object had before the packet.
    float world[3];
};
const hostile_position hostile_positions[] = {
    {"NaN x", {NAN, 20, 30}, true, {}},
    {"infinite depth", {10, 20, INFINITY}, true, {}},
    {"negative infinite y", {10, -INFINITY, 30}, true, {}},
    {"all NaN", {NAN, NAN, NAN}, true, {}},
    {"huge x", {1e30f, 20, 30}, false, {512, 33, 20}},
    {"far above the map", {10, 20, -1e30f}, false, {10, 128, 20}},
    {"largest floats", {FLT_MAX, FLT_MAX, FLT_MAX}, false, {512, -64, 512}},
    {"most negative y", {10, -FLT_MAX, 30}, false, {10, 33, 0}},
    {"an ordinary position", {10.25f, 20.5f, 30.75f}, false, {10.25f, 32.25f, 20.5f}},
};

// One handler that takes a position: sends the wire position and gives back the stored one
// (world coordinates).
struct position_route {
    const char* what;
    // Has to set the game mode and counts its packet depends on, because the test zeroes the game
    // state before every call.
    std::function<void(HandlersTest&, const float wire[3])> send;
    // Reads back from wherever the handler keeps the position, converting objects that are stored
    // in map coordinates, so that one expectation in world coordinates fits all routes.
    std::function<void(float world[3])> stored;
};

// Goes through memcpy so that the bit pattern of a NaN or an infinity reaches the payload as it
// is.
float wire_bits(float v, std::vector<uint8_t>& out) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
    return v;
}

// Valid only while the intel lies on the ground. The same bytes hold the carrier's id in their
// first byte once a player has picked it up, and would then read as a meaningless position. The
// stored floats are map coordinates, hence the conversion.
void intel_position(int intel, float world[3]) {
    float map[3];
    memcpy(map, match.game_state.intel[intel], sizeof map);
    packet_position_to_world(map, world);
}

// The player routes use separate slots, 0 to 3, and the object routes separate objects, so each
// row checks the store its own handler writes. A new handler that takes a position belongs in this
// table.
const position_route position_routes[] = {
    {"position data (local player)",
     [](HandlersTest&, const float w[3]) {
         // The packet names no player; its position goes to the local one, which the test has made
         // player 0.
         deliver(PACKET_POSITION_DATA, PacketPositionData{{w[0], w[1], w[2]}}, write_PacketPositionData);
     },
     [](float world[3]) { memcpy(world, match.players[0].pos, sizeof match.players[0].pos); }},
    {"world update, 24-byte entries",
     [](HandlersTest&, const float w[3]) {
         std::vector<uint8_t> payload;
         // Without id bytes player 1 can be reached only as the second entry. The first one, all
         // zeros in position, addresses the local player and is skipped. Together they make 48
         // bytes.
         for (int i = 0; i < 2; i++) {  // entry 1 is player 1
             for (int a = 0; a < 3; a++)
                 wire_bits(i == 1 ? w[a] : 0.0f, payload);
             for (float v : {1.0f, 0.0f, 0.0f})
                 wire_bits(v, payload);
         }
         deliver(PACKET_WORLD_UPDATE, payload);
     },
     [](float world[3]) { memcpy(world, match.players[1].pos, sizeof match.players[1].pos); }},
    {"world update, 25-byte entries",
     [](HandlersTest&, const float w[3]) {
         // A single entry with its id byte, 25 bytes in all, addressed to player 2.
         PacketWorldUpdate u{true, {{2, {w[0], w[1], w[2]}, {1, 0, 0}}}};
         deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
     },
     [](float world[3]) { memcpy(world, match.players[2].pos, sizeof match.players[2].pos); }},
    {"create player",
     [](HandlersTest&, const float w[3]) {
         // Slot 3 is not the local player, so this goes through the handler without a login or a
         // camera change.
         PacketCreatePlayer c{3, WEAPON_RIFLE, 0, {w[0], w[1], w[2]}, "New"};
         deliver(PACKET_CREATE_PLAYER, c, write_PacketCreatePlayer);
     },
     [](float world[3]) { memcpy(world, match.players[3].pos, sizeof match.players[3].pos); }},
    {"move object (intel)",
     [](HandlersTest&, const float w[3]) {
         match.game_state.mode = PACKET_MODE_CTF;
         // In capture the flag, objects 0 and 1 are the two intels and 2 and 3 the two bases.
         PacketMoveObject m{0, 0, {w[0], w[1], w[2]}};
         deliver(PACKET_MOVE_OBJECT, m, write_PacketMoveObject);
     },
     [](float world[3]) { intel_position(0, world); }},
    {"move object (base)",
     [](HandlersTest&, const float w[3]) {
         match.game_state.mode = PACKET_MODE_CTF;
         // Object 3 is the base of team 1, stored at base[1].
         PacketMoveObject m{3, 0, {w[0], w[1], w[2]}};
         deliver(PACKET_MOVE_OBJECT, m, write_PacketMoveObject);
     },
     [](float world[3]) { packet_position_to_world(match.game_state.base[1], world); }},
    {"move object (territory)",
     [](HandlersTest&, const float w[3]) {
         match.game_state.mode = PACKET_MODE_TC;
         // In territory control the object number is an index into the territories. The count has
         // to be above it, or the packet is ignored and the row would see no movement at all.
         match.game_state.territory_count = 1;
         PacketMoveObject m{0, 1, {w[0], w[1], w[2]}};
         deliver(PACKET_MOVE_OBJECT, m, write_PacketMoveObject);
     },
     [](float world[3]) {
         const game_territory& t = match.game_state.territory[0];
         const float map[3] = {t.x, t.y, t.z};
         packet_position_to_world(map, world);
     }},
    {"intel drop",
     [](HandlersTest&, const float w[3]) {
         match.game_state.mode = PACKET_MODE_CTF;
         // Player 4 is on team 0, so what it drops is the other team's intel, index 1. No pickup
         // comes first; the handler takes the drop all the same.
         deliver(PACKET_INTEL_DROP, PacketIntelDrop{4, {w[0], w[1], w[2]}}, write_PacketIntelDrop);
     },
     [](float world[3]) { intel_position(1, world); }},
    {"grenade",
     [](HandlersTest&, const float w[3]) {
         // Empties the list so that data[0], if present, is the grenade of this very case.
         match.grenades = {};
         PacketGrenade g{1, 2.5f, {w[0], w[1], w[2]}, {0, 0, 0}};
         deliver(PACKET_GRENADE, g, write_PacketGrenade);
     },
     [](float world[3]) {
         // A dropped grenade is not listed; report the place every case starts from.
         std::lock_guard lock(match.grenades.mutex);
         const float before[3] = {7, 8, 9};
         memcpy(world, match.grenades.count ? match.grenades.data[0].pos : before, sizeof before);
     }},
};

TEST_F(HandlersTest, HostilePositionsAreDroppedOrClampedInEveryHandler) {
    set_teams("Blue", "Green");
    for (const position_route& route : position_routes) {
        for (const hostile_position& c : hostile_positions) {
            // Everything is reset for each pair of route and position. A value left by the
            // previous pair could otherwise pass for a correct result, or sit within 0.1 of the
            // new one and suppress the update.
            match.players = {};
            memset(&match.game_state, 0, sizeof match.game_state);
            match.local_player_id = 0;
            for (int id = 0; id < 5; id++) {
                Player& p = add_player(id, "P", 0);
                p.pos[0] = 7;  // somewhere else than every case, by more than 0.1
                p.pos[1] = 8;
                p.pos[2] = 9;
            }
            // The objects start at that same place.
            const float before[3] = {7, 8, 9};
            float before_map[3];
            // World (7, 8, 9) becomes map (7, 9, 55), since 63 - 8 = 55. The numbers are small
            // integers, so converting back returns exactly 7, 8 and 9 and the equality check below
            // holds for an object that was left alone.
            packet_position_from_world(before, before_map);
            memcpy(match.game_state.intel[0], before_map, sizeof before_map);
            memcpy(match.game_state.intel[1], before_map, sizeof before_map);
            memcpy(match.game_state.base[1], before_map, sizeof before_map);
            match.game_state.territory[0] = {before_map[0], before_map[1], before_map[2], 0};

            route.send(*this, c.wire);
            float world[3];
            route.stored(world);
            for (int a = 0; a < 3; a++) {
                const float want = c.dropped ? before[a] : c.world[a];
                EXPECT_EQ(world[a], want) << route.what << ", " << c.what << ", axis " << a;
            }
        }
    }
}

TEST_F(HandlersTest, ObjectPositionsInsideTheMapAreKeptBitForBit) {
    // 0.1 in map z does not survive 63 - (63 - z) exactly; the stored position must still be
    // the received one.
    match.game_state.mode = PACKET_MODE_CTF;
    // Object 2 is the base of team 0. The comparison is by bytes, because a result that is merely
    // close would not show that the received floats were stored untouched.
    const float pos[3] = {100.1f, 200.3f, 0.1f};
    deliver(PACKET_MOVE_OBJECT, PacketMoveObject{2, 0, {pos[0], pos[1], pos[2]}}, write_PacketMoveObject);
    EXPECT_EQ(memcmp(match.game_state.base[0], pos, sizeof pos), 0);
}

struct hostile_orientation {
    const char* what;
    float wire[3];
    bool dropped;
    float world[3];  // normalised
};
// World orientation is (x, -z, y) of the wire vector, scaled to length 1. The row (0, 0, -3) thus
// ends as (0, 1, 0). Squaring 1e30 or FLT_MAX overflows a float, so a length computed directly
// from the squares would be infinite and the result zero; these rows demand the true direction. A
// zero vector has no direction and is dropped.
const hostile_orientation hostile_orientations[] = {
    {"NaN", {NAN, 0, 0}, true, {}},
    {"infinite", {0, INFINITY, 0}, true, {}},
    {"negative infinite", {0, 0, -INFINITY}, true, {}},
    {"zero", {0, 0, 0}, true, {}},
    {"huge", {1e30f, 0, 0}, false, {1, 0, 0}},
    {"largest floats",
     {FLT_MAX, 0, FLT_MAX},
     false,
     {static_cast<float>(M_SQRT1_2), static_cast<float>(-M_SQRT1_2), 0}},
    {"too long", {0, 0, -3}, false, {0, 1, 0}},
};

TEST_F(HandlersTest, HostileOrientationsAreDroppedOrNormalised) {
    const struct {
        const char* what;
        // The slot whose orientation the route changes. Player 0 is the local one, which
        // orientation data addresses; the world update skips that player and needs another.
        int player;
        std::function<void(const float wire[3])> send;
    } routes[] = {
        {"orientation data (local player)", 0,
         [](const float w[3]) {
             deliver(PACKET_ORIENTATION_DATA, PacketOrientationData{{w[0], w[1], w[2]}}, write_PacketOrientationData);
         }},
        {"world update", 1,
         [](const float w[3]) {
             // The position is an ordinary one, world (7, 8, 9), so only the orientation can be a
             // reason to refuse the entry.
             PacketWorldUpdate u{true, {{1, {7, 9, 55}, {w[0], w[1], w[2]}}}};
             deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
         }},
    };
    for (const auto& route : routes) {
        for (const hostile_orientation& c : hostile_orientations) {
            match.players = {};
            match.local_player_id = 0;
            Player& p = add_player(route.player, "P", 0);
            add_player(0, "Me", 0);
            // Set after both add_player calls, because on the first route they fill the same slot
            // 0. The start direction (0, 0, -1) is also what a dropped packet must leave.
            p.orientation[0] = 0;
            p.orientation[1] = 0;
            p.orientation[2] = -1;
            route.send(c.wire);
            const float before[3] = {0, 0, -1};
            for (int a = 0; a < 3; a++) {
                const float want = c.dropped ? before[a] : c.world[a];
                EXPECT_NEAR(p.orientation[a], want, 1e-6f) << route.what << ", " << c.what << ", axis " << a;
                EXPECT_TRUE(std::isfinite(p.orientation[a]));
            }
        }
    }
}

// Between the server's world updates a remote player moves by our own simulation of its
// keys; the next update replaces the position only when ours went more than 0.1 astray.
TEST_F(HandlersTest, RemotePlayersWalkOnTheirKeysBetweenWorldUpdates) {
    match.local_player_id = 0;
    add_player(0, "Me", 0);
    Player& bob = add_player(1, "Bob", 0);
    // Standing on the bottom level of the fresh map, facing map +y (world +z).
    PacketWorldUpdate u{true, {{1, {100, 100, 61.745f}, {0, 1, 0}}}};
    // Map z 61.745 puts Bob at height 63 - 61.745 = 1.255, and the orientation (0, 1, 0) becomes
    // (0, 0, 1) in the world. Walking forward therefore shows in pos[2] alone.
    deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
    ASSERT_EQ(bob.pos[2], 100.0f);
    for (int i = 0; i < 30; i++)  // settle on the floor
        players_update(100.0f + i / 60.0f, false);
    // Measured after the settling steps, so that any shift during them does not count as walking.
    const float x0 = bob.pos[0], z0 = bob.pos[2];

    // The payload is the player id followed by the key bits. The packet itself moves nobody; the
    // keys act in the steps that follow.
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, INPUT_FORWARD});
    for (int i = 0; i < 60; i++)
        players_update(101.0f + i / 60.0f, false);
    EXPECT_GT(bob.pos[2] - z0, 2.0f) << "a second of walking, in the direction the update gave";
    EXPECT_NEAR(bob.pos[0], x0, 1e-3f);

    // An update that agrees with our simulation to within 0.1 leaves it running undisturbed.
    const float ours[3] = {bob.pos[0], bob.pos[1], bob.pos[2]};
    float near[3];
    // Turns our simulated place back into wire coordinates, so that the next two updates can be
    // put at a chosen distance from it.
    packet_position_from_world(ours, near);
    // Map y is world z, so this places the server's view 0.05 behind Bob along his path, inside
    // the 0.1 tolerance.
    near[1] -= 0.05f;
    u.entries[0] = {1, {near[0], near[1], near[2]}, {0, 1, 0}};
    deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
    EXPECT_EQ(bob.pos[2], ours[2]);
    // One farther off is taken.
    near[1] -= 0.2f;
    // The two subtractions add up to 0.25, well past the tolerance. World z is map y without any
    // arithmetic, so the stored value can be compared exactly.
    u.entries[0] = {1, {near[0], near[1], near[2]}, {0, 1, 0}};
    deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
    EXPECT_EQ(bob.pos[2], near[1]);

    // Keys released: the player comes to a stop.
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, 0});
    // Three seconds of steps let the walking speed die away; one more step of a sixtieth must then
    // move Bob by less than 0.001.
    for (int i = 0; i < 180; i++)
        players_update(102.0f + i / 60.0f, false);
    const float stopped = bob.pos[2];
    players_update(105.0f, false);
    EXPECT_NEAR(bob.pos[2], stopped, 1e-3f);
}

// A jump is a press of the key on the ground: the key held through the flight, or pressed
// again in mid-air, does not lift the player a second time.
TEST_F(HandlersTest, RemotePlayersJumpOnlyOnAPressFromTheGround) {
    match.local_player_id = 0;
    add_player(0, "Me", 0);
    Player& bob = add_player(1, "Bob", 0);
    PacketWorldUpdate u{true, {{1, {100, 100, 61.745f}, {0, 1, 0}}}};
    deliver(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate);
    float now = 100;
    // Advances the time by one sixtieth before each update, so no two steps see the same time. The
    // flight is followed step by step from here on.
    auto step = [&] { players_update(now += 1.0f / 60, false); };
    for (int i = 0; i < 30; i++)  // settle on the floor
        step();
    // The presses below mean something only from the ground, so the test stops here if Bob has not
    // landed.
    ASSERT_EQ(bob.airborne, 0);

    // The packet only raises the jump flag; the take-off happens in the steps after it, and the
    // flag must be down again while he is in flight.
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, INPUT_JUMP});
    EXPECT_EQ(bob.jump, 1) << "pressed on the ground";
    step();
    step();
    ASSERT_EQ(bob.airborne, 1);
    // Two ways to send the key in mid-air: one packet with jump still held and a further key
    // added, and a release followed by a fresh press. The second does contain a new press, so it
    // is refused for being made off the ground and not for lack of a press.
    const struct {
        const char* what;
        std::vector<uint8_t> keys;  // one input packet each
    } in_flight[] = {
        {"held", {INPUT_JUMP | INPUT_FORWARD}},
        {"released and pressed again", {0, INPUT_JUMP}},
    };
    for (const auto& c : in_flight) {
        for (uint8_t keys : c.keys)
            deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, keys});
        EXPECT_EQ(bob.jump, 0) << c.what << " in mid-air";
        // The keys are still recorded when the jump is refused. Later packets are compared with
        // them to tell a new press from a held key.
        EXPECT_EQ(bob.input_keys, c.keys.back()) << c.what;
        step();
        EXPECT_EQ(bob.airborne, 1) << c.what;
    }
    // Bounded at 120 steps, two seconds, so that a player who never comes down fails the next
    // assertion instead of hanging the test.
    for (int i = 0; i < 120 && bob.airborne; i++)
        step();
    ASSERT_EQ(bob.airborne, 0) << "landed";
    // The jump key has been down since the last mid-air packet, so this one brings no new press
    // even though the sprint bit changes. Landing alone does not turn a held key into a jump.
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, INPUT_JUMP | INPUT_SPRINT});
    EXPECT_EQ(bob.jump, 0) << "still the press made in the air";
    // The release has to come as a packet of its own: only the change from up to down, received on
    // the ground, raises the flag.
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, 0});
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, INPUT_JUMP});
    EXPECT_EQ(bob.jump, 1) << "a new press on the ground";
}

TEST_F(HandlersTest, HandshakeIsEchoedByteForByte) {
    // Covers the empty challenge and one longer than 255 bytes. The fill i * 37 + 1 taken modulo
    // 256 repeats only after 256 bytes, so a shifted or cut echo does not match.
    for (size_t length : {0u, 1u, 4u, 300u}) {
        // Cleared for each length, because the check expects exactly one reply.
        sent().clear();
        std::vector<uint8_t> challenge(length);
        for (size_t i = 0; i < length; i++)
            challenge[i] = static_cast<uint8_t>(i * 37 + 1);
        deliver(PACKET_HANDSHAKE_INIT, challenge);
        EXPECT_EQ(sent_with_id(PACKET_HANDSHAKE_RETURN), (std::vector<std::vector<uint8_t>>{challenge})) << length;
    }
}

TEST_F(HandlersTest, VersionAndExtensionRepliesHaveTheirExactBytes) {
    deliver(PACKET_VERSION_GET, std::vector<uint8_t>{});
    auto version = sent_with_id(PACKET_VERSION_SEND);
    ASSERT_EQ(version.size(), 1u);
    std::string text = "Gravelhorn (Windows) 04df7d5";
    // Four leading bytes and then the 28 characters of the text, with no terminating zero: 32
    // bytes in all. The text is spelled out here, so a change to the client's name or version
    // string has to be made in this test as well.
    std::vector<uint8_t> expected = {71, 0, 1, 5};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(version[0], expected);
    EXPECT_EQ(version[0].size(), 32u);

    deliver(PACKET_EXT_INFO, std::vector<uint8_t>{2, 0x00, 1, 0xC1, 3});
    auto ext = sent_with_id(PACKET_EXT_INFO);
    ASSERT_EQ(ext.size(), 1u);
    // A count of 4 followed by pairs of id and version, 9 bytes. The reply lists the client's own
    // extensions; the server's packet offered only 0x00 and 0xC1, the latter with version 3, and
    // neither shortens the list nor changes a version.
    EXPECT_EQ(ext[0], (std::vector<uint8_t>{4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
    std::string log = logged();
    EXPECT_NE(log.find("Server supports the following extensions:"), std::string::npos);
    EXPECT_NE(log.find("Extension 0x00 of version 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Extension 0xC1 of version 3 (which is packetless)"), std::string::npos) << log;

    deliver(PACKET_EXT_INFO, std::vector<uint8_t>{0});
    EXPECT_NE(logged().find("Server does not support extensions"), std::string::npos);
    // An empty list is answered too. The sent packets were not cleared in between, so this is the
    // second reply.
    EXPECT_EQ(sent_with_id(PACKET_EXT_INFO).size(), 2u);
}

TEST_F(HandlersTest, PlayerStatePackets) {
    match.local_player_id = 0;
    // The weapons matter further down: the restock expects the reserve of this SMG, and the other
    // player's reload comes after a change from shotgun to rifle.
    Player& me = add_player(0, "Me", 0, WEAPON_SMG);
    Player& other = add_player(1, "Other", 1, WEAPON_SHOTGUN);

    deliver(PACKET_SET_TOOL, std::vector<uint8_t>{1, 4});
    EXPECT_EQ(other.tool, TOOL_GUN) << "tool 4 does not exist";
    deliver(PACKET_SET_TOOL, std::vector<uint8_t>{1, TOOL_GRENADE});
    EXPECT_EQ(other.tool, TOOL_GRENADE);

    deliver(PACKET_SET_COLOR, std::vector<uint8_t>{1, 3, 2, 1});  // blue, green, red
    EXPECT_EQ(other.block_color[0], 1);
    EXPECT_EQ(other.block_color[2], 3);

    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{0, INPUT_JUMP | INPUT_FORWARD});
    EXPECT_EQ(me.input_keys, 0) << "our own keys are ours";
    // The server's key packet for ourselves is not ignored entirely: the keys stay as they were,
    // but the jump flag is raised.
    EXPECT_EQ(me.jump, 1);
    deliver(PACKET_INPUT_DATA, std::vector<uint8_t>{1, INPUT_CROUCH});
    EXPECT_EQ(other.input_keys, INPUT_CROUCH);

    net_test::clock_value() = 123.0f;
    deliver(PACKET_WEAPON_INPUT, std::vector<uint8_t>{1, 0xFF});
    // Just the two fire bits of 0xFF are kept. The start of primary fire also stamps the current
    // clock, 123, on the player.
    EXPECT_EQ(other.fire_input, FIRE_PRIMARY | FIRE_SECONDARY);
    EXPECT_EQ(other.primary_time, 123.0f);
    deliver(PACKET_WEAPON_INPUT, std::vector<uint8_t>{0, FIRE_PRIMARY});
    EXPECT_EQ(me.fire_input, 0);

    deliver(PACKET_CHANGE_WEAPON, std::vector<uint8_t>{0, WEAPON_RIFLE});
    // The weapon of the local player is not changed by this packet; it leaves a line in the log
    // instead. The same packet for another player is obeyed.
    EXPECT_EQ(me.weapon, WEAPON_SMG);
    EXPECT_NE(logged().find("Unexpected ChangeWeaponPacket"), std::string::npos);
    deliver(PACKET_CHANGE_WEAPON, std::vector<uint8_t>{1, WEAPON_RIFLE});
    EXPECT_EQ(other.weapon, WEAPON_RIFLE);

    // For another player the ammunition in the packet, here 0 and 0, is not used. The reload fills
    // up to the rifle's 10 and 50, the weapon set just above. For the local player the packet's
    // own numbers are stored.
    deliver(PACKET_WEAPON_RELOAD, std::vector<uint8_t>{1, 0, 0});
    EXPECT_EQ(other.ammo, 10);
    EXPECT_EQ(other.ammo_reserve, 50);
    deliver(PACKET_WEAPON_RELOAD, std::vector<uint8_t>{0, 7, 8});
    EXPECT_EQ(match.local.ammo, 7);
    EXPECT_EQ(match.local.ammo_reserve, 8);

    // Low values and a running reload, so that the restock has something to change in each field
    // that is checked.
    match.local.health = match.local.blocks = match.local.grenades = 1;
    match.local.reloading = 1;
    deliver(PACKET_RESTOCK, std::vector<uint8_t>{0});
    EXPECT_EQ(match.local.health, 100);
    EXPECT_EQ(match.local.blocks, 50);
    EXPECT_EQ(match.local.grenades, 3);
    // 120 is the reserve of the SMG, which also confirms that the refused change to the rifle had
    // no late effect.
    EXPECT_EQ(match.local.ammo_reserve, 120);
    EXPECT_EQ(match.local.reloading, 0);
}

TEST_F(HandlersTest, PlayerPropertiesOfAnotherPlayerLeaveTheLocalCounters) {
    match.local_player_id = 0;
    Player& other = add_player(1, "Other", 1);
    local_state before = match.local;
    // The bytes are the sub-id, player, health, blocks, grenades, ammunition, reserve and a
    // four-byte score with the lowest byte first. For another player the ammunition, reserve and
    // score are stored on the record, while 5, 6 and 7 must not reach our own counters.
    deliver(PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>{0, 1, 5, 6, 7, 8, 9, 42, 0, 0, 0});
    EXPECT_EQ(other.ammo, 8);
    EXPECT_EQ(other.ammo_reserve, 9);
    EXPECT_EQ(other.score, 42);
    EXPECT_EQ(memcmp(&before, &match.local, sizeof match.local), 0);
    deliver(PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>{0, 0, 5, 6, 7, 8, 9, 1, 0, 0, 0});
    EXPECT_EQ(match.local.health, 5);
    EXPECT_EQ(match.local.blocks, 6);
    EXPECT_EQ(match.local.grenades, 7);
    // Differs from the first packet in its sub-id, now 1, and its score of 99. The score must stay
    // at 42.
    deliver(PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>{1, 1, 5, 6, 7, 8, 9, 99, 0, 0, 0});
    EXPECT_EQ(other.score, 42) << "other sub-ids are ignored";
}

TEST_F(HandlersTest, HitPointsRecordTheDamageSource) {
    net_test::clock_value() = 50.0f;
    PacketSetHP hp{60, 1, {12, 34, 56}};
    deliver(PACKET_SET_HP, hp, write_PacketSetHP);
    EXPECT_EQ(match.local.health, 60);
    EXPECT_EQ(match.feedback.damage_time, 50.0f);
    EXPECT_EQ(match.feedback.damage_source[0], 12.0f);
    // The source is kept in the order received: 34 is map y. A conversion to world coordinates
    // would have put 63 - 56 = 7 here.
    EXPECT_EQ(match.feedback.damage_source[1], 34.0f);
    net_test::clock_value() = 60.0f;
    // The second field is the kind of damage, 1 for a weapon and 0 here. The health and the source
    // are taken in both cases; the clock has moved on to 60 so that a wrong stamp would show.
    hp = {70, 0, {1, 2, 3}};
    deliver(PACKET_SET_HP, hp, write_PacketSetHP);
    EXPECT_EQ(match.feedback.damage_time, 50.0f) << "only weapon damage stamps the time";
    EXPECT_EQ(match.feedback.damage_source[0], 1.0f);
}

TEST_F(HandlersTest, GrenadesAndSoundsGoToTheirModules) {
    match.local_player_id = 0;
    add_player(0, "Me", 0);
    add_player(4, "Thrower", 1, WEAPON_SHOTGUN);
    net_test::clock_value() = 42.0f;
    PacketGrenade g{4, 2.5f, {100, 200, 60}, {1, 2, 3}};
    deliver(PACKET_GRENADE, g, write_PacketGrenade);
    {
        // The lock is held for this block alone and released before the next packets are
        // delivered, since a handler that takes the same mutex would otherwise wait for it
        // forever.
        std::lock_guard lock(match.grenades.mutex);
        ASSERT_EQ(match.grenades.count, 1u);
        const grenade& thrown = match.grenades.data[0];
        EXPECT_EQ(thrown.team, 1);
        EXPECT_EQ(thrown.fuse, 2.5f);
        EXPECT_EQ(thrown.created, 42.0f);
        EXPECT_EQ(thrown.pos[0], 100.0f);
        EXPECT_EQ(thrown.pos[1], 3.0f) << "map z 60 is world height 3";
        EXPECT_EQ(thrown.pos[2], 200.0f);
        // A velocity is turned like a position but not shifted by 63: (1, 2, 3) on the map becomes
        // (1, -3, 2) in the world.
        EXPECT_EQ(thrown.velocity[1], -3.0f);
        EXPECT_EQ(thrown.velocity[2], 2.0f);
    }
    // Each packet must play exactly one sound. A player of -1 stands for a sound played locally,
    // and any other value for one attached to that player.
    const struct {
        const char* what;
        uint8_t id;
        std::vector<uint8_t> payload;
        sound_sample sample;
        int player;  // -1: not following a player
    } cases[] = {
        {"weapon damage", PACKET_SET_HP, {50, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SOUND_HITPLAYER, -1},
        {"another player's reload", PACKET_WEAPON_RELOAD, {4, 6, 48}, SOUND_SHOTGUNRELOAD, 4},
        {"restock", PACKET_RESTOCK, {0}, SOUND_SWITCH, -1},
        {"intel pickup", PACKET_INTEL_PICKUP, {4}, SOUND_PICKUP, -1},
    };
    // The intel pickup is ignored in territory control, so the mode is set before the cases run.
    match.game_state.mode = PACKET_MODE_CTF;
    for (const auto& c : cases) {
        net_test::played().clear();
        deliver(c.id, c.payload);
        ASSERT_EQ(net_test::played().size(), 1u) << c.what;
        const net_test::played_sound& s = net_test::played()[0];
        EXPECT_EQ(s.sample, c.sample) << c.what;
        EXPECT_EQ(s.local, c.player < 0) << c.what;
        EXPECT_EQ(s.player, c.player) << c.what;
    }
}

TEST_F(HandlersTest, BlockActionsChangeTheMap) {
    // The block takes its builder's colour. Red is the lowest byte of a world colour, so 200 is
    // looked for there, first in the built cell and then in the particles of the destroyed one.
    add_player(1, "Builder", 0).block_color[0] = 200;
    // The flat map has its floor at map z 63 (world height 0).
    deliver(PACKET_BLOCK_ACTION, PacketBlockAction{1, 0, {10, 20, 62}}, write_PacketBlockAction);
    // Map z 62 is height 63 - 62 = 1, one level above the floor, and map y 20 is world z 20.
    EXPECT_TRUE(world_is_solid(10, 1, 20));
    EXPECT_EQ(world_get_colour(10, 1, 20) & 0xFF, 200u);
    ASSERT_EQ(net_test::played().size(), 1u);
    EXPECT_EQ(net_test::played()[0].sample, SOUND_BUILD);
    EXPECT_EQ(net_test::played()[0].pos[1], 1.5f) << "at the built cell's centre";
    deliver(PACKET_BLOCK_ACTION, PacketBlockAction{1, 1, {10, 20, 62}}, write_PacketBlockAction);
    EXPECT_FALSE(world_is_solid(10, 1, 20));
    {
        // Destroying the cell leaves 8 particles that start at its centre, x 10.5. The block scope
        // frees the mutex before the next action is delivered.
        std::lock_guard lock(match.particles.mutex);
        ASSERT_EQ(match.particles.count, 8u);
        EXPECT_EQ(match.particles.data[0].colour & 0xFF, 200u);
        EXPECT_EQ(match.particles.data[0].pos[0], 10.5f);
    }
    deliver(PACKET_BLOCK_ACTION, PacketBlockAction{1, 1, {10, 20, 63}}, write_PacketBlockAction);
    EXPECT_TRUE(world_is_solid(10, 0, 20)) << "the bottom level stays";
    // Far outside the map nothing happens, and nothing overflows.
    for (int32_t v : {INT32_MIN, -2, 600, INT32_MAX})
        for (uint8_t action = 0; action < 5; action++)
            deliver(PACKET_BLOCK_ACTION, PacketBlockAction{1, action, {v, v, v}}, write_PacketBlockAction);
}

// ---- Chat -------------------------------------------------------------------------------

TEST_F(HandlersTest, ChatLinesGetTheirPrefixAndColour) {
    set_teams("Blue", "Green");
    // Colours keep red in the lowest byte, so 0xFF0000 is blue.
    const uint32_t blue = 0xFF0000, green = 0x00FF00;
    add_player(1, "Bob", 0);
    add_player(2, "Ann", 1);
    add_player(3, "Sam", TEAM_SPECTATOR);
    add_player(4, "Odd", 7);
    // Ann's team is Green, which decides the colour of team chat from a slot that nobody occupies.
    match.local_player_id = 2;
    // Type 0 is white, and type 1 takes the sender's team colour, which for a spectator is black.
    // Both put the name and team in front. A sender with an unknown team, or one who is not
    // connected, leaves that part empty and the line starts at the colon. Types 2, 7 and 200 show
    // the bare text.
    const struct {
        uint8_t player;
        uint8_t type;
        const char* line;
        uint32_t colour;
    } cases[] = {
        {1, 0, "Bob (Blue): hello", COLOR_WHITE},
        {2, 1, "Ann (Green): hello", green},
        {1, 1, "Bob (Blue): hello", blue},
        {3, 0, "Sam (Spectator): hello", COLOR_WHITE},
        {3, 1, "Sam (Spectator): hello", COLOR_BLACK},
        {4, 0, ": hello", COLOR_WHITE},
        {9, 0, ": hello", COLOR_WHITE},  // not connected
        {9, 1, ": hello", green},        // not connected: the local player's team colour
        {1, 2, "hello", COLOR_RED},
        {1, 7, "hello", COLOR_WHITE},
        {1, 200, "hello", COLOR_WHITE},
    };
    for (const auto& c : cases) {
        PacketChatMessage chat{c.player, c.type, "hello"};
        deliver(PACKET_CHAT_MESSAGE, chat, write_PacketChatMessage);
        // Group 0 of the message log holds chat and notices, group 1 the kill feed. A new line is
        // read at index 1 of its group.
        EXPECT_STREQ(match.message_log[0].text[1], c.line) << int(c.player) << "/" << int(c.type);
        EXPECT_EQ(match.message_log[0].color[1], c.colour) << int(c.player) << "/" << int(c.type);
    }
    EXPECT_NE(logged().find("Ann (Green): hello"), std::string::npos) << "chat lines reach the log file";
}

TEST_F(HandlersTest, ControlBytesInNamesAndChatReachTheLogEscaped) {
    set_teams("Blue", "Green");
    add_player(1, "Eve\x1b[2J", 0);
    // A line break followed by text in the form of a log entry. Written out raw, it would appear
    // in the log file as a separate error line.
    const std::string forged = "hi\n00:00:00 ERROR  network.cpp:1: server disconnected!";
    PacketChatMessage chat{1, 0, ""};
    snprintf(chat.text, sizeof chat.text, "%s", forged.c_str());
    deliver(PACKET_CHAT_MESSAGE, chat, write_PacketChatMessage);
    // The message log keeps the text as it came; the log gets one escaped line.
    EXPECT_EQ(std::string(match.message_log[0].text[1]), "Eve\x1b[2J (Blue): " + forged);
    std::string log = logged();
    // The escaped line break is the four characters \x0A, and the zeros after it already belong to
    // the text 00:00:00.
    EXPECT_NE(log.find("Eve\\x1B[2J (Blue): hi\\x0A00:00:00 ERROR  network.cpp:1: server disconnected!\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(count(log, "\n"), 1u) << log;
}

TEST_F(HandlersTest, ALongChatLineIsCutTo255Characters) {
    set_teams("Blue", "Green");
    add_player(1, "Bob", 0);
    // Two header bytes, overwritten below, and then 300 characters of text, more than a line can
    // hold even without its prefix.
    std::vector<uint8_t> payload(2 + 300, 'x');
    payload[0] = 1;
    payload[1] = 0;
    payload.push_back(0);
    deliver(PACKET_CHAT_MESSAGE, payload);
    std::string line = match.message_log[0].text[1];
    // The limit applies to the finished line: the prefix "Bob (Blue): " takes 12 characters, which
    // leaves 243 of the 300.
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.rfind("Bob (Blue): xxx", 0), 0u) << line;
}

TEST_F(HandlersTest, CentreMessageChatTypes) {
    // These four types go to the centre of the screen for 5 seconds. A null sound means that
    // nothing may be played; EXPECT_STREQ treats two null pointers as equal, so one check serves
    // both kinds of row.
    const struct {
        uint8_t type;
        uint32_t colour;
        const char* sound;
    } cases[] = {{3, COLOR_RED, nullptr},
                 {4, COLOR_WHITE, nullptr},
                 {5, COLOR_YELLOW, "wav/beep1.wav"},
                 {6, COLOR_RED, "wav/beep2.wav"}};
    auto& played = net_test::played();
    for (const auto& c : cases) {
        played.clear();
        PacketChatMessage chat{1, c.type, "Round over"};
        deliver(PACKET_CHAT_MESSAGE, chat, write_PacketChatMessage);
        EXPECT_STREQ(match.message_centre.text, "Round over");
        EXPECT_EQ(match.message_centre.color, c.colour) << int(c.type);
        EXPECT_EQ(match.message_centre.duration, 5.0f);
        EXPECT_STREQ(played.empty() ? nullptr : sound_samples[played[0].sample].path, c.sound) << int(c.type);
        EXPECT_TRUE(played.empty() || played[0].local) << int(c.type);
        EXPECT_EQ(match.message_log[0].text[1][0], 0) << "no log line";
    }
}

// ---- Kills ------------------------------------------------------------------------------

TEST_F(HandlersTest, KillFeedLines) {
    set_teams("Blue", "Green");
    add_player(1, "Bob", 0, WEAPON_SMG);
    add_player(2, "Ann", 1);
    add_player(3, "Sam", TEAM_SPECTATOR);
    match.local_player_id = 9;
    add_player(9, "Me", 0);
    // The payload puts the victim before the killer, the reverse of the text. The line has the
    // killer's team colour, or red as soon as the local player 9 is on either side. Type 0 names
    // the killer's weapon, types 1 to 3 a fixed cause, and types 4 to 6 use a sentence about the
    // victim alone.
    const struct {
        uint8_t victim, killer, type;
        const char* line;  // null: nothing posted
        uint32_t colour;
    } cases[] = {
        {2, 1, 0, "Bob killed Ann (SMG)", 0xFF0000},
        {2, 1, 1, "Bob killed Ann (Headshot)", 0xFF0000},
        {1, 2, 2, "Ann killed Bob (Spade)", 0x00FF00},
        {1, 2, 3, "Ann killed Bob (Grenade)", 0x00FF00},
        {2, 2, 4, "Ann fell too far", 0x00FF00},
        {2, 2, 5, "Ann changed teams", 0x00FF00},
        {2, 2, 6, "Ann changed weapons", 0x00FF00},
        {9, 2, 0, "Ann killed Me (Rifle)", COLOR_RED},
        {2, 9, 0, "Me killed Ann (Rifle)", COLOR_RED},
        {2, 3, 0, nullptr, 0},  // a spectator killer seen by an uninvolved player
    };
    for (const auto& c : cases) {
        // Cleared before each case so that the row expecting no line does not find the one from
        // the row before.
        memset(match.message_log, 0, sizeof match.message_log);
        // Revived because the same players die again and again; otherwise the check that the
        // victim is now dead would pass without the packet doing anything. It also holds for the
        // row that posts nothing.
        match.players[c.victim].alive = 1;
        deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{c.victim, c.killer, c.type, 5});
        EXPECT_EQ(match.players[c.victim].alive, 0);
        if (!c.line) {
            EXPECT_EQ(match.message_log[1].text[1][0], 0);
            continue;
        }
        EXPECT_STREQ(match.message_log[1].text[1], c.line);
        EXPECT_EQ(match.message_log[1].color[1], c.colour) << c.line;
    }
    EXPECT_EQ(logged().find("Bob killed Ann"), std::string::npos) << "the kill feed is not logged";
}

TEST_F(HandlersTest, KillScoresAndTheirExceptions) {
    Player& bob = add_player(1, "Bob", 0);
    Player& ann = add_player(2, "Ann", 1);
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{2, 1, 7, 5});
    EXPECT_EQ(ann.alive, 1) << "type 7 changes nothing";
    EXPECT_EQ(bob.score, 0);
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{2, 1, 0, 5});
    EXPECT_EQ(bob.score, 1);
    ann.alive = 1;
    ann.input_keys = INPUT_FORWARD;
    // Killer and victim are the same, with type 5, a team change. Her keys are cleared as with any
    // other death, so the record does not keep walking.
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{2, 2, 5, 5});
    EXPECT_EQ(ann.score, 0) << "no score for killing oneself";
    EXPECT_EQ(ann.input_keys, 0);
    // Kills and deaths as the scoreboard counts them: a fall is a death, a team change is not.
    EXPECT_EQ(bob.kills, 1);
    // This one death is the earlier kill by Bob; the team change added none. The fall that follows
    // raises it to 2 without giving her a kill.
    EXPECT_EQ(ann.deaths, 1);
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{2, 2, 4, 5});
    EXPECT_EQ(ann.deaths, 2);
    EXPECT_EQ(ann.kills, 0);
    // Who comes into a slot another left starts with none.
    deliver(PACKET_PLAYER_LEFT, std::vector<uint8_t>{2});
    // The reference stands for slot 2 and not for Ann, so it remains usable after she has left and
    // shows the emptied record.
    EXPECT_EQ(ann.deaths, 0);
}

TEST_F(HandlersTest, ScoresFromTheServerSaturateInsteadOfOverflowing) {
    set_teams("Blue", "Green");
    match.game_state.mode = PACKET_MODE_CTF;
    Player& bob = add_player(1, "Bob", 0);
    add_player(2, "Ann", 1);
    // The server's own score for Bob is the largest there is; a kill and a capture follow.
    deliver(PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>{0, 1, 5, 6, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0x7F});
    // The score is sent with its lowest byte first, so FF FF FF 7F is 0x7FFFFFFF. Adding 1 for the
    // kill or 10 for the capture would overflow a signed int, so both must leave it where it is.
    ASSERT_EQ(bob.score, INT32_MAX);
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{2, 1, 0, 5});
    EXPECT_EQ(bob.score, INT32_MAX);
    deliver(PACKET_INTEL_CAPTURE, std::vector<uint8_t>{1, 0});
    EXPECT_EQ(bob.score, INT32_MAX);
    // Scores past the int range on the wire are held at its top, not wrapped negative.
    deliver(PACKET_PLAYER_PROPERTIES, std::vector<uint8_t>{0, 1, 5, 6, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF});
    // Four FF bytes are 4294967295 unsigned, which would come out as -1 if simply converted.
    EXPECT_EQ(bob.score, INT32_MAX);
    PacketExistingPlayer e{};
    e.player_id = 3;
    // 2147483648, exactly one more than INT32_MAX: the smallest value that has to be held back.
    // The packet's kill count becomes the score.
    e.kills = 0x80000000u;
    deliver(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
    EXPECT_EQ(match.players[3].score, INT32_MAX);
}

TEST_F(HandlersTest, LocalDeathStartsTheDeathFlightAwayFromTheKiller) {
    match.local_player_id = 0;
    add_player(0, "Me", 0);
    Player& killer = add_player(1, "Bob", 1);
    // The camera stands at (104, 30, 103), so the way from the killer to it is (4, 0, 3), of
    // length 5. Scaled to a speed of 3 that gives 3 * 0.8 = 2.4 along x and 3 * 0.6 = 1.8 along z.
    killer.pos[0] = 100;
    killer.pos[1] = 30;
    killer.pos[2] = 100;
    camera.x = 104;
    camera.y = 30;
    camera.z = 103;
    net_test::clock_value() = 77.0f;
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{0, 1, 0, 8});
    EXPECT_EQ(camera.mode, CAMERA_DEATH);
    EXPECT_EQ(camera.target, 0);
    EXPECT_FLOAT_EQ(camera.flight[0], 3 * 0.8f);
    EXPECT_FLOAT_EQ(camera.flight[2], 3 * 0.6f);
    EXPECT_EQ(match.feedback.death_time, 77.0f);
    // The last byte of the packet is the respawn delay.
    EXPECT_EQ(match.feedback.respawn_delay, 8);
    EXPECT_EQ(match.feedback.respawn_announced, 255);
    EXPECT_EQ(match.feedback.damage_source[0], 100.0f);
    EXPECT_EQ(match.feedback.killer, 1);
    EXPECT_STREQ(match.message_log[1].text[1], "Bob killed Me (Rifle)");
    EXPECT_EQ(match.message_log[1].color[1], COLOR_RED);

    match.players[0].alive = 1;
    // A death without a killer: the victim's own id is in both places. No killer is recorded, and
    // there is no direction to fly away from, so only the speed of 3 is checked below.
    deliver(PACKET_KILL_ACTION, std::vector<uint8_t>{0, 0, 5, 8});
    EXPECT_EQ(match.players[0].score, 0);
    EXPECT_STREQ(match.message_log[1].text[1], "Me changed teams");
    EXPECT_EQ(match.message_log[1].color[1], COLOR_RED);
    EXPECT_EQ(match.feedback.killer, -1);
    float speed = sqrtf(camera.flight[0] * camera.flight[0] + camera.flight[1] * camera.flight[1] +
                        camera.flight[2] * camera.flight[2]);
    EXPECT_FLOAT_EQ(speed, 3.0f);
}

// ---- Joining and leaving ------------------------------------------------------------------

// A server's grenade is a few seconds of flight at most: a fuse far beyond the game's own
// 3 s is cut short, a velocity that is not a number drops the grenade, and a wild one is
// slowed to the fastest a grenade may fly.
TEST_F(HandlersTest, HostileGrenadeFusesAndVelocitiesAreBounded) {
    add_player(4, "Thrower", 1);
    // The fuse is cut down to the maximum but a shorter one is kept as sent. A velocity that is
    // too fast keeps its grenade and loses the excess, while one with a NaN or an infinity costs
    // the whole grenade. The ordinary throw has the length of (0.6, 0.8, 0), which is 1.
    const struct {
        const char* what;
        float fuse;
        float velocity[3];  // map orientation
        bool listed;
        float want_fuse;
        float want_speed;
    } cases[] = {
        {"an ordinary throw", 2.5f, {0.6f, 0.8f, 0}, true, 2.5f, 1},
        {"a day-long fuse", 86400, {0, 0, 0}, true, GRENADE_FUSE_MAX, 0},
        {"a fuse of 1e30", 1e30f, {0, 0, 0}, true, GRENADE_FUSE_MAX, 0},
        {"a fuse just past the bound", GRENADE_FUSE_MAX + 0.5f, {0, 0, 0}, true, GRENADE_FUSE_MAX, 0},
        {"NaN speed", 2, {NAN, 0, 0}, false, 0, 0},
        {"infinite speed", 2, {0, 0, -INFINITY}, false, 0, 0},
        {"huge speed", 2, {1e30f, 0, 1e30f}, true, 2, GRENADE_SPEED_MAX},
        {"largest floats", 2, {FLT_MAX, -FLT_MAX, FLT_MAX}, true, 2, GRENADE_SPEED_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        match.grenades = {};
        PacketGrenade g{4, c.fuse, {100, 200, 60}, {c.velocity[0], c.velocity[1], c.velocity[2]}};
        deliver(PACKET_GRENADE, g, write_PacketGrenade);
        // Taken after the packet is delivered and released at the end of each pass, on the
        // continue as well, so the handler never runs while the test holds it.
        std::lock_guard lock(match.grenades.mutex);
        ASSERT_EQ(match.grenades.count, c.listed ? 1u : 0u);
        if (!c.listed)
            continue;
        const grenade& thrown = match.grenades.data[0];
        EXPECT_EQ(thrown.fuse, c.want_fuse);
        const float* v = thrown.velocity;
        // Only the speed is compared, so the turn from map to world orientation does not matter
        // here.
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), c.want_speed, 1e-4f);
    }

    // However long the server says, the grenade is gone a few seconds later.
    match.grenades = {};
    net_test::clock_value() = 100;
    PacketGrenade g{4, 86400, {100, 200, 10}, {0, 0, 0}};
    deliver(PACKET_GRENADE, g, write_PacketGrenade);
    // Runs at most one second longer than the longest fuse, with the clock and the step advancing
    // together by a sixtieth. The loop ends early once the list is empty.
    for (int i = 0; i < 60 * (GRENADE_FUSE_MAX + 1) && match.grenades.count; i++) {
        net_test::clock_value() += 1.0f / 60;
        grenades_update(1.0f / 60);
    }
    EXPECT_EQ(match.grenades.count, 0u);
}

TEST_F(HandlersTest, ExistingPlayerAnnouncesOnlyNewSlots) {
    set_teams("Blue", "Green");
    // The colour travels as blue, green, red, so (3, 2, 1) puts 1 into the red component checked
    // below. The packet carries no ammunition; 6 and 48 follow from the shotgun.
    PacketExistingPlayer e{4, 1, WEAPON_SHOTGUN, TOOL_SPADE, 12, {3, 2, 1}, "Zed"};
    deliver(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
    EXPECT_STREQ(match.message_log[0].text[1], "Zed joined the Green team");
    EXPECT_EQ(match.message_log[0].color[1], COLOR_RED);
    const Player& p = match.players[4];
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.score, 12);
    EXPECT_EQ(p.tool, TOOL_SPADE);
    EXPECT_EQ(p.ammo, 6);
    EXPECT_EQ(p.ammo_reserve, 48);
    EXPECT_EQ(p.block_color[0], 1);
    memset(match.message_log, 0, sizeof match.message_log);
    // The same slot again with another team. The record must follow the change even though no line
    // is posted.
    e.team = 0;
    deliver(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
    EXPECT_EQ(match.message_log[0].text[1][0], 0) << "an update of a connected slot is silent";
    EXPECT_EQ(match.players[4].team, 0);

    // Team 200 does not exist and is taken as spectator.
    PacketExistingPlayer spectator{5, 200, 0, 0, 0, {0, 0, 0}, "Watcher"};
    deliver(PACKET_EXISTING_PLAYER, spectator, write_PacketExistingPlayer);
    EXPECT_STREQ(match.message_log[0].text[1], "Watcher joined the Spectator team");
}

// Only tools 0..3 exist: any other value keeps the tool the record holds, for another
// player as for ourselves, and so never goes back to the server as our set-tool.
TEST_F(HandlersTest, ExistingPlayerToolsBeyondTheGrenadeAreIgnored) {
    match.local_player_id = 0;
    for (int id : {0, 4}) {
        for (uint8_t tool : {uint8_t{4}, uint8_t{7}, uint8_t{255}}) {
            SCOPED_TRACE(testing::Message() << "player " << id << ", tool " << int(tool));
            // Set before every packet, so that a tool accepted by mistake in one pass cannot hide
            // in the next.
            match.players[id].tool = TOOL_BLOCK;
            PacketExistingPlayer e{static_cast<uint8_t>(id), 0, WEAPON_RIFLE, tool, 0, {0, 0, 0}, "P"};
            deliver(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
            EXPECT_EQ(match.players[id].tool, TOOL_BLOCK);
            EXPECT_EQ(match.players[id].connected, 1) << "the rest of the packet is taken";
        }
    }
    PacketExistingPlayer e{4, 0, WEAPON_RIFLE, TOOL_GRENADE, 0, {0, 0, 0}, "P"};
    deliver(PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
    EXPECT_EQ(match.players[4].tool, TOOL_GRENADE);

    // Earlier replies are removed first. The local record still holds TOOL_BLOCK after the three
    // refused values, so a set-tool going out now has to name an existing tool.
    sent().clear();
    network_send_local_state(200);
    for (const auto& payload : sent_with_id(PACKET_SET_TOOL)) {
        ASSERT_EQ(payload.size(), 2u);
        EXPECT_LE(payload[1], TOOL_GRENADE);
    }
}

TEST_F(HandlersTest, LongNamesAreCutToTheirField) {
    // Made whole and then filled in: growing a vector of a few bytes makes GCC 12 at -O3
    // report a false out-of-bounds copy.
    std::vector<uint8_t> payload(11 + 40, 'n');  // and no terminator at all
    // Id 6, team, weapon, tool, four bytes of score and three of colour; the 40 letters after them
    // are the name.
    const uint8_t head[11] = {6, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), payload.begin());
    deliver(PACKET_EXISTING_PLAYER, payload);
    // 19 letters and the terminating zero, which the client has to supply itself because the
    // packet has none.
    EXPECT_EQ(strlen(match.players[6].name), 19u);
}

TEST_F(HandlersTest, CreatingTheLocalPlayerLogsIn) {
    set_teams("Blue", "Green");
    match.local_player_id = 3;
    // Team 0 starts facing along +x and the others along -x, and the camera angle must agree:
    // 1.57075 is about a quarter turn, and 4.71225 is three times that. A spectator gets the free
    // camera but logs in like the rest.
    const struct {
        uint8_t team;
        int mode;
        float rot_x;
        float facing;
    } cases[] = {{0, CAMERA_FIRST_PERSON, 1.57075f, 1},
                 {1, CAMERA_FIRST_PERSON, 4.71225f, -1},
                 {TEAM_SPECTATOR, CAMERA_SPECTATOR, 4.71225f, -1}};
    for (const auto& c : cases) {
        // Undone before each case, as is the health, so that a login and a refill left by the
        // previous case do not count for this one.
        connection.logged_in = 0;
        match.local.health = 1;
        PacketCreatePlayer create{3, WEAPON_SMG, c.team, {100, 200, 13}, "Me"};
        deliver(PACKET_CREATE_PLAYER, create, write_PacketCreatePlayer);
        const Player& p = match.players[3];
        EXPECT_EQ(p.pos[0], 100.0f);
        // Map z 13 is height 63 - 13 = 50.
        EXPECT_EQ(p.pos[1], 50.0f);
        EXPECT_EQ(p.pos[2], 200.0f);
        EXPECT_EQ(p.eye[1], 50.0f) << "the eye starts at the spawn point";
        EXPECT_EQ(p.orientation[0], c.facing);
        // The smoothed view must start in the spawn direction as well, not at an older one from
        // which it would have to turn.
        EXPECT_EQ(p.view_smoothed[0], c.facing);
        EXPECT_EQ(camera.mode, c.mode);
        EXPECT_EQ(camera.rot_x, c.rot_x);
        EXPECT_EQ(camera.rot_y, 1.57075f);
        EXPECT_EQ(connection.logged_in, 1);
        EXPECT_EQ(match.local.health, 100);
        EXPECT_EQ(match.local.ammo, 30);
        EXPECT_EQ(match.local.ammo_reserve, 120);
    }
    EXPECT_EQ(camera.y, 50.0f) << "a spectator starts at the spawn point";
    // Another player's creation touches neither the camera nor the login.
    connection.logged_in = 0;
    PacketCreatePlayer other{4, 0, 0, {1, 2, 3}, "Bob"};
    deliver(PACKET_CREATE_PLAYER, other, write_PacketCreatePlayer);
    EXPECT_EQ(connection.logged_in, 0);
    EXPECT_STREQ(match.message_log[0].text[1], "Bob joined the Blue team");
}

TEST_F(HandlersTest, PlayerLeftIsAnnounced) {
    Player& bob = add_player(1, "Bob", 0);
    bob.score = 5;
    deliver(PACKET_PLAYER_LEFT, std::vector<uint8_t>{1});
    EXPECT_EQ(bob.connected, 0);
    // The record is emptied, yet the announcement still carries the name that was in it.
    EXPECT_EQ(bob.score, 0);
    EXPECT_STREQ(match.message_log[0].text[1], "Bob disconnected");
}

// ---- Game modes ---------------------------------------------------------------------------

TEST_F(HandlersTest, IntelEventsInCaptureTheFlag) {
    set_teams("Blue", "Green");
    match.game_state.mode = PACKET_MODE_CTF;
    Player& bob = add_player(1, "Bob", 0);
    deliver(PACKET_INTEL_PICKUP, std::vector<uint8_t>{1});
    // Bob is on team 0 and takes the intel of team 1. The flags hold one bit per intel, and bit 1
    // has the value 2; the first byte of that intel's data is now the carrier's id.
    EXPECT_EQ(match.game_state.intel_flags, 2);
    EXPECT_EQ(match.game_state.intel[1][0], 1);
    EXPECT_STREQ(match.message_log[0].text[1], "Bob has the Green Intel");

    PacketIntelDrop drop{1, {5, 6, 7}};
    deliver(PACKET_INTEL_DROP, drop, write_PacketIntelDrop);
    EXPECT_EQ(match.game_state.intel_flags, 0);
    float pos[3];
    memcpy(pos, match.game_state.intel[1], sizeof pos);
    // The dropped position overwrites the carrier's id and stays in map coordinates: 7, not the
    // height 56.
    EXPECT_EQ(pos[2], 7.0f);
    EXPECT_STREQ(match.message_log[0].text[1], "Bob has dropped the Green Intel");

    match.game_state.score[0] = 4;
    match.game_state.score[1] = 2;
    // The second byte tells whether this capture wins the game. An ordinary one adds 1 to the team
    // and 10 to the player.
    deliver(PACKET_INTEL_CAPTURE, std::vector<uint8_t>{1, 0});
    EXPECT_EQ(match.game_state.score[0], 5);
    EXPECT_EQ(bob.score, 10);
    EXPECT_STREQ(match.message_log[0].text[1], "Bob has captured the Green Intel");
    deliver(PACKET_INTEL_CAPTURE, std::vector<uint8_t>{1, 1});
    EXPECT_EQ(match.game_state.score[0], 0) << "a win resets both scores";
    EXPECT_EQ(match.game_state.score[1], 0);
    EXPECT_STREQ(match.message_centre.text, "Blue Team Wins!");
    EXPECT_EQ(match.message_centre.duration, 5.0f);

    // In territory control the intel does not exist.
    match.game_state.mode = PACKET_MODE_TC;
    memset(match.message_log, 0, sizeof match.message_log);
    deliver(PACKET_INTEL_PICKUP, std::vector<uint8_t>{1});
    deliver(PACKET_INTEL_CAPTURE, std::vector<uint8_t>{1, 0});
    EXPECT_EQ(match.game_state.intel_flags, 0);
    // Two captures at 10 points each, the winning one included. The capture sent in territory
    // control added nothing.
    EXPECT_EQ(bob.score, 20);
    EXPECT_EQ(match.message_log[0].text[1][0], 0);
}

TEST_F(HandlersTest, TerritoriesAreCapturedByGridName) {
    set_teams("Blue", "Green");
    match.game_state.mode = PACKET_MODE_TC;
    match.game_state.territory_count = 2;
    // The grid has 8 by 8 cells of 64 units. 130.5 / 64 is a little over 2, the third letter, and
    // 70.2 / 64 a little over 1, the second number: C2.
    match.game_state.territory[1] = {130.5f, 70.2f, 40, 2};
    // The bytes are the territory's index, whether the capture wins the game, and the new owner's
    // team.
    deliver(PACKET_TERRITORY_CAPTURE, std::vector<uint8_t>{1, 0, 1});
    EXPECT_EQ(match.game_state.territory[1].team, 1);
    EXPECT_STREQ(match.message_log[0].text[1], "Green have captured C2");
    deliver(PACKET_TERRITORY_CAPTURE, std::vector<uint8_t>{1, 1, 0});
    EXPECT_STREQ(match.message_centre.text, "Blue Team Wins!");
    memset(match.message_log, 0, sizeof match.message_log);
    // With a count of 2 the valid indices are 0 and 1, so 2 is the first one outside.
    deliver(PACKET_TERRITORY_CAPTURE, std::vector<uint8_t>{2, 0, 1});
    EXPECT_EQ(match.message_log[0].text[1][0], 0) << "index beyond the count";

    // One letter, one digit and the terminating zero.
    char grid[3];
    // Positions off the map are held to the nearest cell: -5 gives A and 9000 gives 8. NaN must
    // not reach the conversion to a cell number and counts as the first cell, infinity as the
    // last.
    const struct {
        float x, y;
        const char* name;
    } cases[] = {{0, 0, "A1"}, {511.9f, 511.9f, "H8"}, {-5, 9000, "A8"}, {NAN, INFINITY, "A8"}};
    for (const auto& c : cases) {
        game_grid_name(c.x, c.y, grid);
        EXPECT_STREQ(grid, c.name);
    }
}

TEST_F(HandlersTest, ObjectsAndTheProgressBarFollowTheMode) {
    match.game_state.mode = PACKET_MODE_CTF;
    // Both intels are being carried. Moving object 1 puts that one on the ground, which clears bit
    // 1 and leaves 1.
    match.game_state.intel_flags = 3;
    PacketMoveObject move{1, 0, {9, 8, 7}};
    deliver(PACKET_MOVE_OBJECT, move, write_PacketMoveObject);
    EXPECT_EQ(match.game_state.intel_flags, 1);
    move = {3, 0, {1, 2, 3}};
    deliver(PACKET_MOVE_OBJECT, move, write_PacketMoveObject);
    EXPECT_EQ(match.game_state.base[1][2], 3.0f);
    PacketProgressBar bar{0, 1, -2, 0.5f};
    deliver(PACKET_PROGRESS_BAR, bar, write_PacketProgressBar);
    EXPECT_EQ(match.game_state.progress, 0.0f) << "no progress bar in capture the flag";

    match.game_state.mode = PACKET_MODE_TC;
    match.game_state.territory_count = 1;
    move = {0, 1, {4, 5, 6}};
    deliver(PACKET_MOVE_OBJECT, move, write_PacketMoveObject);
    EXPECT_EQ(match.game_state.territory[0].team, 1);
    EXPECT_EQ(match.game_state.territory[0].y, 5.0f);
    // Index 1 with a count of 1 is outside the list, even though the array has room for it; the
    // entry must stay untouched.
    move = {1, 1, {4, 5, 6}};
    deliver(PACKET_MOVE_OBJECT, move, write_PacketMoveObject);
    EXPECT_EQ(match.game_state.territory[1].y, 0.0f);
    // A progress above 1 and one that is not a number come first, and the ordinary 0.25 after them
    // must still be accepted.
    for (float progress : {1.5f, NAN, 0.25f}) {
        bar = {0, 1, -2, progress};
        deliver(PACKET_PROGRESS_BAR, bar, write_PacketProgressBar);
    }
    EXPECT_EQ(match.game_state.progress, 0.25f);
    EXPECT_EQ(match.game_state.progress_rate, -2.0f);
}

}  // namespace
