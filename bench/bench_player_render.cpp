// Speed of the CPU side of drawing players: the part records (model and matrix of every head,
// torso, leg, arm and held item) for 32 players in varied poses, and the same players' hit
// tests along a camera ray as the crosshair search does each frame. The models are the ones
// the client ships, read from the run folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>

#include "game/match.h"
#include "game/player.h"
#include "game/player_render.h"
#include "media/model.h"

namespace {

constexpr int bench_players = 32;

bool load_models() {
    static bool loaded = false, ok = true;
    if (loaded)
        return ok;
    loaded = true;
    for (int i = 0; i < MODEL_COUNT; i++) {
        const std::string path = std::string(GH_RUN_DIR) + "/" + kv6_catalogue[i].path;
        ok = kv6_load(&kv6_models[i], path.c_str(), kv6_catalogue[i].scale) && ok;
    }
    return ok;
}

void place_players() {
    match = {};
    match.local_player_id = 0;
    const uint8_t gaits[] = {0, INPUT_FORWARD, INPUT_FORWARD | INPUT_SPRINT, INPUT_CROUCH, INPUT_LEFT};
    for (int id = 0; id < bench_players; id++) {
        Player& p = match.players[id];
        memset(&p, 0, sizeof p);
        p.connected = p.alive = 1;
        p.team = static_cast<uint8_t>(id % 2);
        p.tool = static_cast<uint8_t>(id % 4);
        p.weapon = static_cast<uint8_t>(id % 3);
        p.pos[0] = p.eye[0] = 200.5f + 4 * (id % 8);
        p.pos[1] = p.eye[1] = 30;
        p.pos[2] = p.eye[2] = 240.5f + 4 * (id / 8);
        const float angle = 0.7f * id;
        p.orientation[0] = p.view_smoothed[0] = std::sin(angle);
        p.orientation[2] = p.view_smoothed[2] = std::cos(angle);
        p.input_keys = gaits[id % 5];
        p.velocity[0] = p.input_keys ? 0.2f : 0;
        p.spade_action = 1;
        p.use_time = p.tool_ready_time = -10;
    }
}

void BM_player_parts_32(benchmark::State& state) {
    if (!load_models()) {
        state.SkipWithError("models did not load");
        return;
    }
    place_players();
    render_view view;
    render_parts parts;
    double now = 1;
    int drawn = 0;
    for (auto _ : state) {
        drawn = 0;
        for (int id = 0; id < bench_players; id++) {
            player_render_pose(match.players[id], view, &parts);
            drawn += parts.count;
        }
        benchmark::DoNotOptimize(parts.part[0].matrix[12]);
        now += 1.0f / 60;
        view.now = now;
    }
    state.counters["parts"] = drawn;
}
BENCHMARK(BM_player_parts_32)->Unit(benchmark::kMicrosecond);

void BM_crosshair_target_32(benchmark::State& state) {
    if (!load_models()) {
        state.SkipWithError("models did not load");
        return;
    }
    place_players();
    render_scene scene;
    scene.local_id = 255;
    scene.camera[0] = 190, scene.camera[1] = 31, scene.camera[2] = 250;
    const float origin[3] = {190, 31, 250}, direction[3] = {1, 0, 0};
    for (auto _ : state) {
        crosshair_target t = player_render_find_target(match.players.data(), scene, origin, direction, 1);
        benchmark::DoNotOptimize(t.distance);
    }
}
BENCHMARK(BM_crosshair_target_32)->Unit(benchmark::kMicrosecond);

}  // namespace
