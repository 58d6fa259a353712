// The client's guns (the weapon table, the spread and the hit test are the shared rules in
// rules/): the client's spread sequence and its map side of the hit test, the local player's
// shots with their recoil and packets, the reload, and the effects of remote players' fire.
// The local player predicts at once what a shot does; the server stays the authority over
// damage, blocks and counters. The other tools and the per-frame driver are in tools.h. Main
// thread only.
#pragma once
#include <cfloat>
#include <cstdint>

#include "media/sound.h"
#include "rules/hitbox.h"
#include "rules/weapons.h"
#include "world/world.h"

// The client's spread sequence (weapon_spread_state), starting from 1 with every run and
// shared by the shots of all players it sees.
int weapon_spread_next();
// Restarts the sequence (tests).
void weapon_spread_reset();
void weapon_spread(const Player& p, float direction[3]);

// The client's map side of the hit test: the shared world map's ray (world_ray_block_hit).
hit_map hit_world_map();

// ---- The local player's gun ------------------------------------------------------------

// The local gun state that the shared local counters (`local` in player.h) do not hold.
struct weapon_local_state {
    double reload_start = -FLT_MAX;  // when the reload, or the shotgun's current shell, began
    double last_shot = -FLT_MAX;     // the local player's last shot
    double last_hit = -FLT_MAX;      // the last of its shots that hit an enemy (the crosshair's hit mark)
};

// One local shot of the held gun at the game clock's now: every pellet spread, hit-tested,
// announced (weapon input when changed, then the unspread orientation) and traced; block
// damage with its destroy request, player hits with their sound, blood and PacketHit; then
// one recoil, one shot sound and one casing. An unknown weapon id is no gun: nothing happens.
void weapon_shoot();
// The gun part of tools_update: the reload's progress, and a shot when the trigger is held,
// the gun is ready, the magazine is not empty and the weapon's delay has passed.
void weapon_reload_update(double now);
void weapon_trigger(double now);
// The reload key: starts a reload when the held gun has room in its magazine and rounds in
// reserve, with its sound and PacketWeaponReload.
void weapon_reload();
// The left button pressed with the gun held: cancels a shotgun reload; an empty magazine
// clicks and asks for a reload.
void weapon_primary_press(double now);
// The right button pressed with the gun held: toggles aiming unless the aim follows the
// button (hold_down_sights) or the tool bar is up.
void weapon_secondary_press();
// Kicks the camera after a shot of `w` by player `p` at `now`: sideways by a clock-driven
// amount, upwards by the weapon's recoil, both larger on the move and in the air, smaller
// crouching. The vertical angle stays within [0.005, 3.14].
void weapon_recoil(const Player& p, const weapon_info& w, double now);

// A block hit by the local player (spade or bullet) takes `amount` damage. Once it has taken
// 100 and more than 5 s have passed since its last destroy request, the request is renewed,
// and sent for a block above the two ground levels. True when a request was sent.
bool weapon_damage_block(world_cell cell, int amount, double now);
// Blood at a hit player: a red burst at the eye, raised for the head, a little for the arms,
// lowered for the legs.
void weapon_blood(int target, body_part part);

// The visible and audible side of a remote player's fire, once per frame: a shot when the
// player is alive, holds the gun with the trigger down, has a round and the weapon's delay
// has passed. Nothing is sent and no damage is done.
void remote_fire(int player);
