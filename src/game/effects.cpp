/*
 * Moves the short-lived things of the world and turns them into sounds, particles and vertices.
 * Grenades, tracers and particles sit in three lists of the global match, each guarded by its own
 * mutex, and an update sweeps one list, dropping the entries whose step returns true. Explosions
 * and impacts found during a sweep are collected and acted on after the lock is released; an
 * explosion then puts new cubes into the particle list. Positions may hold any float, so the steps
 * test them before they are cast to map cells.
 */
#include "game/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "media/sound.h"
#include "media/tesselator.h"
#include "rules/projectile.h"
#include "world/coords.h"
#include "world/world.h"
#include "world/world.h"


namespace {

// Grenades fly on the client's world (world_clip_solid).
projectile_solidity world_grenade_solidity() {
    return {[](const void*, int32_t x, int32_t y, int32_t z) { return world_clip_solid(x, y, z); }, nullptr};
}

}  // namespace

namespace {

// Both ends are reachable: a remainder of 0 gives 0 and 32767 gives exactly 1.
float random_unit() {
    return static_cast<float>(std::rand() % 32768) / 32767.0f;
}

// Three values in [-1, 1] normalised; the (rare) zero vector stays zero.
void random_direction(float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = random_unit() * 2 - 1;
    float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0)
        for (int i = 0; i < 3; i++)
            out[i] /= length;
}

// Sizes run from size_min to size_min + size_range. One lock covers the batch, so cubes go
// straight into the list instead of through particle_add, which takes the same mutex.
void emit_cubes(int count, uint32_t colour, const float position[3], float speed, float size_min, float size_range) {
    const double now = game_now();
    std::lock_guard lock(match.particles.mutex);
    for (int n = 0; n < count; n++) {
        particle p = {};
        float direction[3];
        random_direction(direction);
        for (int i = 0; i < 3; i++) {
            p.pos[i] = position[i];
            p.velocity[i] = direction[i] * speed;
        }
        p.kind = PARTICLE_CUBE;
        p.size = random_unit() * size_range + size_min;
        p.created = now;
        p.colour = colour;
        locked_list_add(match.particles, p);
    }
}

// Positions far outside any map (or not numbers at all) cannot be turned into cells.
bool sane_position(const float p[3]) {
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p[i]) || std::fabs(p[i]) > 1e6f)
            return false;
    return true;
}

// Floors rather than truncates, so -0.5 falls in cell -1 and not in cell 0. The value must have
// passed sane_position first: casting a NaN or a float beyond the int32 range is undefined.
int32_t cell_of(float v) {
    return static_cast<int32_t>(std::floor(v));
}

struct explosion {
    float pos[3];
};
struct spot {
    float pos[3];
};

// One grenade's step; true when it exploded. Flight happens in map orientation (x, y = world
// z, z = 63 - world y, so gravity adds to z), where the map's clipping rules apply.
bool grenade_step(grenade& g, float dt, double now, std::vector<spot>& bounces) {
    // A fuse of zero or less explodes on the first step, whatever the creation time says.
    if (g.fuse <= 0 || now - g.created > g.fuse)
        return true;
    // A position or velocity that cannot be used ends the grenade before the flight code sees it.
    // The position is left as it is, so explode has to test it again.
    if (!sane_position(g.pos) || !sane_position(g.velocity))
        return true;
    // World y grows upwards and map z downwards: world (10, 20, 30) becomes map (10, 30, 43), and
    // the vertical velocity changes sign. The step works on p and v in place, and the assignments
    // below undo the same swap.
    float p[3] = {g.pos[0], g.pos[2], coords_top - g.pos[1]};
    float v[3] = {g.velocity[0], g.velocity[2], -g.velocity[1]};
    // The bounce is heard only when the step reports it as fast, and at the position the grenade
    // had before this step, since g.pos is not yet updated.
    if (projectile_grenade_step(p, v, dt, world_grenade_solidity()).fast)
        bounces.push_back({{g.pos[0], g.pos[1], g.pos[2]}});
    g.pos[0] = p[0];
    g.pos[1] = coords_top - p[2];
    g.pos[2] = p[1];
    g.velocity[0] = v[0];
    g.velocity[1] = -v[2];
    g.velocity[2] = v[1];
    return false;
}

