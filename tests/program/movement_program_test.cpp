// The local player moving in a game, seen from the server: what the real client reports of
// its fall onto the floor, walking, jumping and turning, against the physics' own numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapgen.h"
#include "peer_game.h"
#include "world/map.h"

namespace {

// A dry floor: the flat map with one more level on top of its bottom level, so a player
// stands on it instead of wading in the bottom level's water.
constexpr int32_t floor_level = 62;  // map z of the floor's top cells
// A standing player's reference point rests where the foot of the collision box (2.25 below
// it in map z) reaches the floor; gravity creeps it down by at most one step's fall of
// (1/60) / (1 + 1/60) × 32/60 ≈ 0.0087 from the top of its cell, never into it.
constexpr float rest_z = floor_level - 2.25f;
constexpr float rest_tolerance = 0.02f;
// Walking on dry ground: each 1/60 s step adds 1/60 to the speed and divides it by the
// friction 1.0666667, so it settles at (1/60) / 0.0666667 = 0.25 units of 1/32 s.
const double walking_speed = (1.0 / 60) / (1.0666667 - 1) * 32;  // blocks per second: 8
// A jump starts at 0.36 units of 1/32 s upward; gravity turns it within 0.65 s, 1.6 blocks up.
constexpr float jump_height = 1.6f;
constexpr float spawn[3] = {256, 256, rest_z - 2};  // two blocks above the floor
// Mouse look with the shipped sensitivity: 0.002 rad a pixel.
constexpr double turn_per_pixel = 0.002;
// The orientation-send threshold: half a degree with pi taken as 3.1415.
constexpr double half_degree = 0.008726389;

constexpr uint8_t INPUT_FORWARD = 1, INPUT_JUMP = 16;

std::vector<uint8_t> dry_floor_map() {
    map_store m{};
    if (!mapgen_build("flat", &m))
        return {};
    for (int32_t y = 0; y < 512; y++)
        for (int32_t x = 0; x < 512; x++)
            map_set(&m, x, y, floor_level, 0x5a7a3a);
    std::vector<uint8_t> vxl = map_write_memory(&m);
    map_free(&m);
    return vxl;
}

// A position or orientation packet's three floats, with its arrival time.
struct sample {
    double time;
    float v[3];
};

std::vector<sample> samples(const std::vector<peer_packet>& packets, uint8_t id) {
    std::vector<sample> out;
    for (const peer_packet& p : packets) {
        if (p.id != id || p.payload.size() != 12)
            continue;
        peer_reader r{p.payload};
        sample s{p.time, {}};
        for (float& v : s.v)
            v = r.f32();
        out.push_back(s);
    }
    return out;
}

double angle_between(const float a[3], const float b[3]) {
    double dot = 0, la = 0, lb = 0;
    for (int i = 0; i < 3; i++) {
        dot += double(a[i]) * b[i];
        la += double(a[i]) * a[i];
        lb += double(b[i]) * b[i];
    }
    return std::acos(std::fmin(1.0, std::fmax(-1.0, dot / std::sqrt(la * lb))));
}

struct MovementProgramTest : peer_game_fixture {
    size_t created_at = 0;

    void SetUp() override {
        peer_game_fixture::SetUp();
        map = dry_floor_map();
        ASSERT_FALSE(map.empty());
    }
    // Joins the first team with the rifle; the server creates the local player above the
    // floor, facing map +x.
    void enter_game() {
        launch();
        join_until_state();
        choose("1", "1");
        created_at = create_local(0, spawn);
        ASSERT_TRUE(peer_wait_packet(peer, ID_SET_TOOL, 10, nullptr, created_at)) << log();
    }
    std::vector<sample> positions(size_t from) { return samples(peer_packets(peer, from), ID_POSITION); }
    // Waits until the client has sent no position for `quiet` seconds (standing still sends
    // none after the first that shows it there) and gives the last one.
    sample settle(size_t from, double quiet = 2.5) {
        sample last{};
        bool settled = harness_wait_for(
            [&] {
                auto list = positions(from);
                if (list.empty())
                    return false;
                last = list.back();
                return peer_time(peer) - last.time > quiet;
            },
            30);
        EXPECT_TRUE(settled) << "positions kept coming";
        return last;
    }
    void expect_at_rest(const sample& s, const char* when) {
        EXPECT_LE(s.v[2], rest_z) << when << ": never into the floor";
        EXPECT_GE(s.v[2], rest_z - rest_tolerance) << when << ": on the floor";
    }
    std::vector<std::vector<uint8_t>> inputs(size_t from) {
        std::vector<std::vector<uint8_t>> out;
        for (const peer_packet& p : peer_packets(peer, from))
            if (p.id == ID_INPUT)
                out.push_back(p.payload);
        return out;
    }
};

TEST_F(MovementProgramTest, FallsOntoTheFloorAndWalksAtTheWalkingSpeed) {
    ASSERT_NO_FATAL_FAILURE(enter_game());
    const sample rest = settle(created_at);
    ASSERT_FALSE(HasFailure()) << log();
    expect_at_rest(rest, "after the fall");
    EXPECT_EQ(rest.v[0], spawn[0]) << "straight down";
    EXPECT_EQ(rest.v[1], spawn[1]);
    EXPECT_GE(positions(created_at).size(), 2u) << "the spawn point, then the rest on the floor";

    size_t from = peer_packets(peer).size();
    key("w", "keydown");
    ASSERT_TRUE(peer_wait_packet(peer, ID_INPUT, 10, nullptr, from)) << log();
    const double pressed = peer_time(peer);
    pause(5.5);
    key("w", "keyup");
    const double released = peer_time(peer);
    settle(from);

    auto keys = inputs(from);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (std::vector<uint8_t>{0, INPUT_FORWARD}));
    EXPECT_EQ(keys[1], (std::vector<uint8_t>{0, 0}));

