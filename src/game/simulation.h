// The world's motion between frames: what one fixed 1/60 s step moves (every connected
// player, then every grenade) and what one render tick moves (remote views, in first-person
// view the local player's control step and view, the camera, tracers, particles, falling
// block groups), in that order. A key press thus reaches its packet in one direction:
// bindings, control step, player record, and the network's send rules after the frame.
// The main loop calls these; tests call them to run the game without a window.
#pragma once

// One fixed step of 1/60 s.
void simulation_fixed_step();
// One render tick of `step` seconds (the frame time, at most 1/60 s).
void simulation_render_tick(float step);
// The local player's control step from the held bindings, the mouse buttons, the chat line
// and the aim-hold setting (player_control).
void simulation_local_control();
// The local player's view eases toward the camera's direction (0.7^(60 step) of the old
// one kept) and becomes its orientation, normalised.
void simulation_local_view(float step);
struct falling_effects;
// The sounds and particles of what the falling groups did: the debris sound for each group
// that broke away, the bounce sound for each bounce, the cube particles of each shatter.
void simulation_falling_effects(const falling_effects& effects);
