/*
 * Stands a player's body parts in the world as matrices and finds which part a ray meets first.
 * player_hit_test derives a base point and a normalised view, lets the pose functions build one
 * matrix per part, and passes each with its box to model_box_hit, keeping the nearest hit.
 * hit_test_combined sets that result against the map's block hit. All state is in the arguments,
 * and each pose starts its matrix afresh, so one matrix can be reused from part to part.
 */
#include "rules/hitbox.h"

#include <cmath>
#include <limits>

#include "base/matrix.h"
#include "rules/movement.h"

// Pivot and size are listed as x, depth, height. The upright leg has pivot height 12 and size 12,
// so it spans -1.2 to 0 and hangs from its pivot; the head spans -0.05 to 0.55.
const hit_box HIT_BOX_HEAD = {{2.5f, 2.5f, 0.5f}, {6, 6, 6}};
const hit_box HIT_BOX_TORSO = {{3.5f, 1.5f, 9.5f}, {8, 4, 9}};
const hit_box HIT_BOX_TORSO_CROUCHED = {{3.5f, 6.5f, 6.5f}, {8, 8, 7}};
const hit_box HIT_BOX_LEG = {{1, 1.5f, 12}, {3, 5, 12}};
const hit_box HIT_BOX_LEG_CROUCHED = {{1, 1.5f, 7}, {3, 7, 8}};
const hit_box HIT_BOX_ARMS = {{5.5f, -0.5f, 5.5f}, {2, 9, 6}};
const hit_box HIT_BOX_ITEM = {{-3.5f, 4.25f, 1.5f}, {3, 14, 2}};

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float degrees = pi / 180;


void start_at(float m[16], const float start[16], const float base[3]) {
    matrix_copy(m, start);
    matrix_translate(m, base[0], base[1], base[2]);
}

}  // namespace

void pose_view_direction(const Player& p, float d[3]) {
    const float* v = p.view_smoothed;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero, infinite or NaN length gives a zero vector, which model_face and pose_leg_swing both
    // take as no direction.
    for (int i = 0; i < 3; i++)
        d[i] = length > 0 && std::isfinite(length) ? v[i] / length : 0;
}

void pose_head(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], float scale,
               float z_pivot) {
    const float* o = p.orientation;
    float size = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (!std::isfinite(size))
        size = 1;
    start_at(m, start, base);
    // An orientation of length 1 gives no lift. With scale 0.1 and pivot 0.5, length 1.2 lifts the
    // head by (0.12 - 0.1) * 0.5 = 0.01.
    matrix_translate(m, 0, (size * scale - scale) * z_pivot, 0);
    matrix_scale(m, size, size, size);
    model_face(m, d[0], d[1], d[2]);
    // model_face aims the x axis; this quarter turn brings the box's depth axis round to the view
    // instead.
    matrix_rotate(m, pi / 2, 0, 1, 0);
}

void pose_torso(float m[16], const float start[16], const float base[3], const float d[3]) {
    start_at(m, start, base);
    // The height is passed as 0 so the torso stays upright however far the player looks up or
    // down.
    model_face(m, d[0], 0, d[2]);
    matrix_rotate(m, pi / 2, 0, 1, 0);
}

void pose_leg(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], int side,
              float torso_x, float torso_z, float leg_x, double now) {
    const bool crouched = player_crouching(p);
    const float sign = side == 0 ? 1.0f : -1.0f;
    float swing_x, swing_z;
    pose_leg_swing(p, now, &swing_x, &swing_z);
    pose_torso(m, start, base, d);
    // The torso height sets where the legs hang: 9 units upright give a drop of 0.9, 7 units
    // crouched give 0.42 and a shift back of 0.525.
    const float drop = -torso_z * 0.1f * (crouched ? 0.6f : 1.0f);
    const float back = crouched ? -torso_z * 0.1f * 0.75f : 0;
    // The move comes before the swings so that each leg turns about its own top. Torso width 8 and
    // leg width 3 put the legs 0.25 to either side.
    matrix_translate(m, sign * (torso_x - leg_x) * 0.05f, drop, back);
    matrix_rotate(m, sign * swing_x * degrees, 1, 0, 0);
    matrix_rotate(m, sign * swing_z * degrees, 0, 0, 1);
}

void pose_arms(float m[16], const float start[16], const float base[3], const Player& p, const float d[3], double now) {
    const bool crouched = player_crouching(p);
    start_at(m, start, base);
    matrix_translate(m, 0, crouched ? 0.1f - 0.2f : -0.2f, 0);
    model_face(m, d[0], d[1], d[2]);
    matrix_rotate(m, pi / 2, 0, 1, 0);
    if (pose_sprinting(p) && !crouched)
        matrix_rotate(m, 45 * degrees, 1, 0, 0);
    if (p.tool == TOOL_SPADE) {
        float a, b;
        pose_spade_angles(p, false, now, &a, &b);
        matrix_rotate(m, a * degrees, 1, 0, 0);
        matrix_rotate(m, b * degrees, 0, 1, 0);
    }
}

