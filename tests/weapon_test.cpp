/*
 * Checks the weapons from the bottom up: the table and the spread sequence alone, then hit tests
 * and tracers in a small world, then the local and remote guns in a running match. The tests set
 * the clock by hand, call an update or a weapon function, and read the results from the shared
 * match state, the camera, the packets sent and the sounds played. Those are globals, so a loop
 * over rows has to reset whatever the row before it changed. Times are mostly binary fractions of
 * a second, which lets shots and reload steps fall on exact frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/platform.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "game/simulation.h"
#include "game/weapon.h"
#include "media/sound.h"
#include "game/network.h"
#include "tools_fixture.h"
#include "world/world.h"

namespace {

TEST(WeaponTest, TableRows) {
    struct row {
        int weapon, magazine, reserve, pellets, damage;
        float delay;
        const char* name;
    } rows[] = {{WEAPON_RIFLE, 10, 50, 1, 50, 0.5f, "Rifle"},
                {WEAPON_SMG, 30, 120, 1, 34, 0.1f, "SMG"},
                {WEAPON_SHOTGUN, 6, 48, 8, 20, 1.0f, "Shotgun"}};
    for (const row& r : rows) {
        const weapon_info* w = weapon_find(r.weapon);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->magazine, r.magazine);
        EXPECT_EQ(w->reserve, r.reserve);
        EXPECT_EQ(w->pellets, r.pellets);
        EXPECT_EQ(w->block_damage, r.damage);
        EXPECT_EQ(w->delay, r.delay);
        EXPECT_STREQ(w->name, r.name);
    }
    // The literal is a double, and the nearest float differs from it, so this holds only while the
    // table keeps the value in double precision.
    EXPECT_EQ(weapon_table[WEAPON_RIFLE].recoil_vertical, 0.050000001);
    // Ids with no weapon give null, above the known ones as well as below zero.
    EXPECT_EQ(weapon_find(3), nullptr);
    EXPECT_EQ(weapon_find(-1), nullptr);
}

TEST(WeaponTest, TheSpreadSequenceIsTheSameEveryRun) {
    // The sequence is global, so draws made by earlier tests would shift it without this reset.
    weapon_spread_reset();
    // Values in a braced list are evaluated from left to right, so the four draws land in sequence
    // order.
    const std::vector<int> first = {weapon_spread_next(), weapon_spread_next(), weapon_spread_next(),
                                    weapon_spread_next()};
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500}));

    Player p;
    memset(&p, 0, sizeof p);
    p.weapon = WEAPON_SMG;
    // Aiming with the secondary button halves the spread, and crouching while aiming halves it
    // again.
    struct row {
        uint8_t input, fire;
        float factor;
    } rows[] = {{0, 0, 0.012f}, {0, FIRE_SECONDARY, 0.006f}, {INPUT_CROUCH, FIRE_SECONDARY, 0.003f}};
    for (const row& r : rows) {
        p.input_keys = r.input;
        p.fire_input = r.fire;
        weapon_spread_reset();
        float d[3] = {1, 0, 0};
        // Changes the direction in place. Each axis adds the difference of two draws: for the
        // first row (41 - 18467) / 16383 is -1.125, times 0.012 is -0.0135, so d[0] ends near
        // 0.9865. The result is not brought back to length one.
        weapon_spread(p, d);
        // The pairs (41, 18467), (6334, 26500), ... of the sequence above.
        EXPECT_FLOAT_EQ(d[0], 1 + r.factor * (41 - 18467) / 16383.0f);
        EXPECT_FLOAT_EQ(d[1], r.factor * (6334 - 26500) / 16383.0f);
    }
    p.weapon = 7;  // an id from the network that no weapon has: no spread, no crash
    float d[3] = {1, 0, 0};
    weapon_spread(p, d);
    EXPECT_EQ(d[0], 1);
}

// Gives hit tests and tracers an empty match, a clock the test moves by hand and a sound backend
// that counts impact sounds. The hooks capture nothing, which is why the clock and the counter are
// static members.
class HitTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_init();
        match = {};
        
        // Both statics outlive a test, so each test has to start by setting them again.
        now = 50;
        platform_backend clock;
        clock.now = [] { return static_cast<double>(now); };
        platform_set_backend(clock);
        impacts = 0;
        sound_backend b = {};
        b.source_start = [](sound_sample s, const sound_source_params&) -> uint32_t {
            impacts += s == SOUND_IMPACT;
            return 1;
        };
        sound_set_backend(b);
        sound.enabled = 1;
    }
    void TearDown() override {
        // Sound is shut down while its backend is still installed. The empty backends then keep
        // later tests off this fixture's clock and counter.
        sound_shutdown();
        sound_set_backend({});
        platform_set_backend({});
    }
    // A player whose eye is at (x, 30, z), looking along +x.
    void stand(int id, float x, float z) {
        Player& p = match.players[id];
        // Both flags are set because a slot in the player table counts only while its player is
        // connected and alive.
        p.connected = p.alive = 1;
        p.team = 0;
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = 30;
        p.pos[2] = p.eye[2] = z;
        p.orientation[0] = p.view_smoothed[0] = 1;
        p.orientation[1] = p.orientation[2] = p.view_smoothed[1] = p.view_smoothed[2] = 0;
    }
    static inline double now;
    static inline int impacts;
};

TEST_F(HitTest, ANearerPlayerReplacesTheBlockAndTheShooterIsSkipped) {
    world_set_block(120, 30, 100, 0x00FF00u);
    stand(1, 110, 100);
    const float origin[3] = {100, 30.4f, 100}, along_x[3] = {1, 0, 0};
    // The id before the time is the shooter, whose own body is skipped; -1 skips nobody. Player 1
    // at x 110 is nearer than the block at x 120.
    hit_result r = hit_test_combined(match.players, hit_world_map(), origin, along_x, 128, -1, now);
    EXPECT_EQ(r.kind, HIT_PLAYER);
    EXPECT_EQ(r.player, 1);
    EXPECT_EQ(r.part, PART_TORSO);
    // The same ray fired by player 1 passes through that player and reaches the block face 20
    // units away.
    r = hit_test_combined(match.players, hit_world_map(), origin, along_x, 128, 1, now);
    EXPECT_EQ(r.kind, HIT_BLOCK);
    EXPECT_EQ(r.block, (world_cell{120, 30, 100}));
    EXPECT_NEAR(r.distance, 20, 1e-4f);
    match.players[1].alive = 0;  // the dead stop bullets no more
    EXPECT_EQ(hit_test_combined(match.players, hit_world_map(), origin, along_x, 128, -1, now).kind, HIT_BLOCK);
    stand(2, 130, 100);  // behind the block
    EXPECT_EQ(hit_test_combined(match.players, hit_world_map(), origin, along_x, 128, -1, now).kind, HIT_BLOCK);
    // Five units end before anything in the ray's way, so even the block is out of reach.
    const float short_range = 5;
    EXPECT_EQ(hit_test_combined(match.players, hit_world_map(), origin, along_x, short_range, -1, now).kind, HIT_NOTHING);
}

TEST_F(HitTest, TracersEndAtTheirHitWithASoundOrSilentlyAfterHalfASecond) {
    world_set_block(120, 30, 100, 0x00FF00u);
    const float origin[3] = {100, 30.5f, 100};
    const float towards_block[3] = {8, 0, 0}, upwards[3] = {0, 8, 0};
    tracer_add(WEAPON_RIFLE, origin, towards_block);
    tracer_add(WEAPON_SMG, origin, upwards);
    ASSERT_EQ(match.tracers.count, 2u);
    // The tracer starts a quarter of its direction vector ahead of the origin: 100 + 8 / 4 = 102.
    EXPECT_EQ(match.tracers.data[0].start[0], 102);
    EXPECT_EQ(match.tracers.data[0].hit.kind, HIT_BLOCK);
    EXPECT_EQ(match.tracers.data[1].hit.kind, HIT_NOTHING);
    const float step = 1 / 60.0f;
    int ticks = 0;
    // A step covers 256 / 60 = 4.27 units: four steps make 17.1, five make 21.3, more than the 18
    // to go. The limit of 60 ends the loop if the tracer never goes.
    while (match.tracers.count == 2 && ticks < 60) {
        tracers_update(step);
        now += step;
        ticks++;
    }
    // 18 units to go at 8 x 32 units per second: past the block after the fifth tick, and
    // gone at the sixth.
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(impacts, 1);
    // The finished tracer was taken out, so the one fired upwards has moved to the front of the
    // list.
    EXPECT_EQ(match.tracers.data[0].weapon, WEAPON_SMG);
    now += TRACER_LIFETIME;
    tracers_update(step);
    EXPECT_EQ(match.tracers.count, 0u);
    EXPECT_EQ(impacts, 1);  // the tracer that hit nothing goes quietly
}

// ---- The local gun ---------------------------------------------------------------------

using WeaponLocalTest = ToolsFixture;

// Runs tools_update every `frame` seconds from now to `until` (exclusive) with the trigger
// held, and gives the times of the shots.
std::vector<float> hold_trigger(float frame, float until) {
    // A shot is recognised by a change in the ammo count, so this must not run across a reload or
    // a server update of the counters.
    std::vector<float> shots;
    Player& me = local_player();
    // The trigger stays held after the return, and the clock stays at the last frame, where a
    // following call starts again.
    me.fire_input |= FIRE_PRIMARY;
    for (float t = ToolsFixture::now(); t < until; t += frame) {
        ToolsFixture::set_now(t);
        const uint8_t before = match.local.ammo;
        tools_update();
        if (match.local.ammo != before)
            shots.push_back(t);
    }
    return shots;
}

TEST_F(WeaponLocalTest, ShotsComeNoSoonerThanTheWeaponsDelayAndStopWithAnEmptyMagazine) {
    struct row {
        uint8_t weapon, ammo;
        float delay;
        // The SMG's 0.1 s first passes on the seventh frame, 7 / 64 = 0.109 s. Its shots fall on
        // frames 0, 7, up to 189 of 192, which makes 28. The rifle's half second is exactly 32
        // frames, giving 6 shots.
        size_t shots;  // in 3 s at 64 frames a second, or fewer when the magazine runs dry
    } rows[] = {{WEAPON_RIFLE, 10, 0.5f, 6},
                {WEAPON_SMG, 30, 0.1f, 28},
                {WEAPON_SMG, 12, 0.1f, 12},
                {WEAPON_SHOTGUN, 6, 1.0f, 3},
                {WEAPON_RIFLE, 0, 0.5f, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "weapon " << int(r.weapon) << " ammo " << int(r.ammo));
        Player& me = local_player();
        me.weapon = r.weapon;
        me.tool_ready_time = 0;
        match.local.ammo = r.ammo;
        // Every row goes back to 100 s, so tool and gun state stamped with later times has to be
        // cleared first.
        match.tools_local = {}, match.weapon_local = {};
        set_now(100);
        const std::vector<float> shots = hold_trigger(1 / 64.0f, 103);
        ASSERT_EQ(shots.size(), r.shots);
        for (size_t i = 1; i < shots.size(); i++) {
            EXPECT_GE(shots[i] - shots[i - 1], r.delay);
            // A shot may come late by the rest of a frame; two frames late is a failure.
            EXPECT_LT(shots[i] - shots[i - 1], r.delay + 1 / 32.0f);  // as soon as allowed
        }
        EXPECT_EQ(match.local.ammo, r.ammo - r.shots);
        if (!shots.empty()) {
            EXPECT_EQ(me.last_shot, shots.back());
        }
    }
}

TEST_F(WeaponLocalTest, ATriggerHeldRightAfterATakeOrAMenuDoesNotFire) {
    Player& me = local_player();
    match.local.ammo = 10;
    set_now(100);
    // Taking the gun starts a wait even though no shot came before it. The first call ends one
    // frame short of the half second, and the second call gets exactly one shot.
    me.tool_ready_time = 100;  // just switched to the gun
    EXPECT_TRUE(hold_trigger(1 / 64.0f, 100.5f).empty());
    EXPECT_EQ(hold_trigger(1 / 64.0f, 100.6f).size(), 1u);
    input.selection_menu = 2;
    // By now the delay since the last shot is long over, so only the open menu can hold the gun
    // back.
    set_now(102);
    EXPECT_TRUE(hold_trigger(1 / 64.0f, 103).empty());
}

TEST_F(WeaponLocalTest, ReloadsMoveTheRoundsAtTheirPace) {
    struct step {
        float after;  // seconds since the reload key
        int ammo, reserve;
        bool reloading;
    };
    struct row {
        uint8_t weapon, ammo, reserve;
        std::vector<step> steps;
        // A shotgun loads one shell each half second with a sound for each and cocks once at the
        // end. The other two move all their rounds after 2.5 s with one sound.
        int reload_sounds, cocks;
    } rows[] = {
        {WEAPON_SHOTGUN,
         2,
         48,
         {{0.25f, 2, 48, true}, {0.5f, 3, 47, true}, {1.5f, 5, 45, true}, {2, 6, 44, false}},
         4,
         1},
        {WEAPON_SHOTGUN, 2, 2, {{0.5f, 3, 1, true}, {1, 4, 0, false}, {3, 4, 0, false}}, 2, 1},
        {WEAPON_SMG, 25, 3, {{2.25f, 25, 3, true}, {2.5f, 28, 0, false}}, 1, 0},
        {WEAPON_RIFLE, 3, 50, {{2.5f, 10, 43, false}}, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "weapon " << int(r.weapon) << " " << int(r.ammo) << "+" << int(r.reserve));
        sounds.clear();
        net_test::sent().clear();
        Player& me = local_player();
        me.weapon = r.weapon;
        match.local.ammo = r.ammo;
        match.local.ammo_reserve = r.reserve;
        match.local.reloading = 0;
        set_now(100);
        weapon_reload();
        // The reload starts at once, but no round moves yet.
        ASSERT_EQ(match.local.reloading, 1);
        const auto reloads = sent_as(PACKET_WEAPON_RELOAD, read_PacketWeaponReload);
        // The reload is announced once, at its start, with the counters as they were before any
        // round moved.
        ASSERT_EQ(reloads.size(), 1u);
        EXPECT_EQ(reloads[0].ammo, r.ammo);
        EXPECT_EQ(reloads[0].reserve, r.reserve);
        float t = 100;
        for (const step& s : r.steps) {
            // The time runs on from one step to the next. Quarter seconds are exact in a float, so
            // the frame at the step's own time is included.
            for (; t <= 100 + s.after; t += 0.25f) {
                set_now(t);
                tools_update();
            }
            EXPECT_EQ(match.local.ammo, s.ammo) << "after " << s.after;
            EXPECT_EQ(match.local.ammo_reserve, s.reserve) << "after " << s.after;
            EXPECT_EQ(match.local.reloading != 0, s.reloading) << "after " << s.after;
        }
        EXPECT_EQ(played(weapon_table[r.weapon].reload_sound), r.reload_sounds);
        EXPECT_EQ(played(SOUND_COCK), r.cocks);
    }
}

TEST_F(WeaponLocalTest, AShellMovesOnlyWhileThereIsOneAndRoomForIt) {
    // The server's counters may arrive in the middle of a shotgun reload.
    struct row {
        // The first row leaves no room in the six-round magazine, the second no shell in reserve.
        // Either must end the reload.
        uint8_t ammo, reserve;  // what the packet says after the first shell
    } rows[] = {{6, 40}, {3, 0}};
    for (const row& r : rows) {
        Player& me = local_player();
        me.weapon = WEAPON_SHOTGUN;
        match.local.ammo = 2;
        match.local.ammo_reserve = 48;
        match.local.reloading = 0;
        set_now(100);
        weapon_reload();
        set_now(100.5f);
        tools_update();
        ASSERT_EQ(match.local.ammo, 3);
        // Arrives between the first shell and the second, which is due at 101 s. That shell must
        // neither overfill the magazine nor be taken from an empty reserve.
        net_test::deliver(PACKET_WEAPON_RELOAD, PacketWeaponReload{0, r.ammo, r.reserve}, write_PacketWeaponReload);
        set_now(101);
        tools_update();
        EXPECT_EQ(match.local.ammo, r.ammo);
        EXPECT_EQ(match.local.ammo_reserve, r.reserve);
        EXPECT_EQ(match.local.reloading, 0);
    }
}

TEST_F(WeaponLocalTest, TheReloadKeyNeedsRoomAndReserve) {
    struct row {
        uint8_t tool, weapon, ammo, reserve;
        int reloading;
        bool starts;
    } rows[] = {{TOOL_GUN, WEAPON_RIFLE, 10, 50, 0, false},
                {TOOL_GUN, WEAPON_RIFLE, 4, 0, 0, false},
                {TOOL_SPADE, WEAPON_RIFLE, 4, 50, 0, false},
                {TOOL_GUN, WEAPON_RIFLE, 4, 50, 1, false},
                {TOOL_GUN, 7, 0, 50, 0, false},
                {TOOL_GUN, WEAPON_SMG, 29, 50, 0, true}};
    for (const row& r : rows) {
        Player& me = local_player();
        me.tool = r.tool;
        me.weapon = r.weapon;
        match.local.ammo = r.ammo;
        match.local.ammo_reserve = r.reserve;
        match.local.reloading = r.reloading;
        net_test::sent().clear();
        weapon_reload();
        EXPECT_EQ(net_test::sent_with_id(PACKET_WEAPON_RELOAD).size(), r.starts ? 1u : 0u);
        // A refused key leaves the flag as it was, so a reload in progress goes on.
        EXPECT_EQ(match.local.reloading, r.starts ? 1 : r.reloading);
    }
}

TEST_F(WeaponLocalTest, AShotgunShotIsEightPelletsButOneCasingSoundAndRecoil) {
    Player& me = local_player();
    me.weapon = WEAPON_SHOTGUN;
    me.fire_input = FIRE_PRIMARY;
    Player& target = add_player(1, "target", 1);
    stand(target, 104, 2, 100.5f);
    // Stands behind the target in the line of fire, so a pellet that misses the player ends in the
    // block.
    world_set_block(110, 3, 100, 0x336699u);
    const float vertical = camera.rot_y;
    weapon_shoot();

    const auto orientations = sent_as(PACKET_ORIENTATION_DATA, read_PacketOrientationData);
    // Every pellet sends its own orientation, and all eight carry the same aim; the spread does
    // not show in them.
    ASSERT_EQ(orientations.size(), 8u);
    for (const auto& o : orientations) {
        EXPECT_EQ(o.dir[0], 1);  // unspread, in map orientation
        EXPECT_EQ(o.dir[1], 0);
        EXPECT_EQ(o.dir[2], 0);
    }
    const auto inputs = sent_as(PACKET_WEAPON_INPUT, read_PacketWeaponInput);
    ASSERT_EQ(inputs.size(), 1u);  // the fire bits changed once
    EXPECT_EQ(inputs[0].input, FIRE_PRIMARY);
    // The weapon input goes before the first orientation.
    ASSERT_GE(net_test::sent().size(), 2u);
    // The first byte of a packet is its id.
    EXPECT_EQ(net_test::sent()[0][0], PACKET_WEAPON_INPUT);
    const auto hits = sent_as(PACKET_HIT, read_PacketHit);
    // How many pellets reach the target depends on where the spread sequence stands, so the counts
    // below are built from this number.
    EXPECT_GE(hits.size(), 1u);
    EXPECT_LE(hits.size(), 8u);
    for (const auto& h : hits) {
        EXPECT_EQ(h.target_id, 1);
        EXPECT_LE(h.hit_type, 3);
    }
    EXPECT_EQ(match.tracers.count, 8u);
    EXPECT_EQ(particles_of_kind(WEAPON_SHOTGUN), 1);  // one casing
    // A player hit makes eight cubes and a block hit four. With five hits that is 5 x 8 + 3 x 4 =
    // 52.
    EXPECT_EQ(particles_of_kind(PARTICLE_CUBE),
              static_cast<int>(hits.size()) * 8 + (8 - static_cast<int>(hits.size())) * 4);
    EXPECT_EQ(played(SOUND_SHOTGUNSHOOT), 1);
    // Each player hit plays one sound, either of the two.
    EXPECT_EQ(played(SOUND_HITPLAYER) + played(SOUND_WHACK), static_cast<int>(hits.size()));
    // One kick for the whole shot; a kick for each pellet would turn the view by 0.8.
    EXPECT_FLOAT_EQ(camera.rot_y, static_cast<float>(vertical - 0.1));
    // Each pellet drew six values from the spread sequence: 48 in all.
    weapon_spread_reset();
    for (int i = 0; i < 48; i++)
        weapon_spread_next();
    const int next = weapon_spread_next();
    weapon_spread_reset();
    for (int i = 0; i < 48; i++)
        weapon_spread_next();
    EXPECT_EQ(weapon_spread_next(), next);
}

// Frames as the main loop runs them: the tools (and so the shots), then the network's
// per-frame sends. What a shot announced is not announced again by the frame's sends.
TEST_F(WeaponLocalTest, AHeldTriggerIsAnnouncedOnceAndAShotsAimIsNotSentAgain) {
    Player& me = local_player();
    match.local.ammo = 10;
    match.local.ammo_reserve = 50;
    connection.logged_in = 1;
    auto frame = [](float t) {
        set_now(t);
        tools_update();
        network_update();
    };
    frame(100);  // the first frame announces the tool, the place and the view
    ASSERT_EQ(net_test::sent_with_id(PACKET_ORIENTATION_DATA).size(), 1u);
    net_test::sent().clear();

    // The view turned by 0.05 rad and the trigger pressed in the same frame: the shot sends
    // the trigger and the new view, which leaves nothing for the frame's own sends.
    me.orientation[0] = cosf(0.05f);
    me.orientation[2] = sinf(0.05f);
    me.fire_input = FIRE_PRIMARY;
    frame(100.1f);
    std::vector<uint8_t> ids;
    for (const auto& packet : net_test::sent())
        ids.push_back(packet[0]);
    // Compares the whole list, so an extra packet or a changed order fails too.
    EXPECT_EQ(ids, (std::vector<uint8_t>{PACKET_WEAPON_INPUT, PACKET_ORIENTATION_DATA}));
    // Held through a second shot half a second later, then released.
    for (float t = 100.2f; t < 100.75f; t += 0.05f)
        frame(t);
    // The second shot fell half a second after the one at 100.1 s. A third would be due near 101.1
    // s, after this release.
    me.fire_input = 0;
    frame(100.8f);
    frame(100.9f);

    const auto inputs = sent_as(PACKET_WEAPON_INPUT, read_PacketWeaponInput);
    // One packet for the press and one for the release; the held frames between them add none.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].input, FIRE_PRIMARY);
    EXPECT_EQ(inputs[1].input, 0);
    EXPECT_EQ(match.local.ammo, 8);
    EXPECT_EQ(net_test::sent_with_id(PACKET_ORIENTATION_DATA).size(), 2u) << "one for each shot";
    // The next turn is measured from the aim the last shot sent.
    me.orientation[0] = cosf(0.056f);
    // From the 0.05 rad last sent this is 0.006 rad, about 0.34 degrees.
    me.orientation[2] = sinf(0.056f);
    frame(101);
    EXPECT_EQ(net_test::sent_with_id(PACKET_ORIENTATION_DATA).size(), 2u) << "less than half a degree";
    // 0.01 rad from the last aim sent is 0.57 degrees and goes out. Measured from the previous
    // frame it would be 0.23 and stay unsent, so small turns must add up.
    me.orientation[0] = cosf(0.06f);
    me.orientation[2] = sinf(0.06f);
    frame(101.1f);
    EXPECT_EQ(net_test::sent_with_id(PACKET_ORIENTATION_DATA).size(), 3u);
}

// A slow frame can take in a whole click, press and release: the frame still fires once.
TEST_F(WeaponLocalTest, AClickQuickerThanAFrameFiresOneShot) {
    match.local.ammo = 10;
    match.local.ammo_reserve = 50;
    auto frame = [](float t) {
        set_now(t);
        // The control step goes first, because the tools act on the trigger it has just written.
        simulation_local_control();  // the control step reads the buttons into the trigger
        tools_frame();
    };
    frame(100);
    ASSERT_EQ(match.local.ammo, 10);
    // Press and release both arrive before the next frame, so by then the button itself is up
    // again and the click has to be remembered.
    tools_mouse_button(0, true);
    tools_mouse_button(0, false);
    frame(100.25f);
    EXPECT_EQ(match.local.ammo, 9) << "the click fired";
    EXPECT_EQ(local_player().fire_input & FIRE_PRIMARY, FIRE_PRIMARY) << "and was announced as a press";
    // Runs far beyond the delay between shots, so a click that was not used up would fire again
    // here.
    for (float t = 100.5f; t < 102; t += 0.25f)
        frame(t);
    EXPECT_EQ(match.local.ammo, 9) << "once";
    EXPECT_EQ(local_player().fire_input & FIRE_PRIMARY, 0);
}

TEST_F(WeaponLocalTest, ABulletIntoTheBottomLevelHitsNothingAndOneIntoABlockChipsIt) {
    struct row {
        const char* what;
        // The angle counts from straight up: 3.14 looks down and a quarter turn looks level.
        float vertical;
        bool damaged;
    } rows[] = {{"the bottom level", 3.14f, false}, {"a block", static_cast<float>(M_PI / 2), true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        match.grenades = {}, match.particles = {}, match.tracers = {};
        // A new world also drops the block damage of the row before.
        world_init();
        world_set_block(110, 3, 100, 0x336699u);
        Player& me = local_player();
        me.fire_input = FIRE_PRIMARY;
        // Straight down or straight ahead, as the camera looks.
        me.orientation[0] = std::sin(r.vertical);
        me.orientation[1] = std::cos(r.vertical);
        me.orientation[2] = 0;
        weapon_shoot();
        EXPECT_EQ(world_damage_get(110, 3, 100) != nullptr, r.damaged);
        EXPECT_EQ(world_damage_get(100, 0, 100), nullptr);
        EXPECT_EQ(particles_of_kind(PARTICLE_CUBE), r.damaged ? 4 : 0);
        // A tracer is added for every bullet, whether it hits something or not.
        EXPECT_EQ(match.tracers.count, 1u);
    }
    // Only the last row's damage is left, one rifle bullet's 50. That row must be one that damages
    // the block, or the pointer here would be null.
    EXPECT_EQ(world_damage_get(110, 3, 100)->damage, 50);
}

TEST_F(WeaponLocalTest, AnEmptyMagazineClicksAndAsksForAReload) {
    Player& me = local_player();
    match.local.ammo = 1;
    set_now(100);
    me.tool_ready_time = 0;
    // Two seconds would allow more shots, but the single round is gone after the first.
    EXPECT_EQ(hold_trigger(1 / 64.0f, 102).size(), 1u);
    EXPECT_EQ(match.local.ammo, 0);
    tools_mouse_button(0, true);
    // The empty click belongs to the press: the frames held on an empty magazine above played
    // none.
    EXPECT_EQ(played(SOUND_EMPTY), 1);
    EXPECT_STREQ(match.message_centre.text, "RELOAD");
    EXPECT_EQ(match.message_centre.color, COLOR_RED);
    EXPECT_FLOAT_EQ(match.message_centre.duration, 0.4f);
    // The press is stamped with its time although no bullet left.
    EXPECT_EQ(me.primary_time, now());
}

TEST_F(WeaponLocalTest, APrimaryPressCutsAShotgunReloadShort) {
    Player& me = local_player();
    me.weapon = WEAPON_SHOTGUN;
    match.local.ammo = 2;
    match.local.ammo_reserve = 10;
    set_now(100);
    weapon_reload();
    set_now(100.25f);
    tools_update();
    // An update during a reload moves the ready time up to the present, so the gun cannot fire
    // before the reload ends.
    EXPECT_EQ(me.tool_ready_time, 100.25f);  // the gun waits while reloading
    tools_mouse_button(0, true);
    EXPECT_EQ(match.local.reloading, 0);
    // Clearing the ready time lets the very next update fire instead of starting another wait.
    EXPECT_EQ(me.tool_ready_time, 0);
    EXPECT_EQ(me.use_time, 0);
    EXPECT_EQ(me.toolbar_shown, 0);
    me.fire_input = FIRE_PRIMARY;
    tools_update();
    // The press came before the first shell was due at 100.5 s, so 2 rounds less one shot leave 1.
    EXPECT_EQ(match.local.ammo, 1);  // fired at once
    EXPECT_EQ(played(SOUND_EMPTY), 0);
}

TEST_F(WeaponLocalTest, RecoilGrowsOnTheMoveAndInTheAirAndShrinksCrouching) {
    struct row {
        uint8_t keys, fire, airborne;
        double factor;
    } rows[] = {{0, 0, 0, 1},           {INPUT_FORWARD, 0, 0, 2}, {INPUT_LEFT, FIRE_SECONDARY, 0, 1},
                {0, 0, 1, 2},           {INPUT_RIGHT, 0, 1, 4},   {INPUT_CROUCH, 0, 0, 0.5},
                {INPUT_CROUCH, 0, 1, 2}};
    set_now(100);  // 100000 ms: (160 - 255.5) x factor, bit 9 set so not negated
    for (const row& r : rows) {
        Player& me = local_player();
        me.input_keys = r.keys;
        me.fire_input = r.fire;
        me.airborne = r.airborne;
        // Recoil adds to the current view, so each row has to start from the same one.
        look(1, 1.5f);
        weapon_recoil(me, weapon_table[WEAPON_RIFLE], now());
        EXPECT_FLOAT_EQ(camera.rot_y, static_cast<float>(1.5f - 0.050000001 * r.factor));
        // The 160 is the low nine bits of the time, as 100000 = 195 x 512 + 160, and the odd 195
        // means bit 9 is set. Factor 1 turns the view by -95.5 x 0.0001 = -0.00955 rad.
        EXPECT_FLOAT_EQ(camera.rot_x, static_cast<float>(1 + (160 - 255.5) * 0.0001 * r.factor));
    }
}

TEST_F(WeaponLocalTest, RecoilKeepsTheViewBetweenStraightUpAndDownAndWrapsSideways) {
    Player& me = local_player();
    me.input_keys = INPUT_FORWARD;
    // Moving and airborne together give factor 4, so a kick takes 0.4 off the vertical angle and
    // the first one already passes the upper limit from 0.2.
    me.airborne = 1;
    set_now(100);
    look(0.005f, 0.2f);
    for (int i = 0; i < 20; i++) {
        weapon_recoil(me, weapon_table[WEAPON_SHOTGUN], now());
        EXPECT_GE(camera.rot_y, 0.005f);
        EXPECT_LE(camera.rot_y, 3.14f);
        // Starting at 0.005, a kick to the negative side has to come back in just below a full
        // turn.
        EXPECT_GE(camera.rot_x, 0);
        EXPECT_LT(camera.rot_x, 6.283f);
    }
    EXPECT_EQ(camera.rot_y, 0.005f);
    // 100500 is 196 x 512 + 148, and the even 196 leaves bit 9 clear. The kick of 148 - 255.5 is
    // negated and pushes 6.28 over the full turn to a small angle.
    set_now(100.5f);  // 100500 ms: bit 9 clear, so the kick turns the other way
    look(6.28f, 3.14f);
    weapon_recoil(me, weapon_table[WEAPON_SHOTGUN], now());
    EXPECT_LT(camera.rot_x, 0.1f);
    EXPECT_LE(camera.rot_y, 3.14f);
}

TEST_F(WeaponLocalTest, RecoilWithAnOrientationLongerThanOneLeavesTheViewANumber) {
    Player& me = local_player();
    me.orientation[0] = 0;
    // In a unit vector the level part is the root of 1 - y x y, which here would be the root of
    // -3. The sideways kick has to drop out, because a view that is not a number would not recover
    // with later shots.
    me.orientation[1] = 2;  // as a server may send it
    me.orientation[2] = 0;
    set_now(100);
    look(1, 1.5f);
    weapon_recoil(me, weapon_table[WEAPON_RIFLE], now());
    EXPECT_EQ(camera.rot_x, 1);
    EXPECT_TRUE(std::isfinite(camera.rot_y));
}

TEST_F(WeaponLocalTest, AnUnknownWeaponIdIsNoGun) {
    Player& me = local_player();
    me.weapon = 9;
    me.tool_ready_time = 0;
    match.local.ammo = 5;
    set_now(100);
    hold_trigger(1 / 64.0f, 101);
    // Called directly as well, so the shot itself must refuse the id even when nothing before it
    // does.
    weapon_shoot();
    Player& other = add_player(1, "other", 0, 200);
    other.tool = TOOL_GUN;
    other.fire_input = FIRE_PRIMARY;
    // The remote player has ammo, a gun and the trigger down, so only the weapon id 200 can
    // prevent the shot.
    other.ammo = 5;
    remote_fire(1);
    EXPECT_EQ(match.local.ammo, 5);
    EXPECT_EQ(other.ammo, 5);
    EXPECT_EQ(match.tracers.count, 0u);
    EXPECT_EQ(match.particles.count, 0u);
    EXPECT_TRUE(net_test::sent().empty());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(WeaponLocalTest, RemoteFireShowsShotsWithoutSendingOrDamaging) {
    Player& other = add_player(1, "other", 1, WEAPON_RIFLE);
    stand(other, 100.5f, 2, 104.5f);
    other.tool = TOOL_GUN;
    other.fire_input = FIRE_PRIMARY;
    other.ammo = 2;
    other.last_shot = 0;
    world_set_block(110, 3, 104, 0x0000FFu);
    struct step {
        float at;
        int ammo;
        // Shots come at 100 and 100.75. The step at 100.25 is inside the rifle's half second, and
        // at 102 the two rounds are used up.
        uint32_t tracers;
    } steps[] = {{100, 1, 1}, {100.25f, 1, 1}, {100.75f, 0, 2}, {102, 0, 2}};
    for (const step& s : steps) {
        set_now(s.at);
        remote_fire(1);
        EXPECT_EQ(other.ammo, s.ammo) << s.at;
        EXPECT_EQ(match.tracers.count, s.tracers) << s.at;
    }
    EXPECT_EQ(played(SOUND_SEMISHOOT), 2);
    EXPECT_EQ(particles_of_kind(WEAPON_RIFLE), 2);   // casings
    EXPECT_EQ(particles_of_kind(PARTICLE_CUBE), 8);  // debris of two block hits
    EXPECT_TRUE(net_test::sent().empty());
    // The debris is for show: a remote shot leaves the block's damage record untouched, as well as
    // sending nothing.
    EXPECT_EQ(world_damage_get(110, 3, 104), nullptr);
    remote_fire(0);  // the local player never fires through here
    EXPECT_EQ(match.tracers.count, 2u);
}

TEST_F(WeaponLocalTest, ADestroyRequestNeedsFullDamageFiveSecondsAfterTheLastAndAHeightAboveOne) {
    struct row {
        world_cell cell;
        int amount;
        // At 50 a hit the block is due on the second, at 100.5. The hits at 101 and 105 fall
        // within five seconds of that request, and 105.6 is past it. At 34 a hit it takes three,
        // since 68 is too little and 102 enough.
        std::vector<float> hits;
        std::vector<bool> sent;
    } rows[] = {
        {{120, 5, 120}, 50, {100, 100.5f, 101, 105, 105.6f}, {false, true, false, false, true}},
        {{121, 5, 120}, 34, {100, 101, 102, 103}, {false, false, true, false}},
        {{122, 1, 120}, 50, {100, 101, 102}, {false, false, false}},
        {{123, 2, 120}, 100, {100}, {true}},
    };
    for (const row& r : rows) {
        // Each row has its own cell and starts again at 100 s, so both the damage and the
        // five-second wait must be kept for each block separately.
        for (size_t i = 0; i < r.hits.size(); i++) {
            net_test::sent().clear();
            EXPECT_EQ(weapon_damage_block(r.cell, r.amount, r.hits[i]), r.sent[i]) << i;
            const auto actions = sent_as(PACKET_BLOCK_ACTION, read_PacketBlockAction);
            ASSERT_EQ(actions.size(), r.sent[i] ? 1u : 0u);
            if (r.sent[i]) {
                EXPECT_EQ(actions[0].action, 1);
                EXPECT_EQ(actions[0].pos[0], r.cell.x);
                // The packet's axes differ from the world's: its second is the world's z, and its
                // third counts height downwards, so y 5 is sent as 58.
                EXPECT_EQ(actions[0].pos[1], r.cell.z);
                EXPECT_EQ(actions[0].pos[2], 63 - r.cell.y);
            }
        }
    }
}

}  // namespace
