/*
 * Turns player records, game state and effects into lists of models with matrices, ready to be
 * drawn. player_render_pose picks a living or a dead pose; the living one carries a single matrix
 * from the arms on to the held item, from which the muzzle is derived. Muzzles and the crosshair
 * target are collected in player_pass_findings and reach the match only through
 * player_render_keep. The two gate functions also write to the match, holding back input while a
 * tool is not ready or the toolbar is shown. The functions that fill a whole render_parts clear it
 * first, so each needs a list of its own.
 */
#include "game/player_render.h"

#include <cmath>
#include <cstring>

#include "base/config.h"
#include "base/matrix.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "world/env.h"
#include "media/model.h"
#include "rules/weapons.h"

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float degrees = pi / 180;


// Null means that the model id is out of range or the list is full, so a caller that wants to
// change the tint must test the result. Passing -1 is the normal way to draw nothing.
render_part* add_part(render_parts* out, int model, const float m[16], int team) {
    if (model < 0 || model >= MODEL_COUNT || out->count >= RENDER_PARTS_MAX)
        return nullptr;
    render_part& part = out->part[out->count++];
    part.model = model;
    matrix_copy(part.matrix, m);
    part.team = team;
    part.tint[0] = part.tint[1] = part.tint[2] = 255;
    return &part;
}

// There is no range check here, so ids that may be -1 have to be tested before this call.
const kv6_model& model_of(int id) {
    return kv6_models[id];
}

// The view model's offsets (L, M, O): recoil, the spade's dig thrust, the grenade pulled
// back while cooking, and the walking bob.
void view_model_offset(const Player& p, const render_view& view, float out[3]) {
    const double now = view.now;
    out[0] = out[1] = out[2] = 0;
    // The local gun kicks back by the weapon's kick and returns within its delay.
    const weapon_info* w = weapon_find(p.weapon);
    // The recoil fades linearly: with a kick of 0.1 and a delay of 0.5, a shot 0.1 seconds old
    // gives -0.08. The lower bound on the elapsed time ignores a shot stamped later than this
    // frame's time.
    if (p.tool == TOOL_GUN && view.local && w && view.magazine > 0) {
        const float elapsed = now - p.last_shot;
        if (elapsed >= 0 && elapsed < w->delay)
            out[2] = -w->kick * (1 - elapsed / w->delay);
    }
    // The thrust grows from 0 at 0.4 seconds to 0.8 at 0.7 and is back at 0 after one second, so
    // both 0.55 and 0.85 give 0.4.
    if (p.tool == TOOL_SPADE && p.spade_action == 2) {
        const float t = now - p.spade_time;
        if (t > 0.4f && t <= 0.7f)
            out[2] = 0.8f * (t - 0.4f) / 0.3f;
        else if (t > 0.7f && t <= 1)
            out[2] = 0.8f * (0.3f - (t - 0.7f)) / 0.3f;
    }
    // The pull grows by 1.3 a second on two axes in opposite directions: after half a second it is
    // 0.65 and -0.65.
    if (p.tool == TOOL_GRENADE && (p.fire_input & FIRE_PRIMARY)) {
        out[1] = (now - p.primary_time) * 1.3f;
        out[0] = -out[1];
    }
    // The bob is added on top of recoil or thrust and scales with horizontal speed only. The
    // finite test keeps a bad velocity from spoiling the whole matrix.
    const float speed = std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[2] * p.velocity[2]);
    if (std::isfinite(speed))
        out[2] += 4 * speed * 0.1f * pose_tri(pose_frac(now));
}

