// Wire layouts: round trips through every catalogue row, exact bytes for hand-checked
// packets, the length rules of the variable packets, text cuts, the address parser and the
// cache file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/address.h"
#include "net/packets.h"

namespace {

// Builds expected payloads by hand, independently of the module's own writers.
struct bytes {
    // Holds the payload alone. The packet id is not part of it, because the readers and reencode
    // take the bytes that follow the id.
    std::vector<uint8_t> v;
    // Takes an unsigned so that literals and characters need no cast, and keeps the low 8 bits.
    // Each appender returns the builder so that a packet can be written as one chain in wire
    // order.
    bytes& u8(unsigned b) {
        v.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    // Writes the lowest byte first by shifting, whatever the host's byte order: 511 (0x1FF)
    // becomes FF 01 00 00. Negative coordinates are passed as their two's complement, so -1 is
    // 0xFFFFFFFF.
    bytes& u32(uint32_t x) {
        for (int i = 0; i < 4; i++)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    bytes& f32(float f) {
        uint32_t x;
        // Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 and
        // goes out as 00 00 80 3F.
        memcpy(&x, &f, 4);
        return u32(x);
    }
    bytes& vec(float a, float b, float c) { return f32(a).f32(b).f32(c); }
    // Pass nul = false for text that ends with the packet or fills a fixed-width field; the
    // default adds the terminator.
    bytes& text(const std::string& s, bool nul = true) {
        v.insert(v.end(), s.begin(), s.end());
        if (nul)
            v.push_back(0);
        return *this;
    }
    bytes& fill(size_t n, unsigned b) {
        v.insert(v.end(), n, static_cast<uint8_t>(b));
        return *this;
    }
};

// The head is 31 bytes: player id (1), fog (3), two team colours (6), two names of 10 bytes each
// and the mode (1). The mode therefore sits at index 30 and mode data starts at index 31. "Blue"
// is padded with 6 zeros, while "GreenTeamX" fills its field and leaves no room for a NUL.
std::vector<uint8_t> state_head(uint8_t mode) {
    return bytes{}
        .u8(7)
        .u8(0x10)
        .u8(0x20)
        .u8(0x30)
        .u8(0xFF)
        .u8(0x00)
        .u8(0x00)
        .u8(0x00)
        .u8(0xFF)
        .u8(0x00)
        .text("Blue", false)
        .fill(6, 0)
        .text("GreenTeamX", false)
        .u8(mode)
        .v;
}

// Mode data of 52 bytes: 4 single bytes, two intel slots of 12 and two bases of 12, for 83 bytes
// with the head.
std::vector<uint8_t> state_ctf() {
    bytes b{state_head(PACKET_MODE_CTF)};
    b.u8(3).u8(4).u8(10).u8(2);        // scores, limit, second intel carried
    b.vec(10.5f, 20.5f, 30.5f);        // first intel lies here
    // A carried intel takes the same 12 bytes as a position, one for the carrier and 11 of
    // padding, so the bases keep their offset either way.
    b.u8(9).fill(11, 0);               // second intel carried by player 9
    b.vec(1, 2, 3).vec(500, 501, 60);  // bases
    return b.v;
}

// Mode data of 209 bytes: the count, then 16 records of 13 bytes (three floats and a team), for
// 240 bytes with the head.
std::vector<uint8_t> state_tc() {
    bytes b{state_head(PACKET_MODE_TC)};
    b.u8(2);
    // All 16 records are written although the count says 2, because the table has a fixed size on
    // the wire. The values follow from the index, so a reader with a wrong stride shows up: record
    // 5 is (5, 10, 62) with team 5 % 3 = 2.
    for (int i = 0; i < 16; i++)
        b.vec(float(i), float(2 * i), 62).u8(i % 3);
    return b.v;
}

// One valid payload for a catalogue row. Id and direction together select the row, since ids 5 and
// 31 mean different packets each way; the name then confirms that the right row was found.
struct roundtrip_case {
    const char* name;
    uint8_t id;
    packet_direction direction;
    std::vector<uint8_t> payload;
};

// A catalogue row needs at least one case here, or two of the tests below fail. Packets with
// several forms have a case for each form, such as state data with CTF, TC and an unknown mode.
// Payloads must be exactly what the writer would produce, because the round trip compares bytes.
// The first case under a name also supplies the prefixes for the length test.
std::vector<roundtrip_case> roundtrip_cases() {
    return {
        {"PacketPositionData", 0, PACKET_FROM_SERVER, bytes{}.vec(256.5f, 100.25f, 30).v},
        {"PacketOrientationData", 1, PACKET_FROM_CLIENT, bytes{}.vec(0.6f, -0.8f, 0).v},
        {"PacketWorldUpdate", 2, PACKET_FROM_SERVER, bytes{}.vec(1, 2, 3).vec(1, 0, 0).vec(4, 5, 6).vec(0, 1, 0).v},
        {"PacketWorldUpdate", 2, PACKET_FROM_SERVER,
         bytes{}.u8(12).vec(1, 2, 3).vec(1, 0, 0).u8(200).vec(4, 5, 6).vec(0, 1, 0).v},
        {"PacketInputData", 3, PACKET_FROM_SERVER, bytes{}.u8(4).u8(0x91).v},
        {"PacketWeaponInput", 4, PACKET_FROM_CLIENT, bytes{}.u8(4).u8(3).v},
        {"PacketSetHP", 5, PACKET_FROM_SERVER, bytes{}.u8(75).u8(1).vec(10, 20, 30).v},
        {"PacketHit", 5, PACKET_FROM_CLIENT, bytes{}.u8(17).u8(1).v},
        {"PacketGrenade", 6, PACKET_FROM_SERVER, bytes{}.u8(3).f32(2.5f).vec(1, 2, 3).vec(-0.5f, 0.25f, -1).v},
        {"PacketSetTool", 7, PACKET_FROM_SERVER, bytes{}.u8(1).u8(3).v},
        {"PacketSetColor", 8, PACKET_FROM_SERVER, bytes{}.u8(1).u8(0x11).u8(0x22).u8(0x33).v},
        {"PacketExistingPlayer", 9, PACKET_FROM_SERVER,
         bytes{}.u8(5).u8(1).u8(2).u8(3).u32(123456).u8(1).u8(2).u8(3).text("Deuce").v},
        {"PacketShortPlayerData", 10, PACKET_FROM_SERVER, {}},
        {"PacketMoveObject", 11, PACKET_FROM_SERVER, bytes{}.u8(2).u8(1).vec(64, 128, 50).v},
        {"PacketCreatePlayer", 12, PACKET_FROM_SERVER, bytes{}.u8(0).u8(1).u8(0).vec(100, 200, 40).text("Bob").v},
        {"PacketBlockAction", 13, PACKET_FROM_SERVER, bytes{}.u8(0).u8(1).u32(511).u32(0).u32(0xFFFFFFFF).v},
        {"PacketBlockLine", 14, PACKET_FROM_CLIENT, bytes{}.u8(3).u32(1).u32(2).u32(3).u32(10).u32(20).u32(30).v},
        {"PacketStateData", 15, PACKET_FROM_SERVER, state_ctf()},
        {"PacketStateData", 15, PACKET_FROM_SERVER, state_tc()},
        {"PacketStateData", 15, PACKET_FROM_SERVER, state_head(9)},
        {"PacketKillAction", 16, PACKET_FROM_SERVER, bytes{}.u8(1).u8(2).u8(1).u8(5).v},
        {"PacketChatMessage", 17, PACKET_FROM_SERVER, bytes{}.u8(3).u8(0).text("hello there").v},
        {"PacketMapStart", 18, PACKET_FROM_SERVER, bytes{}.u32(2500000).v},
        {"PacketMapStart", 18, PACKET_FROM_SERVER, bytes{}.u32(2500000).u32(0x0000ABCD).text("hallway").v},
        {"PacketMapChunk", 19, PACKET_FROM_SERVER, bytes{}.u8(0x78).u8(0x9C).u8(0).u8(0xFF).v},
        {"PacketPlayerLeft", 20, PACKET_FROM_SERVER, bytes{}.u8(31).v},
        {"PacketTerritoryCapture", 21, PACKET_FROM_SERVER, bytes{}.u8(4).u8(1).u8(0).v},
        {"PacketProgressBar", 22, PACKET_FROM_SERVER, bytes{}.u8(4).u8(1).u8(0xFE).f32(0.5f).v},
        {"PacketIntelCapture", 23, PACKET_FROM_SERVER, bytes{}.u8(2).u8(1).v},
        {"PacketIntelPickup", 24, PACKET_FROM_SERVER, bytes{}.u8(2).v},
        {"PacketIntelDrop", 25, PACKET_FROM_SERVER, bytes{}.u8(2).vec(7, 8, 9).v},
        {"PacketRestock", 26, PACKET_FROM_SERVER, bytes{}.u8(2).v},
        {"PacketFogColor", 27, PACKET_FROM_SERVER, bytes{}.u8(0).u8(0xFF).u8(0x80).u8(0x01).v},
        {"PacketWeaponReload", 28, PACKET_FROM_SERVER, bytes{}.u8(2).u8(10).u8(50).v},
        {"PacketChangeTeam", 29, PACKET_FROM_CLIENT, bytes{}.u8(2).u8(255).v},
        {"PacketChangeWeapon", 30, PACKET_FROM_SERVER, bytes{}.u8(2).u8(2).v},
        {"PacketHandshakeInit", 31, PACKET_FROM_SERVER, bytes{}.u32(0xDEADBEEF).u8(0).v},
        {"PacketMapCached", 31, PACKET_FROM_CLIENT, bytes{}.u8(1).v},
        {"PacketHandshakeReturn", 32, PACKET_FROM_CLIENT, bytes{}.u32(0xDEADBEEF).u8(0).v},
        {"PacketVersionGet", 33, PACKET_FROM_SERVER, {}},
        {"PacketVersionSend", 34, PACKET_FROM_CLIENT, bytes{}.u8('G').u8(0).u8(1).u8(5).text("Some OS", false).v},
        {"PacketExtInfo", 60, PACKET_FROM_SERVER, bytes{}.u8(2).u8(0x00).u8(1).u8(0xC1).u8(3).v},
        {"PacketPlayerProperties", 64, PACKET_FROM_SERVER,
         bytes{}.u8(0).u8(5).u8(100).u8(50).u8(3).u8(10).u8(50).u32(70000).v},
    };
}

}  // namespace

TEST(PacketsTest, EveryRowRoundTripsItsPayload) {
    // Rows are collected by address and searched for by address further down, so
    // packet_catalogue_find has to return pointers into the same table that packet_catalogue gives
    // out.
    std::vector<const packet_info*> covered;
    for (const roundtrip_case& c : roundtrip_cases()) {
        SCOPED_TRACE(c.name);
        const packet_info* row = packet_catalogue_find(c.id, c.direction);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        std::vector<uint8_t> exact(c.payload);
        std::vector<uint8_t> rewritten;
        // A fatal assertion leaves the whole test, so the cases after a refused payload are not
        // run.
        ASSERT_TRUE(row->reencode(exact, &rewritten));
        EXPECT_EQ(rewritten, c.payload);
        covered.push_back(row);
    }
    // The opposite direction of the check: a row added to the catalogue without a payload in
    // roundtrip_cases fails here by name.
    for (const packet_info& row : packet_catalogue()) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(std::find(covered.begin(), covered.end(), &row), covered.end());
    }
}

TEST(PacketsTest, ReceivedIdsAreExactlyThoseWithHandlers) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int id = 0; id < 256; id++) {
        // Among the ids up to 34 this leaves out 29, 32 and 34, which the case table has only as
        // packets from the client. Giving one of them a server row means changing this condition
        // too.
        bool handled = (id <= 28) || id == 30 || id == 31 || id == 33 || id == 60 || id == 64;
        EXPECT_EQ(packet_catalogue_find(static_cast<uint8_t>(id), PACKET_FROM_SERVER) != nullptr, handled) << id;
    }
    // Ids 5 and 31 have a row for each direction, so a lookup that ignored the direction would
    // return the wrong name for one of the two.
    EXPECT_STREQ(packet_catalogue_find(5, PACKET_FROM_SERVER)->name, "PacketSetHP");
    EXPECT_STREQ(packet_catalogue_find(31, PACKET_FROM_CLIENT)->name, "PacketMapCached");
    EXPECT_STREQ(packet_catalogue_find(34, PACKET_FROM_CLIENT)->name, "PacketVersionSend");
}

