// Hostile servers: arbitrary bytes dispatched to the packet handlers as a stream of packets,
// on a loaded map with a pretend connection. Input: byte 0 is the local player id, then
// packets, each one length byte followed by that many bytes (id byte first). Nothing may
// crash, read out of bounds or grow without bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "world/chunk.h"
#include "world/world.h"

namespace {

void discard(const uint8_t*, size_t) {}

void setup_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    log_set_level(LOG_FATAL);
    world_init();
    // Some blocks to break, dig and blast besides the floor.
    for (int x = 250; x < 262; x++)
        for (int y = 1; y < 6; y++)
            world_set_block(x, y, 256, 0x336699u);
    network_transmit = discard;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup_once();
    network_forget_warnings();
    connection = {};
    connection.connected = 1;
    // The handlers add players, particles and grenades; each input starts with none.
    match = {};
    camera = camera_state{};
    input_reset();
    if (size == 0)
        return 0;
    match.local_player_id = data[0];
    size_t at = 1;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        // A private copy of exactly the packet, so reading past it is caught.
        std::vector<uint8_t> packet(data + at, data + at + length);
        network_dispatch(packet.empty() ? nullptr : packet.data(), packet.size());
        at += length;
    }
    network_update();
    // What the handlers listed must survive being stepped: a grenade flies and bounces by cells.
    grenades_update(1.0f / 60);
    // Nobody takes the support tests here; keep the queue from growing across inputs.
    auto& requests = world_collapse_requests();
    world_cell cell;
    while (queue_count(requests) > 0)
        queue_pop(requests, cell);
    // Nor the meshing jobs: a rebuild drops whatever is pending.
    chunk_rebuild_all();
    return 0;
}
