/*
 * Forwards sound requests to the last installed backend after checking the slot it needs and the
 * arguments used to index or locate. A request that fails a check is dropped, not queued. Each
 * frame the camera angles become a direction vector for the listener, and then the backend gets
 * its update.
 */
#include "sound.h"

#include <cmath>

#include "player.h"

// Matched to sound_sample by position alone, so a new sample needs its row at the same place as
// its enumerator. A row left out shifts the later ones and leaves a null path at the end.
const sound_sample_info sound_samples[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32}, {"wav/footstep2.wav", 32}, {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32}, {"wav/wade1.wav", 32},     {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},     {"wav/wade4.wav", 32},     {"wav/jump.wav", 32},
    {"wav/land.wav", 32},      {"wav/waterjump.wav", 32}, {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},   {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},       {"wav/fallhurt.wav", 32},  {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},    {"wav/semishoot.wav", 96}, {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},  {"wav/smgreload.wav", 16}, {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},  {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32}, {"wav/build.wav", 32},     {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},     {"wav/death.wav", 24},     {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},   {"wav/switch.wav", 1024},  {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},   {"wav/debris.wav", 53},    {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

namespace {
sound_backend backend = {};
}

void sound_set_backend(const sound_backend& b) {
    // The table is copied, so the caller's own need not outlive this call.
    backend = b;
}

void sound_play_local(sound_sample sample) {
    if (backend.play && sample < SOUND_COUNT)
        backend.play(true, sample, -1, nullptr);
}

void sound_play_player(sound_sample sample, int player) {
    // The index is checked before players is read, since -1 or PLAYERS_MAX would fall outside the
    // records.
    if (!backend.play || sample >= SOUND_COUNT || player < 0 || player >= PLAYERS_MAX)
        return;
    backend.play(false, sample, player, players[player].pos);
}

void sound_play_at(sound_sample sample, const float position[3]) {
    if (backend.play && sample < SOUND_COUNT && position)
        backend.play(false, sample, -1, position);
}

void sound_set_volume(int volume) {
    volume = volume < 0 ? 0 : volume > 10 ? 10 : volume;
    // The float divisor keeps the fraction: 7 gives 0.7, where integer division would give 0.
    if (backend.set_gain)
        backend.set_gain(volume / 10.0f);
}

void sound_frame(const float position[3], const float velocity[3], float horizontal,
                 float vertical) {
    if (backend.listener) {
        // The vertical angle is measured from straight up: 0 gives (0, 1, 0), and pi/2 with
        // horizontal 0 gives about (0, 0, 1).
        const float at[3] = {std::sin(horizontal) * std::sin(vertical), std::cos(vertical),
                             std::cos(horizontal) * std::sin(vertical)};
        backend.listener(position, velocity, at);
    }
    // Runs after the listener call, so the sweep sees this frame's camera.
    if (backend.update)
        backend.update();
}