// Every prefix shorter than a row's minimum is refused, read from an exactly sized buffer
// so a read past the end shows under the address sanitizer. The prefixes come from a valid
// payload of the row, so a reader that skipped its length test would accept them.
TEST(PacketsTest, EveryShorterLengthIsRefused) {
    const std::vector<roundtrip_case> cases = roundtrip_cases();
    for (const packet_info& row : packet_catalogue()) {
        // Takes the first case with the row's name. The std::string makes this a comparison of
        // characters; two const char pointers would be compared by address.
        auto c = std::find_if(cases.begin(), cases.end(),
                              [&](const roundtrip_case& candidate) { return candidate.name == std::string(row.name); });
        ASSERT_NE(c, cases.end()) << row.name;
        // Must hold before the loop, since begin() + len would otherwise pass the end of the
        // payload. It also ties rows with an empty payload, such as PacketVersionGet, to a minimum
        // of 0, for which the loop does not run at all.
        ASSERT_GE(c->payload.size(), row.min_length) << row.name;
        for (size_t len = 0; len < row.min_length; len++) {
            std::vector<uint8_t> prefix(c->payload.begin(), c->payload.begin() + len);
            // No output vector is given because only acceptance or refusal matters here.
            EXPECT_FALSE(row.reencode(prefix, nullptr)) << row.name << " length " << len;
        }
    }
}

