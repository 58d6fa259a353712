#include "network.h"

int network_connected = 0;
int network_logged_in = 0;

// The game-server connection arrives with the protocol client; until then every address
// fails to connect and every send is skipped, as sends are while not connected.
bool network_connect_address(const char*) {
    return false;
}

void network_send(int, const void*, size_t) {
    if (!network_connected)
        return;
}

void network_send_chat(int, const char*) {
    if (!network_connected)
        return;
}
