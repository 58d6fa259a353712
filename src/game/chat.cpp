/*
 * Finds the text that best completes a typed word. Connected players' names, the two team names
 * and a fixed command list are gathered anew on each call and scored one by one against the word.
 */
#include "game/chat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "game/game.h"
#include "game/match.h"
#include "game/player.h"

int chat_complete_score(const char* candidate, const char* word) {
    int score = 0;
    for (size_t i = 0; candidate[i] && word[i]; i++) {
        char c = candidate[i], w = word[i];
        // Comparison stops at the shorter text, so /ME against /medkit scores 2 + 1 + 1 = 4.
        if (c == w)
            score += 2;
        else if (w == '*' || tolower(static_cast<unsigned char>(c)) == tolower(static_cast<unsigned char>(w)))
            score += 1;
        else
            return 0;
    }
    return score;
}

const char* chat_complete(const char* word) {
    static const char* const commands[] = {"/help",   "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                           "/streak", "/ratio",  "/intel", "/time",     "/admin", "/ping"};
    std::vector<const char*> candidates;
    for (const Player& p : match.players)
        if (p.connected)
            candidates.push_back(p.name);
    candidates.push_back(match.game_state.team_name[0]);
    candidates.push_back(match.game_state.team_name[1]);
    for (const char* c : commands)
        candidates.push_back(c);

    const char* best = nullptr;
    int best_score = 0;
    for (const char* c : candidates) {
        int score = chat_complete_score(c, word);
        // A tie keeps the earlier candidate, so players come before teams and teams before
        // commands. An empty word scores 0 everywhere and yields null.
        if (score > best_score) {
            best = c;
            best_score = score;
        }
    }
    return best && best[0] ? best : nullptr;
}
