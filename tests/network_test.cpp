// The connection layer without a server: disconnect reasons, dispatch and its statistics,
// the local-state send rules on a fake clock, chat sending, and the team and weapon menus.
#include <cmath>

#include "base/config.h"
#include "game/controls.h"
#include "game/match.h"
#include "game/network.h"
#include "network_fixture.h"

using net_test::sent;
using net_test::sent_with_id;

namespace {

// Adds nothing to the fixture. Each test starts connected but not logged in, with the clock at 100
// and no packets recorded.
struct NetworkTest : NetworkFixture {};

TEST_F(NetworkTest, DisconnectDataNamesItsReason) {
    // Besides the named reasons, the table probes a gap (7), both edges (0, and 21 just past the
    // last named one) and the largest 32-bit value. All of these must fall back to "Unknown"
    // rather than index out of range.
    const struct {
        uint32_t data;
        const char* text;
    } cases[] = {
        {1, "Banned"},          {2, "Connection limit"}, {3, "Wrong protocol"},   {4, "Server full"},
        {5, "Server shutdown"}, {7, "Unknown"},          {10, "Kicked"},          {20, "Invalid name"},
        {0, "Unknown"},         {21, "Unknown"},         {0xFFFFFFFF, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(network_reason_text(c.data), c.text) << c.data;
}

TEST_F(NetworkTest, DisconnectShowsTheReasonAndReturnsToTheServerList) {
    // Starting on the game screen makes the later switch to the server list a real change.
    screens.current = &screens.game;
    connection.logged_in = 1;
    // Nothing has set a custom reason, so code 10 is turned into its table text, "Kicked".
    session_on_drop(10);
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_STREQ(match.message_centre.text, "Kicked");
    EXPECT_EQ(match.message_centre.color, COLOR_RED);
    EXPECT_EQ(match.message_centre.duration, 10.0f);
    EXPECT_EQ(connection.connected, 0);
    EXPECT_EQ(connection.logged_in, 0);
    EXPECT_NE(logged().find("server disconnected! reason: Kicked"), std::string::npos);
}

TEST_F(NetworkTest, CustomReasonFromASystemLineReplacesTheTableText) {
    // Sender 255 with type 2 is the combination taken as a system line here. It fills the
    // disconnect reason instead of the chat log.
    PacketChatMessage chat = {255, 2, {}};
    snprintf(chat.text, sizeof chat.text, "%s", "You are not wanted");  // 18 characters
    net_test::deliver(PACKET_CHAT_MESSAGE, chat, write_PacketChatMessage);
    // Only the first 16 of the 18 characters are kept, so the final "ed" is cut off.
    EXPECT_STREQ(connection.disconnect_reason, "You are not want");
    EXPECT_EQ(match.message_log[MESSAGE_AREA_CHAT].text[1][0], 0) << "nothing is shown";
    // Code 10 alone would give "Kicked"; the stored text must win over it.
    session_on_drop(10);
    EXPECT_STREQ(match.message_centre.text, "You are not want");
}

TEST_F(NetworkTest, DispatchCountsBytesAndReportsIdsWithoutHandler) {
    const std::vector<uint8_t> unknown = {200, 1, 2, 3};
    network_dispatch(unknown.data(), unknown.size());
    // A packet of just its id byte is the shortest that still counts.
    const std::vector<uint8_t> empty_chat = {PACKET_VERSION_GET};
    network_dispatch(empty_chat.data(), empty_chat.size());
    network_dispatch(nullptr, 0);
    // The id byte is part of the count: 4 bytes for the unknown packet plus 1 for the bare id. The
    // null, zero-length call adds neither bytes nor a packet, and the unknown id is counted
    // although nothing handles it.
    EXPECT_EQ(connection.history[0].incoming, 5);
    EXPECT_EQ(connection.received, 2);
    std::string log = logged();
    // The logged length leaves the id byte out, hence 3 for a 4-byte packet.
    EXPECT_NE(log.find("Invalid packet id 200, length: 3"), std::string::npos) << log;
    // Ids the client sends but never receives have no handler either.
    for (uint8_t id : {29, 32, 34})
        EXPECT_EQ(network_handlers[id], nullptr) << int(id);
}

TEST_F(NetworkTest, HistoryRotatesOncePerSecond) {
    // Entry 0 is the second being filled, with outgoing bytes first and incoming second.
    connection.history[0] = {7, 9, 0};
    network_rotate_history(100.5f, 30);  // the first rotation: time 0 was long ago
    EXPECT_EQ(connection.history[1].outgoing, 7);
    EXPECT_EQ(connection.history[1].incoming, 9);
    // The ping goes into the new entry 0, after the old one has moved to entry 1.
    EXPECT_EQ(connection.history[0].ping, 30);
    network_send(PACKET_INPUT_DATA, "ab", 2);
    network_rotate_history(101.0f, 40);  // half a second later: no rotation
    // Two payload bytes plus the id byte, still in entry 0 because nothing rotated.
    EXPECT_EQ(connection.history[0].outgoing, 3);
    // Exactly one second after the rotation at 100.5 is enough, unlike the position interval,
    // which has to be exceeded.
    network_rotate_history(101.5f, 40);
    EXPECT_EQ(connection.history[1].outgoing, 3);
    EXPECT_EQ(connection.history[2].outgoing, 7);
}

TEST_F(NetworkTest, SendsAreSkippedWhileNotConnected) {
    connection.connected = 0;
    // The raw send and the chat send must both be dropped, and a dropped packet must not count as
    // outgoing traffic either.
    network_send(PACKET_INPUT_DATA, "ab", 2);
    network_send_chat(0, "hello");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(connection.history[0].outgoing, 0);
}

TEST_F(NetworkTest, ChatIsSentWithTheLocalIdTypeAndTerminatedText) {
    match.local_player_id = 5;
    network_send_chat(1, "hi all");
    ASSERT_EQ(sent().size(), 1u);
    // The text goes out at its own length with one terminating zero, not padded to the size of a
    // buffer. Being connected is enough for chat; no login is set here.
    const std::vector<uint8_t> expected = {PACKET_CHAT_MESSAGE, 5, 1, 'h', 'i', ' ', 'a', 'l', 'l', 0};
    EXPECT_EQ(sent()[0], expected);
}

// ---- Local-state send rules ---------------------------------------------------------------

struct LocalStateTest : NetworkFixture {
    // Slot 3 of the player table. Tests change the local state through this pointer and then run a
    // frame to see what is sent.
    Player* me = nullptr;
    void SetUp() override {
        // Must come first: the base set-up clears the match and the connection, and would wipe
        // everything set below.
        NetworkFixture::SetUp();
        match.local_player_id = 3;
        me = &add_player(3, "Me", 0);
        me->pos[0] = 256;
        me->pos[1] = 40;
        me->pos[2] = 256;
        me->orientation[0] = 1;
        // The base set-up only marks the connection as connected. Without the login as well, no
        // local state is sent.
        connection.logged_in = 1;
    }
    // One frame at `t`: the real per-frame service, without a host.
    void frame(float t) {
        // The clock has to move before the update, so that the send intervals are judged at time
        // t.
        net_test::clock_value() = t;
        network_update();
    }
};

TEST_F(LocalStateTest, StandingStillSendsNoPositionAfterTheFirst) {
    // Ten seconds at 60 frames a second, long enough for a repeat to show if elapsed time alone
    // could trigger one.
    for (int i = 0; i < 600; i++)
        frame(100.0f + i / 60.0f);
    ASSERT_EQ(sent_with_id(PACKET_POSITION_DATA).size(), 1u);
    // Wire form: (x, z, 63 - y).
    PacketPositionData p;
    // The id byte is already stripped, so the payload can go straight to the reader.
    ASSERT_TRUE(read_PacketPositionData(sent_with_id(PACKET_POSITION_DATA)[0], p));
    EXPECT_EQ(p.pos[0], 256.0f);
    EXPECT_EQ(p.pos[1], 256.0f);
    // Height is flipped on the wire: 63 - 40 = 23.
    EXPECT_EQ(p.pos[2], 23.0f);
}

TEST_F(LocalStateTest, MovingSendsThePositionAtMostOnceASecond) {
    for (int i = 0; i < 600; i++) {
        // Six units a second, so the distance rule is met within a few frames and only the
        // interval limits the sends.
        me->pos[0] = 256.0f + i * 0.1f;
        frame(100.0f + i / 60.0f);
    }
    // The frames span just under ten seconds. The first send is at frame 0 and each later one
    // needs more than a second, about 61 frames, so sends near frames 0, 61, 122 and on to 549
    // make ten.
    size_t n = sent_with_id(PACKET_POSITION_DATA).size();
    EXPECT_GE(n, 9u);
    EXPECT_LE(n, 10u);
}

TEST_F(LocalStateTest, ACreepIsSentOnceItAddsUpToMoreThanATenth) {
    frame(100.0f);
    ASSERT_EQ(sent_with_id(PACKET_POSITION_DATA).size(), 1u);
    // 0.06 a second: each second alone is too little, but the distance is measured from what
    // was last sent, so the second step adds up to 0.12.
    me->pos[0] += 0.06f;
    // A gap of 1.5 seconds is past the interval, so only the short distance holds this send back.
    frame(101.5f);
    EXPECT_EQ(sent_with_id(PACKET_POSITION_DATA).size(), 1u);
    me->pos[0] += 0.06f;
    frame(103.0f);
    ASSERT_EQ(sent_with_id(PACKET_POSITION_DATA).size(), 2u);
    PacketPositionData p;
    ASSERT_TRUE(read_PacketPositionData(sent_with_id(PACKET_POSITION_DATA)[1], p));
    EXPECT_FLOAT_EQ(p.pos[0], 256.12f);
}

TEST_F(LocalStateTest, OneFrameSendsInputWeaponInputToolPositionOrientationInThatOrder) {
    // All the changes are made before the very first frame, so that all five kinds of packet are
    // due in the same update and their order can be compared.
    me->input_keys = INPUT_FORWARD;
    me->fire_input = FIRE_PRIMARY | 0x80;  // only the two fire bits go out
    me->tool = TOOL_BLOCK;
    frame(100.0f);
    std::vector<uint8_t> ids;
    for (const auto& packet : sent())
        ids.push_back(packet[0]);
    EXPECT_EQ(ids, (std::vector<uint8_t>{PACKET_INPUT_DATA, PACKET_WEAPON_INPUT, PACKET_SET_TOOL, PACKET_POSITION_DATA,
                                         PACKET_ORIENTATION_DATA}));
    // The payload is the local player id followed by the fire bits, with 0x80 masked off.
    EXPECT_EQ(sent_with_id(PACKET_WEAPON_INPUT)[0], (std::vector<uint8_t>{3, FIRE_PRIMARY}));
}

TEST_F(LocalStateTest, TurningSendsOrientationAtMost120TimesASecond) {
    // 1000 frames in one second, each turning 0.01 rad: every frame would qualify by angle.
    for (int i = 0; i < 1000; i++) {
        float a = i * 0.01f;
        me->orientation[0] = cosf(a);
        me->orientation[2] = sinf(a);
        frame(100.0f + i / 1000.0f);
    }
    // More than 1/120 s, or 8.33 ms, must pass. With frames 1 ms apart that means every ninth
    // frame, about 112 sends; the bounds leave room for rounding.
    size_t n = sent_with_id(PACKET_ORIENTATION_DATA).size();
    EXPECT_LE(n, 120u);
    EXPECT_GE(n, 100u);
}

TEST_F(LocalStateTest, OrientationChangesBelowHalfADegreeAreNotSent) {
    frame(100.0f);
    ASSERT_EQ(sent_with_id(PACKET_ORIENTATION_DATA).size(), 1u);
    // Steps of 0.003 rad: only once the total passes 0.008726389 rad does one go out.
    for (int i = 1; i <= 3; i++) {
        float a = i * 0.003f;
        me->orientation[0] = cosf(a);
        me->orientation[2] = sinf(a);
        // A tenth of a second is far beyond 1/120 s, so the angle alone decides.
        frame(100.0f + i * 0.1f);
        EXPECT_EQ(sent_with_id(PACKET_ORIENTATION_DATA).size(), i < 3 ? 1u : 2u) << i;
    }
    // The wire orientation is (x, z, -y).
    PacketOrientationData o;
    ASSERT_TRUE(read_PacketOrientationData(sent_with_id(PACKET_ORIENTATION_DATA)[1], o));
    // Element 1 on the wire is z, which holds the sine of the total turn, 3 * 0.003 = 0.009.
    EXPECT_FLOAT_EQ(o.dir[1], sinf(0.009f));
}

TEST_F(LocalStateTest, PositionAndOrientationWaitForMoreThanTheirIntervalAndChange) {
    // After a send at 100: a second frame `after` seconds later, moved by `moved` along x
    // and turned by `turned` radians.
    const struct {
        // Each row sits just on one side of a limit: 1 s and 0.1 units for position, 1/120 s and
        // half a degree (about 0.0087 rad) for orientation. The two packets are judged separately,
        // so a frame may send one without the other.
        float after, moved, turned;
        bool position, orientation;
    } cases[] = {
        {1.0f, 5, 0.5f, false, true},                                             // exactly a second: not more than one
        {1.05f, 5, 0.5f, true, true},       {2.0f, 0.09f, 0.008f, false, false},  // under a tenth, under half a degree
        {2.0f, 0.11f, 0.0095f, true, true}, {0.008f, 0, 0.5f, false, false},      // under 1/120 s
        {0.009f, 0, 0.5f, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.after << " moved " << c.moved << " turned " << c.turned);
        // Clearing the connection forgets what was last sent and when. Without it, the clock going
        // back to 100 would be measured against the previous row's sends. The flags are cleared
        // too and must be set again.
        connection = {};
        connection.connected = connection.logged_in = 1;
        me->pos[0] = 256;
        me->orientation[0] = 1;
        me->orientation[2] = 0;
        frame(100.0f);
        // The frame at 100 only sets the baseline; its packets must not be counted with those of
        // the second frame.
        sent().clear();
        me->pos[0] += c.moved;
        me->orientation[0] = cosf(c.turned);
        me->orientation[2] = sinf(c.turned);
        frame(100.0f + c.after);
        EXPECT_EQ(sent_with_id(PACKET_POSITION_DATA).size(), c.position ? 1u : 0u);
        EXPECT_EQ(sent_with_id(PACKET_ORIENTATION_DATA).size(), c.orientation ? 1u : 0u);
    }
}

TEST_F(LocalStateTest, FireChangesWhileSprintingWaitForTheSprintToEnd) {
    frame(100.0f);
    // Counting from here keeps the test independent of whether the first frame sends a weapon
    // input.
    size_t before = sent_with_id(PACKET_WEAPON_INPUT).size();
    me->input_keys = INPUT_SPRINT | INPUT_FORWARD;
    me->fire_input = FIRE_PRIMARY;
    frame(100.1f);
    frame(100.2f);
    EXPECT_EQ(sent_with_id(PACKET_WEAPON_INPUT).size(), before);
    me->input_keys = INPUT_FORWARD;
    // The fire state has not changed since 100.1. It goes out now because it still differs from
    // what was last sent, so a press made during a sprint is delayed, not lost.
    frame(100.3f);
    auto fire = sent_with_id(PACKET_WEAPON_INPUT);
    ASSERT_EQ(fire.size(), before + 1);
    EXPECT_EQ(fire.back(), (std::vector<uint8_t>{3, FIRE_PRIMARY}));
    auto keys = sent_with_id(PACKET_INPUT_DATA);
    // Key changes are not held back by sprinting: one packet when the sprint starts, one when it
    // ends.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (std::vector<uint8_t>{3, INPUT_SPRINT | INPUT_FORWARD}));
}

TEST_F(LocalStateTest, ToolChangesAreSentOnce) {
    frame(100.0f);
    me->tool = TOOL_SPADE;
    frame(100.1f);
    // The tool is unchanged since the last frame, so this one must add nothing.
    frame(100.2f);
    auto tools = sent_with_id(PACKET_SET_TOOL);
    ASSERT_EQ(tools.size(), 2u);  // the first frame announces the gun
    EXPECT_EQ(tools[1], (std::vector<uint8_t>{3, TOOL_SPADE}));
}

TEST_F(LocalStateTest, SpectatorsDeadPlayersAndUnjoinedClientsSendNothing) {
    const struct {
        const char* what;
        uint8_t team;
        uint8_t alive;
        int logged_in;
    } cases[] = {{"spectator", TEAM_SPECTATOR, 1, 1}, {"dead", 0, 0, 1}, {"not joined", 0, 1, 0}};
    // Each row breaks just one condition for sending, so each condition is shown to block on its
    // own.
    for (const auto& c : cases) {
        sent().clear();
        me->team = c.team;
        me->alive = c.alive;
        connection.logged_in = c.logged_in;
        me->input_keys = INPUT_FORWARD;
        me->tool = TOOL_BLOCK;
        me->pos[0] += 5;
        me->orientation[0] = -me->orientation[0];
        // Two seconds clear both intervals, and keys, tool, position and orientation have all been
        // changed, so only the player's state can be what stops the packets.
        frame(net_test::clock_value() + 2.0f);
        EXPECT_TRUE(sent().empty()) << c.what;
    }
}

// ---- Team and weapon selection ------------------------------------------------------------

struct SelectionTest : NetworkFixture {
    void SetUp() override {
        NetworkFixture::SetUp();
        config_reset_for_tests();
        snprintf(settings.name, sizeof settings.name, "%s", "Tester");
        match.local_player_id = 7;
        // The three components are distinct, so the join packet shows their order.
        match.players[7].block_color[0] = 10;  // red
        match.players[7].block_color[1] = 20;
        match.players[7].block_color[2] = 30;
        screens.current = &screens.game;
        // 1 is the team menu, 2 the weapon menu and 0 means no menu is open.
        input.selection_menu = 1;
    }
    // Menus act when a key is released, so a release alone is enough to choose. Keys 44, 45 and 46
    // pick the first, second and third entry.
    static void release(int id) { controls_game_keyboard(id, INPUT_RELEASE, 0, 0); }
};

TEST_F(SelectionTest, TeamThenWeaponSendsTheJoinRequest) {
    release(45);  // second team
    // The team choice is only remembered at this point; the join request needs the weapon too.
    EXPECT_EQ(input.selection_menu, 2);
    EXPECT_TRUE(sent().empty());
    release(46);  // shotgun
    EXPECT_EQ(input.selection_menu, 0);
    auto joins = sent_with_id(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    // Player id, team, weapon and tool come first. The colour follows four zero bytes and goes out
    // blue first, so 10, 20, 30 becomes 30, 20, 10. The name ends the packet with its terminator.
    const std::vector<uint8_t> expected = {7, 1, 2, TOOL_GUN, 0, 0, 0, 0, 30, 20, 10, 'T', 'e', 's', 't', 'e', 'r', 0};
    EXPECT_EQ(joins[0], expected);
}

TEST_F(SelectionTest, SpectatorJoinsAtOnceWithoutAWeapon) {
    // The key that picks the shotgun in the weapon menu picks spectator in the team menu, so the
    // open menu decides its meaning.
    release(46);
    EXPECT_EQ(input.selection_menu, 0);
    auto joins = sent_with_id(PACKET_EXISTING_PLAYER);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0][1], TEAM_SPECTATOR);
    EXPECT_EQ(joins[0][2], 0);
}

TEST_F(SelectionTest, JoinedPlayersSendTeamAndWeaponChanges) {
    connection.logged_in = 1;
    release(44);
    // Once joined, a team choice is sent at once and closes the menu, instead of leading on to the
    // weapon menu.
    EXPECT_EQ(input.selection_menu, 0);
    input.selection_menu = 2;
    release(45);
    EXPECT_EQ(input.selection_menu, 0);
    EXPECT_EQ(sent_with_id(PACKET_CHANGE_TEAM), (std::vector<std::vector<uint8_t>>{{7, 0}}));
    // Player id, then the zero-based choice: the second key gives weapon 1.
    EXPECT_EQ(sent_with_id(PACKET_CHANGE_WEAPON), (std::vector<std::vector<uint8_t>>{{7, 1}}));
    EXPECT_TRUE(sent_with_id(PACKET_EXISTING_PLAYER).empty());
}

TEST_F(SelectionTest, EscapeBeforeJoiningAsksToQuitInsteadOfClosing) {
    release(14);
    // Before joining there is no game to go back to, so the menu stays open behind the quit
    // prompt.
    EXPECT_EQ(input.selection_menu, 1);
    EXPECT_EQ(input.quit_prompt, 1);
    connection.logged_in = 1;
    release(14);
    EXPECT_EQ(input.selection_menu, 0);
    // The opening key closes its own menu.
    input.selection_menu = 2;
    release(29);
    EXPECT_EQ(input.selection_menu, 0);
}

TEST_F(SelectionTest, MenuKeysOutsideAMenuSendNothing) {
    input.selection_menu = 0;
    release(44);
    release(46);
    EXPECT_TRUE(sent().empty());
}

TEST_F(SelectionTest, EnterSendsTheChatLineAsGlobalOrTeam) {
    input.selection_menu = 0;
    // The chat mode is one higher than the type sent, since mode 0 means that no chat line is
    // open.
    const struct {
        int mode;
        uint8_t type;
    } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        sent().clear();
        input.chat_mode = c.mode;
        snprintf(input.chat_input, sizeof input.chat_input, "%s", "gg");
        // Key 30 is Enter here: it sends the line and closes the chat.
        release(30);
        EXPECT_EQ(input.chat_mode, 0);
        EXPECT_EQ(sent_with_id(PACKET_CHAT_MESSAGE), (std::vector<std::vector<uint8_t>>{{7, c.type, 'g', 'g', 0}}));
    }
    // An empty line sends nothing.
    sent().clear();
    input.chat_mode = 1;
    input.chat_input[0] = 0;
    release(30);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
