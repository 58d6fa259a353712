// Entry point: start-up in its fixed order, the main loop with its fixed steps and render
// ticks, the frame render and the exit handler.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/build_info.h"
#include "base/command_line.h"
#include "base/config.h"
#include "base/file.h"
#include "base/housekeeping.h"
#include "base/log.h"
#include "base/matrix.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/version.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/effects.h"
#include "game/frame.h"
#include "game/game.h"
#include "game/player.h"
#include "game/match.h"
#include "game/player_render.h"
#include "game/session.h"
#include "game/simulation.h"
#include "game/tools.h"
#include "media/font.h"
#include "media/gpu_mesh.h"
#include "media/model.h"
#include "media/sound.h"
#include "media/texture.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "platform/effects_gl.h"
#include "platform/effects_models_gl.h"
#include "platform/player_render_gl.h"
#include "platform/menus_gl.h"
#include "platform/sound_al.h"
#include "platform/tools_gl.h"
#include "platform/window.h"
#include "ui/demo_playback.h"
#include "ui/favourites.h"
#include "ui/host_game.h"
#include "ui/hud.h"
#include "ui/hud_overlay.h"
#include "ui/menus.h"
#include "ui/ping.h"
#include "media/ui.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/world.h"
#include "world/world_render.h"

namespace {

// Until the window and its context exist, an error from the window library means the
// start-up is failing (it then ends with its own fatal message). Afterwards errors are
// things like a clipboard without text: worth a warning, never a reason to stop playing.
bool window_starting = true;

void on_glfw_error(int code, const char* description) {
    if (window_starting)
        log_fatal("Major error occured: [%i] %s", code, description ? description : "");
    else
        log_warn("Window library error [%i] %s", code, description ? description : "");
}

// Developers see the debug lines (mouse look, the camera key) with GRAVELHORN_DEBUG=1.
void apply_log_level_from_environment() {
    const char* debug = getenv("GRAVELHORN_DEBUG");
    if (debug && strcmp(debug, "1") == 0)
        log_set_level(LOG_DEBUG);
}

void open_log_file() {
    char name[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(name, sizeof name, "%m-%d-%Y.log", &local);
    if (FILE* f = fopen(paths_join(paths().logs, name).c_str(), "a"))
        log_set_file(f);
}

void exit_handler() {
    demo_record_end();
    network_disconnect();
    host_game_stop();
    // Closing the device is what finishes a recording device's file.
    sound_shutdown();
    // The mesh workers are joined so that none is still running while the process tears
    // down (the collapse worker's state is never destroyed, so it may go on).
    chunk_stop();
    glfwTerminate();
}

// The held tool in first person lies in front of everything (its own depth range near the
// eye), so drawing it before the chunks gives the same pixels while the chunk fragments it
// covers fail the depth test early instead of being shaded and then drawn over.
// GRAVELHORN_VIEW_MODEL_LAST=1 draws it after the world, as it was, for comparing pictures.
bool view_model_last() {
    static const bool last = [] {
        const char* value = getenv("GRAVELHORN_VIEW_MODEL_LAST");
        return value && strcmp(value, "1") == 0;
    }();
    return last;
}

void render_world() {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0, 1);
    chunk_apply_results();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    world_render_setup_projection();
    if (connection.transfer.loading)
        return;
    env_apply(env, ENV_PASS_WORLD_BEGIN, {.camera_x = camera.x, .camera_z = camera.z});
    // The overlay of the frame before decided whether the view model shows.
    const bool view_model = screens.current->view_model;
    const bool view_model_first = view_model && camera.mode == CAMERA_FIRST_PERSON && !view_model_last();
    kv6_set_world_pass(true);
    // The passes draw from the match and hand back what they found; the frame keeps it.
    const bool view_model_ready = !view_model || player_render_view_model_gate(match, game_now());
    player_pass_findings found;
    if (view_model_first) {
        // In the state the chunk pass leaves for the models drawn after it.
        glShadeModel(GL_FLAT);
        glColor4f(1, 1, 1, 1);
        player_render_view_model_pass(match, view_model_ready, found);
        gpu_mesh_flush_part();
    }
    world_render_chunks();
    effects_render_models();
    effects_render();
    world_render_damage_overlay();
    effects_render_objects();
    tools_render_outline();
    if (view_model && !view_model_first)
        player_render_view_model_pass(match, view_model_ready, found);
    player_render_players(match, found);
    player_render_keep(match, found);
    kv6_set_world_pass(false);
    world_render_falling_groups();
    if (camera_in_solid_cell())
        glClear(GL_COLOR_BUFFER_BIT);
    env_apply(env, ENV_PASS_WORLD_END);
}

void render_frame() {
    if (connection.transfer.loading)
        glClearColor(0, 0, 0, 1);
    else
        env_apply(env, ENV_PASS_CLEAR);

    if (screens.current->render_world)
        render_world();
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (screens.current->render_3d)
        screens.current->render_3d();
    if (screens.current == &screens.game && !connection.transfer.loading) {
        player_render_overlay(match);
        player_render_toolbar_gate(match);
    }

    // 2D pass in window pixels, origin bottom-left.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, settings.xres, 0, settings.yres, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (screens.current->render_2d) {
        float sx = settings.xres / 800.0f, sy = settings.yres / 600.0f;
        screens.current->render_2d(screens.current->ctx, sx, sy);
        if (screens.current->ctx)
            ui_input_frame_done(*screens.current->ctx);
    }
    if (settings.multisamples >= 1)
        glEnable(GL_MULTISAMPLE);
}