void pose_living(const Player& p, const render_view& view, render_parts* out) {
    const double now = view.now;
    const bool crouched = player_crouching(p);
    // This is the half second after use_time, which player_render_view_model_ready keeps renewing
    // while the tool is not yet ready.
    const bool using_tool = now - p.use_time < 0.5f && now >= p.use_time;
    float base[3], d[3], m[16];
    pose_base(p, view.local, base);
    pose_view_direction(p, d);
    const int team = p.team;

    if (!view.first_person) {
        const kv6_model& head = model_of(MODEL_PLAYERHEAD);
        pose_head(m, view.start, base, p, d, head.scale, head.pivot[2]);
        add_part(out, MODEL_PLAYERHEAD, m, team);

        const int torso_id = crouched ? MODEL_PLAYERTORSOC : MODEL_PLAYERTORSO;
        const int leg_id = crouched ? MODEL_PLAYERLEGC : MODEL_PLAYERLEG;
        const kv6_model& torso = model_of(torso_id);
        const kv6_model& leg = model_of(leg_id);
        pose_torso(m, view.start, base, d);
        add_part(out, torso_id, m, team);

        // The value is the team whose intel is carried, and it also colours the part; anything but
        // 0 or 1 means that nothing is on the back.
        if (view.carried_intel == 0 || view.carried_intel == 1) {
            const kv6_model& intel = model_of(MODEL_INTEL);
            matrix_copy(m, view.start);
            matrix_translate(m, base[0], base[1], base[2]);
            // The facing is the view direction turned a quarter turn in the horizontal plane, with
            // the height left out so that looking up or down does not tilt the intel.
            model_face(m, -d[2], 0, d[0]);
            const float s = torso.scale;
            matrix_translate(m, s * (torso.xsiz - intel.xsiz) / 2.0f,
                             -s * (torso.pivot[2] - torso.zsiz / 2.0f + intel.zsiz * (crouched ? 0.125f : 0.25f)),
                             s * (torso.pivot[1] + intel.pivot[1]));
            // Dividing by the intel's own scale makes it match the size of the torso's voxels. A
            // scale of zero would divide by zero, so the step is skipped then.
            if (intel.scale > 0)
                matrix_scale(m, s / intel.scale, s / intel.scale, s / intel.scale);
            if (crouched)
                matrix_rotate(m, -45 * degrees, 1, 0, 0);
            add_part(out, MODEL_INTEL, m, view.carried_intel);
        }

        for (int side = 0; side < 2; side++) {
            pose_leg(m, view.start, base, p, d, side, torso.xsiz, torso.zsiz, leg.xsiz, now);
            add_part(out, leg_id, m, team);
        }
    }

    // Arms and the held item.
    const bool local_first_person = view.first_person && view.local;
    float spade_a = 0, spade_b = 0;
    if (p.tool == TOOL_SPADE)
        pose_spade_angles(p, local_first_person, now, &spade_a, &spade_b);
    if (view.first_person) {
        matrix_copy(m, view.start);
        matrix_translate(m, base[0], base[1], base[2]);
        model_face(m, d[0], d[1], d[2]);
        matrix_rotate(m, pi / 2, 0, 1, 0);
        matrix_translate(m, 0, -0.2f, -0.2f);
        if (!using_tool) {
            float offset[3];
            view_model_offset(p, view, offset);
            matrix_translate(m, offset[0], offset[1], offset[2]);
        }
    } else {
        matrix_copy(m, view.start);
        matrix_translate(m, base[0], base[1], base[2]);
        matrix_translate(m, 0, crouched ? 0.1f - 0.2f : -0.2f, 0);
        model_face(m, d[0], d[1], d[2]);
        matrix_rotate(m, pi / 2, 0, 1, 0);
    }
    if (pose_sprinting(p) && !crouched)
        matrix_rotate(m, 45 * degrees, 1, 0, 0);
    // The tilt starts at 45 degrees and reaches 0 as the half second ends; after 0.25 seconds it
    // is 22.5.
    if (using_tool)
        matrix_rotate(m, (45 - (now - p.use_time) * 90) * degrees, 1, 0, 0);
    // In this case the arms swing together with the spade, so the turn comes before they are
    // added. For the local first-person view only the spade turns, further down.
    if (p.tool == TOOL_SPADE && !local_first_person) {
        matrix_rotate(m, spade_a * degrees, 1, 0, 0);
        matrix_rotate(m, spade_b * degrees, 0, 1, 0);
    }
    if (!view.first_person || view.show_arms)
        add_part(out, MODEL_PLAYERARMS, m, team);

    // The matrix still holds the pose of the arms, so the item is placed relative to them even
    // when the arms are not drawn.
    matrix_translate(m, -0.34f, 0, 1);
    if (p.tool == TOOL_SPADE && local_first_person && !using_tool) {
        const kv6_model& spade = model_of(MODEL_SPADE);
        const float up = (spade.pivot[2] - spade.zsiz) * 0.05f;
        // Moving by up, turning and moving back by the same amount turns the spade about that
        // point instead of about its origin.
        matrix_translate(m, 0, up, 0);
        matrix_rotate(m, spade_a * degrees, 1, 0, 0);
        matrix_rotate(m, spade_b * degrees, 0, 1, 0);
        matrix_translate(m, 0, -up, 0);
    }
    int item = player_render_item_model(p.tool, p.weapon);
    if (item >= 0 && p.tool == TOOL_GUN && view.first_person && (p.fire_input & FIRE_SECONDARY))
        item = -1;  // aiming: the HUD draws the sight instead
    if (render_part* part = add_part(out, item, m, team))
        memcpy(part->tint, p.block_color, 3);

    // The two points lie one unit apart on the item's x axis. Subtracting their transformed
    // positions cancels the translation and leaves the barrel's direction. This also happens when
    // aiming hides the gun, so the muzzle stays known.
    const float front[4] = {0.1f, 0, -0.3f, 1}, back[4] = {1.1f, 0, -0.3f, 1};
    float a[4], b[4];
    matrix_vector(a, m, front);
    matrix_vector(b, m, back);
    for (int i = 0; i < 3; i++) {
        out->muzzle[i] = a[i];
        out->barrel[i] = a[i] - b[i];
    }
    out->has_muzzle = true;
}

