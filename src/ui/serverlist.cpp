/*
 * Keeps the server browser's data current: it downloads the public list, the newest version text
 * and the news tiles, and merges in what the ping worker finds. serverlist_refresh starts the
 * transfers and a local-network discovery, and serverlist_poll must then be called repeatedly,
 * since finished answers are taken and failed list transfers repeated only there. A list answer
 * replaces the old list and queues a ping per server. The worker reports back from its own thread
 * through serverlist_update and serverlist_update_pings, so the list, its player total and the
 * local servers are changed under browser.mutex.
 */
#include "ui/serverlist.h"

#include <cjson/cJSON.h>
#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/config.h"
#include "base/log.h"
#include "base/version.h"
#include "game/game.h"
#include "base/address.h"
#include "ui/ping.h"
#include "ui/web.h"

// The mutex inside covers `list` and `players`. The news, version and address members are written
// here without it, so they belong to the thread that refreshes and polls.
serverlist_state browser;

namespace {

// Each request is null when no transfer of its kind is in flight. The poll functions free it and
// set it back to null once it completes or fails.
web_request* list_request = nullptr;
web_request* version_request = nullptr;
web_request* news_request = nullptr;
// The pictures of a news answer being decoded on their own thread: a few large PNGs take
// longer than a frame may.
std::future<std::vector<news_entry>> news_decoding;
// A failed list transfer asks again after a delay that doubles with every failure in a row,
// so a service that is down is not asked once per frame.
double list_retry_at = -1;
// Only a completed list transfer (or the test reset) sets this back to 0. A refresh leaves it, so
// the delays keep growing across refreshes while the service is down.
int list_failures = 0;
// list_retry_at is a time on this clock, so both must be read from the same source.
double (*clock_source)() = ping_now;
// Servers that answered this refresh's discovery broadcast. They answer well before the
// public list arrives, so each list answer is followed by them again. Under browser.mutex.
std::vector<server_entry> lan_found;

// strncmp stops at a terminating zero, so a text shorter than three bytes is not read past its
// end.
const char* skip_bom(const char* text) {
    return strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
}

// A missing key or a value that is not a string leaves `out` empty. A longer string is cut to
// `size` - 1 characters, and `size` must be at least 1.
void copy_string(char* out, size_t size, const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    out[0] = 0;
    if (cJSON_IsString(item) && item->valuestring)
        snprintf(out, size, "%s", item->valuestring);
}

// Outside text for the log, with control bytes shown as escapes.
std::string printable(const std::string& text) {
    std::string out;
    // Unsigned, because a signed char would make the bytes of UTF-8 text negative and escape them
    // as control bytes. A newline comes out as the four characters \x0A, which with the zero fill
    // `escaped`.
    for (unsigned char c : text) {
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

// Drops a transfer still in flight, so its answer is never polled. Host and path are joined with
// nothing between them, hence the leading slash in each path passed here.
void restart(web_request*& request, const char* host, const char* path, size_t max_body) {
    web_request_free(request);
    const std::string url = std::string(host) + path;
    request = web_request_start(url.c_str(), max_body);
}

// Puts a server found on the local network into a list: in place of the entry with the same
// address (a server answers each discovery, and may be on the public list too), or at the end.
void put_found(std::vector<server_entry>& list, const server_entry& found) {
    // An empty identifier matches nothing. Otherwise a found server without one would overwrite a
    // blank row that serverlist_parse made from a malformed element.
    auto same = std::find_if(list.begin(), list.end(), [&](const server_entry& e) {
        return found.identifier[0] && strcmp(e.identifier, found.identifier) == 0;
    });
    if (same != list.end())
        *same = found;
    else if (list.size() < SERVERLIST_MAX_ENTRIES)
        list.push_back(found);
}

// The caller holds browser.mutex.
void sort_default() {
    std::sort(browser.list.begin(), browser.list.end(), serverlist_default_order);
}

// Under browser.mutex, after every change of the list: the label counts what is listed.
void recount_players() {
    // Summed in 64 bits, because counts come from outside and two entries near INT32_MAX would
    // already overflow an int. Negative counts add nothing, and the total is capped at INT_MAX.
    int64_t players = 0;
    for (const server_entry& e : browser.list)
        players += std::max(0, e.players_current);
    browser.players = static_cast<int>(std::min<int64_t>(players, INT_MAX));
}

// Queues a ping for the entry's server. The worker looks the host up (a name can take
// seconds) and sends the "HELLO"s.
void ping_entry(const server_entry& e) {
    // An identifier that does not parse gets no ping, so its entry keeps the ping it has. Only the
    // port goes into job.address: a non-empty job.host is what tells the worker that the lookup
    // and the first "HELLO" are still to be done.
    network_address parsed;
    if (!network_parse_address(e.identifier, parsed))
        return;
    ping_job job = {};
    snprintf(job.host, sizeof job.host, "%s", parsed.host);
    job.address.port = parsed.port;
    snprintf(job.identifier, sizeof job.identifier, "%s", e.identifier);
    queue_push(ping_queue, job);
}

// get() also leaves the future invalid, which is how poll_news, serverlist_refresh and
// serverlist_busy see that no decoding is running.
void take_decoded_news() {
    browser.news = news_decoding.get();
    browser.news_loaded = true;
}

// The news passes through two stages over several calls: first the transfer, then the decoding
// thread. While a decoding runs, no request is looked at.
void poll_news() {
    if (news_decoding.valid()) {
        // A wait of zero seconds only asks for the state, so the frame is not held up.
        if (news_decoding.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            take_decoded_news();
        return;
    }
    if (!news_request)
        return;
    const web_status s = web_request_poll(news_request);
    if (s == WEB_PENDING)
        return;
    // A failed transfer leaves news_loaded false, so the next refresh asks for the news again.
    if (s == WEB_COMPLETED) {
        serverlist_news_answer answer = serverlist_parse_news_text(web_request_body(news_request).c_str());
        try {
            // launch::async demands a real thread; the default policy could put the decoding off
            // until get() and run it in the frame. The lambda is mutable so that it can fill the
            // tiles it owns and move them out.
            news_decoding = std::async(std::launch::async, [answer = std::move(answer)]() mutable {
                serverlist_decode_news_pictures(answer);
                return std::move(answer.tiles);
            });
        } catch (const std::system_error&) {
            // No thread to spare: the tiles go without their pictures.
            browser.news = std::move(answer.tiles);
            browser.news_loaded = true;
        }
    }
    web_request_free(news_request);
    news_request = nullptr;
}

// A failed transfer leaves version_outdated at the false that serverlist_refresh set, and it is
// not repeated before the next refresh.
void poll_version() {
    if (!version_request)
        return;
    const web_status s = web_request_poll(version_request);
    if (s == WEB_PENDING)
        return;
    if (s == WEB_COMPLETED) {
        // The reference may point into the request, so the request is freed only after the last
        // use of `body`.
        const std::string& body = web_request_body(version_request);
        log_info("newest game version: %s", printable(body).c_str());
        log_info("current game version: %s", GRAVELHORN_VERSION);
        browser.version_outdated = serverlist_version_outdated(body);
    }
    web_request_free(version_request);
    version_request = nullptr;
}

// With no transfer in flight this only waits for the retry time; otherwise it takes the answer. A
// failure keeps the current list and schedules a retry.
void poll_list() {
    const double now = clock_source();
    if (!list_request) {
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
        // The delay is taken before the count goes up, so the first failure waits
        // serverlist_retry_delay(0), which is SERVERLIST_RETRY_FIRST.
        list_retry_at = now + serverlist_retry_delay(list_failures);
        list_failures++;
        log_warn("Server list unreachable, asking again in %.0f s", static_cast<double>(list_retry_at - now));
        return;
    }
    list_failures = 0;
    // Parsed before the lock is taken, so a long list does not hold up the worker's reports, and
    // before the request with its body is freed.
    std::vector<server_entry> parsed = serverlist_parse(web_request_body(list_request).c_str());
    web_request_free(list_request);
    list_request = nullptr;
    // The queue's mutex is taken inside this one by ping_queue_clear. Code that holds the queue's
    // mutex must therefore not take browser.mutex, or the two threads could block each other.
    std::lock_guard lock(browser.mutex);
    browser.list = std::move(parsed);
    // Must come before the new pings are queued: it empties the queue and makes the worker forget
    // the addresses it has asked, so that the new list's servers are measured again.
    ping_queue_clear();
    // One ping per identifier: a list naming one server many times asks it once.
    std::unordered_set<std::string_view> queued;
    // The views in `queued` point into the entries themselves, so the list must not grow or be
    // reordered during this loop. Merging and sorting follow it.
    for (const server_entry& e : browser.list)
        if (queued.insert(e.identifier).second)
            ping_entry(e);
    for (const server_entry& found : lan_found)
        put_found(browser.list, found);
    recount_players();
    sort_default();
}

}  // namespace

// Local servers first, then more players, lower ping and name. Entries equal in all four are less
// in neither direction, as std::sort requires.
bool serverlist_default_order(const server_entry& a, const server_entry& b) {
    // "LAN" is the country that ping_parse_lan_reply gives to servers found by discovery.
    const bool a_lan = strcmp(a.country, "LAN") == 0, b_lan = strcmp(b.country, "LAN") == 0;
    if (a_lan != b_lan)
        return a_lan;
    if (a.players_current != b.players_current)
        return a.players_current > b.players_current;
    if (a.ping != b.ping)
        return a.ping < b.ping;
    return strcmp(a.name, b.name) < 0;
}

// The sort is stable, so rows equal in this column keep their earlier order: sorting by name and
// then by map leaves each map's servers in name order. The order lasts until the next
// sort_default, which ping results and found servers also trigger.
void serverlist_sort(serverlist_column column) {
    std::lock_guard lock(browser.mutex);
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
    std::stable_sort(browser.list.begin(), browser.list.end(), by);
}

// Has two uses: with an entry it adds or replaces a local server and ignores the other arguments;
// without one it records a single ping result for `identifier`.
void serverlist_update(const server_entry* entry, float seconds, const char* identifier) {
    if (!entry) {
        const serverlist_ping one = {identifier, seconds};
        // A null identifier gives an empty span, so no entry changes and the list is only sorted
        // again.
        serverlist_update_pings({&one, identifier ? 1u : 0u});
        return;
    }
    std::lock_guard lock(browser.mutex);
    // Works on a copy so that both strings can be terminated before put_found compares them with
    // strcmp.
    server_entry found = *entry;
    found.name[sizeof found.name - 1] = 0;
    found.identifier[sizeof found.identifier - 1] = 0;
    put_found(browser.list, found);
    // Remembered apart from the list as well, because poll_list replaces the whole list when the
    // public answer arrives.
    put_found(lan_found, found);
    recount_players();
    sort_default();
}

void serverlist_update_pings(std::span<const serverlist_ping> results) {
    // Gathering the results first lets one pass over the list apply them all. The keys are views
    // of the caller's strings, which must outlive the call; of two results for one identifier the
    // later wins.
    std::unordered_map<std::string_view, float> by_identifier;
    for (const serverlist_ping& r : results)
        if (r.identifier)
            by_identifier[r.identifier] = r.seconds;
    std::lock_guard lock(browser.mutex);
    if (!by_identifier.empty()) {
        for (server_entry& e : browser.list) {
            auto it = by_identifier.find(e.identifier);
            // Rounded up to whole milliseconds: 0.0421 s becomes 43. The clamp to 1e6 s keeps the
            // product at 1e9 or less, which fits an int32_t.
            if (it != by_identifier.end())
                e.ping = static_cast<int32_t>(std::ceil(std::clamp(it->second, 0.0f, 1e6f) * 1000));
        }
    }
    sort_default();
}

// The list and lan_found are emptied before ping_discover, so a quick reply to the new broadcast
// is not wiped again.
void serverlist_refresh() {
    ping_queue_clear();
    {
        std::lock_guard lock(browser.mutex);
        browser.players = 0;
        browser.list.clear();
        lan_found.clear();
    }
    ping_discover(settings.lan_broadcast);
    browser.version_outdated = false;
    // Cancels a scheduled retry, since the list is asked for right below.
    list_retry_at = -1;
    browser.address[0] = 0;
    restart(list_request, settings.serverlist_host, "/serverlist.json", SERVERLIST_MAX_BODY);
    restart(version_request, settings.services_host, "/gh/version/", SERVERLIST_VERSION_MAX_BODY);
    // News is fetched until it has loaded once. A running decoding is left to finish, while a
    // transfer still in flight is started over.
    if (!browser.news_loaded && !news_decoding.valid())
        restart(news_request, settings.services_host, "/gh/news/", SERVERLIST_MAX_BODY);
}

// Doubles per earlier failure: 0 gives the first delay, 1 twice and 2 four times that, up to
// SERVERLIST_RETRY_LAST. The loop ends at the cap, so a large count cannot drive the float to
// infinity.
float serverlist_retry_delay(int failures) {
    float delay = SERVERLIST_RETRY_FIRST;
    for (int i = 0; i < failures && delay < SERVERLIST_RETRY_LAST; i++)
        delay *= 2;
    return std::min(delay, SERVERLIST_RETRY_LAST);
}

// Stays true while a retry is in flight, until a list transfer completes.
bool serverlist_unreachable() {
    return list_failures > 0;
}

// 0 means either that no retry is scheduled or that it is due now.
float serverlist_retry_in() {
    return list_retry_at < 0 ? 0 : static_cast<float>(std::max(0.0, list_retry_at - clock_source()));
}

// Null restores ping_now. A retry time already scheduled is not converted to the new clock.
void serverlist_set_clock(double (*now)()) {
    clock_source = now ? now : ping_now;
}

void serverlist_reset_for_tests() {
    for (web_request** r : {&list_request, &version_request, &news_request}) {
        web_request_free(*r);
        *r = nullptr;
    }
    // get() waits for the decoding thread to end, so no result of one test turns up in the next.
    if (news_decoding.valid())
        news_decoding.get();
    list_retry_at = -1;
    list_failures = 0;
    browser.news_loaded = false;
    browser.version_outdated = false;
    browser.news.assign(1, news_entry{});
    browser.address[0] = 0;
    std::lock_guard lock(browser.mutex);
    browser.list.clear();
    lan_found.clear();
    browser.players = 0;
}

void serverlist_poll() {
    poll_news();
    poll_version();
    poll_list();
}

// False during the wait before a retry, when no request exists; serverlist_retry_in tells that
// case.
bool serverlist_fetching() {
    return list_request != nullptr;
}

bool serverlist_busy() {
    return list_request || version_request || news_request || news_decoding.valid();
}

// Converting a double outside the int32_t range is undefined, so such values are clamped first:
// 1e12 gives INT32_MAX. Fractions are cut toward zero (3.9 gives 3), and a missing key, a
// non-number or NaN gives 0.
int32_t serverlist_json_int(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble))
        return 0;
    const double v = item->valuedouble;
    if (v >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Text that is not a JSON array gives an empty list. At most SERVERLIST_MAX_ENTRIES elements are
// taken, from the front.
std::vector<server_entry> serverlist_parse(const char* text) {
    std::vector<server_entry> out;
    cJSON* json = cJSON_Parse(skip_bom(text));
    if (cJSON_IsArray(json)) {
        const size_t n = std::min(static_cast<size_t>(cJSON_GetArraySize(json)), SERVERLIST_MAX_ENTRIES);
        out.reserve(n);
        // Walked along the links: looking each element up by its index is quadratic.
        for (const cJSON* item = json->child; item && out.size() < n; item = item->next) {
            server_entry& e = out.emplace_back();
            e = {};
            // -1 marks a server not yet measured. An element that is not an object stays in the
            // list as a blank row.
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
    cJSON_Delete(json);
    return out;
}

// The result has at least one tile, a default one when the text is no array or an empty one.
// tiles[i] and pictures[i] belong together, so both have the same length, and an element that is
// no object keeps its place as a default tile.
serverlist_news_answer serverlist_parse_news_text(const char* text) {
    serverlist_news_answer answer;
    cJSON* json = cJSON_Parse(skip_bom(text));
    const int n = cJSON_IsArray(json) ? cJSON_GetArraySize(json) : 0;
    const size_t count = n > 0 ? std::min(static_cast<size_t>(n), SERVERLIST_NEWS_MAX) : 1;
    answer.tiles.resize(count);
    answer.pictures.resize(count);
    size_t i = 0;
    for (const cJSON* item = n > 0 ? json->child : nullptr; item && i < count; item = item->next, i++) {
        news_entry& e = answer.tiles[i];
        if (!cJSON_IsObject(item))
            continue;
        copy_string(e.caption, sizeof e.caption, item, "caption");
        copy_string(e.url, 129, item, "url");
        const cJSON* tilesize = cJSON_GetObjectItemCaseSensitive(item, "tilesize");
        // Not above 0 (or not a number) is no tile; the layout multiplies it into pixels.
        if (cJSON_IsNumber(tilesize) && tilesize->valuedouble > 0)
            e.tilesize = static_cast<float>(std::min(tilesize->valuedouble, double{SERVERLIST_NEWS_MAX_TILESIZE}));
        e.color = serverlist_json_int(item, "color");
        const cJSON* image = cJSON_GetObjectItemCaseSensitive(item, "image");
        if (cJSON_IsString(image) && image->valuestring)
            answer.pictures[i] = image->valuestring;
    }
    cJSON_Delete(json);
    return answer;
}

// On failure it returns false and leaves `out` untouched.
bool serverlist_decode_news_picture(const std::string& base64, texture& out) {
    if (base64.empty())
        return false;
    const std::vector<unsigned char> png = serverlist_base64_decode(base64.c_str());
    // The header says how much the picture will take; refuse before anything is inflated.
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned error = lodepng_inspect(&w, &h, &state, png.data(), png.size());
    if (!error && (w == 0 || h == 0 || w > SERVERLIST_NEWS_MAX_SIDE || h > SERVERLIST_NEWS_MAX_SIDE))
        error = 1;
    unsigned char* rgba = nullptr;
    if (!error) {
        // info_raw is the format lodepng converts to, whatever the file holds. The copy below
        // relies on its four bytes per pixel.
        state.info_raw.colortype = LCT_RGBA;
        state.info_raw.bitdepth = 8;
        // Text chunks are not wanted, and the image data cannot honestly inflate to more than
        // the largest allowed picture's scanlines (16-bit RGBA, interlacing's extra bytes).
        state.decoder.read_text_chunks = 0;
        state.decoder.remember_unknown_chunks = 0;
        // A 256 by 256 picture may inflate to 2 * 263 * 2049 = 1077774 bytes. The sizes are
        // widened to size_t before they are multiplied.
        state.decoder.zlibsettings.max_output_size = 2 * (size_t{h} + 7) * (1 + size_t{w} * 8);
        error = lodepng_decode(&rgba, &w, &h, &state, png.data(), png.size());
    }
    lodepng_state_cleanup(&state);
    if (!error) {
        out.pixels.resize(size_t{w} * h);
        memcpy(out.pixels.data(), rgba, out.pixels.size() * 4);
        out.width = static_cast<int32_t>(w);
        out.height = static_cast<int32_t>(h);
    }
    // lodepng allocates the pixels with malloc by default, and the pointer is still null when
    // decoding was never tried, which free accepts.
    free(rgba);
    return !error;
}

void serverlist_decode_news_pictures(serverlist_news_answer& answer) {
    for (size_t i = 0; i < answer.tiles.size() && i < answer.pictures.size(); i++) {
        // A picture that does not decode, or is too large, leaves the tile untextured.
        serverlist_decode_news_picture(answer.pictures[i], answer.tiles[i].image);
        // Swapping with a temporary gives the base64 text's memory back at once, where clear()
        // would usually keep it.
        std::string().swap(answer.pictures[i]);
    }
}

std::vector<news_entry> serverlist_parse_news(const char* text) {
    serverlist_news_answer answer = serverlist_parse_news_text(text);
    serverlist_decode_news_pictures(answer);
    return std::move(answer.tiles);
}

// Any difference counts as outdated, not only a higher number, and so does an empty body.
bool serverlist_version_outdated(const std::string& body) {
    static const char ours[] = GRAVELHORN_VERSION;
    // The body and its terminating zero against ours and its zero: "v0.1.5\n" differs.
    return memcmp(body.c_str(), ours, std::min(sizeof ours, body.size() + 1)) != 0 || body.size() + 1 < sizeof ours;
}

// Characters outside the alphabet, such as line breaks and the "=" padding, are skipped, and
// leftover bits are dropped. "TWE=" gives 19, 22 and 4: after two values 12 bits are held and 0x4D
// goes out, after the third 10 bits and 0x61, and the last 2 bits are lost.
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
        // Bits already written are not masked off but shift out at the top. At most 12 are still
        // wanted at a time, so 32 are enough for a text of whatever length.
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>(bits >> count & 0xFF));
        }
    }
    return out;
}
