/*
 * Holds the weapon table and the two steps that decide where a shot goes. weapon_spread bends a
 * direction with numbers from one shared generator, and hit_test_combined finds the nearest block
 * or player along a ray. The generator's state is global, so each draw shifts the results of all
 * later ones.
 */
#include "weapon.h"

#include <cmath>

#include "player.h"

const weapon_info weapon_table[WEAPON_COUNT] = {
    {"Rifle", 10, 50, 0.5f, 1, 0.006f, 0.050000001, 0.0001, 50, 2.5f, false, SOUND_SEMISHOOT,
     SOUND_SEMIRELOAD, 0.3f},
    {"SMG", 30, 120, 0.1f, 1, 0.012f, 0.0125, 0.00005, 34, 2.5f, false, SOUND_SMGSHOOT,
     SOUND_SMGRELOAD, 0.125f},
    {"Shotgun", 6, 48, 1.0f, 8, 0.024f, 0.1, 0.0002, 20, 0.5f, true, SOUND_SHOTGUNSHOOT,
     SOUND_SHOTGUNRELOAD, 0.75f},
};

namespace {
uint32_t spread_state = 1;
}

const weapon_info* weapon_find(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT ? &weapon_table[weapon] : nullptr;
}

int weapon_spread_next() {
    // The unsigned overflow is part of the sequence. From state 1 the next state is 2745024, whose
    // upper bits give 41 as the first value.
    spread_state = spread_state * 214013u + 2531011u;
    return static_cast<int>(spread_state >> 16 & 32767);
}

void weapon_spread_reset() {
    spread_state = 1;
}

void weapon_spread(const Player& p, float direction[3]) {
    const weapon_info* w = weapon_find(p.weapon);
    // An unknown weapon leaves the direction alone and draws no numbers.
    if (!w)
        return;
    float spread = w->spread;
    if (p.fire_input & FIRE_SECONDARY)
        spread *= 0.5f;
    if (player_crouching(p) && p.weapon != WEAPON_SHOTGUN)
        spread *= 0.5f;
    for (int i = 0; i < 3; i++) {
        const int r1 = weapon_spread_next();
        const int r2 = weapon_spread_next();
        // The difference of two draws favours small offsets and reaches about twice the spread at
        // most. An aiming, crouching rifle has 0.006 x 0.25 = 0.0015, so at most about 0.003 per
        // axis.
        direction[i] += spread * static_cast<float>(r1 - r2) / 16383.0f;
    }
}

hit_result hit_test_combined(const float origin[3], const float direction[3], float range,
                             int shooter, float now) {
    hit_result result;
    const world_block_hit block = world_ray_block_hit(origin, direction, range);
    if (block.hit) {
        result.kind = HIT_BLOCK;
        result.block = block.block;
        result.distance = block.distance;
    }
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (id == shooter || !p.connected || !p.alive)
            continue;
        const float dx = p.pos[0] - origin[0], dz = p.pos[2] - origin[2];
        // Written as a negation so that a NaN position is skipped as well.
        if (!(dx * dx + dz * dz <= range * range))
            continue;
        const player_hit hit = player_hit_test(p, origin, direction, now);
        if (hit.part == PART_NONE)
            continue;
        // The kind is tested first because distance is 0 while nothing is hit. On a tie the block,
        // or the player with the lower id, stays.
        if (result.kind == HIT_NOTHING || hit.distance < result.distance) {
            result.kind = HIT_PLAYER;
            result.player = id;
            result.part = hit.part;
            result.distance = hit.distance;
        }
    }
    return result;
}
