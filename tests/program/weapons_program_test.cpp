// The real client's tools against the scripted server: the rifle held down (announced shots,
// half a second apart, that end in a destroy request), a shot at a player standing in front
// (the hit packet with the body part of the hit test), the reload on the key's release, a
// block built on the ground, a grenade held and thrown, what an explosion looks like, and
// the tracers and casings of another player's fire.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "game/match.h"
#include "game/player.h"
#include "game/weapon.h"
#include "harness.h"
#include "peer.h"
#include "peer_game.h"
#include "world/map.h"
#include "world/world.h"

namespace {

constexpr uint8_t ID_HIT = 5, ID_GRENADE = 6, ID_BLOCK_ACTION = 13, ID_WEAPON_RELOAD = 28;

struct vec3 {
    float x, y, z;
};

vec3 read_vec(peer_reader& r) {
    vec3 v;
    v.x = r.f32();
    v.y = r.f32();
    v.z = r.f32();
    return v;
}

struct WeaponsProgramTest : peer_game_fixture {
    void xdo(const std::string& args) { harness_xdotool(x.display, args); }
    // Starts the server and the client on `map_name`, joins the first team with the rifle
    // and has the server create the local player (id 0) at `spawn` (map coordinates), facing
    // +x as the first team does. Gives the index of the first packet after the creation.
    size_t join(const char* map_name, const float spawn[3]) {
        EXPECT_TRUE(peer_read_file(client.dir + "/maps/" + map_name, map));
        launch();
        if (HasFailure())
            return 0;
        join_until_state();
        if (HasFailure())
            return 0;
        choose("1", "1");
        const size_t from = create_local(0, spawn);
        peer_packet tool{};
        EXPECT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 20, &tool, from)) << log();
        // Landed, and ready: the gun is usable half a second after it came to hand.
        EXPECT_TRUE(wait_quiet(ID_POSITION, from, 1.0)) << log();
        EXPECT_TRUE(harness_wait_for([&] { return peer_time(peer) > tool.time + 0.6; }, 5));
        return from;
    }
    std::vector<peer_packet> packets_of(uint8_t id, size_t from) {
        std::vector<peer_packet> out;
        for (peer_packet& p : peer_packets(peer, from))
            if (p.id == id)
                out.push_back(std::move(p));
        return out;
    }
    // Holds the left button for `seconds`.
    void hold_left(double seconds) {
        xdo("mousedown 1");
        pause(seconds);
        xdo("mouseup 1");
    }
};

// Count of the pixels within `radius` of the picture's centre, outside the crosshair's
// square, for which `test` holds.
template <typename F>
int count_near_centre(const harness_image& image, int radius, F test) {
    const int cx = static_cast<int>(image.width) / 2, cy = static_cast<int>(image.height) / 2;
    int n = 0;
    for (int y = cy - radius; y < cy + radius; y++)
        for (int x = cx - radius; x < cx + radius; x++) {
            if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height))
                continue;
            if (std::abs(x - cx) <= 10 && std::abs(y - cy) <= 10)
                continue;
            const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            n += test(p[0], p[1], p[2]);
        }
    return n;
}

}  // namespace

