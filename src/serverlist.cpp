/*
 * Keeps the server browser's data current. A refresh starts the HTTP requests, and polling
 * advances them and frees each one when it completes or fails. A finished list answer is parsed,
 * replaces the shared list, has its servers pinged and is merged with those found on the local
 * network; ping results come back through serverlist_update, which sorts again. Only a failed list
 * transfer is retried by itself, while version and news wait for the next refresh. The list, the
 * player total and the local finds are changed under one mutex.
 */
#include "serverlist.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "address.h"
#include "config.h"
#include "game.h"
#include "log.h"
#include "ping.h"
#include "version.h"
#include "web.h"

std::vector<server_entry> serverlist;
// Summed over the public list before local servers are merged in, with a negative count taken as
// 0.
int serverlist_players = 0;
std::mutex serverlist_mutex;
// Starts with one blank tile, the same shape serverlist_parse_news gives for an unusable answer,
// so that a first element exists.
std::vector<news_entry> serverlist_news(1);
// Set by a completed transfer even if its body was unusable; from then on a refresh no longer asks
// for news.
bool news_loaded = false;
bool version_outdated = false;
char serverlist_address[128] = {};

namespace {

// Null when no such request is running. The polls set it back to null after freeing, which is what
// serverlist_fetching and serverlist_busy test.
web_request* list_request = nullptr;
web_request* version_request = nullptr;
web_request* news_request = nullptr;
// A failed list transfer asks again after a delay that doubles with every failure in a row,
// so a service that is down is not asked once per frame.
float list_retry_at = -1;
// A refresh does not clear this count: only a completed transfer or the test reset does.
int list_failures = 0;
float (*clock_source)() = ping_now;
// Servers that answered this refresh's discovery broadcast. They answer well before the
// public list arrives, so each list answer is followed by them again. Under serverlist_mutex.
std::vector<server_entry> lan_found;

const char* skip_bom(const char* text) {
    return strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
}

// A missing or non-string member gives an empty string. Longer text is cut to size - 1 characters,
// so a map name keeps at most 20.
void copy_string(char* out, size_t size, const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    out[0] = 0;
    if (cJSON_IsString(item) && item->valuestring)
        snprintf(out, size, "%s", item->valuestring);
}

// Outside text for the log, with control bytes shown as escapes.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // `c` is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative
        // and get escaped. A line break becomes \x0A.
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Takes the pointer by reference, so the caller's variable moves from the freed request to the new
// one and there is at most one request of each kind.
void restart(web_request*& request, const char* host, const char* path, size_t max_body) {
    web_request_free(request);
    const std::string url = std::string(host) + path;
    request = web_request_start(url.c_str(), max_body);
}

// Puts a server found on the local network into a list: in place of the entry with the same
// address (a server answers each discovery, and may be on the public list too), or at the end.
void put_found(std::vector<server_entry>& list, const server_entry& found) {
    // An empty identifier matches nothing, so a server without one is appended instead of
    // replacing another nameless entry.
    auto same = std::find_if(list.begin(), list.end(), [&](const server_entry& e) {
        return found.identifier[0] && strcmp(e.identifier, found.identifier) == 0;
    });
    if (same != list.end())
        *same = found;
    else
        list.push_back(found);
}

// The caller must hold serverlist_mutex.
void sort_default() {
    std::sort(serverlist.begin(), serverlist.end(), serverlist_default_order);
}

// Queues a ping for the entry's server and sends the first "HELLO" at once.
void ping_entry(const server_entry& e, float now) {
    network_address parsed;
    // An entry whose address does not parse or resolve is not pinged, but it stays in the list
    // with its ping at -1.
    if (!network_parse_address(e.identifier, parsed))
        return;
    ping_job job = {};
    if (enet_address_set_host(&job.address, parsed.host) != 0)
        return;
    job.address.port = parsed.port;
    snprintf(job.identifier, sizeof job.identifier, "%s", e.identifier);
    job.sent = now;
    // Queued before the HELLO goes out, so that the job is already there when the reply comes.
    queue_push(ping_queue, job);
    ping_send_hello(job.address);
}

void poll_news() {
    if (!news_request)
        return;
    const web_status s = web_request_poll(news_request);
    if (s == WEB_PENDING)
        return;
    // A failed transfer keeps the old tiles and leaves news_loaded as it was, so the next refresh
    // asks again.
    if (s == WEB_COMPLETED) {
        serverlist_news = serverlist_parse_news(web_request_body(news_request).c_str());
        news_loaded = true;
    }
    web_request_free(news_request);
    news_request = nullptr;
}

void poll_version() {
    if (!version_request)
        return;
    const web_status s = web_request_poll(version_request);
    if (s == WEB_PENDING)
        return;
    if (s == WEB_COMPLETED) {
        const std::string& body = web_request_body(version_request);
        log_info("newest game version: %s", printable(body).c_str());
        log_info("current game version: %s", GRAVELHORN_VERSION);
        version_outdated = serverlist_version_outdated(body);
    }
    web_request_free(version_request);
    version_request = nullptr;
}

void poll_list() {
    const float now = clock_source();
    if (!list_request) {
        // A negative time means no retry is planned.
        if (list_retry_at >= 0 && now >= list_retry_at) {
            // Only the list is asked for again: what the player typed into the address box
            // and the servers found on the local network stay.
            list_retry_at = -1;
            restart(list_request, settings.serverlist_host, "/serverlist.json", SERVERLIST_MAX_BODY);
        }
        return;
    }
    const web_status s = web_request_poll(list_request);
    if (s == WEB_PENDING)
        return;
    if (s == WEB_FAILED) {
        web_request_free(list_request);
        list_request = nullptr;
        // The delay uses the count before this failure is added: the first failure waits 1 s, the
        // second 2 s.
        list_retry_at = now + serverlist_retry_delay(list_failures);
        list_failures++;
        log_warn("Server list unreachable, asking again in %.0f s", static_cast<double>(list_retry_at - now));
        return;
    }
    // Any completed transfer ends the run of failures, even one whose body does not parse and so
    // gives an empty list.
    list_failures = 0;
    // Parsed before the lock is taken, so the ping worker is not held up by it.
    std::vector<server_entry> parsed = serverlist_parse(web_request_body(list_request).c_str());
    web_request_free(list_request);
    list_request = nullptr;
    // Held to the end of the function, so a ping result that arrives meanwhile waits until the new
    // list is complete and sorted.
    std::lock_guard lock(serverlist_mutex);
    serverlist = std::move(parsed);
    // The waiting jobs belong to the list just replaced.
    ping_queue_clear();
    serverlist_players = 0;
    for (const server_entry& e : serverlist) {
        ping_entry(e, now);
        serverlist_players += std::max(0, e.players_current);
    }
    // Done after the loop so that the merge adds nothing to the player total and queues no further
    // pings.
    for (const server_entry& found : lan_found)
        put_found(serverlist, found);
    sort_default();
}

}  // namespace

