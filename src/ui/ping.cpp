#include "ui/ping.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/config.h"
#include "base/log.h"
#include "ui/serverlist.h"

// Never destroyed: the worker may still wait on the queue while the process exits, and a
// condition variable destroyed under a waiter blocks the exit for good.
queue<ping_job>& ping_queue = *new queue<ping_job>;

namespace {

ENetSocket shared_ping_socket = ENET_SOCKET_NULL;
ENetSocket shared_lan_socket = ENET_SOCKET_NULL;

// A discovery asked for by the main thread, guarded by the queue's mutex so that the idle
// worker, which waits on the queue, wakes for it too.
bool discover_requested = false;
char discover_broadcast[64] = {};
// Set with each emptying of the queue (under its mutex): the jobs taken with it are a new list's.
bool clear_requested = false;

int resolve_with_enet(ENetAddress* address, const char* host) {
    return enet_address_set_host(address, host);
}
std::atomic<ping_resolver> resolver{resolve_with_enet};

// Results of one step, handed to the list together.
using ping_reports = std::vector<std::pair<std::string, float>>;

// Takes a pending discovery request: its broadcast address, or false when there is none.
bool take_discover_request(char (&broadcast)[sizeof discover_broadcast]) {
    std::lock_guard lock(ping_queue.mutex);
    if (!discover_requested)
        return false;
    discover_requested = false;
    memcpy(broadcast, discover_broadcast, sizeof broadcast);
    return true;
}

uint64_t address_key(const ENetAddress& a) {
    return static_cast<uint64_t>(a.host) << 16 | a.port;
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL)
        return s;
    file_close_on_exec(s);
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    if (broadcast)
        enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
    return s;
}

void send_text(ENetSocket s, const ENetAddress& to, const char* text) {
    if (s == ENET_SOCKET_NULL)
        return;
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(text);
    buffer.dataLength = strlen(text);
    enet_socket_send(s, &to, &buffer, 1);
}

// Reads one datagram without waiting: its length, 0 when none is there, -1 on error.
int receive(ENetSocket s, ENetAddress& from, char* data, size_t size) {
    if (s == ENET_SOCKET_NULL)
        return 0;
    ENetBuffer buffer;
    buffer.data = data;
    buffer.dataLength = size;
    return enet_socket_receive(s, &from, &buffer, 1);
}

const char* skip_bom(const char* text) {
    return strncmp(text, "\xEF\xBB\xBF", 3) == 0 ? text + 3 : text;
}

void copy_string(char* out, size_t size, const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    out[0] = 0;
    if (cJSON_IsString(item) && item->valuestring)
        snprintf(out, size, "%s", item->valuestring);
}

// Takes every queued job in one go under the queue's lock, so an emptying of the queue by the
// main thread falls either before or after, never between, and a pop never waits.
void take_jobs(ping_worker& w) {
    std::vector<ping_job> jobs;
    bool cleared;
    {
        std::lock_guard lock(ping_queue.mutex);
        cleared = clear_requested;
        clear_requested = false;
        jobs.reserve(ping_queue.count);
        for (; ping_queue.count > 0; ping_queue.count--) {
            jobs.push_back(ping_queue.data[ping_queue.head]);
            ping_queue.head = (ping_queue.head + 1) % ping_queue.capacity;
        }
        ping_queue.head = ping_queue.tail = 0;
    }
    if (cleared) {
        w.unresolved.clear();
        w.resolved.clear();
        w.done.clear();
    }
    for (ping_job& job : jobs) {
        if (!job.host[0]) {
            hashmap_put(w.pending, address_key(job.address), job);
            continue;
        }
        // A dotted address needs no lookup; a name waits its turn.
        ENetAddress numeric = job.address;
        if (enet_address_set_host_ip(&numeric, job.host) == 0) {
            job.address.host = numeric.host;
            w.resolved.push_back(job);
        } else if (w.unresolved.size() < SERVERLIST_MAX_ENTRIES) {
            w.unresolved.push_back(job);
        }
    }
}

