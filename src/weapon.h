// Tools and weapons: the weapon table, the spread generator every shot draws from, and the
// combined hit test that shots, the spade and tracers share (blocks first, then the players
// nearer than the block).
#pragma once
#include <cstdint>

#include "player_pose.h"
#include "sound.h"
#include "world.h"

struct weapon_info {
    const char* name;          // in the kill feed
    int magazine;
    int reserve;               // a full reserve
    float delay;               // seconds between shots
    int pellets;
    float spread;
    double recoil_vertical;    // radians
    double recoil_horizontal;  // factor
    int block_damage;
    float reload_time;         // the whole magazine, or one shell for the shotgun
    bool reload_by_shell;
    sound_sample shot_sound;
    sound_sample reload_sound;
    float kick;                // the view model's kick
};
constexpr int WEAPON_COUNT = 3;
extern const weapon_info weapon_table[WEAPON_COUNT];
// The row of a weapon id; null for an id no weapon has.
const weapon_info* weapon_find(int weapon);

constexpr int SPADE_BLOCK_DAMAGE = 50;
constexpr float SPADE_REACH = 4;
constexpr float SHOT_RANGE = 128;

// The spread generator: its own linear congruential sequence, starting from 1 with every
// run and shared by the shots of all players. Values 0..32767.
int weapon_spread_next();
// Restarts the sequence (tests).
void weapon_spread_reset();
// Adds the random spread to a shot direction: per axis spread x (r1 - r2) / 16383, the
// factor halved while aiming and again when crouching with the rifle or the SMG.
void weapon_spread(const Player& p, float direction[3]);

enum hit_kind : uint8_t { HIT_NOTHING = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };
struct hit_result {
    hit_kind kind = HIT_NOTHING;
    world_cell block{};      // world coordinates
    float distance = 0;
    int player = -1;
    body_part part = PART_NONE;
};
// The block the ray meets within `range`, unless a connected, alive player other than
// `shooter` (-1: nobody excluded), within `range` horizontally of the origin, is hit nearer.
hit_result hit_test_combined(const float origin[3], const float direction[3], float range,
                             int shooter, float now);
