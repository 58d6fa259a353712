// The weapon table: every fact of every gun in one row, read by the client (shots, reload,
// recoil, view model, HUD, kill feed, sounds) and by the practice server (damage, rates,
// stock, its bots), so that a new weapon is one row here plus its assets. Also the stock a
// player spawns with, which is the same whatever the weapon.
#pragma once
#include <cstdint>
#include <iterator>

#include "media/model.h"
#include "media/sound.h"

enum player_weapon : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };

// What a player has on a spawn: health, blocks and grenades.
constexpr int STOCK_HEALTH = 100;
constexpr int STOCK_BLOCKS = 50;
constexpr int STOCK_GRENADES = 3;

// The reach of shots, and the spade's reach and damage to a block per blow.
constexpr float SHOT_RANGE = 128;
constexpr float SPADE_REACH = 4;
constexpr int SPADE_BLOCK_DAMAGE = 50;

// Body parts in the order of the hit packet's hit types: torso, head, arms, legs.
constexpr int WEAPON_BODY_PARTS = 4;

struct weapon_info {
    const char* name;     // in the kill feed and on the weapon screen
    const char* summary;  // the weapon screen's line on what it is for
    int magazine;
    int reserve;  // a full reserve
    float delay;  // seconds between shots
    int pellets;
    float spread;
    bool crouch_steadies;      // crouching halves the spread
    double recoil_vertical;    // radians
    double recoil_horizontal;  // factor
    int block_damage;          // per pellet
    int damage[WEAPON_BODY_PARTS];  // health per bullet (or pellet), by hit type
    double reload_time;        // the whole magazine, or one shell for the shotgun
    bool reload_by_shell;
    float kick;         // how far the view model kicks back; it returns within the delay
    float scope_delay;  // seconds the scope picture takes to settle after a shot
    float bot_range;    // the farthest a practice bot fires it from
    sound_sample shot_sound;
    sound_sample reload_sound;
    kv6_model_id model;
    kv6_model_id tracer_model;
    kv6_model_id casing_model;
    const char* scope_picture;  // the aiming overlay, a texture catalogue file
    const char* ammo_picture;   // the HUD's round icon, a texture catalogue file
};
// One row per weapon id, in the order of the ids on the wire. A new weapon is a row here and
// its assets.
// Damage: a rifle headshot kills, two torso hits nearly do (a third always); the SMG trades
// damage for its rate; a shotgun blast at close range puts most of its eight pellets into the
// target.
inline constexpr weapon_info weapon_table[] = {
    {"Rifle", "Precise at any range", 10, 50, 0.5f, 1, 0.006f, true, 0.050000001, 0.0001, 50, {49, 100, 33, 33}, 2.5f, false, 0.3f, 0.5f, 96,
     SOUND_SEMISHOOT, SOUND_SEMIRELOAD, MODEL_SEMI, MODEL_SEMITRACER, MODEL_SEMICASING, "png/semi.png",
     "png/semiammo.png"},
    {"SMG", "Rapid fire, close to mid range", 30, 120, 0.1f, 1, 0.012f, true, 0.0125, 0.00005, 34, {29, 75, 18, 18}, 2.5f, false, 0.125f, 0.1f, 60,
     SOUND_SMGSHOOT, SOUND_SMGRELOAD, MODEL_SMG, MODEL_SMGTRACER, MODEL_SMGCASING, "png/smg.png", "png/smgammo.png"},
    {"Shotgun", "Deadly up close only", 6, 48, 1.0f, 8, 0.024f, false, 0.1, 0.0002, 20, {27, 37, 16, 16}, 0.5f, true, 0.75f, 1.0f, 24,
     SOUND_SHOTGUNSHOOT, SOUND_SHOTGUNRELOAD, MODEL_SHOTGUN, MODEL_SHOTGUNTRACER, MODEL_SHOTGUNCASING,
     "png/shotgun.png", "png/shotgunammo.png"},
};

constexpr int WEAPON_COUNT = static_cast<int>(std::size(weapon_table));
// The row of a weapon id; null for an id no weapon has.
const weapon_info* weapon_find(int weapon);
// Magazine and reserve of a full weapon; both 0 for an unknown weapon id.
int weapon_magazine(int weapon);
int weapon_reserve(int weapon);

struct Player;
// The spread generator: its own linear congruential sequence from 1, shared by the shots of
// all players of one side (the client keeps one, each server its own). Values 0..32767.
struct weapon_spread_state {
    uint32_t seed = 1;
};
int weapon_spread_next(weapon_spread_state& g);
// Adds the random spread to a shot direction: per axis spread x (r1 - r2) / 16383, the
// factor halved while aiming and again when crouching with a weapon that crouching steadies.
void weapon_spread(const Player& p, float direction[3], weapon_spread_state& g);
