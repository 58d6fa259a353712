// Entry point: start-up in its fixed order, the main loop with its fixed steps and render
// ticks, the frame render and the exit handler.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "camera.h"
#include "chunk.h"
#include "collapse.h"
#include "config.h"
#include "effects_models_gl.h"
#include "file.h"
#include "font.h"
#include "frame.h"
#include "game.h"
#include "gpu_mesh.h"
#include "hud.h"
#include "input.h"
#include "log.h"
#include "map_transfer.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "player_render.h"
#include "player_render_gl.h"
#include "texture.h"
#include "ui.h"
#include "version.h"
#include "window.h"
#include "world.h"
#include "world_render.h"

void world_render_free_group_mesh(falling_group& group);

namespace {

void on_glfw_error(int code, const char* description) {
    log_fatal("Major error occured: [%i] %s", code, description);
    getchar();
}

float clock_seconds() {
    return static_cast<float>(glfwGetTime());
}

// One file per day, opened for appending, so later runs on the same day add to it. The "logs"
// directory must exist by now; if opening fails, no file is set and messages go to the console
// alone.
void open_log_file() {
    char name[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    if (FILE* f = fopen(name, "a"))
        log_set_file(f);
}

// Registered with `atexit`, so it runs on `exit` and on return from `main`, but not on the
// logger's `_Exit` paths. GLFW goes last, after the connection is closed and the mesh workers are
// joined.
void exit_handler() {
    network_disconnect();
    // The mesh workers are joined so that none is still running while the process tears
    // down (the collapse worker's state is never destroyed, so it may go on).
    chunk_stop();
    glfwTerminate();
}

// Adapts the writer's numeric result to the `input_platform` hook: zero or a negative value counts
// as failure.
bool save_map(const char* path) {
    return world_write_map(path) > 0;
}

// One render-rate tick: remote players' views, the camera, then the effects that move at
// the frame rate.
void render_tick(float step) {
    players_ease_views(step);
    camera_update(step);
    falling_groups_update(step);
}

void fixed_step() {
    // Player physics and grenades join here with the simulation.
}

void render_world() {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0, 1);
    // Comes before the loading check, so finished chunk results are also taken in while a map is
    // still loading.
    chunk_apply_results();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    world_render_setup_projection();
    // While loading, the frame ends with just the clear. Returning before `world_render_fog_begin`
    // keeps it paired with `world_render_fog_end`.
    if (map_loading)
        return;
    world_render_fog_begin();
    world_render_chunks();
    // Stays set from here through the players' pass. A return added in between would leave it set
    // for drawing outside the world.
    kv6_in_world_pass = true;
    effects_render_models();
    world_render_damage_overlay();
    effects_render_objects();
    // The game screen's flag is worked out anew each frame from team, open menu and camera mode;
    // other screens keep the value they were given.
    if (hud_current == &hud_game)
        hud_game.view_model = player_render_view_model_wanted(local_player().team, input.selection_menu, camera.mode);
    if (hud_current->view_model)
        player_render_view_model_pass();
    player_render_players();
    kv6_in_world_pass = false;
    world_render_falling_groups();
    // With the camera inside a solid cell, the colour just drawn is wiped, leaving the plain clear
    // colour instead of a view from within the block. Depth is left as it is.
    if (camera_in_solid_cell())
        glClear(GL_COLOR_BUFFER_BIT);
    world_render_fog_end();
}

// Draws one frame in layers: the world or a bare clear, the screen's own 3D, the player overlay in
// game, then the 2D pass. The clear colour is set first because both branches clear with it.
void render_frame() {
    if (map_loading)
        glClearColor(0, 0, 0, 1);
    else
        glClearColor(map_fog_color[0], map_fog_color[1], map_fog_color[2], 1);

    if (hud_current->render_world)
        render_world();
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (hud_current->render_3d)
        hud_current->render_3d();
    if (hud_current == &hud_game && !map_loading)
        player_render_overlay();

    // 2D pass in window pixels, origin bottom-left.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit equals one window pixel, so 2D code can place things in pixels directly.
    glOrtho(0, settings.xres, 0, settings.yres, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (hud_current->render_2d) {
        // Screens are laid out against 800 by 600: a 1600 by 900 window gives `sx` 2 and `sy` 1.5,
        // so the two axes can scale differently.
        float sx = settings.xres / 800.0f, sy = settings.yres / 600.0f;
        hud_current->render_2d(hud_current->ctx, sx, sy);
        // Closes the UI's input for this frame, so it must follow the drawing that reads it.
        // Screens without a context skip it.
        if (hud_current->ctx)
            ui_input_frame_done(*hud_current->ctx);
    }
    // Undoes the switch-off made for the 2D pass, so the next frame's world is multisampled again.
    if (settings.multisamples >= 1)
        glEnable(GL_MULTISAMPLE);
}

void run_main_loop() {
    while (!glfwWindowShouldClose(window_handle)) {
        float now = static_cast<float>(glfwGetTime());
        // Time from the previous frame's start to this one, so it includes drawing, the buffer
        // swap and any limiter sleep.
        float dt = now - frame.frame_start;
        frame.frame_start = static_cast<float>(glfwGetTime());

        // Advances the simulation before drawing, handing over the two callbacks to run. The
        // screen's `render_world` flag is passed along too.
        frame_advance(frame, dt, hud_current->render_world, fixed_step, render_tick);

        render_frame();

        // Runs after drawing, so whatever arrives here shows up in the next frame at the earliest.
        // The same holds for the window events and gamepad poll below.
        network_update();

        glfwSwapBuffers(window_handle);
        glfwPollEvents();
        window_poll_gamepad();

        // Measured against this frame's start, after the work and the swap are done, so only the
        // remaining time is slept; zero or less means no wait.
        double sleep = frame_limiter_sleep(settings.vsync, glfwGetTime(), frame.frame_start);
        if (sleep > 0) {
            struct timespec ts;
            ts.tv_sec = static_cast<time_t>(sleep);
            // Splits seconds into whole seconds and nanoseconds: 0.0125 gives 0 and about
            // 12,500,000. The fraction stays below one second, as `nanosleep` requires.
            ts.tv_nsec = static_cast<long>((sleep - ts.tv_sec) * 1e9);
            nanosleep(&ts, nullptr);
        }
        frame.fps = frame_fps(dt);
    }
}

void init_gl_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    // Lets a fragment at equal depth pass, so a later pass over the same surface can still draw on
    // top of it.
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

}  // namespace

int main(int argc, char** argv) {
    config_defaults();
    // The directories must be made before `open_log_file`, which writes into "logs".
    for (const char* dir : {"logs", "cache", "screenshots", "vxl"})
        file_make_dir(dir);
    open_log_file();
    srand(static_cast<unsigned>(time(nullptr)));
    log_info("Game started!");

    // The usage needs no window, settings or assets, so it is answered before any of them.
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -aos://<ip>:<port>  [custom address]");
        exit(0);
    }