TEST_F(WeaponsProgramTest, HeldRifleFiresAnnouncedShotsHalfASecondApartAndBreaksTheBlock) {
    // On the bridge map, facing the second pillar eight blocks away.
    const float spawn[3] = {256.5f, 256.5f, 62};
    const size_t from = join("bridge.vxl", spawn);
    ASSERT_FALSE(HasFailure());
    // Held until the block breaks: with the recoil lifting the aim, some shots go into the
    // next block up, so it takes two hits or a few more.
    xdo("mousedown 1");
    const bool broke = peer_wait_packet(peer, ID_BLOCK_ACTION, 10, nullptr, from);
    xdo("mouseup 1");
    ASSERT_TRUE(broke) << log();
    // Up to the release's announcement.
    EXPECT_TRUE(harness_wait_for(
        [&] {
            for (const peer_packet& p : packets_of(ID_WEAPON_INPUT, from))
                if (p.payload == std::vector<uint8_t>{0, 0})
                    return true;
            return false;
        },
        10))
        << log();

    const auto all = peer_packets(peer, from);
    // The pressed trigger is announced before any shot's orientation, the released one after.
    size_t pressed = all.size(), released = all.size();
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].id != ID_WEAPON_INPUT)
            continue;
        if (pressed == all.size() && all[i].payload == std::vector<uint8_t>{0, 1})
            pressed = i;
        else if (pressed < all.size() && all[i].payload == std::vector<uint8_t>{0, 0}) {
            released = i;
            break;
        }
    }
    ASSERT_LT(pressed, all.size()) << "no weapon input with the primary bit";
    ASSERT_LT(released, all.size()) << "no weapon input for the release";
    // Each change goes out once: nothing in between, though every shot checks the trigger.
    for (size_t i = pressed + 1; i < released; i++)
        EXPECT_NE(all[i].id, ID_WEAPON_INPUT) << "packet " << i << " repeats the press";

    // The destroy request: action 1 for a cell of the pillar above the two ground levels.
    const auto actions = packets_of(ID_BLOCK_ACTION, from);
    ASSERT_GE(actions.size(), 1u);
    peer_reader r{actions[0].payload};
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(static_cast<int32_t>(r.u32()), 264);
    EXPECT_EQ(static_cast<int32_t>(r.u32()), 256);
    const int32_t z = static_cast<int32_t>(r.u32());
    EXPECT_GE(z, 52);
    EXPECT_LE(z, 61);
    EXPECT_TRUE(r.ok);

    // Two rifle hits (50 each) at the least break a block: the request comes from a later
    // shot than the first, at least one rifle delay after the trigger was announced, and
    // every shot sent an orientation before it.
    const double held = all[released].time - all[pressed].time;
    EXPECT_GE(actions[0].time - all[pressed].time, 0.45);
    size_t orientations = 0;
    for (const peer_packet& p : all)
        orientations += p.id == ID_ORIENTATION && p.time >= all[pressed].time && p.time <= actions[0].time;
    EXPECT_GE(orientations, 2u);

    // The reload tells how many rounds the held trigger fired: at least the two that broke
    // the block, and no more than one every half second of the hold.
    const size_t reload_from = peer_packets(peer).size();
    key("r");
    peer_packet reload{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_WEAPON_RELOAD, 10, &reload, reload_from)) << log();
    ASSERT_EQ(reload.payload.size(), 3u);
    EXPECT_EQ(reload.payload[0], 0);
    EXPECT_EQ(reload.payload[2], 50) << "the reserve is untouched until the reload ends";
    const int shots = 10 - reload.payload[1];
    EXPECT_GE(shots, 2);
    // (A tenth of a second of slack: the server times the hold by when packets arrive.)
    EXPECT_LE(shots, static_cast<int>((held + 0.1) / 0.5) + 1) << "held " << held << " s";
}

