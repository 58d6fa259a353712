#include "ui/demo_playback.h"

#include <cstdio>

#include "base/config.h"
#include "base/keycodes.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/version.h"
#include "game/camera.h"
#include "game/controls.h"
#include "game/demo.h"
#include "game/match.h"
#include "game/network.h"
#include "game/session.h"
#include "media/draw2d.h"
#include "ui/demo_view.h"
#include "ui/hud.h"
#include "ui/hud_overlay.h"

namespace {

draw2d_list frame_list;

// The camera the viewer chose. The recorded packets move the recording player's camera (the
// overview at a map start, first person on a spawn, the death flight on a kill); in
// playback the viewer's choice stands, and first person (which would steer the recorded
// player with the keys) never runs.
struct viewer_camera {
    int mode = CAMERA_SPECTATOR;
    int follow = 1;
    int target = 0;
    // Until the viewer picks a player the camera waits for the recording player: a demo
    // begins before he has joined, and his game is what the demo is of.
    bool picked = false;
    double last_input = 0;  // platform clock, for the time bar
};
viewer_camera viewer;

void viewer_remember() {
    viewer.target = camera.target;
    viewer.follow = camera.follow;
}

void viewer_restore() {
    if (camera.mode != viewer.mode)
        camera.orbit_distance = 0;
    camera.mode = viewer.mode;
    camera.follow = viewer.follow;
    camera.target = viewer.target;
}

float W() {
    return static_cast<float>(settings.xres);
}
float H() {
    return static_cast<float>(settings.yres);
}

// The pointer is free while the playback stands still (paused or at its end), for the time
// bar; while it runs the mouse looks around, as when spectating a game.
void update_pointer(const demo_playback_view& v) {
    const bool want_captured = !v.paused && !v.ended;
    if (want_captured == platform_cursor_captured())
        return;
    platform_set_cursor_captured(want_captured);
    if (want_captured)
        controls_capture_cursor();
}

void note_input() {
    viewer.last_input = platform_now();
}

// Follows the recording player as soon as he can be watched, while the viewer has not picked.
void keep_watching_recorder() {
    if (viewer.picked || viewer.target == match.local_player_id || !camera_valid_target(match.local_player_id))
        return;
    viewer.target = match.local_player_id;
    viewer_restore();
}

void watch_recorder() {
    camera.any_target = 1;
    viewer = {CAMERA_SPECTATOR, 1, match.local_player_id};
    note_input();
    viewer_restore();
    camera_find_target();
    viewer_remember();
}

void playback_init() {
    update_pointer(demo_play_view());
}

void playback_render(ui_context*, float sx, float sy) {
    draw2d_clear(frame_list);
    const hud_view view = hud_collect(match, connection, sx, sy);
    const hud_build_result result = hud_build(view, frame_list);
    match.feedback.respawn_announced = result.respawn_announced;
    const demo_playback_view v = demo_play_view();
    if (demo_timebar_shown(v, platform_now() - viewer.last_input))
        demo_timebar_build(demo_timebar_layout(v, W(), H()), frame_list);
    draw2d_submit(frame_list);
}

void set_camera_mode(int mode, int follow) {
    viewer.mode = mode;
    viewer.follow = follow;
    viewer_restore();
    if (mode == CAMERA_SPECTATOR || mode == CAMERA_ORBIT)
        camera_find_target();
    viewer_remember();
}

// The camera keys answer on the release, as in the game.
void camera_key(int id) {
    switch (id) {
    case BINDING_CAMERA_0: set_camera_mode(CAMERA_OVERVIEW, 0); break;
    case BINDING_CAMERA_1: set_camera_mode(CAMERA_SPECTATOR, 1); break;
    case BINDING_CAMERA_2: set_camera_mode(CAMERA_SPECTATOR, 0); break;
    case BINDING_CAMERA_3: set_camera_mode(CAMERA_ORBIT, camera.follow); break;
    case BINDING_SNEAK:
        if (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_ORBIT)
            camera.follow = !camera.follow;
        viewer_remember();
        break;
    default: break;
    }
}

void seek(double time) {
    viewer_remember();
    demo_play_seek(time);
    viewer_restore();
}

// A key carrying several bindings reaches the screen once for each; it acts once, with the
// first (or with none when the key has no binding).
bool first_call_for_key(int id, int key) {
    int ids[CONFIG_BINDING_IDS];
    const int n = config_bindings_for_key(key, ids, CONFIG_BINDING_IDS);
    return n == 0 || ids[0] == id;
}

void playback_keyboard(int id, int action, int, int key) {
    note_input();
    // Space is also the jump binding, which lifts the free camera: here it only pauses.
    if (key == GH_KEY_SPACE)
        config.key_held[BINDING_JUMP] = 0;
    if (action == GH_RELEASE) {
        camera_key(id);
        return;
    }
    if (!first_call_for_key(id, key))
        return;
    const demo_playback_view v = demo_play_view();
    const demo_key_result r = demo_view_key(v, key, action);
    if (!r.handled)
        return;
    if (r.leave) {
        demo_playback_leave();
        return;
    }
    if (r.set_speed)
        demo_play_set_speed(r.speed);
    if (r.seek)
        seek(r.time);
    if (r.set_paused)
        demo_play_set_paused(r.paused);
    update_pointer(demo_play_view());
}

void playback_mouse_move(double x, double y) {
    if (platform_cursor_captured())
        controls_game_mouse_move(x, y);
}

void playback_mouse_button(double x, double y, int button, int released, int) {
    if (released)
        return;
    note_input();
    if (!platform_cursor_captured()) {
        const demo_playback_view v = demo_play_view();
        const demo_timebar bar = demo_timebar_layout(v, W(), H());
        double t = 0;
        if (button == 0 && demo_timebar_hit(bar, v.length, H(), x, y, t)) {
            seek(t);
            // Picking a moment after the end waits there, pointer in hand, for Space.
            if (v.ended)
                demo_play_set_paused(true);
        }
        return;
    }
    if (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_ORBIT)
        return;
    switch (button) {
    case 0: camera_previous_target(); break;
    case 2: camera_next_target(); break;
    case 1:
        if (camera.mode == CAMERA_ORBIT)
            camera_nearest_target();
        break;
    default: break;
    }
    viewer.picked = true;
    viewer_remember();
}

}  // namespace

