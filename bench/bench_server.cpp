// Speed of the practice server: one server step (1/60 s) with 32 bots walking, looking for
// each other and fighting on the generated hills map, and the compressed map a newcomer is
// sent, built from the live map. The bots' game goes on from iteration to iteration, with
// its deaths, respawns and captures, as it would in a full practice game.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/log.h"
#include "game/match.h"
#include "game/player.h"
#include "mapgen.h"
#include "server.h"
#include "server_map.h"
#include "world/world.h"

namespace {

void load_hills(server_state& s) {
    const std::vector<uint8_t> vxl = mapgen_vxl("hills");
    world_map_replace(s.world, vxl.data(), vxl.size());
}

void BM_ServerStep32Bots(benchmark::State& state) {
    log_set_level(LOG_WARN);
    auto s = std::make_unique<server_state>();
    load_hills(*s);
    server_game_init(*s, server_options{});
    s->now = 1;
    server_bots_add(*s, SERVER_SLOTS);
    // A minute of play first, so the teams have met and the fighting has begun.
    for (int i = 0; i < 60 * 60; i++)
        server_update(*s, s->now + 1.0f / 60);
    int kills_before = 0;
    for (int id = 0; id < SERVER_SLOTS; id++)
        kills_before += s->players[id].score;
    for (auto _ : state)
        server_update(*s, s->now + 1.0f / 60);
    int kills = 0, alive = 0;
    for (int id = 0; id < SERVER_SLOTS; id++) {
        kills += s->players[id].score;
        alive += s->players[id].alive;
    }
    state.counters["kills_during_run"] = kills - kills_before;
    state.counters["alive_at_end"] = alive;
    log_set_level(LOG_INFO);
}
BENCHMARK(BM_ServerStep32Bots)->Unit(benchmark::kMicrosecond);

void BM_ServerMapImage(benchmark::State& state) {
    auto s = std::make_unique<server_state>();
    load_hills(*s);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::shared_ptr<const server_map_image> image = server_map_snapshot(s->world);
        bytes = image->compressed.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["compressed_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServerMapImage)->Unit(benchmark::kMillisecond);

}  // namespace
