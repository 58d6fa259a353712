// Joining and leaving: the map and connection resets, a lost connection during a
// download, and the map files that joining refuses.
#include <unistd.h>

#include "base/file.h"
#include "game/match.h"
#include "game/network.h"
#include "network_fixture.h"
#include "test_util.h"
#include "world/chunk.h"

using net_test::deliver;

namespace {

struct SessionTest : NetworkFixture {
    temp_dir dir{true};
    void SetUp() override {
        NetworkFixture::SetUp();
        chunk_stop();  // no workers: the rebuild jobs stay queued and are dropped below
        screens.current = &screens.game;
    }
    void TearDown() override {
        queue_drain(chunk_requests(), [](const chunk_job&) {});
        NetworkFixture::TearDown();
    }
    // A map download that has begun: announced, with some of its pieces.
    static void start_download() {
        deliver(PACKET_MAP_START, std::vector<uint8_t>{0x00, 0x00, 0x10, 0x00});
        deliver(PACKET_MAP_CHUNK, std::vector<uint8_t>(5000, 0x42));
        ASSERT_EQ(connection.transfer.loading, 1);
    }
};

TEST_F(SessionTest, LosingTheConnectionDuringADownloadEndsTheLoadingScreen) {
    start_download();
    session_on_drop(5);
    EXPECT_EQ(connection.transfer.loading, 0);
    EXPECT_EQ(connection.transfer.bytes_received, 0);
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_STREQ(match.message_centre.text, "Server shutdown");
}

TEST_F(SessionTest, LeavingForTheBrowserDuringADownloadEndsTheLoadingScreen) {
    start_download();
    add_player(3, "Bob", 0);
    hud_change(&hud_menus.serverlist);
    EXPECT_EQ(connection.transfer.loading, 0);
    EXPECT_EQ(connection.connected, 0);
    EXPECT_EQ(match.players[3].connected, 0) << "the players left with the server";
}

TEST_F(SessionTest, OpeningAMapFileAfterAnUnfinishedDownloadShowsIt) {
    map_store m;
    map_create(&m, 512, 512, 64, nullptr, 0);
    map_set(&m, 40, 50, 60, 0x00AA00);
    std::vector<uint8_t> vxl = map_write_memory(&m);
    map_free(&m);
    ASSERT_TRUE(file_write("small.vxl", vxl.data(), vxl.size()));
    start_download();
    connection.connected = 0;  // the connection went without a word; the flag alone is left
    ASSERT_TRUE(game_join("small.vxl", nullptr));
    EXPECT_EQ(connection.transfer.loading, 0);
    EXPECT_EQ(screens.current, &screens.game);
    EXPECT_TRUE(world_is_solid(40, 3, 50));
    EXPECT_EQ(camera.mode, CAMERA_FIRST_PERSON);
    EXPECT_EQ(local_player().pos[1], 63.0f);
}

TEST_F(SessionTest, ExploringAMapFileStartsFacingWhereTheCameraLooks) {
    // Nothing to ease towards at the start: the body drawn in the first frames is already
    // the one it stays, however many frames pass before the view changes.
    map_store m;
    map_create(&m, 512, 512, 64, nullptr, 0);
    std::vector<uint8_t> vxl = map_write_memory(&m);
    map_free(&m);
    ASSERT_TRUE(file_write("plain.vxl", vxl.data(), vxl.size()));
    camera.rot_x = 2.04f;
    camera.rot_y = 1.79f;
    ASSERT_TRUE(game_join("plain.vxl", nullptr));
    float aim[3];
    camera_direction(aim);
    const Player& me = local_player();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(me.orientation[i], aim[i]) << "axis " << i;
        EXPECT_EQ(me.view_smoothed[i], aim[i]) << "axis " << i;
    }
}

