// Map transfer: progress, the cache in both directions, decompression into the world, the
// size bound against hostile streams, and the game state of the state data.
#include <libdeflate.h>
#include <unistd.h>

#include "base/file.h"
#include "game/match.h"
#include "game/network.h"
#include "network_fixture.h"
#include "test_util.h"
#include "world/chunk.h"
#include "world/env.h"

using net_test::deliver;
using net_test::sent;
using net_test::sent_with_id;

namespace {

// Packs data as the server's map pieces carry it. The compress bound gives a buffer big enough for
// the worst case, and the second resize cuts it to the bytes really written, so no trailing zeros
// reach the receiver.
std::vector<uint8_t> zlib(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A flat map with one block at world (x, 1, z) in the given store colour, as VXL.
std::vector<uint8_t> map_with_block(int32_t x, int32_t z, uint32_t colour) {
    map_store m;
    map_create(&m, 512, 512, 64, nullptr, 0);
    // Store heights count down from the top of the 64 levels, so height 62 is world y 63 - 62 = 1.
    // The tests therefore look for this block at (x, 1, z).
    map_set(&m, x, z, 62, colour);
    return map_write_memory(&m);
}

// Builds a state data payload of 31 + mode_bytes bytes: the player id at 0, the fog colour at 1 to
// 3 and the team colours at 4 to 9, each blue first, the names at 10 to 29, the mode at 30. Mode
// data starts at index 31, which is where tests patch single fields.
std::vector<uint8_t> state_data(uint8_t player_id, uint8_t mode, size_t mode_bytes) {
    std::vector<uint8_t> p;
    for (uint8_t b : {player_id, uint8_t{0x30}, uint8_t{0x20}, uint8_t{0x10}, uint8_t{0xFF}, uint8_t{0}, uint8_t{0},
                      uint8_t{0}, uint8_t{0xFF}, uint8_t{0}})
        p.push_back(b);
    // Each name fills exactly ten characters and has no terminator on the wire. A shorter name
    // here would shift the mode and everything behind it.
    for (char c : std::string("Blue______Green_____"))
        p.push_back(static_cast<uint8_t>(c));
    p.push_back(mode);
    // Counting up from 1 gives neighbouring mode bytes different, non-zero values, so a field read
    // from the wrong offset shows up.
    for (size_t i = 0; i < mode_bytes; i++)
        p.push_back(static_cast<uint8_t>(i + 1));
    return p;
}

// Announces a map in the long form, with a CRC and a name. This is the form that makes the client
// look in its cache and answer with PACKET_MAP_CACHED.
void send_map_start_long(uint32_t size, uint32_t crc) {
    std::vector<uint8_t> payload;
    PacketMapStart start{size, true, crc, "hills"};
    write_PacketMapStart(start, payload);
    deliver(PACKET_MAP_START, payload);
}

// Delivers data in order, with a shorter last piece where it does not divide evenly: 1,000,000
// bytes in pieces of 65,536 make 15 full ones and one of 16,960. Empty data delivers nothing, and
// piece must not be zero or the loop would not advance.
void send_pieces(const std::vector<uint8_t>& data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece)
        deliver(PACKET_MAP_CHUNK,
                std::vector<uint8_t>(data.begin() + at, data.begin() + std::min(data.size(), at + piece)));
}

struct MapTransferTest : NetworkFixture {
    temp_dir dir{true};
    void SetUp() override {
        NetworkFixture::SetUp();
        chunk_stop();  // no workers: the jobs stay queued for us to count
        // Drops whatever is already queued, so that later counts cover just the jobs a test causes
        // itself.
        take_jobs();
    }
    // Empties the chunk request queue; gives how many jobs it held.
    static uint32_t take_jobs() {
        // Counting empties the queue, so a second call gives what was queued since the first.
        // Tests rely on this to tell one world rebuild from two.
        return queue_drain(chunk_requests(), [](const chunk_job&) {});
    }
};

TEST_F(MapTransferTest, ProgressShowsKilobytesOfTheAnnouncedSize) {
    // The size is little-endian: 0x002625A0. Both figures in the text are divided by 1024 and
    // rounded down, 1,000,000 to 976 and 2,500,000 to 2441.
    deliver(PACKET_MAP_START, std::vector<uint8_t>{0xA0, 0x25, 0x26, 0x00});  // 2,500,000
    send_pieces(std::vector<uint8_t>(1000000, 7), 65536);
    char text[64];
    map_progress_text(text, sizeof text);
    EXPECT_STREQ(text, "Loading Map 976KB/2441KB");
    EXPECT_EQ(connection.transfer.loading, 1);
}

TEST_F(MapTransferTest, MapStartResetsPlayersAndTheLogin) {
    connection.logged_in = 1;
    // The spade and the first person camera differ from what a reset leaves behind, so the checks
    // below cannot pass on untouched state.
    add_player(5, "Bob", 0).tool = TOOL_SPADE;
    camera.mode = CAMERA_FIRST_PERSON;
    deliver(PACKET_MAP_START, std::vector<uint8_t>{1, 0, 0, 0});
    EXPECT_EQ(connection.logged_in, 0);
    EXPECT_EQ(match.players[5].connected, 0);
    EXPECT_EQ(match.players[5].tool, TOOL_GUN);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    EXPECT_TRUE(sent().empty()) << "the short form never replies";
    EXPECT_EQ(logged().find("cache/"), std::string::npos) << "nor looks in the cache";
}

TEST_F(MapTransferTest, MapStartCutInsideItsCrcIsTheShortForm) {
    file_make_dir("cache");
    for (size_t length = 5; length < 8; length++) {
        // Login, loading flag and player are set up again in every round, so each length has to do
        // the whole reset by itself.
        connection.logged_in = 1;
        connection.transfer.loading = 0;
        add_player(5, "Bob", 0);
        // Four size bytes, 0x00002710 = 10,000, then at most three of the four CRC bytes. The
        // resize leaves one, two or three of them, and a complete CRC would need a payload of
        // eight.
        std::vector<uint8_t> payload = {0x10, 0x27, 0, 0, 0xCD, 0xAB, 0};
        payload.resize(length);
        deliver(PACKET_MAP_START, payload);
        EXPECT_EQ(connection.logged_in, 0) << length;
        EXPECT_EQ(connection.transfer.loading, 1) << length;
        EXPECT_EQ(connection.transfer.bytes_total, 10000) << length;
        EXPECT_EQ(match.players[5].connected, 0) << length;
    }
    EXPECT_TRUE(sent().empty()) << "no cache reply without a CRC";
    EXPECT_EQ(logged().find("cache/"), std::string::npos);
}

TEST_F(MapTransferTest, AnnouncedMapFromTheCacheIsUsedAndThePiecesIgnored) {
    file_make_dir("cache");
    std::vector<uint8_t> cached = map_with_block(100, 200, 0x112233);
    // The file name is the CRC's bytes in little-endian order: 0x0000ABCD becomes CD AB 00 00. The
    // file holds plain VXL, not the zlib stream that the server sends.
    ASSERT_TRUE(file_write("cache/CDAB0000.vxl", cached.data(), cached.size()));
    send_map_start_long(12345, 0x0000ABCD);
    EXPECT_EQ(connection.transfer.from_cache, 1);
    // The one-byte reply is 1 when the cached map is in use and 0 when the server's map is needed.
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED), (std::vector<std::vector<uint8_t>>{{1}}));
    EXPECT_TRUE(world_is_solid(100, 1, 200));
    // The world is rebuilt at once, without waiting for the state data. This call also empties the
    // queue, which the check for no second rebuild depends on.
    EXPECT_EQ(take_jobs(), static_cast<uint32_t>(chunk_rebuild_all_jobs));
    std::string log = logged();
    EXPECT_NE(log.find("map name: hills"), std::string::npos);
    EXPECT_NE(log.find("map crc32: 0x0000ABCD"), std::string::npos);
    EXPECT_NE(log.find("cache/CDAB0000.vxl"), std::string::npos);

    // The server sends the map anyway: a different one, which must not replace the cached.
    send_pieces(zlib(map_with_block(5, 5, 0x445566)), 4096);
    deliver(PACKET_STATE_DATA, state_data(2, 0, 52));
    EXPECT_TRUE(world_is_solid(100, 1, 200));
    EXPECT_FALSE(world_is_solid(5, 1, 5));
    EXPECT_EQ(take_jobs(), 0u) << "no second rebuild";
    EXPECT_EQ(connection.transfer.loading, 0);
}