// The first "HELLO" to each looked-up address, unless it is being asked or was asked already.
void start_resolved(ping_worker& w, double now, ping_reports& reports) {
    for (ping_job& job : w.resolved) {
        const uint64_t key = address_key(job.address);
        if (ping_job* asked = hashmap_get(w.pending, key)) {
            if (strcmp(asked->identifier, job.identifier) != 0)
                w.sharing[key].push_back(job.identifier);
            continue;
        }
        if (auto d = w.done.find(key); d != w.done.end()) {
            if (d->second >= 0)
                reports.emplace_back(job.identifier, d->second);
            continue;
        }
        send_text(w.ping_socket, job.address, "HELLO");
        job.sent = now;
        job.tries = 0;
        hashmap_put(w.pending, key, job);
    }
    w.resolved.clear();
}

void read_answers(ping_worker& w, double now, ping_reports& reports) {
    char data[512];
    for (;;) {
        ENetAddress from;
        const int length = receive(w.ping_socket, from, data, sizeof data);
        if (length == 0)
            return;
        if (length < 0) {
            // The socket reports errors without a sender; nothing can be matched to them.
            return;
        }
        const uint64_t key = address_key(from);
        ping_job* job = hashmap_get(w.pending, key);
        if (!job)
            continue;
        static const char hi[3] = {'H', 'I', 0};
        const size_t n = static_cast<size_t>(length) < 3 ? static_cast<size_t>(length) : 3;
        if (memcmp(data, hi, n) == 0) {
            const float seconds = now - job->sent;
            reports.emplace_back(job->identifier, seconds);
            if (auto shared = w.sharing.find(key); shared != w.sharing.end()) {
                for (std::string& identifier : shared->second)
                    reports.emplace_back(std::move(identifier), seconds);
                w.sharing.erase(shared);
            }
            w.done[key] = seconds;
            hashmap_remove(w.pending, key);
        } else {
            job->tries++;
        }
    }
}

void retry_late(ping_worker& w, double now) {
    hashmap_iterate(w.pending, [&](const uint64_t& key, ping_job& job) {
        if (now - job.sent <= PING_RETRY_AFTER)
            return false;
        if (job.tries >= PING_RETRIES) {
            w.done[key] = -1;
            w.sharing.erase(key);
            return true;
        }
        send_text(w.ping_socket, job.address, "HELLO");
        job.tries++;
        job.sent = now;
        log_warn("Ping timeout on %s, retrying", job.identifier);
        return false;
    });
}

void report(const ping_reports& reports) {
    if (reports.empty())
        return;
    std::vector<serverlist_ping> results;
    results.reserve(reports.size());
    for (const auto& [identifier, seconds] : reports)
        results.push_back({identifier.c_str(), seconds});
    serverlist_update_pings(results);
}

void read_lan_reply(ping_worker& w, double now) {
    char data[512];
    ENetAddress from;
    const int length = receive(w.lan_socket, from, data, sizeof data);
    if (length <= 0)
        return;
    server_entry e;
    if (ping_parse_lan_reply(data, static_cast<size_t>(length), from.host, from.port, now - w.started, e)) {
        log_info("Found \"%s\" on the local network at %s", e.name, e.identifier);
        serverlist_update(&e, 0, nullptr);
    }
}

}  // namespace

