// The demo file: writing and reading back, and what the reader makes of files that are cut
// short, foreign, of a newer version or full of hostile lengths; the map columns of a
// keyframe; the file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "game/demo.h"
#include "game/demo_state.h"
#include "game/match.h"
#include "mapgen.h"
#include "net/demo_file.h"
#include "test_util.h"
#include "world/map.h"
#include "world/world.h"

namespace {

std::vector<uint8_t> small_vxl() {
    return mapgen_vxl("flat");
}

demo_header sample_header() {
    demo_header h;
    h.client_version = "v0.1.5";
    h.server_name = "Practice";
    h.server_address = "aos://16777343:32887";
    h.map_name = "flat";
    h.map_crc = 0x12345678;
    h.start_time = 1800000000;
    // Record times are on this same clock, not counted from zero: the packet at 43.0 lies 0.5 s
    // into the demo and the keyframe at 52.5 lies 10 s in.
    h.clock_start = 42.5;
    return h;
}

// A demo written by the writer: a packet, a player record, a keyframe, an end mark.
std::vector<uint8_t> sample_demo(const temp_dir& dir, bool end = true) {
    // The two variants get different names, so one folder can hold both. WhatIsWrittenReadsBack
    // opens sample.demo again by name.
    const std::string path = dir.file(end ? "sample.demo" : "unended.demo");
    demo_writer w;
    std::string error;
    std::vector<uint8_t> vxl = small_vxl();
    EXPECT_TRUE(demo_writer_open(w, path, sample_header(), demo_deflate(vxl), error)) << error;
    // Six bytes long, a size the cut offsets in AFileCutShortReadsUpToTheCutAndSaysSo count on.
    const uint8_t chat[] = {17, 1, 0, 'h', 'i', 0};
    demo_writer_record(w, DEMO_RECORD_PACKET, 43.0, chat);
    demo_player_record p;
    p.id = 3;
    p.pos[0] = 256;
    p.orientation[2] = 1;
    p.health = 77;
    std::vector<uint8_t> pr;
    demo_player_write(p, pr);
    demo_writer_record(w, DEMO_RECORD_PLAYER, 43.5, pr);
    // Filler rather than real sections. It is enough for parsing, which files the record as a
    // keyframe without looking inside; it could not be applied to a match.
    const std::vector<uint8_t> keyframe = demo_deflate(std::vector<uint8_t>(100, 7));
    demo_writer_record(w, DEMO_RECORD_KEYFRAME, 52.5, keyframe);
    // A negative time closes the file without an end mark, which the reader then reports as cut.
    EXPECT_TRUE(demo_writer_close(w, end ? 60.0 : -1));
    return test_read_bytes(path);
}

// Offsets of the parts of the sample: the map's length field and the first record.
struct layout {
    // Eight bytes of magic and a two-byte version come first, so the header's length is at 10 and
    // the header itself at 14. The map's length follows the header, then the packed map, then the
    // records. Each record has a 13-byte head: kind at 0, time as a double at 1, data length at 9.
    size_t header_length_at = 10;
    size_t map_length_at;
    size_t first_record;
};
layout sample_layout(const std::vector<uint8_t>& bytes) {
    layout l;
    // Lengths are little-endian. The top byte is widened to unsigned before its shift, since
    // shifting an int by 24 could run into the sign bit.
    uint32_t header = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | uint32_t{bytes[13]} << 24;
    l.map_length_at = 14 + header;
    uint32_t map = bytes[l.map_length_at] | bytes[l.map_length_at + 1] << 8 | bytes[l.map_length_at + 2] << 16 |
                   uint32_t{bytes[l.map_length_at + 3]} << 24;
    l.first_record = l.map_length_at + 4 + map;
    return l;
}

// Overwrites four bytes in place, lowest byte first as the format stores them. The caller must
// leave at + 3 inside the buffer.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(DemoFileTest, WhatIsWrittenReadsBack) {
    temp_dir dir;
    demo_file f;
    std::string error;
    ASSERT_TRUE(demo_file_parse(sample_demo(dir), f, error)) << error;
    EXPECT_EQ(f.header.format_version, DEMO_FORMAT_VERSION);
    EXPECT_EQ(f.header.server_name, "Practice");
    EXPECT_EQ(f.header.server_address, "aos://16777343:32887");
    EXPECT_EQ(f.header.map_name, "flat");
    EXPECT_EQ(f.header.map_crc, 0x12345678u);
    EXPECT_EQ(f.header.start_time, 1800000000);
    EXPECT_EQ(f.header.clock_start, 42.5);
    EXPECT_EQ(f.map, small_vxl());
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].kind, DEMO_RECORD_PACKET);
    EXPECT_EQ(f.data(f.records[0])[0], 17);
    demo_player_record p;
    ASSERT_TRUE(demo_player_read(f.data(f.records[1]), p));
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.pos[0], 256);
    EXPECT_EQ(p.health, 77);
    ASSERT_EQ(f.keyframes.size(), 1u);
    // The keyframe list holds indexes into records, and the keyframe was the third record written.
    EXPECT_EQ(f.keyframes[0], 2u);
    EXPECT_FALSE(f.cut);
    EXPECT_EQ(f.length, 60.0 - 42.5);
    demo_header header;
    ASSERT_TRUE(demo_file_read_header(dir.file("sample.demo"), header, error)) << error;
    EXPECT_EQ(header.map_name, "flat");
    EXPECT_EQ(header.start_time, 1800000000);
    EXPECT_FALSE(demo_file_read_header(dir.file("none.demo"), header, error));
    // Times here count from the start of the demo, so the keyframe sits at 52.5 - 42.5 = 10.0.
    // Just before it there is none, hence -1; from 10.0 on the answer is 0, a position in
    // keyframes and not in records.
    EXPECT_EQ(demo_file_keyframe_at(f, 9.9), -1);
    EXPECT_EQ(demo_file_keyframe_at(f, 10.0), 0);
    EXPECT_EQ(demo_file_keyframe_at(f, 17.0), 0);
}

