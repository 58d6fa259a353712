// gravelhorn-server --record DIR: the game as a demo from the server's own view, in the
// client's demo format (docs/demo-format.md), so that a host can watch it again in the client
// as a spectator. Every packet the server sends to all, what every player did (a player
// record when his tool, inputs, life or stock change, and his body at most twice a second
// besides, the world updates carrying it in between), a keyframe every 10 s: the map's
// changed columns, the player table, the game mode's state. Main thread only, like the game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct server_state;

// Begins a file in `folder` (made when missing) from the map and the game as they are now.
// False with `error` when the file cannot be created.
bool server_record_start(server_state& s, const std::string& folder, std::string& error);
// The file's path, "" when not recording.
std::string server_record_path(const server_state& s);
// A packet (id, payload) the server sends to every player (the world updates in the form
// that lists every slot).
void server_record_packet(server_state& s, uint8_t packet_id, const std::vector<uint8_t>& payload);
// Once a server step, after the game's: the player records and the keyframes that are due.
void server_record_step(server_state& s);
// Ends the file with its end mark.
void server_record_end(server_state& s);
