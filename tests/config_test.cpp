// Settings, config.ini reading and writing, the binding table and the setting descriptors.
#include "base/config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/keycodes.h"
#include "base/log.h"
#include "media/sound.h"
#include "test_util.h"

#if __has_include(<GLFW/glfw3.h>)
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
// The core names keys by its own constants; they must be the window library's numbers.
static_assert(GH_KEY_SPACE == GLFW_KEY_SPACE && GH_KEY_A == GLFW_KEY_A && GH_KEY_Z == GLFW_KEY_Z);
// Only the ends of a run and a few single keys are compared, so a constant between two ends, such
// as GH_KEY_B, is not checked here. The whole block compiles only where the GLFW header is found;
// elsewhere the constants go unchecked.
static_assert(GH_KEY_0 == GLFW_KEY_0 && GH_KEY_COMMA == GLFW_KEY_COMMA && GH_KEY_SLASH == GLFW_KEY_SLASH);
static_assert(GH_KEY_ESCAPE == GLFW_KEY_ESCAPE && GH_KEY_ENTER == GLFW_KEY_ENTER && GH_KEY_TAB == GLFW_KEY_TAB);
static_assert(GH_KEY_BACKSPACE == GLFW_KEY_BACKSPACE && GH_KEY_UP == GLFW_KEY_UP && GH_KEY_LEFT == GLFW_KEY_LEFT);
static_assert(GH_KEY_F1 == GLFW_KEY_F1 && GH_KEY_F12 == GLFW_KEY_F12 && GH_KEY_F25 == GLFW_KEY_F25);
static_assert(GH_KEY_KP_ADD == GLFW_KEY_KP_ADD && GH_KEY_KP_SUBTRACT == GLFW_KEY_KP_SUBTRACT);
static_assert(GH_KEY_LEFT_SHIFT == GLFW_KEY_LEFT_SHIFT && GH_KEY_LEFT_CONTROL == GLFW_KEY_LEFT_CONTROL);
// Tables or loops sized by the last key and tests for the unknown key depend on these two limits,
// so they are compared as well as the keys themselves.
static_assert(GH_KEY_LAST == GLFW_KEY_LAST && GH_KEY_UNKNOWN == GLFW_KEY_UNKNOWN);
static_assert(GH_PRESS == GLFW_PRESS && GH_RELEASE == GLFW_RELEASE && GH_REPEAT == GLFW_REPEAT);
static_assert(GH_MOD_CONTROL == GLFW_MOD_CONTROL && GH_MOD_SHIFT == GLFW_MOD_SHIFT);
#endif

namespace {

// Settings, entries and the binding table are globals shared by all tests in the process.
// Resetting on both sides means a test starts from the defaults and leaves nothing behind, even
// for tests that do not use this fixture.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { config_reset_for_tests(); }
    void TearDown() override { config_reset_for_tests(); }
};

// The binding table as the controls menu lists it.
struct expected_binding {
    // Not unique: 15 stands in two rows, since Y and Z both trigger that action. A lookup by id
    // gives the first of them.
    int id;
    // The default key. It is compared with both the current and the default key of a row, which
    // agree after a reset.
    int key;
    // The name under [controls] in config.ini. An empty name marks an internal entry, which is
    // neither written by a save nor reachable from the file.
    const char* name;
    int toggle;
    const char* display_name;
    const char* category;
};

// Rows are ordered by category and then by display name, not by config name: "No" (answer_no)
// comes after "Menu choice 3". The save tests use the same array, because missing bindings are
// appended to the file in this order. A new binding therefore needs its row at the sorted place.
const expected_binding sorted_table[] = {
    // Internal entries first, in the order they were registered.
    {42, GH_KEY_LEFT_SHIFT, "", 0, "", ""},
    {31, GH_KEY_BACKSPACE, "", 0, "", ""},
    {30, GH_KEY_ENTER, "", 0, "", ""},
    {35, GH_KEY_V, "", 0, "", ""},
    {10, GH_KEY_DOWN, "cube_color_down", 0, "Color down", "Block"},
    {11, GH_KEY_LEFT, "cube_color_left", 0, "Color left", "Block"},
    {12, GH_KEY_RIGHT, "cube_color_right", 0, "Color right", "Block"},
    {9, GH_KEY_UP, "cube_color_up", 0, "Color up", "Block"},
    {22, GH_KEY_E, "cube_color_sample", 0, "Pick color", "Block"},
    // Every action is listed, so each can be bound to another key.
    {25, GH_KEY_F2, "camera_first_person", 0, "First person camera", "Camera"},
    {26, GH_KEY_F3, "camera_free", 0, "Free camera", "Camera"},
    {27, GH_KEY_F4, "camera_orbit", 0, "Orbit camera", "Camera"},
    {24, GH_KEY_F1, "camera_overview", 0, "Overview camera", "Camera"},
    {23, GH_KEY_T, "chat_global", 0, "Chat", "Game"},
    {38, GH_KEY_SLASH, "chat_command", 0, "Command", "Game"},
    {36, GH_KEY_F11, "fullscreen", 0, "Fullscreen", "Game"},
    {39, GH_KEY_F6, "hide_hud", 1, "Hide HUD", "Game"},
    {44, GH_KEY_1, "menu_choice_1", 0, "Menu choice 1", "Game"},
    {45, GH_KEY_2, "menu_choice_2", 0, "Menu choice 2", "Game"},
    {46, GH_KEY_3, "menu_choice_3", 0, "Menu choice 3", "Game"},
    {16, GH_KEY_N, "answer_no", 0, "No", "Game"},
    {14, GH_KEY_ESCAPE, "quit_game", 0, "Quit", "Game"},
    {43, GH_KEY_F9, "save_map", 0, "Save map", "Game"},
    {37, GH_KEY_F5, "screenshot", 0, "Screenshot", "Game"},
    {15, GH_KEY_Y, "chat_team", 0, "Team chat, Yes", "Game"},
    {15, GH_KEY_Z, "chat_team_2", 0, "Team chat, Yes (2nd)", "Game"},
    {28, GH_KEY_COMMA, "change_team", 0, "Team select", "Game"},
    {47, GH_KEY_F8, "record_demo", 0, "Toggle demo recording", "Game"},
    {34, GH_KEY_KP_SUBTRACT, "volume_down", 0, "Volume down", "Game"},
    {33, GH_KEY_KP_ADD, "volume_up", 0, "Volume up", "Game"},
    {32, GH_KEY_M, "view_map", 1, "Map", "Information"},
    {41, GH_KEY_F12, "network_stats", 1, "Network stats", "Information"},
    {13, GH_KEY_TAB, "view_score", 0, "Score", "Information"},
    {2, GH_KEY_S, "move_backward", 0, "Backward", "Movement"},
    {6, GH_KEY_LEFT_CONTROL, "crouch", 0, "Crouch", "Movement"},
    {1, GH_KEY_W, "move_forward", 0, "Forward", "Movement"},
    {8, GH_KEY_SPACE, "jump", 0, "Jump", "Movement"},
    {3, GH_KEY_A, "move_left", 0, "Left", "Movement"},
    {4, GH_KEY_D, "move_right", 0, "Right", "Movement"},
    {5, GH_KEY_V, "sneak", 0, "Sneak", "Movement"},
    {7, GH_KEY_LEFT_SHIFT, "sprint", 0, "Sprint", "Movement"},
    {29, GH_KEY_PERIOD, "change_weapon", 0, "Gun select", "Tools & Weapons"},
    {40, GH_KEY_Q, "last_tool", 0, "Last tool", "Tools & Weapons"},
    {17, GH_KEY_R, "reload", 0, "Reload", "Tools & Weapons"},
    {19, GH_KEY_2, "tool_block", 0, "Select block", "Tools & Weapons"},
    {21, GH_KEY_4, "tool_grenade", 0, "Select grenade", "Tools & Weapons"},
    {20, GH_KEY_3, "tool_gun", 0, "Select gun", "Tools & Weapons"},
    {18, GH_KEY_1, "tool_spade", 0, "Select spade", "Tools & Weapons"},
};

