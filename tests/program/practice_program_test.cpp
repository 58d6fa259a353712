// Two real clients in one practice game: the server runs on a thread of this test on
// 127.0.0.1 with a free port, each client on an X server of its own (so the mouse of one
// never turns the other). They join opposite teams and are stood face to face; what each
// does reaches the other: joins, moves, a block placed by one in the other's saved map, and
// a kill by a real shot in both kill feeds.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "game/match.h"
#include "game/player.h"
#include "game/weapon.h"
#include "harness.h"
#include "mapgen.h"
#include "server.h"
#include "server_net.h"
#include "server_thread.h"
#include "test_util.h"
#include "world/map.h"
#include "world/world.h"

namespace {

struct side {
    xvfb_server* x = nullptr;
    client_process* client = nullptr;
    unsigned long window = 0;
    int id = -1;  // the server's slot

    std::string log() const { return test_read_text(client->dir + "/logs/" + harness_todays_log_name()); }
    bool wait_log(const std::string& text, double seconds = 30) const {
        return harness_wait_for([&] { return log().find(text) != std::string::npos; }, seconds);
    }
    void xdo(const std::string& args) const { harness_xdotool(x->display, args); }
    void key(const std::string& k) const { xdo("key --window " + std::to_string(window) + " " + k); }
    // A press held over a few frames, since the game reads held buttons once a frame.
    void click() const {
        xdo("mousedown 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xdo("mouseup 1");
    }
    void hold(const std::string& k, double seconds) const {
        xdo("keydown --window " + std::to_string(window) + " " + k);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        xdo("keyup --window " + std::to_string(window) + " " + k);
    }
    // Presses F5 and decodes the new screenshot once it has been written whole.
    bool screenshot(std::vector<unsigned char>& pixels, unsigned& width, unsigned& height) const {
        const std::string folder = client->dir + "/screenshots";
        const std::vector<std::string> before_list = harness_list_dir(folder);
        const std::set<std::string> before(before_list.begin(), before_list.end());
        key("F5");
        std::string path;
        if (!harness_wait_for(
                [&] {
                    for (const std::string& name : harness_list_dir(folder))
                        if (!before.count(name))
                            path = folder + "/" + name;
                    return !path.empty();
                },
                20))
            return false;
        return harness_wait_for(
            [&] {
                pixels.clear();
                return lodepng::decode(pixels, width, height, path, LCT_RGBA, 8) == 0;
            },
            10);
    }
    // Pixels of a team's colour in the middle of the view, where the other player stands
    // (the team colours of the overlay lie at its edges): the first team is blue, the
    // second green; the sky, pale blue, is neither.
    int figure_pixels(int team) const {
        std::vector<unsigned char> px;
        unsigned w = 0, h = 0;
        if (!screenshot(px, w, h))
            return -1;
        int n = 0;
        for (unsigned y = h / 6; y < h * 4 / 5; y++)
            for (unsigned col = w / 5; col < w * 4 / 5; col++) {
                const int r = px[(y * w + col) * 4], g = px[(y * w + col) * 4 + 1], bl = px[(y * w + col) * 4 + 2];
                n += team == 0 ? bl > r + 60 && bl > g + 60 : g > r + 60 && g > bl + 60;
            }
        return n;
    }
    // The figure's pixels once it shows and two views in a row agree: the other player has
    // come to rest where the server put him.
    int settled_figure_pixels(int team, double seconds = 30) const {
        int previous = figure_pixels(team), now = -1;
        harness_wait_for(
            [&] {
                now = figure_pixels(team);
                const bool same = now > 50 && now == previous;
                previous = now;
                return same;
            },
            seconds);
        return now;
    }
    // Red pixels of the kill feed's band, at the top left of the window: the feed shows the
    // kills one took part in in red.
    int kill_feed_red() const {
        std::vector<unsigned char> px;
        unsigned w = 0, h = 0;
        if (!screenshot(px, w, h))
            return -1;
        int n = 0;
        for (unsigned y = 0; y < std::min(h, 60u); y++)
            for (unsigned col = 0; col < w / 2; col++) {
                const unsigned char* p = &px[(y * w + col) * 4];
                // Small text is blended into the sky, which is never redder than green.
                n += p[0] > p[1] + 40 && p[0] > p[2] + 30;
            }
        return n;
    }
};

struct PracticeProgramTest : program_fixture {
    server_thread server;
    std::unique_ptr<server_state>& s = server.state;
    std::mutex& server_lock = server.lock;
    xvfb_server x2;
    client_process second;
    side alice, bob;
    int32_t ground = 0;  // map level of the flat floor

