// The scripted test server: ENet host and its service thread, the send queue, the
// recording of the client's packets, and the script steps' byte layouts.
#include "peer.h"

#include <enet/enet.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// ---- byte helpers ---------------------------------------------------------------------

peer_bytes& peer_bytes::u8(unsigned v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
}

// Shifting makes the output little-endian whatever the host's byte order: 300 gives 2C 01 00 00.
peer_bytes& peer_bytes::u32(uint32_t v) {
    for (int i = 0; i < 4; i++)
        data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

// Moves the raw bits through memcpy, which avoids the aliasing problem of a pointer cast, and
// reuses u32 for the byte order.
peer_bytes& peer_bytes::f32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return u32(bits);
}

peer_bytes& peer_bytes::vec(const float v[3]) {
    return f32(v[0]).f32(v[1]).f32(v[2]);
}

peer_bytes& peer_bytes::raw(std::span<const uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

peer_bytes& peer_bytes::text(const std::string& s, bool nul) {
    data.insert(data.end(), s.begin(), s.end());
    if (nul)
        data.push_back(0);
    return *this;
}

// Writes exactly width bytes. Shorter text is padded with zeros and longer text is cut; text that
// fills the width gets no NUL, so "Blue" in a field of 10 is followed by six zeros.
peer_bytes& peer_bytes::fixed_text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; i++)
        data.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
}

// Reading past the end clears ok and returns 0 instead of failing at once, so a caller can read a
// whole packet and test ok a single time at the end.
uint8_t peer_reader::u8() {
    if (at + 1 > data.size()) {
        ok = false;
        return 0;
    }
    return data[at++];
}

uint32_t peer_reader::u32() {
    if (at + 4 > data.size()) {
        ok = false;
        // Skips the remainder so that later fixed-size reads fail as well. With 3 bytes left, a
        // following u8 would otherwise return one of them as if it were the next field.
        at = data.size();
        return 0;
    }
    uint32_t v = 0;
    // Each byte is widened to uint32_t before shifting; as a plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    for (int i = 0; i < 4; i++)
        v |= uint32_t{data[at + i]} << (8 * i);
    at += 4;
    return v;
}

