// Set-up shared by the weapon and tool tests: the recorded connection and clock of the
// protocol fixture, a sound backend that records every sample started, empty effect lists,
// a fresh spread sequence and tool state, and the local player standing in first-person view
// at (100.5, 2, 100.5) on the flat floor, looking along +x with nothing in hand yet ready.
#pragma once
#include <cmath>
#include <span>
#include <vector>

#include "game/effects.h"
#include "game/match.h"
#include "game/tools.h"
#include "game/weapon.h"
#include "media/sound.h"
#include "network_fixture.h"

struct ToolsFixture : NetworkFixture {
    static inline std::vector<sound_sample> sounds;

    void SetUp() override {
        NetworkFixture::SetUp();
        weapon_spread_reset();
        sounds.clear();
        sound_backend recorder = {};
        recorder.source_start = [](sound_sample s, const sound_source_params&) -> uint32_t {
            sounds.push_back(s);
            return 1;
        };
        sound_set_backend(recorder);
        sound.enabled = 1;
        Player& me = add_player(0, "me", 0, WEAPON_RIFLE);
        me.tool = TOOL_GUN;
        stand(me, 100.5f, 2, 100.5f);
        camera.mode = CAMERA_FIRST_PERSON;
        look(static_cast<float>(M_PI / 2), static_cast<float>(M_PI / 2));
    }
    void TearDown() override {
        sound_shutdown();
        sound_set_backend({});
        NetworkFixture::TearDown();
    }

    static void set_now(double t) { net_test::clock_value() = t; }
    static double now() { return net_test::clock_value(); }
    // Eye at (x, y, z) looking along +x; the camera follows the local player's eye.
    static void stand(Player& p, float x, float y, float z) {
        p.pos[0] = p.eye[0] = x;
        p.pos[1] = p.eye[1] = y;
        p.pos[2] = p.eye[2] = z;
        p.orientation[0] = p.view_smoothed[0] = 1;
        p.orientation[1] = p.orientation[2] = p.view_smoothed[1] = p.view_smoothed[2] = 0;
        if (&p == &local_player()) {
            camera.x = x;
            camera.y = y + player_eye_offset(p);
            camera.z = z;
        }
    }
    // Camera angles: horizontal h, vertical v from straight up.
    static void look(float h, float v) {
        camera.rot_x = h;
        camera.rot_y = v;
    }
    static int played(sound_sample s) {
        int n = 0;
        for (sound_sample x : sounds)
            n += x == s;
        return n;
    }
    static int particles_of_kind(uint8_t kind) {
        int n = 0;
        for (uint32_t i = 0; i < match.particles.count; i++)
            n += match.particles.data[i].kind == kind;
        return n;
    }
    // Every sent packet of one id, read back with its reader.
    template <typename P>
    static std::vector<P> sent_as(uint8_t id, bool (*reader)(std::span<const uint8_t>, P&)) {
        std::vector<P> out;
        for (const auto& payload : net_test::sent_with_id(id)) {
            P p;
            EXPECT_TRUE(reader(std::span<const uint8_t>(payload), p));
            out.push_back(p);
        }
        return out;
    }
};
