// Configuration: the global `settings` record, the key-binding table with `config.key_held`, the
// lines of "config.ini" (remembered in file order so the file can be written back with the
// lines the program does not interpret) and the setting descriptors the settings menu lists.
// Main thread only. Start-up calls config_defaults() and then config_reload() once; the
// settings and controls menus call config_save() after every applied change.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.h"

// ---------------------------------------------------------------------------------------
// Settings

struct config_settings {
    char name[16];  // player name, at most 15 characters
    int ambient_occlusion;
    float render_distance;  // fixed, never read from the file
    int xres;
    int yres;
    int multisamples;
    int show_player_arms;
    int fullscreen;  // the file stores "windowed", the negation
    int greedy_meshing;
    int vsync;  // 0 off, 1 on, above 1 a frame-rate cap
    float mouse_sensitivity;
    int show_news;
    int show_fps;
    int volume;  // 0..10
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    float camera_fov;  // degrees, 70..100
    int hold_down_sights;
    int demo_record;  // every joined game is recorded into the data folder's demos/
    int chat_shadow;

    // Network addresses, read from section "client" so every run can be pointed somewhere
    // else. They are not written back from here: config_save keeps whatever line the file
    // had (at most 31 characters, like every remembered value).
    char serverlist_host[32];
    char services_host[32];
    char lan_broadcast[32];

    // Start-up housekeeping, read like the addresses: day logs older than this many days
    // are removed (0 keeps them all), and cached maps beyond this many MiB, the least
    // recently used first (0: no limit).
    int log_keep_days;
    int map_cache_mib;
    // The frame-rate cap while the window is not focused ("background_fps", read like the
    // limits above; 0: none). Minimised, the client draws no frames at all.
    int background_fps;
};

extern config_settings settings;

// Stores the defaults into `settings` (and the working copy). Start-up calls it first.
void config_defaults();
// Copy the fields from name to chat_shadow between `settings` and the working copy. The
// caller of apply then applies window, swap-interval and sound changes and calls config_save.
void config_working_copy_begin();
void config_working_copy_apply();
// Whether the working copy holds edits that were not applied.
bool config_working_copy_changed();

// ---------------------------------------------------------------------------------------
// Key bindings

// Binding ids run 1..47 and index `config.key_held`; 0 means "no binding". The table below and
// every handler name them through this one enum.
enum binding_id : int {
    BINDING_NONE = 0,
    BINDING_FORWARD = 1,
    BINDING_BACKWARD = 2,
    BINDING_LEFT = 3,
    BINDING_RIGHT = 4,
    BINDING_SNEAK = 5,
    BINDING_CROUCH = 6,
    BINDING_SPRINT = 7,
    BINDING_JUMP = 8,
    BINDING_COLOR_UP = 9,
    BINDING_COLOR_DOWN = 10,
    BINDING_COLOR_LEFT = 11,
    BINDING_COLOR_RIGHT = 12,
    BINDING_SCORE = 13,
    BINDING_QUIT = 14,
    BINDING_YES = 15,
    BINDING_NO = 16,
    BINDING_RELOAD = 17,
    BINDING_SPADE = 18,
    BINDING_BLOCK = 19,
    BINDING_GUN = 20,
    BINDING_GRENADE = 21,
    BINDING_PICK_COLOR = 22,
    BINDING_CHAT = 23,
    BINDING_CAMERA_0 = 24,
    BINDING_CAMERA_1 = 25,
    BINDING_CAMERA_2 = 26,
    BINDING_CAMERA_3 = 27,
    BINDING_CHANGE_TEAM = 28,
    BINDING_CHANGE_WEAPON = 29,
    BINDING_ENTER = 30,
    BINDING_BACKSPACE = 31,
    BINDING_MAP = 32,
    BINDING_VOLUME_UP = 33,
    BINDING_VOLUME_DOWN = 34,
    BINDING_PASTE = 35,
    BINDING_FULLSCREEN = 36,
    BINDING_SCREENSHOT = 37,
    BINDING_COMMAND = 38,
    BINDING_HIDE_HUD = 39,
    BINDING_LAST_TOOL = 40,
    BINDING_NETWORK_STATS = 41,
    BINDING_SHIFT = 42,
    BINDING_SAVE_MAP = 43,
    BINDING_CHOICE_1 = 44,
    BINDING_CHOICE_2 = 45,
    BINDING_CHOICE_3 = 46,
    BINDING_RECORD_DEMO = 47,
};
constexpr int CONFIG_BINDING_IDS = 48;