float peer_reader::f32() {
    uint32_t bits = u32();
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Ends at a NUL or at the end of the data, and steps over the NUL so that the next read starts
// after it. Missing text or a missing terminator does not clear ok.
std::string peer_reader::text() {
    std::string s;
    while (at < data.size() && data[at] != 0)
        s.push_back(static_cast<char>(data[at++]));
    if (at < data.size())
        at++;
    return s;
}

// ---- the host and its thread ------------------------------------------------------------

namespace {

using steady = std::chrono::steady_clock;

// One queued action for the service thread. With disconnect set, data is the code to send and
// bytes is empty; otherwise bytes is the packet and data is unused.
struct peer_command {
    bool disconnect;
    uint32_t data;
    std::vector<uint8_t> bytes;  // id byte, then payload
};

std::once_flag enet_once;

}  // namespace

// State shared between the test's thread and the service thread. Once the thread runs, ENet calls
// on the host are left to it, and the test side talks to it through the queue and the recordings
// under the mutex. peer_start allocates the object and peer_stop frees it after joining the
// thread.
struct test_peer {
    peer_options options;
    ENetHost* host = nullptr;
    uint16_t port = 0;
    // Zero point of all recorded times. It is set before the thread starts and not changed later,
    // so both threads read it without the lock.
    steady::time_point start;
    std::thread thread;
    std::atomic<bool> stop{false};

    std::mutex mutex;
    // One condition variable serves all waits: new packets, connection changes and a drained
    // queue. Notifiers use notify_all because waiters may be waiting for different things.
    std::condition_variable changed;
    // Guarded by `mutex`:
    std::deque<peer_command> commands;
    // Only appended to while the server runs, so an index or count taken earlier stays valid as
    // the starting point of a later search.
    std::vector<peer_packet> packets;
    std::vector<peer_connection> connections;
    // Mirrors whether current is set. Waiting threads use this flag because current belongs to the
    // service thread.
    bool connected = false;
    bool sending = false;  // a command taken off the queue is being handed to ENet

    // Service thread only:
    ENetPeer* current = nullptr;
    // Position of the current connection in connections. An index is kept because growing the
    // vector would invalidate a pointer.
    size_t current_index = 0;
    // The refused connection kept pending by late_refusal_ack, until the next attempt.
    ENetPeer* refused = nullptr;
};

namespace {

double peer_now(const test_peer* p) {
    return std::chrono::duration<double>(steady::now() - p->start).count();
}

// ENet's intercept hook has no user data; it runs on the service thread, which serves one
// peer.
thread_local test_peer* serving = nullptr;

// late_refusal_ack: every datagram is looked at before ENet reads it. The ENet header's
// first two bytes (big-endian) name the receiving slot in their low 12 bits; a connection
// attempt, which has no slot yet, names the largest.
int ENET_CALLBACK late_refusal_ack(ENetHost* host, ENetEvent*) {
    test_peer* p = serving;
    // Without a refused connection on hold the hook lets everything through, so it has no effect
    // unless the option is set. Two bytes are needed for the slot test below.
    if (!p || !p->refused || host->receivedDataLength < 2)
        return 0;
    // The mask removes the flag and session bits above the slot number: 80 02 names slot 2, and 8F
    // FF names 0xFFF, the value used by a connection attempt.
    unsigned slot = (unsigned{host->receivedData[0]} << 8 | host->receivedData[1]) & 0x0FFF;
    // Dropping the client's datagrams for this slot hides its acknowledgement, so the disconnect
    // command stays in ENet's list of sent but unconfirmed commands.
    if (slot == p->refused->incomingPeerID)
        return 1;  // taken without an event: not read
    if (slot == ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        // The refusal's repeat falls due now: this service call sends it (its slot comes
        // first) before it answers the attempt. From then on ENet repeats it as usual.
        ENetList& pending = p->refused->sentReliableCommands;
        // The list node is the first member of ENetOutgoingCommand, which is what allows the cast
        // from iterator to command.
        for (ENetListIterator it = enet_list_begin(&pending); it != enet_list_end(&pending); it = enet_list_next(it)) {
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
            // ENet repeats a command once the time since sending reaches its timeout. Here the
            // difference is 1 and the timeout is 1, so the condition already holds in this service
            // call.
            command->sentTime = host->serviceTime - 1;
            command->roundTripTimeout = 1;
        }
        // ENet looks at a peer's timeouts only from this time on, so the changed commands would
        // otherwise wait for the old deadline.
        p->refused->nextTimeout = host->serviceTime;
        // Ends the hold: from the next datagram on, the acknowledgement gets through and the
        // refused connection can close normally.
        p->refused = nullptr;
    }
    return 0;
}

// Runs on the service thread and turns ENet events into recorded state. Each change is made under
// the mutex and followed by a notification, so a waiter sees the record and the flag together.
void handle_event(test_peer* p, const ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        uint32_t version = ev.data;
        // The client sends its protocol version as the connect data. Versions other than 3 and 4
        // are refused whatever the options say.
        bool accepted = (version == 3 && p->options.accept_version_3) || (version == 4 && p->options.accept_version_4);
        std::lock_guard lock(p->mutex);
        // An end time of -1 means the connection has not ended.
        p->connections.push_back({version, accepted, peer_now(p), -1.0, 0});
        if (accepted) {
            // A newly accepted client replaces the one being served. Since current then points to
            // the new peer, the old one's disconnect event no longer matches and does not clear
            // connected.
            if (p->current)
                enet_peer_disconnect(p->current, 0);
            p->current = ev.peer;
            p->current_index = p->connections.size() - 1;
            p->connected = true;
        } else {
            // ENet has already completed the connection at this point, so a refusal is a
            // disconnect that carries the reason code. The end time is set here because the later
            // event is only matched against current.
            enet_peer_disconnect(ev.peer, p->options.refuse_code);
            p->connections.back().end_time = peer_now(p);
            if (p->options.late_refusal_ack)
                p->refused = ev.peer;
        }
        p->changed.notify_all();
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        std::lock_guard lock(p->mutex);
        if (ev.peer == p->current) {
            p->current = nullptr;
            p->connected = false;
            p->connections[p->current_index].end_time = peer_now(p);
            p->connections[p->current_index].end_data = ev.data;
        }
        if (ev.peer == p->refused)  // it timed out before another attempt came
            p->refused = nullptr;
        p->changed.notify_all();
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        // Packets from refused or replaced peers are not recorded. The length test protects the
        // read of the id byte and the subtraction of that byte from the payload.
        if (ev.peer == p->current && ev.packet->dataLength > 0) {
            peer_packet rec;
            rec.id = ev.packet->data[0];
            rec.payload.assign(ev.packet->data + 1, ev.packet->data + ev.packet->dataLength);
            rec.time = peer_now(p);
            std::lock_guard lock(p->mutex);
            p->packets.push_back(std::move(rec));
            p->changed.notify_all();
        }
        // A received packet belongs to the receiver, so it is destroyed whether or not it was
        // recorded.
        enet_packet_destroy(ev.packet);
        break;
    }
    default: break;
    }
}

