// Effects: the short-lived things that fly through the world. Grenades (thrown by anyone,
// simulated here), particles (coloured cubes for blood, block hits and explosions, and the
// spent casings of guns) and tracers. Each kind lives in its own locked list; callers on the
// main thread add to them through the functions below, which take the list's lock.
#pragma once
#include <cstdint>

#include "base/locked_list.h"
#include "game/weapon.h"

struct grenade {
    uint8_t team;  // of the thrower; the model is drawn in that team's colour
    float fuse;    // seconds from creation to the explosion
    double created;
    float pos[3];       // world position
    float velocity[3];  // world velocity, units per 1/32 s
};

constexpr uint8_t PARTICLE_CUBE = 255;  // kinds 0, 1, 2 are the casings of the three guns

struct particle {
    float pos[3];
    float velocity[3];
    float orientation[3];  // casings: the shooter's orientation; 0 for cubes
    uint8_t kind;
    float size;  // initial size
    double created;
    uint32_t colour;  // 0xBBGGRR, cubes only
};

struct tracer {
    hit_result hit;  // what the shot met, found when the tracer was made
    float start[3];
    float pos[3];
    float velocity[3];  // direction x 8 plus the shooter's velocity
    int weapon;         // selects the model
    double created;
};

constexpr uint32_t EFFECTS_GRENADES_INITIAL = 32;
constexpr uint32_t EFFECTS_TRACERS_INITIAL = 256;
constexpr float TRACER_LIFETIME = 0.5f;
constexpr uint32_t EFFECTS_PARTICLES_INITIAL = 256;


// Lists a grenade, its fuse bounded by GRENADE_FUSE_MAX (one that is not a number explodes
// at once).
void grenade_add(const grenade& g);
// A received velocity before it enters a grenade: false (drop the grenade) when a component
// is not a finite number; otherwise the velocity, slowed to GRENADE_SPEED_MAX if faster, in
// `out` (which may be `in`).
bool grenade_accept_velocity(const float in[3], float out[3]);
void particle_add(const particle& p);
// 8 cubes flying off at `speed`, sizes between 0.1 and `size` (blood: red, 3.5, 0.4; a
// destroyed block: its colour, 2.5, 0.25).
void particles_burst(uint32_t colour, const float position[3], float speed, float size);
// 4 small cubes of a block hit.
void particles_debris(uint32_t colour, const float position[3]);
// One cube of a shattering falling group: its own velocity and size.
void particles_cube(uint32_t colour, const float position[3], const float velocity[3], float size);

// A grenade's flight is bounded whoever threw it: the game's own fuse is 3 s, and a
// thrown grenade flies at about the thrower's view plus its speed, a few units per 1/32 s.
constexpr float GRENADE_FUSE_MAX = 5.0f;
constexpr float GRENADE_SPEED_MAX = 10.0f;

// Grey explosion particles above the water.
constexpr uint32_t GRENADE_SMOKE_COLOUR = 5263440;
constexpr int GRENADE_EXPLOSION_PARTICLES = 64;

// One fixed step (1/60 s) of every grenade: those whose fuse has run out explode into 64
// particles with their sound, the others fly and bounce off the map.
void grenades_update(float dt);
// A tracer of `weapon` leaving `origin`: it starts a quarter of its velocity ahead and knows
// at once what it will hit within the shot range.
void tracer_add(int weapon, const float origin[3], const float velocity[3]);
// One render tick of every tracer: it flies on until it reaches its hit (with an impact
// sound) or half a second has passed.
void tracers_update(float dt);
// One render tick of every particle: shrink (gone after at most 2 s), fall, bounce and slow.
void particles_update(float dt);
// Fills `batch` (float vertices) with the six faces of every cube particle within
// `distance` horizontally of the camera: a cube of its current size centred on it, in its
// colour. Casings are drawn as models by the renderer, not here. Returns the cubes added.
int effects_particle_batch(struct tesselator* batch, const float camera[3], float distance, double now);
// Coordinates beyond this distance light a model as the farthest cell would.
constexpr int32_t EFFECTS_LIGHT_FAR = 1 << 24;
// The cell whose light a model at `pos` (world coordinates) takes: each coordinate floored,
// held within +-EFFECTS_LIGHT_FAR, and -1 (outside the map) for one that is not a number.
void effects_light_cell(const float pos[3], int32_t cell[3]);

// A particle's size now: its initial size shrinking by half of it per second.
inline float particle_size_now(const particle& p, double now) {
    return p.size * (1 - (now - p.created) * 0.5f);
}
