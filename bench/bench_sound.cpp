// The per-frame sweep of playing sound sources: 256 sources, half of them following
// players, against a device that answers at once (the device's own cost is OpenAL's).
#include <benchmark/benchmark.h>

#include "game/frame.h"
#include "game/match.h"
#include "game/player.h"
#include "media/sound.h"

namespace {

sound_backend instant_device() {
    sound_backend b = {};
    b.open = [] { return SOUND_OPEN_OK; };
    b.source_start = [](sound_sample, const sound_source_params&) -> uint32_t {
        static uint32_t next = 0;
        return ++next;
    };
    b.source_playing = [](uint32_t) { return true; };
    b.source_move = [](uint32_t, const float*, const float*) {};
    b.source_delete = [](uint32_t) {};
    return b;
}

void BM_SoundUpdate256Sources(benchmark::State& state) {
    match = {};
    for (int id = 0; id < 32; id++) {
        match.players[id].connected = 1;
        match.players[id].pos[0] = static_cast<float>(id * 10);
    }
    sound_set_backend(instant_device());
    sound.enabled = 1;
    for (int i = 0; i < 256; i++) {
        if (i % 2)
            sound_play_player(SOUND_FOOTSTEP1, i % 32, match.players[i % 32].pos);
        else
            sound_play_local(SOUND_SWITCH);
    }
    for (auto _ : state)
        sound_update_all(frame_locate_player);
    state.counters["sources"] = static_cast<double>(sound.sources.count);
    sound_shutdown();
    sound_set_backend({});
}
BENCHMARK(BM_SoundUpdate256Sources)->Unit(benchmark::kMicrosecond);

}  // namespace