// Hands queued commands to ENet while a connection is open; they wait otherwise.
void run_commands(test_peer* p) {
    // Each round takes one command under the lock and hands it to ENet without it, so test threads
    // can keep queueing meanwhile.
    for (;;) {
        peer_command cmd;
        {
            std::lock_guard lock(p->mutex);
            if (!p->current || p->commands.empty()) {
                // Wakes peer_wait_sent, whose condition may have become true when the last command
                // was finished.
                p->changed.notify_all();
                return;
            }
            cmd = std::move(p->commands.front());
            p->commands.pop_front();
            // Set under the same lock that removes the command. Otherwise peer_wait_sent could see
            // an empty queue while the last packet had not reached ENet yet.
            p->sending = true;
        }
        if (cmd.disconnect) {
            // Later, not now: a plain disconnect would drop the packets still queued.
            enet_peer_disconnect_later(p->current, cmd.data);
        } else {
            // ENet copies the bytes, so cmd may go out of scope. Everything is sent reliably on
            // channel 0, which keeps the packets in the order they were queued.
            ENetPacket* packet = enet_packet_create(cmd.bytes.data(), cmd.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            // ENet takes ownership only when the send succeeds. It fails, for example, once a
            // delayed disconnect has been requested, and then the packet has to be freed here.
            if (packet && enet_peer_send(p->current, 0, packet) < 0)
                enet_packet_destroy(packet);
        }
        std::lock_guard lock(p->mutex);
        p->sending = false;
    }
}

// Alternates between handing over commands and serving the network until stop is set. It is the
// only place that services the host.
void service_loop(test_peer* p) {
    // Must be set before the first service call, because the intercept hook finds its server
    // through this thread-local pointer.
    serving = p;
    p->host->intercept = late_refusal_ack;
    while (!p->stop.load()) {
        run_commands(p);
        ENetEvent ev;
        // The first call waits up to 5 ms for traffic and the following ones only drain what is
        // ready. Queued commands do not interrupt the wait, so this also bounds how long they sit
        // on an idle connection.
        int timeout = 5;
        while (enet_host_service(p->host, &ev, timeout) > 0) {
            handle_event(p, ev);
            timeout = 0;
        }
    }
    if (p->current) {
        // Tells the client right away instead of waiting for an acknowledgement, since nobody
        // serves the host after this loop.
        enet_peer_disconnect_now(p->current, 5);
        enet_host_flush(p->host);
    }
}

// No notification is needed: the service thread does not sleep on the condition variable but polls
// the queue between service calls.
void enqueue(test_peer* p, peer_command cmd) {
    std::lock_guard lock(p->mutex);
    p->commands.push_back(std::move(cmd));
}

// The predicate runs with the mutex held and is tested before sleeping, so a condition that
// already holds returns at once. The result is the predicate's value when the wait ends, false
// after a timeout.
template <typename Pred>
bool wait_for(test_peer* p, double timeout, Pred pred) {
    std::unique_lock lock(p->mutex);
    return p->changed.wait_for(lock, std::chrono::duration<double>(timeout), pred);
}

}  // namespace