TEST_F(WeaponsProgramTest, AShotAtAPlayerInFrontSendsTheHitOfTheHitTestAndTheReloadKeyItsCounts) {
    const float spawn[3] = {256.5f, 256.5f, 62};
    const size_t from = join("flat.vxl", spawn);
    ASSERT_FALSE(HasFailure());
    // Another player stands five blocks ahead, facing us.
    peer_player bob;
    bob.id = 1;
    bob.team = 1;
    bob.name = "Bob";
    peer_send_existing_player(peer, bob);
    const peer_world_entry entry = {1, {261.5f, 256.5f, 62}, {-1, 0, 0}};
    peer_send_world_update(peer, std::span<const peer_world_entry>(&entry, 1), true);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    // He has been taken in and is drawn where he stands.
    harness_image view;
    ASSERT_TRUE(settled_screenshot(window, view, 60, harness_above_messages)) << log();

    const size_t shot_from = peer_packets(peer).size();
    hold_left(0.25);  // one shot: the next would be half a second later
    ASSERT_TRUE(peer_wait_packet(peer, ID_HIT, 10, nullptr, shot_from)) << log();
    pause(0.5);
    const auto hits = packets_of(ID_HIT, shot_from);
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(hits[0].payload.size(), 2u);
    EXPECT_EQ(hits[0].payload[0], 1) << "the player in front";

    // The same shot worked out here from what the client told the server: where it stands
    // (its last position, or the spawn), where it looks (the orientation sent before the
    // shot), and the first spread of the run.
    vec3 at = {spawn[0], spawn[1], spawn[2]};
    for (const peer_packet& p : packets_of(ID_POSITION, from)) {
        peer_reader r{p.payload};
        at = read_vec(r);
    }
    vec3 look = {1, 0, 0};
    for (const peer_packet& p : peer_packets(peer, shot_from)) {
        if (p.time > hits[0].time)
            break;
        if (p.id == ID_ORIENTATION) {
            peer_reader r{p.payload};
            look = read_vec(r);
        }
    }
    world_init();
    ASSERT_TRUE(world_map_replace(map.data(), map.size()));
    match = {};
    Player& me = match.players[0];
    me.connected = me.alive = 1;
    me.team = 0;
    me.weapon = WEAPON_RIFLE;
    me.tool = TOOL_GUN;
    me.fire_input = FIRE_PRIMARY;
    Player& target = match.players[1];
    target.connected = target.alive = 1;
    target.team = 1;
    target.weapon = WEAPON_RIFLE;
    target.tool = TOOL_GUN;
    // Map coordinates to world ones: x, 63 - z, y; vectors x, -z, y. Both stand on the same
    // floor, so the other player has settled at the height the client reported for itself.
    const float target_pos[3] = {261.5f, 63 - at.z, 256.5f};
    for (int i = 0; i < 3; i++)
        target.pos[i] = target.eye[i] = target_pos[i];
    target.orientation[0] = -1;
    const float origin[3] = {at.x, 63 - at.z + player_eye_offset(me), at.y};
    float direction[3] = {look.x, -look.z, look.y};
    me.orientation[0] = direction[0];
    me.orientation[1] = direction[1];
    me.orientation[2] = direction[2];
    weapon_spread_reset();
    weapon_spread(me, direction);
    const hit_result expected = hit_test_combined(match.players, hit_world_map(), origin, direction, SHOT_RANGE, 0, 0);
    ASSERT_EQ(expected.kind, HIT_PLAYER);
    EXPECT_EQ(hits[0].payload[1], static_cast<uint8_t>(expected.part));

    // The reload key acts when it is let go, and tells the counts before the reload.
    const size_t reload_from = peer_packets(peer).size();
    xdo("keydown --window " + std::to_string(window) + " r");
    pause(0.5);
    EXPECT_TRUE(packets_of(ID_WEAPON_RELOAD, reload_from).empty()) << "not on the press";
    xdo("keyup --window " + std::to_string(window) + " r");
    peer_packet reload{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_WEAPON_RELOAD, 10, &reload, reload_from)) << log();
    EXPECT_EQ(reload.payload, (std::vector<uint8_t>{0, 9, 50}));
}

TEST_F(WeaponsProgramTest, TheBlockToolAimedAtTheGroundBuildsThereAndOutlinesTheCell) {
    // A raised floor of one level over the flat ground, so that a block on it is at world
    // height 2, the lowest a block may be built at.
    const float spawn[3] = {256.5f, 256.5f, 61};
    std::vector<uint8_t> flat;
    ASSERT_TRUE(peer_read_file(client.dir + "/maps/flat.vxl", flat));
    map_store store{};
    ASSERT_TRUE(map_create(&store, 512, 512, 64, flat.data(), flat.size()));
    for (int cx = 250; cx <= 266; cx++)
        for (int cy = 250; cy <= 262; cy++)
            map_set(&store, cx, cy, 62, 0x808080);
    const size_t written = map_write_file(&store, (client.dir + "/maps/raised.vxl").c_str());
    map_free(&store);
    ASSERT_GT(written, 0u);
    join("raised.vxl", spawn);
    ASSERT_FALSE(HasFailure());

    key("2");  // the block tool
    // Look down about 35 degrees: the ground two or three blocks ahead.
    xdo("mousemove_relative -- 0 300");
    harness_image with_outline;
    ASSERT_TRUE(settled_screenshot(window, with_outline, 60, harness_above_messages)) << log();

    const size_t build_from = peer_packets(peer).size();
    hold_left(0.2);
    peer_packet action{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_BLOCK_ACTION, 10, &action, build_from)) << log();
    peer_reader r{action.payload};
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.u8(), 0) << "build";
    const int32_t bx = static_cast<int32_t>(r.u32()), by = static_cast<int32_t>(r.u32()),
                  bz = static_cast<int32_t>(r.u32());
    EXPECT_TRUE(r.ok);
    EXPECT_GE(bx, 257) << "ahead, not in the player's own column";
    EXPECT_LE(bx, 260) << "within reach";
    EXPECT_EQ(by, 256) << "straight ahead";
    EXPECT_EQ(bz, 61) << "on the raised floor";

    // The outline: near-white edges around the aimed cell, which the gun does not show.
    key("3");
    harness_image without;
    ASSERT_TRUE(settled_screenshot(window, without, 60, harness_above_messages)) << log();
    auto whitish = [](int r2, int g, int b) { return r2 >= 230 && g >= 230 && b >= 230; };
    const int lit = count_near_centre(with_outline, 150, whitish);
    const int plain = count_near_centre(without, 150, whitish);
    EXPECT_GE(lit, plain + 40) << "outline pixels " << lit << ", without " << plain;
}

