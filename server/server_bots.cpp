// Practice opponents: joining, looking, walking and shooting. A bot acts only through what a
// client could send (join, input, weapon input, hits, reloads, all handed to the same rules)
// and through the movement step every client runs, so it can do nothing a player cannot.
#include "server_bots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "base/log.h"
#include "game/player.h"
#include "rules/hitbox.h"
#include "game/weapon.h"
#include "rules/weapons.h"
#include "server.h"
#include "world/world.h"

server_bot_goal server_bot_choose_goal(const server_bot_situation& at) {
    if (!at.ctf)
        return at.territory_left ? BOT_GOAL_TERRITORY : BOT_GOAL_WANDER;
    if (at.carrying)
        return BOT_GOAL_HOME;
    if (at.own_intel_taken)
        return BOT_GOAL_CARRIER;
    if (at.enemy_intel_free)
        return BOT_GOAL_ENEMY_INTEL;
    return BOT_GOAL_WANDER;
}

const server_bot_skill& server_bot_skill_of(int level) {
    // Easy: slow to react, slow to settle its aim and never dead on, a slower trigger finger,
    // keeps its distance and throws no grenades. Hard: quick, steady and often at the head.
    static const server_bot_skill skills[] = {
        {0.9f, 1.5f, 0.30f, 0.017f, 1.2f, 2.5f, 0.0f, 0.9f, false},
        {BOT_REACTION_MIN, BOT_REACTION_MAX, BOT_AIM_ERROR_START, BOT_AIM_ERROR_FLOOR, BOT_AIM_HALF_LIFE, 1.0f, 0.0f,
         0.6f, true},
        {0.2f, 0.4f, 0.10f, 0.008f, 0.35f, 1.0f, 0.35f, 0.4f, true},
    };
    return level >= BOT_SKILL_EASY && level <= BOT_SKILL_HARD ? skills[level] : skills[BOT_SKILL_NORMAL];
}

float server_bot_reaction_delay(uint32_t roll) {
    return server_bot_reaction_delay(roll, server_bot_skill_of(BOT_SKILL_NORMAL));
}

float server_bot_reaction_delay(uint32_t roll, const server_bot_skill& skill) {
    return skill.reaction_min + (skill.reaction_max - skill.reaction_min) * static_cast<float>(roll % 1001) / 1000.0f;
}

float server_bot_aim_error(float tracking) {
    return server_bot_aim_error(tracking, server_bot_skill_of(BOT_SKILL_NORMAL));
}

float server_bot_aim_error(float tracking, const server_bot_skill& skill) {
    const float t = std::isfinite(tracking) ? std::max(tracking, 0.0f) : 0.0f;
    return skill.aim_floor + (skill.aim_start - skill.aim_floor) * std::exp2(-t / skill.aim_half_life);
}

float server_bot_fire_range(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->bot_range : 0;
}

bool server_bot_may_fire(const server_bot_trigger& t) {
    return server_bot_may_fire(t, server_bot_skill_of(BOT_SKILL_NORMAL));
}

bool server_bot_may_fire(const server_bot_trigger& t, const server_bot_skill& skill) {
    const float range = server_bot_fire_range(t.weapon);
    if (range <= 0 || t.ammo <= 0 || t.reloading || !(t.distance <= range))
        return false;
    if (t.now - t.seen_at < t.reaction || t.now - t.last_shot < server_weapon_delay(t.weapon) * skill.fire_delay)
        return false;
    return server_bot_aim_error(t.now - t.seen_at, skill) * t.distance <= BOT_AIM_TOLERANCE;
}

bool server_bot_may_throw(int group, float distance, int grenades, double now, double last_throw) {
    return group >= BOT_GROUP && distance >= BOT_THROW_MIN && distance <= BOT_THROW_MAX && grenades > 0 &&
           now - last_throw >= BOT_THROW_EVERY;
}

void server_bot_throw_velocity(const float from[3], const float to[3], float seconds, float out[3]) {
    // The step adds dt to the downward speed and moves 32 dt times the speed: after t
    // seconds a grenade has gone 32 v t sideways and 32 v t + 16 t^2 down.
    const float t = std::max(seconds, 0.1f);
    out[0] = (to[0] - from[0]) / (32 * t);
    out[1] = (to[1] - from[1]) / (32 * t);
    out[2] = (to[2] - from[2] - 16 * t * t) / (32 * t);
}