TEST(DemoFileTest, RefusesForeignFilesAndNewerVersionsWithAClearMessage) {
    temp_dir dir;
    std::vector<uint8_t> demo = sample_demo(dir);
    std::vector<uint8_t> newer = demo;
    // Low byte of the version, right behind the eight bytes of magic.
    newer[8] = static_cast<uint8_t>(DEMO_FORMAT_VERSION + 1);
    std::vector<uint8_t> zero_version = demo;
    zero_version[8] = zero_version[9] = 0;
    std::vector<uint8_t> text_mode = demo;  // CR LF turned into LF by a text transfer
    text_mode.erase(text_mode.begin() + 6);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* pattern;
    } cases[] = {
        {"empty", {}, "Not a demo file"},
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0}, "Not a demo file"},
        {"text", std::vector<uint8_t>(1000, 'a'), "Not a demo file"},
        {"text mode", text_mode, "Not a demo file"},
        {"magic only", std::vector<uint8_t>(demo.begin(), demo.begin() + 8), "The demo file is cut short before its header"},
        {"newer", newer, "The demo was recorded by a newer version (format #, this one reads #)"},
        {"version 0", zero_version, "The demo was recorded by a newer version (format 0, this one reads #)"},
        {"in the header", std::vector<uint8_t>(demo.begin(), demo.begin() + 20), "The demo file is cut short in its header"},
        {"in the map", std::vector<uint8_t>(demo.begin(), demo.begin() + sample_layout(demo).map_length_at + 40),
         "The demo file is cut short in its map"},
    };
    // The cut cases stop in successive parts: 8 bytes leave only the magic, 20 end inside the
    // header that begins at 14, and 40 past the map's length field leave 36 bytes of packed map.
    for (const auto& c : cases) {
        demo_file f;
        std::string error;
        EXPECT_FALSE(demo_file_parse(c.bytes, f, error)) << c.what;
        EXPECT_TRUE(test_matches(error, c.pattern)) << c.what << ": " << error;
    }
    // Through the player: refused, and the match is not touched.
    match = {};
    // A marker in the global match. If a refused file got as far as resetting or filling the
    // match, this name would be gone.
    snprintf(match.players[5].name, sizeof match.players[5].name, "%s", "Stays");
    const std::string path = dir.file("newer.demo");
    ASSERT_TRUE(file_write(path.c_str(), newer.data(), newer.size()));
    std::string error;
    EXPECT_FALSE(demo_play_open(path.c_str(), error));
    EXPECT_TRUE(test_matches(error, "The demo was recorded by a newer version*")) << error;
    EXPECT_FALSE(demo_playing());
    EXPECT_STREQ(match.players[5].name, "Stays");
    EXPECT_FALSE(demo_play_open(dir.file("missing.demo").c_str(), error));
    EXPECT_TRUE(test_matches(error, "Could not open *missing.demo")) << error;
    match = {};
}

