/*
 * Moves the camera according to its mode and turns the result into a view matrix, a field of view
 * and a ray for picking blocks. The update step writes position and motion into the shared camera
 * state; the apply step reads them, together with the angles or the watched player's orientation,
 * to build the matrix. The spectator modes first settle on a valid player slot and may then hand
 * over to the view from behind him. A death flight starts from the camera's present position and
 * turns into an orbit of the local player once it has lost its speed.
 */
#include "game/camera.h"

#include <cmath>

#include "base/config.h"
#include "base/matrix.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "world/coords.h"
#include "world/world.h"

camera_state camera;

namespace {

// Tests a cube with sides of twice `half` around the point, so the camera keeps that much
// clearance from blocks on every side.
bool box_collides(float x, float y, float z, float half) {
    float lo[3] = {x - half, y - half, z - half};
    float hi[3] = {x + half, y + half, z + half};
    return world_box_solid(lo, hi);
}

// A zero vector is left as it is instead of being divided by zero, so callers that need a
// direction must handle that case themselves.
void normalise(float v[3]) {
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= l;
}

void place_at_eye(const Player& p) {
    camera.x = p.eye[0];
    camera.y = p.eye[1] + player_eye_offset(p);
    camera.z = p.eye[2];
    camera.vx = p.velocity[0];
    camera.vy = p.velocity[1];
    camera.vz = p.velocity[2];
}

// Following another player: a little above and behind his head, looking where he looks, so
// that he is seen from behind with what he sees ahead of him. A block in the way brings the
// camera in front of it instead of through it.
void place_behind(const Player& p) {
    float o[3] = {p.orientation[0], p.orientation[1], p.orientation[2]};
    normalise(o);
    // After normalising, the squared length is about 1, or 0 for a zero orientation, so 0.5
    // separates the two. An unusable orientation falls back to looking along +x, which keeps NaN
    // out of the camera position.
    if (!std::isfinite(o[0]) || !std::isfinite(o[1]) || !std::isfinite(o[2]) || o[0] * o[0] + o[1] * o[1] + o[2] * o[2] < 0.5f)
        o[0] = 1, o[1] = o[2] = 0;
    float from[3] = {p.eye[0], p.eye[1] + player_eye_offset(p), p.eye[2]};
    // Under a low ceiling the raised point would be inside a block, so the lift is left out there.
    if (!box_collides(from[0], from[1] + CAMERA_FOLLOW_LIFT, from[2], 0.2f))
        from[1] += CAMERA_FOLLOW_LIFT;
    float distance = CAMERA_FOLLOW_DISTANCE;
    // Walks backwards from the head in steps of 0.05 and stops 0.1 short of the first blocked
    // point: blocked at 1.0 gives a distance of 0.9, blocked at 0.05 gives 0.
    for (float d = 0.05f; d <= CAMERA_FOLLOW_DISTANCE; d += 0.05f)
        if (box_collides(from[0] - d * o[0], from[1] - d * o[1], from[2] - d * o[2], 0.2f)) {
            distance = fmaxf(d - 0.1f, 0);
            break;
        }
    camera.x = from[0] - distance * o[0];
    camera.y = from[1] - distance * o[1];
    camera.z = from[2] - distance * o[2];
    camera.vx = p.velocity[0];
    camera.vy = p.velocity[1];
    camera.vz = p.velocity[2];
}

void update_overview() {
    camera.x = 256;
    camera.y = 79;
    camera.z = 256;
    camera.vx = camera.vy = camera.vz = 0;
}

// The local player's control step has moved the eye and turned the view by now
// (simulation_render_tick); the camera only follows.
void update_first_person() {
    place_at_eye(local_player());
}

// Held keys set the displacement for this tick; without one, the old displacement stays and fades,
// so the camera glides to a halt. The collision test then removes blocked axes before the rest is
// applied. Keys are ignored while chatting, but the glide goes on.
void update_free(float step) {
    if (!input.chat_mode) {
        float f[3];
        camera_direction(f);
        float d[3] = {0, 0, 0};
        if (config.key_held[BINDING_FORWARD])
            for (int i = 0; i < 3; i++)
                d[i] += f[i];
        else if (config.key_held[BINDING_BACKWARD])
            for (int i = 0; i < 3; i++)
                d[i] -= f[i];
        // Sideways is a quarter turn (about 1.57) from the horizontal angle and leaves out the
        // vertical one, so strafing stays level. At angle 0 the view points to +z and left is +x.
        if (config.key_held[BINDING_LEFT]) {
            d[0] += sinf(camera.rot_x + 1.57f);
            d[2] += cosf(camera.rot_x + 1.57f);
        } else if (config.key_held[BINDING_RIGHT]) {
            d[0] += sinf(camera.rot_x - 1.57f);
            d[2] += cosf(camera.rot_x - 1.57f);
        }
        if (config.key_held[BINDING_JUMP])
            d[1] += 1;
        if (config.key_held[BINDING_CROUCH])
            d[1] -= 1;
        // Dividing by the length makes diagonal flight as fast as straight flight, 32 units per
        // second. A length of 0 means no keys, or keys that cancel out, and keeps the previous
        // step.
        float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0)
            for (int i = 0; i < 3; i++)
                camera.step[i] = d[i] / length * 32 * step;
    }
    // The power makes the fading independent of the tick length: a full second of ticks multiplies
    // to 0.0025 whatever their number. At 1/60 second the factor is about 0.905, which turns a
    // fresh step of 0.533 into 0.483.
    for (float& s : camera.step)
        if (static_cast<int>(s) == 0)
            s *= powf(0.0025f, step);

