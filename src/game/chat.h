// Completion of the chat input's last word: player names, team names and the common server
// commands. Main thread only.
#pragma once

// The best candidate for `word`, or null when none scores above zero. The text stays valid
// until the player table or the game state changes.
const char* chat_complete(const char* word);
// How well `candidate` matches `word`, position by position: 2 for an identical character,
// 1 for one equal ignoring case or a '*' in the word; a mismatch ends the comparison with 0.
int chat_complete_score(const char* candidate, const char* word);