// A head of 31 bytes is a complete packet when the mode is unknown, so the row's minimum length
// cannot catch truncated mode data. The reader has to choose the required length from the mode
// byte: 83 for CTF and 240 for TC.
TEST(PacketsTest, StateDataNeedsTheWholeModeData) {
    struct {
        std::vector<uint8_t> full;
        size_t needed;
    } cases[] = {{state_ctf(), 31 + 52}, {state_tc(), 31 + 209}};
    for (auto& c : cases) {
        ASSERT_EQ(c.full.size(), c.needed);
        PacketStateData s;
        for (size_t len = 0; len < c.needed; len++) {
            std::vector<uint8_t> prefix(c.full.begin(), c.full.begin() + len);
            EXPECT_FALSE(read_PacketStateData(prefix, s)) << len;
        }
        EXPECT_TRUE(read_PacketStateData(c.full, s));
        EXPECT_TRUE(s.has_mode_data);
    }
    // An unknown mode carries nothing we could read: the head alone is accepted.
    PacketStateData s;
    // Mode 2 is neither CTF nor TC. The mode byte is still reported, and has_mode_data tells the
    // caller not to use the mode's fields.
    ASSERT_TRUE(read_PacketStateData(state_head(2), s));
    EXPECT_EQ(s.mode, 2);
    EXPECT_FALSE(s.has_mode_data);
}