server_bot_work server_bot_obstacle(float stuck, bool wall_ahead, int rise, int blocks) {
    if (!(stuck > BOT_DIG_AFTER) || !wall_ahead)
        return BOT_WORK_WALK;
    return rise >= 2 && rise <= BOT_CLIMB_MAX && blocks > 0 ? BOT_WORK_CLIMB : BOT_WORK_DIG;
}

float server_bot_turn(float from, float to, float max_turn) {
    constexpr float pi = std::numbers::pi_v<float>;
    float diff = std::remainder(to - from, 2 * pi);
    if (!std::isfinite(diff))
        diff = 0;
    diff = std::clamp(diff, -max_turn, max_turn);
    float out = std::remainder(from + diff, 2 * pi);
    if (out >= pi)
        out -= 2 * pi;
    return out;
}

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Where a bot aims on its target: the torso, this far above the record's eye point, or the
// head at the eye point itself.
constexpr float AIM_HEIGHT = 0.4f;
// Bots look around on one step in this many (staggered by slot), which keeps the sight
// tests of a full server within its step time.
constexpr uint32_t LOOK_EVERY = 6;
// Close enough to the goal to count as there (map units, horizontally).
constexpr float GOAL_NEAR = 2.0f;
// Without a metre of headway in this long the bot jumps; twice as long, it tries elsewhere.
constexpr float STUCK_JUMP = 0.4f;
constexpr float STUCK_GIVE_UP = 2.0f;
constexpr float DETOUR_SECONDS = 3.0f;

uint32_t roll(server_state& s) {
    return static_cast<uint32_t>(s.random());
}
const server_bot_skill& skill(const server_state& s) {
    return server_bot_skill_of(s.options.bot_skill);
}
float roll_unit(server_state& s) {
    return static_cast<float>(roll(s) % 10001) / 10000.0f;
}

template <typename P>
void act(server_state& s, int id, uint8_t packet_id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
    std::vector<uint8_t> packet{packet_id};
    writer(record, packet);
    server_game_dispatch(s, id, packet);
}

void camera_of(const Player& p, float out[3]) {
    out[0] = p.eye[0];
    out[1] = p.eye[1] + player_eye_offset(p);
    out[2] = p.eye[2];
}

void direction_of(float yaw, float pitch, float out[3]) {
    out[0] = std::sin(yaw) * std::cos(pitch);
    out[1] = std::sin(pitch);
    out[2] = std::cos(yaw) * std::cos(pitch);
}

bool enemies(const server_state& s, int a, int b) {
    return server_is_team(s.players[a].team) && server_is_team(s.players[b].team) && s.players[a].team != s.players[b].team;
}

// Whether bot `id` can see player `other`: alive, an enemy, in range and in front (or close
// enough to be heard), with no block between its eyes and the other's body.
bool sees(const server_state& s, int id, int other, float* distance) {
    if (other == id || s.clients[other].stage != STAGE_PLAYING || !s.players[other].alive || !enemies(s, id, other))
        return false;
    const Player& me = s.players[id];
    const Player& them = s.players[other];
    float from[3], d[3];
    camera_of(me, from);
    float length = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = them.eye[i] - from[i] + (i == 1 ? AIM_HEIGHT : 0);
        length += d[i] * d[i];
    }
    length = std::sqrt(length);
    if (!(length > 0.01f) || length > BOT_SIGHT_RANGE)
        return false;
    for (float& c : d)
        c /= length;
    if (length > BOT_HEAR_RANGE) {
        const float look[3] = {me.orientation[0], me.orientation[1], me.orientation[2]};
        if (look[0] * d[0] + look[1] * d[1] + look[2] * d[2] < BOT_SIGHT_COS)
            return false;
    }
    const world_block_hit block = world_ray_block_hit(s.world, from, d, length);
    if (block.hit && block.distance < length - 0.5f)
        return false;
    *distance = length;
    return true;
}

