#include "game/simulation.h"

#include <cmath>

#include "base/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/tools.h"
#include "media/sound.h"
#include "world/collapse.h"

// The local player's controls from the held bindings: nothing moves while the chat line
// is open or the quit prompt asks.
void simulation_local_control() {
    player_controls c = {};
    auto held = [](binding_id id) { return config.key_held[id] != 0; };
    c.forward = held(BINDING_FORWARD);
    c.backward = held(BINDING_BACKWARD);
    c.left = held(BINDING_LEFT);
    c.right = held(BINDING_RIGHT);
    c.jump = held(BINDING_JUMP);
    c.crouch = held(BINDING_CROUCH);
    c.sneak = held(BINDING_SNEAK);
    c.sprint = held(BINDING_SPRINT);
    c.primary = match.tools_local.primary_held || match.tools_local.primary_clicked;
    c.secondary = match.tools_local.secondary_held;
    c.chat_open = input.chat_mode != 0;
    c.hold_down_sights = settings.hold_down_sights != 0;
    player_control(c, player_world_solidity(), game_now());
}

void simulation_local_view(float step) {
    Player& p = local_player();
    float f[3];
    camera_direction(f);
    const float a = powf(0.7f, 60 * step);
    // The easing alone only nears the aim, and its last bits keep changing with the frame
    // times long after the picture looks still: within a hair of the aim it takes the aim, so
    // the body drawn from it (seen from the free camera) rests in one pose.
    constexpr float at_rest = 1e-4f;
    bool near_aim = true;
    for (int i = 0; i < 3; i++) {
        p.view_smoothed[i] = p.view_smoothed[i] * a + f[i] * (1 - a);
        near_aim = near_aim && fabsf(p.view_smoothed[i] - f[i]) < at_rest;
    }
    if (near_aim)
        for (int i = 0; i < 3; i++)
            p.view_smoothed[i] = f[i];
    float o[3] = {p.view_smoothed[0], p.view_smoothed[1], p.view_smoothed[2]};
    const float l = sqrtf(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (l > 0)
        for (int i = 0; i < 3; i++)
            o[i] /= l;
    for (int i = 0; i < 3; i++)
        p.orientation[i] = o[i];
}

void simulation_fixed_step() {
    players_update(game_now(), camera.mode == CAMERA_FIRST_PERSON);
    grenades_update(PLAYER_STEP);
}

void simulation_render_tick(float step) {
    players_ease_views(step);
    // Input to the player, then the camera to where the player now stands: one direction.
    if (camera.mode == CAMERA_FIRST_PERSON) {
        simulation_local_control();
        simulation_local_view(step);
    }
    camera_update(step);
    tracers_update(step);
    particles_update(step);
    simulation_falling_effects(falling_groups_update(step));
}

void simulation_falling_effects(const falling_effects& effects) {
    for (const auto& p : effects.arrivals)
        sound_play_at(SOUND_DEBRIS, p.data());
    for (const auto& p : effects.bounces)
        sound_play_at(SOUND_BOUNCE, p.data());
    for (const auto& p : effects.particles)
        particles_cube(p.colour, p.pos, p.velocity, p.size);
}