TEST_F(WeaponsProgramTest, AHeldGrenadeIsThrownWithWhatIsLeftOfItsFuseAndExplodesIntoParticles) {
    const float spawn[3] = {256.5f, 256.5f, 62};
    const size_t from = join("flat.vxl", spawn);
    ASSERT_FALSE(HasFailure());
    const size_t switch_from = peer_packets(peer).size();
    key("4");  // the grenade
    // In hand once the client tells the server so, and raised a moment later (0.3 s: a
    // press before then starts no hold).
    peer_packet tool{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 10, &tool, switch_from)) << log();
    EXPECT_TRUE(harness_wait_for([&] { return peer_time(peer) > tool.time + 0.5; }, 5));
    const size_t throw_from = peer_packets(peer).size();
    hold_left(1.0);
    peer_packet thrown{};
    ASSERT_TRUE(peer_wait_packet(peer, ID_GRENADE, 10, &thrown, throw_from)) << log();
    ASSERT_EQ(thrown.payload.size(), 29u);

    // The hold as the server saw it: from the announced trigger to the throw.
    double pressed = -1;
    for (const peer_packet& p : peer_packets(peer, throw_from))
        if (p.id == ID_WEAPON_INPUT && p.payload == std::vector<uint8_t>{0, 1} && p.time <= thrown.time) {
            pressed = p.time;
            break;
        }
    ASSERT_GE(pressed, 0) << "the pressed button was announced";
    peer_reader r{thrown.payload};
    EXPECT_EQ(r.u8(), 0);
    const float fuse = r.f32();
    const vec3 pos = read_vec(r), velocity = read_vec(r);
    EXPECT_NEAR(fuse, 3 - (thrown.time - pressed), 0.25);
    EXPECT_GT(fuse, 1.5f);
    EXPECT_LT(fuse, 2.5f);

    // At the player, in map coordinates: where it was last reported, or the spawn.
    vec3 at = {spawn[0], spawn[1], spawn[2]};
    for (const peer_packet& p : packets_of(ID_POSITION, from)) {
        if (p.time > thrown.time)
            break;
        peer_reader pr{p.payload};
        at = read_vec(pr);
    }
    EXPECT_NEAR(pos.x, at.x, 0.15f);
    EXPECT_NEAR(pos.y, at.y, 0.15f);
    EXPECT_NEAR(pos.z, at.z, 0.15f);
    // Standing still and looking level along +x: the view vector, in map orientation.
    EXPECT_NEAR(velocity.x, 1, 0.02f);
    EXPECT_NEAR(velocity.y, 0, 0.02f);
    EXPECT_NEAR(velocity.z, 0, 0.02f);

    // Once it has gone off far away and its cubes have shrunk away (two seconds at most), a
    // grenade bursts eight blocks ahead at eye height: its grey cubes stand out against the
    // sky around the centre of the view.
    pause(4.5);
    key("3");
    harness_image before, after;
    ASSERT_TRUE(settled_screenshot(window, before, 60, harness_above_messages)) << log();
    // Grey: the three channels close together and darker than the sky's light blue.
    auto grey = [](int r2, int g, int b) { return std::abs(r2 - g) <= 16 && std::abs(g - b) <= 16 && r2 < 160; };
    const int calm = count_near_centre(before, 200, grey);
    const float burst_at[3] = {264.5f, 256.5f, 62}, still[3] = {0, 0, 0};
    peer_send_grenade(peer, 0, 0, burst_at, still);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    // The cubes shrink away within two seconds: look for them while they last.
    screenshot_until(window, after, [&](const harness_image& i) { return count_near_centre(i, 200, grey) >= calm + 200; }, 2);
    const int burst = count_near_centre(after, 200, grey);
    EXPECT_GE(burst, calm + 200) << "grey pixels " << burst << ", before " << calm;
}