void model_face(float m[16], float dx, float dy, float dz) {
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a NaN length also returns here.
    if (!(length > 0) || !std::isfinite(length))
        return;
    dx /= length, dy /= length, dz /= length;
    matrix_rotate(m, -std::atan2(dz, dx), 0, 1, 0);
    // Rounding can push dy just past 1, where asin would give NaN, hence the clamp.
    if (dy != 0)
        matrix_rotate(m, std::asin(std::fmax(-1.0f, std::fmin(1.0f, dy))), 0, 0, 1);
}

bool model_box_hit(const float m[16], const hit_box& box, const float origin[3], const float direction[3],
                   float* distance) {
    // Taking the ray into model space leaves the box aligned with the axes, so each axis can be
    // tested as a pair of planes. The fourth component is 1 for the origin, which moves with the
    // matrix, and 0 for the direction, which only turns and scales.
    float inverse[16];
    if (!matrix_invert(inverse, m))
        return false;
    const float o4[4] = {origin[0], origin[1], origin[2], 1};
    const float d4[4] = {direction[0], direction[1], direction[2], 0};
    float o[4], d[4];
    matrix_vector(o, inverse, o4);
    matrix_vector(d, inverse, d4);
    // The box in the drawn axes: x, then height (pivot measured from the bottom), then y.
    const float low[3] = {-box.pivot[0] * HIT_BOX_SCALE, -box.pivot[2] * HIT_BOX_SCALE, -box.pivot[1] * HIT_BOX_SCALE};
    const float high[3] = {(box.size[0] - box.pivot[0]) * HIT_BOX_SCALE, (box.size[2] - box.pivot[2]) * HIT_BOX_SCALE,
                           (box.size[1] - box.pivot[1]) * HIT_BOX_SCALE};
    // Starting the entry at 0 makes a ray that begins inside the box hit at distance 0, and drops
    // boxes behind the origin, whose exit is negative.
    float entry = 0, exit = std::numeric_limits<float>::max();
    for (int a = 0; a < 3; a++) {
        // A ray parallel to these planes would divide by zero; it can only hit if its origin
        // already lies between them.
        if (d[a] == 0) {
            if (o[a] < low[a] || o[a] > high[a])
                return false;
            continue;
        }
        float t0 = (low[a] - o[a]) / d[a], t1 = (high[a] - o[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        entry = std::fmax(entry, t0);
        exit = std::fmin(exit, t1);
    }
    if (!(entry < exit))
        return false;
    *distance = entry * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return true;
}

float pose_frac(double x) {
    return static_cast<float>(x - std::floor(x));
}

bool pose_sprinting(const Player& p) {
    return p.input_keys & INPUT_SPRINT;
}

float pose_tri(float x) {
    return x < 0.5f ? 4 * x - 1 : 3 - 4 * x;
}

void pose_spade_angles(const Player& p, bool first_person, double now, float* a, float* b) {
    *a = *b = 0;
    const float t = now - p.spade_time;
    // Action 1 swings for 0.2 and action 2 for 1; outside those times both angles stay 0.
    const bool swinging = (p.spade_action == 1 && t <= 0.2f) || (p.spade_action == 2 && t <= 1);
    if (!swinging)
        return;
    if (!first_person) {
        // Seen from outside, the held button sets the pace. Primary reaches pose_frac 0.5, the 60
        // degree peak, at t = 0.2, and secondary reaches it at t = 1.
        const float rate = p.fire_input & FIRE_PRIMARY ? 2.5f : p.fire_input & FIRE_SECONDARY ? 0.5f : 0;
        if (rate > 0)
            *a = (pose_tri(pose_frac(t * rate)) + 1) * 0.5f * 60;
        return;
    }
    // In first person action 1 falls from 90 degrees toward 0, with 45 at t = 0.1. Action 2 winds
    // up until 0.4 (30 and -11.25 at t = 0.2), holds until 0.7, then returns.
    if (p.spade_action == 1) {
        *a = (1 - pose_frac(5 * t)) * 90;
    } else if (t <= 0.4f) {
        *a = 60 - (1 - pose_frac(2.5f * t)) * 60;
        *b = -t / 0.4f * 22.5f;
    } else if (t <= 0.7f) {
        *a = 60;
        *b = -22.5f;
    } else {
        *a = (1 - pose_frac((t - 0.7f) / 0.3f)) * 60;
        *b = (t - 0.7f) / 0.4f * 22.5f - 22.5f;
    }
}

void pose_leg_swing(const Player& p, double now, float* about_x, float* about_z) {
    *about_x = *about_z = 0;
    float d[3];
    pose_view_direction(p, d);
    const float horizontal = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    if (!(horizontal > 0))
        return;
    const float hx = d[0] / horizontal, hz = d[2] / horizontal;
    const float* v = p.velocity;
    // Splits the velocity into a part along the level view and a part across it. Facing along x
    // with velocity (0.1, 0, 0.05), f is 0.1 and s is 0.05.
    const float f = (hx * v[0] + hz * v[2]) / (hx * hx + hz * hz);
    // The sideways part of the motion; looking straight along z it is read off x instead.
    const float s = hx != 0 ? (v[2] - hz * f) / hx : -(v[0] - hx * f) / hz;
    const float period = pose_sprinting(p) ? 0.3846154f : 0.5f;
    // w runs from -1 to 1 over one period and is not clamped, so stride_time has to be renewed
    // each stride. Phase 0 reverses it, which makes alternating strides join without a jump. With
    // f = 0.1, a quarter into a phase 0 stride w is 0.5 and the leg stands at 9 degrees.
    float w = 2 * ((now - p.stride_time) / period) - 1;
    if (p.stride_phase == 0)
        w = -w;
    *about_x = 4 * f * w * 45;
    *about_z = 4 * s * w * 45;
}

void pose_base(const Player& p, bool seen_by_itself, float out[3]) {
    const bool crouched = player_crouching(p);
    // The first pair equals player_eye_offset, so the two must change together.
    const float h = seen_by_itself ? (crouched ? 1.05f : 1.1f) : (crouched ? 0.8f : 0.85f);
    out[0] = p.eye[0];
    out[1] = p.eye[1] + h;
    out[2] = p.eye[2];
}

player_hit player_hit_test(const Player& p, const float origin[3], const float direction[3], double now) {
    player_hit result;
    if (p.team == TEAM_SPECTATOR)
        return result;
    const bool crouched = player_crouching(p);
    float base[3], d[3], identity[16];
    pose_base(p, false, base);
    pose_view_direction(p, d);
    matrix_identity(identity);
    auto consider = [&](const float m[16], const hit_box& box, body_part part) {
        float distance;
        if (!model_box_hit(m, box, origin, direction, &distance))
            return;
        // The PART_NONE check is needed because distance starts at 0, which no first hit could
        // undercut.
        if (result.part == PART_NONE || distance < result.distance)
            result = {part, distance};
    };

    // Arms and the held item first: on an exact tie the earlier part stays.
    float m[16];
    pose_arms(m, identity, base, p, d, now);
    consider(m, HIT_BOX_ARMS, PART_ARMS);
    // The item hangs on the arms' matrix, so this turn must follow the arms test and come before m
    // is posed again. A hit on it counts as arms.
    matrix_rotate(m, -45 * degrees, 0, 1, 0);
    consider(m, HIT_BOX_ITEM, PART_ARMS);

    const hit_box& torso = crouched ? HIT_BOX_TORSO_CROUCHED : HIT_BOX_TORSO;
    const hit_box& leg = crouched ? HIT_BOX_LEG_CROUCHED : HIT_BOX_LEG;
    for (int side = 0; side < 2; side++) {
        // The legs take the size of the torso box chosen for the stance, so both boxes must be
        // picked from the same crouch state.
        pose_leg(m, identity, base, p, d, side, torso.size[0], torso.size[2], leg.size[0], now);
        consider(m, leg, PART_LEGS);
    }

    pose_torso(m, identity, base, d);
    consider(m, torso, PART_TORSO);

    pose_head(m, identity, base, p, d, 0.1f, 0.5f);
    consider(m, HIT_BOX_HEAD, PART_HEAD);
    return result;
}

hit_result hit_test_combined(std::span<const Player> players, const hit_map& map, const float origin[3],
                             const float direction[3], float range, int shooter, double now) {
    hit_result result;
    // The block goes first so that its distance is the one a player has to beat.
    const world_block_hit block = map.block_hit(map.context, origin, direction, range);
    if (block.hit) {
        result.kind = HIT_BLOCK;
        result.block = block.block;
        result.distance = block.distance;
    }
    for (int id = 0; id < static_cast<int>(players.size()); id++) {
        const Player& p = players[id];
        if (id == shooter || !p.connected || !p.alive)
            continue;
        const float dx = p.pos[0] - origin[0], dz = p.pos[2] - origin[2];
        // Only the horizontal distance is limited, so a player far above or below still gets the
        // full test. The negated form also skips a NaN position.
        if (!(dx * dx + dz * dz <= range * range))
            continue;
        const player_hit hit = player_hit_test(p, origin, direction, now);
        if (hit.part == PART_NONE)
            continue;
        // The strict comparison gives a tie to the block, or to the lower id between players. When
        // a player replaces a block, result.block keeps the old cell, so callers must look at kind
        // first.
        if (result.kind == HIT_NOTHING || hit.distance < result.distance) {
            result.kind = HIT_PLAYER;
            result.player = id;
            result.part = hit.part;
            result.distance = hit.distance;
        }
    }
    return result;
}