void look_around(server_state& s, int id, server_bot& b) {
    int best = -1;
    float best_distance = 0;
    for (int other = 0; other < SERVER_SLOTS; other++) {
        float distance = 0;
        if (sees(s, id, other, &distance) && (best < 0 || distance < best_distance)) {
            best = other;
            best_distance = distance;
        }
    }
    // Someone already in the sights is kept while still seen, even when another comes closer.
    float distance = 0;
    if (b.target >= 0 && sees(s, id, b.target, &distance))
        return;
    b.target = best;
    if (best < 0)
        return;
    b.seen_at = s.now;
    b.reaction = server_bot_reaction_delay(roll(s), skill(s));
    const float angle = roll_unit(s) * 2 * PI;
    b.miss[0] = std::cos(angle);
    b.miss[1] = std::sin(angle);
    // Only a skill that goes for the head draws for it, so the other levels' draws stay as they were.
    b.head = skill(s).headshot_share > 0 && roll_unit(s) < skill(s).headshot_share;
}

// The map point (x, y) a bot walks toward.
void goal_point(server_state& s, int id, server_bot& b, float out[2]) {
    const Player& p = s.players[id];
    const int team = p.team, enemy = 1 - team;
    server_bot_situation at{};
    at.ctf = s.mode == PACKET_MODE_CTF;
    at.carrying = s.ctf.carrier[enemy] == id;
    at.enemy_intel_free = s.ctf.carrier[enemy] < 0;
    at.own_intel_taken = s.ctf.carrier[team] >= 0;
    int territory = -1;
    float territory_distance = 0;
    for (int i = 0; i < s.tc.count; i++) {
        const server_territory& t = s.tc.territories[i];
        if (t.team == team)
            continue;
        const float dx = t.pos[0] - p.pos[0], dy = t.pos[1] - p.pos[2];
        const float d = dx * dx + dy * dy;
        if (territory < 0 || d < territory_distance) {
            territory = i;
            territory_distance = d;
        }
    }
    at.territory_left = territory >= 0;
    switch (server_bot_choose_goal(at)) {
    case BOT_GOAL_ENEMY_INTEL:
        out[0] = s.ctf.intel[enemy][0];
        out[1] = s.ctf.intel[enemy][1];
        return;
    case BOT_GOAL_HOME:
        out[0] = s.ctf.base[team][0];
        out[1] = s.ctf.base[team][1];
        return;
    case BOT_GOAL_CARRIER: {
        const Player& carrier = s.players[s.ctf.carrier[team]];
        out[0] = carrier.pos[0];
        out[1] = carrier.pos[2];
        return;
    }
    case BOT_GOAL_TERRITORY:
        out[0] = s.tc.territories[territory].pos[0];
        out[1] = s.tc.territories[territory].pos[1];
        return;
    case BOT_GOAL_WANDER: break;
    }
    if (s.now >= b.wander_until) {
        b.wander[0] = 64 + roll_unit(s) * 384;
        b.wander[1] = 192 + roll_unit(s) * 128;
        b.wander_until = s.now + 10;
    }
    out[0] = b.wander[0];
    out[1] = b.wander[1];
}

// How many levels the ground a little ahead of the player stands above the ground under it.
int rise_ahead(const server_state& s, const Player& p) {
    const float length = std::sqrt(p.orientation[0] * p.orientation[0] + p.orientation[2] * p.orientation[2]);
    if (!(length > 0.01f))
        return 0;
    auto column = [&s](float x, float y) {
        return server_ground_level(s, std::clamp(static_cast<int32_t>(x), 0, 511),
                                   std::clamp(static_cast<int32_t>(y), 0, 511));
    };
    const int32_t here = column(p.pos[0], p.pos[2]);
    const int32_t ahead =
        column(p.pos[0] + p.orientation[0] / length * 1.2f, p.pos[2] + p.orientation[2] / length * 1.2f);
    return here - ahead;
}

void spawned(server_state& s, int id, server_bot& b) {
    const Player& p = s.players[id];
    b.yaw = std::atan2(p.orientation[0], p.orientation[2]);
    b.pitch = 0;
    b.target = -1;
    b.wander_until = -1;
    b.progress[0] = p.pos[0];
    b.progress[1] = p.pos[2];
    b.progress_time = s.now;
    b.detour_until = -1;
    b.sent_keys = 0;
    b.sent_fire = 0;
    b.strafe = 0;
    b.strafe_until = s.now;
}