TEST(DemoFileTest, AFileCutShortReadsUpToTheCutAndSaysSo) {
    temp_dir dir;
    const std::vector<uint8_t> demo = sample_demo(dir);
    const size_t first = sample_layout(demo).first_record;
    // A cut on a record boundary reads as "ends early", one inside a record as "cut short". The
    // first record takes 13 + 6 bytes, so 3 more end in the second one's head. The end mark is a
    // bare 13-byte head, so dropping 13 bytes removes exactly that. The time given is that of the
    // last whole record: 52.5 - 42.5 = 10 s.
    const struct {
        size_t size;
        size_t records;
        const char* message;
    } cases[] = {
        {first, 0, "The demo ends early at 0 s"},
        {first + 5, 0, "The demo is cut short at 0 s"},
        {first + 13 + 6 + 3, 1, "The demo is cut short at 0 s"},  // in the second record's head
        {demo.size() - 13, 3, "The demo ends early at 10 s"},     // the end mark is gone
        {demo.size() - 1, 3, "The demo is cut short at 10 s"},
    };
    for (const auto& c : cases) {
        demo_file f;
        std::string error;
        // Parsing still succeeds, because the header and map are whole. The damage is told through
        // cut and cut_message, and error is left for files that cannot be used at all.
        ASSERT_TRUE(demo_file_parse(std::vector<uint8_t>(demo.begin(), demo.begin() + c.size), f, error)) << error;
        EXPECT_TRUE(f.cut) << c.size;
        EXPECT_EQ(f.records.size(), c.records) << c.size;
        EXPECT_EQ(f.cut_message, c.message) << c.size;
    }
    // Without an end mark, as a crash leaves it.
    demo_file f;
    std::string error;
    ASSERT_TRUE(demo_file_parse(sample_demo(dir, false), f, error));
    EXPECT_TRUE(f.cut);
    EXPECT_EQ(f.records.size(), 3u);
}

