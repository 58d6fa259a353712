/*
 * Checks the text of the controls sheet against the live key bindings. The sheet has two outputs,
 * rows that pair an action with its keys and free-text trick lines, and both are rebuilt from the
 * bindings at every call. So a test resets the config, may change a binding in place, and then
 * asks for the sheet again. The bindings are shared by the whole process, which is why the reset
 * has to come first.
 */
#include "ui/controls_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/config.h"
#include "base/keycodes.h"

namespace {

// Hands back a reference into the config's own table, so assigning to its key is the rebind
// itself. An unknown name fails the test and yields a static dummy, which gives the caller's write
// somewhere to land.
key_binding& named(const char* name) {
    for (key_binding& k : config_key_bindings())
        if (std::string(k.name) == name)
            return k;
    ADD_FAILURE() << name;
    static key_binding none = {};
    return none;
}

std::string key_of(const char* action) {
    for (const controls_sheet_row& r : controls_sheet_rows())
        if (r.action == action)
            return r.key;
    return "(no row)";
}

bool has_trick(const std::string& line) {
    const std::vector<std::string> t = controls_sheet_tricks();
    return std::find(t.begin(), t.end(), line) != t.end();
}

TEST(ControlsSheetTest, AtTheDefaultsTheSheetReadsAsItAlwaysHas) {
    config_reset_for_tests();
    const char* expected[18][2] = {
        {"Movement", "W S A D"}, {"Fire", "L. Mouse"},     {"Gunsight", "R. Mouse"},    {"Weapons", "1-4/Wheel"},
        {"Reload", "R"},         {"Jump", "Space"},        {"Crouch", "CTRL"},          {"Sneak", "V"},
        {"Sprint", "SHIFT"},     {"View Score", "TAB"},    {"Map", "M"},                {"Change Team", ","},
        {"Change Weapon", "."},  {"Global Chat", "T"},     {"Team Chat", "Y"},          {"Color Select", "Arrow Keys"},
        {"Grab Color", "E"},     {"Quit", "ESC"},
    };
    const std::vector<controls_sheet_row> rows = controls_sheet_rows();
    ASSERT_EQ(rows.size(), 18u);
    for (size_t i = 0; i < 18; i++) {
        EXPECT_EQ(rows[i].action, expected[i][0]);
        EXPECT_EQ(rows[i].key, expected[i][1]);
    }
    for (const char* line : {"TRICKS", "Climb: Space, then CTRL", "Line of blocks: drag R. Mouse", "Last tool: Q",
                             "Team chat: Y or Z", "Cameras (no server): F1-F4", "Screenshot: F5",
                             "Record demo: F8"})
        EXPECT_TRUE(has_trick(line)) << line;
}

TEST(ControlsSheetTest, ARebindShowsTheBoundKeysName) {
    struct rebind {
        const char* binding;
        int key;
        const char* action;  // a sheet row, or "" when only a trick changes
        const char* shown;
    };
    // Four keys in a row are folded into a range, as in 1-4 or F1-F4. Once one leaves the run all
    // four are spelled out: moving the grenade to G turns 1-4 into 1 2 3 G. Mouse buttons count
    // from one, so GH_MOUSE_BUTTON_1 + 3 reads Mouse 4.
    for (const rebind& r : {rebind{"view_map", GH_KEY_N, "Map", "N"},
                            rebind{"move_forward", GH_KEY_UP, "Movement", "Up S A D"},
                            rebind{"tool_grenade", GH_KEY_G, "Weapons", "1 2 3 G/Wheel"},
                            rebind{"quit_game", GH_KEY_F10, "Quit", "F10"},
                            rebind{"cube_color_left", GH_KEY_J, "Color Select", "Up Down J Right"},
                            rebind{"chat_team", GH_MOUSE_BUTTON_1 + 3, "Team Chat", "Mouse 4"},
                            rebind{"crouch", GH_KEY_C, "", "Climb: Space, then C"},
                            rebind{"chat_team_2", GH_KEY_U, "", "Team chat: Y or U"},
                            rebind{"last_tool", GH_KEY_X, "", "Last tool: X"},
                            rebind{"camera_orbit", GH_KEY_F8, "", "Cameras (no server): F1 F2 F3 F8"}}) {
        // Without this the rebinds would pile up from case to case.
        config_reset_for_tests();
        named(r.binding).key = r.key;
        if (r.action[0]) {
            EXPECT_EQ(key_of(r.action), r.shown) << r.binding;
        } else {
            EXPECT_TRUE(has_trick(r.shown)) << r.shown;
        }
    }
}

}  // namespace