TEST(PacketsTest, StateDataFields) {
    PacketStateData s;
    ASSERT_TRUE(read_PacketStateData(state_ctf(), s));
    EXPECT_EQ(s.player_id, 7);
    // The three fog bytes differ from one another so that a swapped blue, green, red order is
    // noticed.
    EXPECT_EQ(s.fog.blue, 0x10);
    EXPECT_EQ(s.fog.green, 0x20);
    EXPECT_EQ(s.fog.red, 0x30);
    EXPECT_EQ(s.team_color[0].blue, 0xFF);
    EXPECT_EQ(s.team_color[1].green, 0xFF);
    EXPECT_STREQ(s.team_name[0], "Blue");
    EXPECT_STREQ(s.team_name[1], "GreenTeamX");  // all 10 characters, then our NUL
    EXPECT_EQ(s.ctf.score[0], 3);
    EXPECT_EQ(s.ctf.score[1], 4);
    EXPECT_EQ(s.ctf.capture_limit, 10);
    EXPECT_EQ(s.ctf.intel_flags, 2);
    EXPECT_EQ(s.ctf.intel[0].pos[1], 20.5f);
    // The flags value 2 makes the reader take the second slot as a carrier id instead of a
    // position.
    EXPECT_EQ(s.ctf.intel[1].carrier, 9);
    EXPECT_EQ(s.ctf.base[1][0], 500.0f);
    EXPECT_EQ(s.ctf.base[1][2], 60.0f);

    ASSERT_TRUE(read_PacketStateData(state_tc(), s));
    EXPECT_EQ(s.tc.territory_count, 2);
    // Record 15 holds y = 2 * 15 = 30. Its y float starts at byte 32 + 15 * 13 + 4 = 231, so this
    // checks the record stride up to the last entry.
    EXPECT_EQ(s.tc.territories[15].pos[1], 30.0f);
    EXPECT_EQ(s.tc.territories[5].team, 2);
}