void run_main_loop() {
    frame_timing frame;
    while (!window_should_close()) {
        double now = platform_now();
        float dt = now - frame.frame_start;
        frame.frame_start = now;

        frame_advance(frame, dt, screens.current->render_world, simulation_fixed_step, simulation_render_tick);

        const frame_pace pace = frame_pace_for(settings.vsync, settings.background_fps, window_shown(), window_focused());
        if (pace.draw) {
            render_frame();
            // The rest of the frame's work goes on while the driver draws what it was given.
            glFlush();
            // After drawing, so shots and casings leave the muzzles just computed.
            if (screens.current->render_world && !connection.transfer.loading)
                tools_frame();
        }

        const float camera_position[3] = {camera.x, camera.y, camera.z};
        const float camera_velocity[3] = {camera.vx, camera.vy, camera.vz};
        sound_listener(camera_position, camera_velocity, camera.rot_x, camera.rot_y);
        sound_update_all(frame_locate_player);

        session_update(platform_now());
        demo_record_frame(platform_now());
        demo_playback_frame(dt);
        // Every block edit of this frame is in now, from the packets and from the tools.
        chunk_flush_dirty();

        if (pace.draw) {
            window_swap_buffers();
            glfwPollEvents();
        } else {
            glfwWaitEventsTimeout(FRAME_HIDDEN_WAIT);
        }
        window_poll_gamepad(dt);

        double sleep = frame_limiter_sleep(pace.cap, platform_now(), frame.frame_start);
        if (sleep > 0) {
            struct timespec ts;
            ts.tv_sec = static_cast<time_t>(sleep);
            ts.tv_nsec = static_cast<long>((sleep - ts.tv_sec) * 1e9);
            nanosleep(&ts, nullptr);
        }
        frame_set_fps(frame_fps(dt));
    }
}

void init_gl_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

}  // namespace

int main(int argc, char** argv) {
    // The usage and the version are answers for a person or a script reading the output:
    // plain text, and nothing made or written on the way.
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        if (argv[1][2] == 'h')
            fputs(command_line_usage, stdout);
        else
            printf("%s\n", build_info_version_line("gravelhorn").c_str());
        return 0;
    }
    window_install_signal_handlers();
    // A map named from the start folder must still be found once the client works in its
    // data folder.
    std::string first_argument = argc > 1 ? argv[1] : "";
    config_defaults();
    paths_init(argv[0], &first_argument);
    if (argc > 1)
        argv[1] = first_argument.data();
    open_log_file();
    apply_log_level_from_environment();
    srand(static_cast<unsigned>(time(nullptr)));
    log_info("Game started!");
    if (paths().kind == PATHS_INSTALLED)
        log_info("Data from %s, settings in %s", paths().data.c_str(), paths().config.c_str());

    const command_line_request request = command_line_classify(argc, argv, file_exists);
    // A mistyped argument needs no window, settings or assets, so it is answered before
    // any of them.
    if (request.kind == COMMAND_LINE_INVALID) {
        log_error("No such map file or server address: %s", request.target);
        exit(1);
    }

    config.on_volume = sound_set_volume;
    config_reload();
    housekeeping_prune_logs(paths().logs, settings.log_keep_days, time(nullptr));
    housekeeping_prune_cache(paths().cache, settings.map_cache_mib);

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit())
        FATAL("GLFW3 init failed");

    if (!window_create("Gravelhorn " GRAVELHORN_VERSION, settings.xres, settings.yres, settings.fullscreen,
                       settings.multisamples)) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }
    window_install_backend();
    window_starting = false;

    if (glewInit() != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");
    log_info("Vendor: %s", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    log_info("Renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    log_info("Version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while (glGetError() != GL_NO_ERROR) {
    }

    // Subsystems, in their fixed order.
    init_gl_state();
    world_init();
    world_set_ambient_occlusion(settings.ambient_occlusion != 0);
    world_render_init();
    collapse_init();
    collapse_start();
    gpu_mesh_init();
    font_init();
    network_init();
    ping_init();
    ping_start();
    kv6_init();
    texture_init();
    sound_al_install();
    menus_gl_install();
    sound_init();
    favourites_init();
    hud_init_contexts();
    hud_install();
    screens.game.render_2d = hud_render;
    hud_change(&hud_menus.serverlist);
    chunk_platform_install_gl();
    chunk_init();

    atexit(exit_handler);
    window_apply_swap_interval(settings.vsync);

    if (request.kind == COMMAND_LINE_DEMO) {
        // A refused demo is said on the Demos list, which stays usable, as a failed join is
        // said on the browser.
        std::string error;
        if (!demo_playback_start(request.target, error)) {
            hud_change(&hud_menus.demos);
            menus_demos_refused(request.target, error.c_str());
        }
    } else if (request.kind == COMMAND_LINE_MAP) {
        // A map file given on the command line opens like a map chosen in the browser.
        if (!game_join(request.target, nullptr)) {
            log_error("Error: could not open %s", request.target);
            exit(1);
        }
    } else if (request.kind == COMMAND_LINE_SERVER) {
        if (!game_join(request.target, nullptr)) {
            log_error("Error: Connection failed (use --help for instructions)");
            exit(1);
        }
        log_info("Connection to %s successful", request.target);
        favourites_played(request.target, nullptr, static_cast<int64_t>(time(nullptr)));
    }
    if (request.kind == COMMAND_LINE_MAP || request.kind == COMMAND_LINE_SERVER)
        message_start_notice(getenv("GRAVELHORN_NOTICE"));

    run_main_loop();
    return 0;
}
