// Sound: what to play and where. The sample catalogue (files and audible ranges, in the
// order they are loaded), the three ways to start a sample, the listener and the master
// volume. The device, its buffers and its sources live behind one backend slot table that
// the platform fills at start-up (sound_al.cpp); with no backend installed, or with the
// device unavailable, every call here does nothing. Main thread only.
#pragma once
#include <cstdint>

enum sound_sample : uint8_t {
    SOUND_FOOTSTEP1, SOUND_FOOTSTEP2, SOUND_FOOTSTEP3, SOUND_FOOTSTEP4,
    SOUND_WADE1, SOUND_WADE2, SOUND_WADE3, SOUND_WADE4,
    SOUND_JUMP, SOUND_LAND, SOUND_WATERJUMP, SOUND_WATERLAND,
    SOUND_EXPLODE, SOUND_WATEREXPLODE, SOUND_GRENADEBOUNCE, SOUND_PIN, SOUND_FALLHURT,
    SOUND_PICKUP, SOUND_HORN,
    SOUND_SEMISHOOT, SOUND_SEMIRELOAD, SOUND_SMGSHOOT, SOUND_SMGRELOAD,
    SOUND_SHOTGUNSHOOT, SOUND_SHOTGUNRELOAD, SOUND_COCK,
    SOUND_HITGROUND, SOUND_HITPLAYER, SOUND_BUILD, SOUND_WOOSH, SOUND_WHACK, SOUND_DEATH,
    SOUND_BEEP1, SOUND_BEEP2, SOUND_SWITCH, SOUND_EMPTY, SOUND_INTRO,
    SOUND_DEBRIS, SOUND_BOUNCE, SOUND_IMPACT,
    SOUND_COUNT
};

struct sound_sample_info {
    const char* path;
    float max_distance;  // blocks
};
// Indexed by sound_sample; also the load order.
extern const sound_sample_info sound_samples[SOUND_COUNT];

// What the platform provides. Positions and velocities are in world units; the backend
// applies its own distance scale. Any slot may be null.
struct sound_backend {
    // Starts `sample`: `local` plays without position; `player` is the slot the sound
    // follows, or -1.
    void (*play)(bool local, sound_sample sample, int player, const float position[3]);
    // The listener gain, 0..1.
    void (*set_gain)(float gain);
    // The listener at `position` moving with `velocity`, looking along `at` (up is +y).
    void (*listener)(const float position[3], const float velocity[3], const float at[3]);
    // The per-frame sweep of playing sources.
    void (*update)();
};
void sound_set_backend(const sound_backend& backend);

// A sample heard without position, at full volume wherever the camera is.
void sound_play_local(sound_sample sample);
// A sample at a player's current position that then follows that player.
void sound_play_player(sound_sample sample, int player);
// A sample at a fixed world position.
void sound_play_at(sound_sample sample, const float position[3]);

// The master volume 0..10 (clamped): the listener gain is volume / 10.
void sound_set_volume(int volume);
// Once per frame after rendering: the listener from the camera, then the source sweep.
void sound_frame(const float position[3], const float velocity[3], float horizontal,
                 float vertical);
