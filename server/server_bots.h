// Practice opponents: players the server runs itself. They take player slots, join like a
// client would (through the same join rule, so everyone is told of them the same way), move
// with the core's movement step on the server's map, and shoot through the same hit test and
// the same hit, reload and damage rules as a connected player. What they decide (where to
// go, when they notice someone, how well they aim, when they pull the trigger) is a handful
// of pure functions below, so each decision can be tested alone; server_bots_step strings
// them together once per server step.
#pragma once
#include <cstdint>

struct server_state;

// How hard the bots play (--bot-skill easy|normal|hard). Normal is the fight a practised
// player expects; easy gives a newcomer time to find the bot, turn and shoot back.
enum server_bot_level : uint8_t { BOT_SKILL_EASY, BOT_SKILL_NORMAL, BOT_SKILL_HARD };
struct server_bot_skill {
    float reaction_min, reaction_max;  // seconds from noticing an enemy to the first shot
    float aim_start, aim_floor;        // aim error (radians) when noticing, and at best
    float aim_half_life;               // seconds in which the aim error halves
    float fire_delay;                  // the weapon's delay between shots, times this
    float headshot_share;              // share of the targets it aims at the head of
    float close_in;                    // closes in on a target farther than this share of its range
    bool grenades;                     // throws grenades at groups
};
// The skill of a level; an unknown level plays normal.
const server_bot_skill& server_bot_skill_of(int level);

// What a bot walks toward.
enum server_bot_goal : uint8_t {
    BOT_GOAL_ENEMY_INTEL,  // capture the flag: the enemy intel lies somewhere, go and get it
    BOT_GOAL_HOME,         // carrying the enemy intel: back to the own base
    BOT_GOAL_CARRIER,      // an enemy has the own intel: chase whoever carries it
    BOT_GOAL_TERRITORY,    // territory control: the nearest territory the team does not hold
    BOT_GOAL_WANDER,       // nothing to fetch (a team mate carries the intel): roam
};

struct server_bot_situation {
    bool ctf;               // capture the flag (else territory control)
    bool carrying;          // this bot carries the enemy intel
    bool enemy_intel_free;  // the enemy intel lies on the ground (home or dropped)
    bool own_intel_taken;   // an enemy carries the own intel
    bool territory_left;    // territory control: a territory the team does not hold exists
};
server_bot_goal server_bot_choose_goal(const server_bot_situation& at);

// Seconds between noticing an enemy and the first shot, from a random draw: 0.3 s for
// roll 0 up to 0.6 s for roll 1000 (larger rolls wrap).
constexpr float BOT_REACTION_MIN = 0.3f;
constexpr float BOT_REACTION_MAX = 0.6f;
// The skill's reaction_min and reaction_max take the place of these bounds.
float server_bot_reaction_delay(uint32_t roll);
float server_bot_reaction_delay(uint32_t roll, const server_bot_skill& skill);

// The angle (radians) by which a bot's aim misses the point it means, after tracking its
// target for `tracking` seconds: wide at first, halving every BOT_AIM_HALF_LIFE seconds, never
// below BOT_AIM_ERROR_FLOOR. Negative times count as 0.
constexpr float BOT_AIM_ERROR_START = 0.15f;
constexpr float BOT_AIM_ERROR_FLOOR = 0.012f;
constexpr float BOT_AIM_HALF_LIFE = 0.5f;
float server_bot_aim_error(float tracking);
float server_bot_aim_error(float tracking, const server_bot_skill& skill);

// How far a bot opens fire with each weapon (units); an unknown weapon never fires.
float server_bot_fire_range(int weapon);

// Whether a bot pulls the trigger now: it has a target it has tracked for its reaction
// delay, the weapon's delay since its last shot has passed, it has a round and is not
// reloading, the target is within the weapon's range, and the miss its aim error makes at
// that distance stays within BOT_AIM_TOLERANCE units.
constexpr float BOT_AIM_TOLERANCE = 1.5f;
struct server_bot_trigger {
    int weapon;
    double now;
    double last_shot;
    double seen_at;  // when the target was noticed
    float reaction;  // the reaction delay drawn then
    float distance;  // to the target
    int ammo;
    bool reloading;
};
bool server_bot_may_fire(const server_bot_trigger& t);
bool server_bot_may_fire(const server_bot_trigger& t, const server_bot_skill& skill);

// A heading turned from `from` toward `to` (radians) by at most `max_turn`, the short way
// round; the result lies in [-pi, pi).
float server_bot_turn(float from, float to, float max_turn);

