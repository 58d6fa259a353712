// Shared set-up for the protocol tests: a pretend connection whose packets are recorded
// instead of sent, a clock the test sets, a sound backend that records what was played,
// empty effect lists, a fresh world, player table and game state, and the console log
// captured so tests can count lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/game_events.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/session.h"
#include "media/sound.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "net/packets.h"
#include "ui/hud.h"
#include "world/world.h"

namespace net_test {

inline std::vector<std::vector<uint8_t>>& sent() {
    static std::vector<std::vector<uint8_t>> packets;
    return packets;
}
inline void record(const uint8_t* packet, size_t length) {
    sent().emplace_back(packet, packet + length);
}
// One sample started through the sound module.
struct played_sound {
    sound_sample sample;
    bool local;
    int player;    // -1 unless it follows a player
    float pos[3];  // zero for a local sound
};
inline std::vector<played_sound>& played() {
    static std::vector<played_sound> sounds;
    return sounds;
}
// Every sound gets a source that plays until the fixture ends.
inline uint32_t record_sound(sound_sample sample, const sound_source_params& params) {
    played_sound s{sample, params.relative, params.player, {0, 0, 0}};
    for (int i = 0; i < 3; i++)
        s.pos[i] = params.position[i] / SOUND_DISTANCE_SCALE;
    played().push_back(s);
    return static_cast<uint32_t>(played().size());
}
inline double& clock_value() {
    static double now = 0;
    return now;
}
inline double fake_clock() {
    return clock_value();
}
// Sent packets with this id, id byte stripped.
inline std::vector<std::vector<uint8_t>> sent_with_id(uint8_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& p : sent())
        if (!p.empty() && p[0] == id)
            out.emplace_back(p.begin() + 1, p.end());
    return out;
}
// One packet, id byte first, dispatched from a buffer of exactly its size so that any read
// past its end is caught by the sanitizers.
inline void deliver(uint8_t id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> packet;
    packet.push_back(id);
    packet.insert(packet.end(), payload.begin(), payload.end());
    network_dispatch(packet.data(), packet.size());
}
template <typename P>
void deliver(uint8_t id, const P& record, void (*writer)(const P&, std::vector<uint8_t>&)) {
    std::vector<uint8_t> payload;
    writer(record, payload);
    deliver(id, payload);
}

}  // namespace net_test

struct NetworkFixture : ::testing::Test {
    FILE* console = nullptr;

    void SetUp() override {
        network_forget_warnings();
        hud_install();
        sound_backend recorder{};
        recorder.source_start = net_test::record_sound;
        recorder.source_playing = [](uint32_t) { return true; };
        sound_set_backend(recorder);
        sound.enabled = 1;
        net_test::played().clear();
        network_transmit = net_test::record;
        net_test::sent().clear();
        net_test::clock_value() = 100.0f;
        platform_backend clock;
        clock.now = [] { return net_test::fake_clock(); };
        platform_set_backend(clock);
        // A fresh game: the connection and the match as a session starts them.
        connection = {};
        match = {};
        camera = camera_state{};
        input_reset();
        world_init();
        connection.connected = 1;
        console = tmpfile();
        log_set_console(console, false);
    }
    void TearDown() override {
        log_set_console(stderr, false);
        if (console)
            fclose(console);
        sound_shutdown();
        sound_set_backend(sound_backend{});
        network_forget_warnings();
        connection = {};
        match = {};
        network_transmit = nullptr;
        platform_set_backend({});
    }
    // Everything logged since SetUp.
    std::string logged() {
        fflush(console);
        std::string text;
        rewind(console);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, console)) > 0)
            text.append(buf, n);
        fseek(console, 0, SEEK_END);
        return text;
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    // A connected, living player in the slot.
    static Player& add_player(int id, const char* name, uint8_t team, uint8_t weapon = WEAPON_RIFLE) {
        Player& p = match.players[id];
        snprintf(p.name, sizeof p.name, "%s", name);
        p.team = team;
        p.weapon = weapon;
        p.connected = 1;
        p.alive = 1;
        return p;
    }
    static void set_teams(const char* first, const char* second) {
        snprintf(match.game_state.team_name[0], sizeof match.game_state.team_name[0], "%s", first);
        snprintf(match.game_state.team_name[1], sizeof match.game_state.team_name[1], "%s", second);
        const uint8_t c0[3] = {0, 0, 255}, c1[3] = {0, 255, 0};
        memcpy(match.game_state.team_color[0], c0, 3);
        memcpy(match.game_state.team_color[1], c1, 3);
    }
};
