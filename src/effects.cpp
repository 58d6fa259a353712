/*
 * Keeps the live grenades and particles in two lists, each guarded by its own mutex, and fills
 * them. Bursts and debris share one emitter that throws cubes in random directions, while
 * particles_cube takes an exact velocity and size. effects_init sets up both lists and belongs
 * before the first add. The code here only adds entries; it does not move or expire them.
 */
#include "effects.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "game.h"

locked_list<grenade> effects_grenades;
locked_list<particle> effects_particles;

namespace {

float random_unit() {
    // Both ends can occur: the remainder 32767 gives exactly 1.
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

void emit_cubes(int count, uint32_t colour, const float position[3], float speed,
                float size_min, float size_range) {
    const float now = game_now();
    // Held for the whole batch, so the loop adds to the list directly; particle_add would lock the
    // same mutex again.
    std::lock_guard lock(effects_particles.mutex);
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
        locked_list_add(effects_particles, p);
    }
}

}  // namespace

void effects_init() {
    {
        // The inner scope releases this lock before the particle lock is taken, so the two are not
        // held together.
        std::lock_guard lock(effects_grenades.mutex);
        free(effects_grenades.data);
        locked_list_init(effects_grenades, EFFECTS_GRENADES_INITIAL);
    }
    std::lock_guard lock(effects_particles.mutex);
    free(effects_particles.data);
    locked_list_init(effects_particles, EFFECTS_PARTICLES_INITIAL);
}

void grenade_add(const grenade& g) {
    std::lock_guard lock(effects_grenades.mutex);
    locked_list_add(effects_grenades, g);
}

void particle_add(const particle& p) {
    std::lock_guard lock(effects_particles.mutex);
    locked_list_add(effects_particles, p);
}

void particles_burst(uint32_t colour, const float position[3], float speed, float size) {
    // Sizes run from 0.1 up to `size`: a size of 0.25 passes a range of 0.15.
    emit_cubes(8, colour, position, speed, 0.1f, size - 0.1f);
}

void particles_debris(uint32_t colour, const float position[3]) {
    emit_cubes(4, colour, position, 2.5f, 0.1f, 0.15f);
}

void particles_cube(uint32_t colour, const float position[3], const float velocity[3],
                    float size) {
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