void explode(const explosion& e, double now) {
    // A NaN height compares false and counts as dry ground, but a hugely negative one counts as
    // water, which is why the position is tested before its cell is looked up for the colour.
    const bool water = e.pos[1] < 1;
    sound_play_at(water ? SOUND_WATEREXPLODE : SOUND_EXPLODE, e.pos);
    uint32_t colour = GRENADE_SMOKE_COLOUR;
    if (water && sane_position(e.pos))
        colour = world_get_colour(cell_of(e.pos[0]), 0, cell_of(e.pos[2]));
    // Taken after the sound and the colour lookup, so neither of them runs while the particle list
    // is held.
    std::lock_guard lock(match.particles.mutex);
    for (int n = 0; n < GRENADE_EXPLOSION_PARTICLES; n++) {
        particle q = {};
        float direction[3];
        random_direction(direction);
        q.pos[0] = e.pos[0];
        q.pos[1] = e.pos[1] + 1.5f;
        q.pos[2] = e.pos[2];
        q.velocity[0] = direction[0] * 20;
        // The cloud is stretched upwards and downwards: up to 30 vertically against 20 sideways.
        q.velocity[1] = direction[1] * 20 * 1.5f;
        q.velocity[2] = direction[2] * 20;
        q.kind = PARTICLE_CUBE;
        q.size = random_unit() * 0.4f + 0.1f;
        q.created = now;
        q.colour = colour;
        locked_list_add(match.particles, q);
    }
}

bool solid_at(float x, float y, float z) {
    return world_is_solid(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z));
}

// One particle's tick; true when it is gone.
bool particle_step(particle& p, float dt, double now) {
    // The size falls linearly to nothing at an age of 2 s, so a cube of 0.4 passes the 0.01 limit
    // after 1.95 s.
    const float size = particle_size_now(p, now);
    if (size < 0.01f || !sane_position(p.pos) || !sane_position(p.velocity))
        return true;
    // Looks just under the cube's lower face, a little deeper by this tick's gravity. A cube with
    // solid ground there gets no further pull, so it can come to rest instead of gathering speed
    // into the floor.
    const float below = p.pos[1] - size / 2 - 32 * dt * dt;
    if (!world_is_solid(cell_of(p.pos[0]), cell_of(below), cell_of(p.pos[2])) && p.pos[1] != 0)
        p.velocity[1] -= 32 * dt;
    float d[3] = {p.velocity[0] * dt, p.velocity[1] * dt, p.velocity[2] * dt};
    bool blocked = false;
    // The axes are tried one after another, and a blocked one has its movement cleared before the
    // next is tested. A cube that meets a wall therefore still falls or slides along it, and its
    // speed on the blocked axis turns round at 60 percent.
    if (solid_at(p.pos[0] + d[0], p.pos[1], p.pos[2])) {
        p.velocity[0] *= -0.6f;
        d[0] = 0;
        blocked = true;
    }
    if (solid_at(p.pos[0] + d[0], p.pos[1] + d[1], p.pos[2])) {
        p.velocity[1] *= -0.6f;
        d[1] = 0;
        blocked = true;
    }
    if (solid_at(p.pos[0] + d[0], p.pos[1] + d[1], p.pos[2] + d[2])) {
        p.velocity[2] *= -0.6f;
        d[2] = 0;
        blocked = true;
    }
    if (!blocked) {
        // Drag fitted to the tick length: at 1/60 s the factor is about 0.985 in free flight and
        // about 0.962 in the blocked case below, so contact slows a cube faster.
        const float damping = 1 + dt * (0.413432f * dt - 0.916185f);
        for (float& c : p.velocity)
            c *= damping;
    } else {
        const float damping = 0.999991f + dt * (2.55114f * dt - 2.30093f);
        for (float& c : p.velocity) {
            c *= damping;
            // Without this cut-off a cube on the ground would keep creeping and bouncing by ever
            // smaller amounts.
            if (std::fabs(c) < 0.1f)
                c = 0;
        }
    }
    for (int i = 0; i < 3; i++)
        p.pos[i] += d[i];
    return false;
}

}  // namespace