TEST_F(MapTransferTest, ABrokenCacheFileCountsAsMissing) {
    file_make_dir("cache");
    // A marker in the old world: it disappears if a failed load clears or replaces the map.
    world_set_block(7, 5, 7, 0x123456u);
    std::vector<uint8_t> broken(5000, 0x7F);
    ASSERT_TRUE(file_write("cache/CDAB0000.vxl", broken.data(), broken.size()));
    send_map_start_long(12345, 0x0000ABCD);
    EXPECT_EQ(connection.transfer.from_cache, 0);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED), (std::vector<std::vector<uint8_t>>{{0}}));
    // The previous map stays until the server's arrives: not even partly replaced.
    EXPECT_TRUE(world_is_solid(7, 5, 7));
    EXPECT_FALSE(world_is_solid(100, 30, 100));
    EXPECT_EQ(take_jobs(), 0u);
    // The server's map then replaces what the broken file left.
    send_pieces(zlib(map_with_block(5, 5, 0x445566)), 4096);
    deliver(PACKET_STATE_DATA, state_data(2, 0, 52));
    EXPECT_TRUE(world_is_solid(5, 1, 5));
}

// A sparse file costs nothing on disk but its whole size in memory if read: one larger
// than any map can be is skipped on its size alone.
TEST_F(MapTransferTest, ACacheFileLargerThanAnyMapIsSkippedUnread) {
    file_make_dir("cache");
    const std::string path = "cache/CDAB0000.vxl";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One byte over the limit is the smallest size that has to be refused. ftruncate extends the
    // empty file without writing any data.
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(PACKET_MAP_MAX_VXL_BYTES + 1)), 0);
    fclose(f);
    log_capture log;
    send_map_start_long(12345, 0x0000ABCD);
    EXPECT_EQ(connection.transfer.from_cache, 0);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED), (std::vector<std::vector<uint8_t>>{{0}}));
    EXPECT_NE(log.text().find("WARN"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(path + " is larger than any map"), std::string::npos) << log.text();
    EXPECT_EQ(take_jobs(), 0u);
}

