/*
 * Runs the server's network side on one ENet host and turns what arrives into calls on the game.
 * server_net_open creates the host and, on a loopback address, tries to add a second socket for
 * discovery; server_net_service then hands connects, packets and disconnects to the game's
 * handlers, and server_net_close takes both down. Each accepted peer's data field carries its
 * client slot plus one, which ties ENet's events to s.clients. Discovery queries need no
 * connection: the intercept callback and the second socket both answer them through
 * server_net_ping_answer.
 */
#include "server_net.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/file.h"
#include "base/log.h"
#include "server.h"

namespace {

// ENet's intercept callback has no user pointer: the one host of the process answers for
// the one server state.
server_state* intercept_owner = nullptr;

// Nothing a client sends legitimately comes near this; map pieces going out are 8 KiB.
constexpr size_t MAX_PACKET = 16384;
// How much a peer may have waiting to be reassembled before ENet drops it.
constexpr size_t MAX_WAITING = 65536;
constexpr char HELLO[] = "HELLO";
constexpr char HELLO_LAN[] = "HELLOLAN";
constexpr char LOOPBACK_BROADCAST[] = "127.255.255.255";

// ENet calls this for each datagram before reading it as its own protocol. Returning 1 marks it as
// dealt with; 0 passes it on, as ordinary game traffic needs.
int intercept(ENetHost* host, ENetEvent*) {
    if (!intercept_owner)
        return 0;
    const std::span<const uint8_t> datagram(host->receivedData, host->receivedDataLength);
    const std::vector<uint8_t> answer = server_net_ping_answer(*intercept_owner, datagram);
    if (answer.empty())
        return 0;
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(answer.data());
    buffer.dataLength = answer.size();
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    return 1;
}

// A null data field gives -1, no slot; client 0 is stored as 1 to differ from null.
int slot_of(const ENetPeer* peer) {
    return static_cast<int>(reinterpret_cast<intptr_t>(peer->data)) - 1;
}

// A server on loopback hears the browser's discovery, which goes to the loopback broadcast
// address, on a socket of its own bound there; it answers from the game socket so that the
// browser lists the game's own address.
void open_discovery(server_state& s, const ENetAddress& bound) {
    // The host is in network byte order, so it is swapped before the first octet is taken:
    // 0x7F000001 shifted right by 24 leaves 127.
    if (ENET_NET_TO_HOST_32(bound.host) >> 24 != 127)
        return;
    ENetAddress broadcast{};
    enet_address_set_host_ip(&broadcast, LOOPBACK_BROADCAST);
    if (broadcast.host == bound.host)
        return;
    broadcast.port = s.host->address.port;
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (sock == ENET_SOCKET_NULL)
        return;
    file_close_on_exec(sock);
    enet_socket_set_option(sock, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(sock, ENET_SOCKOPT_REUSEADDR, 1);
    if (enet_socket_bind(sock, &broadcast) != 0) {
        log_warn("local discovery is not available on port %u", broadcast.port);
        enet_socket_destroy(sock);
        return;
    }
    s.discovery = static_cast<int>(sock);
}

void poll_discovery(server_state& s) {
    if (s.discovery < 0)
        return;
    // Recognised queries are 5 or 8 bytes long, so a small buffer will do. The socket does not
    // block: with nothing waiting the length is 0 and the loop ends.
    uint8_t buffer[64];
    for (int n = 0; n < 16; n++) {  // a burst is answered over the next few services
        ENetBuffer in{buffer, sizeof buffer};
        ENetAddress from{};
        const int length = enet_socket_receive(static_cast<ENetSocket>(s.discovery), &from, &in, 1);
        if (length <= 0)
            return;
        const std::vector<uint8_t> answer =
            server_net_ping_answer(s, std::span<const uint8_t>(buffer, static_cast<size_t>(length)));
        if (answer.empty())
            continue;
        ENetBuffer out{const_cast<uint8_t*>(answer.data()), answer.size()};
        enet_socket_send(s.host->socket, &from, &out, 1);
    }
}

}  // namespace

double server_net_now() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> server_net_ping_answer(const server_state& s, std::span<const uint8_t> datagram) {
    // The size is tested first, which keeps the comparison inside the datagram and the longer
    // query from passing as the shorter.
    if (datagram.size() == 5 && std::memcmp(datagram.data(), HELLO, 5) == 0)
        return {'H', 'I', 0};
    if (datagram.size() == 8 && std::memcmp(datagram.data(), HELLO_LAN, 8) == 0) {
        const std::string reply = server_discovery_reply(s);
        return std::vector<uint8_t>(reply.begin(), reply.end());
    }
    return {};
}

bool server_net_open(server_state& s, std::string& error) {
    static bool initialised = false;
    if (!initialised) {
        if (enet_initialize() != 0) {
            error = "the network layer cannot start";
            return false;
        }
        initialised = true;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, s.options.bind.c_str()) != 0) {
        error = "bad bind address " + s.options.bind;
        return false;
    }
    address.port = s.options.port;
    // A few peers beyond the limit, so a client of a full server is told so.
    s.host = enet_host_create(&address, static_cast<size_t>(s.options.max_players) + 4, 1, 0, 0);
    if (!s.host) {
        error = "cannot listen on " + s.options.bind + " port " + std::to_string(s.options.port);
        return false;
    }
    file_close_on_exec(s.host->socket);
    enet_host_compress_with_range_coder(s.host);
    s.host->maximumPacketSize = MAX_PACKET;
    s.host->maximumWaitingData = MAX_WAITING;
    s.host->intercept = intercept;
    // The callback reads s through this pointer, so s must outlive the host, until
    // server_net_close clears it.
    intercept_owner = &s;
    open_discovery(s, address);
    return true;
}