// Grenades: a bot throws one at its target when at least BOT_GROUP enemies (the target among
// them) stand within BOT_GROUP_RADIUS of it, the target is between BOT_THROW_MIN and
// BOT_THROW_MAX away, it has a grenade, and its last throw is BOT_THROW_EVERY seconds ago.
constexpr int BOT_GROUP = 2;
constexpr float BOT_GROUP_RADIUS = 5.0f;
constexpr float BOT_THROW_MIN = 8.0f;
constexpr float BOT_THROW_MAX = 30.0f;
constexpr float BOT_THROW_EVERY = 6.0f;
constexpr float BOT_THROW_FLIGHT = 1.0f;  // seconds from the hand to the target
constexpr float BOT_THROW_FUSE = 1.5f;
bool server_bot_may_throw(int group, float distance, int grenades, double now, double last_throw);
// The velocity (map orientation, units per 1/32 s) that carries a grenade from `from` to `to`
// (map coordinates) in `seconds`, under the grenade step's gravity.
void server_bot_throw_velocity(const float from[3], const float to[3], float seconds, float out[3]);

// A bot that walks into a wall at body height and makes no headway for BOT_DIG_AFTER seconds
// climbs it when its top is at most BOT_CLIMB_MAX levels up and it has blocks (jumping and
// building under its feet, a level a jump), and digs through it with the spade otherwise,
// one dig every BOT_DIG_EVERY seconds.
constexpr float BOT_DIG_AFTER = 0.8f;
constexpr float BOT_DIG_EVERY = 1.0f;
constexpr int BOT_CLIMB_MAX = 6;
enum server_bot_work : uint8_t { BOT_WORK_WALK, BOT_WORK_CLIMB, BOT_WORK_DIG };
// `rise`: how many levels the ground ahead stands above the ground underfoot.
server_bot_work server_bot_obstacle(float stuck, bool wall_ahead, int rise, int blocks);

// How fast a bot turns (radians a second): walking toward a goal, and following a target.
constexpr float BOT_WALK_TURN_RATE = 3.0f;
constexpr float BOT_AIM_TURN_RATE = 5.0f;
// How far a bot sees enemies (units), and how wide (the cosine of half its field of view);
// closer than BOT_HEAR_RANGE it notices them wherever it looks.
constexpr float BOT_SIGHT_RANGE = 100.0f;
constexpr float BOT_SIGHT_COS = 0.34f;
constexpr float BOT_HEAR_RANGE = 8.0f;

// One bot's memory between steps.
struct server_bot {
    bool active = false;
    bool was_alive = false;
    int target = -1;  // the enemy it follows, -1: none
    double seen_at = 0;
    float reaction = BOT_REACTION_MIN;
    float miss[2] = {};    // the direction of its aim error (yaw, pitch), unit length
    bool head = false;     // aims at the target's head (else at his torso)
    float yaw = 0;         // heading, radians: 0 looks along world z, pi/2 along world x
    float pitch = 0;       // elevation, radians, up positive
    float wander[2] = {};  // map x, y of the roaming goal
    double wander_until = -1;
    float detour[2] = {};  // map x, y of a way round an obstacle
    double detour_until = -1;
    float progress[2] = {};  // where it stood when it last made headway
    double progress_time = 0;
    double last_shot = -100;
    double strafe_until = 0;
    uint8_t strafe = 0;     // INPUT_LEFT, INPUT_RIGHT or 0
    uint8_t sent_keys = 0;  // the input and fire bits the clients were last told
    uint8_t sent_fire = 0;
    double dug_at = -100;     // its last dig
    float climb_from = -100;  // climbing: the map level of its feet when it jumped
    double last_throw = -100;
};

// Adds up to `count` bots, alternating between the teams (the smaller team first), each with
// a weapon of its own. Returns how many found a free player slot.
int server_bots_add(server_state& s, int count);
// --fill: how many bots the game needs with `humans` people in it (connecting ones count) to
// have `fill` players: never fewer than the `fixed` ones of --bots, never more than the
// player limit leaves room for. With fill 0 it is the fixed count.
int server_bots_fill_target(int humans, int fixed, int fill, int max_players);
// Brings the bots to that target, adding on the smaller team or removing the last ones
// added. Nothing while --fill is off. Called on every server step.
void server_bots_fill(server_state& s);
// A person is connecting to a server whose slots are all taken: with --fill on, a bot beyond
// the fixed ones leaves to make room. True when one did.
bool server_bots_make_room(server_state& s);
// Every bot's step: look, choose, aim, move, shoot. Called by server_update before the
// game's own timers.
void server_bots_step(server_state& s, float dt);
