// What the server browser knows: the public server list (fetched over HTTP as JSON and
// merged with servers found on the local network), each server's measured ping, the
// newest client version and the news tiles. The browser screen draws it; the ping worker
// reports into it. The list is guarded by `browser.mutex` (taken before the ping queue's
// lock when both are needed); the requests and the news belong to the main thread, which
// hands a news answer's pictures to a thread of their own for decoding and takes the tiles
// back once they are done.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "media/texture.h"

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


// A list answer beyond this many servers is cut: nobody scrolls further, and every listed
// server costs a row in each frame and a ping.
constexpr size_t SERVERLIST_MAX_ENTRIES = 4096;

struct news_entry {
    texture image;  // decoded pixels; `uploaded` once the screen made its texture
    bool uploaded = false;
    char caption[65] = {};
    char url[131] = {};
    float tilesize = 0;  // width as a multiple of the height
    int32_t color = 0;   // caption colour, 0xBBGGRR
};

// The news tiles' icons are 32 + their position and the country flags start at 63, so a
// 32nd tile would be drawn as a flag: later entries are left out.
constexpr size_t SERVERLIST_NEWS_MAX = 31;
// A tile is a fraction of the window high; a larger picture only costs memory and time.
constexpr unsigned SERVERLIST_NEWS_MAX_SIDE = 1024;
// The widest tile, as a multiple of its height (wider than the window already).
constexpr float SERVERLIST_NEWS_MAX_TILESIZE = 8;

// What the browser knows, one record owned by this module for the program's lifetime.
struct serverlist_state {
    std::vector<server_entry> list;
    int players = 0;  // of every listed server (local ones included), kept with the list
    std::mutex mutex;
    std::vector<news_entry> news = std::vector<news_entry>(1);
    bool news_loaded = false;
    bool version_outdated = false;
    // The browser's address box, which also filters the list; each refresh clears it.
    char address[128] = {};
};
extern serverlist_state browser;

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
// Several ping results at once (servers sharing an address share its answer), with one sort.
struct serverlist_ping {
    const char* identifier;
    float seconds;
};
void serverlist_update_pings(std::span<const serverlist_ping> results);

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
// Whether any of the three requests is still running, or the news pictures are still being
// decoded.
bool serverlist_busy();
// The wait before the next try after `failures` earlier failures in a row: 1 s, doubling,
// at most 30 s.
float serverlist_retry_delay(int failures);
// Whether the last server-list transfer failed (the browser says so), and the seconds until
// the next try (0 when none is planned).
bool serverlist_unreachable();
float serverlist_retry_in();
// The clock the retries are timed with (seconds); null restores ping_now.
void serverlist_set_clock(double (*now)());
// Drops the requests, the news, the list and the retry state.
void serverlist_reset_for_tests();

// ---- Parsing (pure) --------------------------------------------------------------------

// A number member truncated to int (saturating); 0 when missing or not a number.
int32_t serverlist_json_int(const cJSON* object, const char* key);
// The entries of a server-list answer, at most SERVERLIST_MAX_ENTRIES; anything but an array
// is an empty list.
std::vector<server_entry> serverlist_parse(const char* text);
// The tiles of a news answer (at most SERVERLIST_NEWS_MAX); anything but a non-empty array is
// one empty tile. A tilesize that is not above 0 gives no tile; a huge one is cut to
// SERVERLIST_NEWS_MAX_TILESIZE.
std::vector<news_entry> serverlist_parse_news(const char* text);
// The same in two halves, so the pictures can be decoded away from the frame: the tiles with
// each picture's Base64 text (empty for none), then the pictures.
struct serverlist_news_answer {
    std::vector<news_entry> tiles;
    std::vector<std::string> pictures;  // one per tile
};
serverlist_news_answer serverlist_parse_news_text(const char* text);
void serverlist_decode_news_pictures(serverlist_news_answer& answer);
// One picture: Base64 of a PNG no larger than SERVERLIST_NEWS_MAX_SIDE on either side (the
// header is read before anything is decoded). False, with `out` untouched, otherwise.
bool serverlist_decode_news_picture(const std::string& base64, texture& out);
// Whether the newest-version body differs from ours (a trailing line break counts).
bool serverlist_version_outdated(const std::string& body);
// Standard Base64 (RFC 4648); '=' and anything outside the alphabet are skipped.
std::vector<unsigned char> serverlist_base64_decode(const char* text);
