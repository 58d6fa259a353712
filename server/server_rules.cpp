/*
 * Computes damage, reach, movement, timing and ammunition answers from the values passed in. What
 * lasts between calls belongs to the caller: server_clock_take and server_bucket_take update the
 * clock or bucket handed to them. Weapon figures come from weapon_find, and an unknown weapon
 * yields zeros, which server_clock_take in turn refuses as a delay. Reach and movement checks both
 * go through server_position_valid first, so their distances are worked out from finite
 * coordinates.
 */
#include "server_rules.h"

#include <algorithm>
#include <cmath>

#include "rules/weapons.h"

namespace {

constexpr int melee_damage = 80;

}  // namespace

int server_hit_damage(int weapon, int hit_type) {
    // Decided before the weapon lookup, since a blow does not depend on the gun carried.
    if (hit_type == SERVER_HIT_MELEE)
        return melee_damage;
    const weapon_info* w = weapon_find(weapon);
    if (!w || hit_type < 0 || hit_type >= WEAPON_BODY_PARTS)
        return 0;
    return w->damage[hit_type];
}

uint8_t server_hit_kill_type(int hit_type) {
    if (hit_type == SERVER_HIT_HEAD)
        return SERVER_KILL_HEADSHOT;
    if (hit_type == SERVER_HIT_MELEE)
        return SERVER_KILL_MELEE;
    return SERVER_KILL_WEAPON;
}

int server_grenade_damage(float distance) {
    // NaN would fail both distance comparisons and reach the integer cast, so it is sorted out
    // here.
    if (!std::isfinite(distance) || distance >= SERVER_GRENADE_RADIUS)
        return 0;
    if (distance <= SERVER_GRENADE_FULL_RADIUS)
        return SERVER_HEALTH_MAX;
    // At distance 5 the share is (8 - 5) / (8 - 2) = 0.5, half the full health. Rounding up leaves
    // at least 1 damage anywhere inside the radius.
    const float share = (SERVER_GRENADE_RADIUS - distance) / (SERVER_GRENADE_RADIUS - SERVER_GRENADE_FULL_RADIUS);
    return static_cast<int>(std::ceil(SERVER_HEALTH_MAX * share));
}