    // Collide axis by axis: a blocked axis neither moves nor keeps its step.
    float moved[3] = {camera.x, camera.y, camera.z};
    for (int axis = 0; axis < 3; axis++) {
        // Starts from the axes already accepted, so a wall that blocks x still lets the camera
        // slide along z. Height has only a lower bound here.
        float trial[3] = {moved[0], moved[1], moved[2]};
        trial[axis] += camera.step[axis];
        const float limit = static_cast<float>(axis == 0 ? coords_size_x : coords_size_z);
        bool outside = axis == 1 ? trial[1] < 0 : (trial[axis] < 0 || trial[axis] > limit);
        if (outside || box_collides(trial[0], trial[1], trial[2], 0.4f))
            camera.step[axis] = 0;
        else
            moved[axis] = trial[axis];
    }

    if (camera.follow) {
        camera_find_target();
        // The target may have been changed by the search just above, so the player is looked up
        // after it. A dead target leaves the camera in free flight.
        const Player& t = match.players[camera.target];
        if (t.alive) {
            place_behind(t);
            return;
        }
    }
    camera.x += camera.step[0];
    camera.y += camera.step[1];
    camera.z += camera.step[2];
    camera.vx = camera.step[0];
    camera.vy = camera.step[1];
    camera.vz = camera.step[2];
}

void update_orbit(float step) {
    camera_find_target();
    const Player& t = match.players[camera.target];
    float f[3];
    camera_direction(f);
    // A dead player is orbited around a point one unit higher than his position.
    float lift = t.alive ? 0.0f : 1.0f;
    float behind = -1, front = -1;
    // Samples 0 to 4.95 units both ways along the view: `behind` comes from the first blocked
    // point at the back, `front` from the first free point ahead. Either stays at -1 when no such
    // point turns up.
    for (int i = 0; i < 100; i++) {
        float d = i * 0.05f;
        if (behind < 0 && box_collides(t.pos[0] - d * f[0], t.pos[1] - d * f[1] + lift, t.pos[2] - d * f[2], 0.2f))
            behind = fmaxf(d - 0.1f, 0);
        if (front < 0 && !box_collides(t.pos[0] + d * f[0], t.pos[1] + d * f[1] + lift, t.pos[2] + d * f[2], 0.2f))
            front = fmaxf(d - 0.1f, 0);
    }
    // With nothing in the way the full 5 units are used. A block right at the target gives 0, and
    // the camera then goes to the other side of him, which is a negative distance.
    float wanted;
    if (behind < 0)
        wanted = 5;
    else if (behind == 0)
        wanted = front < 0 ? -5 : -front;
    else
        wanted = behind;
    // Moves in at once so that the camera does not linger behind a wall, but eases out at 8 units
    // per second: from 2 to 5 takes 0.375 seconds.
    if (wanted < camera.orbit_distance)
        camera.orbit_distance = wanted;
    else
        camera.orbit_distance = fminf(camera.orbit_distance + 8 * step, wanted);

    camera.x = t.pos[0] - camera.orbit_distance * f[0];
    camera.y = t.pos[1] - camera.orbit_distance * f[1] + lift;
    camera.z = t.pos[2] - camera.orbit_distance * f[2];
    camera.vx = t.velocity[0];
    camera.vy = t.velocity[1];
    camera.vz = t.velocity[2];
    if (camera.follow && t.alive)
        place_behind(t);
}