TEST_F(MapTransferTest, UncachedMapIsBuiltWhenTheStateDataArrives) {
    // The announced size of 1 is far below what follows, and the map still loads.
    send_map_start_long(1, 0x12345678);
    EXPECT_EQ(sent_with_id(PACKET_MAP_CACHED), (std::vector<std::vector<uint8_t>>{{0}}));
    EXPECT_EQ(connection.transfer.from_cache, 0);
    // Store colours keep red in bits 16 to 23, while the world gives it back in the low byte, so
    // this block reads as 0x0000FF below.
    std::vector<uint8_t> compressed = zlib(map_with_block(300, 10, 0x00FF0000));
    send_pieces(compressed, 1000);
    EXPECT_FALSE(world_is_solid(300, 1, 10)) << "nothing before the state data";
    deliver(PACKET_STATE_DATA, state_data(2, 0, 52));
    EXPECT_TRUE(world_is_solid(300, 1, 10));
    EXPECT_EQ(world_get_colour(300, 1, 10), 0x0000FFu) << "store red is game-order red";
    EXPECT_EQ(take_jobs(), static_cast<uint32_t>(chunk_rebuild_all_jobs));
    // The log gives the compressed size as received, not the size of the inflated map.
    EXPECT_NE(logged().find("map data was " + std::to_string(compressed.size()) + " bytes"), std::string::npos);
}

TEST_F(MapTransferTest, CorruptOrOversizedMapsLeaveThePreviousMap) {
    world_set_block(7, 5, 7, 0x123456u);
    std::vector<uint8_t> good = zlib(map_with_block(1, 1, 0xFF));
    std::vector<uint8_t> corrupt = good;
    // Damage in the middle leaves the zlib header intact, so the stream is refused while decoding
    // or at its closing checksum, not at the first bytes.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt[corrupt.size() / 2 + 1] ^= 0xA5;
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    const struct {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {{"corrupt", corrupt},
                 {"truncated", truncated},
                 {"not zlib", std::vector<uint8_t>(5000, 0xEE)},
                 {"nothing", {}}};
    for (const auto& c : cases) {
        deliver(PACKET_MAP_START, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F});  // announces 2 GiB
        send_pieces(c.data, 777);
        deliver(PACKET_STATE_DATA, state_data(2, 0, 52));
        EXPECT_TRUE(world_is_solid(7, 5, 7)) << c.what;
        EXPECT_EQ(connection.transfer.loading, 0) << c.what;
        EXPECT_EQ(input.selection_menu, 1) << c.what << ": the game state still applies";
        EXPECT_EQ(take_jobs(), 0u) << c.what;
    }
}

