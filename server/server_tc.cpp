/*
 * Runs the capture of territories and ends the round when one team holds them all. Each step
 * counts the living players of both teams near each territory and moves its progress when only one
 * team stands there and does not own it. The changes are broadcast as they happen: a progress bar
 * when the rate changes, a capture when progress reaches 1. All state lives in s.tc, which
 * server_tc_reset must fill before the first update and which server_tc_state copies for
 * newcomers.
 */
#include "server_tc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "game/player.h"
#include "rules/movement.h"
#include "server.h"

namespace {

constexpr uint8_t NOBODY = 2;

void send_progress(server_state& s, int index) {
    const server_territory& t = s.tc.territories[index];
    PacketProgressBar bar{static_cast<uint8_t>(index), t.capturing, t.rate, t.progress};
    std::vector<uint8_t> out;
    write_PacketProgressBar(bar, out);
    server_broadcast(s, PACKET_PROGRESS_BAR, out);
}

void send_territory(server_state& s, int index) {
    const server_territory& t = s.tc.territories[index];
    PacketMoveObject m{};
    m.object_id = static_cast<uint8_t>(index);
    m.team = t.team;
    std::memcpy(m.pos, t.pos, sizeof m.pos);
    std::vector<uint8_t> out;
    write_PacketMoveObject(m, out);
    server_broadcast(s, PACKET_MOVE_OBJECT, out);
}

bool standing_at(const server_state& s, int id, const server_territory& t) {
    float pos[3];
    packet_position_from_world(s.players[id].pos, pos);
    // Height grows downward in these coordinates, so adding moves from the player's position to
    // his feet.
    pos[2] += 2.25f;  // the feet
    const float dx = pos[0] - t.pos[0], dy = pos[1] - t.pos[1], dz = pos[2] - t.pos[2];
    return dx * dx + dy * dy + dz * dz <= SERVER_TC_RADIUS * SERVER_TC_RADIUS;
}

bool owns_all(const server_state& s, uint8_t team) {
    for (int i = 0; i < s.tc.count; i++)
        if (s.tc.territories[i].team != team)
            return false;
    return true;
}

}  // namespace

void server_tc_reset(server_state& s) {
    s.tc.count = SERVER_TC_TERRITORIES;
    for (int i = 0; i < s.tc.count; i++) {
        server_territory& t = s.tc.territories[i];
        // Puts the seven at x = 64, 128 and so on to 448, so number 3 stands at 256 and is the one
        // without an owner.
        const int32_t x = 64 + 64 * i, y = 256;
        t.pos[0] = x + 0.5f;
        t.pos[1] = y + 0.5f;
        t.pos[2] = static_cast<float>(server_ground_level(s, x, y));
        t.team = i < 3 ? 0 : i > 3 ? 1 : NOBODY;
        t.capturing = NOBODY;
        t.rate = 0;
        t.progress = 0;
    }
}

void server_tc_state(const server_state& s, PacketTcData& out) {
    out.territory_count = static_cast<uint8_t>(s.tc.count);
    for (int i = 0; i < s.tc.count; i++) {
        std::memcpy(out.territories[i].pos, s.tc.territories[i].pos, sizeof out.territories[i].pos);
        out.territories[i].team = s.tc.territories[i].team;
    }
}

void server_tc_update(server_state& s, float dt) {
    for (int i = 0; i < s.tc.count; i++) {
        server_territory& t = s.tc.territories[i];
        int present[2] = {0, 0};
        for (int id = 0; id < SERVER_SLOTS; id++)
            if (s.clients[id].stage == STAGE_PLAYING && s.players[id].alive && s.players[id].team < 2 && standing_at(s, id, t))
                present[s.players[id].team]++;
        // Only one team standing there, and not the owner: that team gains ground.
        uint8_t gaining = NOBODY;
        if (present[0] > 0 && present[1] == 0 && t.team != 0)
            gaining = 0;
        else if (present[1] > 0 && present[0] == 0 && t.team != 1)
            gaining = 1;
        // Nobody there, both teams there or only the owner: progress halts but is kept along with
        // `capturing`, so the same team can go on later from where it stopped. The halt is
        // announced once, as the rate is 0 from then on.
        if (gaining == NOBODY) {
            if (t.rate != 0) {
                t.rate = 0;
                send_progress(s, i);
            }
            continue;
        }
        const int8_t rate = static_cast<int8_t>(std::min(present[gaining], SERVER_TC_MAX_RATE));
        // Another team starts from nothing. Setting the rate to 0 makes the comparison below
        // differ, so the new bar is sent.
        if (gaining != t.capturing) {
            t.capturing = gaining;
            t.progress = 0;
            t.rate = 0;
        }
        if (rate != t.rate) {
            t.rate = rate;
            send_progress(s, i);
        }
        // One capturer needs 20 seconds, two need 10, and three or more about 6.7.
        t.progress += t.rate * 0.05f * dt;
        if (t.progress < 1)
            continue;
        t.team = gaining;
        t.capturing = NOBODY;
        t.rate = 0;
        t.progress = 0;
        // Must follow the change of owner, or this territory would still count as not held by the
        // team.
        const bool winning = owns_all(s, gaining);
        PacketTerritoryCapture c{static_cast<uint8_t>(i), static_cast<uint8_t>(winning), gaining};
        std::vector<uint8_t> out;
        write_PacketTerritoryCapture(c, out);
        server_broadcast(s, PACKET_TERRITORY_CAPTURE, out);
        if (winning) {
            log_info("team %d holds every territory and wins the round", gaining);
            server_tc_reset(s);
            for (int k = 0; k < s.tc.count; k++)
                send_territory(s, k);
            server_new_round(s);
            // The territories have just been reset for the new round, so the rest must not be
            // judged in this step.
            return;
        }
    }
}