    config_reload();

    // Set before `glfwInit` so that errors during initialisation are reported too.
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit())
        FATAL("GLFW3 init failed");

    if (!window_create("Gravelhorn " GRAVELHORN_VERSION, settings.xres, settings.yres, settings.fullscreen,
                       settings.multisamples)) {
        log_fatal("Could not open window");
        // `exit_handler` isn't registered yet, so GLFW has to be shut down by hand here.
        glfwTerminate();
        exit(1);
    }
    game_clock = clock_seconds;
    game_window_title = window_set_title;
    input_platform.save_map = save_map;

    // GLEW loads its functions from the current OpenGL context, so this must follow window
    // creation and precede the subsystems that use them.
    if (glewInit() != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");
    log_info("Vendor: %s", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    log_info("Renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    log_info("Version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    // Empties the queue of pending OpenGL errors, so later checks don't report ones left over from
    // start-up.
    while (glGetError() != GL_NO_ERROR) {
    }

    // Subsystems, in their fixed order.
    init_gl_state();
    world_init();
    world_set_ambient_occlusion(settings.ambient_occlusion != 0);
    world_render_init();
    // Zero-initialised, so hooks not assigned here are null. They are installed before the
    // collapse worker starts.
    collapse_hooks hooks = {};
    hooks.free_mesh = world_render_free_group_mesh;
    collapse_set_hooks(hooks);
    collapse_init();
    collapse_start();
    gpu_mesh_init();
    font_init();
    network_init();
    texture_init();
    kv6_init();
    hud_init_contexts();
    // `render_frame` reads `hud_current` without a null check, so a screen is chosen before the
    // main loop begins.
    hud_change(&hud_serverlist);
    chunk_platform_install_gl();
    chunk_init();

    // From here on, `exit` and the return from `main` both go through the handler, including the
    // failed joins below.
    atexit(exit_handler);
    window_apply_swap_interval(settings.vsync);

    if (argc > 1) {
        if (file_exists(argv[1])) {
            // A map file given on the command line opens like a map chosen in the browser.
            if (!game_join(argv[1], nullptr)) {
                log_error("Error: could not open %s", argv[1]);
                exit(1);
            }
        } else {
            const char* address = argv[1] + 1;
            if (!network_connect_address(address)) {
                log_error("Error: Connection failed (use --help for instructions)");
                exit(1);
            }
            log_info("Connection to %s successful", address);
            hud_change(&hud_game);
        }
    }

    run_main_loop();
    return 0;
}
