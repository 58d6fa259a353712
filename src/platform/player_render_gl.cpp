// Drawing the players: the player pass over the remote players (with the crosshair target and
// the spectator name tags), the view-model pass through the watched player's eyes, and the
// in-game 3D overlay (tool bar, team and weapon menus, objective marker). The poses come from
// player_render.cpp; this file only turns the records into kv6_render calls.
#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/config.h"
#include "base/matrix.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/player_render.h"
#include "media/font.h"
#include "media/model.h"
#include "game/network.h"
#include "platform/player_render_gl.h"
#include "ui/hud.h"
#include "world/world.h"
#include "world/world_render.h"
#include "base/log.h"

namespace {

// While the models are only collected, a player's light goes only to the record they are
// lit from; end_batch hands the last one to the driver, where drawing one by one leaves it.
void light_at(const float pos[3]) {
    if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2]))
        return;
    const float level = world_model_light(static_cast<int>(std::floor(pos[0])), static_cast<int>(std::floor(pos[1])),
                                          static_cast<int>(std::floor(pos[2])));
    if (kv6_batch_collecting())
        world_model_lights().level = level;
    else
        world_set_model_light(level);
}

void end_batch() {
    const bool collected = kv6_batch_collecting();
    kv6_batch_end();
    if (collected)
        world_set_model_light(world_model_lights().level);
}

void draw_parts(const render_parts& parts);

// The overlay's parts, in one draw.
void draw_parts_together(const render_parts& parts) {
    kv6_batch_begin();
    draw_parts(parts);
    end_batch();
}

void draw_parts(const render_parts& parts) {
    // Collected models keep their matrices in their records: the driver's is needed only by
    // models drawn at once.
    const bool collecting = kv6_batch_collecting();
    for (int i = 0; i < parts.count; i++) {
        const render_part& part = parts.part[i];
        kv6_model& model = kv6_models[part.model];
        if (model.tinted)
            for (int c = 0; c < 3; c++)
                model.tint[c] = part.tint[c] / 255.0f;
        matrix_push(matrices.model);
        matrix_copy(matrices.model, part.matrix);
        if (!collecting)
            matrix_upload();
        kv6_render(&model, part.team);
        matrix_pop(matrices.model);
    }
    if (!collecting)
        matrix_upload();
}

// Poses and draws one player, and notes where its muzzle is for the shots' effects.
void draw_player(int id, const Player& p, const render_view& view, player_pass_findings& found) {
    render_parts parts;
    player_render_pose(p, view, &parts);
    light_at(p.pos);
    draw_parts(parts);
    player_render_found_muzzle(found, id, parts);
}

render_view view_of(const match_state& m, int id, bool first_person) {
    render_view view;
    view.now = game_now();
    view.first_person = first_person;
    view.local = id == m.local_player_id;
    view.show_arms = settings.show_player_arms != 0;
    view.death_view = camera.mode == CAMERA_DEATH;
    view.carried_intel = player_render_carried_intel(id);
    view.magazine = m.local.ammo;
    return view;
}

void draw_name_tag(const match_state& m, const Player& p) {
    const float degrees_per_radian = 180 / 3.1415f;
    const float pi = 3.14159265358979f;
    matrix_push(matrices.model);
    matrix_identity(matrices.model);
    matrix_translate(matrices.model, p.pos[0], p.eye[1] + player_eye_offset(p) + 1.25f, p.pos[2]);
    matrix_rotate(matrices.model, (camera.rot_x * degrees_per_radian + 180) * pi / 180, 0, 1, 0);
    matrix_rotate(matrices.model, (90 - camera.rot_y * degrees_per_radian) * pi / 180, 1, 0, 0);
    matrix_scale(matrices.model, 0.010869565f, 0.010869565f, 0.010869565f);
    matrix_upload();
    const uint8_t* c = p.team < 2 ? m.game_state.team_color[p.team] : nullptr;
    if (c)
        glColor3ub(c[0], c[1], c[2]);
    else
        glColor3f(1, 1, 1);
    char name[sizeof p.name + 1];
    memcpy(name, p.name, sizeof p.name);
    name[sizeof p.name] = 0;
    font_render(name, -font_text_width(name, 64) / 2, 0, 64);
    glColor3f(1, 1, 1);
    matrix_pop(matrices.model);
}

void draw_name_tags(const match_state& m, const render_scene& scene) {
    if (camera.mode != CAMERA_SPECTATOR || camera.follow)
        return;
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_DEPTH_TEST);
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (player_render_drawn(id, m.players[id], scene))
            draw_name_tag(m, m.players[id]);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    matrix_upload();
}