// Handlers index the 16 territory records by the count; a count above 16 must not let them
// run past the table.
TEST(PacketsTest, TerritoryCountIsCutToTheTable) {
    std::vector<uint8_t> p = state_tc();
    // Index 31 is the first byte after the head, the territory count. The 16 records behind it are
    // untouched, so the packet keeps its valid length and is accepted with the count lowered from
    // 200 to 16.
    p[31] = 200;
    PacketStateData s;
    ASSERT_TRUE(read_PacketStateData(p, s));
    EXPECT_EQ(s.tc.territory_count, 16);
}

TEST(PacketsTest, WorldUpdateForms) {
    // One object serves all the reads below, so the entry counts also check that a read replaces
    // the earlier entries instead of adding to them.
    PacketWorldUpdate u;
    // 48 bytes: two short entries for players 0 and 1.
    ASSERT_TRUE(read_PacketWorldUpdate(bytes{}.vec(1, 2, 3).vec(1, 0, 0).vec(4, 5, 6).vec(0, 0, 1).v, u));
    EXPECT_FALSE(u.with_ids);
    ASSERT_EQ(u.entries.size(), 2u);
    EXPECT_EQ(u.entries[0].player_id, 0);
    EXPECT_EQ(u.entries[1].player_id, 1);
    EXPECT_EQ(u.entries[1].pos[2], 6.0f);
    EXPECT_EQ(u.entries[1].orientation[2], 1.0f);

    // 50 bytes: two entries naming their players.
    ASSERT_TRUE(read_PacketWorldUpdate(bytes{}.u8(7).vec(1, 2, 3).vec(1, 0, 0).u8(250).vec(4, 5, 6).vec(0, 0, 1).v, u));
    EXPECT_TRUE(u.with_ids);
    ASSERT_EQ(u.entries.size(), 2u);
    EXPECT_EQ(u.entries[0].player_id, 7);
    EXPECT_EQ(u.entries[1].player_id, 250);
    EXPECT_EQ(u.entries[1].pos[0], 4.0f);
    EXPECT_EQ(u.entries[1].orientation[2], 1.0f);

    // 30 bytes fits neither form.
    EXPECT_FALSE(read_PacketWorldUpdate(std::vector<uint8_t>(30, 0), u));
    // 600 bytes fits both: the short form wins.
    ASSERT_TRUE(read_PacketWorldUpdate(std::vector<uint8_t>(600, 0), u));
    // 600 is 25 entries of 24 bytes or 24 entries of 25, so the entry count below also reveals
    // which form was read.
    EXPECT_FALSE(u.with_ids);
    EXPECT_EQ(u.entries.size(), 25u);
    // Entries beyond the 256th have no player.
    ASSERT_TRUE(read_PacketWorldUpdate(std::vector<uint8_t>(24 * 300, 0), u));
    // 300 short entries make 7200 bytes, which is also 288 * 25, so the short form wins again. The
    // list stops at 256 because a player id is one byte, which makes 255 the last index.
    EXPECT_EQ(u.entries.size(), 256u);
    EXPECT_EQ(u.entries.back().player_id, 255);
}

