// The practice server's rules as plain functions of their inputs: damage per weapon and body
// part, grenade damage by distance, the reach of tools, the movement bound a reported
// position must keep, the token buckets that limit how often an action may be asked for,
// and the respawn delay. Nothing here keeps state or talks to the network, so every rule can
// be tested by itself and the game module only decides when to ask.
//
// Positions are map coordinates (x, y horizontal, z down), as they travel on the wire.
#pragma once
#include <cstdint>

#include "rules/weapons.h"

// Hit types of the client's hit packet.
enum server_hit_type : uint8_t {
    SERVER_HIT_TORSO = 0,
    SERVER_HIT_HEAD = 1,
    SERVER_HIT_ARMS = 2,
    SERVER_HIT_LEGS = 3,
    SERVER_HIT_MELEE = 4,
};

// Kill types of the kill packet.
enum server_kill_type : uint8_t {
    SERVER_KILL_WEAPON = 0,
    SERVER_KILL_HEADSHOT = 1,
    SERVER_KILL_MELEE = 2,
    SERVER_KILL_GRENADE = 3,
    SERVER_KILL_FALL = 4,
    SERVER_KILL_TEAM_CHANGE = 5,
    SERVER_KILL_WEAPON_CHANGE = 6,
};

constexpr int SERVER_HEALTH_MAX = STOCK_HEALTH;
constexpr int SERVER_BLOCKS_MAX = STOCK_BLOCKS;
constexpr int SERVER_GRENADES_MAX = STOCK_GRENADES;

// Health taken by one hit: a bullet (or one shotgun pellet) of `weapon` on a body part, or a
// spade blow (hit type 4, whatever the weapon). 0 for a weapon or hit type that does not
// exist.
int server_hit_damage(int weapon, int hit_type);
// The kill type a fatal hit of this type counts as.
uint8_t server_hit_kill_type(int hit_type);

// A grenade hurts everyone within this distance of its explosion: full damage up to
// SERVER_GRENADE_FULL_RADIUS, then falling linearly to nothing.
constexpr float SERVER_GRENADE_FULL_RADIUS = 2.0f;
constexpr float SERVER_GRENADE_RADIUS = 8.0f;
int server_grenade_damage(float distance);

// How far a player's tools reach, measured from the player's eyes (the camera point), as the
// client measures them.
constexpr float SERVER_BUILD_REACH = 5.0f;
constexpr float SERVER_SPADE_REACH = 4.0f;
constexpr float SERVER_GUN_REACH = 128.0f;
// A grenade leaves the hand: it starts within a body length of the eyes.
constexpr float SERVER_GRENADE_START_REACH = 3.0f;
constexpr float SERVER_GRENADE_FUSE_MAX = 3.0f;
// The server steps every player from his keys and orientation, and a report puts him back
// where his client has him; between reports the two drift apart only while he moves. Reach
// checks allow, per player, the rounding and the client's delay (SERVER_REACH_MARGIN), and
// while he moves the way he runs in the time since his last report, for at most
// SERVER_STALE_CAP seconds. Someone standing still is where the server has him.
constexpr float SERVER_RUN_SPEED = 12.0f;    // units per second; sprinting reaches 10.4
constexpr float SERVER_FALL_SPEED = 33.0f;   // falling reaches 32
constexpr float SERVER_CLIMB_SPEED = 12.0f;  // one-block steps while running, and jumps
constexpr float SERVER_MOVE_MARGIN = 3.0f;   // a jump's height, rounding, a step up
constexpr float SERVER_REACH_MARGIN = 1.0f;
constexpr float SERVER_STALE_CAP = 0.5f;
float server_reach_slack(float seconds_since_report, bool moving);
// Whether a cell lies within `reach` plus `slack` of the point. Clients measure their reach
// to where the ray meets the cell, so its centre may lie half a cell's diagonal further.
constexpr float SERVER_CELL_HALF_DIAGONAL = 0.87f;
bool server_within_reach(const float pos[3], int32_t x, int32_t y, int32_t z, float reach, float slack);
// Squared distance between two points (no wrap).
float server_distance_squared(const float a[3], const float b[3]);
// Distance from `point` to the segment from `a` to `b`.
float server_segment_distance(const float point[3], const float a[3], const float b[3]);

// The gun's (or the spade's) clock: the earliest time its next stroke may come. A request of
// `strokes` ending at `now` (a destroy paid by several shots, or one hit) passes when the clock
// allows that many strokes `delay` apart, forgiving half a delay of network jitter once; the
// clock then moves on by the strokes, so over time no more than one stroke per `delay` counts,
// whatever came bunched.
bool server_clock_take(double& clock, float delay, int strokes, double now);
// Shots of `weapon` at one block that make the client ask for its destroy (100 damage).
int server_gun_destroy_shots(int weapon);

// Whether a move from `from` to `to` within `seconds` keeps to what running, climbing and
// falling allow. Positions must be finite and inside the map's columns (0 <= x, y < 512,
// -8 <= z < 64); anything else is refused.
bool server_move_allowed(const float from[3], const float to[3], float seconds);
bool server_position_valid(const float pos[3]);

// A token bucket: `capacity` actions may come at once, then one per 1 / `rate` seconds.
// Network delays may bunch a client's requests, so each bucket allows a small burst.
struct server_bucket {
    float capacity;
    float rate;  // tokens per second
    float tokens;
    double last;  // time of the last refill
};
server_bucket server_bucket_make(float capacity, float rate, double now);
// Takes `cost` tokens if there are enough; false (taking nothing) otherwise.
bool server_bucket_take(server_bucket& bucket, double now, float cost = 1);

// A hard landing (the movement step's fall-hurt landing, above SERVER_FALL_HURT_SPEED, a fall
// of some 9 blocks) hurts: from 1 just above it to the whole health at
// SERVER_FALL_DEADLY_SPEED (some 26 blocks; the air holds a fall below 1). Speeds in units per
// 1/32 s, as the movement step keeps them.
constexpr float SERVER_FALL_HURT_SPEED = 0.58f;
constexpr float SERVER_FALL_DEADLY_SPEED = 0.8f;
int server_fall_damage(float fall_speed);

// Seconds a dead player waits before respawning; sent in the kill packet.
constexpr int SERVER_RESPAWN_SECONDS = 5;
// When a player killed at `death_time` comes back.
double server_respawn_time(double death_time);

// A block may be built at map level z only above the two ground levels.
constexpr int32_t SERVER_BUILD_LOWEST_Z = 61;
bool server_build_cell_valid(int32_t x, int32_t y, int32_t z);
// Blocks may be removed down to map level 61 (world height 2); the two ground levels stay.
bool server_destroy_cell_valid(int32_t x, int32_t y, int32_t z);

// Weapons: magazine and full reserve; both 0 for an unknown weapon.
int server_weapon_magazine(int weapon);
int server_weapon_reserve(int weapon);
// Seconds between two shots, and how long a reload of `rounds` takes (the shotgun loads
// shell by shell).
float server_weapon_delay(int weapon);
float server_reload_time(int weapon, int rounds);
int server_weapon_pellets(int weapon);
// Rounds a reload moves from the reserve into the magazine.
int server_reload_rounds(int weapon, int ammo, int reserve);
