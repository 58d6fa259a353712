/*
 * Owns the player table and answers lookups into it. players_reset marks every slot disconnected,
 * and players_ease_views then passes over a slot until connected is set.
 */
#include "player.h"

#include <cmath>
#include <cstring>

Player players[PLAYERS_MAX];
int local_player_id = 0;
local_state local = {100, 50, 3, 0, 0, 0, 0, TOOL_GUN};

Player& local_player() {
    // The mask keeps the index inside the 256 records whatever the id holds: -1 reads slot 255.
    return players[local_player_id & 0xFF];
}

int weapon_magazine(int weapon) {
    static const int magazine[3] = {10, 30, 6};
    return weapon >= 0 && weapon <= 2 ? magazine[weapon] : 0;
}

int weapon_reserve(int weapon) {
    static const int reserve[3] = {50, 120, 48};
    return weapon >= 0 && weapon <= 2 ? reserve[weapon] : 0;
}

void players_reset() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.tool = TOOL_GUN;
        p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
        p.score = 0;
        p.input_keys = 0;
        p.fire_input = 0;
        p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
        p.jump = 0;
        p.airborne = 0;
        p.wading = 0;
    }
}

void players_ease_views(float step) {
    // At a step of 1/60 the weights are 0.9 and 0.1; at other steps they need not add up to 1, so
    // view_smoothed is no unit vector and pose_view_direction normalises it.
    const float keep = powf(0.9f, 60 * step);
    const float take = powf(0.1f, 60 * step);
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected || id == local_player_id)
            continue;
        for (int i = 0; i < 3; i++)
            p.view_smoothed[i] = p.view_smoothed[i] * keep + p.orientation[i] * take;
    }
}
