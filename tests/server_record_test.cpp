// gravelhorn-server --record: the server's own view of a game, read back by the client's
// reader and played as a spectator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <shared_mutex>

#include "game/demo.h"
#include "net/demo_file.h"
#include "network_fixture.h"
#include "server.h"
#include "server_bots.h"
#include "server_options.h"
#include "server_record.h"
#include "test_util.h"
#include "world/map.h"

namespace {

// Turns a whole map into one number by writing it to memory and summing the bytes, so the server's
// map and the client's can be compared at different times. It takes no lock itself: callers hold
// the shared lock of the map they pass.
uint32_t map_crc(const map_store& map) {
    return demo_crc32(map_write_memory(&map));
}

// Server and client live in one process here: s is the game being recorded, while match and
// world_map() are what the demo's playback fills. The checks compare the two sides.
struct ServerRecordTest : NetworkFixture {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();
    temp_dir dir;

    void SetUp() override {
        NetworkFixture::SetUp();
        connection.connected = 0;
        log_set_level(LOG_ERROR);
        // The world has to be ready before blocks go into it, and both come before the game starts
        // on that world.
        world_store_init(s->world);
        for (int y = 1; y <= 6; y++)
            world_set_block(s->world, 72, y, 256, 0x336699u);
        server_game_init(*s, server_options{});
        s->now = 1;
    }
    void TearDown() override {
        // Done here and not at the end of the test, because TearDown also runs when an ASSERT
        // leaves the test early.
        demo_play_close();
        log_set_level(LOG_INFO);
        NetworkFixture::TearDown();
    }
    // Runs the server in steps of a sixtieth of a second, as long as a whole step still fits. The
    // loop relies on server_update moving s->now to the time it is given.
    void tick(double seconds) {
        const double end = s->now + seconds;
        while (s->now + 1.0 / 60 <= end)
            server_update(*s, s->now + 1.0 / 60);
    }
    // A block change as the game makes one: the server's map, then everyone is told.
    void build(int32_t x, int32_t y, int32_t z) {
        // In the builder's colour, as the clients paint it.
        const uint8_t* c = s->players[1].block_color;
        // The colour's bytes are stored lowest first: {0x11, 0x22, 0x33} becomes 0x332211.
        world_build_block(s->world, x, y, z, uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0]);
        std::vector<uint8_t> payload;
        write_PacketBlockAction(PacketBlockAction{1, 0, {x, y, z}}, payload);
        server_broadcast(*s, PACKET_BLOCK_ACTION, payload);
    }
    void expect_players_as_on_the_server(const char* where) {
        // Slots without a playing client are skipped, since there is nothing on the server to
        // compare them with.
        for (int id = 0; id < SERVER_SLOTS; id++) {
            if (s->clients[id].stage != STAGE_PLAYING)
                continue;
            EXPECT_STREQ(match.players[id].name, s->players[id].name) << where << " player " << id;
            EXPECT_EQ(match.players[id].team, s->players[id].team) << where << " player " << id;
            EXPECT_TRUE(match.players[id].connected) << where << " player " << id;
            // Where the last world update (a tenth of a second at most before) put him.
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(match.players[id].pos[k], s->players[id].pos[k], 1.0) << where << " player " << id;
        }
    }
};

}  // namespace

TEST_F(ServerRecordTest, TheServersRecordingPlaysInTheClientAsASpectator) {
    std::string error;
    ASSERT_TRUE(server_record_start(*s, dir.file("server demos"), error)) << error;
    // Copied now, because the path reads as empty once the recording has ended.
    const std::string path = server_record_path(*s);
    EXPECT_TRUE(test_matches(path, "*/server demos/####-##-##_##-##-##_Gravelhorn_practice.demo")) << path;
    ASSERT_EQ(server_bots_add(*s, 3), 3);
    // The four ticks add up to 26 seconds, with block changes at about 4, 12 and 25. The length
    // and the counts below follow from that.
    tick(4);
    build(100, 100, 62);
    tick(8);
    build(101, 100, 62);
    tick(13);
    build(102, 100, 62);
    tick(1);
    uint32_t server_crc;
    {
        std::shared_lock lock(s->world.lock);
        server_crc = map_crc(s->world.map);
    }
    server_record_end(*s);
    EXPECT_EQ(server_record_path(*s), "");

    demo_file f;
    ASSERT_TRUE(demo_file_load(path, f, error)) << error;
    EXPECT_EQ(f.header.view, DEMO_VIEW_SERVER);
    EXPECT_EQ(f.header.server_name, "Gravelhorn practice");
    EXPECT_FALSE(f.cut);
    EXPECT_GE(f.keyframes.size(), 3u);
    EXPECT_NEAR(f.length, 26, 0.1);
    // The world updates every player gets, ten a second; a record of every bot's doings.
    int world_updates = 0, player_records = 0;
    for (const demo_record_ref& r : f.records) {
        // The kind is tested first, so the first byte is read as a packet's type only for packet
        // records.
        world_updates += r.kind == DEMO_RECORD_PACKET && f.data(r)[0] == PACKET_WORLD_UPDATE;
        player_records += r.kind == DEMO_RECORD_PLAYER;
    }
    // Ten a second for 26 seconds is about 260, inside the allowed 235 to 265.
    EXPECT_NEAR(world_updates, 250, 15);
    // Three bots, 26 seconds and at least two records a second each: 156.
    EXPECT_GE(player_records, 3 * 26 * 2);

    ASSERT_TRUE(demo_play_open(path.c_str(), error)) << error;
    EXPECT_EQ(match.local_player_id, 255);
    // The guard stops a playback that never ends after 1000 seconds of demo time, so the test
    // fails instead of hanging.
    for (int guard = 0; !demo_play_view().ended && guard < 10000; guard++)
        demo_play_update(0.1);
    EXPECT_STREQ(demo_play_view().message, "End of the demo");
    {
        std::shared_lock lock(world_map_lock());
        EXPECT_EQ(map_crc(world_map()), server_crc);
    }
    expect_players_as_on_the_server("at the end");
    // From a keyframe of the server's.
    demo_play_seek(5);
    // Going back to 5 must take away the blocks built at 12 and 25, and going on to the end must
    // bring them back, or the checksum differs.
    demo_play_seek(f.length);
    {
        std::shared_lock lock(world_map_lock());
        EXPECT_EQ(map_crc(world_map()), server_crc);
    }
    expect_players_as_on_the_server("after seeking");
}
