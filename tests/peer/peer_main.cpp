// gravelhorn_test_peer: serves one VXL map on 127.0.0.1 so the client can be tried by hand.
// Every client that connects gets the join sequence and the map; its join request is
// answered with a spawn, its chat, block actions and block lines are echoed back as a
// server would, and every packet it sends is printed. With --crowd N, N other players stand
// in rows in front of the spawn, facing it (the frame-rate benchmark of drawn players).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer.h"

namespace {

volatile std::sig_atomic_t stopping = 0;

void on_signal(int) {
    stopping = 1;
}

void usage() {
    fprintf(
        stderr,
        "usage: gravelhorn_test_peer [--port N] [--short] [--tc] [--refuse-v3] [--no-handshake] [--crowd N] MAP.vxl\n"
        "  --port N        listen on port N (default 32887)\n"
        "  --short         announce the map with the short map start (no CRC, no cache)\n"
        "  --tc            territory control instead of capture the flag\n"
        "  --refuse-v3     refuse protocol version 3, so the client falls back to 4\n"
        "  --no-handshake  skip the handshake, version and extension requests\n"
        "  --crowd N       N other players (at most 31) standing in front of the spawn\n");
}

int crowd = 0;

// The crowd: players 1..crowd in both teams with every gun, in rows of eight from 6 to 15
// blocks ahead of the spawn (the first team looks along +x), facing back at it. Sent once
// the client has its own player, in the world-update form of the connection's version.
void send_crowd(test_peer* peer, uint8_t local_id, uint32_t version, const float spawn[3]) {
    std::vector<peer_world_entry> entries;
    if (version == 3)  // entries by position: the slots before the crowd's stay where they are
        entries.push_back({0, {spawn[0], spawn[1], spawn[2]}, {1, 0, 0}});
    for (int i = 0, id = 0; i < crowd; i++) {
        if (++id == local_id)
            id++;
        peer_player pl;
        pl.id = static_cast<uint8_t>(id);
        pl.team = static_cast<uint8_t>(i % 2);
        pl.weapon = static_cast<uint8_t>(i % 3);
        pl.name = "Crowd" + std::to_string(id);
        peer_send_existing_player(peer, pl);
        const float pos[3] = {spawn[0] + 6 + 3 * static_cast<float>(i / 8),
                              spawn[1] - 5.25f + 1.5f * static_cast<float>(i % 8), spawn[2]};
        if (version == 3)
            while (entries.size() < static_cast<size_t>(id))
                entries.push_back({static_cast<uint8_t>(entries.size()), {0, 0, 0}, {1, 0, 0}});
        entries.push_back({static_cast<uint8_t>(id), {pos[0], pos[1], pos[2]}, {-1, 0, 0}});
    }
    peer_send_world_update(peer, entries, version != 3);
}

void answer(test_peer* peer, const peer_packet& pk) {
    peer_reader r{pk.payload};
    switch (pk.id) {
    case 9: {  // join request: spawn the player above the middle of the map
        peer_player pl;
        pl.id = r.u8();
        pl.team = r.u8();
        pl.weapon = r.u8();
        r.u8();
        r.u32();
        r.u8();
        r.u8();
        r.u8();
        pl.name = r.text();
        if (!r.ok)
            return;
        const float spawn[3] = {256.0f, 256.0f, 2.0f};
        peer_send_create_player(peer, pl, spawn);
        printf("  spawned %s (id %u, team %u, weapon %u)\n", pl.name.c_str(), pl.id, pl.team, pl.weapon);
        if (crowd > 0) {
            const std::vector<peer_connection> connections = peer_connections(peer);
            send_crowd(peer, pl.id, connections.empty() ? 3 : connections.back().version, spawn);
            printf("  a crowd of %d players stands in front\n", crowd);
        }
        break;
    }
    case 17: {  // chat: everyone sees it, the sender too
        uint8_t id = r.u8();
        uint8_t type = r.u8();
        std::string text = r.text();
        if (r.ok) {
            peer_send_chat(peer, id, type, text);
            printf("  chat from %u: %s\n", id, text.c_str());
        }
        break;
    }
    case 13:  // block action and block line: the server confirms them unchanged
    case 14: peer_send(peer, pk.id, pk.payload); break;
    default: break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    peer_options options;
    options.port = 32887;
    peer_join_script script;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--port") && i + 1 < argc)
            options.port = static_cast<uint16_t>(atoi(argv[++i]));
        else if (!strcmp(argv[i], "--short"))
            script.map.long_form = false;
        else if (!strcmp(argv[i], "--tc"))
            script.tc = true;
        else if (!strcmp(argv[i], "--refuse-v3"))
            options.accept_version_3 = false;
        else if (!strcmp(argv[i], "--crowd") && i + 1 < argc)
            crowd = std::clamp(atoi(argv[++i]), 0, 31);
        else if (!strcmp(argv[i], "--no-handshake"))
            script.handshake = script.version = script.extensions = false;
        else if (argv[i][0] == '-' || path) {
            usage();
            return 2;
        } else
            path = argv[i];
    }
    if (!path) {
        usage();
        return 2;
    }
    std::vector<uint8_t> vxl;
    if (!peer_read_file(path, vxl)) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    if (script.tc) {
        script.territories.count = 4;
        for (int i = 0; i < 4; i++)
            script.territories.territories[i] = {{64.0f + 128.0f * i, 256.0f, 40.0f},
                                                 static_cast<uint8_t>(i < 2 ? 0 : 1)};
    }
    test_peer* peer = peer_start(options);
    if (!peer) {
        fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    printf("serving %s (%zu bytes) on 127.0.0.1:%u; connect with aos://16777343:%u\n", path, vxl.size(),
           peer_port(peer), peer_port(peer));
    fflush(stdout);

    size_t seen = 0;
    size_t served = 0;
    while (!stopping) {
        peer_wait_count(peer, seen + 1, 0.1);
        std::vector<peer_connection> connections = peer_connections(peer);
        if (connections.size() > served) {
            for (size_t i = served; i < connections.size(); i++)
                printf("client connected with protocol version %u: %s\n", connections[i].version,
                       connections[i].accepted ? "accepted" : "refused");
            served = connections.size();
            if (connections.back().accepted) {
                bool ok = peer_run_join(peer, vxl, script);
                printf("join sequence %s\n", ok ? "sent" : "stopped: the client did not answer");
            }
        }
        for (const peer_packet& pk : peer_packets(peer, seen)) {
            printf("%9.3f  id %3u  %zu bytes\n", pk.time, pk.id, pk.payload.size());
            answer(peer, pk);
            seen++;
        }
        fflush(stdout);
    }
    peer_stop(peer);
    return 0;
}