void update_death_flight(float step) {
    float vy = camera.flight[1] - 32 * step;
    float nx = camera.x + step * camera.flight[0];
    float ny = camera.y + step * vy;
    float nz = camera.z + step * camera.flight[2];
    // On contact the position stays put for this tick, the vertical speed is reversed and all
    // three components are halved. The gravity added to `vy` counts only when the move succeeds.
    // Below a speed of 0.05 the flight ends in orbit mode.
    if (box_collides(nx, ny, nz, 0.4f)) {
        camera.flight[0] *= 0.5f;
        camera.flight[1] *= -0.5f;
        camera.flight[2] *= 0.5f;
        float speed = sqrtf(camera.flight[0] * camera.flight[0] + camera.flight[1] * camera.flight[1] +
                            camera.flight[2] * camera.flight[2]);
        if (speed < 0.05f)
            camera.mode = CAMERA_ORBIT;
    } else {
        camera.flight[1] = vy;
        camera.x = nx;
        camera.y = ny;
        camera.z = nz;
    }
    camera.vx = camera.flight[0];
    camera.vy = camera.flight[1];
    camera.vz = camera.flight[2];
}

}  // namespace

void camera_direction(float out[3]) {
    out[0] = sinf(camera.rot_x) * sinf(camera.rot_y);
    out[1] = cosf(camera.rot_y);
    out[2] = cosf(camera.rot_x) * sinf(camera.rot_y);
}

void camera_clamp_angles() {
    if (camera.rot_y < 0.005f)
        camera.rot_y = 0.005f;
    if (camera.rot_y > 3.14f)
        camera.rot_y = 3.14f;
    if (camera.rot_x > 6.283f)
        camera.rot_x -= 6.283f;
    if (camera.rot_x < 0.0f)
        camera.rot_x += 6.283f;
}

void camera_update(float step) {
    switch (camera.mode) {
    case CAMERA_OVERVIEW: update_overview(); break;
    case CAMERA_FIRST_PERSON: update_first_person(); break;
    case CAMERA_SPECTATOR: update_free(step); break;
    case CAMERA_ORBIT: update_orbit(step); break;
    case CAMERA_DEATH: update_death_flight(step); break;
    default: break;
    }
}

void camera_apply() {
    float f[3];
    camera_direction(f);
    if (camera.mode == CAMERA_OVERVIEW) {
        // Looks straight down through a fixed quarter turn; the view angles play no part in this
        // mode.
        matrix_identity(matrices.view);
        matrix_rotate(matrices.view, static_cast<float>(M_PI / 2), 1, 0, 0);
        matrix_translate(matrices.view, -camera.x, -camera.y, -camera.z);
        return;
    }
    float eye[3] = {camera.x, camera.y, camera.z};
    float centre[3] = {camera.x + f[0], camera.y + f[1], camera.z + f[2]};
    const Player& t = match.players[camera.target & 0xFF];
    bool looking_through_target =
        (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_ORBIT) && camera.follow && t.alive;
    if (looking_through_target) {
        float o[3] = {t.orientation[0], t.orientation[1], t.orientation[2]};
        normalise(o);
        for (int i = 0; i < 3; i++)
            centre[i] = eye[i] + o[i];
    } else if (camera.mode == CAMERA_ORBIT) {
        float lift = t.alive ? 0.0f : 1.0f;
        // Worked out again from the target's current position, because he may have moved since the
        // last camera update. The view is aimed at him, which also holds for a negative distance.
        eye[0] = t.pos[0] - camera.orbit_distance * f[0];
        eye[1] = t.pos[1] - camera.orbit_distance * f[1] + lift;
        eye[2] = t.pos[2] - camera.orbit_distance * f[2];
        centre[0] = t.pos[0];
        centre[1] = t.pos[1] + lift;
        centre[2] = t.pos[2];
    } else if (camera.mode == CAMERA_DEATH) {
        const Player& me = local_player();
        // The view follows the local player's own orientation here, not the camera angles.
        for (int i = 0; i < 3; i++)
            centre[i] = eye[i] + me.orientation[i];
    }
    matrix_look_at(matrices.view, eye[0], eye[1], eye[2], centre[0], centre[1], centre[2], 0, 1, 0);
}

