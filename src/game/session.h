// The session: joining a game (a server or a map file) and leaving it for the browser, and
// the two lifetimes of game state, each reset in one place. Map lifetime: what one map
// start begins (the transfer, the login, the player table). Connection lifetime: what one
// connection owns (the network flags and statistics, and with them the map's state, the
// download progress included). The network layer reports a lost connection here rather
// than switching screens itself. Main thread only.
#pragma once

// Starts a game: when `target` names an existing file it is opened as a VXL map (the local
// player stands at (256, 63, 256), first-person camera); otherwise it is a server address
// to connect to, and nothing else happens when that fails. On success the in-game screen
// becomes active. `name` (or null) is shown in the window title for servers. A file that is
// empty, larger than any map or not a map is refused and the current map stays.
bool game_join(const char* target, const char* name);

// Back to the browser: the connection ends, the title loses the server's name and the
// cursor is free for the menus. The server list screen's `init` slot.
void session_leave();

// A map start: forgets the previous transfer, logs out and clears the player table.
void session_reset_map();
// A connection's start or end: the network flags, counters, statistics and last-sent
// copies, and everything of the map's lifetime, `map_loading` included.
void session_reset_connection();

// The server ended the connection: connection state reset, the server list shown with
// `reason` as the centre message, and the reason logged.
void session_on_disconnect(const char* reason);
