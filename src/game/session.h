// The session: joining a game (a server or a map file) and leaving it for the browser, and
// the owner of the two records of game state, each reset by one assignment. The match
// (game/match.h): what one map of a game holds, begun afresh at each map start. The
// connection (net/network.h): what one connection owns, the flags, statistics, last-sent
// copies and the map transfer; its end ends the match too. The network layer reports a
// lost connection here rather than switching screens itself. Main thread only.
#pragma once
#include <cstdint>

// Starts a game: when `target` names an existing file it is opened as a VXL map (the local
// player stands at (256, 63, 256), first-person camera); otherwise it is a server address
// to connect to, and nothing else happens when that fails. On success the in-game screen
// becomes active. `name` (or null) is shown in the window title for servers. A file that is
// empty, larger than any map or not a map is refused and the current map stays.
bool game_join(const char* target, const char* name);

// Back to the browser: the connection ends, the title loses the server's name and the
// cursor is free for the menus. The server list screen's `init` slot.
void session_leave();

// A map start: a fresh transfer, logged out, and a fresh match (which keeps the messages on
// screen, match_next_map).
void session_reset_map();
// The game's per-frame service: the connection (network_update) with a drop it found handed
// to session_on_drop, then the reconnect schedule.
void session_update(double now);

// The server ended the connection with the disconnect's data value: the reconnect schedule
// takes a drop it retries; otherwise the reason text (the server's own from its last chat
// line, or the table's) goes to session_on_disconnect.
void session_on_drop(uint32_t data);

// The server ended the connection: connection state reset, the server list shown with
// `reason` as the centre message, and the reason logged.
void session_on_disconnect(const char* reason);