TEST_F(WeaponsProgramTest, AnotherPlayersFireShowsTracersInTheSkyAndCasingsOnTheGround) {
    const float spawn[3] = {256.5f, 256.5f, 62};
    join("flat.vxl", spawn);
    ASSERT_FALSE(HasFailure());
    // A player with the SMG stands seven blocks ahead and a little to the side, his back
    // to us, the gun raised steeply: his tracers climb away into the sky above him and his
    // casings drop onto the floor around his feet.
    peer_player bob;
    bob.id = 1;
    bob.team = 1;
    bob.weapon = WEAPON_SMG;
    bob.name = "Bob";
    peer_send_existing_player(peer, bob);
    const peer_world_entry entry = {1, {263.5f, 255.0f, 62}, {0.8f, 0, -0.6f}};
    peer_send_world_update(peer, std::span<const peer_world_entry>(&entry, 1), true);
    ASSERT_TRUE(peer_wait_sent(peer, 5));

    harness_image calm;
    ASSERT_TRUE(settled_screenshot(window, calm, 60, harness_above_messages)) << log();
    peer_send_weapon_input(peer, 1, 1);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    pause(0.4);
    // Ten shots a second, each tracer in the air for half a second: a few pictures while
    // the gun runs see some of them (fewer on a slow machine, where a frame moves a tracer
    // further, so the pictures' counts are added up).
    std::vector<harness_image> firing(5);
    for (harness_image& image : firing)
        ASSERT_TRUE(take_screenshot(window, image)) << log();
    peer_send_weapon_input(peer, 1, 0);
    ASSERT_TRUE(peer_wait_sent(peer, 5));
    // Tracers are gone half a second after the last shot; casings lie for up to two.
    pause(0.6);
    harness_image after;
    ASSERT_TRUE(take_screenshot(window, after)) << log();

    // Tracer orange and casing brass: red well above blue and at least the green; neither
    // the sky, the green floor nor the green team's figure is.
    auto warm = [](const unsigned char* p) { return p[0] >= 100 && p[0] >= p[1] && p[0] >= p[2] + 50; };
    // Warm pixels in the sky above the horizon at the middle row (left of the minimap,
    // which marks tracers too), or on the floor around Bob's feet, below the horizon and
    // above the chat lines and the held gun.
    auto count = [&](const harness_image& image, bool sky) {
        const unsigned w = image.width, h = image.height;
        const unsigned top = sky ? 0 : h / 2 + 4, bottom = sky ? h / 2 - h / 8 : h / 2 + h / 6;
        const unsigned left = sky ? 0 : w / 3, right = sky ? w * 3 / 4 : w * 3 / 5;
        int n = 0;
        for (unsigned row = top; row < bottom; row++)
            for (unsigned col = left; col < right; col++)
                n += warm(&image.pixels[(static_cast<size_t>(row) * w + col) * 4]);
        return n;
    };
    const int sky_calm = count(calm, true), floor_calm = count(calm, false);
    int sky_firing = 0;
    for (const harness_image& image : firing)
        sky_firing += count(image, true);
    const int pictures = static_cast<int>(firing.size());
    EXPECT_GE(sky_firing, pictures * sky_calm + 4)
        << "tracer pixels in the sky " << sky_firing << " in " << pictures << " pictures, calm " << sky_calm;
    EXPECT_LE(count(after, true), sky_calm + 2) << "tracers outlive their half second";
    EXPECT_GE(count(after, false), floor_calm + 15)
        << "casing pixels on the floor " << count(after, false) << ", calm " << floor_calm;
}