TEST(DemoFileTest, HostileLengthsAndTimesAreRefusedOrEndTheReading) {
    temp_dir dir;
    const std::vector<uint8_t> demo = sample_demo(dir);
    const layout l = sample_layout(demo);
    struct mutation {
        const char* what;
        size_t at;
        uint32_t value;
        // False for damage in the header or map, which refuses the file. Damage in a record only
        // ends the reading there, so the parse succeeds with the records before it, here none.
        bool parses;
        size_t records;
    };
    // The map length is so near 2^32 that adding it to its offset in 32 bits would wrap round to a
    // small number. The two time cases overwrite the upper half of the double at offset 1:
    // 0x7FF80000 makes it a NaN, and 0xC0000000 makes it -2.0, well before the start at 42.5.
    const mutation cases[] = {
        {"header length", l.header_length_at, 0xFFFFFFFF, false, 0},
        {"header length short", l.header_length_at, 3, false, 0},
        {"map length", l.map_length_at, 0xFFFFFFF0, false, 0},
        {"map not zlib", l.map_length_at + 4, 0xDEADBEEF, false, 0},
        {"record length", l.first_record + 9, 0xFFFFFFFF, true, 0},
        {"record length past the limit", l.first_record + 9, DEMO_RECORD_MAX + 1, true, 0},
        {"record kind", l.first_record, 99, true, 0},
        {"record time NaN", l.first_record + 5, 0x7FF80000, true, 0},
        {"record time before the start", l.first_record + 5, 0xC0000000, true, 0},
    };
    for (const mutation& m : cases) {
        std::vector<uint8_t> bytes = demo;
        // The kind is a single byte. Writing four would also damage the time behind it, and the
        // case would no longer test the kind alone.
        if (std::string(m.what) == "record kind")
            bytes[m.at] = static_cast<uint8_t>(m.value);
        else
            put_u32(bytes, m.at, m.value);
        demo_file f;
        std::string error;
        EXPECT_EQ(demo_file_parse(bytes, f, error), m.parses) << m.what;
        if (m.parses) {
            EXPECT_TRUE(f.cut) << m.what;
            EXPECT_EQ(f.records.size(), m.records) << m.what;
        } else {
            EXPECT_FALSE(error.empty()) << m.what;
        }
    }
    // A keyframe whose sections lie about their lengths, and column counts that lie.
    std::vector<uint8_t> sections = {DEMO_SECTION_PLAYERS, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    int visited = 0;
    EXPECT_FALSE(demo_sections(sections, [&](uint8_t, std::span<const uint8_t>) { visited++; }));
    EXPECT_EQ(visited, 0);
    map_store map;
    map_create(&map, 512, 512, 64, nullptr, 0);
    // The leading count claims 0xFFFFFFFF columns with three bytes behind it.
    const std::vector<uint8_t> columns = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    EXPECT_FALSE(demo_columns_apply(map, columns));
    const std::vector<uint8_t> outside = {1, 0, 0, 0, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(demo_columns_apply(map, outside));
    // A hostile keyframe leaves the match as it was, section by section.
    match = {};
    snprintf(match.players[1].name, sizeof match.players[1].name, "%s", "Kept");
    // The section length of 10 is true this time, so the walk over the sections accepts it and the
    // refusal has to come from reading the players inside. Player 1 must keep his name even so.
    std::vector<uint8_t> players = {DEMO_SECTION_PLAYERS, 10, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(demo_state_apply(match, players));
    EXPECT_STREQ(match.players[1].name, "Kept");
    match = {};
}

TEST(DemoFileTest, ColumnsLaidOverTheStartingMapGiveTheChangedMap) {
    map_store start, changed;
    ASSERT_TRUE(mapgen_build("hills", &start));
    ASSERT_TRUE(mapgen_build("hills", &changed));
    // Holes, new blocks of several colours, a block that hides its neighbours' faces.
    std::vector<uint32_t> touched;
    // Lists a column and its four neighbours, since changing a block can bare or hide faces next
    // door. Coordinates wrap at the map's edge, and adding 512 first keeps the remainder from
    // going negative: x = 0 with dx = -1 gives 511. A column's number is x + 512 * y.
    auto touch = [&](int x, int y) {
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                if (dx == 0 || dy == 0)
                    touched.push_back(static_cast<uint32_t>((x + dx + 512) % 512 + 512 * ((y + dy + 512) % 512)));
    };
    // For i below 40 x does not reach 511, so x + 1 stays inside the map. The holes go from z = 20
    // to 59 in steps of 3, and the new block at z = 10 stands in the column beside them.
    for (int i = 0; i < 40; i++) {
        int x = (i * 37) % 512, y = (i * 91) % 512;
        for (int z = 20; z < 62; z += 3)
            map_set_air(&changed, x, y, z);
        map_set(&changed, x + 1, y, 10, 0x00AA00 + static_cast<uint32_t>(i));
        touch(x, y);
        touch(x + 1, y);
    }
    // The two crosses touched in each round share the columns x and x + 1, so their ten entries
    // name only eight columns. Sorting brings equal numbers together, which unique needs to drop
    // them.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<uint8_t> section;
    demo_columns_write(changed, touched, section);
    ASSERT_TRUE(demo_columns_apply(start, section));
    // Comparing the whole maps also catches a changed column that was left out of touched.
    EXPECT_EQ(map_write_memory(&start), map_write_memory(&changed));
}

TEST(DemoFileTest, FileNamesCarryTheDateTimeAndAServerNameFitForAFileName) {
    // Characters are replaced byte by byte, so an é of two bytes becomes two underscores. A name
    // of dots alone, like an empty one, is left out along with its separator.
    const struct {
        const char* server;
        const char* pattern;
    } cases[] = {
        {"My Server", "####-##-##_##-##-##_My_Server.demo"},
        {"../../etc/passwd", "####-##-##_##-##-##_.._.._etc_passwd.demo"},
        {"..", "####-##-##_##-##-##.demo"},
        {"", "####-##-##_##-##-##.demo"},
        {"aos://16777343:32887", "####-##-##_##-##-##_aos___16777343_32887.demo"},
        {"\xc3\xa9t\xc3\xa9 *?", "####-##-##_##-##-##___t_____.demo"},
    };
    for (const auto& c : cases) {
        std::string name = demo_file_name(1800000000, c.server);
        EXPECT_TRUE(test_matches(name, c.pattern)) << c.server << " -> " << name;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Date, time and separator take 20 characters, the server's part at most 48 and ".demo" 5.
    EXPECT_LE(demo_file_name(0, std::string(500, 'x')).size(), 20u + 48u + 5u);
}

// The fuzz seeds were laid out by hand from docs/demo-format.md, apart from the writer: the
// reader takes them as the format says.
TEST(DemoFileTest, TheFormatAsDocumentedIsWhatTheReaderReads) {
    const std::string corpus = std::string(GH_SOURCE_DIR) + "/tests/fuzz/corpus/demo/";
    demo_file f;
    std::string error;
    ASSERT_TRUE(demo_file_parse(test_read_bytes(corpus + "good.demo"), f, error)) << error;
    EXPECT_FALSE(f.cut);
    EXPECT_EQ(f.header.server_name, "Practice");
    EXPECT_EQ(f.header.clock_start, 10.0);
    ASSERT_EQ(f.records.size(), 4u);
    EXPECT_EQ(f.keyframes.size(), 2u);
    EXPECT_EQ(f.length, 11.0);
    demo_player_record p;
    ASSERT_TRUE(demo_player_read(f.data(f.records[2]), p));
    EXPECT_EQ(p.health, 100);
    EXPECT_EQ(p.block_color[2], 111);
    std::vector<uint8_t> keyframe;
    ASSERT_TRUE(demo_inflate(f.data(f.records[3]), 1 << 20, keyframe));
    std::vector<uint8_t> ids;
    EXPECT_TRUE(demo_sections(keyframe, [&](uint8_t id, std::span<const uint8_t>) { ids.push_back(id); }));
    // No section kind is known by the number 99. The walk still reports it, and demo_state_apply
    // below still succeeds, so a keyframe may carry sections this reader does not know.
    EXPECT_EQ(ids, (std::vector<uint8_t>{DEMO_SECTION_COLUMNS, DEMO_SECTION_LOCAL, 99}));
    // The keyframe holds only changed columns, so it needs a world to be laid over. The match and
    // the columns are then applied by separate calls.
    world_init();
    match = {};
    EXPECT_TRUE(demo_state_apply(match, keyframe));
    EXPECT_TRUE(demo_state_apply_columns(keyframe));
    // Map z counts down from the top while world height counts up, so z = 40 is at height 63 - 40
    // = 23.
    EXPECT_TRUE(world_is_solid(10, 63 - 40, 20));
    EXPECT_EQ(match.local_player_id, 3);
    EXPECT_EQ(match.local.ammo, 10);
    EXPECT_EQ(match.feedback.respawn_delay, 5);
    match = {};

    ASSERT_TRUE(demo_file_parse(test_read_bytes(corpus + "cut.demo"), f, error));
    EXPECT_TRUE(f.cut);
    EXPECT_FALSE(demo_file_parse(test_read_bytes(corpus + "newer.demo"), f, error));
    EXPECT_FALSE(demo_file_parse(test_read_bytes(corpus + "foreign.demo"), f, error));
}
