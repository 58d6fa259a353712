#include "server_judge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/player.h"
#include "game/weapon.h"
#include "rules/weapons.h"
#include "world/world.h"

player_solidity server_player_solidity(const server_state& s) {
    return {[](const void* context, int32_t x, int32_t y, int32_t z) {
                const world_store& w = *static_cast<const world_store*>(context);
                std::shared_lock lock(w.lock);
                return map_is_solid(&w.map, x, y, z);
            },
            &s.world};
}

projectile_solidity server_projectile_solidity(const server_state& s) {
    return {[](const void* context, int32_t x, int32_t y, int32_t z) {
                return world_clip_solid(*static_cast<const world_store*>(context), x, y, z);
            },
            &s.world};
}

hit_map server_hit_map(const server_state& s) {
    return {[](const void* context, const float origin[3], const float direction[3], float range) {
                return world_ray_block_hit(*static_cast<const world_store*>(context), origin, direction, range);
            },
            &s.world};
}

namespace {

// Points of a cell (world coordinates): its centre and a point just inside each face, the
// places a ray from the eyes may meet it.
constexpr int CELL_POINTS = 7;
void cell_points(int32_t x, int32_t y, int32_t z, float out[CELL_POINTS][3]) {
    float centre[3];
    server_cell_centre(x, y, z, centre);
    for (int i = 0; i < CELL_POINTS; i++) {
        std::memcpy(out[i], centre, sizeof centre);
        if (i > 0)
            out[i][(i - 1) / 2] += (i % 2 ? 0.45f : -0.45f);
    }
}

// Points along a body (world coordinates), feet to head.
constexpr int BODY_POINTS = 5;
void body_points(const server_state& s, int id, float out[BODY_POINTS][3]) {
    const Player& p = s.players[id];
    const float bottom = p.pos[1] - (player_crouching(p) ? 1.35f : 2.2f), top = p.eye[1] + player_eye_offset(p) + 0.2f;
    for (int i = 0; i < BODY_POINTS; i++) {
        out[i][0] = p.pos[0];
        out[i][1] = bottom + (top - bottom) * static_cast<float>(i) / (BODY_POINTS - 1);
        out[i][2] = p.pos[2];
    }
}

// Whether the straight way between two places passes through the map at the body's height.
bool path_blocked(const player_solidity& solid, const float from[3], const float to[3]) {
    const float length = std::sqrt(server_distance_squared(from, to));
    const int samples = std::clamp(static_cast<int>(length * 2) + 1, 1, 400);
    for (int i = 0; i <= samples; i++) {
        const float t = static_cast<float>(i) / static_cast<float>(samples);
        const float at[3] = {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                             from[2] + (to[2] - from[2]) * t + 0.6f};
        if (player_solid(solid, at[0], at[1], at[2]))
            return true;
    }
    return false;
}

}  // namespace

float server_since_report(const server_state& s, int id) {
    return s.now - s.clients[id].good_time;
}

// Whether the player's body may be somewhere else than the server has it: keys that move
// him, a jump or a fall under way, or speed left over.
bool server_moving(const server_state& s, int id) {
    const Player& p = s.players[id];
    constexpr uint8_t keys = INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT | INPUT_JUMP;
    const float speed = p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] + p.velocity[2] * p.velocity[2];
    return (p.input_keys & keys) || p.airborne || speed > 1e-4f;
}

float server_slack(const server_state& s, int id) {
    return server_reach_slack(server_since_report(s, id), server_moving(s, id));
}

// The camera point (world coordinates): where shots, blows and throws start.
void server_eye(const server_state& s, int id, float out[3]) {
    const Player& p = s.players[id];
    out[0] = p.eye[0];
    out[1] = p.eye[1] + player_eye_offset(p);
    out[2] = p.eye[2];
}

// The same point in map coordinates, for the reach rules.
void server_eye_map(const server_state& s, int id, float out[3]) {
    float eye[3];
    server_eye(s, id, eye);
    packet_position_from_world(eye, out);
}

void server_cell_centre(int32_t x, int32_t y, int32_t z, float out[3]) {
    const int32_t map[3] = {x, y, z};
    int32_t world[3];
    coords_cell_to_world(map, world);
    for (int i = 0; i < 3; i++)
        out[i] = static_cast<float>(world[i]) + 0.5f;
}

// Whether the map leaves the way from `from` to `to` (world coordinates) open; a block
// within `end_allowance` of the end does not count (the cell aimed at, a face grazed).
bool server_line_clear(const server_state& s, const float from[3], const float to[3], float end_allowance) {
    float d[3], length = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = to[i] - from[i];
        length += d[i] * d[i];
    }
    length = std::sqrt(length);
    if (!std::isfinite(length))
        return false;
    if (length < 1e-3f)
        return true;
    for (float& v : d)
        v /= length;
    const world_block_hit hit = world_ray_block_hit(s.world, from, d, length);
    return !hit.hit || hit.distance >= length - end_allowance;
}