float camera_fov() {
    const Player* watched = nullptr;
    if (camera.mode == CAMERA_FIRST_PERSON)
        watched = &local_player();
    else if ((camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_ORBIT) && camera.follow)
        watched = &match.players[camera.target & 0xFF];
    // Sprinting cancels the aiming view even while the secondary button is held, and so does
    // death.
    if (watched && watched->tool == TOOL_GUN && (watched->fire_input & FIRE_SECONDARY) &&
        !(watched->input_keys & INPUT_SPRINT) && watched->alive)
        return 0.8228485f;
    return settings.camera_fov * static_cast<float>(M_PI) / 180.0f;
}

bool camera_ray(int out_cell[3], int out_previous[3], int mode) {
    float origin[3] = {camera.x, camera.y, camera.z};
    float f[3];
    camera_direction(f);
    // Every mode value other than place counts as hit. Without a hit the output arrays are left
    // unwritten.
    const world_ray_result* hit = world_ray_cast(mode == world_ray_place ? world_ray_place : world_ray_hit, origin, f);
    if (!hit)
        return false;
    out_cell[0] = hit->cell.x;
    out_cell[1] = hit->cell.y;
    out_cell[2] = hit->cell.z;
    if (out_previous) {
        out_previous[0] = hit->previous.x;
        out_previous[1] = hit->previous.y;
        out_previous[2] = hit->previous.z;
    }
    return true;
}

// Being alive is not required, so a dead teammate can still be watched; callers that need a living
// one check for it.
bool camera_valid_target(int id) {
    const Player& p = match.players[id & 0xFF];
    if (!p.connected)
        return false;
    uint8_t team = local_player().team;
    if (team == TEAM_SPECTATOR || camera.any_target)
        return p.team != TEAM_SPECTATOR;
    return p.team == team;
}

void camera_find_target() {
    if (camera_valid_target(camera.target))
        return;
    int id = camera.target;
    // The mask wraps slot 255 to 0, so 512 steps go round twice. If nobody is valid, the walk ends
    // on the slot it started from.
    for (int steps = 0; steps < 512; steps++) {
        id = (id + 1) & 0xFF;
        if (camera_valid_target(id))
            break;
    }
    camera.target = id;
}

static void step_target(int direction) {
    int id = camera.target;
    for (int steps = 0; steps < 512; steps++) {
        // Steps before testing, so the current target is chosen again only when no other is valid.
        // Going back from slot 0 gives -1, which the mask turns into 255.
        id = (id + direction) & 0xFF;
        if (camera_valid_target(id))
            break;
    }
    camera.target = id;
    if (camera.mode == CAMERA_SPECTATOR)
        camera.follow = 1;
    // Starting at 0 lets the orbit ease out from the new target.
    camera.orbit_distance = 0;
}

void camera_previous_target() {
    step_target(-1);
}

void camera_next_target() {
    step_target(1);
}

void camera_nearest_target() {
    if (camera.mode != CAMERA_ORBIT)
        return;
    float best = INFINITY;
    int best_id = -1;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = match.players[id];
        if (id == camera.target || !p.connected || !p.alive || !camera_valid_target(id))
            continue;
        float dx = p.pos[0] - camera.x, dy = p.pos[1] - camera.y, dz = p.pos[2] - camera.z;
        // Squared distances are enough for comparing. They are measured from the camera, not from
        // the current target.
        float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            best_id = id;
        }
    }
    if (best_id >= 0)
        camera.target = best_id;
}

void camera_start_death_flight(const float direction[3]) {
    float d[3] = {direction[0], direction[1], direction[2]};
    float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (l > 0) {
        for (float& v : d)
            v /= l;
    } else {
        d[0] = d[2] = 0;
        d[1] = 1;
    }
    for (int i = 0; i < 3; i++)
        camera.flight[i] = d[i] * 3;
    camera.mode = CAMERA_DEATH;
    // The orbit that follows the flight circles this target, so it must be the local player by
    // then.
    camera.target = match.local_player_id;
    camera.orbit_distance = 0;
}

bool camera_in_solid_cell() {
    // The camera copies positions the server sends, so guard the conversion to integers.
    const float limit = 1e6f;
    // NaN fails both comparisons, so the negated test rejects it along with infinities and huge
    // values that do not fit an int.
    for (float v : {camera.x, camera.y, camera.z})
        if (!(v > -limit && v < limit))
            return false;
    return world_is_solid(static_cast<int>(camera.x), static_cast<int>(camera.y), static_cast<int>(camera.z));
}
