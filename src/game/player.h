// The client's player table: 256 records indexed by the one-byte player id, and the local
// player's own counters, with the local control step (keys to input bits, crouching and
// standing up, tool fallback), the step of every connected player on the shared world map
// and the sounds of what a step did. The record and the movement step itself are the shared
// rules (rules/movement.h). Main thread only.
#pragma once
#include <cstdint>

#include "rules/movement.h"
#include "rules/weapons.h"

// The local player's own counters: the authoritative local copies used for shooting and
// building.
struct local_state {
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    uint8_t ammo;
    uint8_t ammo_reserve;
    float camera_height;
    int reloading;
    int previous_tool;
};

// A fresh life's stock with `weapon`: full health, blocks and grenades, a full magazine and
// reserve, no reload under way. The camera height and the last tool stay.
void local_state_spawn(local_state& s, int weapon);

Player& local_player();

// Once per render tick: every connected player but the local one turns its displayed view
// toward the received orientation, per component
// view_smoothed = view_smoothed * 0.9^(60 step) + orientation * 0.1^(60 step).
void players_ease_views(float step);
// The client's: the shared world map, each query under the map's read lock.
player_solidity player_world_solidity();

// The sounds of a step's events for player `id`: for the local player in first-person view
// without position, otherwise jumps and landings where the player is and footsteps following
// the player.
void player_play_events(int id, uint32_t events, bool local_first_person);
// The fixed step of every connected player on the world map, with their sounds; `first_person`
// tells whether the camera looks through the local player's eyes.
void players_update(double now, bool first_person);

// What the local control step reads each render tick: the held bindings and buttons, whether
// the chat line is open and the aim-hold setting.
struct player_controls {
    bool forward, backward, left, right;
    bool jump, crouch, sneak, sprint;
    bool primary, secondary;
    bool chat_open;
    bool hold_down_sights;
};
// The local player's control step (once per render tick in first-person view): keeps the
// player alive, falls back to a usable tool, sets the input bits and crouches or stands up,
// requests jumps, keeps the tool unready while sprinting and sets the weapon input. The camera
// placement and the view smoothing are the camera's (camera_update).
void player_control(const player_controls& controls, const player_solidity& s, double now);