// Returns null if the host cannot be created, for example because the port is taken. Otherwise the
// caller owns the result and must pass it to peer_stop.
test_peer* peer_start(const peer_options& options) {
    std::call_once(enet_once, [] {
        if (enet_initialize() == 0)
            atexit(enet_deinitialize);
    });
    auto* p = new test_peer;
    p->options = options;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = options.port;
    // Up to 8 peers, so a refused connection can linger while the next attempt arrives; one
    // channel and no bandwidth limits.
    p->host = enet_host_create(&address, 8, 1, 0, 0);
    if (!p->host) {
        // The thread has not been started yet, so the object can be deleted without a join.
        delete p;
        return nullptr;
    }
    // Both ends must use the same compression, so a client without the range coder cannot talk to
    // this host.
    enet_host_compress_with_range_coder(p->host);
    ENetAddress bound;
    // With port 0 the system picks a free port, and only the bound socket knows which one.
    if (enet_socket_get_address(p->host->socket, &bound) == 0)
        p->port = bound.port;
    else
        p->port = options.port;
    p->start = steady::now();
    // Started last, because the loop reads the host, options and start time without locking.
    p->thread = std::thread(service_loop, p);
    return p;
}

// The order is fixed: the thread must have left its loop before the host is destroyed, because it
// still uses the host for the final disconnect. Null is accepted and does nothing.
void peer_stop(test_peer* p) {
    if (!p)
        return;
    p->stop.store(true);
    p->thread.join();
    enet_host_destroy(p->host);
    delete p;
}

uint16_t peer_port(const test_peer* p) {
    return p->port;
}

double peer_time(const test_peer* p) {
    return peer_now(p);
}

bool peer_wait_connected(test_peer* p, double timeout) {
    return wait_for(p, timeout, [p] { return p->connected; });
}

// Also true at once if no client has connected yet, so wait for the connection first when its end
// is what matters.
bool peer_wait_disconnected(test_peer* p, double timeout) {
    return wait_for(p, timeout, [p] { return !p->connected; });
}

std::vector<peer_connection> peer_connections(test_peer* p) {
    std::lock_guard lock(p->mutex);
    return p->connections;
}

// Returns copies, so the caller can examine them while more packets arrive. A start at or beyond
// the current count gives an empty list.
std::vector<peer_packet> peer_packets(test_peer* p, size_t from) {
    std::lock_guard lock(p->mutex);
    if (from >= p->packets.size())
        return {};
    return std::vector<peer_packet>(p->packets.begin() + static_cast<std::ptrdiff_t>(from), p->packets.end());
}

// Returns the count actually reached, which is below the requested one after a timeout and may
// exceed it when several packets came together.
size_t peer_wait_count(test_peer* p, size_t count, double timeout) {
    std::unique_lock lock(p->mutex);
    p->changed.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return p->packets.size() >= count; });
    return p->packets.size();
}

// Finds the first packet with this id at or after from, including ones that had already arrived.
// Taking the packet count before sending a request and passing it as from keeps an older reply
// from matching.
bool peer_wait_packet(test_peer* p, uint8_t id, double timeout, peer_packet* out, size_t from) {
    std::unique_lock lock(p->mutex);
    size_t found = 0;
    bool ok = p->changed.wait_for(lock, std::chrono::duration<double>(timeout), [&] {
        for (size_t i = from; i < p->packets.size(); i++)
            if (p->packets[i].id == id) {
                found = i;
                return true;
            }
        return false;
    });
    // Copied while the lock is still held, since an append by the service thread could move the
    // vector's elements.
    if (ok && out)
        *out = p->packets[found];
    return ok;
}

// True when every command has been given to ENet; it does not mean that the client has received
// them. Without a connection the commands stay queued and the wait times out.
bool peer_wait_sent(test_peer* p, double timeout) {
    return wait_for(p, timeout, [p] { return p->commands.empty() && !p->sending; });
}

// Copies the payload behind the id byte, so the caller's buffer is free for reuse on return. It
// can be called before a client connects; the packet then waits in the queue.
void peer_send(test_peer* p, uint8_t id, std::span<const uint8_t> payload) {
    peer_command cmd{false, 0, {}};
    cmd.bytes.reserve(payload.size() + 1);
    cmd.bytes.push_back(id);
    cmd.bytes.insert(cmd.bytes.end(), payload.begin(), payload.end());
    enqueue(p, std::move(cmd));
}