// The overlay's projection: 70 degrees vertically, view identity.
void overlay_projection() {
    const float aspect = settings.yres > 0 ? static_cast<float>(settings.xres) / settings.yres : 1.0f;
    matrix_perspective(matrices.projection, 1.2217305f, aspect, 0.1f, 128);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrices.projection);
    matrix_identity(matrices.view);
    matrix_identity(matrices.model);
    matrix_upload();
    const float light[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    world_set_model_light(1);
}

// GRAVELHORN_PLAYER_PASS_TIME=1: every 60 frames the log gets the main thread's time in the
// player pass (posing, lighting, handing the draw to the driver), a frame on average.
struct pass_timer {
    bool on = [] {
        const char* value = getenv("GRAVELHORN_PLAYER_PASS_TIME");
        return value && value[0] == '1';
    }();
    double total = 0;
    int frames = 0;
    int drawn = 0;
};

pass_timer timer;

}  // namespace

void player_render_players(const match_state& m, player_pass_findings& found) {
    const auto started = std::chrono::steady_clock::now();
    int drawn = 0;
    const render_scene scene = player_render_scene(m);
    const double now = game_now();
    // Every player's parts in one draw.
    kv6_batch_begin();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = m.players[id];
        if (player_render_drawn(id, p, scene)) {
            draw_player(id, p, view_of(m, id, false), found);
            drawn++;
        }
    }
    end_batch();
    if (timer.on) {
        timer.total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        timer.drawn = drawn;
        if (++timer.frames == 60) {
            log_info("Player pass: %.2f ms a frame on the main thread, %d players drawn", timer.total / timer.frames,
                     timer.drawn);
            timer.total = 0;
            timer.frames = 0;
        }
    }
    const float origin[3] = {camera.x, camera.y, camera.z};
    float direction[3];
    camera_direction(direction);
    found.target = player_render_find_target(m.players.data(), scene, origin, direction, now);
    found.has_target = true;
    draw_name_tags(m, scene);
}

void player_render_view_model_pass(const match_state& m, bool ready, player_pass_findings& found) {
    const render_scene scene = player_render_scene(m);
    const int id = player_render_view_model_owner(scene, m.players.data());
    if (id < 0)
        return;
    const Player& watched = m.players[id];
    if (!watched.alive || !watched.connected || watched.team == TEAM_SPECTATOR)
        return;
    const bool local_view = id == m.local_player_id;
    if (local_view && !ready)
        return;
    // Through the local player's own eyes the model sits at the camera height the control
    // step keeps, not at the eye: it is drawn from a copy placed there.
    Player p = watched;
    if (local_view && camera.mode == CAMERA_FIRST_PERSON)
        p.eye[1] = m.local.camera_height;
    if (camera.mode == CAMERA_FIRST_PERSON)
        glDepthRange(0, 0.05);
    matrix_push(matrices.projection);
    matrix_translate(matrices.projection, 0, -0.25f, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrices.projection);
    kv6_batch_begin();
    draw_player(id, p, view_of(m, id, true), found);
    end_batch();
    matrix_pop(matrices.projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrices.projection);
    matrix_upload();
    glDepthRange(0, 1);
}

void player_render_overlay(const match_state& m) {
    const Player& me = match_local_player(m);
    const double now = game_now();
    const bool team_menu = input.selection_menu == 1, weapon_menu = input.selection_menu == 2;
    const bool toolbar = camera.mode == CAMERA_FIRST_PERSON && me.toolbar_shown;
    const objective_marker marker = player_render_objective(m.local_player_id);
    if (!toolbar && !team_menu && !weapon_menu && marker.model < 0)
        return;
    glEnable(GL_DEPTH_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);
    overlay_projection();
    render_parts parts;
    if (toolbar) {
        toolbar_input in = {me.tool,
                            me.weapon,
                            me.team,
                            m.local.blocks,
                            m.local.grenades,
                            m.local.ammo,
                            m.local.ammo_reserve,
                            {me.block_color[0], me.block_color[1], me.block_color[2]},
                            now};
        player_render_toolbar(in, &parts);
        draw_parts_together(parts);
    }
    if (team_menu) {
        player_render_team_figures(now, &parts);
        draw_parts_together(parts);
    }
    if (weapon_menu) {
        const int team = connection.logged_in && me.team < 2 ? me.team : input.selected_team;
        player_render_weapon_guns(team, now, &parts);
        draw_parts_together(parts);
    }
    if (marker.model >= 0) {
        player_render_objective_pose(marker, now, &parts);
        glViewport(static_cast<GLint>(-0.4f * settings.xres), static_cast<GLint>(0.2f * settings.yres), settings.xres,
                   settings.yres);
        draw_parts_together(parts);
        glViewport(0, 0, settings.xres, settings.yres);
    }
}
