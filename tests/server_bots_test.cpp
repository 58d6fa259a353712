// Practice opponents: their decisions as plain functions, and bots in a running game with
// in-process clients (no sockets) that see them join, move, shoot and kill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "base/log.h"
#include "game/match.h"
#include "game/player.h"
#include "game/weapon.h"
#include "mapgen.h"
#include "server.h"
#include "world/world.h"

namespace {

TEST(ServerBotDecisions, GoalChoice) {
    struct row {
        server_bot_situation at;
        server_bot_goal goal;
    };
    // ctf, carrying, enemy intel free, own intel taken, territory left
    const row rows[] = {
        {{true, false, true, false, false}, BOT_GOAL_ENEMY_INTEL},
        {{true, true, false, false, false}, BOT_GOAL_HOME},
        // Bringing the intel home comes before chasing the one who has ours.
        {{true, true, false, true, false}, BOT_GOAL_HOME},
        {{true, false, true, true, false}, BOT_GOAL_CARRIER},
        {{true, false, false, true, false}, BOT_GOAL_CARRIER},
        // A team mate carries the enemy intel: nothing to fetch.
        {{true, false, false, false, false}, BOT_GOAL_WANDER},
        {{false, false, true, false, true}, BOT_GOAL_TERRITORY},
        {{false, false, true, false, false}, BOT_GOAL_WANDER},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_bot_choose_goal(r.at), r.goal)
            << r.at.ctf << r.at.carrying << r.at.enemy_intel_free << r.at.own_intel_taken << r.at.territory_left;
}

TEST(ServerBotDecisions, ReactionDelayWithinItsSpan) {
    const struct {
        uint32_t roll;
        float delay;
    } rows[] = {{0, 0.3f}, {500, 0.45f}, {1000, 0.6f}, {1001, 0.3f}, {2502, 0.45f}};
    for (const auto& r : rows)
        EXPECT_NEAR(server_bot_reaction_delay(r.roll), r.delay, 1e-5f) << r.roll;
    for (uint32_t roll = 0; roll < 5000; roll += 37) {
        EXPECT_GE(server_bot_reaction_delay(roll), BOT_REACTION_MIN);
        EXPECT_LE(server_bot_reaction_delay(roll), BOT_REACTION_MAX);
    }
}

TEST(ServerBotDecisions, AimErrorShrinksWhileTracking) {
    const float half = BOT_AIM_ERROR_FLOOR + (BOT_AIM_ERROR_START - BOT_AIM_ERROR_FLOOR) / 2;
    const struct {
        float tracking;
        float error;
    } rows[] = {
        {0, BOT_AIM_ERROR_START},  {-1, BOT_AIM_ERROR_START}, {NAN, BOT_AIM_ERROR_START},
        {BOT_AIM_HALF_LIFE, half}, {60, BOT_AIM_ERROR_FLOOR},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(server_bot_aim_error(r.tracking), r.error, 1e-5f) << r.tracking;
    float previous = server_bot_aim_error(0);
    for (float t = 0.1f; t < 5; t += 0.1f) {
        const float e = server_bot_aim_error(t);
        EXPECT_LT(e, previous) << t;
        EXPECT_GE(e, BOT_AIM_ERROR_FLOOR);
        previous = e;
    }
}

TEST(ServerBotDecisions, FireTiming) {
    // A rifle bot that noticed its target 2 s ago, 20 units off, last shot 1 s ago: it fires.
    const server_bot_trigger ready{WEAPON_RIFLE, 10, 9, 8, 0.4f, 20, 5, false};
    ASSERT_TRUE(server_bot_may_fire(ready));
    struct row {
        const char* what;
        void (*change)(server_bot_trigger&);
        bool fires;
    };
    const row rows[] = {
        {"still reacting", [](server_bot_trigger& t) { t.seen_at = 9.7f; }, false},
        {"reaction just over",
         [](server_bot_trigger& t) {
             t.seen_at = 9.5f;
             t.reaction = 0.5f;
             t.distance = 10;
         },
         true},
        {"rifle delay not over", [](server_bot_trigger& t) { t.last_shot = 9.6f; }, false},
        {"rifle delay just over", [](server_bot_trigger& t) { t.last_shot = 9.5f; }, true},
        {"smg fires sooner",
         [](server_bot_trigger& t) {
             t.weapon = WEAPON_SMG;
             t.last_shot = 9.85f;
         },
         true},
        {"empty magazine", [](server_bot_trigger& t) { t.ammo = 0; }, false},
        {"reloading", [](server_bot_trigger& t) { t.reloading = true; }, false},
        {"out of rifle range", [](server_bot_trigger& t) { t.distance = 97; }, false},
        {"shotgun too far",
         [](server_bot_trigger& t) {
             t.weapon = WEAPON_SHOTGUN;
             t.last_shot = 8;
             t.distance = 30;
         },
         false},
        {"shotgun near",
         [](server_bot_trigger& t) {
             t.weapon = WEAPON_SHOTGUN;
             t.last_shot = 8;
             t.distance = 10;
         },
         true},
        {"unknown weapon", [](server_bot_trigger& t) { t.weapon = 7; }, false},
        // Far off, a fresh aim misses by more than a body: the bot waits for its aim to settle.
        {"far and fresh",
         [](server_bot_trigger& t) {
             t.distance = 80;
             t.seen_at = 9.4f;
         },
         false},
        {"far and settled",
         [](server_bot_trigger& t) {
             t.distance = 80;
             t.seen_at = 7;
         },
         true},
        {"distance not a number", [](server_bot_trigger& t) { t.distance = NAN; }, false},
    };
    for (const row& r : rows) {
        server_bot_trigger t = ready;
        r.change(t);
        EXPECT_EQ(server_bot_may_fire(t), r.fires) << r.what;
    }
}

TEST(ServerBotDecisions, TurnIsRateLimitedTheShortWay) {
    constexpr float pi = std::numbers::pi_v<float>;
    const struct {
        float from, to, max, out;
    } rows[] = {
        {0, 1, 0.1f, 0.1f},
        {0, -1, 0.1f, -0.1f},
        {0, 0.05f, 0.1f, 0.05f},
        // Across the seam: from just below pi to just above -pi is a short way up.
        {3.0f, -3.0f, 0.1f, 3.1f},
        {-3.0f, 3.0f, 0.1f, -3.1f},
        {3.1f, -3.1f, 1.0f, -3.1f},
        {0, NAN, 0.1f, 0},
    };
    for (const auto& r : rows) {
        const float out = server_bot_turn(r.from, r.to, r.max);
        EXPECT_NEAR(out, r.out, 1e-4f) << r.from << " -> " << r.to;
        EXPECT_GE(out, -pi);
        EXPECT_LT(out, pi);
    }
}

struct ServerBots : ::testing::Test {
    std::unique_ptr<server_state> s = std::make_unique<server_state>();

    void SetUp() override {
        log_set_level(LOG_ERROR);
        world_store_init(s->world);
        weapon_spread_reset();
    }
    void TearDown() override { log_set_level(LOG_INFO); }
    void start(const char* map, server_options o = {}) {
        if (map) {
            const std::vector<uint8_t> vxl = mapgen_vxl(map);
            ASSERT_FALSE(vxl.empty());
            ASSERT_TRUE(world_map_replace(s->world, vxl.data(), vxl.size()));
        }
        server_game_init(*s, o);
        s->now = 1;
    }
    void step() { server_update(*s, s->now + 1.0f / 60); }

    int join_human(uint8_t team) {
        uint32_t refuse = 0;
        const int id = server_client_connect(*s, nullptr, 4, refuse);
        EXPECT_GE(id, 0);
        const uint8_t* c = s->clients[id].challenge;
        server_receive(*s, id, std::vector<uint8_t>{PACKET_HANDSHAKE_RETURN, c[0], c[1], c[2], c[3]});
        server_receive(*s, id, std::vector<uint8_t>{PACKET_MAP_CACHED, 1});
        step();
        EXPECT_EQ(s->clients[id].stage, STAGE_CHOOSING);
        PacketExistingPlayer e{};
        e.team = team;
        e.weapon = WEAPON_RIFLE;
        std::snprintf(e.name, sizeof e.name, "Human");
        std::vector<uint8_t> packet{PACKET_EXISTING_PLAYER};
        write_PacketExistingPlayer(e, packet);
        server_receive(*s, id, packet);
        EXPECT_EQ(s->clients[id].stage, STAGE_PLAYING);
        return id;
    }
    size_t count(int id, uint8_t packet_id) {
        size_t n = 0;
        for (const server_packet& p : s->clients[id].outbox)
            n += p.id == packet_id;
        return n;
    }
    // Stands a player at a map position, looking along +x or -x.
    void place(int id, float x, float y, float z, float facing_x) {
        const float pos[3] = {x, y, z};
        packet_position_to_world(pos, s->players[id].pos);
        std::memcpy(s->players[id].eye, s->players[id].pos, sizeof s->players[id].eye);
        std::memcpy(s->clients[id].good_pos, pos, sizeof pos);
        s->players[id].orientation[0] = facing_x;
        s->players[id].orientation[1] = s->players[id].orientation[2] = 0;
        s->players[id].velocity[0] = s->players[id].velocity[1] = s->players[id].velocity[2] = 0;
        s->bots[id].yaw = std::atan2(facing_x, 0.0f);
    }
    float ground_z(int x, int y) { return static_cast<float>(server_ground_level(*s, x, y)) - 2.4f; }
};

TEST_F(ServerBots, BotsJoinLikePlayersAndAreAnnounced) {
    start(nullptr);
    const int watcher = join_human(TEAM_SPECTATOR);
    s->clients[watcher].outbox.clear();
    ASSERT_EQ(server_bots_add(*s, 3), 3);
    // Create-player packets for each, on alternating teams, with names of their own.
    EXPECT_EQ(count(watcher, PACKET_CREATE_PLAYER), 3u);
    int team_size[2] = {0, 0};
    for (int id = 0; id < SERVER_SLOTS; id++) {
        if (!s->clients[id].bot)
            continue;
        EXPECT_EQ(s->clients[id].stage, STAGE_PLAYING);
        EXPECT_TRUE(s->players[id].alive);
        EXPECT_EQ(std::strncmp(s->players[id].name, "Bot", 3), 0);
        team_size[s->players[id].team]++;
    }
    EXPECT_EQ(team_size[0] + team_size[1], 3);
    EXPECT_LE(std::abs(team_size[0] - team_size[1]), 1);
    EXPECT_EQ(server_player_count(*s), 4);
    // Nothing piles up for a bot.
    for (int id = 0; id < SERVER_SLOTS; id++) {
        if (s->clients[id].bot) {
            EXPECT_TRUE(s->clients[id].outbox.empty());
        }
    }
    // A late joiner hears of them as existing players, and the world updates list them.
    const int late = join_human(TEAM_SPECTATOR);
    EXPECT_EQ(count(late, PACKET_EXISTING_PLAYER), 4u);  // three bots and the watcher
    s->clients[watcher].outbox.clear();
    for (int i = 0; i < 12; i++)
        step();
    EXPECT_GE(count(watcher, PACKET_WORLD_UPDATE), 1u);
    // The player limit counts bots.
    server_options small;
    small.max_players = 2;
    start(nullptr, small);
    EXPECT_EQ(server_bots_add(*s, 5), 2);
}

TEST_F(ServerBots, BotWalksTowardTheEnemyIntelWithTheMovementStep) {
    start("hills");
    ASSERT_EQ(server_bots_add(*s, 1), 1);
    const int id = 0;
    ASSERT_EQ(s->players[id].team, 0);
    const float enemy_intel_x = s->ctf.intel[1][0];
    const float start_x = s->players[id].pos[0];
    const float start_gap = std::fabs(enemy_intel_x - start_x);
    for (int i = 0; i < 60 * 10; i++)
        step();
    // Ten seconds at walking or running speed on hills: a good way nearer, and on the ground.
    EXPECT_LT(std::fabs(enemy_intel_x - s->players[id].pos[0]), start_gap - 30);
    float map_pos[3];
    packet_position_from_world(s->players[id].pos, map_pos);
    const int32_t gx = static_cast<int32_t>(map_pos[0]), gy = static_cast<int32_t>(map_pos[1]);
    EXPECT_NEAR(map_pos[2], static_cast<float>(server_ground_level(*s, gx, gy)) - 2.4f, 3.0f);
    // The position the server holds for it is the one the movement step reached.
    EXPECT_FLOAT_EQ(s->clients[id].good_pos[0], map_pos[0]);
}

TEST_F(ServerBots, BotShootsAVisibleEnemyThroughTheHitRule) {
    start(nullptr);
    const int human = join_human(1);
    ASSERT_EQ(server_bots_add(*s, 1), 1);
    int bot = -1;
    for (int id = 0; id < SERVER_SLOTS; id++)
        if (s->clients[id].bot)
            bot = id;
    ASSERT_GE(bot, 0);
    ASSERT_EQ(s->players[bot].team, 0);
    step();  // the bot takes in its spawn
    place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
    place(human, 260.5f, 256.5f, ground_z(260, 256), -1);
    s->clients[human].outbox.clear();
    int hurt_at = -1;
    for (int i = 0; i < 60 * 5 && hurt_at < 0; i++) {
        place(human, 260.5f, 256.5f, ground_z(260, 256), -1);  // the human stands still
        step();
        if (s->clients[human].health < SERVER_HEALTH_MAX || !s->players[human].alive)
            hurt_at = i;
    }
    ASSERT_GE(hurt_at, 0) << "the bot never hit";
    // Not before it could have noticed and reacted.
    EXPECT_GE(hurt_at, static_cast<int>(BOT_REACTION_MIN * 60));
    // The human's client saw the bot's trigger (for the tracers) and its input.
    EXPECT_GE(count(human, PACKET_WEAPON_INPUT), 1u);
    EXPECT_GE(count(human, PACKET_SET_HP) + count(human, PACKET_KILL_ACTION), 1u);
}

TEST_F(ServerBots, NoFriendlyFire) {
    start(nullptr);
    const int mate = join_human(0);
    ASSERT_EQ(server_bots_add(*s, 1), 1);
    const int bot = mate == 0 ? 1 : 0;
    ASSERT_EQ(s->players[bot].team, 1);
    s->players[bot].team = 0;  // on the human's team for this test
    step();
    place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
    for (int i = 0; i < 60 * 3; i++) {
        place(mate, 250.5f, 256.5f, ground_z(250, 256), -1);
        step();
    }
    EXPECT_EQ(s->bots[bot].target, -1);
    EXPECT_EQ(s->clients[mate].health, SERVER_HEALTH_MAX);
}

TEST_F(ServerBots, WallHidesAnEnemy) {
    start(nullptr);
    const int human = join_human(1);
    ASSERT_EQ(server_bots_add(*s, 1), 1);
    const int bot = human == 0 ? 1 : 0;
    // A wall across the way, higher than both (world coordinates: y up, z the map's y).
    const int32_t ground = 63 - server_ground_level(*s, 250, 256);
    for (int z = 240; z < 272; z++)
        for (int y = ground + 1; y <= ground + 8; y++)
            world_set_block(s->world, 250, y, z, 0x808080u);
    step();
    for (int i = 0; i < 60 * 3; i++) {
        place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
        place(human, 260.5f, 256.5f, ground_z(260, 256), -1);
        step();
    }
    EXPECT_EQ(s->bots[bot].target, -1);
    EXPECT_EQ(s->clients[human].health, SERVER_HEALTH_MAX);
}

// Two bots of opposite teams set out from their spawns on the hills; going for the intel
// they meet, and one kills the other within two simulated minutes.
TEST_F(ServerBots, TwoBotsFindAndKillEachOther) {
    start("hills");
    ASSERT_EQ(server_bots_add(*s, 2), 2);
    ASSERT_NE(s->players[0].team, s->players[1].team);
    int steps = 0;
    while (s->players[0].score + s->players[1].score == 0 && steps < 60 * 120) {
        step();
        steps++;
    }
    EXPECT_EQ(s->players[0].score + s->players[1].score, 1) << "no kill in " << steps / 60 << " s";
    const int dead = s->players[0].alive ? 1 : 0;
    EXPECT_FALSE(s->players[dead].alive);
    EXPECT_GE(s->clients[dead].respawn_at, 0);
    // The dead one comes back and plays on.
    for (int i = 0; i < 60 * (SERVER_RESPAWN_SECONDS + 1); i++)
        step();
    EXPECT_TRUE(s->players[dead].alive);
}

// A lone bot on the hills goes for the enemy intel, picks it up and carries it home.
TEST_F(ServerBots, LoneBotFetchesTheEnemyIntelAndCapturesIt) {
    start("hills");
    ASSERT_EQ(server_bots_add(*s, 1), 1);
    const int team = s->players[0].team, enemy = 1 - team;
    int steps = 0, picked_up_at = -1;
    while (s->ctf.score[team] == 0 && steps < 60 * 240) {
        step();
        steps++;
        if (picked_up_at < 0 && s->ctf.carrier[enemy] == 0)
            picked_up_at = steps;
    }
    ASSERT_GE(picked_up_at, 0) << "never picked up the intel";
    EXPECT_EQ(s->ctf.score[team], 1) << "picked up after " << picked_up_at / 60 << " s, no capture in " << steps / 60
                                     << " s";
    EXPECT_EQ(s->ctf.carrier[enemy], -1);
}

TEST(ServerBotDecisions, FillTargetMakesRoomForPeople) {
    const struct {
        int humans, fixed, fill, max_players, bots;
    } rows[] = {
        {0, 0, 0, 32, 0},    // off: only the fixed ones
        {3, 2, 0, 32, 2},
        {0, 0, 6, 32, 6},    // nobody here: all bots
        {1, 0, 6, 32, 5},    // a bot leaves for each person
        {4, 0, 6, 32, 2},
        {6, 0, 6, 32, 0},
        {9, 0, 6, 32, 0},    // more people than the fill: no bots
        {5, 2, 6, 32, 2},    // the --bots ones stay
        {0, 4, 2, 32, 4},
        {0, 0, 32, 32, 32},  // the player limit bounds it
        {0, 0, 32, 8, 8},
        {3, 0, 32, 8, 5},
        {8, 2, 8, 8, 0},     // a full server has no room even for the fixed ones
    };
    for (const auto& r : rows)
        EXPECT_EQ(server_bots_fill_target(r.humans, r.fixed, r.fill, r.max_players), r.bots)
            << r.humans << " people, " << r.fixed << " fixed, fill " << r.fill << ", limit " << r.max_players;
}

// One bot against one human on the flat map, the bot at (240, 256) looking east, the human
// `distance` east of it looking west.
struct ServerBotFights : ServerBots {
    int human = -1, bot = -1;
    void fight_at(float distance) {
        start("flat");
        human = join_human(1);
        ASSERT_EQ(server_bots_add(*s, 1), 1);
        bot = human == 0 ? 1 : 0;
        step();
        place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
        place(human, 240.5f + distance, 256.5f, ground_z(240, 256), -1);
        // Both settle onto the ground before the fight begins.
        for (int i = 0; i < 30; i++)
            step();
        s->bots[bot].target = -1;
    }
};

// A human who stands still is beaten within seconds at every range the bots fight at: on
// average over a few fights (the aim's misses are random), never before the bot could react.
TEST_F(ServerBotFights, ABotBeatsAStandingHumanInAFewSeconds) {
    for (const float distance : {10.0f, 30.0f, 60.0f}) {
        constexpr int fights = 5;
        double total = 0;
        for (int fight = 0; fight < fights; fight++) {
            fight_at(distance);
            const double start_time = s->now;
            while (s->players[human].alive && s->now - start_time < 30)
                step();
            const double took = s->now - start_time;
            EXPECT_FALSE(s->players[human].alive) << distance;
            EXPECT_GE(took, BOT_REACTION_MIN) << distance;
            total += took;
        }
        EXPECT_LE(total / fights, 10) << distance;
    }
}

// A newcomer standing 30 units from one bot, 20 rounds at each skill: on easy he lives at
// least three times as long as on normal, and hard is quicker still than normal.
TEST_F(ServerBotFights, AnEasyBotGivesANewcomerTimeToLearn) {
    double total[3] = {};
    for (const int level : {BOT_SKILL_EASY, BOT_SKILL_NORMAL, BOT_SKILL_HARD}) {
        for (int round = 0; round < 20; round++) {
            server_options o;
            o.bot_skill = static_cast<uint8_t>(level);
            start("flat", o);
            s->random.seed(1000 + round);
            human = join_human(1);
            ASSERT_EQ(server_bots_add(*s, 1), 1);
            bot = human == 0 ? 1 : 0;
            step();
            place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
            place(human, 270.5f, 256.5f, ground_z(240, 256), -1);
            for (int i = 0; i < 30; i++)
                step();
            s->bots[bot].target = -1;
            const double start_time = s->now;
            while (s->players[human].alive && s->now - start_time < 120) {
                place(human, 270.5f, 256.5f, ground_z(240, 256), -1);
                step();
            }
            EXPECT_FALSE(s->players[human].alive) << level << " " << round;
            total[level] += s->now - start_time;
        }
    }
    EXPECT_GE(total[BOT_SKILL_EASY], 3 * total[BOT_SKILL_NORMAL])
        << total[BOT_SKILL_EASY] / 20 << " s against " << total[BOT_SKILL_NORMAL] / 20 << " s";
    EXPECT_LT(total[BOT_SKILL_HARD], total[BOT_SKILL_NORMAL])
        << total[BOT_SKILL_HARD] / 20 << " s against " << total[BOT_SKILL_NORMAL] / 20 << " s";
}

TEST(ServerBotDecisions, SkillsOrderedFromEasyToHard) {
    const server_bot_skill& easy = server_bot_skill_of(BOT_SKILL_EASY);
    const server_bot_skill& normal = server_bot_skill_of(BOT_SKILL_NORMAL);
    const server_bot_skill& hard = server_bot_skill_of(BOT_SKILL_HARD);
    // Normal is the bots' play as it was.
    EXPECT_EQ(normal.reaction_min, BOT_REACTION_MIN);
    EXPECT_EQ(normal.aim_floor, BOT_AIM_ERROR_FLOOR);
    EXPECT_EQ(normal.headshot_share, 0);
    EXPECT_EQ(&server_bot_skill_of(7), &normal);
    for (uint32_t roll : {0u, 500u, 1000u})
        EXPECT_GT(server_bot_reaction_delay(roll, easy), server_bot_reaction_delay(roll, normal)) << roll;
    for (float t : {0.0f, 0.5f, 2.0f, 10.0f}) {
        EXPECT_GT(server_bot_aim_error(t, easy), server_bot_aim_error(t, normal)) << t;
        EXPECT_LT(server_bot_aim_error(t, hard), server_bot_aim_error(t, normal)) << t;
    }
    // The same ready rifle shot, 20 units off: easy waits longer for its trigger finger.
    const server_bot_trigger ready{WEAPON_RIFLE, 10, 9.5, 5, 0.4f, 20, 5, false};
    EXPECT_TRUE(server_bot_may_fire(ready, normal));
    EXPECT_FALSE(server_bot_may_fire(ready, easy));
    EXPECT_GT(hard.headshot_share, 0);
    EXPECT_FALSE(easy.grenades);
}

// A scripted human strafes across the bot's view at running speed, changing sides every
// second. His client runs the movement step and reports its position once a second, as a
// real one does; the server steps his body from his keys. Every bot hit lands on the body
// where his client has it.
TEST_F(ServerBotFights, HitsLandWhereAStrafingHumanIs) {
    int hits = 0;
    float worst = 0;
    const player_solidity solid = server_player_solidity(*s);
    for (int fight = 0; fight < 20; fight++) {
        fight_at(20.0f + static_cast<float>(fight));
        Player truth = s->players[human];
        uint8_t keys = 0;
        double reported = s->now;
        const double start_time = s->now;
        while (s->players[human].alive && s->now - start_time < 12) {
            const int second = static_cast<int>(s->now - start_time);
            const uint8_t wanted = (second + fight) % 2 ? INPUT_LEFT : INPUT_RIGHT;
            if (wanted != keys) {
                keys = wanted;
                server_receive(*s, human, std::vector<uint8_t>{PACKET_INPUT_DATA, 0, keys});
            }
            truth.input_keys = keys;
            player_step(truth, solid, 1.0f / 60, static_cast<float>(s->now));
            if (s->now - reported >= 1) {
                reported = s->now;
                PacketPositionData p{};
                packet_position_from_world(truth.pos, p.pos);
                std::vector<uint8_t> packet{PACKET_POSITION_DATA};
                write_PacketPositionData(p, packet);
                server_receive(*s, human, packet);
            }
            const int before = s->clients[human].health;
            step();
            if (s->clients[human].health < before) {
                hits++;
                const float dx = s->players[human].pos[0] - truth.pos[0], dy = s->players[human].pos[1] - truth.pos[1],
                            dz = s->players[human].pos[2] - truth.pos[2];
                worst = std::max(worst, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
    }
    EXPECT_GE(hits, 20);
    EXPECT_LE(worst, 1.0f);
}

TEST(ServerBotDecisions, GrenadesGoToGroupsAtMiddleRange) {
    struct row {
        int group;
        float distance;
        int grenades;
        double since_last;
        bool throws;
    };
    const row rows[] = {
        {2, 20, 3, 100, true},
        {1, 20, 3, 100, false},
        {3, 5, 3, 100, false},
        {3, 40, 3, 100, false},
        {3, 20, 0, 100, false},
        {3, 20, 3, 2, false},
        {3, BOT_THROW_MAX, 1, BOT_THROW_EVERY, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_bot_may_throw(r.group, r.distance, r.grenades, 1000, 1000 - r.since_last), r.throws)
            << r.group << " " << r.distance << " " << r.grenades << " " << r.since_last;
    // The velocity lands the grenade where it was meant to, stepped as the grenade step does.
    const float from[3] = {100, 256, 58}, to[3] = {118, 262, 61.5f};
    float v[3], p[3] = {from[0], from[1], from[2]};
    server_bot_throw_velocity(from, to, BOT_THROW_FLIGHT, v);
    for (int i = 0; i < 60; i++) {
        v[2] += 1.0f / 60;
        for (int a = 0; a < 3; a++)
            p[a] += v[a] * 32 / 60;
    }
    for (int a = 0; a < 3; a++)
        EXPECT_NEAR(p[a], to[a], 0.6f) << a;
}

TEST(ServerBotDecisions, AWallIsClimbedWhenLowAndDugWhenHigh) {
    struct row {
        float stuck;
        bool wall;
        int rise, blocks;
        server_bot_work work;
    };
    const row rows[] = {
        {0.5f, true, 4, 50, BOT_WORK_WALK}, {1, false, 4, 50, BOT_WORK_WALK},
        {1, true, 4, 50, BOT_WORK_CLIMB},   {1, true, BOT_CLIMB_MAX, 1, BOT_WORK_CLIMB},
        {1, true, 4, 0, BOT_WORK_DIG},      {1, true, BOT_CLIMB_MAX + 1, 50, BOT_WORK_DIG},
    };
    for (const row& r : rows)
        EXPECT_EQ(server_bot_obstacle(r.stuck, r.wall, r.rise, r.blocks), r.work)
            << r.stuck << " " << r.wall << " " << r.rise << " " << r.blocks;
}

// A wall across the bot's way, higher than a jump: one it can climb it climbs, building under
// its feet; a higher one it digs through. Both stand on a slab three levels high, so that
// every cell of the wall can be dug.
TEST_F(ServerBotFights, ABotClimbsOrDigsThroughAWallInItsWay) {
    struct row {
        int height;
        bool climbs;
    };
    for (const row r : {row{4, true}, row{9, false}}) {
        start("flat");
        for (int32_t x = 230; x <= 275; x++)
            for (int32_t y = 225; y <= 255; y++)
                for (int h = 1; h <= 3; h++)
                    world_set_block(s->world, x, h, y, 0x507050u);
        for (int32_t x = 250; x <= 251; x++)
            for (int32_t y = 225; y <= 255; y++)
                for (int h = 4; h < 4 + r.height; h++)
                    world_set_block(s->world, x, h, y, 0x707070u);
        ASSERT_EQ(server_bots_add(*s, 1), 1);
        bot = 0;
        ASSERT_EQ(s->players[bot].team, 0);  // it walks east, to the second team's intel
        step();
        place(bot, 240.5f, 240.5f, 60 - 2.25f, 1);
        float map_pos[3] = {};
        for (int i = 0; i < 60 * 30 && map_pos[0] < 254; i++) {
            step();
            packet_position_from_world(s->players[bot].pos, map_pos);
        }
        EXPECT_GE(map_pos[0], 254) << "the bot never got over or through a wall of " << r.height;
        EXPECT_EQ(s->clients[bot].blocks < SERVER_BLOCKS_MAX, r.climbs) << r.height;
        EXPECT_EQ(world_clip_solid(s->world, 250, 240, 58), r.climbs) << r.height;
    }
}

// Three humans close together in front of a bot draw a grenade; one alone does not.
TEST_F(ServerBotFights, ABotThrowsAGrenadeAtAGroup) {
    for (const int humans : {3, 1}) {
        start("flat");
        std::vector<int> group;
        for (int i = 0; i < humans; i++)
            group.push_back(join_human(1));
        ASSERT_EQ(server_bots_add(*s, 1), 1);
        bot = humans;
        step();
        place(bot, 240.5f, 256.5f, ground_z(240, 256), 1);
        int thrown = 0;
        for (int i = 0; i < 60 * 6 && !thrown; i++) {
            for (int h = 0; h < humans; h++)
                place(group[h], 260.5f, 255.5f + 1.5f * static_cast<float>(h), ground_z(260, 256), -1);
            step();
            thrown = static_cast<int>(count(group[0], PACKET_GRENADE));
        }
        EXPECT_EQ(thrown > 0, humans >= BOT_GROUP) << humans;
    }
}

}  // namespace

namespace {

int bots_now(const server_state& s) {
    int n = 0;
    for (int id = 0; id < SERVER_SLOTS; id++)
        n += s.clients[id].stage == STAGE_PLAYING && s.clients[id].bot;
    return n;
}

}  // namespace

TEST_F(ServerBots, FillKeepsTheGameAtItsSizeAsPeopleComeAndGo) {
    server_options o;
    o.fill = 4;
    start("flat", o);
    step();
    EXPECT_EQ(bots_now(*s), 4);
    // Each person who joins takes a bot's place; the bots keep names of their own.
    const int first = join_human(0);
    EXPECT_EQ(bots_now(*s), 3);
    const int second = join_human(1);
    EXPECT_EQ(bots_now(*s), 2);
    EXPECT_EQ(server_player_count(*s), 4);
    // One leaves: a bot comes back, named like none in the game.
    server_client_leave(*s, first);
    step();
    EXPECT_EQ(bots_now(*s), 3);
    EXPECT_EQ(server_player_count(*s), 4);
    for (int a = 0; a < SERVER_SLOTS; a++)
        for (int b = a + 1; b < SERVER_SLOTS; b++)
            if (s->clients[a].bot && s->clients[b].bot) {
                EXPECT_STRNE(s->players[a].name, s->players[b].name);
            }
    server_client_leave(*s, second);
    step();
    EXPECT_EQ(bots_now(*s), 4);
    EXPECT_EQ(server_player_count(*s), 4);
}

TEST_F(ServerBots, AFullServerOfFillBotsStillLetsAPersonIn) {
    server_options o;
    o.fill = 3;
    o.max_players = 3;
    o.bots = 1;
    start("flat", o);
    step();
    ASSERT_EQ(bots_now(*s), 3);
    join_human(0);
    join_human(1);
    EXPECT_EQ(bots_now(*s), 1) << "the --bots one stays";
    // Now full of people and the fixed bot: the next one is refused as before.
    uint32_t refuse = 0;
    EXPECT_LT(server_client_connect(*s, nullptr, 4, refuse), 0);
    EXPECT_EQ(refuse, 4u);
}
