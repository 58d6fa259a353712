// Configuration: owns `settings`, the key-binding table and `config.key_held`, the remembered
// lines of "config.ini" and the setting descriptors. Reading goes through inih, whose
// packaged options are the rules this file format follows (199-character lines, BOM skipped,
// ';'/'#' comment lines, inline ';' after whitespace, '=' or ':', continuation lines).
#include "base/config.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <unistd.h>

#include "base/file.h"
#include "base/keycodes.h"
#include "base/log.h"
#include "base/paths.h"

// Both records are plain globals with static storage, so they start zeroed and the addresses taken
// into `config.working` stay valid for the whole run. File values land in `settings`; the menu
// edits `config.working`, and config_working_copy_apply() carries the edits over.
config_settings settings;
config_state config;

namespace {

// The three lists have different lifetimes: `bindings` and `descriptors` are rebuilt from the
// tables in this file, while `entries` gathers what was parsed or set and is emptied only by
// config_reset_for_tests().
list<key_binding> bindings;
list<config_entry> entries;
list<setting_descriptor> descriptors;

// Section names are matched case-sensitively. A line in any other section is remembered in
// `entries` but applied to nothing.
constexpr const char* section_client = "client";
constexpr const char* section_controls = "controls";

// Copies at most size - 1 bytes and always terminates.
void copy_cut(char* dst, size_t size, const char* src) {
    // `size` must be at least 1, since the terminator is written even when nothing is copied. With
    // size 16 the loop stops at n = 15, leaving dst[15] for the zero. A null `src` gives an empty
    // string.
    size_t n = 0;
    if (src)
        while (n + 1 < size && src[n])
            n++;
    memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

template <size_t N>
void copy_cut(char (&dst)[N], const char* src) {
    // The size is deduced from the array type, so this form cannot be called with a plain char
    // pointer as destination; such a caller has to pass the size itself.
    copy_cut(dst, N, src);
}

// Keys and values lose their surrounding whitespace when read; one that was cut in the
// middle of a gap must lose it too, or it would read back as a different key or value.
template <size_t N>
void copy_cut_trimmed(char (&dst)[N], const char* src) {
    // Only the end is trimmed, after the cut. A 40-character value with a blank as its 31st
    // character is first cut to 31 and then loses that blank, leaving 30.
    copy_cut(dst, N, src);
    size_t n = strlen(dst);
    // isspace is undefined for negative values other than EOF, and bytes above 127 may be negative
    // as plain char, so the cast is required.
    while (n > 0 && isspace(static_cast<unsigned char>(dst[n - 1])))
        dst[--n] = 0;
}

// The leading integer of the text; out-of-range values saturate instead of wrapping.
int parse_int(const char* text, int base) {
    // Text without leading digits gives 0, and anything after the number is ignored. Base 0 also
    // takes prefixes: "0x41" is 65 and "010" is 8, whereas base 10 reads "010" as 10.
    long v = strtol(text, nullptr, base);
    // Where long is wider than int, strtol can return values an int cannot hold; strtol itself
    // saturates only at the limits of long.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// A value that is not a finite number (including "nan", "inf" and overflow) reads as 0:
// nothing downstream can use it, and the clamps below cannot catch NaN.
float parse_float(const char* text) {
    // Parsing stops at the first character that does not belong to the number, so "5.5x" gives
    // 5.5. For the field of view a rejected value becomes 0 here and is then clamped up to 70.
    float v = strtof(text, nullptr);
    return std::isfinite(v) ? v : 0.0f;
}

// ---------------------------------------------------------------------------------------
// The client keys, in the order a save writes them.

enum client_kind { KIND_NAME, KIND_INT, KIND_WINDOWED, KIND_VOLUME, KIND_FLOAT, KIND_FOV };

// Ties a key of section "client" to its field. `kind` decides how the text is converted in both
// directions, in apply_client() when reading and in config_store_settings() when saving, so a new
// kind needs a case in both switches.
struct client_key {
    const char* key;
    client_kind kind;
    // Must be set for KIND_INT and KIND_VOLUME, and `float_field` for KIND_FLOAT and KIND_FOV: the
    // switches go through the pointer without a null check.
    int config_settings::*int_field;
    float config_settings::*float_field;
};

// Every row is both read and saved. Keys missing from an existing file are appended in this order
// by the next save.
const client_key client_keys[] = {
    {"name", KIND_NAME, nullptr, nullptr},
    {"xres", KIND_INT, &config_settings::xres, nullptr},
    {"yres", KIND_INT, &config_settings::yres, nullptr},
    {"windowed", KIND_WINDOWED, &config_settings::fullscreen, nullptr},
    {"multisamples", KIND_INT, &config_settings::multisamples, nullptr},
    {"greedy_meshing", KIND_INT, &config_settings::greedy_meshing, nullptr},
    {"vsync", KIND_INT, &config_settings::vsync, nullptr},
    {"mouse_sensitivity", KIND_FLOAT, nullptr, &config_settings::mouse_sensitivity},
    {"show_news", KIND_INT, &config_settings::show_news, nullptr},
    {"vol", KIND_VOLUME, &config_settings::volume, nullptr},
    {"show_fps", KIND_INT, &config_settings::show_fps, nullptr},
    {"voxlap_models", KIND_INT, &config_settings::voxlap_models, nullptr},
    {"force_displaylist", KIND_INT, &config_settings::force_displaylist, nullptr},
    {"inverty", KIND_INT, &config_settings::inverty, nullptr},
    {"smooth_fog", KIND_INT, &config_settings::smooth_fog, nullptr},
    {"ambient_occlusion", KIND_INT, &config_settings::ambient_occlusion, nullptr},
    {"camera_fov", KIND_FOV, nullptr, &config_settings::camera_fov},
    {"hold_down_sights", KIND_INT, &config_settings::hold_down_sights, nullptr},
    {"chat_shadow", KIND_INT, &config_settings::chat_shadow, nullptr},
    {"show_player_arms", KIND_INT, &config_settings::show_player_arms, nullptr},
    {"demo_record", KIND_INT, &config_settings::demo_record, nullptr},
};

// Address keys are read but not stored back by config_store_settings(), so the remembered line
// from the file is what a save writes. The fallback applies when the file has no such key.
struct host_key {
    const char* key;
    // Pointer to a whole char[32] member, which lets copy_cut() deduce the size. A field of
    // another length would not fit this type.
    char (config_settings::*field)[32];
    const char* fallback;
};

const host_key host_keys[] = {
    {"serverlist_host", &config_settings::serverlist_host, "http://127.0.0.1:5501"},
    {"services_host", &config_settings::services_host, "http://127.0.0.1:5502"},
    {"lan_broadcast", &config_settings::lan_broadcast, "127.255.255.255"},
};

// Whole-number limits, read-only in the same way as the addresses. Zero is a valid setting meaning
// no limit, so the fallback comes from config_defaults() and not from testing for 0 later.
struct limit_key {
    const char* key;
    int config_settings::*field;
    int fallback;
};

const limit_key limit_keys[] = {
    {"log_keep_days", &config_settings::log_keep_days, 30},
    {"map_cache_mib", &config_settings::map_cache_mib, 256},
    {"background_fps", &config_settings::background_fps, 30},
};

// Applies one line to `settings`. The three tables are searched in turn, and a key found in none
// of them changes nothing. When a key occurs twice, each line is applied as it is read, so the
// last one stands.
void apply_client(const char* key, const char* value) {
    for (const client_key& c : client_keys) {
        if (strcmp(c.key, key) != 0)
            continue;
        switch (c.kind) {
        case KIND_NAME: copy_cut(settings.name, value); break;
        case KIND_INT: settings.*c.int_field = parse_int(value, 10); break;
        // The file stores the opposite of the field: "windowed = 1" gives fullscreen 0, and
        // "windowed = 0" gives fullscreen 1.
        case KIND_WINDOWED: settings.fullscreen = parse_int(value, 10) == 0; break;
        case KIND_VOLUME:
            // Clamped before the callback runs, so the listener gets 0 to 10 only: "vol = 15" is
            // announced as 10. The hook may be null, in which case just the setting changes.
            settings.volume = std::clamp(parse_int(value, 10), 0, 10);
            if (config.on_volume)
                config.on_volume(settings.volume);
            break;
        case KIND_FLOAT: settings.*c.float_field = parse_float(value); break;
        case KIND_FOV: settings.camera_fov = std::clamp(parse_float(value), 70.0f, 100.0f); break;
        }
        // Client keys are done here; the loops below see only keys that are not in `client_keys`.
        return;
    }
    for (const host_key& h : host_keys)
        if (strcmp(h.key, key) == 0)
            copy_cut(settings.*h.field, value);
    // A negative limit means nothing sensible; it reads as no limit.
    for (const limit_key& l : limit_keys)
        if (strcmp(l.key, key) == 0)
            settings.*l.field = std::max(0, parse_int(value, 10));
}

void apply_controls(const char* key, const char* value) {
    // Internal entries have no name; an empty key must not rebind them.
    if (!*key)
        return;
    // Matching is by name, not id, because two rows may share an id: "chat_team" and "chat_team_2"
    // both mean BINDING_YES yet are rebound separately. The table must be registered before
    // parsing, or there is nothing to match.
    for (key_binding& b : bindings) {
        if (strcmp(b.name, key) != 0)
            continue;
        // Base 0 allows key codes in hexadecimal as well as decimal. The code is not checked
        // against the known keys.
        int code = parse_int(value, 0);
        // Logged before the assignment, while `b.key` still holds the old code.
        log_debug("found override for %s, from %i to %i", b.name, b.key, code);
        b.key = code;
        return;
    }
}

// The inih callback, run for each key and value pair. The line is remembered first, whatever its
// section, so that lines the program does not know survive a save. Comment lines never arrive here
// and therefore are not part of the rewritten file.
int config_ini_line(void*, const char* section, const char* key, const char* value) {
    config_entry e;
    copy_cut(e.section, section);
    copy_cut_trimmed(e.key, key);
    copy_cut_trimmed(e.value, value);
    list_add(entries, e);
    // The functions get the original text, not the 31-character copy in the entry; each field
    // applies its own limit.
    if (strcmp(section, section_client) == 0)
        apply_client(key, value);
    else if (strcmp(section, section_controls) == 0)
        apply_controls(key, value);
    // inih takes 0 as an error on this line. Unknown sections and keys are not errors, so the
    // answer is 1 in every case.
    return 1;
}

// ---------------------------------------------------------------------------------------
// The binding table, in registration order.

struct binding_row {
    // Not unique across rows. config_binding_for_id() returns the first match in sorted order, so
    // for BINDING_YES it finds "Team chat, Yes" before "Team chat, Yes (2nd)".
    int id;
    // Serves as both the starting key and `default_key`, which config_binding_conflict() uses to
    // recognise intended sharing.
    int key;
    // Empty for internal rows, which can be neither rebound from the file nor saved. Other names
    // must be unique, as apply_controls() stops at the first match, and at most 23 characters to
    // fit key_binding.
    const char* name;
    int toggle;
    // An empty display name keeps the row out of conflict checks.
    const char* display_name;
    const char* category;
};

// Several rows share a default key on purpose, such as sneak and paste on V. Row order matters
// only between rows with equal category and display name, where the stable sort keeps it; in this
// table those are the internal ones.
const binding_row binding_rows[] = {
    {BINDING_FORWARD, GH_KEY_W, "move_forward", 0, "Forward", "Movement"},
    {BINDING_BACKWARD, GH_KEY_S, "move_backward", 0, "Backward", "Movement"},
    {BINDING_LEFT, GH_KEY_A, "move_left", 0, "Left", "Movement"},
    {BINDING_RIGHT, GH_KEY_D, "move_right", 0, "Right", "Movement"},
    {BINDING_JUMP, GH_KEY_SPACE, "jump", 0, "Jump", "Movement"},
    {BINDING_SPRINT, GH_KEY_LEFT_SHIFT, "sprint", 0, "Sprint", "Movement"},
    {BINDING_SHIFT, GH_KEY_LEFT_SHIFT, "", 0, "", ""},  // shift for the menus
    {BINDING_COLOR_UP, GH_KEY_UP, "cube_color_up", 0, "Color up", "Block"},
    {BINDING_COLOR_DOWN, GH_KEY_DOWN, "cube_color_down", 0, "Color down", "Block"},
    {BINDING_COLOR_LEFT, GH_KEY_LEFT, "cube_color_left", 0, "Color left", "Block"},
    {BINDING_COLOR_RIGHT, GH_KEY_RIGHT, "cube_color_right", 0, "Color right", "Block"},
    {BINDING_BACKSPACE, GH_KEY_BACKSPACE, "", 0, "", ""},  // erase
    {BINDING_SPADE, GH_KEY_1, "tool_spade", 0, "Select spade", "Tools & Weapons"},
    {BINDING_BLOCK, GH_KEY_2, "tool_block", 0, "Select block", "Tools & Weapons"},
    {BINDING_GUN, GH_KEY_3, "tool_gun", 0, "Select gun", "Tools & Weapons"},
    {BINDING_GRENADE, GH_KEY_4, "tool_grenade", 0, "Select grenade", "Tools & Weapons"},
    {BINDING_SCORE, GH_KEY_TAB, "view_score", 0, "Score", "Information"},
    {BINDING_QUIT, GH_KEY_ESCAPE, "quit_game", 0, "Quit", "Game"},
    {BINDING_MAP, GH_KEY_M, "view_map", 1, "Map", "Information"},
    {BINDING_CROUCH, GH_KEY_LEFT_CONTROL, "crouch", 0, "Crouch", "Movement"},
    {BINDING_SNEAK, GH_KEY_V, "sneak", 0, "Sneak", "Movement"},
    {BINDING_ENTER, GH_KEY_ENTER, "", 0, "", ""},  // confirm
    // Camera modes 0 to 3, for a map viewed without a server.
    {BINDING_CAMERA_0, GH_KEY_F1, "camera_overview", 0, "Overview camera", "Camera"},
    {BINDING_CAMERA_1, GH_KEY_F2, "camera_first_person", 0, "First person camera", "Camera"},
    {BINDING_CAMERA_2, GH_KEY_F3, "camera_free", 0, "Free camera", "Camera"},
    {BINDING_CAMERA_3, GH_KEY_F4, "camera_orbit", 0, "Orbit camera", "Camera"},
    // Yes and team chat, on both Y and Z keyboard layouts.
    {BINDING_YES, GH_KEY_Y, "chat_team", 0, "Team chat, Yes", "Game"},
    {BINDING_YES, GH_KEY_Z, "chat_team_2", 0, "Team chat, Yes (2nd)", "Game"},
    {BINDING_NO, GH_KEY_N, "answer_no", 0, "No", "Game"},
    {BINDING_VOLUME_UP, GH_KEY_KP_ADD, "volume_up", 0, "Volume up", "Game"},
    {BINDING_VOLUME_DOWN, GH_KEY_KP_SUBTRACT, "volume_down", 0, "Volume down", "Game"},
    {BINDING_PASTE, GH_KEY_V, "", 0, "", ""},  // paste with Ctrl
    {BINDING_RELOAD, GH_KEY_R, "reload", 0, "Reload", "Tools & Weapons"},
    {BINDING_CHAT, GH_KEY_T, "chat_global", 0, "Chat", "Game"},
    {BINDING_FULLSCREEN, GH_KEY_F11, "fullscreen", 0, "Fullscreen", "Game"},
    {BINDING_SCREENSHOT, GH_KEY_F5, "screenshot", 0, "Screenshot", "Game"},
    {BINDING_CHANGE_TEAM, GH_KEY_COMMA, "change_team", 0, "Team select", "Game"},
    {BINDING_CHANGE_WEAPON, GH_KEY_PERIOD, "change_weapon", 0, "Gun select", "Tools & Weapons"},
    {BINDING_PICK_COLOR, GH_KEY_E, "cube_color_sample", 0, "Pick color", "Block"},
    {BINDING_COMMAND, GH_KEY_SLASH, "chat_command", 0, "Command", "Game"},
    {BINDING_HIDE_HUD, GH_KEY_F6, "hide_hud", 1, "Hide HUD", "Game"},
    {BINDING_LAST_TOOL, GH_KEY_Q, "last_tool", 0, "Last tool", "Tools & Weapons"},
    {BINDING_NETWORK_STATS, GH_KEY_F12, "network_stats", 1, "Network stats", "Information"},
    {BINDING_SAVE_MAP, GH_KEY_F9, "save_map", 0, "Save map", "Game"},
    {BINDING_RECORD_DEMO, GH_KEY_F8, "record_demo", 0, "Toggle demo recording", "Game"},
    // The team and weapon screens' choices 1 to 3.
    {BINDING_CHOICE_1, GH_KEY_1, "menu_choice_1", 0, "Menu choice 1", "Game"},
    {BINDING_CHOICE_2, GH_KEY_2, "menu_choice_2", 0, "Menu choice 2", "Game"},
    {BINDING_CHOICE_3, GH_KEY_3, "menu_choice_3", 0, "Menu choice 3", "Game"},
};

// ---------------------------------------------------------------------------------------
// Writing

// Lays the entries out as the file text. An entry with an empty key is left out: written
// as a line of spaces before '=', it would be read back as a continuation of the key above.
std::string entries_text() {
    // Builds the text from `entries` in list order. A header is written whenever the section
    // differs from that of the line before, so a section can appear more than once: a client key
    // appended after the controls gets a second "[client]" header, which reads back correctly.
    std::string text;
    // Points into the list itself, which is fine as long as nothing is added to `entries` during
    // the loop.
    const char* previous = nullptr;
    char line[96];
    for (const config_entry& e : entries) {
        if (!e.key[0])
            continue;
        if (!previous || strcmp(previous, e.section) != 0) {
            text += "\r\n[";
            text += e.section;
            text += "]\r\n";
            previous = e.section;
        }
        // The key is padded to 31 columns, so "xres" is followed by 27 spaces and then "= 800".
        // The longest line is 31 + 2 + 31 + 2 = 66 characters, well inside the buffer.
        snprintf(line, sizeof line, "%-31s= %s\r\n", e.key, e.value);
        text += line;
    }
    return text;
}

// Whole or not at all, so a failed write (full disk, read-only folder) leaves the previous
// file whole instead of truncated; only the player reads it.
bool write_replacing(const char* path, const std::string& text) {
    // The callback reports failure when fwrite takes fewer bytes than asked, which is how a full
    // disk can show up. Mode 0600 limits the file to its owner.
    return file_write_atomic(path, FILE_PUBLISH_REPLACE, 0600,
                             [&](FILE* f) { return fwrite(text.data(), 1, text.size(), f) == text.size(); });
}

// The presets of the latest descriptor, from a table others read too.
void set_presets(std::span<const int> presets) {
    // Works on the last list element, so it has to follow directly after the add_descriptor() call
    // it belongs to; with an empty list the index would be -1.
    setting_descriptor& d = descriptors[descriptors.count - 1];
    d.preset_count = 0;
    // The array in the descriptor holds 8 values; further ones are dropped.
    for (int p : presets)
        if (d.preset_count < 8)
            d.presets[d.preset_count++] = p;
}

void add_descriptor(void* target, setting_type type, int min, int max, const char* label, const char* help,
                    std::initializer_list<int> presets = {}, setting_formatter formatter = nullptr) {
    // `target` must outlive the list, as only the pointer is stored. Label and help are copied,
    // cut to 31 and 63 characters. A null formatter means that presets print as plain numbers.
    setting_descriptor d;
    memset(&d, 0, sizeof d);
    d.target = target;
    d.type = type;
    d.min = min;
    d.max = max;
    copy_cut(d.label, label);
    copy_cut(d.help, help);
    for (int p : presets)
        if (d.preset_count < 8)
            d.presets[d.preset_count++] = p;
    d.formatter = formatter;
    list_add(descriptors, d);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Settings

void config_defaults() {
    // Clears everything first, so a field not named below starts as 0. Bindings and entries are
    // not touched. This has to run before the file is parsed, because it would overwrite the
    // values read from it.
    memset(&settings, 0, sizeof settings);
    copy_cut(settings.name, "DEV_CLIENT");
    settings.ambient_occlusion = 0;
    // Has no row in `client_keys`, so the file cannot change it.
    settings.render_distance = 128.0f;
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.show_player_arms = 0;
    settings.fullscreen = 0;
    settings.greedy_meshing = 0;
    settings.vsync = 0;
    // One pixel of mouse motion turns the view by sensitivity / 5 x 0.002 rad, so 5 is the
    // turn a player expects; much less and the mouse barely moves the view.
    settings.mouse_sensitivity = 5.0f;
    settings.show_news = 1;
    settings.show_fps = 0;
    settings.volume = 10;
    settings.voxlap_models = 0;
    settings.force_displaylist = 0;
    settings.inverty = 0;
    settings.smooth_fog = 0;
    settings.camera_fov = 70.0f;
    settings.hold_down_sights = 0;
    settings.demo_record = 1;
    settings.chat_shadow = 0;
    for (const host_key& h : host_keys)
        copy_cut(settings.*h.field, h.fallback);
    for (const limit_key& l : limit_keys)
        settings.*l.field = l.fallback;
    // Copies the whole record, addresses and limits included, so the two copies start out equal
    // and config_working_copy_changed() reports no edits.
    config.working = settings;
}

// The menu edits name..chat_shadow; the addresses after them are not the menu's.
static constexpr size_t working_begin = offsetof(config_settings, name);
// The range depends on the field order in config_settings: a new field the menu should edit must
// be declared between `name` and `chat_shadow`, or it will be neither copied nor compared. Fields
// in between without a menu row, such as `demo_record`, are copied along.
static constexpr size_t working_end = offsetof(config_settings, chat_shadow) + sizeof(int);

// Has to run after the file is read and before editing starts, since parsing writes to `settings`
// only. Edits not yet applied are overwritten. The descriptors stay valid because the record is
// refilled in place.
void config_working_copy_begin() {
    memcpy(reinterpret_cast<char*>(&config.working) + working_begin,
           reinterpret_cast<const char*>(&settings) + working_begin, working_end - working_begin);
}

// Changes `settings` in memory only; saving the file is a separate call.
void config_working_copy_apply() {
    memcpy(reinterpret_cast<char*>(&settings) + working_begin,
           reinterpret_cast<const char*>(&config.working) + working_begin, working_end - working_begin);
    // The name field may have been edited as raw bytes; keep it terminated.
    settings.name[sizeof settings.name - 1] = 0;
}

// Compares the same range that the copy functions move, in two parts: the name as text, the rest
// byte by byte.
bool config_working_copy_changed() {
    // The name is compared as text: bytes after its end are no edit.
    if (strncmp(settings.name, config.working.name, sizeof settings.name) != 0)
        return true;
    constexpr size_t after_name = offsetof(config_settings, name) + sizeof settings.name;
    // A byte comparison works because the fields after the name are ints and floats of equal size
    // with no padding between them. Floats are compared by their bits, so 0.0 and -0.0 count as
    // different.
    return memcmp(reinterpret_cast<const char*>(&settings) + after_name,
                  reinterpret_cast<const char*>(&config.working) + after_name, working_end - after_name) != 0;
}

// ---------------------------------------------------------------------------------------
// Key bindings

void config_register_bindings() {
    // Starts from an empty table, so every override made by the file or the menu is dropped.
    // Pointers to rows must not be kept across this call.
    list_create(bindings);
    for (const binding_row& r : binding_rows) {
        key_binding b;
        memset(&b, 0, sizeof b);
        b.id = r.id;
        b.key = r.key;
        b.default_key = r.key;
        b.toggle = r.toggle;
        copy_cut(b.name, r.name);
        copy_cut(b.display_name, r.display_name);
        copy_cut(b.category, r.category);
        list_add(bindings, b);
    }
    // Both comparisons are by bytes, so an empty category sorts before all others and the internal
    // rows come first, in the order of `binding_rows`. Lookups that return the first match rely on
    // this order.
    std::stable_sort(bindings.begin(), bindings.end(), [](const key_binding& a, const key_binding& b) {
        int c = strcmp(a.category, b.category);
        if (c != 0)
            return c < 0;
        return strcmp(a.display_name, b.display_name) < 0;
    });
}

// Returns the live table, not a copy: a changed `key` takes effect for the next lookup and is
// stored by the next save.
list<key_binding>& config_key_bindings() {
    return bindings;
}

// The result points into the table and is valid until the bindings are registered again.
key_binding* config_binding_for_id(int id) {
    for (key_binding& b : bindings)
        if (b.id == id)
            return &b;
    return nullptr;
}

// `k` must be the row in the table itself, since it is told apart from the others by address; a
// copy could be reported as conflicting with its own row. Moving reload from R to E returns the
// "Pick color" row, while spade and menu choice 1, both on their default 1, are not reported.
const key_binding* config_binding_conflict(const key_binding& k) {
    if (!k.display_name[0])
        return nullptr;
    for (const key_binding& other : bindings) {
        // Internal rows are skipped, so a key that only shares with paste or the menu shift is no
        // conflict.
        if (&other == &k || !other.display_name[0] || other.key != k.key)
            continue;
        // Keys the table itself gives to two actions (the tool keys are the menu choices
        // too) are meant to be shared.
        if (other.key == other.default_key && k.key == k.default_key)
            continue;
        return &other;
    }
    return nullptr;
}

// One key may stand for several actions, and the caller picks what applies. By default V yields
// BINDING_PASTE first and then BINDING_SNEAK, because internal rows sort first. Matches beyond
// `capacity` are left out and not counted.
int config_bindings_for_key(int key, int* ids, int capacity) {
    int n = 0;
    for (const key_binding& b : bindings)
        if (b.key == key && n < capacity)
            ids[n++] = b.id;
    return n;
}

// ---------------------------------------------------------------------------------------
// Entries

list<config_entry>& config_entries() {
    return entries;
}

void config_entry_set(const char* section, const char* key, const char* value) {
    // Cut and trimmed the same way as in config_ini_line(), so a long key still matches the
    // shortened form remembered from the file.
    config_entry wanted;
    copy_cut(wanted.section, section);
    copy_cut_trimmed(wanted.key, key);
    copy_cut_trimmed(wanted.value, value);
    // Every occurrence in the section is updated: reading applies them all in order, so
    // leaving an older one behind would bring the old value back at the next start.
    bool found = false;
    for (config_entry& e : entries) {
        if (strcmp(e.section, wanted.section) == 0 && strcmp(e.key, wanted.key) == 0) {
            memcpy(e.value, wanted.value, sizeof e.value);
            found = true;
        }
    }
    // A new entry goes to the end of the list, not next to its section; entries_text() then writes
    // another section header if needed.
    if (!found)
        list_add(entries, wanted);
}

// ---------------------------------------------------------------------------------------
// Descriptors

void config_format_pixels(char* buffer, size_t size, int value, int) {
    // One function serves both sides because 800 occurs only among the width presets and 600 only
    // among the heights, so neither is marked as default in the wrong list.
    snprintf(buffer, size, (value == 800 || value == 600) ? "default: %ipx" : "%ipx", value);
}

// Follows the meaning of `vsync`: 0 is off, 1 is on, and a larger value is a cap, so 60 prints as
// "max 60 fps".
void config_format_frame_rate(char* buffer, size_t size, int value, int) {
    if (value == 0)
        snprintf(buffer, size, "disabled");
    else if (value == 1)
        snprintf(buffer, size, "enabled");
    else
        snprintf(buffer, size, "max %i fps", value);
}

void config_format_samples(char* buffer, size_t size, int value, int) {
    if (value == 0)
        snprintf(buffer, size, "No MSAA");
    else
        snprintf(buffer, size, "%ix MSAA", value);
}

list<setting_descriptor>& config_descriptors() {
    return descriptors;
}

// Rows appear in the order they are added. Each target lies in `config.working`, so an edit has no
// effect on the running game until it is applied.
void config_build_descriptors() {
    list_create(descriptors);
    config_settings& w = config.working;
    // The limit of 15 leaves room for the terminator in the 16-byte field.
    add_descriptor(w.name, SETTING_TEXT, 0, 15, "Name", "Ingame player name");
    add_descriptor(&w.mouse_sensitivity, SETTING_FLOAT, 0, SETTING_NO_LIMIT, "Mouse sensitivity", "");
    add_descriptor(&w.camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees");
    add_descriptor(&w.volume, SETTING_INT, 0, 10, "Volume", "");
    add_descriptor(&w.xres, SETTING_INT, 0, SETTING_NO_LIMIT, "Game width", "Default: 800", {}, config_format_pixels);
    // The shared preset tables are attached in a second step because add_descriptor() takes an
    // initializer list, not an array.
    set_presets(CONFIG_WIDTH_PRESETS);
    add_descriptor(&w.yres, SETTING_INT, 0, SETTING_NO_LIMIT, "Game height", "Default: 600", {}, config_format_pixels);
    set_presets(CONFIG_HEIGHT_PRESETS);
    add_descriptor(&w.vsync, SETTING_INT, 0, SETTING_NO_LIMIT, "V-Sync", "Limits your game's fps",
                   {0, 1, 60, 120, 144, 240}, config_format_frame_rate);
    add_descriptor(&w.fullscreen, SETTING_INT, 0, 1, "Fullscreen", "");
    add_descriptor(&w.multisamples, SETTING_INT, 0, 16, "Multisamples", "Smooth out block edges", {0, 2, 4, 8, 16},
                   config_format_samples);
    add_descriptor(&w.chat_shadow, SETTING_INT, 0, 1, "Chat shadow", "Dark chat background");
    add_descriptor(&w.voxlap_models, SETTING_INT, 0, 1, "Voxlap models", "Render models like in voxlap");
    add_descriptor(&w.hold_down_sights, SETTING_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB");
    add_descriptor(&w.greedy_meshing, SETTING_INT, 0, 1, "Greedy meshing", "Join similar mesh faces");
    add_descriptor(&w.force_displaylist, SETTING_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers");
    add_descriptor(&w.smooth_fog, SETTING_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers");
    add_descriptor(&w.ambient_occlusion, SETTING_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)");
    add_descriptor(&w.show_fps, SETTING_INT, 0, 1, "Show fps", "Show current fps and ping ingame");
    add_descriptor(&w.inverty, SETTING_INT, 0, 1, "Invert y", "Invert vertical mouse movement");
    add_descriptor(&w.show_news, SETTING_INT, 0, 1, "Show news", "Show news on server list");
}

void config_fit_window_size(int* width, int* height, int screen_width, int screen_height) {
    // When either side is too large, both are replaced: 1920x1080 on a 1366x768 screen becomes
    // 1280x768.
    if (screen_width <= 0 || screen_height <= 0 || (*width <= screen_width && *height <= screen_height))
        return;
    // The largest preset of each side that fits; the screen's own side when none does.
    auto fit = [](std::span<const int> presets, int screen) {
        int best = 0;
        // The whole table is scanned and the maximum kept, so the presets need not be sorted. On a
        // screen side of 320 no width fits, `best` stays 0 and 320 itself is used.
        for (int p : presets)
            if (p <= screen)
                best = std::max(best, p);
        return best > 0 ? best : screen;
    };
    *width = fit(CONFIG_WIDTH_PRESETS, screen_width);
    *height = fit(CONFIG_HEIGHT_PRESETS, screen_height);
}

// ---------------------------------------------------------------------------------------
// Reading and writing

int config_parse_text(const char* text) {
    // Null is treated as empty text: nothing is remembered or applied and the result is 0. Entries
    // are added to those already present, so parsing twice keeps both sets of lines.
    return ini_parse_string(text ? text : "", config_ini_line, nullptr);
}

void config_reload() {
    // The bindings come first because parsing looks up overrides in this table. `entries` is not
    // emptied here, which is why this runs once at start-up: a second call would remember each
    // line again.
    config_register_bindings();
    char* text = file_load(paths().config.c_str());
    config_parse_text(text);
    // The entries hold their own copies, so the text can be released as soon as it is parsed.
    free(text);
    config_build_descriptors();
}

// Turns `settings` back into text in `entries`, without writing a file. Edits still in the working
// copy are not included.
void config_store_settings() {
    char value[64];
    for (const client_key& c : client_keys) {
        switch (c.kind) {
        case KIND_NAME: copy_cut(value, settings.name); break;
        // Undoes the negation made when reading: fullscreen 0 is stored as "1".
        case KIND_WINDOWED: snprintf(value, sizeof value, "%i", settings.fullscreen ? 0 : 1); break;
        case KIND_INT:
        case KIND_VOLUME: snprintf(value, sizeof value, "%i", settings.*c.int_field); break;
        case KIND_FLOAT:
        // Six decimals, so a sensitivity of 5 is stored as "5.000000". The cast spells out the
        // promotion to double that a variadic call makes anyway.
        case KIND_FOV: snprintf(value, sizeof value, "%0.6f", static_cast<double>(settings.*c.float_field)); break;
        }
        config_entry_set(section_client, c.key, value);
    }
}

void config_store_bindings() {
    char value[16];
    for (const key_binding& b : bindings) {
        // Internal rows have no key to be stored under.
        if (!b.name[0])
            continue;
        // Codes are written in decimal, even if the file gave them in hexadecimal.
        snprintf(value, sizeof value, "%i", static_cast<int>(b.key));
        config_entry_set(section_controls, b.name, value);
    }
}

bool config_save_to(const char* path) {
    // The hook runs before the settings are turned into text, so whatever it changes in `settings`
    // is part of this save. The entries are then updated in memory even if writing the file fails.
    if (config.on_save)
        config.on_save();
    config_store_settings();
    config_store_bindings();
    return write_replacing(path, entries_text());
}

void config_save() {
    // The result is dropped, so a caller that has to know about a failed write uses
    // config_save_to() instead.
    config_save_to(paths().config.c_str());
}

void config_reset_for_tests() {
    // Without this, lines parsed by an earlier test would turn up in the text of a later save. The
    // descriptors stay empty until config_build_descriptors() is called.
    list_create(entries);
    list_create(descriptors);
    config.on_save = nullptr;
    config.on_volume = nullptr;
    config_defaults();
    config_register_bindings();
    memset(config.key_held, 0, sizeof config.key_held);
}
