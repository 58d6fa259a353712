// Territory control on the practice server: the territories along the middle of the map,
// who stands at each, the capture progress shown to the players, captures and the win.
#pragma once
#include <cstdint>

#include "net/packets.h"

struct server_state;

// Standing within this distance of a territory (map coordinates, from the feet) counts.
constexpr float SERVER_TC_RADIUS = 8.0f;
constexpr int SERVER_TC_TERRITORIES = 7;
// Progress per second is rate x 0.05; the rate is the number of capturers, at most this.
constexpr int SERVER_TC_MAX_RATE = 3;

struct server_territory {
    float pos[3];       // on the ground, map coordinates
    uint8_t team;       // 0, 1, or 2 for nobody's
    uint8_t capturing;  // the team gaining it (2: none)
    int8_t rate;
    float progress;  // 0..1 toward `capturing`
};

struct server_tc {
    int count = 0;
    server_territory territories[PACKET_TERRITORY_MAX] = {};
};

// The territories at their start: the first team owns the western three, the second team the
// eastern three, the middle one is nobody's.
void server_tc_reset(server_state& s);
// One step: progress for every territory with capturers of one team only, captures, the win.
void server_tc_update(server_state& s, float dt);
// The state data's territory part.
void server_tc_state(const server_state& s, PacketTcData& out);
