/*
 * Looks up weapon rows by id and scatters shot directions with a repeatable sequence whose state
 * the caller holds.
 */
#include "rules/weapons.h"

#include "rules/movement.h"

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
    // Unsigned wraparound is part of the sequence. From seed 1 the next seed is 2745024, which
    // yields 41.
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
    // Both halvings stack: a crouched, aiming rifle goes from 0.006 to 0.0015.
    if (player_crouching(p) && w->crouch_steadies)
        spread *= 0.5f;
    // Six draws per call, in axis order; the direction is not renormalised afterwards.
    for (int i = 0; i < 3; i++) {
        const int r1 = weapon_spread_next(g);
        const int r2 = weapon_spread_next(g);
        direction[i] += spread * static_cast<float>(r1 - r2) / 16383.0f;
    }
}