    void SetUp() override {
        program_fixture::SetUp();
        ASSERT_TRUE(x2.start()) << "second Xvfb did not start";
        second.dir = harness_copy_run_folder();
        ASSERT_FALSE(second.dir.empty());
        world_store_init(s->world);
        const std::vector<uint8_t> vxl = mapgen_vxl("flat");
        ASSERT_FALSE(vxl.empty());
        world_map_replace(s->world, vxl.data(), vxl.size());
        // A raised floor where they meet: blocks go only above the two ground levels.
        for (int32_t wx = 236; wx < 280; wx++)
            for (int32_t wz = 240; wz < 272; wz++)
                for (int32_t wy = 1; wy <= 4; wy++)
                    world_set_block(s->world, wx, wy, wz, 0x707070u);
        ground = server_ground_level(*s, 256, 256);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        alice = {&x, &client, 0, -1};
        bob = {&x2, &second, 0, -1};
        harness_set_config_value(client.dir, "name", "Alice");
        harness_set_config_value(second.dir, "name", "Bob");
        // Small windows: two clients drawing with llvmpipe share the machine.
        for (const std::string& dir : {client.dir, second.dir}) {
            harness_set_config_value(dir, "xres", "400");
            harness_set_config_value(dir, "yres", "300");
        }
    }
    void TearDown() override {
        client.kill_now();
        second.kill_now();
        server.stop();
        x2.stop();
        harness_finish_folder(second.dir, HasFailure());
        program_fixture::TearDown();
    }

