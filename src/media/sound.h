// Sound: what to play and where. The sample catalogue (files and audible ranges, in the
// order they are loaded), the list of playing sources and its per-frame sweep, the
// listener and the master volume. WAV files are decoded here (libsndfile) and mixed down to
// mono. The device itself sits behind one backend slot table that the platform fills at
// start-up (sound_al.cpp); without a backend, or when the device fails to open, sound is
// disabled and every call here does nothing. Main thread only, but for the source list's
// own lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/locked_list.h"

enum sound_sample : uint8_t {
    SOUND_FOOTSTEP1,
    SOUND_FOOTSTEP2,
    SOUND_FOOTSTEP3,
    SOUND_FOOTSTEP4,
    SOUND_WADE1,
    SOUND_WADE2,
    SOUND_WADE3,
    SOUND_WADE4,
    SOUND_JUMP,
    SOUND_LAND,
    SOUND_WATERJUMP,
    SOUND_WATERLAND,
    SOUND_EXPLODE,
    SOUND_WATEREXPLODE,
    SOUND_GRENADEBOUNCE,
    SOUND_PIN,
    SOUND_FALLHURT,
    SOUND_PICKUP,
    SOUND_HORN,
    SOUND_SEMISHOOT,
    SOUND_SEMIRELOAD,
    SOUND_SMGSHOOT,
    SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT,
    SOUND_SHOTGUNRELOAD,
    SOUND_COCK,
    SOUND_HITGROUND,
    SOUND_HITPLAYER,
    SOUND_BUILD,
    SOUND_WOOSH,
    SOUND_WHACK,
    SOUND_DEATH,
    SOUND_BEEP1,
    SOUND_BEEP2,
    SOUND_SWITCH,
    SOUND_EMPTY,
    SOUND_INTRO,
    SOUND_DEBRIS,
    SOUND_BOUNCE,
    SOUND_IMPACT,
    SOUND_COUNT
};

struct sound_sample_info {
    const char* path;
    float max_distance;  // blocks
};
// Indexed by sound_sample; also the load order.
inline constexpr sound_sample_info sound_samples[SOUND_COUNT] = {
    {"wav/footstep1.wav", 32},     {"wav/footstep2.wav", 32},    {"wav/footstep3.wav", 32},
    {"wav/footstep4.wav", 32},     {"wav/wade1.wav", 32},        {"wav/wade2.wav", 32},
    {"wav/wade3.wav", 32},         {"wav/wade4.wav", 32},        {"wav/jump.wav", 32},
    {"wav/land.wav", 32},          {"wav/waterjump.wav", 32},    {"wav/waterland.wav", 32},
    {"wav/explode.wav", 53},       {"wav/waterexplode.wav", 53}, {"wav/grenadebounce.wav", 48},
    {"wav/pin.wav", 48},           {"wav/fallhurt.wav", 32},     {"wav/pickup.wav", 1024},
    {"wav/horn.wav", 1024},        {"wav/semishoot.wav", 96},    {"wav/semireload.wav", 16},
    {"wav/smgshoot.wav", 96},      {"wav/smgreload.wav", 16},    {"wav/shotgunshoot.wav", 96},
    {"wav/shotgunreload.wav", 16}, {"wav/cock.wav", 16},         {"wav/hitground.wav", 32},
    {"wav/hitplayer.wav", 32},     {"wav/build.wav", 32},        {"wav/woosh.wav", 32},
    {"wav/whack.wav", 32},         {"wav/death.wav", 24},        {"wav/beep1.wav", 1024},
    {"wav/beep2.wav", 1024},       {"wav/switch.wav", 1024},     {"wav/empty.wav", 1024},
    {"wav/intro.wav", 1024},       {"wav/debris.wav", 53},       {"wav/bounce.wav", 32},
    {"wav/impact.wav", 53},
};

// Every distance and position handed to the device is the world value times this.
constexpr float SOUND_DISTANCE_SCALE = 0.6f;
constexpr float SOUND_REFERENCE_DISTANCE = 0.1f;
constexpr float SOUND_LOCAL_MAX_DISTANCE = 2048;
constexpr uint32_t SOUND_SOURCES_INITIAL = 256;

