// Hostile clients: arbitrary bytes dispatched to the practice server as packets from two
// joined players, with time passing in between. Input: records of a selector byte and a
// length byte followed by that many bytes. A selector with bit 7 set lets (selector & 127)
// steps of 1/60 s pass (the length byte and bytes are then absent); otherwise bit 0 picks
// the client and the bytes are one packet, id byte first. Nothing may crash, read out of
// bounds or grow without bound.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/log.h"
#include "game/match.h"
#include "game/player.h"
#include "server.h"
#include "world/world.h"

namespace {

server_state& state() {
    static std::unique_ptr<server_state> s;
    if (!s) {
        log_set_level(LOG_FATAL);
        s = std::make_unique<server_state>();
        // Something to build on, dig and blast besides the floor.
        for (int x = 60; x < 90; x++)
            for (int y = 1; y < 6; y++)
                world_set_block(s->world, x, y, 256, 0x336699u);
        server_game_init(*s, server_options{});
    }
    return *s;
}

void deliver(server_state& s, int id, const std::vector<uint8_t>& packet) {
    server_receive(s, id, packet);
}

int join(server_state& s, uint8_t team) {
    uint32_t refuse = 0;
    // The download image of an earlier input serves: building a new one for every input
    // would make each run slow, and its bytes are not what is tested here.
    s.map_changed = !s.image;
    const int id = server_client_connect(s, nullptr, 4, refuse);
    if (id < 0)
        return -1;
    const uint8_t* c = s.clients[id].challenge;
    deliver(s, id, {PACKET_HANDSHAKE_RETURN, c[0], c[1], c[2], c[3]});
    deliver(s, id, {PACKET_MAP_CACHED, 1});
    server_update(s, s.now + 1.0f / 60);
    std::vector<uint8_t> join{PACKET_EXISTING_PLAYER, 0, team, 0, 2, 0, 0, 0, 0, 1, 2, 3, 'F', 'u', 'z', 0};
    deliver(s, id, join);
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server_state& s = state();
    for (int id = 0; id < SERVER_SLOTS; id++)
        server_client_leave(s, id);
    s.grenades.clear();
    const int ids[2] = {join(s, 0), join(s, 1)};
    // Both stand near the blocks, so that reach checks pass often.
    for (int i = 0; i < 2; i++) {
        if (ids[i] < 0)
            return 0;
        const float pos[3] = {70.5f + i * 4, 254.5f, 55};
        packet_position_to_world(pos, s.players[ids[i]].pos);
        std::memcpy(s.clients[ids[i]].good_pos, pos, sizeof pos);
        s.clients[ids[i]].good_time = s.now;
    }
    size_t at = 0;
    int steps = 0;
    while (at < size) {
        const uint8_t selector = data[at++];
        if (selector & 0x80) {
            for (int n = selector & 0x7F; n > 0 && steps < 2000; n--, steps++)
                server_update(s, s.now + 1.0f / 60);
            continue;
        }
        if (at >= size)
            break;
        size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        // A private copy of exactly the packet, so reading past it is caught.
        const std::vector<uint8_t> packet(data + at, data + at + length);
        at += length;
        const int id = ids[selector & 1];
        deliver(s, id, packet);
    }
    server_update(s, s.now + 1.0f / 60);
    for (server_client& c : s.clients) {
        c.outbox.clear();
        c.outbox.shrink_to_fit();
    }
    return 0;
}
