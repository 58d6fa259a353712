/*
 * Checks chat completion at two levels: the score of one candidate against a typed word, then the
 * pick chat_complete makes among connected players, team names and commands. The candidates come
 * from the global match record, so the fixture resets it before each test and join() fills in
 * single players.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/chat.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"

namespace {

struct ChatTest : ::testing::Test {
    void SetUp() override {
        for (Player& p : match.players)
            p = Player{};
        match.game_state = game_state_record{};
        strcpy(match.game_state.team_name[0], "Blue");
        strcpy(match.game_state.team_name[1], "Green");
    }
    void join(int id, const char* name) {
        match.players[id].connected = 1;
        snprintf(match.players[id].name, sizeof match.players[id].name, "%s", name);
    }
};

}  // namespace

TEST_F(ChatTest, Scores) {
    struct {
        const char* candidate;
        const char* word;
        // Expected points add up per letter: 2 for an exact match, 1 for a match in the other case
        // or against '*'. So "gr" on "Gravel" gives 1 + 2 = 3 and "G*a" gives 2 + 1 + 2 = 5.
        int score;
    } cases[] = {
        {"Gravel", "Gr", 4}, {"Gravel", "gr", 3}, {"Gravel", "G*a", 5}, {"Gravel", "Gx", 0},
        {"Gr", "Gravel", 4}, {"/help", "/he", 6}, {"", "abc", 0},       {"abc", "", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(chat_complete_score(c.candidate, c.word), c.score) << c.candidate << " / " << c.word;
}

TEST_F(ChatTest, CompletesNamesTeamsAndCommands) {
    join(3, "Deadeye");
    join(9, "Dandelion");
    EXPECT_STREQ(chat_complete("Dea"), "Deadeye");
    EXPECT_STREQ(chat_complete("dan"), "Dandelion");
    EXPECT_STREQ(chat_complete("Gre"), "Green");
    EXPECT_STREQ(chat_complete("/vote"), "/votekick");
    EXPECT_EQ(chat_complete("zzz"), nullptr);
    // A player who left is no candidate any more.
    match.players[3].connected = 0;
    // A mismatch anywhere scores nothing: "Dea" is no start of "Dandelion".
    EXPECT_EQ(chat_complete("Dea"), nullptr);
}