    // Up to speed after a second (the speed is within 1 % of its limit after 72 steps); from
    // there on every position sent lies on the straight line along map +x on the floor.
    std::vector<sample> walk;
    for (const sample& s : positions(from))
        if (s.time > pressed + 1.2 && s.time < released)
            walk.push_back(s);
    ASSERT_GE(walk.size(), 3u);
    for (const sample& s : walk) {
        EXPECT_NEAR(s.v[1], spawn[1], 0.05f) << "at " << s.time;
        expect_at_rest(s, "walking");
    }
    const sample &first = walk.front(), &last = walk.back();
    const double speed = (last.v[0] - first.v[0]) / (last.time - first.time);
    RecordProperty("speed", std::to_string(speed));
    EXPECT_NEAR(speed, walking_speed, walking_speed * 0.1)
        << "from " << first.v[0] << " at " << first.time << " to " << last.v[0] << " at " << last.time;
    // Positions go out at most once a second (here measured on arrival, a frame late or so).
    for (size_t i = 1; i < walk.size(); i++)
        EXPECT_GT(walk[i].time - walk[i - 1].time, 0.8) << i;
}

TEST_F(MovementProgramTest, AJumpLandsBackAtTheRestingHeight) {
    ASSERT_NO_FATAL_FAILURE(enter_game());
    const sample rest = settle(created_at);
    ASSERT_FALSE(HasFailure()) << log();
    expect_at_rest(rest, "before the jump");

    size_t from = peer_packets(peer).size();
    // Held for less than the jump lasts: one jump, no second one on landing.
    key("space", "keydown");
    pause(0.3);
    key("space", "keyup");
    const sample landed = settle(from);

    auto keys = inputs(from);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (std::vector<uint8_t>{0, INPUT_JUMP}));
    EXPECT_EQ(keys[1], (std::vector<uint8_t>{0, 0}));
    // The first position sent is in the air (more than 0.1 above the last one sent, which is
    // what lets it go out), the next a second later back on the floor.
    auto list = positions(from);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_LT(list[0].v[2], rest.v[2] - 0.1f);
    EXPECT_GT(list[0].v[2], rest_z - jump_height - 0.05f);
    expect_at_rest(landed, "after the landing");
    for (int a = 0; a < 2; a++)
        EXPECT_EQ(landed.v[a], rest.v[a]) << "straight up and down, axis " << a;
}

TEST_F(MovementProgramTest, TurningSendsOrientationsWithinTheRateRule) {
    // A small window draws fast: frames come often enough for the time limit, not only the
    // angle, to decide which of them send.
    harness_set_config_value(client.dir, "xres", "160");
    harness_set_config_value(client.dir, "yres", "120");
    ASSERT_NO_FATAL_FAILURE(enter_game());
    settle(created_at);
    ASSERT_FALSE(HasFailure()) << log();
    auto before = samples(peer_packets(peer, created_at), ID_ORIENTATION);
    ASSERT_FALSE(before.empty()) << "the first frame sends the spawn orientation";
    const sample start = before.back();

    // 40 moves of 30 pixels to the right, a few milliseconds apart, with the cursor captured.
    const int moves = 40, pixels = 30;
    std::string script;
    for (int i = 0; i < moves; i++)
        script += "mousemove_relative -- " + std::to_string(pixels) + " 0 sleep 0.005 ";
    size_t from = peer_packets(peer).size();
    harness_xdotool(x.display, script);
    // The view eases to its new direction and comes to rest.
    EXPECT_TRUE(wait_quiet(ID_ORIENTATION, from, 1.0)) << log();

    auto turn = samples(peer_packets(peer, from), ID_ORIENTATION);
    // At most one a frame, so how many depends on the frame rate of a busy machine (some 30
    // in the half second of turning and easing here); a few at the least.
    ASSERT_GE(turn.size(), 3u) << log();
    const sample* previous = &start;
    for (const sample& s : turn) {
        const double length = std::sqrt(double(s.v[0]) * s.v[0] + double(s.v[1]) * s.v[1] + double(s.v[2]) * s.v[2]);
        EXPECT_NEAR(length, 1.0, 1e-5) << "at " << s.time;
        EXPECT_NEAR(s.v[2], 0.0f, 1e-3f) << "a level view stays level";
        // Each one more than half a degree from the one before (the client's own single-
        // precision arc cosine rounds to a few 1e-4 near zero).
        EXPECT_GT(angle_between(previous->v, s.v), half_degree - 5e-4) << "at " << s.time;
        previous = &s;
    }
    // At most 120 a second.
    for (size_t i = 0; i < turn.size(); i++) {
        size_t in_second = 0;
        for (size_t j = i; j < turn.size() && turn[j].time < turn[i].time + 1.0; j++)
            in_second++;
        EXPECT_LE(in_second, 121u) << "at " << turn[i].time;
    }
    // Turning right on the map: from map +x toward map +y by the whole mouse travel, less
    // what was too small to send at the end.
    const double start_angle = std::atan2(start.v[1], start.v[0]);
    const double end_angle = std::atan2(turn.back().v[1], turn.back().v[0]);
    EXPECT_NEAR(end_angle - start_angle, moves * pixels * turn_per_pixel, half_degree + 1e-3);
    RecordProperty("orientation_packets", static_cast<int>(turn.size()));
    RecordProperty("turn_seconds", std::to_string(turn.back().time - turn.front().time));
}

}  // namespace
