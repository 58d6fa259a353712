// The match: everything one map of one game holds on the client. The player table and the
// local player's id, stock and tool and gun state; the game mode; what the server's events
// post for the players to read and what the HUD shows of the local player's last hit and
// death; the effects in flight; the player under the crosshair. One record, so a new map or
// the end of a game starts it afresh by one assignment and nothing can be forgotten.
//
// Defined here and reset at the session's moments: a map start (session_reset_map) and a
// connection's start or end (network_reset_connection). Packet handlers are
// handed the match they change; the HUD and the player pass read it through a const
// reference. Main thread only; the effect lists keep their own locks.
#pragma once
#include <array>

#include "game/effects.h"
#include "game/game.h"
#include "game/game_events.h"
#include "game/player.h"
#include "game/player_render.h"
#include "game/tools.h"
#include "game/weapon.h"

// Every slot disconnected and dead, gun held, grey colour, no score, input or motion.
std::array<Player, PLAYERS_MAX> match_players_fresh();

struct match_state {
    std::array<Player, PLAYERS_MAX> players = match_players_fresh();
    int local_player_id = 0;
    local_state local = {100, 50, 3, 0, 0, 0, 0, TOOL_GUN};
    game_state_record game_state = {};
    // Line 0 of the chat area is the chat input line; lines 1..9 hold newest to oldest.
    message_area message_log[2] = {};
    centre_message message_centre = {};
    game_feedback_state feedback = {0, {0, 0}, 0, 0, 255, -1};
    locked_list<grenade> grenades{EFFECTS_GRENADES_INITIAL};
    locked_list<particle> particles{EFFECTS_PARTICLES_INITIAL};
    locked_list<tracer> tracers{EFFECTS_TRACERS_INITIAL};
    tools_local_state tools_local = {};
    weapon_local_state weapon_local = {};
    // The player under the crosshair, recomputed by each player pass.
    crosshair_target target = {};
};

extern match_state match;

inline Player& match_local_player(match_state& m) {
    return m.players[m.local_player_id & 0xFF];
}
inline const Player& match_local_player(const match_state& m) {
    return m.players[m.local_player_id & 0xFF];
}

// A fresh match for the next map of the same game: the message log and the centre message
// are the game's, read across a map change (an open chat line shows the old lines), so they
// are carried over; everything else starts as new.
void match_next_map(match_state& m);