void server_net_close(server_state& s) {
    if (!s.host)
        return;
    // These disconnects raise no event, so server_client_leave does not run for the peers.
    for (size_t i = 0; i < s.host->peerCount; i++)
        if (s.host->peers[i].state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_now(&s.host->peers[i], 5);  // "Server shutdown"
    enet_host_flush(s.host);
    enet_host_destroy(s.host);
    if (s.discovery >= 0)
        enet_socket_destroy(static_cast<ENetSocket>(s.discovery));
    s.discovery = -1;
    s.host = nullptr;
    if (intercept_owner == &s)
        intercept_owner = nullptr;
}

uint16_t server_net_port(const server_state& s) {
    return s.host ? s.host->address.port : 0;
}

void server_net_service(server_state& s, uint32_t timeout_ms) {
    if (!s.host)
        return;
    poll_discovery(s);
    ENetEvent event;
    // Only this call may block; the events left over are drained by enet_host_check_events, which
    // does not wait.
    int result = enet_host_service(s.host, &event, timeout_ms);
    while (result > 0) {
        // Brings the game clock up to the event, so handlers do not work with the last step's
        // time; the max keeps it from running back.
        s.now = std::max(s.now, server_net_now());
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            uint32_t refuse = 2;  // "Connection limit"
            const uint32_t address = event.peer->address.host;
            const int id =
                server_address_has_room(s, address) ? server_client_connect(s, event.peer, event.data, refuse) : -1;
            if (id >= 0)
                s.clients[id].address = address;
            if (id < 0) {
                log_info("refusing a connection (code %u)", refuse);
                enet_peer_disconnect_later(event.peer, refuse);
                // Without a slot, later packets and the disconnect event of a refused peer never
                // reach the game.
                event.peer->data = nullptr;
            } else {
                event.peer->data = reinterpret_cast<void*>(static_cast<intptr_t>(id + 1));
            }
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (slot_of(event.peer) >= 0)
                server_receive(s, slot_of(event.peer),
                               std::span<const uint8_t>(event.packet->data, event.packet->dataLength));
            // The event hands over the packet, so it is freed even when the peer has no slot; the
            // span given to server_receive ends here.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (slot_of(event.peer) >= 0)
                server_client_leave(s, slot_of(event.peer));
            event.peer->data = nullptr;
            break;
        default: break;
        }
        result = enet_host_check_events(s.host, &event);
    }
}

void server_net_flush(server_state& s) {
    if (s.host)
        enet_host_flush(s.host);
}

// A message is one id byte and the payload, so 8192 bytes make a packet of 8193. All go reliably
// on channel 0, the only one opened, and so arrive in order.
void server_net_transmit(ENetPeer* peer, uint8_t id, const std::vector<uint8_t>& payload) {
    ENetPacket* packet = enet_packet_create(nullptr, payload.size() + 1, ENET_PACKET_FLAG_RELIABLE);
    if (!packet)
        return;
    packet->data[0] = id;
    if (!payload.empty())
        std::memcpy(packet->data + 1, payload.data(), payload.size());
    // ENet owns the packet once it is queued; after a failed send it is still ours to free.
    if (enet_peer_send(peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

// Lets queued messages go out first, so a last one can still reach the client.
void server_net_disconnect(ENetPeer* peer, uint32_t code) {
    enet_peer_disconnect_later(peer, code);
}

// Discards what is queued, unlike server_net_disconnect; for a connected peer the disconnect event
// still follows and frees the slot.
void server_net_drop(ENetPeer* peer, uint32_t code) {
    enet_peer_disconnect(peer, code);
}

// Cuts the peer off at once with no event to follow, so the service loop will not call
// server_client_leave for it.
void server_net_release(ENetPeer* peer, uint32_t code) {
    peer->data = nullptr;
    enet_peer_disconnect_now(peer, code);
}

// Counts queued protocol commands, not bytes, by walking the list, so the cost grows with its
// length.
size_t server_net_backlog(ENetPeer* peer) {
    return enet_list_size(&peer->outgoingCommands);
}
