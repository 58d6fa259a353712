// The frame's player drawing (player_render_gl.cpp): the player pass and the view-model pass
// inside the world pass, and the in-game 3D overlay after it. Main thread only.
#pragma once

// Every drawn remote player and dead body, then the crosshair target and the name tags.
void player_render_players();
// The watched player's arms and held item through its own eyes.
void player_render_view_model_pass();
// Tool bar, team and weapon menus, objective marker (own projection, identity view).
void player_render_overlay();