// Goes through the same queue as the packets, so everything sent before it is handed over first.
void peer_disconnect(test_peer* p, uint32_t data) {
    enqueue(p, peer_command{true, data, {}});
}

// ---- script steps ------------------------------------------------------------------------

namespace {

enum : uint8_t {
    ID_POSITION = 0,
    ID_ORIENTATION = 1,
    ID_WORLD_UPDATE = 2,
    ID_INPUT = 3,
    ID_WEAPON_INPUT = 4,
    ID_SET_HP = 5,
    ID_GRENADE = 6,
    ID_SET_TOOL = 7,
    ID_SET_COLOR = 8,
    ID_EXISTING_PLAYER = 9,
    ID_MOVE_OBJECT = 11,
    ID_CREATE_PLAYER = 12,
    ID_BLOCK_ACTION = 13,
    ID_BLOCK_LINE = 14,
    ID_STATE_DATA = 15,
    ID_KILL_ACTION = 16,
    ID_CHAT = 17,
    ID_MAP_START = 18,
    ID_MAP_CHUNK = 19,
    ID_PLAYER_LEFT = 20,
    ID_TERRITORY_CAPTURE = 21,
    ID_PROGRESS_BAR = 22,
    ID_INTEL_CAPTURE = 23,
    ID_INTEL_PICKUP = 24,
    ID_INTEL_DROP = 25,
    ID_RESTOCK = 26,
    ID_FOG_COLOR = 27,
    ID_WEAPON_RELOAD = 28,
    ID_CHANGE_WEAPON = 30,
    ID_HANDSHAKE_INIT = 31,
    ID_HANDSHAKE_RETURN = 32,
    ID_VERSION_GET = 33,
    ID_VERSION_SEND = 34,
    ID_EXT_INFO = 60,
    ID_PLAYER_PROPERTIES = 64,
};

void send_bytes(test_peer* p, uint8_t id, const peer_bytes& b) {
    peer_send(p, id, b.data);
}

}  // namespace

void peer_send_handshake(test_peer* p, std::span<const uint8_t> challenge) {
    peer_send(p, ID_HANDSHAKE_INIT, challenge);
}

void peer_send_version_get(test_peer* p) {
    peer_send(p, ID_VERSION_GET, {});
}

// One count byte and then an id and version byte per extension, so two extensions make 5 bytes.
void peer_send_ext_info(test_peer* p, std::span<const peer_extension> extensions) {
    peer_bytes b;
    b.u8(static_cast<unsigned>(extensions.size()));
    for (const peer_extension& e : extensions)
        b.u8(e.id).u8(e.version);
    send_bytes(p, ID_EXT_INFO, b);
}

void peer_send_map_start_short(test_peer* p, uint32_t total_size) {
    send_bytes(p, ID_MAP_START, peer_bytes{}.u32(total_size));
}

void peer_send_map_start_long(test_peer* p, uint32_t total_size, uint32_t crc, const std::string& name) {
    send_bytes(p, ID_MAP_START, peer_bytes{}.u32(total_size).u32(crc).text(name));
}