float server_distance_squared(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

float server_reach_slack(float seconds_since_report, bool moving) {
    // Written as a negation so that NaN gets the plain margin too.
    if (!moving || !(seconds_since_report > 0))
        return SERVER_REACH_MARGIN;
    // A report 0.25 s old allows 1 + 12 * 0.25 = 4 units; from 0.5 s on it stays at 7.
    return SERVER_REACH_MARGIN + SERVER_RUN_SPEED * std::min(seconds_since_report, SERVER_STALE_CAP);
}

bool server_within_reach(const float pos[3], int32_t x, int32_t y, int32_t z, float reach, float slack) {
    if (!server_position_valid(pos) || !std::isfinite(slack))
        return false;
    const float centre[3] = {x + 0.5f, y + 0.5f, z + 0.5f};
    // Building with a slack of 1 reaches 5 + 0.87 + 1 = 6.87 units to the cell's centre. A
    // negative slack counts as none.
    const float limit = reach + SERVER_CELL_HALF_DIAGONAL + std::max(slack, 0.0f);
    return server_distance_squared(pos, centre) <= limit * limit;
}

float server_segment_distance(const float point[3], const float a[3], const float b[3]) {
    float ab[3], ap[3], length = 0, along = 0;
    for (int i = 0; i < 3; i++) {
        ab[i] = b[i] - a[i];
        ap[i] = point[i] - a[i];
        length += ab[i] * ab[i];
        along += ab[i] * ap[i];
    }
    // The clamp keeps the closest point on the segment: from (0,0,0) to (10,0,0), the point
    // (12,3,0) gives 120 / 100 and is held at 1, the end. When both ends coincide, 0 avoids the
    // division by zero.
    const float t = length > 0 ? std::clamp(along / length, 0.0f, 1.0f) : 0.0f;
    const float closest[3] = {a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
    return std::sqrt(server_distance_squared(point, closest));
}

bool server_clock_take(double& clock, float delay, int strokes, double now) {
    if (!(delay > 0) || strokes < 1 || !std::isfinite(now))
        return false;
    // When the first of the strokes must have come: three strokes 0.5 s apart ending at 10 began
    // at 9.
    const double first = now - static_cast<double>(strokes - 1) * delay;
    // In that example a clock up to 9.25 still passes.
    if (clock > first + delay * 0.5f)
        return false;
    // Starting from the later of the two keeps borrowed time owed (9.25 moves to 10.75), while
    // idle time is not saved up (a clock at 2 moves to 10.5).
    clock = std::max(clock, first) + static_cast<double>(strokes) * delay;
    return true;
}

int server_gun_destroy_shots(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    if (!w || w->block_damage <= 0 || w->pellets <= 0)
        return 0;
    const int per_shot = w->block_damage * w->pellets;
    // Rounds up: at 30 damage a shot, 129 / 30 gives 4 shots, as three make only 90.
    return (100 + per_shot - 1) / per_shot;
}

bool server_position_valid(const float pos[3]) {
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(pos[i]))
            return false;
    return pos[0] >= 0 && pos[0] < 512 && pos[1] >= 0 && pos[1] < 512 && pos[2] >= -8 && pos[2] < 64;
}

bool server_move_allowed(const float from[3], const float to[3], float seconds) {
    if (!server_position_valid(from) || !server_position_valid(to) || !std::isfinite(seconds))
        return false;
    // A negative time leaves just the margin instead of shrinking the bounds.
    seconds = std::max(seconds, 0.0f);
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    // Half a second allows 12 * 0.5 + 3 = 9 units sideways; the drop and the climb have their own
    // bounds below.
    const float horizontal = SERVER_RUN_SPEED * seconds + SERVER_MOVE_MARGIN;
    if (dx * dx + dy * dy > horizontal * horizontal)
        return false;
    const float dz = to[2] - from[2];  // z grows downwards
    if (dz > SERVER_FALL_SPEED * seconds + SERVER_MOVE_MARGIN)
        return false;
    if (-dz > SERVER_CLIMB_SPEED * seconds + SERVER_MOVE_MARGIN)
        return false;
    return true;
}

server_bucket server_bucket_make(float capacity, float rate, double now) {
    return {capacity, rate, capacity, now};
}

bool server_bucket_take(server_bucket& bucket, double now, float cost) {
    // A time at or before the last refill adds nothing and leaves `last` alone, so no interval is
    // credited twice.
    if (now > bucket.last) {
        // With 1 token, a rate of 2 and 1.5 s gone, the bucket holds 4, or its capacity if that is
        // less. The refill stays even when the request is then refused.
        bucket.tokens = std::min(bucket.capacity, bucket.tokens + static_cast<float>(now - bucket.last) * bucket.rate);
        bucket.last = now;
    }
    if (bucket.tokens < cost)
        return false;
    bucket.tokens -= cost;
    return true;
}

int server_fall_damage(float fall_speed) {
    if (!(fall_speed > SERVER_FALL_HURT_SPEED))
        return 0;
    const float share = (fall_speed - SERVER_FALL_HURT_SPEED) / (SERVER_FALL_DEADLY_SPEED - SERVER_FALL_HURT_SPEED);
    // A speed of 0.69 lies halfway between the two limits and costs half the health; the clamp
    // holds faster falls at the full health.
    return std::clamp(static_cast<int>(std::ceil(SERVER_HEALTH_MAX * share)), 1, SERVER_HEALTH_MAX);
}

double server_respawn_time(double death_time) {
    return death_time + SERVER_RESPAWN_SECONDS;
}

bool server_build_cell_valid(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z <= SERVER_BUILD_LOWEST_Z;
}

bool server_destroy_cell_valid(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < 512 && y >= 0 && y < 512 && z >= 0 && z <= SERVER_BUILD_LOWEST_Z;
}

int server_weapon_magazine(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->magazine : 0;
}

int server_weapon_reserve(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->reserve : 0;
}

float server_weapon_delay(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->delay : 0;
}

int server_weapon_pellets(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->pellets : 0;
}

float server_reload_time(int weapon, int rounds) {
    const weapon_info* w = weapon_find(weapon);
    if (!w)
        return 0;
    // Loading by shell, four rounds take four times reload_time, and a count of zero is timed as
    // one.
    return w->reload_by_shell ? w->reload_time * std::max(rounds, 1) : w->reload_time;
}

int server_reload_rounds(int weapon, int ammo, int reserve) {
    const int magazine = server_weapon_magazine(weapon);
    // A magazine of 10 with 7 left takes 3, or 2 if the reserve has no more. The third limit caps
    // a negative ammo count at one magazine, and the outer max turns an overfull magazine into 0.
    return std::max(0, std::min({magazine - ammo, reserve, magazine}));
}