hud demo_playback_screen = {
    .init = playback_init,
    .render_3d = nullptr,
    .render_2d = playback_render,
    .keyboard = playback_keyboard,
    .mouse_move = playback_mouse_move,
    .mouse_button = playback_mouse_button,
    .scroll = nullptr,
    .touch = nullptr,
    .icon = nullptr,
    .render_world = 1,
    .view_model = 0,
    .ctx = nullptr,
};

bool demo_playback_start(const char* path, std::string& error) {
    if (connection.connected)
        session_leave();
    if (!demo_play_open(path, error)) {
        log_error("Could not play %s: %s", path, error.c_str());
        return false;
    }
    log_info("Playing demo %s", path);
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    char title[256];
    snprintf(title, sizeof title, "Gravelhorn %s - %s", GRAVELHORN_VERSION, name.c_str());
    platform_set_title(title);
    watch_recorder();
    hud_change(&demo_playback_screen);
    return true;
}

void demo_playback_frame(double real_seconds) {
    if (screens.current != &demo_playback_screen || !demo_playing())
        return;
    const bool ended_before = demo_play_view().ended;
    viewer_remember();
    demo_play_update(real_seconds);
    viewer_restore();
    keep_watching_recorder();
    const demo_playback_view v = demo_play_view();
    if (v.ended && !ended_before)
        log_info("Demo stopped: %s", v.message);
    update_pointer(v);
}

void demo_playback_leave() {
    if (demo_playing())
        demo_play_close();
    camera.any_target = 0;
    platform_set_title("Gravelhorn " GRAVELHORN_VERSION);
    if (platform_cursor_captured())
        platform_set_cursor_captured(false);
    hud_change(&hud_menus.demos);
}