// Whether the eyes see a solid cell: some ray toward one of its points meets it first.
bool server_cell_in_sight(const server_state& s, int id, int32_t x, int32_t y, int32_t z) {
    float from[3], points[CELL_POINTS][3];
    server_eye(s, id, from);
    cell_points(x, y, z, points);
    int32_t map_cell[3] = {x, y, z}, world_cell_at[3];
    coords_cell_to_world(map_cell, world_cell_at);
    for (const auto& point : points) {
        float d[3], length = 0;
        for (int i = 0; i < 3; i++) {
            d[i] = point[i] - from[i];
            length += d[i] * d[i];
        }
        length = std::sqrt(length);
        if (!(length > 1e-3f))
            return true;
        for (float& v : d)
            v /= length;
        const world_block_hit hit = world_ray_block_hit(s.world, from, d, length + 1);
        if (hit.hit && hit.block.x == world_cell_at[0] && hit.block.y == world_cell_at[1] &&
            hit.block.z == world_cell_at[2])
            return true;
    }
    return false;
}

// Whether the eyes see into an empty cell: the way to one of its points is open.
bool server_empty_cell_in_sight(const server_state& s, int id, int32_t x, int32_t y, int32_t z) {
    float from[3], points[CELL_POINTS][3];
    server_eye(s, id, from);
    cell_points(x, y, z, points);
    for (const auto& point : points)
        if (server_line_clear(s, from, point, 0.1f))
            return true;
    return false;
}

// A hit of `id` on `target`, judged on the server's map: the client's own combined hit test
// along the shooter's last orientation first (the client sends it with every shot); when that
// misses by the drift between the two copies of the bodies, the target's body must still pass
// within the slack (and the spread, `spread` radians) of the line of fire, within `range`,
// with a point of it in sight of the shooter's eyes.
bool server_hit_plausible(const server_state& s, int id, int target, float range, float spread) {
    float origin[3];
    server_eye(s, id, origin);
    const float* look = s.players[id].orientation;
    const hit_result exact = hit_test_combined(s.players, server_hit_map(s), origin, look, range, id, s.now);
    if (exact.kind == HIT_PLAYER && exact.player == target)
        return true;
    const float slack = server_slack(s, id) + server_slack(s, target);
    const float end[3] = {origin[0] + look[0] * (range + slack), origin[1] + look[1] * (range + slack),
                          origin[2] + look[2] * (range + slack)};
    float points[BODY_POINTS][3];
    body_points(s, target, points);
    for (const auto& point : points) {
        const float distance = std::sqrt(server_distance_squared(origin, point));
        constexpr float body_radius = 0.6f;
        if (distance > range + slack + body_radius)
            continue;
        if (server_segment_distance(point, origin, end) > body_radius + slack + spread * distance)
            continue;
        if (server_line_clear(s, origin, point, 0.5f))
            return true;
    }
    return false;
}

bool server_core_in_solid(const player_solidity& solid, const float pos[3]) {
    // The core of the body, well inside its box, so rounding at a wall never counts.
    for (const float dz : {-0.4f, 0.0f, 0.6f, 1.2f, 1.8f})
        if (player_solid(solid, pos[0], pos[1], pos[2] + dz))
            return true;
    return false;
}

// Whether the feet rest on something: a corner of the box over a solid cell within about a
// level below them (closer than that, a body hovering cannot be told from rounding).
bool server_standing_at(const player_solidity& solid, const float pos[3]) {
    const float feet = pos[2] + SERVER_FEET_BELOW;
    for (const float dz : {0.0f, 0.5f, 1.05f})
        for (const float dx : {-0.45f, 0.45f})
            for (const float dy : {-0.45f, 0.45f})
                if (player_solid(solid, pos[0] + dx, pos[1] + dy, feet + dz))
                    return true;
    return false;
}

// Whether a body could be at `to`, reported after the accepted `c.good_pos`: it is not inside
// the map, the server's own step of it (`simulated`) is near or has an open way there, and in
// the air it is no higher than a jump above where it stood, nor hovering there.
bool server_body_may_be_at(const server_state& s, const server_client& c, const float simulated[3], const float to[3]) {
    const player_solidity solid = server_player_solidity(s);
    if (server_core_in_solid(solid, to))
        return false;
    if (std::sqrt(server_distance_squared(simulated, to)) > SERVER_SIMULATION_TOLERANCE &&
        path_blocked(solid, server_position_valid(simulated) ? simulated : c.good_pos, to))
        return false;
    if (server_standing_at(solid, to))
        return true;
    const float feet = to[2] + SERVER_FEET_BELOW;
    if (feet < c.ground_z - SERVER_JUMP_RISE)
        return false;
    const bool falling = to[2] > c.good_pos[2] + 0.5f;
    return falling || s.now - c.ground_time <= SERVER_AIR_TIME;
}