void pose_dead(const Player& p, const render_view& view, render_parts* out) {
    float d[3], m[16];
    pose_view_direction(p, d);
    matrix_copy(m, view.start);
    matrix_translate(m, p.pos[0], p.pos[1] + 0.25f, p.pos[2]);
    // The height of the direction is dropped so that the body lies level wherever the player was
    // looking.
    model_face(m, d[0], 0, d[2]);
    matrix_rotate(m, pi / 2, 0, 1, 0);
    // A body low in the world that is not rising bobs gently: the sine term moves it between 0 and
    // 0.2 below its place.
    if (p.velocity[1] < 0.05f && p.pos[1] < 1.5f)
        matrix_translate(m, 0, (std::sin(view.now * 1.5f) - 1) * 0.1f, 0);
    add_part(out, MODEL_PLAYERDEAD, m, p.team);
}

// A model spinning about the vertical axis at `position`, centred on its middle.
// The angle of something turning at `rate` degrees a second since start-up, wrapped while
// still in double so a long-running client turns as smoothly as a new one.
float spin_degrees(double now, double rate) {
    // For example, 10 seconds at 57.4 degrees a second make 574, which wraps to 214.
    return static_cast<float>(std::fmod(now * rate, 360.0));
}

void add_spinning(render_parts* out, int model, const float position[3], float angle_degrees, float scale, int team) {
    // The test must come before model_of, which would otherwise index with a negative id.
    if (model < 0)
        return;
    const kv6_model& k = model_of(model);
    float m[16];
    matrix_identity(m);
    matrix_translate(m, position[0], position[1], position[2]);
    matrix_rotate(m, angle_degrees * degrees, 0, 1, 0);
    if (scale != 1)
        matrix_scale(m, scale, scale, scale);
    // The pivot is measured from the bottom; the drawing puts it at the origin.
    matrix_translate(m, (k.pivot[0] - k.xsiz / 2.0f) * k.scale, (k.pivot[2] - k.zsiz / 2.0f) * k.scale,
                     (k.pivot[1] - k.ysiz / 2.0f) * k.scale);
    add_part(out, model, m, team);
}

}  // namespace

int player_render_gun_model(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return w ? w->model : -1;
}

int player_render_item_model(int tool, int weapon) {
    switch (tool) {
    case TOOL_SPADE: return MODEL_SPADE;
    case TOOL_BLOCK: return MODEL_BLOCK;
    case TOOL_GUN: return player_render_gun_model(weapon);
    case TOOL_GRENADE: return MODEL_GRENADE;
    default: return -1;
    }
}

void player_render_pose(const Player& p, const render_view& view, render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    // The local player's own body is left out in the death view, and the list then stays empty.
    if (p.alive)
        pose_living(p, view, out);
    else if (!(view.local && view.death_view))
        pose_dead(p, view, out);
}

bool player_render_view_model_ready(Player& p, double now, bool primary_held) {
    // Until 0.3 seconds have passed since tool_ready_time, each call renews use_time, which holds
    // the arms at the start of their tilt. Renewing primary_time as well means that a held grenade
    // starts to be pulled back only once the tool is ready.
    if (now - p.tool_ready_time >= 0.3f)
        return true;
    p.use_time = now;
    if (primary_held)
        p.primary_time = now;
    p.fire_input &= static_cast<uint8_t>(~FIRE_SECONDARY);
    return false;
}

