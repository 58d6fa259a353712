// Demos over a generated full game: 32 players on the hills map, ten world updates a second,
// inputs, shots, about ten block changes a second, kills and chat, the local player moving
// every frame. Measured:
//  - the recorder's cost per 60 Hz frame (every packet's record, the local player's, the
//    keyframes every 10 s), against a 16.7 ms frame; target under 2 %;
//  - the bytes of 10 minutes of that game; target under 10 MB;
//  - seeking anywhere in a 30-minute demo of it, until every chunk of the map is meshed
//    again (the seek rebuilds them all); target under 1 s.
// The handlers run as in a live game but are not counted: only the recorder's calls are.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/platform.h"
#include "game/demo.h"
#include "game/match.h"
#include "game/network.h"
#include "mapgen.h"
#include "net/demo_file.h"
#include "net/packets.h"
#include "world/chunk.h"
#include "world/world.h"

namespace {

constexpr double FRAME = 1.0 / 60;
constexpr int PLAYERS = 32;

double fake_now = 1000;

std::string bench_folder() {
    static std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/gravelhorn-bench-demo";
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

template <typename P>
std::vector<uint8_t> packet(uint8_t id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
    std::vector<uint8_t> out{id};
    std::vector<uint8_t> payload;
    writer(record, payload);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct recorded_game {
    std::string path;
    double seconds = 0;
    double record_us = 0;       // the recorder's time over the whole game
    double worst_frame_us = 0;  // the dearest frame (a keyframe's)
    uint64_t frames = 0;
    uintmax_t bytes = 0;
};

// Plays the generated game for `seconds` through the handlers, recording it.
recorded_game record_game(double seconds) {
    using clock = std::chrono::steady_clock;
    log_set_level(LOG_ERROR);
    config_defaults();
    settings.demo_record = 1;
    platform_backend backend;
    backend.now = [] { return fake_now; };
    platform_set_backend(backend);
    world_init();
    connection = {};
    match = {};
    const std::vector<uint8_t> vxl = mapgen_vxl("hills");
    world_map_replace(vxl.data(), vxl.size());
    demo_record_set_folder(bench_folder());
    demo_record_server("Bench server", "aos://16777343:32887");
    const std::vector<uint8_t> zlib = demo_deflate(vxl, 6);

    recorded_game out;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    auto deliver = [&](const std::vector<uint8_t>& p) {
        if (network_handlers[p[0]])
            network_handlers[p[0]](match, p.data() + 1, p.size() - 1);
        auto start = clock::now();
        demo_record_packet(p.data(), p.size());
        return std::chrono::duration<double, std::micro>(clock::now() - start).count();
    };

    PacketStateData st{};
    st.player_id = 0;
    st.mode = PACKET_MODE_CTF;
    st.has_mode_data = true;
    snprintf(st.team_name[0], sizeof st.team_name[0], "Blue");
    snprintf(st.team_name[1], sizeof st.team_name[1], "Green");
    st.ctf.capture_limit = 10;
    const std::vector<uint8_t> state = packet(PACKET_STATE_DATA, st, write_PacketStateData);
    // The map as downloaded: the state data's handler starts the file from it.
    connection.transfer.buffer = zlib;
    deliver(state);
    out.path = demo_record_path();
    float pos[PLAYERS][3];
    for (int id = 0; id < PLAYERS; id++) {
        PacketCreatePlayer c{};
        c.player_id = static_cast<uint8_t>(id);
        c.team = static_cast<uint8_t>(id % 2);
        c.weapon = static_cast<uint8_t>(id % 3);
        pos[id][0] = 100 + 300 * unit(random);
        pos[id][1] = 100 + 300 * unit(random);
        pos[id][2] = 20;
        memcpy(c.pos, pos[id], sizeof c.pos);
        snprintf(c.name, sizeof c.name, "Player %d", id);
        deliver(packet(PACKET_CREATE_PLAYER, c, write_PacketCreatePlayer));
    }

    const uint64_t frames = static_cast<uint64_t>(seconds / FRAME);
    for (uint64_t f = 0; f < frames; f++) {
        fake_now += FRAME;
        double us = 0;
        if (f % 6 == 0) {
            PacketWorldUpdate u;
            u.with_ids = false;
            for (int id = 0; id < PLAYERS; id++) {
                for (int k = 0; k < 2; k++)
                    pos[id][k] = std::fmin(500, std::fmax(10, pos[id][k] + (unit(random) - 0.5f)));
                const float a = 6.283f * unit(random);
                u.entries.push_back({static_cast<uint8_t>(id), {pos[id][0], pos[id][1], pos[id][2]},
                                     {std::cos(a), std::sin(a), 0}});
            }
            us += deliver(packet(PACKET_WORLD_UPDATE, u, write_PacketWorldUpdate));
        }
        // Each player changes his keys about once a second and his trigger about as often.
        for (int id = 1; id < PLAYERS; id++) {
            if (unit(random) < FRAME)
                us += deliver(packet(PACKET_INPUT_DATA,
                                     PacketInputData{static_cast<uint8_t>(id), static_cast<uint8_t>(random() & 0xFF)},
                                     write_PacketInputData));
            if (unit(random) < FRAME)
                us += deliver(packet(PACKET_WEAPON_INPUT,
                                     PacketWeaponInput{static_cast<uint8_t>(id), static_cast<uint8_t>(random() & 3)},
                                     write_PacketWeaponInput));
        }
        // About ten block changes a second, near the players.
        if (unit(random) < 10 * FRAME) {
            const int id = static_cast<int>(random() % PLAYERS);
            PacketBlockAction a{static_cast<uint8_t>(id), static_cast<uint8_t>(random() % 3),
                                {static_cast<int32_t>(pos[id][0]) + static_cast<int32_t>(random() % 9) - 4,
                                 static_cast<int32_t>(pos[id][1]) + static_cast<int32_t>(random() % 9) - 4,
                                 static_cast<int32_t>(20 + random() % 30)}};
            us += deliver(packet(PACKET_BLOCK_ACTION, a, write_PacketBlockAction));
        }
        if (unit(random) < 0.3 * FRAME) {
            PacketKillAction k{static_cast<uint8_t>(random() % PLAYERS), static_cast<uint8_t>(random() % PLAYERS), 0, 5};
            us += deliver(packet(PACKET_KILL_ACTION, k, write_PacketKillAction));
        }
        if (unit(random) < 0.1 * FRAME) {
            PacketChatMessage c{};
            c.player_id = static_cast<uint8_t>(random() % PLAYERS);
            snprintf(c.text, sizeof c.text, "message number %u from the bench", static_cast<unsigned>(f));
            us += deliver(packet(PACKET_CHAT_MESSAGE, c, write_PacketChatMessage));
        }
        // The local player walks and looks around every frame.
        Player& me = match_local_player(match);
        me.pos[0] = 256 + 50 * std::sin(static_cast<float>(f) * 0.01f);
        me.pos[2] = 256 + 50 * std::cos(static_cast<float>(f) * 0.01f);
        me.orientation[0] = std::cos(static_cast<float>(f) * 0.02f);
        me.orientation[2] = std::sin(static_cast<float>(f) * 0.02f);
        me.input_keys = static_cast<uint8_t>((f / 30) & 0x0F);
        auto start = clock::now();
        demo_record_frame(fake_now);
        us += std::chrono::duration<double, std::micro>(clock::now() - start).count();
        out.record_us += us;
        if (us > out.worst_frame_us)
            out.worst_frame_us = us;
    }
    out.frames = frames;
    out.seconds = seconds;
    demo_record_end();
    out.bytes = std::filesystem::file_size(out.path);
    return out;
}

void BM_RecordTenMinutesOfAFullGame(benchmark::State& state) {
    recorded_game game;
    for (auto _ : state)
        game = record_game(600);
    const double per_frame = game.record_us / static_cast<double>(game.frames);
    state.counters["record_us_per_frame"] = per_frame;
    state.counters["percent_of_16.7ms"] = per_frame / 16667 * 100;
    state.counters["worst_frame_us"] = game.worst_frame_us;
    state.counters["MB_per_10_min"] = static_cast<double>(game.bytes) / 1e6;
}
BENCHMARK(BM_RecordTenMinutesOfAFullGame)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SeekInAThirtyMinuteDemo(benchmark::State& state) {
    static const recorded_game game = record_game(1800);
    chunk_init();
    std::string error;
    if (!demo_play_open(game.path.c_str(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::mt19937 random(3);
    double worst = 0, total = 0, seek_only = 0;
    int seeks = 0;
    for (auto _ : state) {
        const double to = std::uniform_real_distribution<double>(0, demo_play_view().length)(random);
        auto start = std::chrono::steady_clock::now();
        demo_play_seek(to);
        seek_only += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Until the map is meshed again.
        while (chunk_rebuild_pending())
            chunk_apply_results();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += ms;
        worst = ms > worst ? ms : worst;
        seeks++;
    }
    demo_play_close();
    chunk_stop();
    state.counters["seek_and_mesh_ms"] = total / seeks;
    state.counters["worst_ms"] = worst;
    state.counters["seek_without_meshing_ms"] = seek_only / seeks;
    state.counters["demo_MB"] = static_cast<double>(game.bytes) / 1e6;
}
BENCHMARK(BM_SeekInAThirtyMinuteDemo)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
