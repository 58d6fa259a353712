// What the server browser knows: the public server list (fetched over HTTP as JSON and
// merged with servers found on the local network), each server's measured ping, the
// newest client version and the news tiles. The browser screen draws it; the ping worker
// reports into it. The list is guarded by `serverlist_mutex` (taken before the ping queue's
// lock when both are needed); the requests and the news belong to the main thread.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "texture.h"

struct cJSON;

struct server_entry {
    int32_t players_current;  // negative shows "-"
    int32_t players_max;
    char name[32];
    char map[21];
    char mode[8];
    int32_t ping;  // milliseconds, -1 until measured
    char identifier[32];
    char country[4];  // "LAN" for servers found on the local network
};

extern std::vector<server_entry> serverlist;
extern int serverlist_players;
extern std::mutex serverlist_mutex;

struct news_entry {
    texture image;  // decoded pixels; `uploaded` once the screen made its texture
    bool uploaded = false;
    char caption[65] = {};
    char url[131] = {};
    float tilesize = 0;  // width as a multiple of the height
    int32_t color = 0;   // caption colour, 0xBBGGRR
};
extern std::vector<news_entry> serverlist_news;
extern bool news_loaded;
extern bool version_outdated;

enum serverlist_column {
    SERVERLIST_PLAYERS,
    SERVERLIST_NAME,
    SERVERLIST_MAP,
    SERVERLIST_MODE,
    SERVERLIST_PING,
};

// LAN first, then more players, then lower ping, then name.
bool serverlist_default_order(const server_entry& a, const server_entry& b);
// Sorts by one column under the lock (until the next ping result re-sorts by default).
void serverlist_sort(serverlist_column column);
// From the ping worker: with an entry, appends it; without, sets the ping of the entry
// with that identifier to ceil(seconds x 1000) ms. Then sorts by the default order.
void serverlist_update(const server_entry* entry, float seconds, const char* identifier);

// The browser's address box, which also filters the list; each refresh clears it.
extern char serverlist_address[128];

constexpr size_t SERVERLIST_MAX_BODY = 4u << 20;  // the server list and the news
constexpr size_t SERVERLIST_VERSION_MAX_BODY = 64;
constexpr float SERVERLIST_RETRY_FIRST = 1;  // seconds after the first failed list transfer
constexpr float SERVERLIST_RETRY_LAST = 30;  // the longest wait between two tries

// Starts the three requests afresh (news only until they have loaded once), empties the
// ping queue and the list's counters.
void serverlist_refresh();
// Once per frame: advances the news, version and list requests in that order.
void serverlist_poll();
// Whether a request is still running (the Refresh button does nothing meanwhile).
bool serverlist_fetching();
// Whether any of the three requests is still running.
bool serverlist_busy();
// The wait before the next try after `failures` earlier failures in a row: 1 s, doubling,
// at most 30 s.
float serverlist_retry_delay(int failures);
// Whether the last server-list transfer failed (the browser says so), and the seconds until
// the next try (0 when none is planned).
bool serverlist_unreachable();
float serverlist_retry_in();
// The clock the retries are timed with (seconds); null restores ping_now.
void serverlist_set_clock(float (*now)());
// Drops the requests, the news, the list and the retry state.
void serverlist_reset_for_tests();

// ---- Parsing (pure) --------------------------------------------------------------------

// A number member truncated to int (saturating); 0 when missing or not a number.
int32_t serverlist_json_int(const cJSON* object, const char* key);
// The entries of a server-list answer; anything but an array is an empty list.
std::vector<server_entry> serverlist_parse(const char* text);
// The tiles of a news answer; anything but a non-empty array is one empty tile.
std::vector<news_entry> serverlist_parse_news(const char* text);
// Whether the newest-version body differs from ours (a trailing line break counts).
bool serverlist_version_outdated(const std::string& body);
// Standard Base64 (RFC 4648); '=' and anything outside the alphabet are skipped.
std::vector<unsigned char> serverlist_base64_decode(const char* text);
