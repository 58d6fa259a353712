// The in-game overlay (the 2D pass of screens.game): the map-download screen, crosshair and
// scope, damage indicator, health, stock and block palette, chat and kill feed, scoreboard,
// selection prompts, map overview and minimap with their markers, capture bar, name tag,
// quit prompt, centre message, network statistics graph and the ping/FPS readout.
//
// Everything the overlay reads is gathered by one function (hud_collect) into a hud_view;
// building the quad list from a view (hud_build) is a pure function, so each element is
// testable as data. hud_render ties the two together, applies the little the overlay
// changes (screens.game.view_model, the announced countdown and its beeps) and hands the list to
// the 2D replay. Main thread only.
#pragma once
#include <cstdint>

#include "base/locked_list.h"
#include "media/draw2d.h"
#include "media/sound.h"

struct ui_context;
struct Player;
struct match_state;
struct network_connection;
struct local_state;
struct message_area;
struct centre_message;
struct game_state_record;
struct network_sample;
struct tracer;

// Binding ids of the visibility switches (their config.key_held entries).
constexpr int HUD_BIND_VIEW_SCORE = 13;
constexpr int HUD_BIND_VIEW_MAP = 32;
constexpr int HUD_BIND_HIDE_HUD = 39;
constexpr int HUD_BIND_NETWORK_STATS = 41;

// Everything one frame of the overlay depends on.
struct hud_view {
    float width = 800, height = 600;  // W and H in pixels
    float sx = 1, sy = 1;             // W / 800 and H / 600
    double now = 0;
    int fps = 0;

    bool map_loading = false;
    int map_bytes_received = 0;
    int map_bytes_total = 0;

    bool view_score = false, view_map = false, hide_hud = false, network_stats = false;
    bool show_fps = false, chat_shadow = false;

    int camera_mode = 0;
    float camera_pos[3] = {0, 0, 0};  // world coordinates
    float camera_yaw = 0;             // horizontal angle
    int camera_target = 0;
    bool camera_follow = false;

    int selection_menu = 0;  // 0 none, 1 team, 2 weapon
    int chat_mode = 0;       // 0 closed, 1 global, 2 team
    const char* chat_input = "";
    bool quit_prompt = false;

    const message_area* message_log = nullptr;  // both areas
    const centre_message* centre = nullptr;
    const game_state_record* game = nullptr;
    const Player* players = nullptr;  // 256 records
    int local_id = 0;
    const local_state* local = nullptr;
    double local_last_shot = -1000;
    double local_last_hit = -1000;  // the last of the local shots that hit an enemy

    double damage_time = -1000;
    float damage_source[2] = {0, 0};  // map x and y (world x and z)
    double death_time = -1000;
    int respawn_delay = 0;
    int respawn_announced = 255;
    int killer = -1;  // who killed the local player, -1 none

    int crosshair_player = -1;
    int crosshair_part = -1;

    const network_sample* network_history = nullptr;  // 40 samples, 0 the second in progress
    bool connected = false, logged_in = false;
    int latency = 0;  // milliseconds

    const locked_list<tracer>* tracers = nullptr;
};

// What a frame of the overlay changes besides the quad list.
struct hud_build_result {
    bool view_model = false;
    int respawn_announced = 255;  // the value to remember
    // The countdown's beeps, sound_samples to play without position, in the order passed.
    int beeps[4] = {-1, -1, -1, -1};
    int beep_count = 0;
};

// The credit line of the loading screen.
extern const char HUD_CREDIT_LINE[];

// Reads the program's state for one frame.
// Reads the match and the connection through const views.
hud_view hud_collect(const match_state& m, const network_connection& c, float sx, float sy);
// Appends the overlay for `view` to `out` (which it does not clear). Uses font_type while
// it runs and leaves it at 0.
hud_build_result hud_build(const hud_view& view, draw2d_list& out);
// The screens.game render_2d slot: collect, build, apply, replay.
void hud_render(ui_context* ctx, float sx, float sy);
// The list the last hud_render built.
const draw2d_list& hud_overlay_list();

// How long the crosshair's hit mark shows after a hit (seconds).
constexpr float HUD_HIT_MARK_SECONDS = 0.3f;
// Where something at world (x, z) `to` lies for someone at `from` facing along world
// (x, z) `facing`: "in front of you", "behind you", "on your left" or "on your right".
const char* hud_direction_words(const float from[2], const float facing[2], const float to[2]);

// A team byte colour darkened to 94 % (each byte times 0.94, truncated).
int hud_darken(int byte);