struct key_binding {
    int32_t id;
    int32_t key;          // key code currently bound (see keycodes.h)
    int32_t default_key;  // key code at registration
    int32_t toggle;       // 1: each press flips config.key_held instead of holding it
    char name[24];        // key in section "controls"; empty for internal entries
    char display_name[24];
    char category[24];
};

// What the configuration keeps besides `settings`, one record owned by this module for the
// program's lifetime.
struct config_state {
    // The settings menu edits this copy; the descriptors point into it.
    config_settings working;
    // 1 while the binding's key is held, or while a toggle binding is switched on.
    int key_held[CONFIG_BINDING_IDS];
    // Set by the model module: called first by every save, so model settings take effect.
    void (*on_save)();
    // Called with each volume read from the file, so the sound device hears it at once; main
    // names the sound module's setter at start-up (the configuration knows no device).
    void (*on_volume)(int volume);
};
extern config_state config;

// (Re)builds the table with every key at its default, sorted by category and then display
// name, byte-wise and stable; internal entries (empty category) come first.
void config_register_bindings();
// The table in its sorted order. The controls menu may change `key` in place.
list<key_binding>& config_key_bindings();
// The first entry with this id in table order, or null.
key_binding* config_binding_for_id(int id);
// Another listed entry (one with a display name) bound to the same key as `k`, or null. Keys
// that both entries have by default are shared on purpose and not reported.
const key_binding* config_binding_conflict(const key_binding& k);
// Writes the ids of every entry bound to `key`, in table order, into ids[0..capacity) and
// returns how many were written.
int config_bindings_for_key(int key, int* ids, int capacity);

// ---------------------------------------------------------------------------------------
// Remembered lines of config.ini

struct config_entry {
    char section[32];
    char key[32];
    char value[32];
};

list<config_entry>& config_entries();
// Sets the value of every entry with this key in this section, or appends one. Section, key
// and value are cut to 31 characters.
void config_entry_set(const char* section, const char* key, const char* value);

// ---------------------------------------------------------------------------------------
// Setting descriptors (rows of the settings menu)

enum setting_type : int32_t {
    SETTING_TEXT = 0,
    SETTING_INT = 1,
    SETTING_FLOAT = 2,
};

// Writes the label of preset number `index`, whose value is `value`, into `buffer`.
using setting_formatter = void (*)(char* buffer, size_t size, int value, int index);

constexpr int32_t SETTING_NO_LIMIT = 2147483647;

struct setting_descriptor {
    void* target;  // field in config.working: char[16], int or float by type
    int32_t type;
    int32_t min;
    int32_t max;  // for text: the maximum length
    char label[32];
    char help[64];  // one help text is 32 characters long, so 32 bytes would not hold it
    int32_t presets[8];
    int32_t preset_count;
    setting_formatter formatter;  // null when the presets print as plain numbers
};

list<setting_descriptor>& config_descriptors();
// (Re)builds the descriptor list; config_reload calls it.
void config_build_descriptors();

// The window sizes the settings offer.
constexpr int CONFIG_WIDTH_PRESETS[7] = {640, 800, 854, 1024, 1280, 1920, 3840};
constexpr int CONFIG_HEIGHT_PRESETS[7] = {480, 600, 720, 768, 1024, 1080, 2160};
// A window size that does not fit the screen becomes the largest presets that do (each side
// on its own); one that fits, or an unknown screen (a side of 0 or less), stays.
void config_fit_window_size(int* width, int* height, int screen_width, int screen_height);

void config_format_pixels(char* buffer, size_t size, int value, int index);
void config_format_frame_rate(char* buffer, size_t size, int value, int index);
void config_format_samples(char* buffer, size_t size, int value, int index);

// ---------------------------------------------------------------------------------------
// Reading and writing config.ini

// Start-up: registers the bindings, reads "config.ini" from the working folder (a missing
// file ends the program) and builds the descriptors.
void config_reload();
// Parses INI text: every value is remembered as an entry and applied to `settings` or the
// binding table. Returns 0, or the number of the first line that was not understood (such
// lines are skipped; parsing goes on).
int config_parse_text(const char* text);

// Updates the entries from `settings` and the bindings and rewrites "config.ini"; a file
// that cannot be written is left as it was, silently.
void config_save();
// The same for any path; false when the file could not be written (it is then unchanged).
bool config_save_to(const char* path);
// The two update steps of a save, for callers that lay out a file themselves.
void config_store_settings();
void config_store_bindings();

// Clears entries and descriptors, restores defaults, re-registers the bindings, clears
// config.key_held and the save hook.
void config_reset_for_tests();