bool player_render_view_model_wanted(int local_team, int selection_menu, int camera_mode) {
    // Spectators have no view model, and an open selection menu hides it only in camera mode 1.
    return local_team != TEAM_SPECTATOR && (selection_menu == 0 || camera_mode != 1);
}

int player_render_view_model_owner(const render_scene& scene, const Player* table) {
    if (scene.camera_mode == 1)
        return scene.local_id;
    // A followed player is seen from behind, body and all: no view model.
    (void)table;
    return -1;
}

bool player_render_drawn(int id, const Player& p, const render_scene& scene) {
    if (!p.connected || p.team == TEAM_SPECTATOR)
        return false;
    if (id == scene.local_id && scene.camera_mode == 1)
        return false;  // seen through its own eyes: the view model
    // A followed player is drawn unless a wall behind him has pushed the camera into his head.
    if (id == scene.camera_target && scene.camera_follow && p.alive && (scene.camera_mode == 2 || scene.camera_mode == 3)) {
        // Only the horizontal distance counts, compared as squares: 0.5 away gives 0.25, under
        // 0.64, and hides the player.
        const float ex = p.eye[0] - scene.camera[0], ez = p.eye[2] - scene.camera[2];
        if (ex * ex + ez * ez < 0.8f * 0.8f)
            return false;
    }
    if (id == scene.local_id && !p.alive && scene.camera_mode == 4)
        return false;
    const float dx = p.pos[0] - scene.camera[0], dz = p.pos[2] - scene.camera[2];
    const float reach = scene.render_distance + 2;
    // The condition is written negated so that a NaN position counts as out of reach. The 2 units
    // of margin keep players at the very edge of the render distance.
    if (!(dx * dx + dz * dz <= reach * reach))
        return false;
    // Without a visibility callback everyone within reach is drawn.
    return !scene.visible || scene.visible(p.pos[0], p.pos[1], p.pos[2], 1, 2);
}

crosshair_target player_render_find_target(const Player* table, const render_scene& scene, const float origin[3],
                                           const float direction[3], double now) {
    crosshair_target best;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = table[id];
        if (id == scene.local_id || !p.alive || !player_render_drawn(id, p, scene))
            continue;
        player_hit hit = player_hit_test(p, origin, direction, now);
        // The strict comparison keeps the nearest hit, and the lower id when two are equally far.
        // Players that are not drawn cannot be targeted.
        if (hit.part != PART_NONE && hit.distance < best.distance)
            best = {id, hit.part, hit.distance};
    }
    return best;
}

void player_render_toolbar(const toolbar_input& in, render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    struct slot {
        int tool;
        int model;
        bool usable;
    } slots[4] = {
        {TOOL_SPADE, MODEL_SPADE, true},
        {TOOL_BLOCK, MODEL_BLOCK, in.blocks > 0},
        {TOOL_GUN, player_render_gun_model(in.weapon), in.magazine + in.reserve > 0},
        {TOOL_GRENADE, MODEL_GRENADE, in.grenades > 0},
    };
    const float xs[4] = {-2.25f, -0.75f, 0.75f, 2.25f};
    for (int i = 0; i < 4; i++) {
        // An unusable tool leaves its place empty and the others do not move up. The gun stays as
        // long as either its magazine or its reserve has rounds.
        if (!slots[i].usable || slots[i].model < 0)
            continue;
        const bool held = slots[i].tool == in.tool;
        const float position[3] = {xs[i], held ? -2.0f : -1.5f, -6};
        // add_spinning returns nothing, so the count before the call tells whether a part was
        // added and where it is.
        const int before = out->count;
        add_spinning(out, slots[i].model, position, spin_degrees(in.now, 57.4), held ? 1.5f : 1, in.team);
        if (out->count > before)
            memcpy(out->part[before].tint, in.colour, 3);
    }
}

void player_render_team_figures(double now, render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    for (int team = 0; team < 2; team++) {
        Player figure;
        memset(&figure, 0, sizeof figure);
        figure.orientation[0] = figure.view_smoothed[0] = 1;
        figure.alive = 1;
        // With the spade time so far ahead, the elapsed time is hugely negative and falls in none
        // of the thrust phases of view_model_offset.
        figure.spade_time = std::numeric_limits<float>::max();
        figure.team = static_cast<uint8_t>(team);
        render_view view;
        view.now = now;
        matrix_identity(view.start);
        matrix_translate(view.start, team == 0 ? -1.4f : 1.4f, -2, -3);
        // The angles lie 22.5 degrees to either side of -90, so the two figures mirror each other.
        matrix_rotate(view.start, (team == 0 ? -67.5f : -112.5f) * degrees, 0, 1, 0);
        // A separate list is needed because player_render_pose empties the one it is given, which
        // would lose the first figure.
        render_parts one;
        player_render_pose(figure, view, &one);
        for (int i = 0; i < one.count && out->count < RENDER_PARTS_MAX; i++)
            out->part[out->count++] = one.part[i];
    }
}

