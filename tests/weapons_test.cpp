// The weapon table is the one home of every weapon fact: each row's assets are in the
// catalogues, and every reader on the client and on the server answers from the row.
#include <gtest/gtest.h>

#include <cstring>

#include "game/effects.h"
#include "game/player_render.h"
#include "media/model.h"
#include "media/sound.h"
#include "media/texture.h"
#include "rules/weapons.h"
#include "server_bots.h"
#include "server_rules.h"

namespace {

// Compares the text with strcmp, since equal file names in two tables need not share a pointer;
// the match is exact, including case.
bool in_texture_catalogue(const char* file) {
    for (const texture_catalogue_entry& e : texture_catalogue())
        if (std::strcmp(e.file, file) == 0)
            return true;
    return false;
}

TEST(WeaponsTest, EveryRowNamesAssetsTheCataloguesHave) {
    for (const weapon_info& w : weapon_table) {
        // EXPECT failures don't stop the loop, so the trace tells which row each one belongs to.
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(in_texture_catalogue(w.scope_picture));
        EXPECT_TRUE(in_texture_catalogue(w.ammo_picture));
        // Ids are checked against the upper bound only; a model id equal to MODEL_COUNT already
        // fails.
        for (const kv6_model_id m : {w.model, w.tracer_model, w.casing_model})
            EXPECT_LT(m, MODEL_COUNT);
        EXPECT_LT(w.shot_sound, SOUND_COUNT);
        EXPECT_LT(w.reload_sound, SOUND_COUNT);
    }
}

TEST(WeaponsTest, ClientAndServerReadersAnswerFromTheRow) {
    // The bound is inclusive, so WEAPON_COUNT itself is also tried. Whenever weapon_find returns
    // null, the model readers must answer -1 and the number readers 0.
    for (int id = 0; id <= WEAPON_COUNT; id++) {
        SCOPED_TRACE(id);
        const weapon_info* w = weapon_find(id);
        tracer t{};
        t.weapon = id;
        // A zero vector has no direction, so the tracer's velocity and the casing's orientation
        // each get a unit x component before a pose is asked for.
        t.velocity[0] = 1;
        particle casing{};
        // The casing carries its weapon id in kind, narrowed to eight bits, so ids above 255 would
        // wrap here.
        casing.kind = static_cast<uint8_t>(id);
        casing.orientation[0] = 1;
        // Passed to both pose calls; only their returned model ids are compared, not the matrix.
        float m[16];
        EXPECT_EQ(player_render_gun_model(id), w ? w->model : -1);
        EXPECT_EQ(render_tracer_pose(t, m), w ? w->tracer_model : -1);
        EXPECT_EQ(render_casing_pose(casing, 0, m), w ? w->casing_model : -1);
        EXPECT_EQ(server_bot_fire_range(id), w ? w->bot_range : 0);
        EXPECT_EQ(server_weapon_magazine(id), w ? w->magazine : 0);
        EXPECT_EQ(server_weapon_reserve(id), w ? w->reserve : 0);
        EXPECT_EQ(server_weapon_delay(id), w ? w->delay : 0);
        EXPECT_EQ(server_weapon_pellets(id), w ? w->pellets : 0);
        for (int part = 0; part < WEAPON_BODY_PARTS; part++)
            EXPECT_EQ(server_hit_damage(id, part), w ? w->damage[part] : 0);
    }
}

}  // namespace
