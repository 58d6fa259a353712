// The connection to one game server. Sends are skipped while not connected, so the same
// code serves offline map viewing.
#pragma once
#include <cstddef>
#include <cstdint>

extern int network_connected;
extern int network_logged_in;

// Parses an aos:// address and connects; false when the connection could not be made.
bool network_connect_address(const char* address);
// Sends one reliable packet on channel 0; nothing while not connected.
void network_send(int id, const void* payload, size_t length);
// Sends a chat line of the given type (0 global, 1 team) for the local player.
void network_send_chat(int type, const char* text);