// One shot of the held gun along the bot's view: every pellet spread and hit-tested like a
// client's shot; pellets that meet an enemy go to the hit rule, which counts the round.
void shoot(server_state& s, int id, server_bot& b) {
    Player& p = s.players[id];
    const weapon_info* w = weapon_find(p.weapon);
    if (!w)
        return;
    b.last_shot = s.now;
    float origin[3];
    camera_of(p, origin);
    bool counted = false;
    for (int pellet = 0; pellet < w->pellets; pellet++) {
        float direction[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
        weapon_spread(p, direction, s.spread);
        const hit_result hit = hit_test_combined(s.players, server_hit_map(s), origin, direction, SHOT_RANGE, id, s.now);
        if (hit.kind != HIT_PLAYER || hit.player >= SERVER_SLOTS || !enemies(s, id, hit.player))
            continue;
        const int before = p.ammo;
        act(s, id, PACKET_HIT, PacketHit{static_cast<uint8_t>(hit.player), static_cast<uint8_t>(hit.part)},
            write_PacketHit);
        counted = counted || p.ammo != before;
        if (!p.alive)
            return;
    }
    // Misses are never reported, so the round of a shot that hit nobody is the bot's to count.
    if (!counted)
        p.ammo = std::max(0, p.ammo - 1);
}

void hold(server_state& s, int id, uint8_t tool) {
    if (s.players[id].tool != tool)
        act(s, id, PACKET_SET_TOOL, PacketSetTool{static_cast<uint8_t>(id), tool}, write_PacketSetTool);
}

// Enemies of bot `id` standing within the group radius of player `target`, the target too.
int group_around(const server_state& s, int id, int target) {
    int n = 0;
    for (int other = 0; other < SERVER_SLOTS; other++) {
        if (s.clients[other].stage != STAGE_PLAYING || !s.players[other].alive || !enemies(s, id, other))
            continue;
        const float dx = s.players[other].pos[0] - s.players[target].pos[0];
        const float dy = s.players[other].pos[1] - s.players[target].pos[1];
        const float dz = s.players[other].pos[2] - s.players[target].pos[2];
        n += dx * dx + dy * dy + dz * dz <= BOT_GROUP_RADIUS * BOT_GROUP_RADIUS;
    }
    return n;
}

// A grenade into the middle of a group: out of the hand toward the target, its flight timed
// to land at his feet, its fuse a little longer than the flight.
void throw_grenade(server_state& s, int id, server_bot& b, int target) {
    float eye[3], feet[3];
    camera_of(s.players[id], eye);
    packet_position_from_world(eye, eye);
    packet_position_from_world(s.players[target].pos, feet);
    feet[2] += 2.0f;
    const float dx = feet[0] - eye[0], dy = feet[1] - eye[1];
    const float flat = std::sqrt(dx * dx + dy * dy);
    if (!(flat > 1))
        return;
    PacketGrenade g{};
    g.player_id = static_cast<uint8_t>(id);
    g.fuse = BOT_THROW_FUSE;
    g.pos[0] = eye[0] + dx / flat;
    g.pos[1] = eye[1] + dy / flat;
    g.pos[2] = eye[2];
    server_bot_throw_velocity(g.pos, feet, BOT_THROW_FLIGHT, g.velocity);
    b.last_throw = s.now;
    hold(s, id, TOOL_GRENADE);
    act(s, id, PACKET_GRENADE, g, write_PacketGrenade);
    hold(s, id, TOOL_GUN);
}

// The map cell a bot walking ahead meets at the height of its middle, and whether it is solid.
bool wall_ahead(const server_state& s, const Player& p, int32_t cell[3]) {
    const float length = std::sqrt(p.orientation[0] * p.orientation[0] + p.orientation[2] * p.orientation[2]);
    if (!(length > 0.01f))
        return false;
    float here[3];
    packet_position_from_world(p.pos, here);
    const float x = here[0] + p.orientation[0] / length * 0.9f, y = here[1] + p.orientation[2] / length * 0.9f;
    const float z = here[2] + 1.2f;
    if (!(x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z < 62))
        return false;
    cell[0] = static_cast<int32_t>(x);
    cell[1] = static_cast<int32_t>(y);
    cell[2] = static_cast<int32_t>(z);
    return world_clip_solid(s.world, cell[0], cell[1], cell[2]);
}

void reload(server_state& s, int id) {
    const Player& p = s.players[id];
    if (s.clients[id].reloading || p.ammo >= server_weapon_magazine(p.weapon) || p.ammo_reserve <= 0)
        return;
    act(s, id, PACKET_WEAPON_RELOAD,
        PacketWeaponReload{static_cast<uint8_t>(id), static_cast<uint8_t>(p.ammo),
                           static_cast<uint8_t>(p.ammo_reserve)},
        write_PacketWeaponReload);
}

void think(server_state& s, int id, server_bot& b, float dt) {
    Player& p = s.players[id];
    const server_client& c = s.clients[id];
    if ((s.steps + static_cast<uint32_t>(id)) % LOOK_EVERY == 0)
        look_around(s, id, b);
    if (b.target >= 0 &&
        (!s.players[b.target].alive || !enemies(s, id, b.target) || s.clients[b.target].stage != STAGE_PLAYING))
        b.target = -1;

    float goal[2];
    goal_point(s, id, b, goal);
    uint8_t keys = 0;
    bool fire = false, jump = false;
    const float moved_x = p.pos[0] - b.progress[0], moved_z = p.pos[2] - b.progress[1];
    if (moved_x * moved_x + moved_z * moved_z > 1) {
        b.progress[0] = p.pos[0];
        b.progress[1] = p.pos[2];
        b.progress_time = s.now;
    }
    const float stuck = s.now - b.progress_time;

    if (b.target >= 0) {
        hold(s, id, TOOL_GUN);
        const Player& t = s.players[b.target];
        float from[3];
        camera_of(p, from);
        const float d[3] = {t.eye[0] - from[0], t.eye[1] + (b.head ? 0 : AIM_HEIGHT) - from[1], t.eye[2] - from[2]};
        const float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        const float distance = std::sqrt(flat * flat + d[1] * d[1]);
        const float error = server_bot_aim_error(s.now - b.seen_at, skill(s));
        const float yaw = std::atan2(d[0], d[2]) + b.miss[0] * error;
        const float pitch = std::atan2(d[1], flat) + b.miss[1] * error;
        b.yaw = server_bot_turn(b.yaw, yaw, BOT_AIM_TURN_RATE * dt);
        b.pitch = std::clamp(b.pitch + std::clamp(pitch - b.pitch, -BOT_AIM_TURN_RATE * dt, BOT_AIM_TURN_RATE * dt),
                             -1.4f, 1.4f);
        // Closing in from afar, side steps near: a target that stands still is an easy one.
        if (distance > server_bot_fire_range(p.weapon) * skill(s).close_in)
            keys |= INPUT_FORWARD;
        if (s.now >= b.strafe_until) {
            const uint32_t r = roll(s) % 3;
            b.strafe = r == 0 ? INPUT_LEFT : r == 1 ? INPUT_RIGHT : 0;
            b.strafe_until = s.now + 0.6f + roll_unit(s);
        }
        keys |= b.strafe;
        const bool aimed = std::fabs(std::remainder(b.yaw - yaw, 2 * PI)) < 0.05f && std::fabs(b.pitch - pitch) < 0.05f;
        fire = aimed && server_bot_may_fire(
                            {p.weapon, s.now, b.last_shot, b.seen_at, b.reaction, distance, p.ammo, c.reloading},
                            skill(s));
        if (p.ammo <= 0)
            reload(s, id);
        if (skill(s).grenades && server_bot_may_throw(group_around(s, id, b.target), distance, c.grenades, s.now, b.last_throw))
            throw_grenade(s, id, b, b.target);
    } else {
        int32_t cell[3];
        const bool wall = wall_ahead(s, p, cell);
        const server_bot_work work = server_bot_obstacle(stuck, wall, rise_ahead(s, p), c.blocks);
        if (work == BOT_WORK_CLIMB) {
            // A wall it cannot jump: up on blocks built under its feet, one per jump.
            hold(s, id, TOOL_BLOCK);
            float here[3];
            packet_position_from_world(p.pos, here);
            const float feet = here[2] + 2.25f;
            if (!p.airborne) {
                b.climb_from = feet;
                jump = true;
            } else if (feet <= b.climb_from - 1.05f) {
                const int32_t under[3] = {static_cast<int32_t>(here[0]), static_cast<int32_t>(here[1]),
                                          static_cast<int32_t>(b.climb_from) - 1};
                act(s, id, PACKET_BLOCK_ACTION,
                    PacketBlockAction{static_cast<uint8_t>(id), 0, {under[0], under[1], under[2]}},
                    write_PacketBlockAction);
                b.climb_from = -100;  // one block a jump
            }
            b.dug_at = s.now;  // busy with its hands: no gun yet
            b.progress_time = s.now - BOT_DIG_AFTER;
        } else if (work == BOT_WORK_DIG) {
            // A wall too high to climb: the spade makes a way through at body height.
            if (s.now - b.dug_at >= BOT_DIG_EVERY) {
                hold(s, id, TOOL_SPADE);
                act(s, id, PACKET_BLOCK_ACTION,
                    PacketBlockAction{static_cast<uint8_t>(id), 2, {cell[0], cell[1], cell[2]}},
                    write_PacketBlockAction);
                b.dug_at = s.now;
            }
            b.progress_time = s.now - BOT_DIG_AFTER;  // digging is headway
        } else if (s.now - b.dug_at > BOT_DIG_EVERY) {
            hold(s, id, TOOL_GUN);
        }
        if (stuck > STUCK_GIVE_UP) {
            // Blocked: a detour somewhere near for a while, then the goal again.
            b.detour[0] = std::clamp(p.pos[0] + (roll_unit(s) - 0.5f) * 60, 8.0f, 504.0f);
            b.detour[1] = std::clamp(p.pos[2] + (roll_unit(s) - 0.5f) * 60, 8.0f, 504.0f);
            b.detour_until = s.now + DETOUR_SECONDS;
            b.progress_time = s.now;
        }
        const bool detour = s.now < b.detour_until;
        const float gx = (detour ? b.detour[0] : goal[0]) - p.pos[0];
        const float gz = (detour ? b.detour[1] : goal[1]) - p.pos[2];
        const float wanted = std::atan2(gx, gz);
        b.yaw = server_bot_turn(b.yaw, wanted, BOT_WALK_TURN_RATE * dt);
        b.pitch = server_bot_turn(b.pitch, 0, BOT_WALK_TURN_RATE * dt);
        if (gx * gx + gz * gz > GOAL_NEAR * GOAL_NEAR) {
            keys |= INPUT_FORWARD;
            // The step climbs one block unless sprinting; two blocks take a jump.
            const int rise = rise_ahead(s, p);
            if (rise >= 2 && !p.airborne)
                jump = true;
            if (rise <= 0 && std::fabs(std::remainder(b.yaw - wanted, 2 * PI)) < 0.3f)
                keys |= INPUT_SPRINT;
        } else {
            b.progress_time = s.now;  // standing at the goal is no being stuck
        }
        if (p.ammo < server_weapon_magazine(p.weapon) / 2)
            reload(s, id);
    }
    if ((keys & INPUT_FORWARD) && stuck > STUCK_JUMP && !p.airborne)
        jump = true;
    if (jump) {
        keys |= INPUT_JUMP;
        p.jump = 1;
    }

    direction_of(b.yaw, b.pitch, p.orientation);
    if (keys != b.sent_keys) {
        b.sent_keys = keys;
        act(s, id, PACKET_INPUT_DATA, PacketInputData{static_cast<uint8_t>(id), keys}, write_PacketInputData);
    }
    p.input_keys = keys;
    const uint8_t fire_bits = fire || (b.sent_fire && b.target >= 0 && s.now - b.last_shot < 0.3f) ? FIRE_PRIMARY : 0;
    if (fire_bits != b.sent_fire) {
        b.sent_fire = fire_bits;
        act(s, id, PACKET_WEAPON_INPUT, PacketWeaponInput{static_cast<uint8_t>(id), fire_bits},
            write_PacketWeaponInput);
    }
    if (fire)
        shoot(s, id, b);
}

}  // namespace

