/*
 * Builds the text of the controls sheet from the binding table. Both public functions look the
 * bindings up anew on each call, so a rebound key appears the next time the sheet is built. Rows
 * and tricks go through keys_of, which picks between a fixed wording and the current key names;
 * the two team chat keys go through named_key instead, because they can't be told apart by id.
 */
#include "ui/controls_sheet.h"

#include "base/config.h"
#include "ui/menus.h"

namespace {

// A row's keys: the fixed text while every binding is at its default, otherwise the bound
// keys' names joined by spaces, with `suffix` after them.
struct sheet_entry {
    const char* action;
    // Also the text of a row with no ids, such as "L. Mouse", which no rebinding changes.
    const char* fixed;
    std::vector<int> ids;
    const char* suffix = "";
};

std::string key_name(int key) {
    char name[32];
    menus_key_name(key, name, sizeof name);
    return name;
}

bool at_defaults(const std::vector<int>& ids) {
    for (int id : ids) {
        const key_binding* b = config_binding_for_id(id);
        // An id without a binding counts as unchanged, and an empty list gives true, so such rows
        // keep their fixed text.
        if (b && b->key != b->default_key)
            return false;
    }
    return true;
}

// One changed key switches the whole row to names, the unchanged keys included. If the weapon keys
// are named 1, 2, 3 and G, the row reads "1 2 3 G/Wheel" instead of "1-4/Wheel". The suffix is
// added only here, so the fixed text has to carry its own.
std::string keys_of(const sheet_entry& e) {
    if (at_defaults(e.ids))
        return e.fixed;
    std::string out;
    for (int id : e.ids) {
        const key_binding* b = config_binding_for_id(id);
        if (!b)
            continue;
        if (!out.empty())
            out += ' ';
        out += key_name(b->key);
    }
    return out + e.suffix;
}

// The key of one binding named as the sheet names it.
std::string key_of(const char* fixed, int id) {
    return keys_of({"", fixed, {id}});
}

// The key of a row of the table found by its configuration name (the second team chat key
// has the same id as the first).
std::string named_key(const char* fixed, const char* name) {
    // The first row with exactly this name decides; when no row has it, the fixed text is
    // returned.
    for (const key_binding& b : config_key_bindings())
        if (std::string(b.name) == name)
            return b.key == b.default_key ? std::string(fixed) : key_name(b.key);
    return fixed;
}

}  // namespace

std::vector<controls_sheet_row> controls_sheet_rows() {
    // The count must match the list. A larger one would leave entries whose action and fixed are
    // null, and a std::string can't be built from null.
    const sheet_entry entries[18] = {
        {"Movement", "W S A D", {BINDING_FORWARD, BINDING_BACKWARD, BINDING_LEFT, BINDING_RIGHT}},
        {"Fire", "L. Mouse", {}},
        {"Gunsight", "R. Mouse", {}},
        {"Weapons", "1-4/Wheel", {BINDING_SPADE, BINDING_BLOCK, BINDING_GUN, BINDING_GRENADE}, "/Wheel"},
        {"Reload", "R", {BINDING_RELOAD}},
        {"Jump", "Space", {BINDING_JUMP}},
        {"Crouch", "CTRL", {BINDING_CROUCH}},
        {"Sneak", "V", {BINDING_SNEAK}},
        {"Sprint", "SHIFT", {BINDING_SPRINT}},
        {"View Score", "TAB", {BINDING_SCORE}},
        {"Map", "M", {BINDING_MAP}},
        {"Change Team", ",", {BINDING_CHANGE_TEAM}},
        {"Change Weapon", ".", {BINDING_CHANGE_WEAPON}},
        {"Global Chat", "T", {BINDING_CHAT}},
        {"Team Chat", "Y", {BINDING_YES}},
        {"Color Select", "Arrow Keys", {BINDING_COLOR_UP, BINDING_COLOR_DOWN, BINDING_COLOR_LEFT, BINDING_COLOR_RIGHT}},
        {"Grab Color", "E", {BINDING_PICK_COLOR}},
        {"Quit", "ESC", {BINDING_QUIT}},
    };
    std::vector<controls_sheet_row> rows;
    for (const sheet_entry& e : entries)
        rows.push_back({e.action, keys_of(e)});
    return rows;
}

std::vector<std::string> controls_sheet_tricks() {
    // The four camera keys are treated as one group: "F1-F4" stands until any of them is rebound,
    // then all four are named.
    const std::vector<int> cameras = {BINDING_CAMERA_0, BINDING_CAMERA_1, BINDING_CAMERA_2, BINDING_CAMERA_3};
    return {
        "TRICKS",
        "Climb: " + key_of("Space", BINDING_JUMP) + ", then " + key_of("CTRL", BINDING_CROUCH),
        "Line of blocks: drag R. Mouse",
        "Last tool: " + key_of("Q", BINDING_LAST_TOOL),
        "Team chat: " + named_key("Y", "chat_team") + " or " + named_key("Z", "chat_team_2"),
        "Cameras (no server): " + keys_of({"", "F1-F4", cameras}),
        "Screenshot: " + key_of("F5", BINDING_SCREENSHOT),
        "Hide HUD: " + key_of("F6", BINDING_HIDE_HUD),
        "Record demo: " + key_of("F8", BINDING_RECORD_DEMO),
        "Save map: " + key_of("F9", BINDING_SAVE_MAP),
        "Fullscreen: " + key_of("F11", BINDING_FULLSCREEN),
        "Network stats: " + key_of("F12", BINDING_NETWORK_STATS),
    };
}
