// The connection to one game server: the ENet host and its single peer, connecting (protocol
// version 3, then 4) and disconnecting, the per-frame service that dispatches every received
// packet by its first byte through `network_handlers`, the per-second traffic statistics, and
// the rules by which the local player's state is sent. Main thread only.
//
// State by lifetime: a host is made at start-up and made anew for each connection attempt;
// the flags, the statistics and the custom disconnect reason belong to one connection and
// are reset through the session at each connect and disconnect. A lost connection is
// reported to the session. Sends are skipped while not connected, so the same code serves
// offline map viewing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/map_transfer.h"

struct match_state;

// One second of traffic. Sample 0 fills during the current second; 1..39 are the previous
// seconds, newest first, so the HUD labels sample 1.
struct network_sample {
    int outgoing;  // bytes sent, id byte included
    int incoming;  // bytes received, id byte included
    int ping;      // round-trip time in milliseconds at the start of the second
};
constexpr int NETWORK_HISTORY = 40;

// What was last sent (or seen) of the local player, so only changes go out. Every send of
// these goes through network.cpp, so there is one copy of each.
struct network_sent {
    uint8_t keys;
    uint8_t fire;
    uint8_t tool;
    float pos[3];
    double pos_time;
    float orientation[3];
    double orientation_time;
};

// The connection: everything one connection to a server owns, the current map transfer
// included. Defined here and reset whole by assignment (network_reset_connection) when a
// connection starts or ends; a map start resets `transfer` and the login (session_reset_map).
struct network_connection {
    int connected = 0;
    int logged_in = 0;
    // Packets received since the last successful connect.
    int received = 0;
    // Set by a system chat line from player 255 just before the server drops us.
    char disconnect_reason[17] = {};
    network_sample history[NETWORK_HISTORY] = {};
    double last_rotation = 0;  // when the statistics last shifted
    network_sent sent = {};
    map_transfer_state transfer = {};
    // The server ended the connection: network_update returned 0 and left the record as it
    // was, with the disconnect's data value, for the session to decide what follows.
    bool dropped = false;
    uint32_t drop_data = 0;
};

extern network_connection connection;

// A received packet's handler gets the match it changes and the payload after the id byte.
using network_handler = void (*)(match_state& match, const uint8_t* payload, size_t length);
// Indexed by packet id; ids the client never receives have none. Built at compile time.
extern const std::array<network_handler, 256> network_handlers;

// Where packets leave the process. The default hands them to the ENet peer; tests install a
// recorder. Only called while connected.
extern void (*network_transmit)(const uint8_t* packet, size_t length);

// Start-up: ENet and the host (no address, 1 peer, 1 channel, range coder). A host that
// cannot be created ends the program.
void network_init();
// What the caller of a connect does when the server ends the connection during an attempt's
// first second, with the disconnect's data value (the record still as the server left it).
using network_drop_handler = void (*)(uint32_t data);
// Parses an aos:// address and connects; false when the text is no address or neither
// protocol version got a connection. A refusal of either attempt goes to `on_drop` first.
bool network_connect_address(const char* address, network_drop_handler on_drop);
// One attempt with one protocol version, on a new host (so nothing of an earlier attempt
// can reach it); blocks up to 2.5 s for the connect event and then services the connection
// for one second, so an immediate refusal counts as failure.
bool network_connect(const char* host, int port, int version, network_drop_handler on_drop);
// A connection's start or end: a fresh connection record, the transfer included, and a fresh
// match (which keeps the messages on screen, match_next_map).
void network_reset_connection();
// Orderly disconnect, waiting up to 3 s for the server to confirm. Nothing when not connected.
void network_disconnect();
// The per-frame service: statistics, dispatch of every pending packet, local-state sends.
// The block edits it applied are meshed by the main loop's chunk_flush_dirty after it.
// 0 when the server ended the connection during this call (`connection.dropped`); the
// session's update hands that on (session_on_drop).
int network_update();
// Sends one reliable packet on channel 0; nothing while not connected.
void network_send(int id, const void* payload, size_t length);
// Sends a chat line of the given type (0 global, 1 team) for the local player.
void network_send_chat(int type, const char* text);
// Lays out one packet record with its writer and sends it.
template <typename P>
void network_send_record(uint8_t id, const P& packet, void (*writer)(const P&, std::vector<uint8_t>&)) {
    std::vector<uint8_t> payload;
    writer(packet, payload);
    network_send(id, payload.data(), payload.size());
}

// ---- Parts of network_update, callable without a connection --------------------------

// One received packet (id byte first): statistics, handler or error line, counter.
void network_dispatch(const uint8_t* packet, size_t length);
// Shifts the statistics when a second has passed since the last shift.
void network_rotate_history(double now, int ping);
// The local-state send rules (input, weapon input, tool, position, orientation) at `now`.
void network_send_local_state(double now);
// The local player's fire bits (primary and secondary; the rest is dropped) when they differ
// from those last sent. The shots announce their trigger through this, so the per-frame rule
// finds it already sent.
void network_send_weapon_input(uint8_t fire);
// The local player's world orientation, whatever was sent before (a shot announces its aim),
// remembered with `now` as the last one sent.
void network_send_orientation(const float orientation[3], double now);
// Text for an ENet disconnect data value: "Banned", ..., "Unknown".
const char* network_reason_text(uint32_t data);

// Handlers read their packet through this: false (with one warning per packet id for the
// life of the process, not one per packet) when the payload does not fit the layout.
template <typename P>
bool network_read(uint8_t id, bool (*reader)(std::span<const uint8_t>, P&), const uint8_t* payload, size_t length,
                  P& out);
void network_warn_malformed(uint8_t id, size_t length);

// The malformed-packet warnings last for the process, not for a connection: one per packet
// id. Tests and fuzzing start them afresh here.
void network_forget_warnings();

template <typename P>
bool network_read(uint8_t id, bool (*reader)(std::span<const uint8_t>, P&), const uint8_t* payload, size_t length,
                  P& out) {
    if (reader(std::span<const uint8_t>(payload, length), out))
        return true;
    network_warn_malformed(id, length);
    return false;
}