// The client keys in the order a save writes them, with the defaults as written.
const std::pair<const char*, const char*> client_defaults[] = {
    {"name", "DEV_CLIENT"},
    {"xres", "800"},
    {"yres", "600"},
    {"windowed", "1"},
    {"multisamples", "0"},
    {"greedy_meshing", "0"},
    {"vsync", "0"},
    {"mouse_sensitivity", "5.000000"},
    {"show_news", "1"},
    {"vol", "10"},
    {"show_fps", "0"},
    {"voxlap_models", "0"},
    {"force_displaylist", "0"},
    {"inverty", "0"},
    {"smooth_fog", "0"},
    {"ambient_occlusion", "0"},
    {"camera_fov", "70.000000"},
    {"hold_down_sights", "0"},
    {"chat_shadow", "0"},
    {"show_player_arms", "0"},
    {"demo_record", "1"},
};

// The integer keys that are read as plain decimal numbers, with their fields.
const std::pair<const char*, int config_settings::*> plain_int_keys[] = {
    {"xres", &config_settings::xres},
    {"yres", &config_settings::yres},
    {"multisamples", &config_settings::multisamples},
    {"greedy_meshing", &config_settings::greedy_meshing},
    {"vsync", &config_settings::vsync},
    {"show_news", &config_settings::show_news},
    {"show_fps", &config_settings::show_fps},
    {"voxlap_models", &config_settings::voxlap_models},
    {"force_displaylist", &config_settings::force_displaylist},
    {"inverty", &config_settings::inverty},
    {"smooth_fog", &config_settings::smooth_fog},
    {"ambient_occlusion", &config_settings::ambient_occlusion},
    {"hold_down_sights", &config_settings::hold_down_sights},
    {"chat_shadow", &config_settings::chat_shadow},
    {"show_player_arms", &config_settings::show_player_arms},
    {"demo_record", &config_settings::demo_record},
};

// Builds one saved line. A key is padded to 31 characters, so "vol" gets 28 spaces and '=' lands
// at index 31. A key of 31 characters gets no padding, and the size test keeps the unsigned
// subtraction from wrapping for longer ones.
std::string line(const std::string& key, const std::string& value) {
    return key + std::string(key.size() < 31 ? 31 - key.size() : 0, ' ') + "= " + value + "\r\n";
}

// Saves the current state into the test's folder and returns the raw bytes. A failed save is
// recorded but does not stop the test, which then goes on with whatever could be read.
std::string saved_text(const temp_dir& dir) {
    std::string path = dir.file("config.ini");
    EXPECT_TRUE(config_save_to(path.c_str()));
    return test_read_text(path);
}

// Splits at CRLF only, so a lone LF would stay inside a line. The check after the loop fails if
// the text does not end in CRLF, because start then stops short of the end.
std::vector<std::string> split_crlf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        // The pieces exclude the CRLF itself; a blank line, such as the one before each section
        // header, gives an empty string.
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last CRLF";
    return lines;
}

// Looks a binding up by its config name and returns its current key. An unknown name is recorded
// as a failure as well as returning -1, because -1 is also a value the file can set, as the
// save_map case shows.
int binding_key(const char* name) {
    for (const key_binding& b : config_key_bindings())
        if (strcmp(b.name, name) == 0)
            return b.key;
    ADD_FAILURE() << "no binding " << name;
    return -1;
}

// Counts occurrences by searching again one character after each hit, so overlapping matches would
// count too. The strings passed here cannot overlap themselves.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(ConfigTest, DefaultsMatchTheSettingsTable) {
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
    // Pairs of actual and expected values. The fields are read when the array is built, right
    // after the fixture's reset, and a failure names only the index into this list.
    const std::pair<int, int> ints[] = {
        {settings.ambient_occlusion, 0},
        {settings.xres, 800},
        {settings.yres, 600},
        {settings.multisamples, 0},
        {settings.show_player_arms, 0},
        {settings.fullscreen, 0},
        {settings.greedy_meshing, 0},
        {settings.vsync, 0},
        {settings.show_news, 1},
        {settings.show_fps, 0},
        {settings.volume, 10},
        {settings.voxlap_models, 0},
        {settings.force_displaylist, 0},
        {settings.inverty, 0},
        {settings.smooth_fog, 0},
        {settings.hold_down_sights, 0},
        {settings.demo_record, 1},
        {settings.chat_shadow, 0},
    };
    for (size_t i = 0; i < std::size(ints); i++)
        EXPECT_EQ(ints[i].first, ints[i].second) << "integer field " << i;
    // The three floats are compared apart from the integer table, whose pairs would cut off their
    // fractions.
    EXPECT_FLOAT_EQ(settings.render_distance, 128.0f);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f);
    EXPECT_FLOAT_EQ(settings.camera_fov, 70.0f);
    EXPECT_STREQ(settings.serverlist_host, "http://127.0.0.1:5501");
    EXPECT_STREQ(settings.services_host, "http://127.0.0.1:5502");
    EXPECT_STREQ(settings.lan_broadcast, "127.255.255.255");
}