void grenades_update(float dt) {
    const double now = game_now();
    std::vector<explosion> explosions;
    std::vector<spot> bounces;
    {
        std::lock_guard lock(match.grenades.mutex);
        locked_list_sweep(match.grenades, [&](grenade& g) {
            if (!grenade_step(g, dt, now, bounces))
                return false;
            // The position is copied because the grenade leaves the list once this returns true.
            explosions.push_back({{g.pos[0], g.pos[1], g.pos[2]}});
            return true;
        });
    }
    // Sounds and particles take their own list locks, so they wait until this one is free.
    for (const spot& b : bounces)
        sound_play_at(SOUND_GRENADEBOUNCE, b.pos);
    for (const explosion& e : explosions)
        explode(e, now);
}

void particles_update(float dt) {
    const double now = game_now();
    std::lock_guard lock(match.particles.mutex);
    locked_list_sweep(match.particles, [&](particle& p) { return particle_step(p, dt, now); });
}

void tracer_add(int weapon, const float origin[3], const float velocity[3]) {
    tracer t = {};
    for (int i = 0; i < 3; i++) {
        // A velocity of 8 along x puts the start 2 units ahead of the origin. Both the hit test
        // and the travelled distance count from this start, so they can be compared directly.
        t.start[i] = t.pos[i] = origin[i] + velocity[i] * 0.25f;
        t.velocity[i] = velocity[i];
    }
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    const double now = game_now();
    // Without a usable direction or start the hit stays zeroed and no test is made; dividing by a
    // speed of 0 would give NaN.
    if (speed > 0 && std::isfinite(speed) && sane_position(t.start)) {
        const float direction[3] = {velocity[0] / speed, velocity[1] / speed, velocity[2] / speed};
        t.hit = hit_test_combined(match.players, hit_world_map(), t.start, direction, SHOT_RANGE, -1, now);
    }
    t.weapon = weapon;
    t.created = now;
    std::lock_guard lock(match.tracers.mutex);
    locked_list_add(match.tracers, t);
}

void tracers_update(float dt) {
    const double now = game_now();
    std::vector<spot> impacts;
    {
        std::lock_guard lock(match.tracers.mutex);
        locked_list_sweep(match.tracers, [&](tracer& t) {
            const bool has_hit = t.hit.kind != HIT_NOTHING;
            float travelled = 0;
            for (int i = 0; i < 3; i++)
                travelled += (t.pos[i] - t.start[i]) * (t.pos[i] - t.start[i]);
            travelled = std::sqrt(travelled);
            // The check comes before the move, so a tracer is seen once at or past its hit before
            // it goes. One that has a hit but runs out of time first also sounds its impact, at
            // the place it has reached.
            if ((has_hit && travelled > t.hit.distance) || now - t.created > TRACER_LIFETIME) {
                if (has_hit)
                    impacts.push_back({{t.pos[0], t.pos[1], t.pos[2]}});
                return true;
            }
            for (int i = 0; i < 3; i++)
                t.pos[i] += t.velocity[i] * 32 * dt;
            return false;
        });
    }
    for (const spot& b : impacts)
        sound_play_at(SOUND_IMPACT, b.pos);
}

