// Coming back after a drop: which drops are tried again, the waits between attempts, the
// countdown on the game screen, Escape, giving up, and the join sent by itself once the
// map of the new connection is in.
#include "game/match.h"
#include "game/reconnect.h"

#include "base/config.h"
#include "game/controls.h"
#include "game/screen.h"
#include "network_fixture.h"

using net_test::clock_value;

namespace {

TEST(ReconnectSchedule, OnlyDropsWithoutAServersWordAreTriedAgain) {
    const struct {
        uint32_t data;
        const char* custom;
        bool retries;
    } cases[] = {
        {0, "", true},                   // timed out: the server stopped answering
        {5, "", true},                   // "Server shutdown": a restart begins so
        {0, nullptr, true},
        {1, "", false},                  // "Banned"
        {2, "", false},                  // "Connection limit"
        {3, "", false},                  // "Wrong protocol"
        {4, "", false},                  // "Server full"
        {10, "", false},                 // "Kicked"
        {20, "", false},                 // "Invalid name"
        {7, "", false},                  // a reason we do not know is still the server's
        {0, "Go away", false},           // a reason of the server's own
        {5, "Map vote lost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reconnect_retries(c.data, c.custom), c.retries) << c.data << " " << (c.custom ? c.custom : "null");
}

TEST(ReconnectSchedule, WaitsDoubleFromOneSecondAndEndAfterTheFifth) {
    const double expected[] = {1, 2, 4, 8, 16};
    for (int i = 0; i < RECONNECT_ATTEMPTS; i++)
        EXPECT_EQ(reconnect_delay(i), expected[i]) << i;
    EXPECT_LT(reconnect_delay(RECONNECT_ATTEMPTS), 0);
    EXPECT_LT(reconnect_delay(-1), 0);

    reconnect_schedule s = reconnect_schedule_start(100);
    EXPECT_EQ(s.due, 101);
    const struct {
        double now;
        int left;
    } countdown[] = {{100, 1}, {100.2, 1}, {101, 0}, {102, 0}};
    for (const auto& c : countdown)
        EXPECT_EQ(reconnect_seconds_left(s, c.now), c.left) << c.now;

    // Each failure schedules the next from when it failed, until the fifth.
    const double failed_at[] = {106, 113, 122, 135};
    const double due[] = {108, 117, 130, 151};
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(reconnect_schedule_failed(s, failed_at[i])) << i;
        EXPECT_EQ(s.due, due[i]) << i;
    }
    EXPECT_EQ(reconnect_seconds_left(s, 135), 16);
    EXPECT_FALSE(reconnect_schedule_failed(s, 156)) << "the fifth attempt was the last";
}

struct ReconnectTest : NetworkFixture {
    void SetUp() override {
        NetworkFixture::SetUp();
        screens.current = &screens.game;
        reconnect_remember("aos://127.0.0.1:32999");
        // Joined on the second team with the SMG.
        match.local_player_id = 4;
        add_player(4, "Me", 1, WEAPON_SMG);
        connection.logged_in = 1;
    }
    void TearDown() override {
        reconnect_forget();
        NetworkFixture::TearDown();
    }
};

TEST_F(ReconnectTest, ATimeoutKeepsTheGameAndCountsDown) {
    session_on_drop(0);
    EXPECT_EQ(screens.current, &screens.game);
    EXPECT_TRUE(reconnect_waiting());
    EXPECT_EQ(connection.connected, 0);
    EXPECT_STREQ(match.message_centre.text, "Connection lost. Reconnecting in 1 s");
    EXPECT_EQ(match.message_centre.color, COLOR_RED);
    clock_value() += 0.5;
    reconnect_update(clock_value());
    EXPECT_STREQ(match.message_centre.text, "Connection lost. Reconnecting in 1 s");
}

TEST_F(ReconnectTest, AKickOrAReasonEndsTheGameAsBefore) {
    session_on_drop(10);
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_FALSE(reconnect_waiting());
    EXPECT_STREQ(match.message_centre.text, "Kicked");
}

TEST_F(ReconnectTest, EscapeStopsTryingAndShowsTheBrowser) {
    session_on_drop(5);
    ASSERT_TRUE(reconnect_waiting());
    controls_game_keyboard(BINDING_QUIT, INPUT_RELEASE, 0, 0);
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_FALSE(reconnect_waiting());
    EXPECT_EQ(input.quit_prompt, 0) << "no quit prompt on the way";
}

TEST_F(ReconnectTest, AfterTheLastFailedAttemptTheBrowserTellsWhy) {
    // No network host in this process: every attempt fails at once.
    session_on_drop(0);
    int attempts = 0;
    for (int frame = 0; frame < 2000 && reconnect_waiting(); frame++) {
        clock_value() += 0.1;
        const bool announced = std::string(match.message_centre.text) == "Reconnecting...";
        reconnect_update(clock_value());
        attempts += announced;
    }
    EXPECT_EQ(attempts, RECONNECT_ATTEMPTS);
    EXPECT_FALSE(reconnect_waiting());
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_STREQ(match.message_centre.text, "Could not reconnect");
}

TEST_F(ReconnectTest, TheNextMapJoinsWithTheTeamAndWeaponOfBefore) {
    session_on_drop(0);
    // What a successful attempt leaves: a new connection, its map just in.
    connection.connected = 1;
    match.local_player_id = 7;
    input.selection_menu = 1;
    reconnect_on_map_ready();
    const auto joins = net_test::sent_with_id(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    PacketExistingPlayer join;
    ASSERT_TRUE(read_PacketExistingPlayer(joins[0], join));
    EXPECT_EQ(join.player_id, 7);
    EXPECT_EQ(join.team, 1);
    EXPECT_EQ(join.weapon, WEAPON_SMG);
    EXPECT_EQ(input.selection_menu, 0) << "no team menu";
    // Only once: a later map start is an ordinary one.
    input.selection_menu = 1;
    reconnect_on_map_ready();
    EXPECT_EQ(net_test::sent_with_id(PACKET_EXISTING_PLAYER).size(), 1u);
    EXPECT_EQ(input.selection_menu, 1);
}

}  // namespace
