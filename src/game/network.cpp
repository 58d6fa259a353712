// Connection, dispatch, traffic statistics and the local player's state sends.
#include "game/network.h"
#include "base/file.h"
#include "game/match.h"

#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/log.h"
#include "game/demo.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "base/address.h"
#include "net/packets.h"

namespace {

// Null until network_init; renew_host later swaps in a new one for a connection attempt.
ENetHost* host = nullptr;
// Points into memory owned by `host`, so it must be cleared whenever that host is destroyed. Null
// means no server to send to.
ENetPeer* peer = nullptr;
bool warned_malformed[256] = {};

// Built once per packet; ENet copies it.
std::vector<uint8_t> send_buffer;

// The default network_transmit. Without a peer the packet is dropped silently, which also covers
// sends made after the server has ended the connection.
void enet_transmit(const uint8_t* packet, size_t length) {
    if (!peer)
        return;
    ENetPacket* p = enet_packet_create(packet, length, ENET_PACKET_FLAG_RELIABLE);
    if (!p)
        FATAL_ALLOC("network_send");
    // ENet takes ownership of the packet only when queuing succeeds; after a failure it is still
    // ours to free.
    if (enet_peer_send(peer, 0, p) < 0)
        enet_packet_destroy(p);
}

// A steady clock, so changing the system time cannot stretch or cut short the one-second wait in
// network_connect.
double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_briefly() {
    // 1,000,000 ns is 1 ms.
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
}

}  // namespace

network_connection connection;
void (*network_transmit)(const uint8_t* packet, size_t length) = enet_transmit;

void network_warn_malformed(uint8_t id, size_t length) {
    if (warned_malformed[id])
        return;
    warned_malformed[id] = true;
    log_warn("Malformed packet id %i, length: %i (further ones are dropped silently)", id, static_cast<int>(length));
}

void network_forget_warnings() {
    memset(warned_malformed, 0, sizeof warned_malformed);
}

namespace {

ENetHost* create_host() {
    ENetHost* h = enet_host_create(nullptr, 1, 1, 0, 0);
    if (h) {
        file_close_on_exec(h->socket);
        // ENet can only unpack compressed datagrams with a matching compressor, so this has to
        // agree with what the server uses.
        enet_host_compress_with_range_coder(h);
    }
    return h;
}

// Every attempt gets a host of its own, made while the old one still holds its port. A
// server that refused us keeps repeating its refusal until it hears our acknowledgement;
// on the old port a late repeat would land in the reused peer slot (ENet cannot tell the
// sessions apart while the new one is still connecting) and end the next attempt too.
// On a new port it reaches nobody.
bool renew_host() {
    // On failure the old host and peer are left as they were, because nothing is destroyed until
    // the new host exists.
    ENetHost* fresh = create_host();
    if (!fresh) {
        log_error("Could not create the network host");
        return false;
    }
    if (host)
        enet_host_destroy(host);
    host = fresh;
    // The old peer lived inside the host just destroyed.
    peer = nullptr;
    return true;
}

}  // namespace

void network_init() {
    if (enet_initialize() != 0)
        FATAL("Could not initialize ENet");
    host = create_host();
    if (!host)
        FATAL("Could not create the network host");
}

const char* network_reason_text(uint32_t data) {
    static const char* const reasons[20] = {
        "Banned",  "Connection limit", "Wrong protocol", "Server full", "Server shutdown", "Unknown",      "Unknown",
        "Unknown", "Unknown",          "Kicked",         "Unknown",     "Unknown",         "Unknown",      "Unknown",
        "Unknown", "Unknown",          "Unknown",        "Unknown",     "Unknown",         "Invalid name",
    };
    // Values 1 to 20 map to entries 0 to 19: 10 gives reasons[9], "Kicked", and 20 gives "Invalid
    // name". 0 and anything above 20 fall back to "Unknown".
    return data >= 1 && data <= 20 ? reasons[data - 1] : "Unknown";
}

// The text is parsed before anything else happens, so a bad address leaves a running connection
// untouched.
bool network_connect_address(const char* address, network_drop_handler on_drop) {
    network_address parsed;
    if (!address || !network_parse_any_address(address, parsed))
        return false;
    log_info("Connecting to %s at port %i", parsed.host, parsed.port);
    if (connection.connected)
        network_disconnect();
    // The second attempt runs only when the first returned false.
    if (network_connect(parsed.host, parsed.port, 3, on_drop) || network_connect(parsed.host, parsed.port, 4, on_drop))
        return true;
    // A refusal leaves `connected` at 1, since network_update keeps the record as it was, so it is
    // cleared here once both attempts have failed.
    connection.connected = 0;
    return false;
}