namespace {

int free_bot_number(const server_state& s) {
    for (int number = 1;; number++) {
        char name[16];
        std::snprintf(name, sizeof name, "Bot%d", number);
        bool taken = false;
        for (int id = 0; id < SERVER_SLOTS && !taken; id++)
            taken = s.clients[id].bot && std::strcmp(s.players[id].name, name) == 0;
        if (!taken)
            return number;
    }
}

int bots_in_game(const server_state& s) {
    int n = 0;
    for (const server_client& c : s.clients)
        n += c.stage != STAGE_FREE && c.bot;
    return n;
}

// The bot that came last (the highest Bot number) leaves.
bool remove_one_bot(server_state& s) {
    int last = -1, last_number = 0;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        if (s.clients[id].stage == STAGE_FREE || !s.clients[id].bot)
            continue;
        int number = 0;
        if (std::sscanf(s.players[id].name, "Bot%d", &number) != 1)
            number = 0;
        if (last < 0 || number > last_number) {
            last = id;
            last_number = number;
        }
    }
    if (last < 0)
        return false;
    server_client_leave(s, last);
    s.bots[last] = server_bot{};
    return true;
}

}  // namespace

int server_bots_add(server_state& s, int count) {
    int added = 0;
    for (int n = 0; n < count; n++) {
        int members[2] = {0, 0};
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (s.clients[id].stage == STAGE_PLAYING && server_is_team(s.players[id].team))
                members[s.players[id].team]++;
        // Bot1, Bot2, ...: the lowest number no bot in the game has, so bots that come and go
        // (--fill) never share a name. The weapon goes with the number.
        const int k = free_bot_number(s) - 1;
        const int id = server_bot_connect(s);
        if (id < 0)
            break;
        PacketExistingPlayer e{};
        e.player_id = static_cast<uint8_t>(id);
        e.team = members[1] < members[0] ? 1 : 0;
        e.weapon = static_cast<uint8_t>(k % 2 == 0 ? WEAPON_RIFLE : (k / 2) % 2 == 0 ? WEAPON_SMG : WEAPON_SHOTGUN);
        e.tool = TOOL_GUN;
        e.color = {40, 40, 40};
        std::snprintf(e.name, sizeof e.name, "Bot%d", k + 1);
        s.bots[id] = server_bot{};
        s.bots[id].active = true;
        act(s, id, PACKET_EXISTING_PLAYER, e, write_PacketExistingPlayer);
        added++;
    }
    return added;
}

