// The three menu screens built with the UI kit: the server browser, the settings and the key
// bindings. Each frame a screen lays out its widgets, the frame becomes the 2D quad list and
// actions that leave the screen (another tab, joining a game) run after the frame is done,
// so a screen never resets its own UI context halfway through building it. What the core
// cannot do itself (uploading news pictures, applying window settings) goes through the
// backend slots the platform installs. Main thread only.
#pragma once
#include <cstddef>

struct ui_context;
struct texture;
struct news_entry;
struct draw2d_list;

struct menus_backend {
    // Creates the news entry's texture from its decoded pixels.
    void (*upload_news_image)(news_entry& entry) = nullptr;
    // After "Apply changes" copied the working copy into `settings`: window, swap interval,
    // full screen and listener gain.
    void (*apply_settings)() = nullptr;
    // After "Apply changes" changed how models are built (`voxlap_models` or
    // `greedy_meshing`): the built models are forgotten, so each is built again in the new
    // style on its next draw instead of being drawn from meshes of the old one.
    void (*release_models)() = nullptr;
    // The primary screen's size in pixels; untouched when there is no screen.
    void (*screen_size)(int* width, int* height) = nullptr;
    // Ends the program the ordinary way, as the window's close button does.
    void (*quit)() = nullptr;
};
// Returns true so it can run at load time.
bool menus_set_backend(const menus_backend& backend);

// The project page, opened by "Go to website" and named in the outdated-client notice.
constexpr const char* MENUS_PROJECT_PAGE = "https://gravelhorn.example.org/";

// The player name a fresh config.ini holds; the browser asks for a name while it is set.
constexpr const char* MENUS_DEFAULT_NAME = "DEV_CLIENT";

// The screens' slots.
void menus_serverlist_init();
void menus_serverlist_render(ui_context* ctx, float sx, float sy);
// Escape asks whether to quit (and, asked again, takes the question back).
void menus_serverlist_keyboard(int id, int action, int ctrl, int key);
void menus_settings_init();
void menus_settings_render(ui_context* ctx, float sx, float sy);
// Opened from the game, Escape goes back to it (asking first about unapplied edits).
void menus_settings_keyboard(int id, int action, int ctrl, int key);
void menus_controls_init();
void menus_controls_render(ui_context* ctx, float sx, float sy);
void menus_controls_keyboard(int id, int action, int ctrl, int key);
// The in-game Escape menu under "EXIT GAME? Y/N": "Resume", "Settings", "Controls" and
// "Leave game". The settings and controls screens opened from it lead back to the game.
void menus_game_menu_render(ui_context* ctx);
texture* menus_serverlist_icon(int id, int* square);
texture* menus_common_icon(int id, int* square);

// ---- Shared by the menu screens (the favourites screen is in menus_favourites.cpp) ---------
struct hud;
void menus_begin_frame(ui_context& ctx);
bool menus_begin_common(ui_context& ctx, hud* active, const char* label, bool content_panel);
void menus_end_common(ui_context& ctx, bool content_panel);
void menus_finish_frame(ui_context& ctx, texture* (*icon)(int id, int* square));
// Joins after the frame is done; a server joined goes to the front of the recent list.
void menus_request_join(const char* target, const char* name);
void menus_joined(const char* target, const char* name);
void menus_disconnect_notice(ui_context& ctx);
int menus_text_width(const char* text);
int menus_body_width(ui_context& ctx);
// The star of a server row: yellow when the server is a favourite. True when clicked.
bool menus_star_button(ui_context& ctx, bool starred);

// The favourites screen's slots.
void menus_favourites_init();
void menus_favourites_render(ui_context* ctx, float sx, float sy);

// The Demos screen's slots (menus_demos.cpp), opened by the browser's "Demos" button: the recorded games of the data folder's
// `demos/`, newest first; choosing one plays it.
void menus_demos_init();
void menus_demos_render(ui_context* ctx, float sx, float sy);
// A demo that could not be played: the list says why (a file named on the command line
// that was refused lands here too).
void menus_demos_refused(const char* path, const char* reason);

// The quad list the last menu frame produced (tests and benchmarks read it).
const draw2d_list& menus_last_frame();

// The key's name for the controls screen ("W", "Space", "Left Shift", "F5", ...).
void menus_key_name(int key, char* out, size_t size);

// Server rows: the text grey (230 or 115) and the ping colour for a row, as the browser
// draws them. Full and empty servers are dimmed.
bool menus_row_dimmed(int players_current, int players_max);
void menus_ping_color(int ping, bool dimmed, int rgb[3]);
// Whether an entry stays listed for the address-box text (name, address, map or mode
// contains it; everything does for an empty text).
struct server_entry;
bool menus_row_matches(const server_entry& e, const char* filter);
// The width in pixels of a news tile `height` pixels high; 0 (no tile) for a tilesize not above
// 0, and never wider than a tile of SERVERLIST_NEWS_MAX_TILESIZE.
int menus_news_tile_width(float height, float tilesize);
// Settings sliders over preset values: the slider index for a value, and back.
int menus_preset_index(const int* presets, int count, int value);
int menus_preset_value(const int* presets, int count, float slider);
// The presets a row offers: those not above `limit` (every one when the limit is 0 or less,
// the smallest when none fits), in order, into out[0..count). Returns how many.
int menus_presets_within(const int* presets, int count, int limit, int* out);
// The value a number typed into a preset row stands for: the nearest whole number within
// low..high (and not above `limit` when it is above 0); `current` when it is no number.
int menus_typed_value(float typed, int low, int high, int limit, int current);
