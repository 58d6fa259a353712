#include "game/match.h"
#include "game/simulation.h"

#include "base/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/input.h"
#include "game/player.h"
#include "game/tools.h"
#include "media/sound.h"
#include "world/collapse.h"

namespace {

// The local player's controls from the held bindings: nothing moves while the chat line
// is open or the quit prompt asks.
void local_control(float) {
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

}  // namespace

void simulation_init() {
    camera_first_person_control = local_control;
}

void simulation_fixed_step() {
    players_update(game_now(), camera.mode == CAMERA_FIRST_PERSON);
    grenades_update(PLAYER_STEP);
}

void simulation_render_tick(float step) {
    players_ease_views(step);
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