TEST_F(MapTransferTest, PiecesWithoutAMapStartStopAtTheCap) {
    // No map start: the pieces of one would-be map, a state data that releases the buffer,
    // then more pieces. They count on from the first ones and are refused past the cap.
    const size_t cap = PACKET_MAP_MAX_VXL_BYTES + 1048576;
    const std::vector<uint8_t> piece(4 * 1048576, 0x42);
    size_t total = 0;
    // The cap is 65 MiB for the largest map plus 1 MiB. Sixteen pieces of 4 MiB make 64 MiB, and a
    // seventeenth would reach 68, so the loop stops at 64.
    while (total + piece.size() <= cap) {
        deliver(PACKET_MAP_CHUNK, piece);
        total += piece.size();
    }
    ASSERT_EQ(connection.transfer.bytes_received, static_cast<int64_t>(total));
    deliver(PACKET_STATE_DATA, state_data(2, 0, 52));
    deliver(PACKET_MAP_CHUNK, piece);
    // The piece is refused whole: the 2 MiB still free under the cap are not filled with its
    // beginning.
    EXPECT_EQ(connection.transfer.bytes_received, static_cast<int64_t>(total));
    EXPECT_EQ(count(logged(), "Map data exceeds"), 1u);
    // A map start begins a fresh count.
    deliver(PACKET_MAP_START, std::vector<uint8_t>{1, 0, 0, 0});
    deliver(PACKET_MAP_CHUNK, piece);
    EXPECT_EQ(connection.transfer.bytes_received, static_cast<int64_t>(piece.size()));
}

TEST_F(MapTransferTest, InflateStopsAtTheLimit) {
    // 3 MiB of zeros compresses to a few kilobytes.
    std::vector<uint8_t> compressed = zlib(std::vector<uint8_t>(3 * 1048576, 0));
    std::vector<uint8_t> out;
    EXPECT_FALSE(map_inflate(compressed, 2 * 1048576, out));
    // A failed inflate leaves no partial output behind.
    EXPECT_TRUE(out.empty());
    // The limit is inclusive: output of exactly 3 MiB is accepted.
    EXPECT_TRUE(map_inflate(compressed, 3 * 1048576, out));
    EXPECT_EQ(out.size(), 3u * 1048576);
    // The map limit itself holds the largest encoding of a 512 x 512 x 64 map.
    EXPECT_EQ(PACKET_MAP_MAX_VXL_BYTES, 512u * 512 * 260);
}

TEST_F(MapTransferTest, StateDataSetsTheGameStateAndOpensTheTeamMenu) {
    // The weapon has to be set before the state data arrives, because the refill goes by it: 6
    // loaded and 48 in reserve below.
    match.players[2].weapon = WEAPON_SHOTGUN;
    match.players[2].block_color[0] = 5;
    message_centre_set("x", COLOR_RED, 10);
    connection.transfer.loading = 1;
    std::vector<uint8_t> s = state_data(2, 0, 52);
    s[31] = 3;  // first team score
    s[34] = 1;  // first team's intel carried
    s[35] = 9;  // ... by player 9
    deliver(PACKET_STATE_DATA, s);
    EXPECT_EQ(match.local_player_id, 2);
    EXPECT_STREQ(match.game_state.team_name[0], "Blue______");
    EXPECT_STREQ(match.game_state.team_name[1], "Green_____");
    EXPECT_EQ(match.game_state.team_color[0][2], 0xFF) << "wire blue first";
    EXPECT_EQ(match.game_state.team_color[1][1], 0xFF);
    EXPECT_FLOAT_EQ(env.fog[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(env.fog[2], 0x30 / 255.0f);
    EXPECT_EQ(match.game_state.mode, 0);
    EXPECT_EQ(match.game_state.score[0], 3);
    EXPECT_EQ(match.game_state.intel_flags, 1);
    EXPECT_EQ(match.game_state.intel[0][0], 9);
    EXPECT_EQ(match.local.ammo, 6);
    EXPECT_EQ(match.local.ammo_reserve, 48);
    EXPECT_EQ(match.players[2].block_color[0], 111);
    EXPECT_EQ(input.selection_menu, 1);
    EXPECT_EQ(camera.mode, CAMERA_OVERVIEW);
    EXPECT_EQ(connection.transfer.loading, 0);
    EXPECT_EQ(match.message_centre.duration, 0.0f);
    ASSERT_EQ(net_test::played().size(), 1u);
    EXPECT_EQ(net_test::played()[0].sample, SOUND_INTRO);
    EXPECT_TRUE(net_test::played()[0].local);

    // An unknown mode keeps the previous mode data.
    deliver(PACKET_STATE_DATA, state_data(2, 9, 0));
    EXPECT_EQ(match.game_state.score[0], 3);
    EXPECT_NE(logged().find("Unknown gamemode!"), std::string::npos);

    std::vector<uint8_t> tc = state_data(2, 1, 209);
    // Index 31 is the first mode byte, here the territory count. It is held to 16, whatever the
    // packet claims.
    tc[31] = 200;  // more territories than there are
    deliver(PACKET_STATE_DATA, tc);
    EXPECT_EQ(match.game_state.mode, 1);
    EXPECT_EQ(match.game_state.territory_count, 16);
}

}  // namespace