TEST_F(ConfigTest, BindingTableIsSortedWithInternalEntriesFirst) {
    const list<key_binding>& table = config_key_bindings();
    // Must be fatal: the loop runs over the real table and indexes sorted_table with the same
    // number, so a longer table would read past the array.
    ASSERT_EQ(table.count, std::size(sorted_table));
    for (uint32_t i = 0; i < table.count; i++) {
        const expected_binding& e = sorted_table[i];
        const key_binding& b = table[i];
        SCOPED_TRACE("row " + std::to_string(i) + " id " + std::to_string(e.id));
        EXPECT_EQ(b.id, e.id);
        EXPECT_EQ(b.key, e.key);
        // Only true while nothing has been rebound. A parse changes key and leaves default_key,
        // which other tests use to spot untouched rows.
        EXPECT_EQ(b.default_key, e.key);
        EXPECT_EQ(b.toggle, e.toggle);
        EXPECT_STREQ(b.name, e.name);
        EXPECT_STREQ(b.display_name, e.display_name);
        EXPECT_STREQ(b.category, e.category);
    }
}

TEST_F(ConfigTest, EveryIdFromOneTo46HasAnEntry) {
    // CONFIG_BINDING_IDS is one past the largest id, so this loop covers the whole range without
    // gaps. The bound itself is tried below as an id that must not be found.
    for (int id = 1; id < CONFIG_BINDING_IDS; id++) {
        const key_binding* b = config_binding_for_id(id);
        // Fatal, since the next line reads through the pointer.
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->id, id);
    }
    // Ids just outside both ends and one far away must give null rather than a neighbouring entry.
    for (int id : {0, -1, CONFIG_BINDING_IDS, 1000})
        EXPECT_EQ(config_binding_for_id(id), nullptr) << id;
    // Y was registered before Z and the sort keeps that order.
    EXPECT_EQ(config_binding_for_id(15)->key, GH_KEY_Y);
}

// One key may serve several actions, and the ids come back in table order. Left Shift gives 42
// before 7 because internal entries come first; key 1 gives 44 before 18 because the category
// "Game" sorts before "Tools & Weapons".
TEST_F(ConfigTest, KeysFindTheirIdsInTableOrder) {
    struct {
        int key;
        std::vector<int> ids;
    } cases[] = {
        {GH_KEY_LEFT_SHIFT, {42, 7}},
        {GH_KEY_V, {35, 5}},
        {GH_KEY_1, {44, 18}},
        {GH_KEY_2, {45, 19}},
        {GH_KEY_3, {46, 20}},
        {GH_KEY_Y, {15}},
        {GH_KEY_Z, {15}},
        {GH_KEY_SPACE, {8}},
        {GH_KEY_F7, {}},
        {GH_KEY_UNKNOWN, {}},
    };
    for (const auto& c : cases) {
        // CONFIG_BINDING_IDS slots are ample for the cases here. The function fills the front of
        // the array and returns how many it wrote, so only ids[0] to ids[n - 1] may be read.
        int ids[CONFIG_BINDING_IDS];
        int n = config_bindings_for_key(c.key, ids, CONFIG_BINDING_IDS);
        EXPECT_EQ(std::vector<int>(ids, ids + n), c.ids) << "key " << c.key;
    }
    // With less room than matches, the result is cut to the capacity and the return value counts
    // what was written, not what exists. Shift has two ids, but one slot yields 1 and the first
    // id, and no room yields 0.
    int one[1];
    EXPECT_EQ(config_bindings_for_key(GH_KEY_LEFT_SHIFT, one, 1), 1);
    EXPECT_EQ(one[0], 42);
    EXPECT_EQ(config_bindings_for_key(GH_KEY_LEFT_SHIFT, one, 0), 0);
}

TEST_F(ConfigTest, ClientValuesAreAppliedWithClampsAndNegation) {
    struct {
        const char* text;
        // A function rather than a value, since the field has to be read after the parse. The
        // lambdas capture nothing, which lets them convert to plain function pointers; settings is
        // a global.
        double (*get)();
        double expected;
    } cases[] = {
        {"windowed=0", [] { return double(settings.fullscreen); }, 1},
        {"windowed=1", [] { return double(settings.fullscreen); }, 0},
        {"windowed=7", [] { return double(settings.fullscreen); }, 0},
        {"windowed=no", [] { return double(settings.fullscreen); }, 1},
        {"vol=25", [] { return double(settings.volume); }, 10},
        {"vol=-3", [] { return double(settings.volume); }, 0},
        {"vol=7", [] { return double(settings.volume); }, 7},
        {"vol=loud", [] { return double(settings.volume); }, 0},
        {"camera_fov=120", [] { return double(settings.camera_fov); }, 100},
        {"camera_fov=10", [] { return double(settings.camera_fov); }, 70},
        {"camera_fov=85.5", [] { return double(settings.camera_fov); }, 85.5},
        {"camera_fov=nan", [] { return double(settings.camera_fov); }, 70},
        {"mouse_sensitivity=0.5", [] { return double(settings.mouse_sensitivity); }, 0.5},
        {"mouse_sensitivity=fast", [] { return double(settings.mouse_sensitivity); }, 0},
        {"mouse_sensitivity=1e999", [] { return double(settings.mouse_sensitivity); }, 0},
        {"mouse_sensitivity=-inf", [] { return double(settings.mouse_sensitivity); }, 0},
        {"xres=1024abc", [] { return double(settings.xres); }, 1024},
        {"xres=abc", [] { return double(settings.xres); }, 0},
        {"xres=0x40", [] { return double(settings.xres); }, 0},
        {"xres=-5", [] { return double(settings.xres); }, -5},
        {"xres=99999999999", [] { return double(settings.xres); }, INT_MAX},
        {"yres=-99999999999", [] { return double(settings.yres); }, INT_MIN},
    };
    for (const auto& c : cases) {
        // Starting each case from the defaults matters here: without it, a line that was ignored
        // could pass on the value left by the case before.
        config_reset_for_tests();
        // The rules behind the cases: windowed is stored negated as fullscreen, so 0 or text gives
        // 1 and any other number gives 0. Volume is held to 0..10 and the field of view to
        // 70..100. A sensitivity that is not finite becomes 0. Plain integers stop at the first
        // non-digit, so "0x40" reads as 0, and numbers too large end at the limits of int.
        config_parse_text((std::string("[client]\n") + c.text + "\n").c_str());
        EXPECT_FLOAT_EQ(float(c.get()), float(c.expected)) << c.text;
    }
}