void player_render_weapon_guns(int team, double now, render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    // Side by side 1.5 apart, centred.
    for (int weapon = 0; weapon < WEAPON_COUNT; weapon++) {
        // With a count of 3, for instance, the guns would stand at -1.5, 0 and 1.5.
        const float position[3] = {1.5f * (weapon - (WEAPON_COUNT - 1) / 2.0f), -1.25f, -3.25f};
        add_spinning(out, player_render_gun_model(weapon), position, spin_degrees(now, 90), 1, team);
    }
}

int player_render_carried_intel(int id) {
    if (match.game_state.mode != 0)
        return -1;
    // The first slot of intel is a player id only while the team's bit is set; otherwise it is a
    // coordinate, so the bit must be tested first.
    for (int team = 0; team < 2; team++)
        if ((match.game_state.intel_flags & (1 << team)) && match.game_state.intel[team][0] == id)
            return team;
    return -1;
}

objective_marker player_render_objective(int local_id) {
    objective_marker marker;
    if (local_id < 0 || local_id >= PLAYERS_MAX)
        return marker;
    const Player& me = match.players[local_id];
    if (match.game_state.mode == 1) {
        for (int i = 0; i < match.game_state.territory_count && i < 16; i++) {
            const game_territory& t = match.game_state.territory[i];
            const float dx = t.x - me.pos[0], dy = (63 - t.z) - me.pos[1], dz = t.y - me.pos[2];
            // The limit is 20 units, as 20 squared is 400. The first territory in table order
            // within it wins, which need not be the nearest.
            if (dx * dx + dy * dy + dz * dz <= 400) {
                marker.model = MODEL_CP;
                marker.team = t.team > 2 ? 2 : t.team;
                return marker;
            }
        }
    } else if (match.game_state.mode == 0 && (me.team == 0 || me.team == 1)) {
        const int intel = player_render_carried_intel(local_id);
        // Only the other team's intel counts: a player of team 0 gets the marker when carrying
        // that of team 1.
        if (intel == 1 - me.team) {
            marker.model = MODEL_INTEL;
            marker.team = intel;
        }
    }
    return marker;
}

void player_render_objective_pose(const objective_marker& marker, double now, render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    if (marker.model < 0 || marker.model >= MODEL_COUNT)
        return;
    const kv6_model& k = model_of(marker.model);
    float m[16];
    matrix_identity(m);
    matrix_translate(m, 0, -(k.zsiz / 2.0f + k.pivot[2]) * k.scale, -10);
    matrix_rotate(m, spin_degrees(now, 90) * degrees, 0, 1, 0);
    add_part(out, marker.model, m, marker.team);
}

void render_grenade_pose(const grenade& g, double now, float m[16]) {
    const kv6_model& k = model_of(MODEL_GRENADE);
    matrix_identity(m);
    matrix_translate(m, g.pos[0], g.pos[1] + (2 * k.zsiz + k.pivot[2]) * k.scale, g.pos[2]);
    const float* v = g.velocity;
    // The axis is horizontal and at right angles to the path, so the grenade tumbles along its
    // flight at two turns a second. Below 0.05 on all axes it stays upright.
    if (std::fabs(v[0]) > 0.05f || std::fabs(v[1]) > 0.05f || std::fabs(v[2]) > 0.05f)
        matrix_rotate(m, -spin_degrees(now, 720) * degrees, -v[2], 0, v[0]);
}

int render_tracer_pose(const tracer& t, float m[16]) {
    matrix_identity(m);
    const weapon_info* w = weapon_find(t.weapon);
    if (!w)
        return -1;
    matrix_translate(m, t.pos[0], t.pos[1], t.pos[2]);
    model_face(m, t.velocity[0], t.velocity[1], t.velocity[2]);
    matrix_rotate(m, pi / 2, 0, 1, 0);
    return w->tracer_model;
}

