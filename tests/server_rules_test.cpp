// The practice server's rules as tables: damage per weapon and body part, grenade damage,
// reach, the movement bound, the request buckets, reloads and the respawn delay.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server_options.h"
#include "server_rules.h"
#include "base/build_info.h"
#include "base/version.h"

// The expected damage is written out in full, so a change to any one weapon or body part shows as
// its own failing row. Weapons 3 and -1 and hit types 5 and 255 must give 0, which means both
// numbers have to be checked before they are used to look anything up.
TEST(ServerRules, HitDamageByWeaponAndBodyPart) {
    struct row {
        int weapon, hit_type, damage;
    };
    const row rows[] = {
        {0, SERVER_HIT_TORSO, 49},
        {0, SERVER_HIT_HEAD, 100},
        {0, SERVER_HIT_ARMS, 33},
        {0, SERVER_HIT_LEGS, 33},
        {1, SERVER_HIT_TORSO, 29},
        {1, SERVER_HIT_HEAD, 75},
        {1, SERVER_HIT_ARMS, 18},
        {1, SERVER_HIT_LEGS, 18},
        {2, SERVER_HIT_TORSO, 27},
        {2, SERVER_HIT_HEAD, 37},
        {2, SERVER_HIT_ARMS, 16},
        {2, SERVER_HIT_LEGS, 16},
        // The spade does the same with any weapon in the other hand.
        {0, SERVER_HIT_MELEE, 80},
        {2, SERVER_HIT_MELEE, 80},
        // Nothing that does not exist hurts.
        {3, SERVER_HIT_TORSO, 0},
        {-1, SERVER_HIT_HEAD, 0},
        {0, 5, 0},
        {1, 255, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_hit_damage(r.weapon, r.hit_type), r.damage)
            << "weapon " << r.weapon << " hit type " << r.hit_type;
}

// Only the head and the spade have a kill type of their own; torso and legs share the weapon's.
TEST(ServerRules, KillTypeFollowsTheBodyPart) {
    EXPECT_EQ(server_hit_kill_type(SERVER_HIT_TORSO), SERVER_KILL_WEAPON);
    EXPECT_EQ(server_hit_kill_type(SERVER_HIT_LEGS), SERVER_KILL_WEAPON);
    EXPECT_EQ(server_hit_kill_type(SERVER_HIT_HEAD), SERVER_KILL_HEADSHOT);
    EXPECT_EQ(server_hit_kill_type(SERVER_HIT_MELEE), SERVER_KILL_MELEE);
}

TEST(ServerRules, GrenadeDamageFallsWithDistance) {
    struct row {
        float distance;
        int damage;
    };
    // The values fit a straight line from 100 at distance 2 down to 0 at distance 8, rounded to a
    // whole number: 5 is halfway and gives 50, while 7.9 gives 100 * 0.1 / 6, about 1.67, hence 2.
    // A distance that is not a number must do no damage.
    const row rows[] = {
        {0, 100}, {2, 100}, {5, 50}, {7.9f, 2}, {8, 0}, {100, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const row& r : rows)
        EXPECT_EQ(server_grenade_damage(r.distance), r.damage) << r.distance;
}

TEST(ServerRules, ReachAllowsForTheAgeOfTheLastReport) {
    // The slack of one player: the margin, and while he moves the way he runs since his last
    // report, half a second of it at most; standing still earns nothing however long ago.
    struct slack_row {
        float seconds;
        bool moving;
        float slack;
    };
    // The moving rows fit 1 + 12 * seconds with the time capped at 0.5: 0.25 gives 4, 0.5 gives 7,
    // and 10 still gives 7. A negative or NaN age earns only the margin of 1, so a broken clock
    // can't lengthen anyone's reach.
    const slack_row slacks[] = {
        {0, true, 1},   {0.25f, true, 4}, {0.5f, true, 7}, {10, true, 7},
        {10, false, 1}, {1000, false, 1}, {-1, true, 1},   {std::nanf(""), true, 1},
    };
    for (const slack_row& r : slacks)
        EXPECT_FLOAT_EQ(server_reach_slack(r.seconds, r.moving), r.slack) << r.seconds << " " << r.moving;

    // The halves put the player over the middle of column 100, 100, so a cell's y less 100 is its
    // distance in blocks from centre to centre.
    const float pos[3] = {100.5f, 100.5f, 40.0f};
    struct row {
        int32_t x, y, z;
        float reach, slack;
        bool within;
    };
    // Rows come in pairs on either side of a limit. With a slack of 7 a cell 12 away is in reach
    // and one 13 away is not; the spade reaches z 44 from 40 but not 45.
    const row rows[] = {
        {100, 104, 40, SERVER_BUILD_REACH, 0, true},   // 4 away
        {100, 105, 40, SERVER_BUILD_REACH, 0, true},   // 5 away: the client's reach to the face
        {100, 106, 40, SERVER_BUILD_REACH, 0, false},  // 6 away
        {100, 106, 40, SERVER_BUILD_REACH, 1, true},   // the margin
        {100, 112, 40, SERVER_BUILD_REACH, 7, true},   // half a second of running
        {100, 113, 40, SERVER_BUILD_REACH, 7, false}, {100, 100, 44, SERVER_SPADE_REACH, 0, true},
        {100, 100, 45, SERVER_SPADE_REACH, 0, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_within_reach(pos, r.x, r.y, r.z, r.reach, r.slack), r.within)
            << r.x << " " << r.y << " " << r.z << " slack " << r.slack;
    // Comparisons with NaN are false, so a check written as "refuse if farther than" would let
    // this position through. Even the gun's reach must refuse it.
    const float nowhere[3] = {std::nanf(""), 0, 0};
    EXPECT_FALSE(server_within_reach(nowhere, 0, 0, 0, SERVER_GUN_REACH, 0));
}

// A larger z is lower, so going from 40 to 59 is a fall and from 40 to 30 a climb. Sideways, down
// and up have separate bounds: 19 down in half a second passes, while 20 up in a whole second does
// not.
TEST(ServerRules, MovementBound) {
    const float from[3] = {256, 256, 40};
    struct row {
        float to[3];
        float seconds;
        bool allowed;
    };
    // Sideways in one second, 15 blocks pass and 16 do not. The rows with 100 seconds leave ample
    // time for the distance, so it is the map's edge that refuses them: y 512 and z 64 are each
    // one past the last cell.
    const row rows[] = {
        {{256, 256, 40}, 0, true},
        {{266, 256, 40}, 1, true},  // walking and sprinting speed
        {{271, 256, 40}, 1, true},  // 12 per second plus the margin
        {{272, 256, 40}, 1, false},
        {{256, 256, 59}, 0.5f, true},  // a fall of 19 in half a second
        {{256, 256, 62}, 0.5f, false},
        {{256, 256, 30}, 1, true},   // climbing 10 in a second
        {{256, 256, 20}, 1, false},  // flying up
        {{300, 256, 40}, 0, false},  // a teleport
        {{-1, 256, 40}, 10, false},  // off the map
        {{256, 512, 40}, 100, false},
        {{256, 256, 64}, 100, false},
        {{std::numeric_limits<float>::infinity(), 256, 40}, 1, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_move_allowed(from, r.to, r.seconds), r.allowed)
            << r.to[0] << " " << r.to[1] << " " << r.to[2] << " in " << r.seconds;
}

TEST(ServerRules, BucketAllowsABurstThenTheRate) {
    // The bucket holds 3, gains 2 a second and starts full at time 10. It carries its state
    // through the test, so the order of the calls matters: each result depends on the takes before
    // it.
    server_bucket b = server_bucket_make(3, 2, 10);
    EXPECT_TRUE(server_bucket_take(b, 10));
    EXPECT_TRUE(server_bucket_take(b, 10));
    EXPECT_TRUE(server_bucket_take(b, 10));
    EXPECT_FALSE(server_bucket_take(b, 10));
    EXPECT_FALSE(server_bucket_take(b, 10.25f));  // half a token
    // Three quarters of a second after the bucket ran dry it has gained 1.5 tokens. This take
    // leaves a half, which is why the next one at the same moment fails.
    EXPECT_TRUE(server_bucket_take(b, 10.75f));   // one and a half
    EXPECT_FALSE(server_bucket_take(b, 10.75f));
    // Refills stop at the capacity, however long the pause.
    EXPECT_TRUE(server_bucket_take(b, 1000));
    // Over 900 seconds would have earned far more than 3 tokens, but the cap allows three takes
    // and refuses the fourth.
    EXPECT_TRUE(server_bucket_take(b, 1000));
    EXPECT_TRUE(server_bucket_take(b, 1000));
    EXPECT_FALSE(server_bucket_take(b, 1000));
    // A clock that goes back gives nothing.
    EXPECT_FALSE(server_bucket_take(b, 5));
}

TEST(ServerRules, CellsAboveTheGroundOnly) {
    struct row {
        int32_t x, y, z;
        bool valid;
    };
    // Valid cells have x and y from 0 to 511 and z from 0 to 61. The two lowest layers, 62 and 63,
    // can be neither built in nor dug out, and both functions must agree on every row.
    const row rows[] = {{0, 0, 0, true},     {511, 511, 61, true}, {10, 10, 62, false}, {10, 10, 63, false},
                        {-1, 10, 30, false}, {10, 512, 30, false}, {10, 10, -1, false}};
    for (const row& r : rows) {
        EXPECT_EQ(server_build_cell_valid(r.x, r.y, r.z), r.valid) << r.x << " " << r.y << " " << r.z;
        EXPECT_EQ(server_destroy_cell_valid(r.x, r.y, r.z), r.valid) << r.x << " " << r.y << " " << r.z;
    }
}

TEST(ServerRules, ReloadRoundsAndTimes) {
    struct row {
        int weapon, ammo, reserve, rounds;
        float seconds;
    };
    // The rounds are what the magazine lacks or what the reserve holds, whichever is less: weapon
    // 0 with 7 rounds takes 3, and weapon 1 with 3 in reserve takes just those. Weapon 2 takes
    // half a second a round, so 4 rounds need 2.0 and 2 need 1.0, while the others have one fixed
    // time. Weapon 7 doesn't exist and loads nothing.
    const row rows[] = {
        {0, 0, 50, 10, 2.5f}, {0, 7, 50, 3, 2.5f}, {0, 10, 50, 0, 2.5f}, {1, 25, 3, 3, 2.5f},
        {2, 2, 48, 4, 2.0f},  {2, 2, 2, 2, 1.0f},  {0, 5, 0, 0, 2.5f},   {7, 0, 50, 0, 0},
    };
    for (const row& r : rows) {
        const int rounds = server_reload_rounds(r.weapon, r.ammo, r.reserve);
        EXPECT_EQ(rounds, r.rounds) << r.weapon << " " << r.ammo << " " << r.reserve;
        // With nothing to load there is no reload to time, so the seconds in those rows are not
        // compared.
        if (rounds > 0) {
            EXPECT_FLOAT_EQ(server_reload_time(r.weapon, rounds), r.seconds);
        }
    }
}

TEST(ServerRules, FallDamageFromTheLandingSpeed) {
    struct row {
        float speed;
        int damage;
    };
    // Landing at 0.58 is free and 0.6 already costs 10. From 0.8 on the damage stays at 100,
    // however fast the fall, and a speed that is not a number does none.
    const row rows[] = {{0, 0}, {0.58f, 0}, {0.6f, 10}, {0.69f, 50}, {0.8f, 100}, {3, 100}, {std::nanf(""), 0}};
    for (const row& r : rows)
        EXPECT_EQ(server_fall_damage(r.speed), r.damage) << r.speed;
}

TEST(ServerRules, RespawnDelay) {
    // The result is a moment on the server's clock, not a length of time: a death at 12.5 gives
    // 17.5.
    EXPECT_FLOAT_EQ(server_respawn_time(12.5f), 12.5f + SERVER_RESPAWN_SECONDS);
    EXPECT_EQ(SERVER_RESPAWN_SECONDS, 5);
}

TEST(ServerOptions, ParsesEveryOptionAndRefusesBadValues) {
    const char* argv[] = {"gravelhorn-server",
                          "--map",
                          "maps/flat.vxl",
                          "--port",
                          "40000",
                          "--bind",
                          "0.0.0.0",
                          "--name",
                          "Home",
                          "--mode",
                          "ctf",
                          "--bots",
                          "3",
                          "--players",
                          "8",
                          "--captures",
                          "2"};
    server_options o;
    std::string error;
    // 17 counts the program's name and eight options with a value each. It has to change along
    // with argv.
    ASSERT_EQ(server_options_parse(17, argv, o, error), SERVER_OPTIONS_RUN) << error;
    EXPECT_EQ(o.map, "maps/flat.vxl");
    EXPECT_EQ(o.port, 40000);
    EXPECT_EQ(o.bind, "0.0.0.0");
    EXPECT_EQ(o.name, "Home");
    EXPECT_EQ(o.bots, 3);
    EXPECT_EQ(o.max_players, 8);
    EXPECT_EQ(o.capture_limit, 2);

    server_options defaults;
    EXPECT_EQ(defaults.port, 32887);
    // The loopback address: without --bind the server can be reached from its own machine only.
    EXPECT_EQ(defaults.bind, "127.0.0.1");

    // Each row has one fault. 65536 is one more than a uint16_t holds and would wrap to 0 if
    // stored unchecked, and "12ab" must be refused whole, not read as 12. Others lack a value,
    // name an unknown option, or have no dashes at all.
    const std::vector<std::vector<const char*>> bad = {
        {"x", "--port", "0"},
        {"x", "--port", "65536"},
        {"x", "--port", "12ab"},
        {"x", "--players", "33"},
        {"x", "--players", "0"},
        {"x", "--mode", "tdm"},
        {"x", "--name", ""},
        {"x", "--bots", "-1"},
        {"x", "--captures", "300"},
        {"x", "--map"},
        {"x", "--frobnicate", "1"},
        {"x", "stray"},
        {"x", "--name", "a name that is far too long for the list"},
    };
    for (const auto& args : bad) {
        server_options ignored;
        EXPECT_EQ(server_options_parse(static_cast<int>(args.size()), args.data(), ignored, error),
                  SERVER_OPTIONS_ERROR)
            << args[1];
        EXPECT_FALSE(error.empty());
    }
    const char* tc[] = {"x", "--mode", "tc"};
    ASSERT_EQ(server_options_parse(3, tc, o, error), SERVER_OPTIONS_RUN);
    EXPECT_EQ(o.mode, 1);
    const char* help[] = {"x", "--help"};
    // Help has a result of its own, so a caller can tell it from both a run and an error.
    EXPECT_EQ(server_options_parse(2, help, o, error), SERVER_OPTIONS_HELP);
}

TEST(ServerOptions, ValuesFollowASpaceOrAnEqualsSign) {
    struct row {
        std::vector<const char*> args;
        server_options_result result;
        uint16_t port;
        const char* name;
    };
    // The option ends at the first equals sign, so --name=a=b gives the value "a=b". --version
    // takes no value, which makes --version=2 an error. A port or name not given keeps its
    // default.
    const row rows[] = {
        {{"x", "--port=40001"}, SERVER_OPTIONS_RUN, 40001, "Gravelhorn practice"},
        {{"x", "--port", "40002", "--name=Home game"}, SERVER_OPTIONS_RUN, 40002, "Home game"},
        {{"x", "--name=a=b"}, SERVER_OPTIONS_RUN, 32887, "a=b"},
        {{"x", "--port="}, SERVER_OPTIONS_ERROR, 0, nullptr},
        {{"x", "--port=0"}, SERVER_OPTIONS_ERROR, 0, nullptr},
        {{"x", "--colour=red"}, SERVER_OPTIONS_ERROR, 0, nullptr},
        {{"x", "--version"}, SERVER_OPTIONS_VERSION, 0, nullptr},
        {{"x", "--port", "1", "--version"}, SERVER_OPTIONS_VERSION, 0, nullptr},
        {{"x", "--version=2"}, SERVER_OPTIONS_ERROR, 0, nullptr},
        {{"x", "--help"}, SERVER_OPTIONS_HELP, 0, nullptr},
    };
    for (const row& r : rows) {
        server_options o;
        std::string error;
        EXPECT_EQ(server_options_parse(static_cast<int>(r.args.size()), r.args.data(), o, error), r.result)
            << r.args.back();
        if (r.result == SERVER_OPTIONS_ERROR) {
            EXPECT_FALSE(error.empty()) << r.args.back();
        }
        // Only rows that run have a port and a name to compare. In the others name is null, and
        // comparing a std::string with a null pointer is undefined.
        if (r.result == SERVER_OPTIONS_RUN) {
            EXPECT_EQ(o.port, r.port) << r.args.back();
            EXPECT_EQ(o.name, r.name) << r.args.back();
        }
    }
    // "gravelhorn-server 0.1.5 (commit ...)": the version without its "v".
    EXPECT_NE(build_info_version_line("gravelhorn-server").find(std::string(GRAVELHORN_VERSION).substr(1)), std::string::npos);
    EXPECT_NE(std::string(SERVER_USAGE).find("--version"), std::string::npos);
}