// The keys get the values 2 to 17 in turn. As each is different and none equals a default, a key
// wired to the wrong field or to none shows up. It also shows that these fields are stored as
// read: greedy_meshing takes 5 although the menu offers only 0 and 1.
TEST_F(ConfigTest, EveryPlainIntegerKeyReachesItsField) {
    std::string text = "[client]\n";
    int value = 2;
    for (const auto& [key, field] : plain_int_keys)
        text += std::string(key) + " = " + std::to_string(value++) + "\n";
    config_parse_text(text.c_str());
    // Counts again from the same start, so both loops must walk plain_int_keys in the same order.
    value = 2;
    for (const auto& [key, field] : plain_int_keys)
        EXPECT_EQ(settings.*field, value++) << key;
}

// Section and key names are compared exactly, including case and a trailing space inside the
// brackets. A line that does not apply is still kept as an entry, so that a later save can write
// it back.
TEST_F(ConfigTest, OnlyTheExactClientSectionAndKeysApply) {
    for (const char* text : {"vol=3\n", "[Client]\nvol=3\n", "[other]\nvol=3\n", "[client]\nVol=3\n",
                             "[client ]\nvol=3\n", "[controls]\nvol=3\n"}) {
        config_reset_for_tests();
        config_parse_text(text);
        EXPECT_EQ(settings.volume, 10) << text;
        // Fatal, because the next line reads entry 0.
        ASSERT_EQ(config_entries().count, 1u) << text;
        EXPECT_STREQ(config_entries()[0].value, "3");
    }
}

TEST_F(ConfigTest, NameAndHostsAreCutToTheirFields) {
    config_parse_text(
        "[client]\nname=ABCDEFGHIJKLMNOPQRSTUVWXYZ\nserverlist_host=http://127.0.0.2:6000\n"
        "lan_broadcast=127.0.0.255\nservices_host=http://127.0.0.1:5502/a/very/long/path/indeed\n");
    // The name field holds 15 characters and a terminator, so the 26 letters end at O.
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(settings.serverlist_host, "http://127.0.0.2:6000");
    EXPECT_STREQ(settings.lan_broadcast, "127.0.0.255");
    EXPECT_STREQ(settings.services_host, "http://127.0.0.1:5502/a/very/lo");
}

// Unlike the plain integers of [client], key numbers take their base from the prefix: 0x20 is 2 *
// 16 = 32, octal 040 is 4 * 8 = 32, and 0X154 is 256 + 80 + 4 = 340. Text without a number gives
// 0, and negative values are kept.
TEST_F(ConfigTest, ControlsTakeIntegersWithAutomaticBase) {
    struct {
        const char* text;
        const char* name;
        int key;
    } cases[] = {
        {"jump=0x20", "jump", 32},       {"jump=040", "jump", 32},        {"jump=32", "jump", 32},
        {"jump=space", "jump", 0},       {"sprint=0X154", "sprint", 340}, {"reload = 82 ; R", "reload", 82},
        {"save_map=-1", "save_map", -1}, {"view_map=77", "view_map", 77},
    };
    for (const auto& c : cases) {
        config_reset_for_tests();
        config_parse_text((std::string("[controls]\n") + c.text + "\n").c_str());
        EXPECT_EQ(binding_key(c.name), c.key) << c.text;
        for (const key_binding& b : config_key_bindings()) {
            // Compares by name rather than by key, because several bindings share a default key
            // and must still be changed independently.
            if (strcmp(b.name, c.name) != 0) {
                EXPECT_EQ(b.key, b.default_key) << c.text << ": only " << c.name << " changes";
            }
        }
    }
}

TEST_F(ConfigTest, ControlsIgnoreUnknownAndEmptyKeys) {
    // The last two lines have an empty name, just like the internal entries. A lookup by name
    // alone would match one of those and rebind it, which the loop below would notice.
    config_parse_text("[controls]\nnosuch=5\n=0x20\n: 65\n");
    for (const key_binding& b : config_key_bindings())
        EXPECT_EQ(b.key, b.default_key) << b.id;
    // The three lines change no binding but are all recorded as entries.
    EXPECT_EQ(config_entries().count, 3u);
}

TEST_F(ConfigTest, OverrideIsLoggedAtDebug) {
    // The log level is global and not part of the fixture's reset, so it is saved here and put
    // back before the check.
    int level = log_get_level();
    log_set_level(LOG_DEBUG);
    std::string text;
    {
        log_capture log;
        config_parse_text("[controls]\njump=87\n");
        // Copied out while the capture is alive; the inner scope then ends it, so a failing
        // expectation afterwards prints to the normal log.
        text = log.text();
    }
    log_set_level(level);
    EXPECT_NE(text.find("found override for jump, from 32 to 87"), std::string::npos) << text;
}

