#include "rules/weapons.h"

#include "rules/movement.h"

// Damage: a rifle headshot kills, two torso hits nearly do (a third always); the SMG trades
// damage for its rate; a shotgun blast at close range puts most of its eight pellets into the
// target.
const weapon_info weapon_table[WEAPON_COUNT] = {
    {"Rifle", 10, 50, 0.5f, 1, 0.006f, true, 0.050000001, 0.0001, 50, {49, 100, 33, 33}, 2.5f, false, 0.3f, 0.5f, 96,
     SOUND_SEMISHOOT, SOUND_SEMIRELOAD, MODEL_SEMI, MODEL_SEMITRACER, MODEL_SEMICASING, "png/semi.png",
     "png/semiammo.png"},
    {"SMG", 30, 120, 0.1f, 1, 0.012f, true, 0.0125, 0.00005, 34, {29, 75, 18, 18}, 2.5f, false, 0.125f, 0.1f, 60,
     SOUND_SMGSHOOT, SOUND_SMGRELOAD, MODEL_SMG, MODEL_SMGTRACER, MODEL_SMGCASING, "png/smg.png", "png/smgammo.png"},
    {"Shotgun", 6, 48, 1.0f, 8, 0.024f, false, 0.1, 0.0002, 20, {27, 37, 16, 16}, 0.5f, true, 0.75f, 1.0f, 24,
     SOUND_SHOTGUNSHOOT, SOUND_SHOTGUNRELOAD, MODEL_SHOTGUN, MODEL_SHOTGUNTRACER, MODEL_SHOTGUNCASING,
     "png/shotgun.png", "png/shotgunammo.png"},
};

const weapon_info* weapon_find(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? &weapon_table[weapon] : nullptr;
}

int weapon_magazine(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->magazine : 0;
}

int weapon_reserve(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->reserve : 0;
}

int weapon_spread_next(weapon_spread_state& g) {
    g.seed = g.seed * 214013u + 2531011u;
    return static_cast<int>(g.seed >> 16 & 32767);
}

void weapon_spread(const Player& p, float direction[3], weapon_spread_state& g) {
    const weapon_info* w = weapon_find(p.weapon);
    if (!w)
        return;
    float spread = w->spread;
    if (p.fire_input & FIRE_SECONDARY)
        spread *= 0.5f;
    if (player_crouching(p) && w->crouch_steadies)
        spread *= 0.5f;
    for (int i = 0; i < 3; i++) {
        const int r1 = weapon_spread_next(g);
        const int r2 = weapon_spread_next(g);
        direction[i] += spread * static_cast<float>(r1 - r2) / 16383.0f;
    }
}