void grenade_add(const grenade& g) {
    grenade added = g;
    // A fuse that is not a number would never run out, and one of a day would keep the
    // grenade listed, stepped and drawn for the rest of the game.
    if (!std::isfinite(added.fuse))
        added.fuse = 0;
    // The replacement above must come first, because std::min hands a NaN first argument back
    // unchanged. A negative fuse passes and explodes at the next step, as 0 does.
    added.fuse = std::min(added.fuse, GRENADE_FUSE_MAX);
    std::lock_guard lock(match.grenades.mutex);
    locked_list_add(match.grenades, added);
}

// The components are checked before the first write, so a refusal leaves `out` untouched. A
// velocity of (12, 0, 16) has speed 20, is scaled by 0.5 and comes out as (6, 0, 8), keeping its
// direction.
bool grenade_accept_velocity(const float in[3], float out[3]) {
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(in[i]))
            return false;
    // In double, so that even the largest floats square without overflowing.
    const double speed = std::sqrt(double{in[0]} * in[0] + double{in[1]} * in[1] + double{in[2]} * in[2]);
    const double scale = speed > GRENADE_SPEED_MAX ? GRENADE_SPEED_MAX / speed : 1.0;
    for (int i = 0; i < 3; i++)
        out[i] = static_cast<float>(in[i] * scale);
    return true;
}

void particle_add(const particle& p) {
    std::lock_guard lock(match.particles.mutex);
    locked_list_add(match.particles, p);
}

void particles_burst(uint32_t colour, const float position[3], float speed, float size) {
    // The last argument is a range on top of the minimum, so a `size` of 0.4 gives cubes from 0.1
    // to 0.4.
    emit_cubes(8, colour, position, speed, 0.1f, size - 0.1f);
}

void particles_debris(uint32_t colour, const float position[3]) {
    emit_cubes(4, colour, position, 2.5f, 0.1f, 0.15f);
}

void particles_cube(uint32_t colour, const float position[3], const float velocity[3], float size) {
    particle p = {};
    for (int i = 0; i < 3; i++) {
        p.pos[i] = position[i];
        p.velocity[i] = velocity[i];
    }
    p.kind = PARTICLE_CUBE;
    p.size = size;
    p.created = game_now();
    p.colour = colour;
    particle_add(p);
}

int effects_particle_batch(tesselator* batch, const float camera[3], float distance, double now) {
    tesselator_clear(batch);
    int cubes = 0;
    std::lock_guard lock(match.particles.mutex);
    for (uint32_t i = 0; i < match.particles.count; i++) {
        const particle& p = match.particles.data[i];
        if (p.kind != PARTICLE_CUBE)
            continue;
        const float dx = p.pos[0] - camera[0], dz = p.pos[2] - camera[2];
        // Written as a negated comparison so that a NaN position is skipped too; the size test
        // below does the same.
        if (!(dx * dx + dz * dz <= distance * distance))
            continue;
        const float size = particle_size_now(p, now);
        if (!(size > 0))
            continue;
        // The particle's top byte is masked off and replaced with full alpha, so stray bits there
        // cannot make a cube translucent.
        tesselator_set_colour(batch, 0xFF000000u | (p.colour & 0xFFFFFFu));
        const float half = size / 2;
        for (int face = 0; face < 6; face++)
            tesselator_add_cube_face(batch, face, p.pos[0] - half, p.pos[1] - half, p.pos[2] - half, size);
        cubes++;
    }
    return cubes;
}

// NaN is sorted out first because std::clamp would pass it on to the cast. Infinities are clamped
// to 2^24, which a float holds exactly and an int32 has room for.
void effects_light_cell(const float pos[3], int32_t cell[3]) {
    constexpr float far = EFFECTS_LIGHT_FAR;
    for (int i = 0; i < 3; i++)
        cell[i] = std::isnan(pos[i]) ? -1 : static_cast<int32_t>(std::floor(std::clamp(pos[i], -far, far)));
}
