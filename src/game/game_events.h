// Game events: the server's event packets turned into player-table and game-mode changes and
// into lines of the message logs (chat and events, kill feed) and centre messages: chat,
// joins, spawns, departures, kills with the local death view, intel and territory events.
// Main thread only, inside network_update.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/packets.h"

struct match_state;

// What the HUD shows of the local player's last hit and death.
struct game_feedback_state {
    double damage_time;      // when damage last arrived (direction indicator)
    float damage_source[2];  // where it came from: world x, world z
    double death_time;       // when the local player died
    int respawn_delay;       // seconds from death_time to the respawn
    int respawn_announced;   // last second the countdown announced; 255 for none yet
    int killer;              // who killed the local player last; -1 none (a fall, his own grenade)
};

// A game-mode object's position as received (map coordinates, kept in that form): false
// when a component is not a number; otherwise the position, clamped into the same box as a
// player's, in `out` (which may be `in`).
bool game_accept_map_position(const float in[3], float out[3]);

// Scores come from the server and are only ever counted up: both stay within 0..INT32_MAX
// instead of wrapping, whatever the server sends.
int game_score_from_wire(uint32_t score);
int game_score_add(int score, int points);

// The 0xBBGGRR colour of team 0 or 1; black for any other team.
uint32_t game_team_colour(uint8_t team);
// Team 0 or 1's name, "Spectator" for any other team.
const char* game_team_label(uint8_t team);

// The chat line a chat packet of type 0, 1, 2 (not from 255) or above 6 adds, cut to 255
// characters, and its colour.
void game_chat_line(const PacketChatMessage& chat, char* out, size_t size, uint32_t* colour);
// The kill-feed line of a kill of type 0..6; false when nothing is posted (type above 6, or
// a killer on neither team seen by an uninvolved local player).
bool game_kill_line(const PacketKillAction& kill, char* out, size_t size, uint32_t* colour);
// The two-character grid name of a map position: 'A' + x / 64, '1' + y / 64.
void game_grid_name(float x, float y, char out[3]);

// Handlers of ids 9, 12, 16, 17, 20, 21, 23, 24 and 25.
void game_on_existing_player(match_state& m, const uint8_t* payload, size_t length);
void game_on_create_player(match_state& m, const uint8_t* payload, size_t length);
void game_on_kill(match_state& m, const uint8_t* payload, size_t length);
void game_on_chat(match_state& m, const uint8_t* payload, size_t length);
void game_on_player_left(match_state& m, const uint8_t* payload, size_t length);
void game_on_territory_capture(match_state& m, const uint8_t* payload, size_t length);
void game_on_intel_capture(match_state& m, const uint8_t* payload, size_t length);
void game_on_intel_pickup(match_state& m, const uint8_t* payload, size_t length);
void game_on_intel_drop(match_state& m, const uint8_t* payload, size_t length);