// Covers in one text what a line may look like. Comment lines and a line without a separator give
// no entry. ';' starts an inline comment only after a space, so "600;not a comment" stays whole.
// An indented line repeats the key above it with a new value, but directly after a section header
// it is an ordinary key, as "  vol = 4" shows.
TEST_F(ConfigTest, EntriesFollowTheFileRules) {
    const std::string text =
        "\xEF\xBB\xBF"
        "top=level\r\n"
        "; a comment line\r\n"
        "# another = comment\r\n"
        "[client]\r\n"
        "  vol = 4   \r\n"
        "xres: 1024 ; inline comment\r\n"
        "yres = 600;not a comment\r\n"
        "line without separator\r\n"
        "unknown_key = multi\r\n"
        "   continued line\r\n"
        "[" +
        std::string(40, 's') + "]\r\n" + std::string(40, 'k') + " = " + std::string(40, 'v') + "\r\n";
    config_parse_text(text.c_str());
    struct {
        const char *section, *key, *value;
    } expected[] = {
        {"", "top", "level"},
        {"client", "vol", "4"},
        {"client", "xres", "1024"},
        {"client", "yres", "600;not a comment"},
        {"client", "unknown_key", "multi"},
        {"client", "unknown_key", "continued line"},
    };
    const list<config_entry>& e = config_entries();
    // Six listed entries plus the one with over-long names, which is checked separately below.
    // Fatal, as entries up to index 6 are read.
    ASSERT_EQ(e.count, std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); i++) {
        EXPECT_STREQ(e[i].section, expected[i].section) << i;
        EXPECT_STREQ(e[i].key, expected[i].key) << i;
        EXPECT_STREQ(e[i].value, expected[i].value) << i;
    }
    // Section, key and value are each cut from 40 to 31 characters, which is also the width that
    // keeps '=' in its column on a save.
    EXPECT_EQ(std::string(e[6].section), std::string(31, 's'));
    EXPECT_EQ(std::string(e[6].key), std::string(31, 'k'));
    EXPECT_EQ(std::string(e[6].value), std::string(31, 'v'));
    EXPECT_EQ(settings.volume, 4);
    EXPECT_EQ(settings.xres, 1024);
    // The entry keeps the text after 600, while the integer reader stops at the ';'.
    EXPECT_EQ(settings.yres, 600);
}

TEST_F(ConfigTest, CutKeysAndValuesKeepNoTrailingSpace) {
    // Cut inside a gap, "vol ... x" would be written as "vol" and read back as the volume.
    temp_dir dir;
    // Appended rather than added up: GCC 12 at -O3 reports a false overlap in `"vol" + s`.
    std::string spaced_key = std::string("vol").append(28, ' ').append("x");
    // The key is 3 + 28 + 1 = 32 characters and the value 1 + 30 + 1 = 32, so the cut at 31 drops
    // just the "x" and leaves the spaces at the end.
    std::string spaced_value = std::string("5").append(30, ' ').append("x");
    config_parse_text(("[client]\n" + spaced_key + "=1\nxres=" + spaced_value + "\n").c_str());
    // Still the default: settings are matched against the full key, which is not "vol", although
    // the stored entry below is cut down to it.
    EXPECT_EQ(settings.volume, 10);
    EXPECT_EQ(settings.xres, 5);
    ASSERT_EQ(config_entries().count, 2u);
    EXPECT_STREQ(config_entries()[0].key, "vol");
    EXPECT_STREQ(config_entries()[1].value, "5");
    std::string text = saved_text(dir);
    config_reset_for_tests();
    config_parse_text(text.c_str());
    // The stored entry is now called "vol" and came with the value 1. Reading back 10 shows that
    // the save put the current volume there instead of the 1.
    EXPECT_EQ(settings.volume, 10);
    EXPECT_EQ(settings.xres, 5);
}

TEST_F(ConfigTest, ByteOrderMarkIsSkippedOnlyAtTheStart) {
    config_parse_text("\xEF\xBB\xBF[client]\nvol=2\n");
    EXPECT_EQ(settings.volume, 2);
    config_reset_for_tests();
    // Past the start of the text the three bytes are ordinary characters and become part of the
    // key, so it no longer equals "vol".
    config_parse_text("[client]\n\xEF\xBB\xBFvol=2\n");
    EXPECT_EQ(settings.volume, 10);
}

// prefix is the number of characters before "vol=3". With 194 the line is exactly 199 long and
// stays whole. With 198 the cut falls after the 'v', and the rest, "ol=3", is an unknown key. With
// 199 the rest is "vol=3" and applies.
TEST_F(ConfigTest, LinesLongerThan199CharactersContinueAsTheNextLine) {
    // The tail "vol=3" is read as a line of its own once the line passes 199 characters.
    struct {
        size_t prefix;
        int volume;
    } cases[] = {{194, 10}, {198, 10}, {199, 3}};
    for (const auto& c : cases) {
        config_reset_for_tests();
        // "filler=" takes 7 of the prefix characters, so the rest is made up with 'a'.
        std::string text = "[client]\nfiller=" + std::string(c.prefix - 7, 'a') + "vol=3\nshow_fps=1\n";
        config_parse_text(text.c_str());
        EXPECT_EQ(settings.volume, c.volume) << "prefix " << c.prefix;
        // The next real line must be read normally however the long one was divided.
        EXPECT_EQ(settings.show_fps, 1) << "prefix " << c.prefix;
    }
}

TEST_F(ConfigTest, ReadingTheVolumeSetsTheListenerGain) {
    // Static because the backend takes a plain function pointer, so the lambda cannot capture a
    // local. It outlives the test, hence the clear, which keeps a repeated run from seeing old
    // values.
    static std::vector<float> seen;
    seen.clear();
    sound_backend backend = {};
    backend.set_gain = [](float gain) { seen.push_back(gain); };
    sound_set_backend(backend);
    // Has to be set before the parse, as the gains are expected while the file is being read, not
    // afterwards.
    sound.enabled = 1;
    config.on_volume = sound_set_volume;  // as main names it at start-up
    config_parse_text("[client]\nvol=25\nvol=-3\nvol=6\n[other]\nvol=1\n");
    // The sound state is outside the fixture's reset, so the hook, the flag and the backend are
    // put back by hand for the tests that follow.
    config.on_volume = nullptr;
    sound.enabled = 0;
    sound_set_backend({});
    // The listener hears the clamped volume divided by 10: 25 becomes 10 and gives 1.0, -3 becomes
    // 0 and gives 0.0, and 6 gives 0.6. There is no fourth value, since vol in [other] is not the
    // setting.
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f, 0.6f}));
}

// The file the build lays into the run folder is the one players start with: its mouse
// sensitivity must turn the view by a usable amount (0.002 rad per pixel at 5).
TEST_F(ConfigTest, TheShippedFileTurnsTheViewByAUsableAmount) {
    std::string text = test_read_text(GH_RUN_DIR "/config.ini");
    ASSERT_FALSE(text.empty());
    config_defaults();
    // The default is 5 as well, so without this an absent key in the file would go unnoticed.
    settings.mouse_sensitivity = -1;  // so the file has to set it
    config_parse_text(text.c_str());
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f);
    // At sensitivity 5 this is 0.002, so 400 pixels make 0.8 rad, above the limit of 0.5.
    const float radians_per_pixel = settings.mouse_sensitivity / 5.0f * 0.002f;
    EXPECT_GT(400 * radians_per_pixel, 0.5f) << "400 pixels should turn the view visibly";
    // A file that lacks the key leaves the same, usable default.
    config_defaults();
    config_parse_text("[client]\nname=someone\n");
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f);
}

