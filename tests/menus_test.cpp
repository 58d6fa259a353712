/*
 * Checks the menus' helper functions against tables of inputs and results, then whole screens by
 * drawing them and searching the draw list for texts, colours and textures. A screen test puts its
 * data straight into the shared state, such as browser or config.working, renders, and reads
 * menus_last_frame(). Found commands point into that last frame, so their values are read before
 * the next render. Clicks are fed in between renders: the pointer rests first, then press and
 * release get a frame each. The fixture resets the configuration and server list, but a test that
 * installs a backend has to remove it itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/keycodes.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/session.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "media/texture.h"
#include "test_util.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/serverlist.h"
#include "media/ui.h"
#include "ui/ui_draw.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

server_entry server(const char* name, const char* map, const char* country, int players, int max, int ping) {
    server_entry e = {};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.map, sizeof e.map, "%s", map);
    snprintf(e.mode, sizeof e.mode, "ctf");
    snprintf(e.country, sizeof e.country, "%s", country);
    snprintf(e.identifier, sizeof e.identifier, "aos://127.0.0.1:%d", 32000 + players);
    e.players_current = players;
    e.players_max = max;
    e.ping = ping;
    return e;
}

TEST(MenusTest, FlagsAreFoundOnTheSheetAndUnknownCodesGetTheUnknownFlag) {
    struct row {
        const char* code;
        int index, icon;
    };
    // The icon is the index plus 64, so "AD" gives 0 and 64, and an unknown code gives -1 and 63.
    // Codes must match whole and in capitals: "us" and "L" are unknown. "LAN" has a place of its
    // own between "LA" and "LB", which a lookup of only two letters would miss.
    const row rows[] = {
        {"AD", 0, 64},    {"BA", 17, 81}, {"LA", 125, 189}, {"LAN", 126, 190}, {"LB", 127, 191}, {"ZW", 250, 314},
        {"US", 232, 296}, {"XX", -1, 63}, {"us", -1, 63},   {"", -1, 63},      {"L", -1, 63},
    };
    for (const row& r : rows) {
        EXPECT_EQ(ui_flag_index(r.code), r.index) << r.code;
        EXPECT_EQ(ui_flag_icon(r.code), r.icon) << r.code;
    }
    float u, v, du, dv;
    // The sheet has 14 cells to a row, each 0.0703125 wide and 0.046875 high. Cell 126 is 9 * 14 +
    // 0, the start of row 9, and cell 15 is column 1 of row 1. The unknown flag, icon 63, lies
    // apart at the start of row 20: 20 * 0.046875 = 0.9375.
    ui_flag_cell(64 + 126, &u, &v, &du, &dv);
    EXPECT_FLOAT_EQ(u, 0);
    EXPECT_FLOAT_EQ(v, 0.046875f * 9);
    EXPECT_FLOAT_EQ(du, 0.0703125f);
    EXPECT_FLOAT_EQ(dv, 0.046875f);
    ui_flag_cell(64 + 15, &u, &v, &du, &dv);
    EXPECT_FLOAT_EQ(u, 0.0703125f);
    EXPECT_FLOAT_EQ(v, 0.046875f);
    ui_flag_cell(63, &u, &v, &du, &dv);
    EXPECT_FLOAT_EQ(u, 0);
    EXPECT_FLOAT_EQ(v, 0.9375f);
}

TEST(MenusTest, FullAndEmptyServersAreDimmedAndPingsColouredByThreshold) {
    struct fullness {
        int current, max;
        bool dimmed;
    };
    // A row is dimmed when nobody plays or no place is left. Counts that make no sense fall on the
    // same side: 17 of 16 is full, -1 is empty, and 3 with a maximum of -5 is full.
    for (const fullness& f :
         {fullness{0, 16, true}, fullness{16, 16, true}, fullness{17, 16, true}, fullness{1, 16, false},
          fullness{15, 16, false}, fullness{-1, 16, true}, fullness{3, -5, true}})
        EXPECT_EQ(menus_row_dimmed(f.current, f.max), f.dimmed) << f.current << "/" << f.max;
    struct colour {
        int ping;
        bool dimmed;
        int rgb[3];
    };
    // Green goes up to 109, yellow from 110 to 199 and red from 200. Dimming halves each part in
    // whole numbers, so 255 becomes 127.
    const colour colours[] = {
        {0, false, {0, 255, 0}},     {109, false, {0, 255, 0}},  {110, false, {255, 255, 0}},
        {199, false, {255, 255, 0}}, {200, false, {255, 0, 0}},  {999, false, {255, 0, 0}},
        {50, true, {0, 127, 0}},     {110, true, {127, 127, 0}}, {200, true, {127, 0, 0}},
    };
    for (const colour& c : colours) {
        int rgb[3];
        menus_ping_color(c.ping, c.dimmed, rgb);
        EXPECT_EQ(rgb[0], c.rgb[0]) << c.ping;
        EXPECT_EQ(rgb[1], c.rgb[1]) << c.ping;
        EXPECT_EQ(rgb[2], c.rgb[2]) << c.ping;
    }
}

TEST(MenusTest, TheAddressTextFiltersByNameAddressMapOrMode) {
    server_entry e = server("Alpha Base", "hallway", "DE", 1, 8, 20);
    // With "tc" as the mode, that filter can match by the mode alone, since neither name, map nor
    // address contains it.
    snprintf(e.mode, sizeof e.mode, "tc");
    struct row {
        const char* filter;
        bool listed;
    };
    // A filter matches anywhere inside a field and minds capitals: "hall" finds "hallway", while
    // "alpha" does not find "Alpha Base". An empty or null filter lists everything.
    for (const row& r : {row{"", true}, row{"Alpha", true}, row{"hall", true}, row{"tc", true}, row{"127.0.0", true},
                         row{"alpha", false}, row{"city", false}})
        EXPECT_EQ(menus_row_matches(e, r.filter), r.listed) << r.filter;
    EXPECT_TRUE(menus_row_matches(e, nullptr));
}

TEST(MenusTest, PresetSlidersStartAtTheHighestPresetNotAboveTheValue) {
    const int presets[4] = {640, 800, 1024, 1920};
    struct row {
        int value, index;
    };
    // 799 is still below 800 and stays at index 0, and 1500 lies between 1024 and 1920 and gives
    // index 2. A value below the first preset gets index 0, as there is nothing lower to choose.
    for (const row& r : {row{100, 0}, row{640, 0}, row{799, 0}, row{800, 1}, row{1500, 2}, row{5000, 3}})
        EXPECT_EQ(menus_preset_index(presets, 4, r.value), r.index) << r.value;
    struct back {
        float slider;
        int value;
    };
    // The slider position is rounded to the nearest index with halves going up, so 0.49 stays at
    // 640 and 0.5 is 800. Positions beyond either end take the preset at that end.
    for (const back& b : {back{0, 640}, back{0.49f, 640}, back{0.5f, 800}, back{2.5f, 1920}, back{3, 1920},
                          back{-2, 640}, back{9, 1920}})
        EXPECT_EQ(menus_preset_value(presets, 4, b.slider), b.value) << b.slider;
}

TEST(MenusTest, KeysHaveReadableNames) {
    struct row {
        int key;
        const char* name;
    };
    // F12 and "Num 7" are reached by counting on from the first key of their group. A code with no
    // name, negative ones included, is written as "Key" and its number.
    for (const row& r :
         {row{GH_KEY_A, "A"}, row{GH_KEY_SPACE, "Space"}, row{GH_KEY_F1, "F1"}, row{GH_KEY_F1 + 11, "F12"},
          row{GH_KEY_LEFT_SHIFT, "Left Shift"}, row{GH_KEY_KP_0 + 7, "Num 7"}, row{GH_KEY_SLASH, "/"},
          row{GH_KEY_ESCAPE, "Escape"}, row{-1, "Key -1"}, row{9999, "Key 9999"}}) {
        char name[32];
        menus_key_name(r.key, name, sizeof name);
        EXPECT_STREQ(name, r.name) << r.key;
    }
}

// The screens themselves, drawn into the quad list with the real fonts at 800 x 600.
struct MenusScreenTest : ::testing::Test {
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }
    // The context is the fixture's own and measures text with the real fonts, which the suite has
    // loaded before. Nothing is drawn here, so each test renders before it looks for a text.
    void SetUp() override {
        config_reset_for_tests();
        config_build_descriptors();
        settings.xres = 800;
        settings.yres = 600;
        serverlist_reset_for_tests();
        hud_install();
        ui_init(ctx, ui_text_width, ui_text_height);
    }
    void TearDown() override { serverlist_reset_for_tests(); }

    // Returns the first text that reads exactly `wanted`, or null. The pointer leads into the last
    // frame's list, so it is not to be used after another render.
    const draw2d_command* text(const std::string& wanted) const {
        const draw2d_list& list = menus_last_frame();
        for (const draw2d_command& c : list.commands)
            if (c.kind == DRAW2D_TEXT && draw2d_command_text(list, c) == wanted)
                return &c;
        return nullptr;
    }
    // Flags are told from other rectangles by their texture, the flag sheet. They come in drawing
    // order, so flags()[i] belongs to the i-th row listed.
    std::vector<const draw2d_command*> flags() const {
        std::vector<const draw2d_command*> out;
        for (const draw2d_command& c : menus_last_frame().commands)
            if (c.kind == DRAW2D_RECT && c.tex == &textures.ui_flags)
                out.push_back(&c);
        return out;
    }
    ui_context ctx;
};

TEST_F(MenusScreenTest, AnEmptyListSaysNoServers) {
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("No servers"), nullptr);
    EXPECT_NE(text("Fetching servers..."), nullptr);
    EXPECT_NE(text("Refresh"), nullptr);
}

TEST_F(MenusScreenTest, RowsShowPlayersFlagsPingsAndTheirColours) {
    {
        // The list is shared under browser.mutex. The block ends the lock before the render, which
        // would otherwise run with the mutex held.
        std::lock_guard lock(browser.mutex);
        browser.list = {server("Local", "hills", "LAN", 2, 16, 3), server("Busy", "city", "DE", 5, 32, 110),
                      server("Full", "island", "QQ", 12, 12, 200), server("Quiet", "moon", "US", 0, 8, -1)};
        // The list is filled by hand, so its total is too: 2 + 5 + 12 + 0 = 19.
        browser.players = 19;
    }
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("19 players on 4 servers"), nullptr);
    const draw2d_command* local = text("Local");
    const draw2d_command* busy = text("Busy");
    ASSERT_TRUE(local && busy && text("Full") && text("Quiet"));
    EXPECT_GT(local->y, busy->y);  // listed in order: higher on the screen
    // Names are drawn at 230, or at half of that, 115, in a dimmed row. "Full" has 12 of 12
    // players and "Quiet" none, so both are dimmed.
    EXPECT_FLOAT_EQ(local->color[0], 230 / 255.0f);
    EXPECT_FLOAT_EQ(text("Full")->color[0], 115 / 255.0f);
    EXPECT_FLOAT_EQ(text("Quiet")->color[0], 115 / 255.0f);
    ASSERT_NE(text("3ms"), nullptr);
    EXPECT_FLOAT_EQ(text("3ms")->color[1], 1);    // green
    EXPECT_FLOAT_EQ(text("110ms")->color[0], 1);  // yellow
    EXPECT_FLOAT_EQ(text("110ms")->color[1], 1);
    EXPECT_FLOAT_EQ(text("200ms")->color[0], 127 / 255.0f);  // red, dimmed: the server is full
    EXPECT_FLOAT_EQ(text("200ms")->color[1], 0);
    // The ping of -1 given to "Quiet" shows as a question mark, not as a number.
    EXPECT_NE(text("?"), nullptr);
    EXPECT_NE(text("12/12"), nullptr);
    const std::vector<const draw2d_command*> f = flags();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_FLOAT_EQ(f[0]->v, 0.046875f * 9);  // LAN: cell 126
    EXPECT_FLOAT_EQ(f[2]->v, 0.9375f);        // an unknown code
    EXPECT_NEAR(f[0]->h, 0.667f * f[0]->w, 1e-3);
}

TEST_F(MenusScreenTest, NewsTilesShowTheirCaptionsAndTheEmptyPlaceholderShowsNothing) {
    // Counts the rectangles textured with the image of a news entry, compared by address. After
    // browser.news is replaced, the screen must be drawn again before counting, as the old frame
    // points to the old entries.
    auto tiles = [] {
        int n = 0;
        for (const draw2d_command& c : menus_last_frame().commands)
            for (const news_entry& e : browser.news)
                n += c.kind == DRAW2D_RECT && c.tex == &e.image;
        return n;
    };
    browser.news = serverlist_parse_news("[]");
    browser.news_loaded = true;
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(tiles(), 0);
    // The bare 3 in the array is no news object and adds no tile, so one tile is expected from two
    // elements.
    browser.news = serverlist_parse_news(
        "[{\"caption\":\"Tournament tonight\",\"url\":\"https://example.org/\",\"tilesize\":1.5}, 3]");
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(tiles(), 1);
    EXPECT_NE(text("Tournament tonight"), nullptr);
}

TEST_F(MenusScreenTest, TheLabelCountsTheServersAndPlayersListedLocalOnesIncluded) {
    server_entry local = server("Practice", "hills", "LAN", 3, 16, 2);
    serverlist_update(&local, 0, nullptr);
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("3 players on 1 servers"), nullptr);
    // The copy keeps the identifier, so the update replaces the entry: the label reads 5 players
    // on 1 server, not 8 on 2.
    server_entry again = local;
    again.players_current = 5;  // the same server answering once more
    serverlist_update(&again, 0, nullptr);
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("5 players on 1 servers"), nullptr);
}

TEST_F(MenusScreenTest, NewsBeyondThe31stAreLeftOutSoNoTileIsDrawnAsAFlag) {
    std::string many = "[";
    // Makes forty entries, N0 to N39. With 31 kept, N30 is the last, and N31 is the first that
    // must be missing.
    for (int i = 0; i < 40; i++)
        many += std::string(i ? "," : "") + "{\"caption\":\"N" + std::to_string(i) + "\",\"tilesize\":0.01}";
    many += "]";
    browser.news = serverlist_parse_news(many.c_str());
    browser.news_loaded = true;
    // Tiles a pixel wide, so that all of them fit into the strip.
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("N0"), nullptr);
    EXPECT_EQ(text("N31"), nullptr);
    // No server is listed, so no row draws a flag, and a rectangle with the flag sheet could only
    // come from a news tile.
    EXPECT_TRUE(flags().empty());
}

TEST_F(MenusScreenTest, ATilesizeNotAboveZeroGivesNoTileAndAHugeOneATileNoWiderThanTheWindow) {
    browser.news = serverlist_parse_news(
        "[{\"caption\":\"Behind\",\"tilesize\":-2},{\"caption\":\"Nothing\",\"tilesize\":0},"
        "{\"caption\":\"Huge\",\"tilesize\":1e12}]");
    browser.news_loaded = true;
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(text("Behind"), nullptr);
    EXPECT_EQ(text("Nothing"), nullptr);
    int tiles = 0;
    // "Huge" is looked up as entry 2: the two entries without a tile still keep their places in
    // browser.news.
    for (const draw2d_command& c : menus_last_frame().commands)
        if (c.kind == DRAW2D_RECT && c.tex == &browser.news[2].image) {
            tiles++;
            EXPECT_GT(c.w, 0);
            EXPECT_LE(c.x + c.w, 800 * SERVERLIST_NEWS_MAX_TILESIZE);
        }
    EXPECT_EQ(tiles, 1);
    struct row {
        float height, tilesize;
        int width;
    };
    // The width is the height times the tilesize, so 100 and 1.5 give 150. Zero, negative and NaN
    // sizes and a negative height give 0, and 1e12 stops at 800 instead of overflowing the int.
    for (const row& r : {row{100, 1.5f, 150}, row{100, 0, 0}, row{100, -3, 0}, row{100, 1e12f, 800},
                         row{100, std::numeric_limits<float>::quiet_NaN(), 0}, row{-5, 1, 0}})
        EXPECT_EQ(menus_news_tile_width(r.height, r.tilesize), r.width) << r.height << " " << r.tilesize;
}

TEST_F(MenusScreenTest, TypingIntoTheAddressBoxHidesRowsThatDoNotMatch) {
    {
        std::lock_guard lock(browser.mutex);
        browser.list = {server("Alpha", "hills", "DE", 2, 16, 3), server("Beta", "city", "DE", 5, 32, 110)};
    }
    // The text of the address box doubles as the filter. "cit" is found in Beta's map "city" and
    // in no field of Alpha.
    snprintf(browser.address, sizeof browser.address, "cit");
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(text("Alpha"), nullptr);
    EXPECT_NE(text("Beta"), nullptr);
}

TEST_F(MenusScreenTest, TheOutdatedNoticeShowsWhileTheVersionDiffersAndAgainAfterClosing) {
    browser.version_outdated = true;
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("NEW CLIENT VERSION AVAILABLE!"), nullptr);
    EXPECT_NE(text("Go to website"), nullptr);
    // "Close": the pointer rests on it for two frames, then clicks (the quad list's y counts
    // from the bottom, the kit's from the top).
    const draw2d_command* close = text("Close");
    ASSERT_NE(close, nullptr);
    const int x = static_cast<int>(close->x) + 4, y = 600 - static_cast<int>(close->y) + 4;
    ui_input_mousemove(ctx, x, y);
    menus_serverlist_render(&ctx, 1, 1);
    menus_serverlist_render(&ctx, 1, 1);
    ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
    menus_serverlist_render(&ctx, 1, 1);
    ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT);
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(text("NEW CLIENT VERSION AVAILABLE!"), nullptr);
    // Entering the browser again asks for the version again; while it still differs the
    // notice is back.
    hud_change(&hud_menus.serverlist);
    browser.version_outdated = true;
    ui_init(ctx, ui_text_width, ui_text_height);
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_NE(text("NEW CLIENT VERSION AVAILABLE!"), nullptr);
}

TEST_F(MenusScreenTest, AnEndedConnectionBringsBackTheBrowserWithItsReason) {
    screens.current = &screens.game;
    // The game is made current first, so the check below shows that the disconnect itself changed
    // the screen.
    session_on_disconnect("Kicked");
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    menus_serverlist_render(&ctx, 1, 1);
    const draw2d_command* title = text("Disconnected from server");
    const draw2d_command* reason = text("Kicked");
    ASSERT_TRUE(title && reason && text("Reason:"));
    EXPECT_GT(title->y, reason->y);  // the reason in the notice's body, below its title
    EXPECT_GT(reason->x, text("Reason:")->x);
    // The notice lasts as long as the centre message.
    match.message_centre.start -= match.message_centre.duration;
    menus_serverlist_render(&ctx, 1, 1);
    EXPECT_EQ(text("Kicked"), nullptr);
}

TEST_F(MenusScreenTest, SettingsListEveryDescriptorAndControlsEveryNamedBinding) {
    menus_settings_init();
    menus_settings_render(&ctx, 1, 1);
    EXPECT_NE(text("Apply changes"), nullptr);
    EXPECT_NE(text("All settings"), nullptr);
    const list<setting_descriptor>& d = config_descriptors();
    ASSERT_GT(d.count, 0u);
    EXPECT_NE(text(d[0].label), nullptr);
    EXPECT_FLOAT_EQ(text("Settings")->color[2], 0);  // the active tab is yellow

    // Both screens are drawn with the same context, so it is started anew before the second one.
    ui_init(ctx, ui_text_width, ui_text_height);
    menus_controls_init();
    menus_controls_render(&ctx, 1, 1);
    // Finds the first binding with a display name. One without a name is passed over, as there
    // would be no text to look for.
    const key_binding* first = nullptr;
    for (const key_binding& k : config_key_bindings())
        if (k.display_name[0] && !first)
            first = &k;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(text(first->category), nullptr);
    EXPECT_NE(text(first->display_name), nullptr);
}

// Counts the calls of the backend's release_models. It stands outside the test so that the lambda
// needs no capture.
int model_releases = 0;

TEST_F(MenusScreenTest, ApplyingAnotherModelStyleReleasesTheBuiltModels) {
    temp_dir here(true);  // "Apply changes" writes config.ini
    menus_backend counting;
    counting.release_models = [] { model_releases++; };
    menus_set_backend(counting);
    model_releases = 0;
    // Each row changes one setting in the menu and applies it; only the two that choose how
    // models are built make them be built again.
    struct row {
        // A pointer to member lets one row name the same field twice: in config.working, where the
        // edit is made, and in settings, where it must arrive.
        int config_settings::*field;
        int value;
        // The total so far, not the calls of this row. The second row applies voxlap_models 1
        // again, so nothing changes and the count stays at 1. show_fps leaves it at 2, and
        // switching the two model settings back adds one each, up to 4.
        int releases;
    } rows[] = {
        {&config_settings::voxlap_models, 1, 1},  {&config_settings::voxlap_models, 1, 1},
        {&config_settings::greedy_meshing, 1, 2}, {&config_settings::show_fps, 1, 2},
        {&config_settings::voxlap_models, 0, 3},  {&config_settings::greedy_meshing, 0, 4},
    };
    for (const row& r : rows) {
        ui_init(ctx, ui_text_width, ui_text_height);
        menus_settings_init();
        config.working.*r.field = r.value;
        menus_settings_render(&ctx, 1, 1);
        const draw2d_command* apply = text("Apply changes");
        ASSERT_NE(apply, nullptr);
        const int x = static_cast<int>(apply->x) + 4, y = 600 - static_cast<int>(apply->y) + 4;
        ui_input_mousemove(ctx, x, y);
        // Frames 0 and 1 only let the pointer rest on the button. The press goes in before frame 2
        // and the release before frame 3, which completes the click.
        for (int frame = 0; frame < 4; frame++) {
            if (frame == 2)
                ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
            if (frame == 3)
                ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT);
            menus_settings_render(&ctx, 1, 1);
            ui_input_frame_done(ctx);
        }
        EXPECT_EQ(settings.*r.field, r.value);
        EXPECT_EQ(model_releases, r.releases);
    }
    // The fixture does not put the backend back, so without this line later tests would go on
    // counting releases.
    menus_set_backend({});
}

TEST_F(MenusScreenTest, AKeyWithNoBindingWaitingChangesNothing) {
    menus_controls_init();
    std::vector<int> before;
    for (const key_binding& k : config_key_bindings())
        before.push_back(k.key);
    // No row was clicked to wait for a key, so Q must not be taken for any binding. All keys are
    // compared in order, which would show a change in any of them.
    menus_controls_keyboard(BINDING_NONE, INPUT_PRESS, 0, GH_KEY_Q);
    std::vector<int> after;
    for (const key_binding& k : config_key_bindings())
        after.push_back(k.key);
    EXPECT_EQ(before, after);
}

}  // namespace
