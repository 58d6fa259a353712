// The frame's player drawing (player_render_gl.cpp): the player pass and the view-model pass
// inside the world pass, and the in-game 3D overlay after it. Main thread only.
#pragma once

struct match_state;
struct player_pass_findings;

// Every drawn remote player and dead body, then the crosshair target and the name tags.
// Reads the match; what it finds (muzzles, the target) goes to `found`.
void player_render_players(const match_state& m, player_pass_findings& found);
// The watched player's arms and held item through its own eyes; the local player's only
// when this frame's gate (player_render_view_model_gate) let it through.
void player_render_view_model_pass(const match_state& m, bool ready, player_pass_findings& found);
// Tool bar, team and weapon menus, objective marker (own projection, identity view).
void player_render_overlay(const match_state& m);