// A save first repeats the entries that were read, in their order and with current values, then
// appends the known keys that were absent under new section headers. Unknown keys such as "extra"
// survive; comments and the original number format do not, so 0x20 comes out as 32.
TEST_F(ConfigTest, SaveWritesTheExactLayout) {
    temp_dir dir;
    config_parse_text("[client]\nvol=3\nextra = kept ; comment\n\n[controls]\njump=0x20\nmove_left=65\n");
    settings.volume = 5;
    key_binding* reload = config_binding_for_id(17);
    // Changes a binding that the text does not mention, to show that appended lines carry the
    // current key and not the default.
    reload->key = GH_KEY_F;

    std::string expected = "\r\n[client]\r\n" + line("vol", "5") + line("extra", "kept");
    expected += "\r\n[controls]\r\n" + line("jump", "32") + line("move_left", "65");
    // A second [client] header is needed because the last section read was [controls]; without it
    // the missing client keys would be read back as bindings.
    expected += "\r\n[client]\r\n";
    for (const auto& [key, value] : client_defaults)
        if (strcmp(key, "vol") != 0)
            expected += line(key, value);
    expected += "\r\n[controls]\r\n";
    for (const expected_binding& b : sorted_table) {
        // Left out are the internal entries, which have no name to write, and the two bindings
        // already present further up.
        if (!b.name[0] || !strcmp(b.name, "jump") || !strcmp(b.name, "move_left"))
            continue;
        expected += line(b.name, std::to_string(b.id == 17 ? GH_KEY_F : b.key));
    }
    EXPECT_EQ(saved_text(dir), expected);
}

TEST_F(ConfigTest, EveryLineEndsInCrlfWithEqualsInColumn32) {
    temp_dir dir;
    config_parse_text(
        ("[client]\n" + std::string(45, 'x') + "=1\na=2\n[x]\nshort=" + std::string(50, 'v') + "\n").c_str());
    std::string text = saved_text(dir);
    // Each CRLF contains one LF, so equal counts mean that no line ends in a bare LF.
    EXPECT_EQ(count_of(text, "\n"), count_of(text, "\r\n"));
    std::vector<std::string> lines = split_crlf(text);
    int values = 0;
    for (const std::string& l : lines) {
        if (l.empty() || l[0] == '[')
            continue;
        values++;
        // 31 characters of key and padding plus "= " make 33, the length of a line with an empty
        // value.
        ASSERT_GE(l.size(), 33u) << l;
        EXPECT_EQ(l.find('='), 31u) << l;
        EXPECT_EQ(l.substr(31, 2), "= ") << l;
    }
    // Three entries from the text, none of them a known key, then all 21 client keys and the 44
    // named bindings (48 rows less the 4 internal ones).
    EXPECT_EQ(values, 3 + 21 + 44);
    EXPECT_NE(text.find(line(std::string(31, 'x'), "1")), std::string::npos);
    EXPECT_NE(text.find(line("short", std::string(31, 'v'))), std::string::npos);
}

TEST_F(ConfigTest, FileWithoutControlsGainsThemAtTheEnd) {
    temp_dir dir;
    config_parse_text("[client]\nname=Someone\n[extra]\nfoo=bar\n");
    std::string text = saved_text(dir);
    size_t controls = text.find("\r\n[controls]\r\n");
    ASSERT_NE(controls, std::string::npos);
    EXPECT_EQ(count_of(text, "[controls]"), 1);
    // Everything after the header is compared, not just its start, so nothing may follow the
    // bindings in the file.
    std::string tail = text.substr(controls + strlen("\r\n[controls]\r\n"));
    std::string expected;
    for (const expected_binding& b : sorted_table)
        if (b.name[0])
            expected += line(b.name, std::to_string(b.key));
    EXPECT_EQ(tail, expected);
    // The client section that was read keeps only its own line. The missing client keys are not
    // inserted there but come after [extra].
    EXPECT_EQ(text.substr(0, text.find("\r\n[extra]")), "\r\n[client]\r\n" + line("name", "Someone"));
}

TEST_F(ConfigTest, SaveUpdatesTheKeyInItsOwnSectionOnly) {
    // The value the program reads is the last one in its own section; a save must leave the
    // same value there, whatever other sections hold under the same key.
    temp_dir dir;
    // Both sections hold "vol" and "name", and "vol" and "jump" occur twice in their own sections,
    // so a save that matched on the key alone, or updated just one of the duplicates, would be
    // seen.
    config_parse_text("[server]\nvol=3\nname=host\n[client]\nvol=4\nname=me\nvol=6\n[controls]\njump=32\njump=33\n");
    EXPECT_EQ(settings.volume, 6);
    EXPECT_EQ(binding_key("jump"), 33);
    settings.volume = 8;
    strcpy(settings.name, "player");
    config_binding_for_id(8)->key = 40;
    std::string text = saved_text(dir);
    std::string expected_head = "\r\n[server]\r\n" + line("vol", "3") + line("name", "host") + "\r\n[client]\r\n" +
                                line("vol", "8") + line("name", "player") + line("vol", "8") + "\r\n[controls]\r\n" +
                                line("jump", "40") + line("jump", "40");
    // Just the repeated part is compared; the keys that were missing are appended behind it.
    EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);

    config_reset_for_tests();
    config_parse_text(text.c_str());
    EXPECT_EQ(settings.volume, 8);
    EXPECT_STREQ(settings.name, "player");
    EXPECT_EQ(binding_key("jump"), 40);
}

TEST_F(ConfigTest, EmptyKeysAreNotWrittenBack) {
    // Written as spaces before '=', an empty key would read back as a continuation of the
    // line above and change its value.
    temp_dir dir;
    config_parse_text("[client]\nvol=3\n=junk\n");
    std::string text = saved_text(dir);
    // A line starting with a space would be taken as a continuation, and none of the written keys
    // begins with one.
    for (const std::string& l : split_crlf(text))
        EXPECT_FALSE(!l.empty() && l[0] == ' ') << l;
    config_reset_for_tests();
    config_parse_text(text.c_str());
    EXPECT_EQ(settings.volume, 3);
}