// Equal entries compare false both ways, as std::sort requires. Among equal player counts, an
// unmeasured ping of -1 comes before a measured one.
bool serverlist_default_order(const server_entry& a, const server_entry& b) {
    const bool a_lan = strcmp(a.country, "LAN") == 0, b_lan = strcmp(b.country, "LAN") == 0;
    if (a_lan != b_lan)
        return a_lan;
    if (a.players_current != b.players_current)
        return a.players_current > b.players_current;
    if (a.ping != b.ping)
        return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

void serverlist_sort(serverlist_column column) {
    std::lock_guard lock(serverlist_mutex);
    auto by = [column](const server_entry& a, const server_entry& b) {
        switch (column) {
        case SERVERLIST_PLAYERS: return a.players_current > b.players_current;
        case SERVERLIST_NAME: return strcmp(a.name, b.name) < 0;
        case SERVERLIST_MAP: return strcmp(a.map, b.map) < 0;
        case SERVERLIST_MODE: return strcmp(a.mode, b.mode) < 0;
        case SERVERLIST_PING: return a.ping < b.ping;
        }
        return false;
    };
    // Stable, so ties keep their earlier order: sorting by map and then by mode leaves each mode's
    // servers in map order.
    std::stable_sort(serverlist.begin(), serverlist.end(), by);
}

// An entry takes precedence over `identifier` when both are given. With neither, the list is only
// sorted again.
void serverlist_update(const server_entry* entry, float seconds, const char* identifier) {
    std::lock_guard lock(serverlist_mutex);
    if (entry) {
        // Works on a copy because the entry is const; name and identifier are terminated before
        // the string comparisons read them.
        server_entry found = *entry;
        found.name[sizeof found.name - 1] = 0;
        found.identifier[sizeof found.identifier - 1] = 0;
        put_found(serverlist, found);
        put_found(lan_found, found);
    } else if (identifier) {
        // Updates every entry with this identifier, as the public list may repeat one. 0.0421 s
        // becomes 43 ms, and an identifier no longer listed changes nothing.
        for (server_entry& e : serverlist)
            if (strcmp(e.identifier, identifier) == 0)
                e.ping = static_cast<int32_t>(std::ceil(seconds * 1000));
    }
    sort_default();
}

void serverlist_refresh() {
    ping_queue_clear();
    {
        std::lock_guard lock(serverlist_mutex);
        serverlist_players = 0;
        serverlist.clear();
        lan_found.clear();
    }
    // Must follow the clearing of lan_found, or an early answer to this broadcast would be wiped.
    // The lock is released by now, so such an answer can be stored at once.
    ping_discover(settings.lan_broadcast);
    version_outdated = false;
    // Drops a planned retry, since the list is requested right below.
    list_retry_at = -1;
    serverlist_address[0] = 0;
    restart(list_request, settings.serverlist_host, "/serverlist.json", SERVERLIST_MAX_BODY);
    restart(version_request, settings.services_host, "/gh/version/", SERVERLIST_VERSION_MAX_BODY);
    if (!news_loaded)
        restart(news_request, settings.services_host, "/gh/news/", SERVERLIST_MAX_BODY);
}

// Three earlier failures give 8 s. Five would give 32 s, which is cut to 30; the loop stops there,
// so a large count cannot overflow the delay.
float serverlist_retry_delay(int failures) {
    float delay = SERVERLIST_RETRY_FIRST;
    for (int i = 0; i < failures && delay < SERVERLIST_RETRY_LAST; i++)
        delay *= 2;
    return std::min(delay, SERVERLIST_RETRY_LAST);
}

// Stays true while a retry is running, until a transfer completes.
bool serverlist_unreachable() {
    return list_failures > 0;
}

float serverlist_retry_in() {
    return list_retry_at < 0 ? 0 : std::max(0.0f, list_retry_at - clock_source());
}

// A retry already planned keeps its time as a number and is then compared with the new clock.
void serverlist_set_clock(float (*now)()) {
    clock_source = now ? now : ping_now;
}

// The clock and the ping queue are left as they are.
void serverlist_reset_for_tests() {
    for (web_request** r : {&list_request, &version_request, &news_request}) {
        web_request_free(*r);
        *r = nullptr;
    }
    list_retry_at = -1;
    list_failures = 0;
    news_loaded = false;
    version_outdated = false;
    serverlist_news.assign(1, news_entry{});
    serverlist_address[0] = 0;
    std::lock_guard lock(serverlist_mutex);
    serverlist.clear();
    lan_found.clear();
    serverlist_players = 0;
}

void serverlist_poll() {
    poll_news();
    poll_version();
    poll_list();
}

// False while waiting between two tries, so the wait does not count as fetching.
bool serverlist_fetching() {
    return list_request != nullptr;
}

bool serverlist_busy() {
    return list_request || version_request || news_request;
}

int32_t serverlist_json_int(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    // NaN would pass both range checks below and reach the cast, which is undefined for it.
    if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble))
        return 0;
    const double v = item->valuedouble;
    // The range is checked as a double because casting an out-of-range value is undefined. 3e9
    // gives 2147483647, and -1.9 gives -1.
    if (v >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::vector<server_entry> serverlist_parse(const char* text) {
    std::vector<server_entry> out;
    cJSON* json = cJSON_Parse(skip_bom(text));
    if (cJSON_IsArray(json)) {
        const int n = cJSON_GetArraySize(json);
        // One entry per array element: an element that is not an object stays as a blank entry
        // with ping -1.
        out.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            const cJSON* item = cJSON_GetArrayItem(json, i);
            server_entry& e = out[static_cast<size_t>(i)];
            e = {};
            e.ping = -1;
            if (!cJSON_IsObject(item))
                continue;
            e.players_current = serverlist_json_int(item, "players_current");
            e.players_max = serverlist_json_int(item, "players_max");
            copy_string(e.name, sizeof e.name, item, "name");
            copy_string(e.map, sizeof e.map, item, "map");
            copy_string(e.mode, sizeof e.mode, item, "game_mode");
            copy_string(e.identifier, sizeof e.identifier, item, "identifier");
            copy_string(e.country, sizeof e.country, item, "country");
        }
    }
    // `json` is null when the text does not parse; cJSON_IsArray and cJSON_Delete both accept
    // that.
    cJSON_Delete(json);
    return out;
}