// How a new source is set up, already in device units (scaled).
struct sound_source_params {
    bool relative;  // heard without position, relative to the listener
    float reference_distance;
    float max_distance;
    float position[3];
    int player;  // the slot the sound follows, or -1
};

struct sound_source {
    uint32_t name;   // the device's source name
    uint8_t local;   // heard without position
    int32_t player;  // the slot the sound follows, or -1
};

enum sound_open_result { SOUND_OPEN_OK, SOUND_OPEN_NO_DEVICE, SOUND_OPEN_NO_CONTEXT };

// What the platform's device layer provides. Positions are in device units.
struct sound_backend {
    // Opens the default device and makes a context current, with the clamped linear
    // distance model.
    sound_open_result (*open)();
    // Uploads 16-bit mono PCM as the buffer of `sample`.
    void (*buffer)(sound_sample sample, const int16_t* pcm, size_t count, int rate);
    // Creates and starts a source playing `sample` once; 0 when the device gives none (all
    // sources in use) or playback fails to start, in which case nothing is left behind.
    uint32_t (*source_start)(sound_sample sample, const sound_source_params& params);
    bool (*source_playing)(uint32_t source);
    void (*source_move)(uint32_t source, const float position[3], const float velocity[3]);
    void (*source_delete)(uint32_t source);
    // The listener at `position` moving with `velocity`, looking along `at`, up is +y.
    void (*listener)(const float position[3], const float velocity[3], const float at[3]);
    void (*set_gain)(float gain);
    // Releases the buffers, the context and the device (a recording device finishes its
    // file then); null when there is nothing to close.
    void (*close)();
};
void sound_set_backend(const sound_backend& backend);

// The device's state, one record owned by this module, for the program's lifetime.
struct sound_state {
    int enabled = 0;  // 1 while sound works; 0 without a backend or after the device failed to open
    locked_list<sound_source> sources;
};
extern sound_state sound;

// Start-up: the source list, then the device; on failure sound stays off with a warning
// ("Could not open sound device!" / "Could not enter sound device context!"). Otherwise
// the listener gain from the volume setting and every sample in table order, a sample that
// cannot be decoded being fatal.
void sound_init();
// Stops and forgets every source and turns sound off (tests; the device stays open).
void sound_shutdown();

// A decoded WAV file: interleaved 16-bit samples.
struct sound_pcm {
    std::vector<int16_t> samples;  // frames x channels
    int channels = 0;
    int rate = 0;
};
// The most samples (all channels) one file may give: some 25 minutes of 44.1 kHz mono, far
// beyond any one-shot sound, and a bound on what a file that expands on decoding can cost.
constexpr int64_t SOUND_MAX_SAMPLES = int64_t{1} << 26;
// False when the file is missing, not a regular file, not a readable sound file, or claims
// more than SOUND_MAX_SAMPLES. A file shorter than its header claims gives what it holds.
bool sound_decode_file(const char* path, sound_pcm& out);
// Mono by averaging the channels of each frame (integer division, toward zero); the mono
// length is the sample count divided by the channel count.
std::vector<int16_t> sound_mix_mono(const sound_pcm& pcm);
// Decodes, mixes down and uploads one sample.
void sound_load(sound_sample sample, const char* path);

// Starts a source; skipped while sound is off or the device has no free source.
void sound_play(bool without_position, sound_sample sample, int player, float x, float y, float z);
// A sample heard without position, at full volume wherever the camera is.
void sound_play_local(sound_sample sample);
// A sample at a player's current position that then follows that player.
void sound_play_player(sound_sample sample, int player, const float position[3]);
// A sample at a fixed world position.
void sound_play_at(sound_sample sample, const float position[3]);

// Where the player a source follows is now; false when that slot holds nobody. The sound
// layer knows no player table, so the caller that owns one answers for it.
using sound_player_locator = bool (*)(int player, float position[3], float velocity[3]);
// Each frame: ended sources and those whose player left are deleted; the others that
// follow a player move with it.
void sound_update_all(sound_player_locator locate);
// Each frame: the listener from the camera's position, motion and angles.
void sound_listener(const float position[3], const float velocity[3], float horizontal, float vertical);
// The master volume 0..10 (clamped): the listener gain is volume / 10.
void sound_set_volume(int volume);