// The round trips cannot reveal a mistake that reader and writer share, so here the writers alone
// are held against literal bytes.
TEST(PacketsTest, ExactBytesOfWrittenPackets) {
    struct {
        const char* what;
        std::vector<uint8_t> written;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"position",
         [] {
             std::vector<uint8_t> o;
             // -3.0f has the bits 0xC0400000 and therefore ends the payload as 00 00 40 C0.
             write_PacketPositionData(PacketPositionData{{1.0f, 2.0f, -3.0f}}, o);
             return o;
         }(),
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0xC0}},
        {"block action",
         [] {
             std::vector<uint8_t> o;
             // 300 is 0x12C and goes out as 2C 01 00 00; -1 goes out as four FF bytes, so
             // coordinates are signed 32-bit values.
             write_PacketBlockAction(PacketBlockAction{2, 1, {511, 300, -1}}, o);
             return o;
         }(),
         {2, 1, 0xFF, 0x01, 0, 0, 0x2C, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"join request",
         [] {
             // The braces zero the whole structure first, so a field not set below has a known
             // value. The result is 17 bytes: four single bytes, kills (4), colour (3) and the
             // name with its NUL (6).
             PacketExistingPlayer e{};
             e.player_id = 3;
             e.team = 1;
             e.weapon = 2;
             e.tool = 2;
             e.kills = 0;
             e.color = {0x28, 0x40, 0x67};
             strcpy(e.name, "Deuce");
             std::vector<uint8_t> o;
             write_PacketExistingPlayer(e, o);
             return o;
         }(),
         {3, 1, 2, 2, 0, 0, 0, 0, 0x28, 0x40, 0x67, 'D', 'e', 'u', 'c', 'e', 0}},
        {"version reply",
         [] {
             std::vector<uint8_t> o;
             // The system text is the last field and goes out without a NUL, so its end is the end
             // of the packet.
             write_PacketVersionSend(packet_version_client(), o);
             return o;
         }(),
         bytes{}.u8(71).u8(0).u8(1).u8(5).text("Gravelhorn (Windows) 04df7d5", false).v},
        {"extension reply",
         [] {
             std::vector<uint8_t> o;
             // The first byte counts the pairs of id and version that follow: 4 pairs, 9 bytes in
             // all.
             write_PacketExtInfo(packet_ext_info_client(), o);
             return o;
         }(),
         {4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}},
        {"chat",
         [] {
             PacketChatMessage m{};
             m.player_id = 4;
             m.chat_type = 1;
             strcpy(m.text, "gg");
             std::vector<uint8_t> o;
             write_PacketChatMessage(m, o);
             return o;
         }(),
         {4, 1, 'g', 'g', 0}},
        {"map cached",
         [] {
             std::vector<uint8_t> o;
             write_PacketMapCached(PacketMapCached{1}, o);
             return o;
         }(),
         {1}},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.what;
    // Index 3 is the version reply, so cases must not be inserted before it or reordered. 4
    // leading bytes and 28 characters make 32.
    EXPECT_EQ(cases[3].written.size(), 32u);
}

TEST(PacketsTest, MapStartForms) {
    PacketMapStart m;
    ASSERT_TRUE(read_PacketMapStart(bytes{}.u32(2500000).v, m));
    EXPECT_FALSE(m.long_form);
    EXPECT_EQ(m.total_size, 2500000u);

    ASSERT_TRUE(read_PacketMapStart(bytes{}.u32(100).u32(0x0000ABCD).text("Hallway").v, m));
    EXPECT_TRUE(m.long_form);
    EXPECT_EQ(m.crc, 0x0000ABCDu);
    EXPECT_STREQ(m.name, "Hallway");

    // A CRC without a name is still a long form; one cut inside its CRC is the short form.
    ASSERT_TRUE(read_PacketMapStart(bytes{}.u32(100).u32(7).v, m));
    EXPECT_TRUE(m.long_form);
    EXPECT_STREQ(m.name, "");
    // Lengths 5 to 7 are accepted with the odd bytes ignored. As m was last read as a long form,
    // this also checks that long_form is reset. Filling with ones gives the same size, 0x01010101,
    // at each length.
    for (size_t len = 5; len < 8; len++) {
        ASSERT_TRUE(read_PacketMapStart(std::vector<uint8_t>(len, 1), m)) << len;
        EXPECT_FALSE(m.long_form) << len;
        EXPECT_EQ(m.total_size, 0x01010101u) << len;
    }
    EXPECT_FALSE(read_PacketMapStart(std::vector<uint8_t>(3, 1), m));
}