bool network_connect(const char* host_text, int port, int version, network_drop_handler on_drop) {
    if (!host)
        return false;
    ENetAddress address;
    // Resolved before renew_host, so a failed lookup costs neither the old host nor the current
    // record.
    if (enet_address_set_host(&address, host_text) != 0) {
        // Shown like any other server that does not answer.
        log_error("Could not resolve %s", host_text);
        message_centre_set("No response", COLOR_RED, 3.0f);
        return false;
    }
    address.port = static_cast<enet_uint16>(port);
    if (!renew_host())
        return false;
    // The protocol version travels as the connect request's data value. This call only starts the
    // handshake; the service call below carries it out.
    peer = enet_host_connect(host, &address, 1, static_cast<enet_uint32>(version));

    // Runs before the new host is first serviced, so packets of this connection land in a fresh
    // record and match. It also clears `connected`, which therefore has to be set after it.
    network_reset_connection();
    if (!peer)
        return false;

    ENetEvent event;
    if (enet_host_service(host, &event, 2500) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
        connection.received = 0;
        // Must be set before the loop below, because network_update does nothing while this is 0.
        connection.connected = 1;
        connection.sent = {};
        // A server that refuses the version does so within the first second.
        double t0 = seconds_now();
        while (true) {
            if (seconds_now() - t0 >= 1.0)
                return true;
            // This is the full per-frame service, so packets arriving in this second are already
            // dispatched to their handlers before the connect returns.
            if (!network_update()) {
                if (on_drop)
                    on_drop(connection.drop_data);
                if (peer)
                    enet_peer_reset(peer);
                peer = nullptr;
                return false;
            }
            sleep_briefly();
        }
    }
    message_centre_set("No response", COLOR_RED, 3.0f);
    // Drops the peer locally without notifying the other side.
    enet_peer_reset(peer);
    peer = nullptr;
    return false;
}

void network_reset_connection() {
    demo_record_end();
    connection = {};
    match_next_map(match);
}

