// The world's motion between frames: what one fixed 1/60 s step moves (every connected
// player, then every grenade) and what one render tick moves (remote views, the camera with
// the local player's control step, tracers, particles, falling block groups), in that
// order. The main loop calls these; tests call them to run the game without a window.
#pragma once

// One fixed step of 1/60 s.
void simulation_fixed_step();
// One render tick of `step` seconds (the frame time, at most 1/60 s).
void simulation_render_tick(float step);
// Start-up: the local control step runs inside the first-person camera's update.
void simulation_init();

struct falling_effects;
// The sounds and particles of what the falling groups did: the debris sound for each group
// that broke away, the bounce sound for each bounce, the cube particles of each shatter.
void simulation_falling_effects(const falling_effects& effects);
