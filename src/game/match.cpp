// The match record's fresh values and what a new map keeps of it.
#include "game/match.h"

#include <utility>

match_state match;

std::array<Player, PLAYERS_MAX> match_players_fresh() {
    std::array<Player, PLAYERS_MAX> table{};
    for (Player& p : table) {
        p.tool = TOOL_GUN;
        p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    }
    return table;
}

void match_next_map(match_state& m) {
    match_state next{};
    memcpy(next.message_log, m.message_log, sizeof next.message_log);
    next.message_centre = m.message_centre;
    m = std::move(next);
}
