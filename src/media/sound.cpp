/*
 * Decodes sound files, hands them to a device layer as mono buffers, and tracks the playing
 * sources until they end. Calls reach the device through the shared backend table, whose entries
 * are tested for null before use. sound_set_backend has to run before sound_init, which opens the
 * device, turns sound on and then loads the samples. After that, sound_play adds sources to the
 * locked list in the shared sound record, and sound_update_all, run each frame, moves or removes
 * them.
 */
#include "media/sound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/config.h"
#include "base/file.h"
#include "base/log.h"

sound_state sound;

namespace {

sound_backend backend = {};
// Set after a sound was skipped for want of a source, so a crowd of players firing gives one
// warning rather than one per shot; cleared when a source is had again.
bool out_of_sources = false;

// World to device units: a coordinate of 10 becomes 6. Velocities go through it too, so that they
// stay in proportion to positions.
void scaled(float out[3], const float in[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = in[i] * SOUND_DISTANCE_SCALE;
}


}  // namespace

void sound_set_backend(const sound_backend& b) {
    backend = b;
}

void sound_init() {
    {
        // The lock covers only the swap of the list's storage and is released before the device is
        // opened and files are read.
        std::lock_guard lock(sound.sources.mutex);
        // Frees the array of an earlier sound_init, so that initialising again does not leak it.
        free(sound.sources.data);
        locked_list_init(sound.sources, SOUND_SOURCES_INITIAL);
    }
    sound.enabled = 0;
    out_of_sources = false;
    const sound_open_result opened = backend.open ? backend.open() : SOUND_OPEN_NO_DEVICE;
    if (opened == SOUND_OPEN_NO_DEVICE) {
        log_warn("Could not open sound device!");
        return;
    }
    if (opened == SOUND_OPEN_NO_CONTEXT) {
        log_warn("Could not enter sound device context!");
        return;
    }
    // Must come before the next calls: sound_set_volume and sound_load do nothing while sound is
    // off.
    sound.enabled = 1;
    sound_set_volume(settings.volume);
    for (int i = 0; i < SOUND_COUNT; i++)
        sound_load(static_cast<sound_sample>(i), sound_samples[i].path);
}

void sound_shutdown() {
    std::lock_guard lock(sound.sources.mutex);
    // Sources are deleted while the device is still open, and the flag is cleared last because the
    // close depends on it.
    if (backend.source_delete)
        for (uint32_t i = 0; i < sound.sources.count; i++)
            backend.source_delete(sound.sources.data[i].name);
    locked_list_clear(sound.sources);
    if (sound.enabled && backend.close)
        backend.close();
    sound.enabled = 0;
}

bool sound_decode_file(const char* path, sound_pcm& out) {
    file_open_status status;
    size_t file_size = 0;
    const int fd = file_open_regular(path, &status, &file_size);
    if (status == FILE_OPEN_NOT_REGULAR)
        log_error("'%s' is not a regular file", path);
    if (fd < 0)
        return false;
    SF_INFO info = {};
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it as well.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        return false;
    bool ok = info.channels > 0 && info.samplerate > 0 && info.frames >= 0;
    // Dividing the limit, rather than multiplying the frames, cannot overflow. For stereo the most
    // is 33554432 frames. The channel count is known to be positive here because ok is tested
    // first.
    if (ok && info.frames > SOUND_MAX_SAMPLES / info.channels) {
        log_error("'%s' claims %lld frames, more than a sample may hold", path, static_cast<long long>(info.frames));
        ok = false;
    }
    if (ok) {
        out.channels = info.channels;
        out.rate = info.samplerate;
        out.samples.clear();
        // The header's length is only a claim (a 42-byte file may claim a gigabyte): what is
        // reserved is what the file's bytes can hold, at least a byte a sample, and anything
        // beyond grows only with what is really decoded.
        const size_t claimed = static_cast<size_t>(info.frames) * info.channels;
        out.samples.reserve(std::min(claimed, file_size));
        constexpr sf_count_t block_frames = 16384;
        for (sf_count_t done = 0; done < info.frames;) {
            sf_count_t want = std::min(block_frames, info.frames - done);
            const size_t at = out.samples.size();
            // Fill what is reserved before growing past it.
            const size_t reserved_frames = (out.samples.capacity() - at) / info.channels;
            // With 42 samples of room left in a mono file, the first read asks for 42 frames
            // instead of 16384. Once no whole frame fits, the full block is asked for and the
            // vector grows.
            if (reserved_frames > 0 && static_cast<size_t>(want) > reserved_frames)
                want = static_cast<sf_count_t>(reserved_frames);
            out.samples.resize(at + static_cast<size_t>(want) * info.channels);
            const sf_count_t got = sf_readf_short(file, out.samples.data() + at, want);
            // Cuts the block back to what was decoded, so that a short or failed read leaves no
            // zero samples at the end.
            out.samples.resize(at + static_cast<size_t>(got < 0 ? 0 : got) * info.channels);
            if (got <= 0)
                break;
            done += got;
        }
        if (out.samples.size() < claimed)
            log_warn("%s ends after %zu of the %zu samples its header claims", path, out.samples.size(), claimed);
    }
    sf_close(file);
    return ok;
}

std::vector<int16_t> sound_mix_mono(const sound_pcm& pcm) {
    // Also keeps a channel count of 0 away from the division below.
    if (pcm.channels <= 1)
        return pcm.samples;
    const size_t frames = pcm.samples.size() / pcm.channels;
    std::vector<int16_t> mono(frames);
    for (size_t f = 0; f < frames; f++) {
        // 32 bits hold the sum of many 16-bit samples, and the average fits 16 bits again. Samples
        // 3 and -6 give -3 / 2 = -1.
        int32_t sum = 0;
        for (int c = 0; c < pcm.channels; c++)
            sum += pcm.samples[f * pcm.channels + c];
        mono[f] = static_cast<int16_t>(sum / pcm.channels);
    }
    return mono;
}

void sound_load(sound_sample sample, const char* path) {
    if (!sound.enabled)
        return;
    sound_pcm pcm;
    if (!sound_decode_file(path, pcm))
        FATAL("Could not load sound %s", path);
    const std::vector<int16_t> mono = sound_mix_mono(pcm);
    if (backend.buffer)
        backend.buffer(sample, mono.data(), mono.size(), pcm.rate);
}

void sound_play(bool without_position, sound_sample sample, int player, float x, float y, float z) {
    if (!sound.enabled || sample >= SOUND_COUNT || !backend.source_start)
        return;
    sound_source_params params = {};
    params.relative = without_position;
    params.player = player;
    // A footstep gets a reference distance of 0.06 and a maximum of 32 x 0.6 = 19.2. The maximum
    // for sounds without position is used unscaled.
    params.reference_distance = without_position ? 0 : SOUND_REFERENCE_DISTANCE * SOUND_DISTANCE_SCALE;
    params.max_distance =
        without_position ? SOUND_LOCAL_MAX_DISTANCE : sound_samples[sample].max_distance * SOUND_DISTANCE_SCALE;
    if (!without_position) {
        const float position[3] = {x, y, z};
        scaled(params.position, position);
    }
    const uint32_t name = backend.source_start(sample, params);
    if (!name) {
        if (!out_of_sources)
            log_warn("No free sound source: sounds are skipped until one ends");
        out_of_sources = true;
        return;
    }
    out_of_sources = false;
    std::lock_guard lock(sound.sources.mutex);
    const sound_source s = {name, static_cast<uint8_t>(without_position), player};
    // A source that the list cannot take is deleted at once, since the sweep would never find it
    // to clean it up.
    if (!locked_list_add(sound.sources, s) && backend.source_delete)
        backend.source_delete(name);
}

void sound_play_local(sound_sample sample) {
    sound_play(true, sample, -1, 0, 0, 0);
}

void sound_play_player(sound_sample sample, int player, const float position[3]) {
    if (player < 0 || !position)
        return;
    sound_play(false, sample, player, position[0], position[1], position[2]);
}

void sound_play_at(sound_sample sample, const float position[3]) {
    if (position)
        sound_play(false, sample, -1, position[0], position[1], position[2]);
}

void sound_update_all(sound_player_locator locate) {
    if (!sound.enabled)
        return;
    std::lock_guard lock(sound.sources.mutex);
    // The callback returns true for an entry to drop, after deleting its device source. It runs
    // with the list locked, and so does the locator.
    locked_list_sweep(sound.sources, [locate](sound_source& s) {
        const bool playing = backend.source_playing && backend.source_playing(s.name);
        // Sources that follow nobody stay where they started and need no locator.
        if (playing && s.player < 0)
            return false;
        float at[3], motion[3];
        // The order matters: an ended source is dropped without asking the locator, and at and
        // motion are read only after it has succeeded. A null locator drops every source that
        // follows a player.
        if (!playing || !locate || !locate(s.player, at, motion)) {
            if (backend.source_delete)
                backend.source_delete(s.name);
            return true;
        }
        if (!s.local && backend.source_move) {
            float position[3], velocity[3];
            scaled(position, at);
            scaled(velocity, motion);
            backend.source_move(s.name, position, velocity);
        }
        return false;
    });
}

void sound_listener(const float position[3], const float velocity[3], float horizontal, float vertical) {
    if (!sound.enabled || !backend.listener)
        return;
    float p[3], v[3];
    scaled(p, position);
    scaled(v, velocity);
    // A unit vector from two angles in radians, the vertical one measured from straight up: 0
    // looks along +y, and pi / 2 with a horizontal angle of 0 looks along +z.
    const float at[3] = {std::sin(horizontal) * std::sin(vertical), std::cos(vertical),
                         std::cos(horizontal) * std::sin(vertical)};
    backend.listener(p, v, at);
}

void sound_set_volume(int volume) {
    volume = volume < 0 ? 0 : volume > 10 ? 10 : volume;
    // The float divisor keeps the fraction: 7 gives a gain of 0.7. While sound is off the value is
    // not kept; sound_init applies the setting once the device is open.
    if (sound.enabled && backend.set_gain)
        backend.set_gain(volume / 10.0f);
}