std::vector<news_entry> serverlist_parse_news(const char* text) {
    std::vector<news_entry> out;
    cJSON* json = cJSON_Parse(skip_bom(text));
    const int n = cJSON_IsArray(json) ? cJSON_GetArraySize(json) : 0;
    // For an empty or unusable answer n is 0, so one blank tile is made and the loop does not run.
    out.resize(n > 0 ? static_cast<size_t>(n) : 1);
    for (int i = 0; i < n; i++) {
        const cJSON* item = cJSON_GetArrayItem(json, i);
        news_entry& e = out[static_cast<size_t>(i)];
        if (!cJSON_IsObject(item))
            continue;
        copy_string(e.caption, sizeof e.caption, item, "caption");
        copy_string(e.url, 129, item, "url");
        const cJSON* tilesize = cJSON_GetObjectItemCaseSensitive(item, "tilesize");
        // A missing or non-finite size leaves the default of 0.
        if (cJSON_IsNumber(tilesize) && std::isfinite(tilesize->valuedouble))
            e.tilesize = static_cast<float>(tilesize->valuedouble);
        e.color = serverlist_json_int(item, "color");
        const cJSON* image = cJSON_GetObjectItemCaseSensitive(item, "image");
        if (cJSON_IsString(image) && image->valuestring && image->valuestring[0]) {
            const std::vector<unsigned char> png = serverlist_base64_decode(image->valuestring);
            // A picture that does not decode leaves the tile untextured.
            texture_decode_png_memory(e.image, png.data(), png.size());
        }
    }
    cJSON_Delete(json);
    return out;
}