bool ping_parse_lan_reply(const char* data, size_t length, uint32_t host, uint16_t port, float since_start,
                          server_entry& e) {
    // The datagram is not zero-terminated; the JSON reader needs it to be.
    const std::string text(data, length);
    cJSON* json = cJSON_Parse(skip_bom(text.c_str()));
    const bool ok = cJSON_IsObject(json);
    if (ok) {
        e = {};
        e.ping = static_cast<int32_t>(std::ceil(since_start * 1000));
        snprintf(e.identifier, sizeof e.identifier, "aos://%u:%u", host, port);
        copy_string(e.name, sizeof e.name, json, "name");
        copy_string(e.mode, sizeof e.mode, json, "game_mode");
        copy_string(e.map, sizeof e.map, json, "map");
        e.players_current = serverlist_json_int(json, "players_current");
        e.players_max = serverlist_json_int(json, "players_max");
        snprintf(e.country, sizeof e.country, "LAN");
    }
    cJSON_Delete(json);
    return ok;
}

namespace {

void worker_main() {
    ping_worker w;
    w.ping_socket = shared_ping_socket;
    w.lan_socket = shared_lan_socket;
    ping_worker_begin(w, ping_now(), settings.lan_broadcast);
    for (;;) {
        char broadcast[sizeof discover_broadcast];
        if (take_discover_request(broadcast))
            ping_worker_begin(w, ping_now(), broadcast);
        const bool busy = ping_worker_step(w, ping_now());
        const bool looked_up = ping_worker_resolve(w);
        if (!busy && !looked_up) {
            // Idle: nothing pending and the discovery window is over. The next step takes
            // whatever job woke us.
            std::unique_lock lock(ping_queue.mutex);
            ping_queue.changed.wait(lock, [] { return ping_queue.count > 0 || discover_requested; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

double ping_now() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ping_init() {
    ping_now();
    queue_init(ping_queue, 64);
    shared_ping_socket = open_socket(false);
    shared_lan_socket = open_socket(true);
    if (shared_ping_socket == ENET_SOCKET_NULL || shared_lan_socket == ENET_SOCKET_NULL)
        log_warn("Could not open the sockets for server pings");
}

void ping_start() {
    std::thread(worker_main).detach();
}

void ping_queue_clear() {
    {
        std::lock_guard lock(ping_queue.mutex);
        ping_queue.count = ping_queue.head = ping_queue.tail = 0;
        clear_requested = true;
    }
    ping_queue.changed.notify_all();
}

void ping_set_resolver(ping_resolver r) {
    resolver = r ? r : resolve_with_enet;
}

void ping_discover(const char* broadcast) {
    {
        std::lock_guard lock(ping_queue.mutex);
        snprintf(discover_broadcast, sizeof discover_broadcast, "%s", broadcast ? broadcast : "");
        discover_requested = true;
    }
    ping_queue.changed.notify_all();
}

void ping_worker_begin(ping_worker& w, double now, const char* broadcast) {
    if (!w.pending.buckets)
        hashmap_init(w.pending, 64);
    w.started = now;
    ENetAddress to;
    if (enet_address_set_host_ip(&to, broadcast) != 0) {
        log_warn("Not a broadcast address: %s", broadcast);
        return;
    }
    for (int port = PING_LAN_FIRST_PORT; port <= PING_LAN_LAST_PORT; port++) {
        to.port = static_cast<enet_uint16>(port);
        send_text(w.lan_socket, to, "HELLOLAN");
    }
}

bool ping_worker_step(ping_worker& w, double now) {
    if (!w.pending.buckets)
        hashmap_init(w.pending, 64);
    ping_reports reports;
    take_jobs(w);
    start_resolved(w, now, reports);
    read_answers(w, now, reports);
    report(reports);
    retry_late(w, now);
    read_lan_reply(w, now);
    return w.pending.count > 0 || !w.unresolved.empty() || now - w.started < PING_LAN_WINDOW ||
           queue_count(ping_queue) > 0;
}

bool ping_worker_resolve(ping_worker& w) {
    if (w.unresolved.empty())
        return false;
    ping_job job = w.unresolved.front();
    w.unresolved.pop_front();
    ENetAddress found = job.address;
    if (resolver.load()(&found, job.host) == 0) {
        job.address.host = found.host;
        w.resolved.push_back(job);
    }
    return true;
}
