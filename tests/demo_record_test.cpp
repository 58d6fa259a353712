// The client's recorder around its setting and its hand key: the setting off records nothing,
// the key starts a file in the middle of a game from a keyframe of the moment and stops it, and
// the file is named by date, time and server.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/config.h"
#include "game/demo.h"
#include "mapgen.h"
#include "net/demo_file.h"
#include "network_fixture.h"
#include "game/reconnect.h"
#include "game/screen.h"
#include "game/session.h"
#include "test_util.h"

namespace {

struct DemoRecordTest : NetworkFixture {
    temp_dir dir;
    void SetUp() override {
        NetworkFixture::SetUp();
        demo_record_set_folder(dir.file("demos"));
        demo_record_server("My Server", "aos://16777343:32887");
    }
    void TearDown() override {
        demo_play_close();
        demo_record_end();
        settings.demo_record = 1;
        demo_record_set_folder("");
        NetworkFixture::TearDown();
    }
    // The map arrives (as downloaded) and its state data ends the transfer.
    void join_map() {
        const std::vector<uint8_t> vxl = mapgen_vxl("flat");
        connection.transfer.buffer = demo_deflate(vxl);
        PacketStateData st{};
        st.player_id = 4;
        st.mode = PACKET_MODE_CTF;
        st.has_mode_data = true;
        net_test::deliver(PACKET_STATE_DATA, st, write_PacketStateData);
    }
    static size_t files(const std::string& folder) {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
             ++it)
            n++;
        return n;
    }
};

}  // namespace

TEST_F(DemoRecordTest, TheSettingOffRecordsNothing) {
    settings.demo_record = 0;
    join_map();
    EXPECT_FALSE(demo_recording());
    EXPECT_EQ(files(dir.file("demos")), 0u);
}

TEST_F(DemoRecordTest, TheSettingOnRecordsEveryMapIntoAFileNamedByDateTimeAndServer) {
    settings.demo_record = 1;
    join_map();
    ASSERT_TRUE(demo_recording());
    const std::string first = demo_record_path();
    EXPECT_TRUE(test_matches(first, "*/demos/####-##-##_##-##-##_My_Server.demo")) << first;
    // The next map ends the file and begins the next one.
    PacketMapStart start{};
    start.total_size = 100;
    net_test::deliver(PACKET_MAP_START, start, write_PacketMapStart);
    EXPECT_FALSE(demo_recording());
    join_map();
    ASSERT_TRUE(demo_recording());
    EXPECT_NE(demo_record_path(), first);
    demo_record_end();
    EXPECT_EQ(files(dir.file("demos")), 2u);
    demo_file f;
    std::string error;
    ASSERT_TRUE(demo_file_load(first, f, error)) << error;
    EXPECT_FALSE(f.cut);
    EXPECT_EQ(f.header.server_name, "My Server");
    EXPECT_EQ(f.header.server_address, "aos://16777343:32887");
}

TEST_F(DemoRecordTest, TheHandKeyStartsFromTheMomentAndStops) {
    settings.demo_record = 0;
    EXPECT_FALSE(demo_record_toggle());  // no game yet
    join_map();
    add_player(4, "Me", 0);
    add_player(9, "Other", 1).score = 7;
    world_build_block(10, 10, 60, 0x112233);
    net_test::clock_value() += 5;
    ASSERT_TRUE(demo_record_toggle());
    ASSERT_TRUE(demo_recording());
    const std::string path = demo_record_path();
    net_test::clock_value() += 1;
    demo_record_frame(game_now());
    ASSERT_TRUE(demo_record_toggle());
    EXPECT_FALSE(demo_recording());

    match = {};
    world_init();
    std::string error;
    ASSERT_TRUE(demo_play_open(path.c_str(), error)) << error;
    EXPECT_STREQ(match.players[9].name, "Other");
    EXPECT_EQ(match.players[9].score, 7);
    EXPECT_EQ(match.local_player_id, 4);
    EXPECT_TRUE(world_is_solid(10, 63 - 60, 10));
}

TEST_F(DemoRecordTest, PlayingADemoStopsWaitingToReconnect) {
    settings.demo_record = 1;
    join_map();
    const std::string path = demo_record_path();
    demo_record_frame(game_now());
    demo_record_end();
    // The server went away and the game waits to try again; the player opens the demo.
    screens.current = &screens.game;
    reconnect_remember("aos://127.0.0.1:32999");
    session_on_drop(0);
    ASSERT_TRUE(reconnect_waiting());
    std::string error;
    ASSERT_TRUE(demo_play_open(path.c_str(), error)) << error;
    EXPECT_FALSE(reconnect_waiting());
    net_test::clock_value() += 5;
    session_update(platform_now());
    EXPECT_TRUE(demo_playing());
    EXPECT_EQ(connection.connected, 0);
}