void server_bots_step(server_state& s, float dt) {
    // The movement step is made for 1/60 s; a longer stall is walked in such steps.
    const int steps = std::clamp(static_cast<int>(std::ceil(dt / PLAYER_STEP - 0.01f)), 1, 15);
    const float step = dt / static_cast<float>(steps);
    const player_solidity solidity = server_player_solidity(s);
    for (int id = 0; id < SERVER_SLOTS; id++) {
        server_bot& b = s.bots[id];
        if (!b.active || !s.clients[id].bot || s.clients[id].stage != STAGE_PLAYING)
            continue;
        Player& p = s.players[id];
        if (!p.alive) {
            b.was_alive = false;
            b.target = -1;
            continue;
        }
        if (!b.was_alive) {
            b.was_alive = true;
            spawned(s, id, b);
        }
        if (dt <= 0)
            continue;
        think(s, id, b, dt);
        if (!p.alive)
            continue;
        for (int i = 0; i < steps && p.alive; i++) {
            const float falling = -p.velocity[1];
            server_player_landed(s, id, player_step(p, solidity, step, static_cast<float>(s.now)), falling);
        }
        if (p.alive)
            server_player_moved(s, id);
    }
}

int server_bots_fill_target(int humans, int fixed, int fill, int max_players) {
    const int room = std::max(0, max_players - humans);
    return std::min(std::max(fixed, fill - humans), room);
}

void server_bots_fill(server_state& s) {
    if (s.options.fill <= 0)
        return;
    const int bots = bots_in_game(s);
    const int humans = server_player_count(s) - bots;
    const int target = server_bots_fill_target(humans, s.options.bots, s.options.fill, s.options.max_players);
    if (target > bots) {
        const int added = server_bots_add(s, target - bots);
        if (added > 0)
            log_info("%d practice opponent%s joined to keep %d players", added, added == 1 ? "" : "s", s.options.fill);
    }
    int removed = 0;
    while (bots - removed > target && remove_one_bot(s))
        removed++;
    if (removed > 0)
        log_info("%d practice opponent%s left to make room", removed, removed == 1 ? "" : "s");
}

bool server_bots_make_room(server_state& s) {
    if (s.options.fill <= 0 || bots_in_game(s) <= s.options.bots)
        return false;
    return remove_one_bot(s);
}
