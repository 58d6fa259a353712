/*
 * Drives the tools through the calls that input and the frame loop make, and reads the outcome
 * from sent packets, started samples, particles and the shared match state. Tests set the clock,
 * camera, tool and fire input by hand and then call a press, release or update, so the order of
 * those steps matters. Packets use other axes than the world: (x, y, z) is sent as (x, z, 63 - y),
 * so cell (101, 3, 100) appears as 101, 100, 60.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/config.h"
#include "game/controls.h"
#include "game/input.h"
#include "game/map_transfer.h"
#include "world/env.h"
#include "game/match.h"
#include "tools_fixture.h"

namespace {

using ToolsTest = ToolsFixture;

// Vertical angles count from straight up, so a quarter turn is level and this one stops just short
// of pi.
constexpr float DOWN = 3.14f;                            // the view's lowest angle
constexpr float LEVEL = static_cast<float>(M_PI / 2);    // horizontal
constexpr float ALONG_X = static_cast<float>(M_PI / 2);  // horizontal angle towards +x

// Moves the camera alone. The player's position and view vector stay as they were, so what follows
// depends on where the camera looks from.
void place_camera(float x, float y, float z, float vertical) {
    camera.x = x;
    camera.y = y;
    camera.z = z;
    camera.rot_x = ALONG_X;
    camera.rot_y = vertical;
}

// The first argument asks for a single placement, which is stricter than a line end: it refuses
// the camera's own cell and the one right below, and a line accepts both. With the camera at 5.5,
// cell 3 is two below and passes either way; at 8.5 the same cell is too far for both.
TEST_F(ToolsTest, APlacementCellIsHighEnoughNearEnoughAndNotWhereTheCameraIs) {
    struct row {
        const char* what;
        std::vector<world_cell> blocks;
        float camera_y, vertical;
        bool single, line;
        world_cell cell;
    } rows[] = {
        {"on the ground level", {}, 3.5f, DOWN, false, false, {}},
        {"the cell below the camera", {{100, 1, 100}}, 3.5f, DOWN, false, true, {100, 2, 100}},
        {"two below the camera", {{100, 1, 100}, {100, 2, 100}}, 5.5f, DOWN, true, true, {100, 3, 100}},
        {"too far below", {{100, 1, 100}, {100, 2, 100}}, 8.5f, DOWN, false, false, {}},
        {"the camera's own cell", {{101, 3, 100}}, 3.5f, LEVEL, false, true, {100, 3, 100}},
        {"in front of the camera", {{102, 3, 100}}, 3.5f, LEVEL, true, true, {101, 3, 100}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        world_init();
        for (const world_cell& b : r.blocks)
            world_set_block(b.x, b.y, b.z, 0x808080u);
        place_camera(100.5f, r.camera_y, 100.5f, r.vertical);
        world_cell single{}, line{};
        EXPECT_EQ(tools_placement_cell(true, &single), r.single);
        EXPECT_EQ(tools_placement_cell(false, &line), r.line);
        if (r.single) {
            EXPECT_EQ(single, r.cell);
        }
        if (r.line) {
            EXPECT_EQ(line, r.cell);
        }
    }
}

// Placements fall at 100 and 100.5. The update at 100.25 is too early, and from 100.75 on no
// blocks are left, so the time of last use stays at 100.5. Both packets name the same cell because
// the request does not put a block into the local world, which would have moved the next cell.
TEST_F(ToolsTest, HoldingThePrimaryButtonPlacesABlockEveryHalfSecondWhileBlocksLast) {
    Player& me = local_player();
    me.tool = TOOL_BLOCK;
    me.fire_input = FIRE_PRIMARY;
    world_set_block(102, 3, 100, 0x808080u);
    place_camera(100.5f, 3.5f, 100.5f, LEVEL);
    match.local.blocks = 2;
    for (float t : {100.0f, 100.25f, 100.5f, 100.75f, 101.0f, 101.5f}) {
        set_now(t);
        tools_update();
    }
    const auto actions = sent_as(PACKET_BLOCK_ACTION, read_PacketBlockAction);
    ASSERT_EQ(actions.size(), 2u);
    for (const auto& a : actions) {
        EXPECT_EQ(a.player_id, 0);
        EXPECT_EQ(a.action, 0);
        EXPECT_EQ(a.pos[0], 101);
        EXPECT_EQ(a.pos[1], 100);
        EXPECT_EQ(a.pos[2], 60);
    }
    EXPECT_EQ(match.local.blocks, 0);
    EXPECT_EQ(me.use_time, 100.5f);
    // Nothing is placed while a menu is open.
    match.local.blocks = 5;
    input.selection_menu = 1;
    // The half second since the last placement is long over and blocks are in hand, so the menu
    // alone holds the tool back.
    set_now(103);
    tools_update();
    EXPECT_EQ(match.local.blocks, 5);
}

TEST_F(ToolsTest, ADraggedLineIsSentOnlyWithEnoughBlocksAndItsOutlineSaysSo) {
    // The line covers seven cells, both ends included. Six blocks are one short: the outline turns
    // 0x0000FF, six cells count as covered and the release sends nothing. With fifty the covered
    // count still stops at seven.
    struct row {
        uint8_t blocks;
        bool sent;
        uint32_t outline_colour;
        int covered;  // cells drawn white, from the drag start
    } rows[] = {{6, false, 0x0000FF, 6}, {7, true, 0xFFFFFF, 7}, {50, true, 0xFFFFFF, 7}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.blocks) << " blocks");
        net_test::sent().clear();
        // Clears the drag, and below it the time of last use, so that a row is not affected by the
        // one before.
        match.tools_local = {}, match.weapon_local = {};
        Player& me = local_player();
        me.tool = TOOL_BLOCK;
        me.use_time = 0;
        match.local.blocks = r.blocks;
        for (int x = 100; x <= 110; x++)
            world_set_block(x, 2, 100, 0x808080u);
        set_now(100);
        place_camera(100.5f, 5.5f, 100.5f, DOWN);
        tools_mouse_button(2, true);
        ASSERT_TRUE(match.tools_local.drag_active);
        EXPECT_EQ(match.tools_local.drag_start, (world_cell{100, 3, 100}));

        place_camera(106.5f, 5.5f, 100.5f, DOWN);
        const tools_outline outline = tools_block_outline(match.local.blocks, true);
        ASSERT_EQ(outline.count, 7);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(outline.cells[i], (world_cell{100 + i, 3, 100}));
        EXPECT_EQ(outline.colour, r.outline_colour);
        EXPECT_EQ(outline.covered, r.covered);

        set_now(101);
        tools_mouse_button(2, false);
        EXPECT_FALSE(match.tools_local.drag_active);
        const auto lines = sent_as(PACKET_BLOCK_LINE, read_PacketBlockLine);
        ASSERT_EQ(lines.size(), r.sent ? 1u : 0u);
        if (r.sent) {
            EXPECT_EQ(lines[0].start[0], 100);
            EXPECT_EQ(lines[0].start[1], 100);
            EXPECT_EQ(lines[0].start[2], 60);
            EXPECT_EQ(lines[0].end[0], 106);
            EXPECT_EQ(lines[0].end[1], 100);
            EXPECT_EQ(lines[0].end[2], 60);
        }
        // Blocks are paid for on release and together with the packet: 7 leaves 0, 50 leaves 43,
        // and 6 stays 6. The time of last use follows the same rule.
        EXPECT_EQ(match.local.blocks, r.sent ? r.blocks - 7 : r.blocks);
        EXPECT_EQ(me.use_time, r.sent ? 101.0f : 0.0f);
    }
}

TEST_F(ToolsTest, TheOutlineShowsThePlacementCellInWhiteWithABlockInHand) {
    world_set_block(102, 3, 100, 0x808080u);
    place_camera(100.5f, 3.5f, 100.5f, LEVEL);
    tools_outline outline = tools_block_outline(1, false);
    ASSERT_EQ(outline.count, 1);
    EXPECT_EQ(outline.cells[0], (world_cell{101, 3, 100}));
    EXPECT_EQ(outline.colour, 0xFFFFFFu);
    EXPECT_EQ(tools_block_outline(0, false).colour, 0x0000FFu);
    // Dragging without a drag under way shows the single cell.
    EXPECT_EQ(tools_block_outline(1, true).count, 1);
    place_camera(100.5f, 3.5f, 100.5f, 0.005f);  // the sky: nowhere to build
    EXPECT_EQ(tools_block_outline(50, false).count, 0);
}

TEST_F(ToolsTest, TheWorldPassOutlinesForTheWatchedBlockHolderOnly) {
    Player& me = local_player();
    Player& other = add_player(1, "other", 0);
    world_set_block(102, 3, 100, 0x808080u);
    // What counts is whose eyes the view uses and whether that player holds the block without
    // sprinting. A followed player's outline is white even with my_blocks at 0, since that count
    // is the local player's. The camera target is 1 in every row, so mode and follow alone tell a
    // free camera from a followed player.
    struct row {
        const char* what;
        int mode, follow;
        uint8_t my_tool, my_keys, other_tool, other_keys, my_blocks;
        int count;
        uint32_t colour;
    } rows[] = {
        {"first person with blocks", CAMERA_FIRST_PERSON, 0, TOOL_BLOCK, 0, TOOL_GUN, 0, 3, 1, 0xFFFFFF},
        {"first person, none in hand", CAMERA_FIRST_PERSON, 0, TOOL_BLOCK, 0, TOOL_GUN, 0, 0, 1, 0x0000FF},
        {"first person sprinting", CAMERA_FIRST_PERSON, 0, TOOL_BLOCK, INPUT_SPRINT, TOOL_GUN, 0, 3, 0, 0},
        {"first person with the gun", CAMERA_FIRST_PERSON, 0, TOOL_GUN, 0, TOOL_BLOCK, 0, 3, 0, 0},
        {"following a block holder", CAMERA_SPECTATOR, 1, TOOL_GUN, 0, TOOL_BLOCK, 0, 0, 1, 0xFFFFFF},
        {"orbiting through his eyes", CAMERA_ORBIT, 1, TOOL_GUN, 0, TOOL_BLOCK, 0, 0, 1, 0xFFFFFF},
        {"following him sprinting", CAMERA_SPECTATOR, 1, TOOL_GUN, 0, TOOL_BLOCK, INPUT_SPRINT, 0, 0, 0},
        {"free camera", CAMERA_SPECTATOR, 0, TOOL_BLOCK, 0, TOOL_BLOCK, 0, 3, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        camera.mode = r.mode;
        camera.follow = r.follow;
        camera.target = 1;
        me.tool = r.my_tool;
        me.input_keys = r.my_keys;
        other.tool = r.other_tool;
        other.input_keys = r.other_keys;
        match.local.blocks = r.my_blocks;
        // The camera looks straight up; only the followed player's own view meets the block.
        place_camera(100.5f, 3.5f, 100.5f, 0.005f);
        if (r.mode == CAMERA_FIRST_PERSON)
            place_camera(100.5f, 3.5f, 100.5f, LEVEL);
        other.orientation[0] = 2;  // a view vector need not arrive normalised
        other.orientation[1] = other.orientation[2] = 0;
        const tools_outline outline = tools_frame_outline();
        ASSERT_EQ(outline.count, r.count);
        if (r.count) {
            EXPECT_EQ(outline.cells[0], (world_cell{101, 3, 100}));
            EXPECT_EQ(outline.colour, r.colour);
        }
    }
}

// The release finds no cell, yet it must still clear the drag; a start left behind could be joined
// to a later release.
TEST_F(ToolsTest, ABlockReleasedOutOfReachEndsTheDragWithoutALine) {
    Player& me = local_player();
    me.tool = TOOL_BLOCK;
    world_set_block(100, 2, 100, 0x808080u);
    place_camera(100.5f, 5.5f, 100.5f, DOWN);
    tools_mouse_button(2, true);
    ASSERT_TRUE(match.tools_local.drag_active);
    place_camera(100.5f, 5.5f, 100.5f, 0.005f);
    tools_mouse_button(2, false);
    EXPECT_FALSE(match.tools_local.drag_active);
    EXPECT_TRUE(net_test::sent_with_id(PACKET_BLOCK_LINE).empty());
    EXPECT_EQ(match.local.blocks, 50);
}

// A drag belongs to the block in hand and to the press that started it: a tool change (by
// the wheel, or any other way, seen by the next frame) ends it, and so does a right press
// that finds no cell; a later right click then builds nothing from the old start.
TEST_F(ToolsTest, AToolChangeOrAPressThatFindsNoCellEndsTheDrag) {
    // Lambdas without captures convert to a plain function pointer, so all three ways fit one
    // table. The last writes the tool directly, past the controls code, so tools_frame itself has
    // to notice the change.
    const struct {
        const char* what;
        void (*away)();  // leaves the block tool
    } changes[] = {
        {"the wheel", [] { controls_game_scroll(1); }},
        {"the last-tool key", [] { controls_game_keyboard(BINDING_LAST_TOOL, INPUT_RELEASE, 0, 0); }},
        {"run out of blocks, seen by the frame",
         [] {
             local_player().tool = TOOL_SPADE;
             tools_frame();
         }},
    };
    for (int x = 100; x <= 110; x++)
        world_set_block(x, 2, 100, 0x808080u);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        net_test::sent().clear();
        match.tools_local = {}, match.weapon_local = {};
        Player& me = local_player();
        me.tool = TOOL_BLOCK;
        match.local.previous_tool = TOOL_GUN;
        me.use_time = 0;
        match.local.blocks = 50;
        set_now(100);
        place_camera(100.5f, 5.5f, 100.5f, DOWN);
        tools_mouse_button(2, true);
        ASSERT_TRUE(match.tools_local.drag_active);
        c.away();
        ASSERT_NE(me.tool, TOOL_BLOCK);
        EXPECT_FALSE(match.tools_local.drag_active);
        tools_mouse_button(2, false);  // released with the other tool

        me.tool = TOOL_BLOCK;
        set_now(102);
        // This press finds no cell and so must start no drag. The camera then turns to a good cell
        // before the release, where a start surviving at 100 would send a line of seven blocks to
        // 106.
        place_camera(106.5f, 5.5f, 100.5f, 0.005f);  // the sky: no cell
        tools_mouse_button(2, true);
        EXPECT_FALSE(match.tools_local.drag_active);
        place_camera(106.5f, 5.5f, 100.5f, DOWN);
        tools_mouse_button(2, false);
        EXPECT_TRUE(net_test::sent_with_id(PACKET_BLOCK_LINE).empty());
        EXPECT_EQ(match.local.blocks, 50);
    }

    // The same press after a drag left behind, however it was left: no cell, no drag.
    match.tools_local.drag_active = true;
    match.tools_local.drag_start = world_cell{100, 3, 100};
    place_camera(106.5f, 5.5f, 100.5f, 0.005f);
    tools_mouse_button(2, true);
    EXPECT_FALSE(match.tools_local.drag_active);
}

// The local player with the spade, a block 1.5 in front of the eye.
struct SpadeTest : ToolsFixture {
    void SetUp() override {
        ToolsFixture::SetUp();
        Player& me = local_player();
        me.tool = TOOL_SPADE;
        world_set_block(102, 3, 100, 0x123456u);
    }
    // Runs one spade update each quarter second, leaving out the end time so that chained calls do
    // not repeat a moment. Quarters are exact in binary, which keeps the comparisons exact. A fire
    // value of 0 is a released button.
    static void swing_until(float from, float until, uint8_t fire) {
        local_player().fire_input = fire;
        for (float t = from; t < until; t += 0.25f) {
            set_now(t);
            spade_update(0);
        }
    }
};

// The first hit, at 100, damages the block and throws four cubes. The second, at 100.25, requests
// its removal, adds one to the local block count and throws none.
TEST_F(SpadeTest, TwoHitsRequestTheBlockAndTheNextRequestWaitsFiveSeconds) {
    match.local.blocks = 40;
    swing_until(100, 100.25f, FIRE_PRIMARY);
    EXPECT_TRUE(net_test::sent_with_id(PACKET_BLOCK_ACTION).empty());
    EXPECT_EQ(particles_of_kind(PARTICLE_CUBE), 4);  // debris of the first hit
    swing_until(100.25f, 100.5f, FIRE_PRIMARY);
    auto actions = sent_as(PACKET_BLOCK_ACTION, read_PacketBlockAction);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, 1);
    EXPECT_EQ(actions[0].pos[0], 102);
    EXPECT_EQ(actions[0].pos[1], 100);
    EXPECT_EQ(actions[0].pos[2], 60);
    EXPECT_EQ(match.local.blocks, 41);
    EXPECT_EQ(particles_of_kind(PARTICLE_CUBE), 4);  // no debris with the request
    // These hits run from 100.5 to 105.25. The request went out at 100.25, so the last falls
    // exactly on the five seconds and is still too early; the one at 105.5 is past them and sends
    // again.
    swing_until(100.5f, 105.5f, FIRE_PRIMARY);       // the last hit exactly 5 s after the request
    EXPECT_EQ(net_test::sent_with_id(PACKET_BLOCK_ACTION).size(), 1u);
    swing_until(105.5f, 105.75f, FIRE_PRIMARY);
    EXPECT_EQ(net_test::sent_with_id(PACKET_BLOCK_ACTION).size(), 2u);
    EXPECT_EQ(match.local.blocks, 42);
    EXPECT_EQ(played(SOUND_HITGROUND), 23);  // every 0.25 s from 100 to 105.5
}

// The nearest thing along the view decides: the victim at 101.5 stands before the block at 102 and
// takes the hit. The bottom level counts as a miss, like the sky, but a miss still records the
// swing and its time.
TEST_F(SpadeTest, WhatTheSpadeMeetsDecidesTheSoundAndThePacket) {
    struct row {
        const char* what;
        float vertical;
        bool player_in_front;
        sound_sample sound;
        size_t hits;
    } rows[] = {{"a block", LEVEL, false, SOUND_HITGROUND, 0},
                {"a player", LEVEL, true, SOUND_WHACK, 1},
                {"the bottom level", DOWN, false, SOUND_WOOSH, 0},
                {"the sky", 0.005f, false, SOUND_WOOSH, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sounds.clear();
        net_test::sent().clear();
        Player& me = local_player();
        // Every row swings at time 100 again, so the stamp of the row before is cleared. The
        // earlier victim is disconnected too, or he would stay in the way.
        me.spade_time = 0;
        me.spade_action = 0;
        match.players[1].connected = 0;
        if (r.player_in_front)
            stand(add_player(1, "victim", 1), 101.5f, 2, 100.5f);
        look(ALONG_X, r.vertical);
        swing_until(100, 100.25f, FIRE_PRIMARY);
        EXPECT_EQ(played(r.sound), 1);
        const auto hits = sent_as(PACKET_HIT, read_PacketHit);
        ASSERT_EQ(hits.size(), r.hits);
        if (r.hits) {
            EXPECT_EQ(hits[0].target_id, 1);
            EXPECT_EQ(hits[0].hit_type, 4);
        }
        EXPECT_EQ(me.spade_action, 1);
        EXPECT_EQ(me.spade_time, 100);
    }
}

TEST_F(SpadeTest, ADigNeedsTheButtonHeldThroughAWholeSecond) {
    swing_until(100, 100.75f, FIRE_SECONDARY);
    swing_until(100.75f, 101, 0);  // released within the second
    EXPECT_EQ(local_player().spade_time, 0);
    swing_until(101, 101.75f, FIRE_SECONDARY);
    EXPECT_TRUE(net_test::sent_with_id(PACKET_BLOCK_ACTION).empty());
    EXPECT_EQ(played(SOUND_HITGROUND) + played(SOUND_WOOSH), 0);
    swing_until(101.75f, 102.25f, FIRE_SECONDARY);  // a whole second, not more
    EXPECT_TRUE(net_test::sent_with_id(PACKET_BLOCK_ACTION).empty());
    swing_until(102.25f, 102.5f, FIRE_SECONDARY);
    const auto actions = sent_as(PACKET_BLOCK_ACTION, read_PacketBlockAction);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, 2);
    EXPECT_EQ(actions[0].pos[0], 102);
    EXPECT_EQ(played(SOUND_HITGROUND), 1);
    EXPECT_EQ(local_player().spade_action, 2);
}

// Uses tools_frame because it also visits other players, while swing_until updates player 0 alone.
// A second later the button is still held, but he is now a spectator, so the sound count stays at
// 1.
TEST_F(SpadeTest, RemoteSpadesSoundButNeitherDamageNorSend) {
    Player& other = add_player(1, "digger", 1);
    stand(other, 100.5f, 2, 104.5f);
    other.tool = TOOL_SPADE;
    other.fire_input = FIRE_PRIMARY;
    world_set_block(102, 3, 104, 0x123456u);
    set_now(100);
    tools_frame();
    EXPECT_EQ(played(SOUND_HITGROUND), 1);
    EXPECT_EQ(world_damage_get(102, 3, 104), nullptr);
    EXPECT_TRUE(net_test::sent().empty());
    other.team = TEAM_SPECTATOR;
    set_now(101);
    tools_frame();
    EXPECT_EQ(played(SOUND_HITGROUND), 1);
}

// The helpers act as the mouse does: clock first, then the fire input, then the button call. The
// clock must come first because the fuse is counted from the time of the press.
struct GrenadeTest : ToolsFixture {
    void SetUp() override {
        ToolsFixture::SetUp();
        local_player().tool = TOOL_GRENADE;
    }
    static void press(float t) {
        set_now(t);
        local_player().fire_input |= FIRE_PRIMARY;
        tools_mouse_button(0, true);
    }
    static void release(float t) {
        set_now(t);
        local_player().fire_input &= static_cast<uint8_t>(~FIRE_PRIMARY);
        tools_mouse_button(0, false);
    }
    // Updates every eighth of a second, end included. It starts from the clock as it stands, so it
    // carries on from the press or from an earlier hold.
    static void hold_until(float until) {
        for (float t = now(); t <= until; t += 0.125f) {
            set_now(t);
            tools_update();
        }
    }
};

// The fuse runs three seconds from the press, so one second in hand leaves two. The grenade starts
// at the eye, height 2 and so 61 in the packet, and flies along the view. A local grenade with the
// same fuse and velocity appears at once.
TEST_F(GrenadeTest, ReleasedAfterOneSecondItFliesWithTwoSecondsLeft) {
    press(100);
    EXPECT_EQ(played(SOUND_PIN), 1);
    hold_until(101);
    release(101);
    const auto thrown = sent_as(PACKET_GRENADE, read_PacketGrenade);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0].player_id, 0);
    EXPECT_FLOAT_EQ(thrown[0].fuse, 2);
    EXPECT_EQ(thrown[0].pos[0], 100.5f);
    EXPECT_EQ(thrown[0].pos[1], 100.5f);
    EXPECT_EQ(thrown[0].pos[2], 61);
    EXPECT_EQ(thrown[0].velocity[0], 1);
    EXPECT_EQ(thrown[0].velocity[1], 0);
    EXPECT_EQ(thrown[0].velocity[2], 0);
    EXPECT_EQ(match.local.grenades, 2);
    EXPECT_EQ(local_player().use_time, 101);
    ASSERT_EQ(match.grenades.count, 1u);
    EXPECT_FLOAT_EQ(match.grenades.data[0].fuse, 2);
    EXPECT_EQ(match.grenades.data[0].velocity[0], 1);
}

// At 103 the three seconds are just used up and the grenade is still in hand; the next update
// drops it with no fuse or speed and takes it from the count. The release must then not throw a
// second one. The press at 104 counts afresh, so 105 again leaves two seconds.
TEST_F(GrenadeTest, HeldTooLongItDropsWithNoFuseAndTheReleaseThrowsNothing) {
    press(100);
    hold_until(103);
    EXPECT_TRUE(net_test::sent_with_id(PACKET_GRENADE).empty());
    hold_until(103.25f);
    auto thrown = sent_as(PACKET_GRENADE, read_PacketGrenade);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0].fuse, 0);
    EXPECT_EQ(thrown[0].velocity[0], 0);
    EXPECT_EQ(thrown[0].velocity[1], 0);
    EXPECT_EQ(thrown[0].velocity[2], 0);
    EXPECT_EQ(thrown[0].pos[2], 61);
    EXPECT_EQ(match.local.grenades, 2);
    EXPECT_EQ(match.grenades.count, 1u);
    release(103.5f);
    EXPECT_EQ(net_test::sent_with_id(PACKET_GRENADE).size(), 1u);
    EXPECT_EQ(match.local.grenades, 2);
    EXPECT_EQ(match.grenades.count, 1u);
    // The next press is a grenade of its own.
    press(104);
    release(105);
    thrown = sent_as(PACKET_GRENADE, read_PacketGrenade);
    ASSERT_EQ(thrown.size(), 2u);
    EXPECT_FLOAT_EQ(thrown[1].fuse, 2);
    EXPECT_EQ(match.local.grenades, 1);
}

// The release itself finds the three seconds used up and sends fuse 0 with no speed. That was the
// last grenade, so the next press pulls no pin and the sound count stays at 1.
TEST_F(GrenadeTest, ReleasedAfterItsFuseItFallsStillAndNoneAreLeftToThrow) {
    match.local.grenades = 1;
    press(100);
    release(103);  // no frame ran meanwhile, so it was never dropped
    auto thrown = sent_as(PACKET_GRENADE, read_PacketGrenade);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0].fuse, 0);
    EXPECT_EQ(thrown[0].velocity[0], 0);
    EXPECT_EQ(match.local.grenades, 0);
    press(104);
    release(105);
    EXPECT_EQ(played(SOUND_PIN), 1);
    EXPECT_EQ(net_test::sent_with_id(PACKET_GRENADE).size(), 1u);
}

TEST_F(ToolsTest, PressesStampTheirTimeWhateverTheToolAndTheRightButtonAimsTheGun) {
    Player& me = local_player();
    me.tool = TOOL_SPADE;
    set_now(100);
    tools_mouse_button(0, true);
    set_now(101);
    tools_mouse_button(2, true);
    EXPECT_EQ(me.primary_time, 100);
    EXPECT_EQ(me.secondary_time, 101);
    EXPECT_TRUE(match.tools_local.primary_held);
    EXPECT_TRUE(match.tools_local.secondary_held);
    tools_mouse_button(2, false);
    EXPECT_FALSE(match.tools_local.secondary_held);

    // A right press sets the aiming bit when hold_down_sights is off and the tool bar is hidden;
    // either one alone is enough to stop it.
    struct row {
        int hold_down_sights;
        uint8_t toolbar_shown;
        uint8_t fire_after;
    } rows[] = {{0, 0, FIRE_SECONDARY}, {1, 0, 0}, {0, 1, 0}};
    for (const row& r : rows) {
        me.tool = TOOL_GUN;
        me.fire_input = 0;
        me.toolbar_shown = r.toolbar_shown;
        settings.hold_down_sights = r.hold_down_sights;
        tools_mouse_button(2, true);
        EXPECT_EQ(me.fire_input, r.fire_after);
        tools_mouse_button(2, false);
    }
    settings.hold_down_sights = 0;
    me.toolbar_shown = 0;
    // The last row left the bit clear, so the first press sets it and the second clears it, with
    // no release between them.
    tools_mouse_button(2, true);
    tools_mouse_button(2, true);
    EXPECT_EQ(me.fire_input, 0);  // a second press aims no more
}

// The first thing along the view gives the colour. Damage of 50 scales the block by 0.625, cut to
// whole numbers: 200, 100, 40 become 125, 62, 25. The player at 101.5 hides the block at 102, so
// his block colour is taken instead.
TEST_F(ToolsTest, ThePickedColourIsTheBlockDarkenedByItsDamageAPlayersColourOrTheFog) {
    Player& me = local_player();
    me.tool = TOOL_BLOCK;
    struct row {
        const char* what;
        int damage;
        bool player_in_front;
        float vertical;
        uint8_t rgb[3];
    } rows[] = {{"a whole block", 0, false, LEVEL, {200, 100, 40}},
                {"a damaged block", 50, false, LEVEL, {125, 62, 25}},
                {"a player", 0, true, LEVEL, {9, 8, 7}},
                {"the sky", 0, false, 0.005f, {254, 1, 128}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        net_test::sent().clear();
        world_init();
        world_set_block(102, 3, 100, 200 | 100 << 8 | 40 << 16);
        if (r.damage)
            world_damage_block(102, 3, 100, r.damage, now());
        match.players[1].connected = 0;
        if (r.player_in_front) {
            Player& other = add_player(1, "painter", 1);
            stand(other, 101.5f, 2, 100.5f);
            other.block_color[0] = 9;
            other.block_color[1] = 8;
            other.block_color[2] = 7;
        }
        // Fog is stored as fractions of one, and 254 / 255 has to come back as 254, not be cut to
        // 253 by rounding.
        env.fog[0] = 254 / 255.0f;
        env.fog[1] = 1 / 255.0f;
        env.fog[2] = 128 / 255.0f;
        look(ALONG_X, r.vertical);
        set_now(100);
        tools_pick_colour();
        EXPECT_EQ(me.block_color[0], r.rgb[0]);
        EXPECT_EQ(me.block_color[1], r.rgb[1]);
        EXPECT_EQ(me.block_color[2], r.rgb[2]);
        EXPECT_EQ(me.tool_ready_time, 100);
        EXPECT_EQ(me.toolbar_shown, 1);
        const auto colours = sent_as(PACKET_SET_COLOR, read_PacketSetColor);
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0].player_id, 0);
        EXPECT_EQ(colours[0].color.red, r.rgb[0]);
        EXPECT_EQ(colours[0].color.green, r.rgb[1]);
        EXPECT_EQ(colours[0].color.blue, r.rgb[2]);
    }
    me.tool = TOOL_GUN;  // without the block in hand the key picks nothing
    net_test::sent().clear();
    tools_pick_colour();
    EXPECT_TRUE(net_test::sent().empty());
}

// A quarter second after the stamp the bar stays; at exactly half a second it goes, so the limit
// itself counts as over.
TEST_F(ToolsTest, TheToolBarHidesHalfASecondAfterItWasShown) {
    Player& me = local_player();
    me.toolbar_shown = 1;
    me.toolbar_time = 100;
    set_now(100.25f);
    tools_update();
    EXPECT_EQ(me.toolbar_shown, 1);
    set_now(100.5f);
    tools_update();
    EXPECT_EQ(me.toolbar_shown, 0);
}

}  // namespace
