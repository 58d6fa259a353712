// The practice server's network side: the ENet host on the bind address and port (range
// coder, one channel, a packet size limit), the connect, receive and disconnect events
// handed to the game, and the raw datagrams ENet lets through its intercept callback:
// "HELLO" answered with "HI" and a zero byte, "HELLOLAN" with the discovery JSON object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct server_state;
struct _ENetPeer;

// Creates the host. False with `error` when the address cannot be used or the port is taken.
bool server_net_open(server_state& s, std::string& error);
void server_net_close(server_state& s);
// The port the host is bound to (the chosen one when asked for port 0).
uint16_t server_net_port(const server_state& s);
// Services the host for up to `timeout_ms`, handing every event to the game.
void server_net_service(server_state& s, uint32_t timeout_ms);
// Seconds since the first call, the clock every game timer of the server runs on.
double server_net_now();
// Sends what is queued without waiting for the next service.
void server_net_flush(server_state& s);

// One reliable packet on channel 0.
void server_net_transmit(_ENetPeer* peer, uint8_t id, const std::vector<uint8_t>& payload);
// Disconnects once the packets queued before are delivered.
void server_net_disconnect(_ENetPeer* peer, uint32_t code);
// Disconnects at once, dropping what is queued; the disconnect event follows.
void server_net_drop(_ENetPeer* peer, uint32_t code);
// Lets go of the peer at once: it is told with one unacknowledged packet, its slot is no
// longer its own and no disconnect event follows.
void server_net_release(_ENetPeer* peer, uint32_t code);
// Packets queued for the peer that ENet has not sent yet.
size_t server_net_backlog(_ENetPeer* peer);

// The answer to a raw datagram on the game port, empty when it is not a ping or discovery.
std::vector<uint8_t> server_net_ping_answer(const server_state& s, std::span<const uint8_t> datagram);
