// The ping worker: measures how long listed game servers take to answer "HELLO" with "HI",
// and finds servers on the local network by broadcasting "HELLOLAN" in its first seconds.
// The main thread queues jobs; the worker looks their hosts up (a name can take seconds,
// which the frame cannot wait), pings each address once however many entries name it, and
// reports into the server list.
#pragma once
#include <enet/enet.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/hashmap.h"
#include "base/queue.h"

struct ping_job {
    ENetAddress address;  // the port always; the host once looked up
    // The host to look up (a dotted address or a name). Empty when `address` is complete and
    // its first "HELLO" has been sent by whoever queued the job.
    char host[32];
    char identifier[64];
    double sent;    // the last "HELLO", ping_now() seconds
    int32_t tries;  // repeated sends so far
};

constexpr int PING_LAN_FIRST_PORT = 32882;
constexpr int PING_LAN_LAST_PORT = 32891;
constexpr float PING_LAN_WINDOW = 8;  // seconds the worker listens for local servers
constexpr float PING_RETRY_AFTER = 2;
constexpr int PING_RETRIES = 3;

extern queue<ping_job>& ping_queue;

// The worker's clock in seconds, steady and its own, so the worker never asks the window
// library (which may be gone while the process exits) for the time.
double ping_now();
// Start-up: the queue and the two sockets (pings, and local-network discovery with
// broadcast allowed). A socket that cannot be made is logged and its work skipped.
void ping_init();
// Starts the detached worker thread.
void ping_start();
// Empties the queue under its lock. A new list supersedes the old: the worker drops the names
// it has not looked up yet and forgets which addresses it has already asked.
void ping_queue_clear();
// Asks the worker to broadcast "HELLOLAN" to `broadcast` (a dotted address) once more and to
// listen for local servers for another PING_LAN_WINDOW seconds: each refresh of the list
// looks for them afresh.
void ping_discover(const char* broadcast);

// How the worker turns a host name into an address (ENet's lookup unless a test sets another);
// 0 on success.
using ping_resolver = int (*)(ENetAddress* address, const char* host);
void ping_set_resolver(ping_resolver resolver);

struct server_entry;
// A local server's answer to "HELLOLAN" (a JSON object, maybe after a byte-order mark) from
// host:port, `since_start` seconds after the broadcast: fills `e` as a "LAN" entry. False for
// anything that is not an object.
bool ping_parse_lan_reply(const char* data, size_t length, uint32_t host, uint16_t port, float since_start,
                          server_entry& e);

// The worker's own state; tests drive it step by step.
struct ping_worker {
    ENetSocket ping_socket = ENET_SOCKET_NULL;
    ENetSocket lan_socket = ENET_SOCKET_NULL;
    hashmap<uint64_t, ping_job> pending;  // key: host << 16 | port
    // Other identifiers naming an address already pending: they get its answer.
    std::unordered_map<uint64_t, std::vector<std::string>> sharing;
    // Addresses asked since the list was last replaced, with their answer in seconds (-1 for
    // none): an address named again is not asked again.
    std::unordered_map<uint64_t, float> done;
    std::deque<ping_job> unresolved;  // names waiting for their lookup
    std::vector<ping_job> resolved;   // looked up, their first "HELLO" not yet sent
    float started = 0;
    bool lan_done = false;
};
// The broadcast of "HELLOLAN" to every discovery port of `broadcast` (a dotted address).
void ping_worker_begin(ping_worker& w, double now, const char* broadcast);
// One pass without blocking: take the queued jobs, send the first "HELLO" of every job with
// an address, read the answers, resend or give up on late ones, read one local-network
// reply. False when the worker may now wait for a job.
bool ping_worker_step(ping_worker& w, double now);
// Looks up one waiting name, which may block for as long as the resolver takes; the next step
// pings it. False when no name was waiting.
bool ping_worker_resolve(ping_worker& w);