TEST(PacketsTest, ExtInfoShorterThanItsCountIsRefused) {
    PacketExtInfo e;
    // A count of 3 needs 1 + 3 * 2 = 7 bytes. The 5-byte prefix holds two complete pairs and must
    // still be refused, because the count promises a third.
    std::vector<uint8_t> full = bytes{}.u8(3).u8(0).u8(1).u8(0xC0).u8(1).u8(0xC1).u8(1).v;
    for (size_t len = 0; len < full.size(); len++)
        EXPECT_FALSE(read_PacketExtInfo(std::vector<uint8_t>(full.begin(), full.begin() + len), e)) << len;
    ASSERT_TRUE(read_PacketExtInfo(full, e));
    EXPECT_EQ(e.count, 3);
    EXPECT_EQ(e.entries[2].id, 0xC1);
    // A count of 0 is a complete packet of one byte; only the missing count byte is an error.
    ASSERT_TRUE(read_PacketExtInfo(bytes{}.u8(0).v, e));
    EXPECT_EQ(e.count, 0);
}

TEST(PacketsTest, ReceivedTextIsCutAndTerminated) {
    PacketChatMessage chat;
    // 300 characters and no NUL: the field keeps 255 and its terminator.
    ASSERT_TRUE(read_PacketChatMessage(bytes{}.u8(1).u8(0).text(std::string(300, 'x'), false).v, chat));
    EXPECT_EQ(strlen(chat.text), 255u);
    // Text ends at its NUL; an unterminated text ends with the packet.
    ASSERT_TRUE(read_PacketChatMessage(bytes{}.u8(1).u8(0).text("hi").text("junk").v, chat));
    EXPECT_STREQ(chat.text, "hi");
    ASSERT_TRUE(read_PacketChatMessage(bytes{}.u8(1).u8(0).text("open", false).v, chat));
    EXPECT_STREQ(chat.text, "open");
    // The text may be missing altogether: the two leading bytes are enough, and the field becomes
    // an empty string.
    ASSERT_TRUE(read_PacketChatMessage(bytes{}.u8(1).u8(0).v, chat));
    EXPECT_STREQ(chat.text, "");

    PacketCreatePlayer create;
    // The name is cut to 19 characters plus its terminator even though the sender supplied a NUL
    // after 40. An overlong name shortens the text and does not refuse the packet.
    ASSERT_TRUE(read_PacketCreatePlayer(bytes{}.u8(1).u8(0).u8(0).vec(0, 0, 0).text(std::string(40, 'N')).v, create));
    EXPECT_EQ(strlen(create.name), 19u);
    PacketExistingPlayer existing;
    // Ends right after the colour, 11 bytes in, so a player without any name bytes is still
    // accepted.
    ASSERT_TRUE(read_PacketExistingPlayer(bytes{}.u8(1).u8(0).u8(0).u8(2).u32(0).u8(0).u8(0).u8(0).v, existing));
    EXPECT_STREQ(existing.name, "");

    PacketVersionSend version;
    ASSERT_TRUE(
        read_PacketVersionSend(bytes{}.u8('G').u8(0).u8(1).u8(5).text(std::string(400, 'o'), false).v, version));
    EXPECT_EQ(strlen(version.os), 255u);

    PacketMapStart start;
    ASSERT_TRUE(read_PacketMapStart(bytes{}.u32(1).u32(2).text(std::string(500, 'm'), false).v, start));
    EXPECT_EQ(strlen(start.name), 255u);
}