// compressBound gives the worst-case size, and the buffer is trimmed to what compress2 reports. An
// empty result means that compression failed, as even empty input produces some output.
std::vector<uint8_t> peer_compress(std::span<const uint8_t> vxl) {
    uLongf size = compressBound(static_cast<uLong>(vxl.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, vxl.data(), static_cast<uLong>(vxl.size()), 9) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

uint32_t peer_crc32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// A piece size of 0 is raised to 1, since the loop would not advance otherwise. The last piece
// takes the rest: 10 bytes in pieces of 4 go out as 4, 4 and 2.
void peer_send_map_chunks(test_peer* p, std::span<const uint8_t> compressed, size_t piece) {
    if (piece == 0)
        piece = 1;
    for (size_t at = 0; at < compressed.size(); at += piece)
        peer_send(p, ID_MAP_CHUNK, compressed.subspan(at, std::min(piece, compressed.size() - at)));
}

// The two numbers in the map start describe different data: the size is that of the compressed
// stream, while the CRC is taken over the uncompressed map. Setting crc_of_data to false lets a
// test announce a CRC of its own choice.
size_t peer_send_map(test_peer* p, std::span<const uint8_t> vxl, const peer_map_options& o) {
    std::vector<uint8_t> compressed = peer_compress(vxl);
    uint32_t size = static_cast<uint32_t>(compressed.size());
    if (o.long_form)
        peer_send_map_start_long(p, size, o.crc_of_data ? peer_crc32(vxl) : o.crc, o.name);
    else
        peer_send_map_start_short(p, size);
    peer_send_map_chunks(p, compressed, o.piece);
    return compressed.size();
}

// Leaves out untouched if the file cannot be opened. On a read error it returns false with the
// part read so far in out, so the result must be checked before the data is used.
bool peer_read_file(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Builds the 31 bytes that precede the mode data: 1 + 3 + 6 + 10 + 10 + 1. It is separate from the
// senders so that a head can be used with any mode value.
std::vector<uint8_t> peer_state_head(const peer_state& s, uint8_t mode) {
    peer_bytes b;
    b.u8(s.player_id);
    for (int i = 0; i < 3; i++)
        b.u8(s.fog_bgr[i]);
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 3; i++)
            b.u8(s.team_bgr[t][i]);
    b.fixed_text(s.team_name[0], 10).fixed_text(s.team_name[1], 10);
    b.u8(mode);
    return b.data;
}

void peer_send_state_ctf(test_peer* p, const peer_state& s, const peer_ctf& c) {
    peer_bytes b{peer_state_head(s, 0)};
    b.u8(c.score[0]).u8(c.score[1]).u8(c.capture_limit).u8(c.intel_flags);
    for (int t = 0; t < 2; t++) {
        // Bit t of the flags tells whether intel t is carried. Both branches write 12 bytes, a
        // carrier id with 11 zeros or a position, so the bases start at the same offset. Flags of
        // 2 give a position for intel 0 and a carrier for intel 1.
        if (c.intel_flags & (1 << t))
            b.u8(c.carrier[t]).fixed_text("", 11);
        else
            b.vec(c.intel[t]);
    }
    b.vec(c.base[0]).vec(c.base[1]);
    send_bytes(p, ID_STATE_DATA, b);
}

// Writes every record in territories regardless of count, which only fills the byte in front of
// them. A test can thus send a count that disagrees with the table.
void peer_send_state_tc(test_peer* p, const peer_state& s, const peer_tc& tc) {
    peer_bytes b{peer_state_head(s, 1)};
    b.u8(tc.count);
    for (const peer_territory& t : tc.territories)
        b.vec(t.pos).u8(t.team);
    send_bytes(p, ID_STATE_DATA, b);
}

void peer_send_existing_player(test_peer* p, const peer_player& pl) {
    peer_bytes b;
    b.u8(pl.id).u8(pl.team).u8(pl.weapon).u8(pl.tool).u32(pl.kills);
    b.u8(pl.bgr[0]).u8(pl.bgr[1]).u8(pl.bgr[2]).text(pl.name);
    send_bytes(p, ID_EXISTING_PLAYER, b);
}

// Weapon comes before team here, the reverse of the order in peer_send_existing_player.
void peer_send_create_player(test_peer* p, const peer_player& pl, const float pos[3]) {
    send_bytes(p, ID_CREATE_PLAYER, peer_bytes{}.u8(pl.id).u8(pl.weapon).u8(pl.team).vec(pos).text(pl.name));
}

// The packet does not say which form it uses; the receiver tells by the length, 24 or 25 bytes per
// entry. Avoid 24 entries with ids: their 600 bytes also fit the form without ids.
void peer_send_world_update(test_peer* p, std::span<const peer_world_entry> entries, bool with_ids) {
    peer_bytes b;
    for (const peer_world_entry& e : entries) {
        if (with_ids)
            b.u8(e.id);
        b.vec(e.pos).vec(e.orientation);
    }
    send_bytes(p, ID_WORLD_UPDATE, b);
}

void peer_send_chat(test_peer* p, uint8_t player_id, uint8_t type, const std::string& text) {
    send_bytes(p, ID_CHAT, peer_bytes{}.u8(player_id).u8(type).text(text));
}

void peer_send_kill(test_peer* p, uint8_t victim, uint8_t killer, uint8_t type, uint8_t respawn) {
    send_bytes(p, ID_KILL_ACTION, peer_bytes{}.u8(victim).u8(killer).u8(type).u8(respawn));
}

void peer_send_player_left(test_peer* p, uint8_t player_id) {
    send_bytes(p, ID_PLAYER_LEFT, peer_bytes{}.u8(player_id));
}

void peer_send_intel_pickup(test_peer* p, uint8_t player_id) {
    send_bytes(p, ID_INTEL_PICKUP, peer_bytes{}.u8(player_id));
}

void peer_send_intel_drop(test_peer* p, uint8_t player_id, const float pos[3]) {
    send_bytes(p, ID_INTEL_DROP, peer_bytes{}.u8(player_id).vec(pos));
}

void peer_send_intel_capture(test_peer* p, uint8_t player_id, bool winning) {
    send_bytes(p, ID_INTEL_CAPTURE, peer_bytes{}.u8(player_id).u8(winning ? 1 : 0));
}

void peer_send_territory_capture(test_peer* p, uint8_t territory, bool winning, uint8_t team) {
    send_bytes(p, ID_TERRITORY_CAPTURE, peer_bytes{}.u8(territory).u8(winning ? 1 : 0).u8(team));
}

// The signed rate travels as its two's complement byte, so -2 is sent as 0xFE.
void peer_send_progress_bar(test_peer* p, uint8_t territory, uint8_t team, int8_t rate, float progress) {
    send_bytes(p, ID_PROGRESS_BAR, peer_bytes{}.u8(territory).u8(team).u8(static_cast<uint8_t>(rate)).f32(progress));
}

void peer_send_move_object(test_peer* p, uint8_t object, uint8_t team, const float pos[3]) {
    send_bytes(p, ID_MOVE_OBJECT, peer_bytes{}.u8(object).u8(team).vec(pos));
}

namespace {

// Appends to the caller's buffer and returns the same reference, so a call can be passed straight
// to send_bytes. Negative coordinates keep their bit pattern: -1 becomes four FF bytes.
peer_bytes& block(peer_bytes& b, const int32_t v[3]) {
    for (int i = 0; i < 3; i++)
        b.u32(static_cast<uint32_t>(v[i]));
    return b;
}

}  // namespace

void peer_send_block_action(test_peer* p, uint8_t player_id, uint8_t action, int32_t x, int32_t y, int32_t z) {
    const int32_t v[3] = {x, y, z};
    peer_bytes b;
    b.u8(player_id).u8(action);
    send_bytes(p, ID_BLOCK_ACTION, block(b, v));
}

// The start must be appended before the end, and the second call both completes the buffer and
// passes it on.
void peer_send_block_line(test_peer* p, uint8_t player_id, const int32_t start[3], const int32_t end[3]) {
    peer_bytes b;
    b.u8(player_id);
    block(b, start);
    send_bytes(p, ID_BLOCK_LINE, block(b, end));
}

void peer_send_position(test_peer* p, const float pos[3]) {
    send_bytes(p, ID_POSITION, peer_bytes{}.vec(pos));
}

void peer_send_orientation(test_peer* p, const float dir[3]) {
    send_bytes(p, ID_ORIENTATION, peer_bytes{}.vec(dir));
}

void peer_send_input(test_peer* p, uint8_t player_id, uint8_t keys) {
    send_bytes(p, ID_INPUT, peer_bytes{}.u8(player_id).u8(keys));
}

void peer_send_weapon_input(test_peer* p, uint8_t player_id, uint8_t input) {
    send_bytes(p, ID_WEAPON_INPUT, peer_bytes{}.u8(player_id).u8(input));
}

void peer_send_set_hp(test_peer* p, uint8_t health, uint8_t damage_type, const float source[3]) {
    send_bytes(p, ID_SET_HP, peer_bytes{}.u8(health).u8(damage_type).vec(source));
}

void peer_send_grenade(test_peer* p, uint8_t player_id, float fuse, const float pos[3], const float velocity[3]) {
    send_bytes(p, ID_GRENADE, peer_bytes{}.u8(player_id).f32(fuse).vec(pos).vec(velocity));
}

void peer_send_set_tool(test_peer* p, uint8_t player_id, uint8_t tool) {
    send_bytes(p, ID_SET_TOOL, peer_bytes{}.u8(player_id).u8(tool));
}

void peer_send_set_color(test_peer* p, uint8_t player_id, const uint8_t bgr[3]) {
    send_bytes(p, ID_SET_COLOR, peer_bytes{}.u8(player_id).u8(bgr[0]).u8(bgr[1]).u8(bgr[2]));
}

void peer_send_restock(test_peer* p, uint8_t player_id) {
    send_bytes(p, ID_RESTOCK, peer_bytes{}.u8(player_id));
}

// A zero byte precedes the colour, so the payload has 4 bytes rather than 3.
void peer_send_fog_color(test_peer* p, const uint8_t bgr[3]) {
    send_bytes(p, ID_FOG_COLOR, peer_bytes{}.u8(0).u8(bgr[0]).u8(bgr[1]).u8(bgr[2]));
}

void peer_send_weapon_reload(test_peer* p, uint8_t player_id, uint8_t ammo, uint8_t reserve) {
    send_bytes(p, ID_WEAPON_RELOAD, peer_bytes{}.u8(player_id).u8(ammo).u8(reserve));
}

void peer_send_change_weapon(test_peer* p, uint8_t player_id, uint8_t weapon) {
    send_bytes(p, ID_CHANGE_WEAPON, peer_bytes{}.u8(player_id).u8(weapon));
}

// The payload is 11 bytes: a leading zero, six single-byte fields and the 32-bit score.
void peer_send_player_properties(test_peer* p, uint8_t player_id, uint8_t health, uint8_t blocks, uint8_t grenades,
                                 uint8_t ammo, uint8_t reserve, uint32_t score) {
    peer_bytes b;
    b.u8(0).u8(player_id).u8(health).u8(blocks).u8(grenades).u8(ammo).u8(reserve).u32(score);
    send_bytes(p, ID_PLAYER_PROPERTIES, b);
}

// Plays the server's side of a join: the optional exchanges, each waiting for the client's answer,
// then the map and the game state. It returns false as soon as an answer is missing, and the later
// steps are then not sent.
bool peer_run_join(test_peer* p, std::span<const uint8_t> vxl, const peer_join_script& s) {
    // Taken before anything is sent, so replies left from an earlier join on the same server do
    // not satisfy the waits below.
    size_t from = peer_packets(p).size();
    if (s.handshake) {
        const uint8_t challenge[] = {0x47, 0x48, 0x01, 0x02};
        peer_send_handshake(p, challenge);
        if (!peer_wait_packet(p, ID_HANDSHAKE_RETURN, s.timeout, nullptr, from))
            return false;
    }
    if (s.version) {
        peer_send_version_get(p);
        if (!peer_wait_packet(p, ID_VERSION_SEND, s.timeout, nullptr, from))
            return false;
    }
    if (s.extensions) {
        const peer_extension list[] = {{0x00, 1}, {0xC0, 1}};
        peer_send_ext_info(p, list);
        // The client answers with the same packet id. Only packets from the client are recorded,
        // so the list sent above cannot match.
        if (!peer_wait_packet(p, ID_EXT_INFO, s.timeout, nullptr, from))
            return false;
    }
    // The map goes out completely before the state. Both are on the same ordered channel, so the
    // client receives them in this order.
    peer_send_map(p, vxl, s.map);
    if (s.tc)
        peer_send_state_tc(p, s.state, s.territories);
    else
        peer_send_state_ctf(p, s.state, s.ctf);
    // Success means that the whole script was handed to ENet in time; the client may still be
    // loading the map. Tests that need its answer have to wait for a packet from it.
    return peer_wait_sent(p, s.timeout);
}