TEST_F(ConfigTest, SavedFileReadsBackToTheSameSettings) {
    temp_dir dir;
    strcpy(settings.name, "Round Trip");
    settings.xres = 1920;
    settings.yres = 1080;
    settings.fullscreen = 1;
    settings.multisamples = 4;
    settings.vsync = 144;
    // 1.25 and 90.5 are exact in binary and short in decimal, so writing six decimals and reading
    // them back gives the identical float. A value like 0.1234567 would not survive the byte
    // comparison below.
    settings.mouse_sensitivity = 1.25f;
    // Must lie within 0..10, as the field of view must within 70..100; otherwise reading back
    // would clamp it and the comparison would fail.
    settings.volume = 3;
    settings.camera_fov = 90.5f;
    settings.inverty = 1;
    settings.chat_shadow = 1;
    settings.show_player_arms = 1;
    config_binding_for_id(8)->key = GH_KEY_J;
    config_settings before = settings;
    std::string text = saved_text(dir);

    config_reset_for_tests();
    config_parse_text(text.c_str());
    // Compares every byte, including what follows the terminator of a string. "Round Trip" has ten
    // characters like the default "DEV_CLIENT", so no tail of the old name can make a difference.
    // Fields that a save does not write must keep their defaults in this test.
    EXPECT_EQ(memcmp(&settings, &before, sizeof before), 0);
    // Bindings live in their own table and are not covered by the comparison of the settings.
    EXPECT_EQ(binding_key("jump"), GH_KEY_J);
    EXPECT_EQ(binding_key("sprint"), GH_KEY_LEFT_SHIFT);
}

TEST_F(ConfigTest, SaveCallsTheModelHookFirst) {
    // Static so that the hook, a lambda without captures, can reach it; set to zero separately
    // because a static is initialised only once.
    static int calls;
    calls = 0;
    config.on_save = [] {
        calls++;
        // Settings are formatted after the hook, so it could still adjust them.
        settings.volume = 1;
    };
    temp_dir dir;
    std::string text = saved_text(dir);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(text.find(line("vol", "1")), std::string::npos);
}

TEST_F(ConfigTest, FailedSaveChangesNothing) {
    temp_dir dir;
    std::string missing = dir.file("no/such/folder/config.ini");
    EXPECT_FALSE(config_save_to(missing.c_str()));
    // The save does not create missing parent folders, not even the first of them.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));

    std::string folder = dir.file("config.ini");
    std::filesystem::create_directory(folder);
    // A file inside makes the folder non-empty, so it cannot simply be replaced by a file, and its
    // text shows that the contents were left alone.
    test_write_text(folder + "/inside", "x");
    EXPECT_FALSE(config_save_to(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(test_read_text(folder + "/inside"), "x");
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));

    std::string existing = dir.file("present.ini");
    test_write_text(existing, "old");
    EXPECT_TRUE(config_save_to(existing.c_str()));
    // The 12 characters are CRLF, the 8 of "[client]" and CRLF. With no entries read, the file
    // starts directly with the appended client keys.
    EXPECT_EQ(test_read_text(existing).substr(0, 12), "\r\n[client]\r\n");
    EXPECT_FALSE(std::filesystem::exists(existing + ".tmp"));
    // No temporary file of any name is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("")))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.ini", "present.ini"}));
}

// The save's temporary file has a name nobody can guess, so a link planted beside the
// settings cannot make the save write somewhere else.
TEST_F(ConfigTest, SavingFollowsNoLinkPlantedBesideTheSettings) {
    temp_dir dir;
    const std::string victim = dir.file("victim"), path = dir.file("config.ini");
    test_write_text(victim, "untouched");
    std::filesystem::create_symlink(victim, path + ".tmp");
    EXPECT_TRUE(config_save_to(path.c_str()));
    EXPECT_EQ(test_read_text(victim), "untouched");
    EXPECT_EQ(test_read_text(path).substr(0, 12), "\r\n[client]\r\n");
}