// A wire position (x, y, z) becomes (x, 63 - z, y) in the world: z = 5 gives a height of 58, and
// wire y moves to the third place. The values are small whole numbers, which floats hold exactly,
// so the way back can be compared for equality.
TEST(PacketsTest, CoordinateConversions) {
    const float wire[3] = {10.0f, 20.0f, 5.0f};
    float world[3], back[3];
    packet_position_to_world(wire, world);
    EXPECT_EQ(world[0], 10.0f);
    EXPECT_EQ(world[1], 58.0f);
    EXPECT_EQ(world[2], 20.0f);
    packet_position_from_world(world, back);
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(wire, wire + 3));

    // Directions swap the axes in the same way but only change the sign of z, without the offset
    // of 63: 5 becomes -5. Using the position conversion for a velocity would add that offset to
    // it.
    packet_vector_to_world(wire, world);
    EXPECT_EQ(world[1], -5.0f);
    EXPECT_EQ(world[2], 20.0f);
    packet_vector_from_world(world, back);
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(wire, wire + 3));

    // Blocks use the same 63 - z in integers, so wire layer 63 is world height 0.
    const int32_t block[3] = {511, 3, 63};
    int32_t wb[3], bb[3];
    packet_block_to_world(block, wb);
    EXPECT_EQ(wb[1], 0);
    EXPECT_EQ(wb[2], 3);
    packet_block_from_world(wb, bb);
    EXPECT_EQ(std::vector<int32_t>(bb, bb + 3), std::vector<int32_t>(block, block + 3));
}

TEST(PacketsTest, CacheFileNameIsLowestByteFirst) {
    // The CRC's bytes are named in memory order, CD AB 00 00, in capitals. Zero bytes keep both
    // digits, so the name has 8 digits whatever the value.
    EXPECT_EQ(packet_map_cache_path(0x0000ABCD), "cache/CDAB0000.vxl");
    EXPECT_EQ(packet_map_cache_path(0x12345678), "cache/78563412.vxl");
    EXPECT_EQ(packet_map_cache_path(0xFFFFFFFF), "cache/FFFFFFFF.vxl");
}

TEST(PacketsTest, AddressParsing) {
    // A host made only of digits is a 32-bit address with its first part in the lowest byte:
    // 16777343 is 0x0100007F, hence 127.0.0.1. Without a colon the port is 32887, while a colon
    // with nothing after it gives 0. Port digits stop at the first other character, so "1234x" is
    // 1234. Numbers beyond 32 bits for the host or 65535 for the port are refused, not wrapped.
    struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"aos://16777343", true, "127.0.0.1", 32887},
        {"aos://16777343:32900", true, "127.0.0.1", 32900},
        {"aos://127.0.0.1", true, "127.0.0.1", 32887},
        {"-aos://1.2.3.4:4000", true, "1.2.3.4", 4000},
        {"aos://example.org:1234x", true, "example.org", 1234},
        {"aos://4294967295", true, "255.255.255.255", 32887},
        {"aos://0", true, "0.0.0.0", 32887},
        {"aos://localhost:32901", true, "localhost", 32901},
        {"aos://1.2.3.4:", true, "1.2.3.4", 0},
        {"1.2.3.4:4000", false, "", 0},
        {"", false, "", 0},
        {"aos://", false, "", 0},
        {"aos://:32887", false, "", 0},
        {"aos://4294967296", false, "", 0},
        {"aos://1.2.3.4:65536", false, "", 0},
        {"aos://1.2.3.4:99999999999999999999", false, "", 0},
    };
    for (auto& c : cases) {
        network_address a;
        bool ok = network_parse_address(c.text, a);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Host and port are compared only after a success; the values in the refused rows are mere
        // fillers.
        if (ok && c.ok) {
            EXPECT_STREQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
    network_address a;
    // 31 characters is the longest host accepted. One more is refused, with or without a port,
    // because a shortened name would lead to a different host.
    std::string longest = "aos://" + std::string(31, 'h');
    ASSERT_TRUE(network_parse_address(longest, a));
    EXPECT_EQ(strlen(a.host), 31u);
    EXPECT_FALSE(network_parse_address(longest + "h", a));
    EXPECT_FALSE(network_parse_address(longest + "h:32887", a));
}