    void start(side& p) {
        const std::string address = "-aos://127.0.0.1:" + std::to_string(server_net_port(*s));
        ASSERT_TRUE(p.client->start(p.x->display, {address}));
        p.window = harness_wait_window(p.x->display, "Gravelhorn", 60);
        ASSERT_NE(p.window, 0u) << p.client->output();
        ASSERT_TRUE(p.wait_log("map data was")) << p.log();
    }
    int slot_named(const char* name) {
        std::lock_guard lock(server_lock);
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (s->clients[id].stage == STAGE_PLAYING && std::strcmp(s->players[id].name, name) == 0 && s->players[id].alive)
                return id;
        return -1;
    }
    // Map position of a player as the server holds it.
    void server_position(int id, float out[3]) {
        std::lock_guard lock(server_lock);
        packet_position_from_world(s->players[id].pos, out);
    }
    // Puts a player at a map position, in the server's view and in the client's.
    void teleport(int id, float x_at, float y_at) {
        std::lock_guard lock(server_lock);
        const float pos[3] = {x_at, y_at, static_cast<float>(ground) - 2.4f};
        packet_position_to_world(pos, s->players[id].pos);
        std::memcpy(s->players[id].eye, s->players[id].pos, sizeof s->players[id].eye);
        std::memcpy(s->clients[id].good_pos, pos, sizeof pos);
        s->clients[id].good_time = s->now;
        PacketPositionData p{};
        std::memcpy(p.pos, pos, sizeof pos);
        std::vector<uint8_t> out;
        write_PacketPositionData(p, out);
        server_send(*s, id, PACKET_POSITION_DATA, out);
    }
    // Where player `shooter` aims as the server last heard it: whether the hit test along it
    // meets `target`, and how far (radians) the view must turn down to meet its body's middle.
    struct aim {
        bool on_target;
        float pitch_error;
        float yaw_error;  // the shots' kick turns the view sideways too
    };
    aim aim_of(int shooter, int target) {
        std::lock_guard lock(server_lock);
        const Player& p = s->players[shooter];
        const Player& t = s->players[target];
        const float from[3] = {p.eye[0], p.eye[1] + player_eye_offset(p), p.eye[2]};
        const float direction[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
        const hit_result hit = hit_test_combined(s->players, server_hit_map(*s), from, direction, SHOT_RANGE, shooter, s->now);
        // The body's middle lies a little above the record's eye point.
        const float d[3] = {t.eye[0] - from[0], t.eye[1] + 0.6f - from[1], t.eye[2] - from[2]};
        const float wanted = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        const float now_pitch = std::asin(std::clamp(p.orientation[1], -1.0f, 1.0f));
        // Horizontal angle as the camera keeps it: x = sin, z = cos.
        float yaw = std::atan2(p.orientation[0], p.orientation[2]) - std::atan2(d[0], d[2]);
        yaw = std::remainder(yaw, 2 * static_cast<float>(M_PI));
        return {hit.kind == HIT_PLAYER && hit.player == target, now_pitch - wanted, yaw};
    }
    // Solid cells the server's map has above the floor around a column.
    std::vector<world_cell> blocks_near(int32_t cx, int32_t cy) {
        std::lock_guard lock(server_lock);
        std::vector<world_cell> out;
        for (int32_t y = cy - 6; y <= cy + 6; y++)
            for (int32_t xx = cx - 6; xx <= cx + 6; xx++)
                for (int32_t z = ground - 6; z < ground; z++)
                    if (world_clip_solid(s->world, xx, y, z))
                        out.push_back({xx, y, z});
        return out;
    }
};

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST_F(PracticeProgramTest, TwoClientsSeeEachOthersMovesBlocksAndKills) {
    ASSERT_NO_FATAL_FAILURE(start(alice));
    ASSERT_NO_FATAL_FAILURE(start(bob));
    // Team menu, then weapon menu: Alice blue with the rifle, Bob green with the rifle.
    alice.key("1");
    alice.key("1");
    ASSERT_TRUE(harness_wait_for([&] { return (alice.id = slot_named("Alice")) >= 0; }, 30)) << alice.log();
    bob.key("2");
    bob.key("1");
    ASSERT_TRUE(harness_wait_for([&] { return (bob.id = slot_named("Bob")) >= 0; }, 30)) << bob.log();
    // Each hears of the other.
    EXPECT_TRUE(alice.wait_log("Bob joined the Green team")) << alice.log();
    EXPECT_TRUE(bob.wait_log("Alice joined the Blue team")) << bob.log();

    // Face to face on one row, 14 units apart: the first team looks along +x, the second
    // along -x after spawning.
    pause(1);
    teleport(alice.id, 250.5f, 256.5f);
    teleport(bob.id, 264.5f, 256.5f);

    // Moves: Bob walks toward Alice, who sees him grow; then Alice backs away, and Bob sees
    // her shrink. Both stay on the row.
    const int bob_seen = alice.settled_figure_pixels(1);
    bob.hold("w", 0.5);
    float a[3], b[3];
    EXPECT_TRUE(harness_wait_for(
        [&] {
            server_position(bob.id, b);
            return b[0] < 263.0f;
        },
        10))
        << "Bob's walk never reached the server: x " << b[0];
    // The last report, and the world updates that carry it to the other.
    int bob_seen_nearer = 0;
    harness_wait_for([&] { return (bob_seen_nearer = alice.figure_pixels(1)) > bob_seen * 6 / 5; }, 20);
    EXPECT_GT(bob_seen, 50);
    EXPECT_GT(bob_seen_nearer, bob_seen * 6 / 5) << "Alice did not see Bob come nearer";
    const int alice_seen = bob.settled_figure_pixels(0);
    alice.hold("s", 0.5);
    EXPECT_TRUE(harness_wait_for(
        [&] {
            server_position(alice.id, a);
            return a[0] < 249.5f;
        },
        10))
        << "Alice's step back never reached the server: x " << a[0];
    int alice_seen_farther = 0;
    harness_wait_for(
        [&] {
            alice_seen_farther = bob.figure_pixels(0);
            return alice_seen_farther >= 0 && alice_seen_farther < alice_seen * 5 / 6;
        },
        20);
    EXPECT_GE(alice_seen_farther, 0);
    EXPECT_GT(alice_seen, 50);
    EXPECT_LT(alice_seen_farther, alice_seen * 5 / 6) << "Bob did not see Alice back away";

    // A block: Alice looks down at the floor in front of her and places one.
    server_position(alice.id, a);
    const int32_t ax = static_cast<int32_t>(a[0]), ay = static_cast<int32_t>(a[1]);
    ASSERT_TRUE(blocks_near(ax, ay).empty());
    alice.key("2");
    for (int i = 0; i < 6; i++) {
        alice.xdo("mousemove_relative -- 0 100");
        pause(0.1);
    }
    pause(0.5);
    std::vector<world_cell> placed;
    for (int attempt = 0; attempt < 5 && placed.empty(); attempt++) {
        alice.click();
        harness_wait_for([&] { return !(placed = blocks_near(ax, ay)).empty(); }, 3);
    }
    ASSERT_EQ(placed.size(), 1u) << "no block reached the server";
    // It is in Bob's map: his saved copy has it.
    pause(1);
    bob.key("F9");
    ASSERT_TRUE(bob.wait_log("Saved map as ")) << bob.log();
    const std::vector<std::string> saved = harness_list_dir(second.dir + "/vxl");
    ASSERT_EQ(saved.size(), 1u);
    const std::string bytes = test_read_text(second.dir + "/vxl/" + saved[0]);
    map_store bobs;
    ASSERT_TRUE(map_create(&bobs, 512, 512, 64, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(map_is_solid(&bobs, placed[0].x, placed[0].y, placed[0].z));
    EXPECT_FALSE(map_is_solid(&bobs, placed[0].x, placed[0].y, placed[0].z - 1));
    map_free(&bobs);

    // A kill: Alice takes her gun and turns her view up until the server's own hit test along
    // her reported aim meets Bob, then fires; after each shot's kick she aims again.
    // The gun in hand as the server sees it (a key press on a loaded machine is asked again).
    bool gun = false;
    for (int attempt = 0; attempt < 5 && !gun; attempt++) {
        alice.key("3");
        gun = harness_wait_for(
            [&] {
                std::lock_guard lock(server_lock);
                return s->players[alice.id].tool == TOOL_GUN;
            },
            3);
    }
    ASSERT_TRUE(gun) << "Alice's gun never came to hand";
    const int alice_red = alice.kill_feed_red(), bob_red = bob.kill_feed_red();
    ASSERT_GE(alice_red, 0);
    ASSERT_GE(bob_red, 0);
    bool killed = false;
    int shots = 0;
    for (int attempt = 0; attempt < 80 && !killed; attempt++) {
        const aim a_now = aim_of(alice.id, bob.id);
        if (!a_now.on_target) {
            // Down and right are positive; the view moves about a hundredth of a radian a count.
            const int down = std::clamp(static_cast<int>(std::lround(a_now.pitch_error * 100)), -60, 60);
            const int right = std::clamp(static_cast<int>(std::lround(a_now.yaw_error * 100)), -60, 60);
            alice.xdo("mousemove_relative -- " + std::to_string(right) + " " +
                      std::to_string(down == 0 && right == 0 ? (a_now.pitch_error > 0 ? 1 : -1) : down));
            pause(0.2);
            continue;
        }
        // A magazine holds ten rounds; shots a busy machine loses can empty it.
        if (shots > 0 && shots % 8 == 0) {
            alice.key("r");
            pause(3);
        }
        shots++;
        alice.click();
        killed = harness_wait_for(
            [&] {
                std::lock_guard lock(server_lock);
                return !s->players[bob.id].alive;
            },
            1.0);
    }
    ASSERT_TRUE(killed) << "Alice's shots never killed Bob";
    {
        std::lock_guard lock(server_lock);
        EXPECT_EQ(s->players[alice.id].score, 1);
    }
    // The kill line, in red for both of them, at the top of both windows.
    EXPECT_TRUE(harness_wait_for([&] { return alice.kill_feed_red() > alice_red + 20; }, 20));
    EXPECT_TRUE(harness_wait_for([&] { return bob.kill_feed_red() > bob_red + 20; }, 20));
}

}  // namespace