// Different counts as outdated, whichever version is newer. Comparing the terminating zeros too
// catches a prefix: if ours were "v0.1.5", the body "v0.1" would differ where its zero meets the
// second dot.
bool serverlist_version_outdated(const std::string& body) {
    static const char ours[] = GRAVELHORN_VERSION;
    // The body and its terminating zero against ours and its zero: "v0.1.5\n" differs.
    return memcmp(body.c_str(), ours, std::min(sizeof ours, body.size() + 1)) != 0 || body.size() + 1 < sizeof ours;
}

// Each character adds 6 bits, and a byte is taken from the top once 8 or more are waiting. For
// "TWFu", T (19) and W (22) make 1238 in 12 bits; shifted right by 4 that is 77, "M", and 4 bits
// wait for the next character. Fewer than 8 bits left at the end are dropped, so "TQ==" gives just
// "M".
std::vector<unsigned char> serverlist_base64_decode(const char* text) {
    std::vector<unsigned char> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char* c = text; *c; c++) {
        int v;
        if (*c >= 'A' && *c <= 'Z')
            v = *c - 'A';
        else if (*c >= 'a' && *c <= 'z')
            v = *c - 'a' + 26;
        else if (*c >= '0' && *c <= '9')
            v = *c - '0' + 52;
        else if (*c == '+')
            v = 62;
        else if (*c == '/')
            v = 63;
        else
            continue;
        // Bits already used are not masked off; they shift out of the top of the unsigned value,
        // and the 0xFF below hides the rest.
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>(bits >> count & 0xFF));
        }
    }
    return out;
}
