// A sound device for tests that hears everything: every started sound is kept with its
// sample, whether it is local, the player it follows and its world position; sources play
// until the test ends them.
#pragma once
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "media/sound.h"

struct recorded_sound {
    sound_sample sample;
    bool local;
    int player;         // the slot it follows, or -1
    float position[3];  // world units
};

struct sound_recorder {
    sound_recorder() {
        current() = this;
        sound_backend b = {};
        b.open = [] { return SOUND_OPEN_OK; };
        b.source_start = [](sound_sample s, const sound_source_params& p) -> uint32_t {
            recorded_sound r = {s, p.relative, p.player, {0, 0, 0}};
            for (int i = 0; i < 3; i++)
                r.position[i] = p.position[i] / SOUND_DISTANCE_SCALE;
            current()->started.push_back(r);
            const uint32_t name = static_cast<uint32_t>(current()->started.size());
            current()->playing.insert(name);
            return name;
        };
        b.source_playing = [](uint32_t name) { return current()->playing.count(name) > 0; };
        b.source_delete = [](uint32_t name) { current()->playing.erase(name); };
        sound_set_backend(b);
        sound.enabled = 1;
    }
    ~sound_recorder() {
        sound_shutdown();
        sound_set_backend({});
        current() = nullptr;
    }
    sound_recorder(const sound_recorder&) = delete;
    sound_recorder& operator=(const sound_recorder&) = delete;

    // What was started, each with the player its source follows.
    std::vector<recorded_sound> plays() const { return started; }
    std::vector<sound_sample> samples() const {
        std::vector<sound_sample> out;
        for (const recorded_sound& r : started)
            out.push_back(r.sample);
        return out;
    }
    void clear() {
        sound_shutdown();
        sound.enabled = 1;
        started.clear();
        playing.clear();
    }

    std::vector<recorded_sound> started;
    std::set<uint32_t> playing;

private:
    static sound_recorder*& current() {
        static sound_recorder* r = nullptr;
        return r;
    }
};
