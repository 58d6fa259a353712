// The player's own servers: favourites (pinned with the star, or added by hand under a name
// of the player's choosing) and the last servers played, newest first. They live in the
// settings folder in "favourites.txt" (docs/favourites.md), rewritten whole through a
// temporary file and a rename at every change, so a crash never leaves half a file; a file
// that cannot be read whole is set aside, never overwritten, and what could be read of it
// is kept. Each server is asked directly how long it takes to answer ("HELLO"/"HI") and,
// when it says, its name, map and players ("HELLOLAN"): on a thread of its own, since a
// name lookup can take seconds, and independent of the public list and its ping worker.
// Main thread only, except the probe thread, which only touches its own result record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* FAVOURITES_FILE_NAME = "favourites.txt";
constexpr const char* FAVOURITES_HEADER = "gravelhorn favourites 1";
constexpr size_t FAVOURITES_RECENT_MAX = 20;
// More than anyone pins; the file stays small and every row stays cheap to draw.
constexpr size_t FAVOURITES_MAX = 4096;
constexpr size_t FAVOURITES_MAX_FILE = 1u << 20;

struct favourite_server {
    char identifier[32] = {};  // "aos://host:port", the canonical form
    char name[32] = {};        // the player's own name for it; empty: the name it gave
    char seen_name[32] = {};   // the name the server last gave (list or its own answer)
    char map[21] = {};
    char mode[8] = {};
    int64_t played = 0;  // seconds since 1970 of the last join (recent entries)
    // Of the last probe, not stored: -1 until answered.
    int32_t ping = -1;
    int32_t players_current = -1;
    int32_t players_max = 0;
};

struct favourites_book {
    std::vector<favourite_server> favourites;  // in the order they were added
    std::vector<favourite_server> recent;      // newest first, at most FAVOURITES_RECENT_MAX
};

// The process's book (loaded by favourites_init).
favourites_book& favourites();

// ---- The file (pure) --------------------------------------------------------------------

// Reads the text of a favourites file into `out` (replacing it). Lines that cannot be read
// are skipped and counted in `bad_lines`. False, with `out` empty, for a text that is not a
// favourites file at all (no header line).
bool favourites_parse(std::string_view text, favourites_book& out, int& bad_lines);
std::string favourites_format(const favourites_book& book);
// The name a row shows: the player's, else the server's, else the address.
const char* favourites_display_name(const favourite_server& f);

// ---- Storage ------------------------------------------------------------------------------

// The file beside config.ini.
std::string favourites_path();
enum favourites_load_result { FAVOURITES_LOADED, FAVOURITES_NONE, FAVOURITES_SET_ASIDE };
// Reads `path` into the process's book. A damaged, foreign or oversized file is renamed to
// "<path>.damaged" (or "<path>.damaged.N" when that is taken) with a warning, and the lines
// that could be read are written back at once.
favourites_load_result favourites_load(const std::string& path);
// Writes the book to `path` through "<path>.tmp" and a rename; false (and a warning) on failure.
bool favourites_save(const std::string& path);
// Start-up: favourites_load(favourites_path()).
void favourites_init();

// ---- Changes (each saved at once) ------------------------------------------------------

// The canonical "aos://host:port" of an address in any form a player types; false when it
// is none.
bool favourites_canonical(const char* address, char* out, size_t size);
bool favourites_is_favourite(const char* address);
// Stars or unstars a server (from either tab); the name, map and mode are what the row shows.
void favourites_toggle(const char* address, const char* seen_name, const char* map, const char* mode);
// Adds an address typed by hand under the player's name for it (empty: the server's own).
// False when the address is not one; an address already pinned gets the new name.
bool favourites_add(const char* address, const char* name);
// A game on the server began: it moves to the front of the recent list.
void favourites_played(const char* address, const char* seen_name, int64_t when);

// ---- Asking the servers ----------------------------------------------------------------

constexpr float FAVOURITES_PROBE_SECONDS = 4;
// Asks every favourite and recent server afresh (the tab's Refresh, and entering the tab).
void favourites_refresh();
// Once per frame: takes what the probe has heard since. True when something changed.
bool favourites_poll();
// Whether a probe is still listening.
bool favourites_probing();