// Clears only the two flags and the peer; the statistics, transfer and match stay until
// network_reset_connection. With `connected` at 0, network_send ignores further sends while this
// waits.
void network_disconnect() {
    if (!connection.connected)
        return;
    connection.connected = 0;
    connection.logged_in = 0;
    if (!peer)
        return;
    enet_peer_disconnect(peer, 0);
    ENetEvent event;
    while (true) {
        // Timeout or error: no confirmation came, so the peer is dropped on our side alone.
        if (enet_host_service(host, &event, 3000) <= 0) {
            enet_peer_reset(peer);
            break;
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
        // Packets still arriving are freed without being dispatched, so they no longer change the
        // match.
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
    }
    peer = nullptr;
}

void network_rotate_history(double now, int ping) {
    if (now - connection.last_rotation < 1.0f)
        return;
    // Samples 0 to 38 move to 1 to 39 and the oldest falls out. The ranges overlap, hence memmove.
    memmove(connection.history + 1, connection.history, sizeof(network_sample) * (NETWORK_HISTORY - 1));
    connection.history[0] = {0, 0, ping};
    // Set to `now` rather than advanced by one second, so a 5-second pause causes one shift, not
    // five.
    connection.last_rotation = now;
}

void network_dispatch(const uint8_t* packet, size_t length) {
    connection.history[0].incoming += static_cast<int>(length);
    if (length == 0) {
        // Servers never send one; there is no id to dispatch on.
        log_warn("Empty packet ignored");
        return;
    }
    uint8_t id = packet[0];
    // Ids without a handler hold null here. Such packets are logged, yet still counted and passed
    // to the demo recorder below.
    if (network_handlers[id]) {
        log_debug("Packet id %i", id);
        network_handlers[id](match, packet + 1, length - 1);
    } else {
        log_error("Invalid packet id %i, length: %i", id, static_cast<int>(length - 1));
    }
    connection.received++;
    demo_record_packet(packet, length);
}

int network_update() {
    if (connection.connected) {
        // Shifted before the events are read, so bytes received in this call count towards the new
        // second.
        network_rotate_history(game_now(), peer ? static_cast<int>(peer->roundTripTime) : 0);
        ENetEvent event;
        // A timeout of 0 takes what is pending without blocking. `connected` is tested again
        // before each event, so a handler that clears it stops the loop.
        while (connection.connected && host && enet_host_service(host, &event, 0) > 0) {
            switch (event.type) {
            case ENET_EVENT_TYPE_DISCONNECT:
                if (event.peer)
                    event.peer->data = nullptr;
                // `connected` stays 1 here; `dropped` and the return value tell the caller.
                peer = nullptr;
                connection.dropped = true;
                connection.drop_data = event.data;
                return 0;
            case ENET_EVENT_TYPE_RECEIVE:
                network_dispatch(event.packet->data, event.packet->dataLength);
                // The payload pointer given to the handler dies here, so handlers must copy
                // whatever they keep.
                enet_packet_destroy(event.packet);
                break;
            default: break;
            }
        }
        // Tested again because the packets just handled may have changed either flag.
        if (connection.connected && connection.logged_in) {
            const Player& p = local_player();
            if (p.team != TEAM_SPECTATOR && p.alive)
                network_send_local_state(game_now());
        }
    }
    return 1;
}

void network_send(int id, const void* payload, size_t length) {
    if (!connection.connected)
        return;
    // The extra byte is the id: a 3-byte payload counts as 4.
    connection.history[0].outgoing += static_cast<int>(length + 1);
    send_buffer.resize(length + 1);
    send_buffer[0] = static_cast<uint8_t>(id);
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (length)
        memcpy(send_buffer.data() + 1, payload, length);
    if (network_transmit)
        network_transmit(send_buffer.data(), send_buffer.size());
}

void network_send_chat(int type, const char* text) {
    if (!connection.connected || !text)
        return;
    PacketChatMessage chat;
    chat.player_id = static_cast<uint8_t>(match.local_player_id);
    chat.chat_type = static_cast<uint8_t>(type);
    // Text longer than the field is cut, and the result is still null-terminated.
    snprintf(chat.text, sizeof chat.text, "%s", text);
    network_send_record(PACKET_CHAT_MESSAGE, chat, write_PacketChatMessage);
}

void network_send_local_state(double now) {
    const Player& p = local_player();
    const uint8_t id = static_cast<uint8_t>(match.local_player_id);

    if (p.input_keys != connection.sent.keys) {
        connection.sent.keys = p.input_keys;
        network_send_record(PACKET_INPUT_DATA, PacketInputData{id, p.input_keys}, write_PacketInputData);
    }
    // While sprinting the fire buttons are not compared at all, so a change made meanwhile
    // goes out once sprinting stops.
    if (!(p.input_keys & INPUT_SPRINT))
        network_send_weapon_input(p.fire_input);
    if (p.tool != connection.sent.tool) {
        connection.sent.tool = p.tool;
        network_send_record(PACKET_SET_TOOL, PacketSetTool{id, p.tool}, write_PacketSetTool);
    }
    // `pos_time` moves only when a position is sent, so a player who stood still for longer than a
    // second sends as soon as he has moved far enough.
    if (now - connection.sent.pos_time > 1.0f) {
        float dx = p.pos[0] - connection.sent.pos[0], dy = p.pos[1] - connection.sent.pos[1], dz = p.pos[2] - connection.sent.pos[2];
        // Squared distance, so the threshold is 0.1 units: a move of 0.08 on two axes gives 0.0128
        // and is sent, 0.05 on two gives 0.005 and is not.
        if (dx * dx + dy * dy + dz * dz > 0.01f) {
            PacketPositionData packet;
            packet_position_from_world(p.pos, packet.pos);
            network_send_record(PACKET_POSITION_DATA, packet, write_PacketPositionData);
            memcpy(connection.sent.pos, p.pos, sizeof connection.sent.pos);
            connection.sent.pos_time = now;
        }
    }
    // 1/120 of a second, which caps this rule at about 120 sends a second.
    if (now - connection.sent.orientation_time > 0.008333334f) {
        float dot = p.orientation[0] * connection.sent.orientation[0] + p.orientation[1] * connection.sent.orientation[1] +
                    p.orientation[2] * connection.sent.orientation[2];
        // Rounding can push the dot product of two unit vectors just past 1.
        dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
        // About half a degree. Without the clamp above, acosf could return NaN, this test would
        // fail and the turn would go unsent. In a fresh record the stored vector is zero, so the
        // angle comes out as 90 degrees and the first orientation goes out.
        if (acosf(dot) > 0.008726389f)
            network_send_orientation(p.orientation, now);
    }
}

void network_send_weapon_input(uint8_t fire) {
    // Masked before comparing, so a change in other bits does not count as a change.
    fire &= FIRE_PRIMARY | FIRE_SECONDARY;
    if (fire == connection.sent.fire)
        return;
    connection.sent.fire = fire;
    const uint8_t id = static_cast<uint8_t>(match.local_player_id);
    network_send_record(PACKET_WEAPON_INPUT, PacketWeaponInput{id, fire}, write_PacketWeaponInput);
}

void network_send_orientation(const float orientation[3], double now) {
    PacketOrientationData packet;
    packet_vector_from_world(orientation, packet.dir);
    network_send_record(PACKET_ORIENTATION_DATA, packet, write_PacketOrientationData);
    // Keeps the world vector, not the packed one, because the per-frame rule compares against
    // world orientation. Storing the time as well makes that rule wait its interval after a shot.
    memcpy(connection.sent.orientation, orientation, sizeof connection.sent.orientation);
    connection.sent.orientation_time = now;
}