TEST_F(ConfigTest, DescriptorsListTheMenuRows) {
    // Has to run first: the fixture's tests start from a reset, and the list is built on request.
    config_build_descriptors();
    // Every target points into the working copy, not into settings, so the menu can edit freely
    // until the changes are applied.
    config_settings& w = config.working;
    using fmt = setting_formatter;
    struct {
        void* target;
        int type, min, max;
        const char *label, *help;
        std::vector<int> presets;
        fmt formatter;
    } expected[] = {
        {w.name, SETTING_TEXT, 0, 15, "Name", "Ingame player name", {}, nullptr},
        {&w.mouse_sensitivity, SETTING_FLOAT, 0, 2147483647, "Mouse sensitivity", "", {}, nullptr},
        {&w.camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees", {}, nullptr},
        {&w.volume, SETTING_INT, 0, 10, "Volume", "", {}, nullptr},
        {&w.xres,
         SETTING_INT,
         0,
         2147483647,
         "Game width",
         "Default: 800",
         {640, 800, 854, 1024, 1280, 1920, 3840},
         config_format_pixels},
        {&w.yres,
         SETTING_INT,
         0,
         2147483647,
         "Game height",
         "Default: 600",
         {480, 600, 720, 768, 1024, 1080, 2160},
         config_format_pixels},
        {&w.vsync,
         SETTING_INT,
         0,
         2147483647,
         "V-Sync",
         "Limits your game's fps",
         {0, 1, 60, 120, 144, 240},
         config_format_frame_rate},
        {&w.fullscreen, SETTING_INT, 0, 1, "Fullscreen", "", {}, nullptr},
        {&w.multisamples,
         SETTING_INT,
         0,
         16,
         "Multisamples",
         "Smooth out block edges",
         {0, 2, 4, 8, 16},
         config_format_samples},
        {&w.chat_shadow, SETTING_INT, 0, 1, "Chat shadow", "Dark chat background", {}, nullptr},
        {&w.voxlap_models, SETTING_INT, 0, 1, "Voxlap models", "Render models like in voxlap", {}, nullptr},
        {&w.hold_down_sights, SETTING_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB", {}, nullptr},
        {&w.greedy_meshing, SETTING_INT, 0, 1, "Greedy meshing", "Join similar mesh faces", {}, nullptr},
        {&w.force_displaylist, SETTING_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers", {}, nullptr},
        {&w.smooth_fog, SETTING_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers", {}, nullptr},
        {&w.ambient_occlusion, SETTING_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)", {}, nullptr},
        {&w.show_fps, SETTING_INT, 0, 1, "Show fps", "Show current fps and ping ingame", {}, nullptr},
        {&w.inverty, SETTING_INT, 0, 1, "Invert y", "Invert vertical mouse movement", {}, nullptr},
        {&w.show_news, SETTING_INT, 0, 1, "Show news", "Show news on server list", {}, nullptr},
    };
    const list<setting_descriptor>& d = config_descriptors();
    ASSERT_EQ(d.count, std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(d[i].target, expected[i].target);
        EXPECT_EQ(d[i].type, expected[i].type);
        EXPECT_EQ(d[i].min, expected[i].min);
        EXPECT_EQ(d[i].max, expected[i].max);
        EXPECT_STREQ(d[i].label, expected[i].label);
        EXPECT_STREQ(d[i].help, expected[i].help);
        // The presets are an array with a count; rows without presets compare as an empty vector.
        EXPECT_EQ(std::vector<int>(d[i].presets, d[i].presets + d[i].preset_count), expected[i].presets);
        EXPECT_EQ(d[i].formatter, expected[i].formatter);
    }
    config_build_descriptors();
    // A second build must not append, or the menu would show each row twice.
    EXPECT_EQ(config_descriptors().count, std::size(expected)) << "rebuilding replaces the list";
}

// The pixel formatter serves both width and height and is not told which, so 800 and 600 are
// called the default for either. For the frame rate, 0 and 1 are switches and larger numbers are a
// limit.
TEST_F(ConfigTest, PresetFormattersWriteTheMenuTexts) {
    struct {
        setting_formatter f;
        int value;
        const char* text;
    } cases[] = {
        {config_format_pixels, 800, "default: 800px"},  {config_format_pixels, 600, "default: 600px"},
        {config_format_pixels, 1024, "1024px"},         {config_format_pixels, 640, "640px"},
        {config_format_frame_rate, 0, "disabled"},      {config_format_frame_rate, 1, "enabled"},
        {config_format_frame_rate, 144, "max 144 fps"}, {config_format_samples, 0, "No MSAA"},
        {config_format_samples, 4, "4x MSAA"},          {config_format_samples, 16, "16x MSAA"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        // Filled with a visible character so that a formatter that forgets the terminator fails
        // the comparison instead of passing on zeros that happened to be there.
        memset(buffer, '#', sizeof buffer);
        c.f(buffer, sizeof buffer, c.value, 0);
        EXPECT_STREQ(buffer, c.text);
    }
    // Four bytes hold three characters and the terminator, so "disabled" is cut to "dis" and not
    // written past the end.
    char tiny[4];
    config_format_frame_rate(tiny, sizeof tiny, 0, 0);
    EXPECT_STREQ(tiny, "dis");
}

TEST_F(ConfigTest, WorkingCopyIsAppliedOnlyOnRequest) {
    settings.volume = 4;
    config_working_copy_begin();
    EXPECT_EQ(config.working.volume, 4);
    config.working.volume = 9;
    strcpy(config.working.name, "Edited");
    config.working.camera_fov = 95.0f;
    config.working.chat_shadow = 1;
    // The host has no descriptor row. Applying copies back only what the menu can edit, so this
    // change must not reach settings.
    strcpy(config.working.serverlist_host, "not the menu's");
    EXPECT_EQ(settings.volume, 4);

    config_working_copy_apply();
    EXPECT_EQ(settings.volume, 9);
    EXPECT_STREQ(settings.name, "Edited");
    EXPECT_FLOAT_EQ(settings.camera_fov, 95.0f);
    EXPECT_EQ(settings.chat_shadow, 1);
    EXPECT_STREQ(settings.serverlist_host, "http://127.0.0.1:5501");

    // Leaves a stale edit in the working copy; beginning again must overwrite it with the applied
    // 9.
    config.working.volume = 1;
    config_working_copy_begin();
    EXPECT_EQ(config.working.volume, 9) << "a new edit starts from the settings";
}

TEST_F(ConfigTest, ReloadReadsConfigIniFromTheWorkingFolder) {
    temp_dir dir(true);
    test_write_text("config.ini", "[client]\r\nvol = 2\r\n[controls]\r\njump = 0x20\r\nsneak = 70\r\n");
    config_reload();
    EXPECT_EQ(settings.volume, 2);
    EXPECT_EQ(binding_key("sneak"), GH_KEY_F);
    // Reloading must not add the bindings a second time.
    EXPECT_EQ(config_key_bindings().count, std::size(sorted_table));
    // The menu rows are there without a separate call to build them, so a reload prepares the
    // descriptors too.
    EXPECT_EQ(config_descriptors().count, 19u);
    config_save();
    // The relative name makes both the reload and the save work on the same file in the current
    // folder.
    EXPECT_NE(test_read_text("config.ini").find(line("sneak", "70")), std::string::npos);
}

TEST(ConfigDeathTest, MissingConfigIniEndsTheProgram) {
    temp_dir dir(true);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. It
    // checks both the exit code and the message on stderr.
    EXPECT_EXIT(config_reload(), ::testing::ExitedWithCode(1), "ERROR: failed to open 'config.ini', exiting");
}

}  // namespace

TEST_F(ConfigTest, HousekeepingLimitsAreSettings) {
    // These limits are read from [client] but are not among the keys a save appends, so a file
    // gains them only if someone writes them in.
    EXPECT_EQ(settings.log_keep_days, 30);
    EXPECT_EQ(settings.map_cache_mib, 256);
    EXPECT_EQ(settings.background_fps, 30);
    config_parse_text("[client]\nbackground_fps=10\n");
    EXPECT_EQ(settings.background_fps, 10);
    struct {
        const char* text;
        int days, mib;
    } cases[] = {
        {"log_keep_days=7\nmap_cache_mib=64", 7, 64},
        {"log_keep_days=0\nmap_cache_mib=0", 0, 0},
        {"log_keep_days=-3\nmap_cache_mib=lots", 0, 0},
    };
    for (const auto& c : cases) {
        // Needed so that a zero comes from the text of this case and is not left over from the
        // previous one. Negative numbers and text both end as 0, while 7 and 64 are taken as they
        // are.
        config_reset_for_tests();
        config_parse_text((std::string("[client]\n") + c.text + "\n").c_str());
        EXPECT_EQ(settings.log_keep_days, c.days) << c.text;
        EXPECT_EQ(settings.map_cache_mib, c.mib) << c.text;
    }
}