int render_casing_pose(const particle& p, double now, float m[16]) {
    matrix_identity(m);
    const weapon_info* w = weapon_find(p.kind);
    if (!w)
        return -1;
    // The slope of the casing fades to level within half a second: 0.25 seconds after its creation
    // half is left. The fmax stops it from tipping over to the other side.
    const float level = std::fmax(0.0f, 1 - (now - p.created) * 2);
    matrix_translate(m, p.pos[0], p.pos[1], p.pos[2]);
    model_face(m, p.orientation[0], p.orientation[1] * level, p.orientation[2]);
    matrix_rotate(m, pi / 2, 0, 1, 0);
    return w->casing_model;
}

void player_render_objects(render_parts* out) {
    out->count = 0;
    out->has_muzzle = false;
    auto place = [&](int model, float x, float y, float z, int team) {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return;
        float m[16];
        matrix_identity(m);
        // The extra 1 places the object one unit above the flipped height: z 60 gives 4, not 3.
        matrix_translate(m, x, 63 - z + 1, y);
        add_part(out, model, m, team);
    };
    if (match.game_state.mode == 0) {
        for (int team = 0; team < 2; team++) {
            // Carried intel is skipped, because its slots then hold the carrier and not a place on
            // the map.
            if (!(match.game_state.intel_flags & (1 << team))) {
                float pos[3];
                memcpy(pos, match.game_state.intel[team], sizeof pos);
                place(MODEL_INTEL, pos[0], pos[1], pos[2], team);
            }
        }
        for (int team = 0; team < 2; team++) {
            const float* b = match.game_state.base[team];
            // A base with neither coordinate above zero is taken as not set. A NaN passes this
            // test and is stopped by the finite check in place.
            if (!(b[0] <= 0 && b[1] <= 0))
                place(MODEL_CP, b[0], b[1], b[2], team);
        }
    } else if (match.game_state.mode == 1) {
        for (int i = 0; i < match.game_state.territory_count && i < 16; i++) {
            const game_territory& t = match.game_state.territory[i];
            place(MODEL_CP, t.x, t.y, t.z, t.team > 2 ? 2 : t.team);
        }
    }
}

void player_render_found_muzzle(player_pass_findings& f, int id, const render_parts& parts) {
    if (!parts.has_muzzle || id < 0 || id >= PLAYERS_MAX)
        return;
    f.has_muzzle[id] = true;
    memcpy(f.muzzle[id], parts.muzzle, sizeof f.muzzle[id]);
    memcpy(f.barrel[id], parts.barrel, sizeof f.barrel[id]);
}

void player_render_keep(match_state& m, const player_pass_findings& f) {
    // Players without a muzzle in this pass keep the one from before, and the target is likewise
    // replaced only when the pass looked for one.
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (f.has_muzzle[id]) {
            memcpy(m.players[id].muzzle, f.muzzle[id], sizeof m.players[id].muzzle);
            memcpy(m.players[id].barrel, f.barrel[id], sizeof m.players[id].barrel);
        }
    if (f.has_target)
        m.target = f.target;
}

render_scene player_render_scene(const match_state& m) {
    render_scene scene;
    scene.local_id = m.local_player_id;
    scene.camera_mode = camera.mode;
    scene.camera_target = camera.target;
    scene.camera_follow = camera.follow != 0;
    scene.camera[0] = camera.x, scene.camera[1] = camera.y, scene.camera[2] = camera.z;
    scene.render_distance = ENV_RENDER_DISTANCE;
    scene.visible = frustum_box_visible;
    return scene;
}

bool player_render_view_model_gate(match_state& m, double now) {
    const int id = player_render_view_model_owner(player_render_scene(m), m.players.data());
    // True here means that there is no view model of our own to hold back, so neither input nor
    // timers are touched.
    if (id < 0 || id != m.local_player_id)
        return true;
    Player& p = m.players[id];
    if (!p.alive || !p.connected || p.team == TEAM_SPECTATOR)
        return true;
    return player_render_view_model_ready(p, now, p.fire_input & FIRE_PRIMARY);
}

void player_render_toolbar_gate(match_state& m) {
    Player& me = match_local_player(m);
    // This clears the secondary bit even when player_control left it standing for the gun, so
    // aiming does not continue behind the toolbar.
    if (camera.mode == CAMERA_FIRST_PERSON && me.toolbar_shown)
        me.fire_input &= static_cast<uint8_t>(~FIRE_SECONDARY);
}
