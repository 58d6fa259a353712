// Demos: every game the client joins is recorded into the data folder's `demos/`, and a
// recorded game plays back without a network by feeding its packets, at their recorded
// times, to the same handlers a live game uses. Seeking resumes from the nearest keyframe
// (a snapshot stored every 10 s of game time) and plays forward to the wanted time.
//
// The file layout is docs/demo-format.md, read and written by net/demo_file. Main thread
// only; the recorder writes through a buffer and never blocks a frame on the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- Recording the client's own game ----------------------------------------------------

// A map download completed (or a map file opened for a server-less walk is not recorded):
// when the `demo_record` setting is on, a new file begins with the header and the map as it
// was downloaded (`map`: the zlib stream; null for a map from the cache or one too large to
// keep, when the world's map is taken).
// A recording already running for the same connection ends first. Called from the state
// data's handler, so that packet is the file's first.
void demo_record_map_ready(const uint8_t* map, size_t size);
// The server a game is joined on (its name as listed, or null, and the address), for the
// header of the files recorded in that game.
void demo_record_server(const char* name, const char* address);
// Every packet the client received while recording (id byte first), at the game clock, after
// its handler ran. A map start ends the running file (the next map begins the next one); map
// pieces are not recorded, the map is.
void demo_record_packet(const uint8_t* packet, size_t length);
// Once a frame while recording: what the local player did (position, orientation, tool,
// inputs), and a keyframe when 10 s of game time have passed since the last one.
void demo_record_frame(double now);
// The game ended (left, disconnected, the program closes): the file is finished and closed.
void demo_record_end();
// The hand key: starts recording the current game (from a keyframe of the present state)
// or stops the running recording. False when there is no game to record.
bool demo_record_toggle();
bool demo_recording();
// While a demo plays nothing is recorded: its map start and packets are not a game joined.
// Suspending ends a running recording.
void demo_record_suspend(bool suspended);
// The file being written, empty when not recording.
const std::string& demo_record_path();
// Keyframes written into the current file so far.
int demo_record_keyframes();
// Where files are recorded: the data folder's demos/ unless set (tests set their own).
void demo_record_set_folder(const std::string& folder);

// ---- Playback ---------------------------------------------------------------------------

// What the playback screen shows and the keys change.
struct demo_playback_view {
    double time = 0;    // game seconds since the demo's start
    double length = 0;  // the last recorded time (of what was read, for a file cut short)
    float speed = 1;    // 0.25 .. 8
    bool paused = false;
    bool ended = false;  // reached the end or the cut; `message` says which
    char message[128] = {};
};

// Opens a demo and starts it at time 0 in the match and the world (the session's records,
// reset first). False with a clear message in `error` for a file that is no demo, of a newer
// format version, or unreadable; nothing of the current game is touched then.
bool demo_play_open(const char* path, std::string& error);
// Advances demo time by `real_seconds` times the speed (nothing while paused or ended),
// dispatching every packet up to the new time.
void demo_play_update(double real_seconds);
void demo_play_set_paused(bool paused);
// Clamped to 0.25 .. 8.
void demo_play_set_speed(float speed);
// Jumps to `time` (clamped to 0 .. length) from the nearest keyframe at or before it.
void demo_play_seek(double time);
demo_playback_view demo_play_view();
bool demo_playing();
// The game clock while playing (game_now() returns it): the recorder's clock, so the times the
// handlers stamp and those read from keyframes agree. `demo_playback_view::time` is this less
// the clock at the demo's start.
double demo_play_clock();
// Ends playback; the match and the world are reset as when a game is left.
void demo_play_close();