TEST_F(SessionTest, MapFilesThatCannotBeAMapAreRefusedAndTheMapStays) {
    world_set_block(7, 5, 7, 0x123456u);
    const struct {
        const char* name;
        size_t size;  // a file of zero bytes, sparse where large
        bool garbage;
    } cases[] = {
        {"empty.vxl", 0, false},
        // Zeros read as valid columns and the rest would be ignored: only the size tells.
        {"huge.vxl", PACKET_MAP_MAX_VXL_BYTES + 1, false},
        {"garbage.vxl", 5000, true},
    };
    for (const auto& c : cases) {
        FILE* f = fopen(c.name, "wb");
        ASSERT_NE(f, nullptr);
        if (c.garbage)
            for (size_t i = 0; i < c.size; i++)
                fputc(0x7F, f);
        fclose(f);
        if (!c.garbage) {
            ASSERT_EQ(truncate(c.name, static_cast<off_t>(c.size)), 0);
        }
        screens.current = &hud_menus.serverlist;
        EXPECT_FALSE(game_join(c.name, nullptr)) << c.name;
        EXPECT_EQ(screens.current, &hud_menus.serverlist) << c.name;
        EXPECT_TRUE(world_is_solid(7, 5, 7)) << c.name;
        EXPECT_FALSE(world_is_solid(100, 30, 100)) << c.name;
        EXPECT_NE(logged().find(std::string("Could not open ") + c.name + ": not a valid map"), std::string::npos)
            << c.name;
    }
}

// The window callbacks below capture nothing, so the last title is kept in a static they can
// reach.
std::string& last_title() {
    static std::string title;
    return title;
}

TEST_F(SessionTest, AServerThatCannotBeJoinedLeavesNoNameInTheTitle) {
    platform_backend window;
    window.now = [] { return net_test::fake_clock(); };
    window.set_title = [](const char* title) { last_title() = title; };
    platform_set_backend(window);
    connection.connected = 0;
    screens.current = &hud_menus.serverlist;
    EXPECT_FALSE(game_join("no address at all", "Some server"));
    EXPECT_EQ(last_title(), "Gravelhorn v0.1.5");
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
}

TEST_F(SessionTest, AMapStartResetsTheMapLifetimeOnly) {
    connection.received = 7;
    connection.history[1].incoming = 99;
    connection.logged_in = 1;
    add_player(2, "Ann", 1);
    deliver(PACKET_MAP_START, std::vector<uint8_t>{1, 0, 0, 0});
    EXPECT_EQ(connection.logged_in, 0);
    EXPECT_EQ(match.players[2].connected, 0);
    EXPECT_EQ(connection.connected, 1) << "the connection goes on";
    EXPECT_EQ(connection.history[1].incoming, 99);
    EXPECT_EQ(connection.received, 8);
}

// Whatever the previous map left in the match is gone at the next map start, and nothing of
// a game outlives its connection; only the lines the players read stay through a map change.
TEST_F(SessionTest, AMapStartBeginsAFreshMatchThatKeepsTheMessages) {
    const auto fill = [] {
        add_player(2, "Ann", 1).score = 30;
        match.local_player_id = 2;
        match.local.blocks = 3;
        match.game_state.score[1] = 4;
        match.feedback.damage_time = 99;
        grenade_add({0, 3, 100, {10, 10, 10}, {0, 0, 0}});
        match.target = {2, PART_HEAD, 5};
        match.tools_local.drag_active = true;
        match.weapon_local.last_shot = 99;
        message_log_add(MESSAGE_AREA_CHAT, COLOR_WHITE, "before the map change");
        message_centre_set("centre", COLOR_RED, 5);
    };
    const auto expect_fresh = [] {
        const match_state fresh{};
        EXPECT_EQ(memcmp(match.players.data(), fresh.players.data(), sizeof match.players), 0);
        EXPECT_EQ(match.local_player_id, 0);
        EXPECT_EQ(match.local.blocks, 50);
        EXPECT_EQ(match.game_state.score[1], 0);
        EXPECT_EQ(match.feedback.damage_time, 0);
        EXPECT_EQ(match.feedback.respawn_announced, 255);
        EXPECT_EQ(match.grenades.count, 0u);
        EXPECT_EQ(match.target.id, -1);
        EXPECT_FALSE(match.tools_local.drag_active);
        EXPECT_EQ(match.weapon_local.last_shot, -FLT_MAX);
    };
    fill();
    deliver(PACKET_MAP_START, std::vector<uint8_t>{1, 0, 0, 0});
    expect_fresh();
    EXPECT_STREQ(match.message_log[MESSAGE_AREA_CHAT].text[1], "before the map change");
    EXPECT_STREQ(match.message_centre.text, "centre");

    fill();
    connection.history[1].incoming = 99;
    session_leave();
    expect_fresh();
    EXPECT_EQ(connection.transfer.loading, 0);
    EXPECT_EQ(connection.history[1].incoming, 0);
    EXPECT_EQ(connection.connected, 0);
}

}  // namespace
