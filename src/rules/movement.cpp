#include "rules/movement.h"

#include <algorithm>
#include <cmath>

#include "world/coords.h"

// The step works in map orientation (x, y horizontal, z down) like the collision rules it
// applies; the record stays in world coordinates. Every constant derives from the step
// length so that 1/60 s gives the rates the servers use bit for bit: the multiplications
// below are written in the order that reproduces them.

namespace {

constexpr int map_columns = 512;
constexpr int map_levels = 64;
constexpr float top_level = coords_top;
constexpr float box_half = 0.45f;              // half the body's width
constexpr float sprint_interval = 0.3846154f;  // footsteps and strides while sprinting
constexpr float walk_interval = 0.5f;

// Any of the four body corners around (x, y) solid at level z.
bool corners_solid(const player_solidity& s, float x, float y, float z) {
    return player_solid(s, x - box_half, y - box_half, z) || player_solid(s, x - box_half, y + box_half, z) ||
           player_solid(s, x + box_half, y - box_half, z) || player_solid(s, x + box_half, y + box_half, z);
}

// The side of the box moving along one horizontal axis, tested at levels
// nz + top, nz + top - 0.9, ... down to `bottom`. `other` is the other axis' coordinate.
bool side_blocked(const player_solidity& s, bool x_axis, float moved, float other, float nz, float top, float bottom) {
    for (float z = top; z >= bottom; z -= 0.9f) {
        if (x_axis) {
            if (player_solid(s, moved, other - box_half, nz + z) || player_solid(s, moved, other + box_half, nz + z))
                return true;
        } else if (player_solid(s, other - box_half, moved, nz + z) ||
                   player_solid(s, other + box_half, moved, nz + z)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void player_reset(Player& p) {
    p.connected = 0;
    p.alive = 0;
    p.tool = TOOL_GUN;
    p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    p.score = 0;
    p.input_keys = 0;
    p.fire_input = 0;
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
    p.jump = 0;
    p.airborne = 0;
    p.wading = 0;
}

bool player_solid(const player_solidity& s, float x, float y, float z) {
    // Compared as floats first: only values known to lie in range are converted.
    if (!(x >= 0 && x < map_columns && y >= 0 && y < map_columns))
        return true;
    if (z < 0)
        return false;
    if (!(z < map_levels))
        return true;
    int32_t level = static_cast<int32_t>(z);
    if (level == map_levels - 1)
        level = map_levels - 2;
    return s.solid(s.context, static_cast<int32_t>(x), static_cast<int32_t>(y), level);
}

bool player_box_solid(const player_solidity& s, const float min[3], const float max[3]) {
    return coords_box_touches(min, max,
                              [&](int x, int z, int y) { return s.solid(s.context, x, z, map_levels - 1 - y); });
}

uint32_t player_move(Player& p, const player_solidity& s, float dt, double now) {
    uint32_t events = 0;
    const uint8_t keys = p.input_keys;
    const bool crouching = keys & INPUT_CROUCH;
    const bool sprinting = keys & INPUT_SPRINT;
    const bool forward = keys & INPUT_FORWARD, backward = keys & INPUT_BACKWARD;
    const bool left = keys & INPUT_LEFT, right = keys & INPUT_RIGHT;

    // Map orientation: positions (x, z, 63 - y), vectors (x, z, -y).
    float pos[3] = {p.pos[0], p.pos[2], top_level - p.pos[1]};
    float vel[3] = {p.velocity[0], p.velocity[2], -p.velocity[1]};
    const float ori[3] = {p.orientation[0], p.orientation[2], -p.orientation[1]};

    if (p.jump) {
        events |= p.wading ? PLAYER_EVENT_WATER_JUMP : PLAYER_EVENT_JUMP;
        p.jump = 0;
        vel[2] = -0.36f;
    }

    float f;
    if (p.airborne)
        f = dt * 0.1f;
    else if (crouching)
        f = dt * 0.3f;
    else if ((p.tool == TOOL_GUN && (p.fire_input & FIRE_SECONDARY)) || (keys & INPUT_SNEAK))
        f = dt * 0.5f;
    else if (sprinting)
        f = dt * 1.3f;
    else
        f = dt;
    if ((forward || backward) && (left || right))
        f *= sqrtf(0.5f);

    if (forward) {
        vel[0] += ori[0] * f;
        vel[1] += ori[1] * f;
    } else if (backward) {
        vel[0] -= ori[0] * f;
        vel[1] -= ori[1] * f;
    }
    // Strafing is across the horizontal view; looking straight up or down there is no such
    // direction (servers do send vertical orientations), and no strafe.
    const float horizontal = sqrtf(ori[0] * ori[0] + ori[1] * ori[1]);
    if ((left || right) && horizontal > 0 && std::isfinite(horizontal)) {
        const float sx = -ori[1] / horizontal, sy = ori[0] / horizontal;
        if (left) {
            vel[0] -= sx * f;
            vel[1] -= sy * f;
        } else {
            vel[0] += sx * f;
            vel[1] += sy * f;
        }
    }

    vel[2] = (vel[2] + dt) / (1 + dt);
    const float fall_speed = vel[2];

    float friction = 1 + dt * 4;
    if (p.wading)
        friction = 1 + dt * 6;
    else if (p.airborne)
        friction = 1 + dt;
    vel[0] /= friction;
    vel[1] /= friction;

    // The box: 0.9 wide, its reference point `offset` above the middle of the tested levels.
    const float k = 32 * dt;
    const float offset = crouching ? 0.45f : 0.9f;
    const float m = crouching ? 0.9f : 1.35f;
    float nz = pos[2] + offset;
    // A step-up needs an upright player looking no steeper than 30 degrees down, walking.
    const bool may_climb = !crouching && ori[2] < 0.5f && !sprinting;
    bool climb = false;

    const float nx = pos[0] + vel[0] * k;
    const float side_x = vel[0] >= 0 ? box_half : -box_half;
    if (!side_blocked(s, true, nx + side_x, pos[1], nz, m, -1.36f)) {
        pos[0] = nx;
    } else if (may_climb && !side_blocked(s, true, nx + side_x, pos[1], nz, 0.35f, -2.36f)) {
        pos[0] = nx;
        climb = true;
    } else {
        vel[0] = 0;
    }

    const float ny = pos[1] + vel[1] * k;
    const float side_y = vel[1] >= 0 ? box_half : -box_half;
    if (!side_blocked(s, false, ny + side_y, pos[0], nz, m, -1.36f)) {
        pos[1] = ny;
    } else if (climb) {
        // Already stepping up along x: this axis waits for the next step.
    } else if (may_climb && !side_blocked(s, false, ny + side_y, pos[0], nz, 0.35f, -2.36f)) {
        pos[1] = ny;
        climb = true;
    } else {
        vel[1] = 0;
    }

    float reach;
    if (climb) {
        vel[0] *= 0.5f;
        vel[1] *= 0.5f;
        p.climb_time = now;
        nz -= 1;
        reach = -1.35f;
    } else {
        reach = vel[2] < 0 ? -m : m;
        nz += vel[2] * k;
    }

    p.airborne = 1;
    if (corners_solid(s, pos[0], pos[1], nz + reach)) {
        if (vel[2] >= 0) {
            p.airborne = 0;
            p.wading = pos[2] > 61;
        }
        vel[2] = 0;
    } else {
        pos[2] = nz - offset;
    }

    float eye[3] = {pos[0], pos[1], pos[2]};
    const float since_climb = p.climb_time - now;
    if (since_climb > -0.25f && !crouching)
        eye[2] += (since_climb + 0.25f) * 4;

    if (vel[2] == 0 && fall_speed > 0.24f) {
        vel[0] *= 0.5f;
        vel[1] *= 0.5f;
        if (fall_speed > 0.58f)
            events |= PLAYER_EVENT_FALL_HURT;
        else if (p.wading)
            events |= PLAYER_EVENT_WATER_LAND;
        else
            events |= PLAYER_EVENT_LAND;
    }

    p.pos[0] = pos[0];
    p.pos[1] = top_level - pos[2];
    p.pos[2] = pos[1];
    p.eye[0] = eye[0];
    p.eye[1] = top_level - eye[2];
    p.eye[2] = eye[1];
    p.velocity[0] = vel[0];
    p.velocity[1] = -vel[2];
    p.velocity[2] = vel[1];

    if (keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)) {
        const float interval = sprinting ? sprint_interval : walk_interval;
        const float speed2 = p.velocity[0] * p.velocity[0] + p.velocity[2] * p.velocity[2];
        if (now - p.footstep_time > interval && !crouching && !(keys & INPUT_SNEAK) && !p.airborne &&
            speed2 > 0.015625f) {
            events |= p.wading ? PLAYER_EVENT_WADE : PLAYER_EVENT_FOOTSTEP;
            p.footstep_time = now;
        }
        if (now - p.stride_time > interval) {
            p.stride_time = now;
            p.stride_phase ^= 1;
        }
    }
    return events;
}

void player_body_step(Player& p, const player_solidity& s, float dt) {
    const float k = 32 * dt;
    p.velocity[1] -= dt;
    float next[3], lo[3], hi[3];
    const float half[3] = {0.35f, 0.075f, 0.35f};
    for (int a = 0; a < 3; a++) {
        next[a] = p.pos[a] + p.velocity[a] * k;
        lo[a] = next[a] - half[a];
        hi[a] = next[a] + half[a];
    }
    if (player_box_solid(s, lo, hi)) {
        p.velocity[0] *= 0.36f;
        p.velocity[1] *= -0.36f;
        p.velocity[2] *= 0.36f;
    } else {
        for (int a = 0; a < 3; a++)
            p.pos[a] = next[a];
    }
}

uint32_t player_step(Player& p, const player_solidity& s, float dt, double now) {
    if (p.alive)
        return player_move(p, s, dt, now);
    player_body_step(p, s, dt);
    return 0;
}

bool player_try_stand(Player& p, const player_solidity& s, float* rise) {
    // Map coordinates of the reference point.
    const float x = p.pos[0], y = p.pos[2], z = top_level - p.pos[1];
    *rise = 0;
    if (p.airborne && !corners_solid(s, x, y, z + 2.25f)) {
        p.input_keys &= ~INPUT_CROUCH;
        return true;
    }
    if (!corners_solid(s, x, y, z - 1.35f)) {
        p.input_keys &= ~INPUT_CROUCH;
        p.pos[1] += 0.9f;
        p.eye[1] += 0.9f;
        *rise = 0.9f;
        return true;
    }
    return false;
}

bool player_accept_position(const float in[3], float out[3]) {
    const float lo[3] = {0, -64, 0}, hi[3] = {512, 128, 512};
    for (int a = 0; a < 3; a++)
        if (!std::isfinite(in[a]))
            return false;
    for (int a = 0; a < 3; a++)
        out[a] = std::clamp(in[a], lo[a], hi[a]);
    return true;
}

bool player_accept_orientation(const float in[3], float out[3]) {
    double length = 0;
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(in[a]))
            return false;
        length += double(in[a]) * in[a];
    }
    length = std::sqrt(length);
    if (!(length > 0))
        return false;
    for (int a = 0; a < 3; a++)
        out[a] = static_cast<float>(in[a] / length);
    return true;
}
