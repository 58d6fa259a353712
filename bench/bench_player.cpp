// Speed of the player physics: one fixed step (1/60 s) for 32 players walking, sprinting,
// strafing, crouching and jumping over the generated hills map, each cell test under the
// map's read lock as in the client. Every ten simulated seconds the players go back to their
// starting places so the mix of motion stays the same however long the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/match.h"
#include "game/player.h"
#include "mapgen.h"
#include "world/world.h"

namespace {

constexpr int bench_players = 32;
constexpr int restart_steps = 600;

void place_players() {
    match = {};
    match.local_player_id = 0;
    const uint8_t gaits[] = {
        INPUT_FORWARD,
        INPUT_FORWARD | INPUT_SPRINT,
        INPUT_FORWARD | INPUT_LEFT,
        INPUT_BACKWARD | INPUT_RIGHT,
        INPUT_FORWARD | INPUT_CROUCH,
        INPUT_FORWARD | INPUT_SNEAK,
        INPUT_FORWARD | INPUT_JUMP,
        INPUT_LEFT,
    };
    for (int id = 0; id < bench_players; id++) {
        Player& p = match.players[id];
        p.connected = p.alive = 1;
        p.tool = TOOL_SPADE;
        const float x = 64.5f + 12 * (id % 8), z = 128.5f + 64 * (id / 8);
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = 62;  // dropped from the top onto the hills
        p.pos[2] = p.eye[2] = z;
        const float angle = 0.7f * id;
        p.orientation[0] = std::sin(angle);
        p.orientation[2] = std::cos(angle);
        p.input_keys = gaits[id % 8];
        p.climb_time = p.footstep_time = p.stride_time = -1;
    }
}

void BM_player_step_32_hills(benchmark::State& state) {
    world_init();
    const std::vector<uint8_t> vxl = mapgen_vxl("hills");
    if (!world_map_replace(vxl.data(), vxl.size())) {
        state.SkipWithError("hills map did not load");
        return;
    }
    world_dirty_flush([](const world_chunk_job&) {});
    place_players();
    double now = 0;
    for (int i = 0; i < 120; i++, now += PLAYER_STEP)  // let everyone land first
        players_update(now, false);
    std::vector<Player> start(match.players.data(), match.players.data() + bench_players);
    int steps = 0;
    for (auto _ : state) {
        players_update(now, false);
        now += PLAYER_STEP;
        if (++steps == restart_steps) {
            steps = 0;
            std::memcpy(match.players.data(), start.data(), sizeof(Player) * bench_players);
            for (int id = 0; id < bench_players; id++)
                match.players[id].jump = match.players[id].input_keys & INPUT_JUMP ? 1 : 0;
        }
        benchmark::DoNotOptimize(match.players[0].pos[0]);
    }
    int airborne = 0;
    for (int id = 0; id < bench_players; id++)
        airborne += match.players[id].airborne;
    state.counters["airborne"] = airborne;
}
BENCHMARK(BM_player_step_32_hills)->Unit(benchmark::kMicrosecond);

}  // namespace
