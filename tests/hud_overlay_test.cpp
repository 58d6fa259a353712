/*
 * Builds single HUD frames into a draw list and inspects the commands without opening a window.
 * The fixture owns a player table, game state, message logs and network history, and a view that
 * points at them; a test changes those, calls build() and searches the list by texture or by text.
 * Positions have y growing upwards, with a rectangle's y at its top edge. The build also returns
 * the beeps and the last announced countdown value, which the caller has to put back into the view
 * before the next frame. The remaining tests cover the direction wording and the fitting of text
 * against panels, logo and minimap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player.h"
#include "game/player_render.h"
#include "game/weapon.h"
#include "media/font.h"
#include "media/texture.h"
#include "game/network.h"
#include "ui/hud_overlay.h"

namespace {

const char* const fixedsys_path = "/usr/share/fonts/opentype/unifont/unifont.otf";
const char* const terminal_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The scoreboard test expects this slot as the text #3, so changing it means changing that caption
// as well.
constexpr int ME = 3;

struct HudOverlayTest : ::testing::Test {
    // The fonts are loaded once for the whole suite, and the selected font is shared state that
    // carries over from one test to the next.
    static void SetUpTestSuite() { font_init(fixedsys_path, terminal_path); }
    static void TearDownTestSuite() { font_cache_clear(); }

    Player table[PLAYERS_MAX];
    game_state_record game{};
    message_area log[2]{};
    local_state me{};
    network_sample history[NETWORK_HISTORY]{};
    centre_message centre{};
    // The view keeps pointers to the members above, so a change to the table, game or logs shows
    // in the next build without assigning anything again.
    hud_view view;
    draw2d_list list;

    void SetUp() override {
        std::memset(table, 0, sizeof table);
        Player& p = table[ME];
        std::strcpy(p.name, "me");
        p.connected = p.alive = 1;
        p.team = 0;
        p.tool = TOOL_GUN;
        p.weapon = WEAPON_RIFLE;
        p.pos[0] = 256, p.pos[1] = 40, p.pos[2] = 256;
        p.orientation[0] = 1;
        me.health = 100;
        me.blocks = 50;
        me.grenades = 3;
        me.ammo = 10;
        me.ammo_reserve = 50;
        std::strcpy(game.team_name[0], "Blue");
        std::strcpy(game.team_name[1], "Green");
        const uint8_t colours[2][3] = {{40, 80, 255}, {40, 255, 80}};
        std::memcpy(game.team_color, colours, sizeof colours);
        // With the clock at 100 these lines are 1100 seconds old, far beyond the ten seconds for
        // which a message stays up. A test makes a line visible by giving it a recent time.
        for (auto& area : log)
            for (double& t : area.time)
                t = -1000;

        // At 800 by 600 both scales are 1, so the expected numbers in the tests can be read
        // directly as pixels.
        view.width = 800, view.height = 600, view.sx = 1, view.sy = 1;
        view.now = 100;
        view.camera_mode = 1;
        view.camera_pos[0] = 256, view.camera_pos[1] = 42, view.camera_pos[2] = 256;
        view.message_log = log;
        view.centre = &centre;
        view.game = &game;
        view.players = table;
        view.local_id = ME;
        view.local = &me;
        view.network_history = history;
        // Selected again for every test, because widths measured by a test depend on whichever
        // font was selected last.
        font_select(FONT_FIXEDSYS);
    }

    // Clears the list first, so it holds exactly one frame. Command pointers obtained from the
    // search helpers are invalid after the next call; a test that compares two frames has to copy
    // the commands.
    hud_build_result build() {
        draw2d_clear(list);
        return hud_build(view, list);
    }
    // Keeps the scales in step with the window size. At 1024 by 768 both become 1.28; at 1280 by
    // 800 they differ, 1.6 across and 1.333 down.
    void resize(float w, float h) { view.width = w, view.height = h, view.sx = w / 800, view.sy = h / 600; }

    // Matches by the address of the texture, so no image has to be loaded for a command to be
    // found. The result keeps the drawing order, on which several tests rely when they index it.
    std::vector<const draw2d_command*> with_texture(const texture& t) const {
        std::vector<const draw2d_command*> found;
        for (const draw2d_command& c : list.commands)
            if (c.tex == &t)
                found.push_back(&c);
        return found;
    }
    // Returns the first command with exactly this text, or nullptr when the frame does not draw
    // it, which is how the tests check that a caption is absent.
    const draw2d_command* text(const std::string& s) const {
        for (const draw2d_command& c : list.commands)
            if (draw2d_command_text(list, c) == s)
                return &c;
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const draw2d_command& c : list.commands)
            if (c.kind == DRAW2D_TEXT)
                all.emplace_back(draw2d_command_text(list, c));
        return all;
    }
    bool has_text_ending(const std::string& suffix) const {
        // The length is tested first because the subtraction is unsigned and would wrap for a text
        // shorter than the suffix.
        for (const std::string& s : texts())
            if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
};

// Commands hold colours from 0 to 1, so they are brought back to bytes here; the tolerance covers
// only the float conversion.
void expect_colour(const draw2d_command& c, int r, int g, int b) {
    EXPECT_NEAR(c.color[0] * 255, r, 1e-3);
    EXPECT_NEAR(c.color[1] * 255, g, 1e-3);
    EXPECT_NEAR(c.color[2] * 255, b, 1e-3);
}

// Both frames must have the same commands in the same order, since they are compared index by
// index. Going from scale 0.5 to 1 doubles sizes and positions, except for the 16 pixel crosshair
// and the 200 pixel damage indicator. For text, the size and height are compared but not x.
TEST_F(HudOverlayTest, TwiceTheWindowDoublesEverythingButTheCrosshairAndDamageIndicator) {
    view.network_stats = true;
    view.show_fps = true;
    view.damage_time = view.now;
    view.view_score = true;
    table[ME].tool = TOOL_BLOCK;
    table[ME].block_color[0] = 0x9F;  // palette cell: hue 1, shade 2
    for (int i = 0; i < NETWORK_HISTORY; i++)
        history[i] = {100 + i, 50 * i, 20 * i};
    resize(400, 300);
    build();
    // A copy, because the next build clears the list.
    const std::vector<draw2d_command> small = list.commands;
    resize(800, 600);
    build();
    ASSERT_EQ(small.size(), list.commands.size());
    int fixed = 0, scaled = 0;
    for (size_t i = 0; i < small.size(); i++) {
        const draw2d_command &a = small[i], &b = list.commands[i];
        ASSERT_EQ(a.kind, b.kind) << i;
        ASSERT_EQ(a.tex, b.tex) << i;
        if (a.kind == DRAW2D_TEXT) {
            EXPECT_FLOAT_EQ(b.size, 2 * a.size) << draw2d_command_text(list, b);
            EXPECT_FLOAT_EQ(b.y, 2 * a.y) << draw2d_command_text(list, b);
            continue;
        }
        if (a.tex == &textures.target || a.tex == &textures.indicator) {
            const float side = a.tex == &textures.target ? 16 : 200;
            EXPECT_EQ(a.w, side);
            EXPECT_EQ(b.w, side);
            EXPECT_EQ(b.h, side);
            fixed++;
            continue;
        }
        EXPECT_FLOAT_EQ(b.x, 2 * a.x) << i;
        EXPECT_FLOAT_EQ(b.y, 2 * a.y) << i;
        EXPECT_FLOAT_EQ(b.w, 2 * a.w) << i;
        EXPECT_FLOAT_EQ(b.h, 2 * a.h) << i;
        scaled++;
    }
    EXPECT_EQ(fixed, 2);
    EXPECT_GT(scaled, 100);  // graph bars, icons, palette, minimap
    // The crosshair stays centred at its own size.
    const draw2d_command& cross = *with_texture(textures.target).at(0);
    // The crosshair's left edge is at 392 and its top at 308, which puts the middle of its 16
    // pixels at (400, 300).
    EXPECT_FLOAT_EQ(cross.x, (800 - 16) / 2.0f);
    EXPECT_FLOAT_EQ(cross.y, (600 + 16) / 2.0f);
}

// Hiding the HUD wins over the frame rate readout, but the statistics graph is still drawn when it
// is switched on. With both hidden and no statistics the list must be empty, not merely invisible.
TEST_F(HudOverlayTest, HiddenHudLeavesOnlyTheStatisticsGraph) {
    struct row {
        bool hide, stats, fps;
        bool graph, crosshair, readout;
    };
    const row rows[] = {
        {false, false, true, false, true, true},
        {true, false, true, false, false, false},
        {true, true, true, true, false, false},
        {false, true, false, true, true, false},
    };
    for (const row& r : rows) {
        view.hide_hud = r.hide;
        view.network_stats = r.stats;
        view.show_fps = r.fps;
        // The captions show entry 1, the last complete second, since entry 0 is still being
        // counted. The fields are outgoing bytes, incoming bytes and ping.
        history[1] = {300, 200, 70};
        build();
        SCOPED_TRACE(testing::Message() << r.hide << r.stats << r.fps);
        EXPECT_EQ(text("out: 300 b/s") != nullptr, r.graph);
        EXPECT_EQ(text("ping: 70") != nullptr, r.graph);
        EXPECT_EQ(!with_texture(textures.target).empty(), r.crosshair);
        EXPECT_EQ(text("0 ms ping") != nullptr, r.readout);
        if (r.hide && !r.stats) {
            EXPECT_TRUE(list.commands.empty());
        }
        if (r.hide && r.stats) {
            for (const draw2d_command& c : list.commands)
                EXPECT_LT(c.y, 382) << "only the graph, which sits below 381";
        }
    }
}

// Blue stands for both directions together and green for the incoming part, scaled so that the
// largest sum fills 160 pixels. The newest second sums to 2000, so it is full height, and its 1000
// incoming bytes give 80. Ping is drawn in red at one pixel for each 25.
TEST_F(HudOverlayTest, StatisticsGraphFramesItsSquareAndPutsTheNewestSecondRight) {
    view.network_stats = true;
    view.hide_hud = true;          // the graph alone
    history[0] = {1000, 1000, 0};  // the second in progress is the rightmost column
    history[39] = {0, 500, 250};   // the oldest at the left
    build();
    ASSERT_GE(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[0].kind, DRAW2D_DEPTH_MARK);
    EXPECT_EQ(list.commands[1].kind, DRAW2D_DEPTH_FRAME);
    expect_colour(list.commands[1], 0, 0, 0);
    std::vector<const draw2d_command*> bars;
    for (const draw2d_command& c : list.commands)
        if (c.kind == DRAW2D_RECT)
            bars.push_back(&c);
    // Column 0 (the oldest): blue and green 500/2000 of 160, red 250/25; column 39: blue
    // full height, green half, no ping.
    ASSERT_EQ(bars.size(), 5u);
    const float heights[5] = {40, 40, 10, 160, 80};
    const float xs[5] = {8, 8, 8, 8 + 4 * 39, 8 + 4 * 39};
    const int colours[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(bars[i]->h, heights[i]) << i;
        // The bars stand on the line y = 220, so the top edge rises with the height.
        EXPECT_FLOAT_EQ(bars[i]->y, 220 + heights[i]) << i;
        EXPECT_FLOAT_EQ(bars[i]->x, xs[i]) << i;
        EXPECT_FLOAT_EQ(bars[i]->w, 4) << i;
        expect_colour(*bars[i], colours[i][0], colours[i][1], colours[i][2]);
    }

    // A window without traffic has no traffic bars; the frame turns white while loading.
    std::memset(history, 0, sizeof history);
    view.map_loading = true;
    build();
    for (const draw2d_command& c : list.commands)
        EXPECT_FALSE(c.kind == DRAW2D_RECT && c.tex == nullptr);
    expect_colour(list.commands[1], 255, 255, 255);
}

// Kilobytes are cut, not rounded: 150000 / 1024 is 146.48 and shows as 146, and 1023 bytes still
// show as 0. A total of zero gives an empty bar instead of a division by zero.
TEST_F(HudOverlayTest, LoadingScreenShowsTheReceivedPartAndWholeKilobytes) {
    struct row {
        int received, total;
        const char* caption;
        float p;
    };
    const row rows[] = {
        {150000, 300000, "Loading Map 146KB/292KB", 0.5f},
        {1023, 4096, "Loading Map 0KB/4KB", 1023 / 4096.0f},
        {2047, 2048, "Loading Map 1KB/2KB", 2047 / 2048.0f},
        {500, 0, "Loading Map 0KB/0KB", 0},
    };
    view.map_loading = true;
    view.show_fps = true;
    resize(1024, 768);
    for (const row& r : rows) {
        view.map_bytes_received = r.received;
        view.map_bytes_total = r.total;
        build();
        SCOPED_TRACE(r.caption);
        ASSERT_NE(text(r.caption), nullptr);
        expect_colour(*text(r.caption), 69, 69, 69);
        // The bar scales with the height only: 440 * 1.28 = 563.2 wide, starting at 230.4. Half
        // loaded, yellow covers 281.6 and grey begins at the middle, 512.
        const float sy = 768 / 600.0f, bar = 440 * sy, left = (1024 - bar) / 2;
        auto bars = with_texture(textures.white);
        // Both rectangles are drawn even when one has no width, so the count stays two for a total
        // of zero.
        ASSERT_EQ(bars.size(), 2u);
        expect_colour(*bars[0], 68, 68, 68);  // still to come, on the right
        EXPECT_NEAR(bars[0]->x, left + bar * r.p, 1e-3);
        EXPECT_NEAR(bars[0]->w, bar * (1 - r.p), 1e-3);
        expect_colour(*bars[1], 255, 255, 50);  // received, growing from the left
        EXPECT_NEAR(bars[1]->x, left, 1e-3);
        EXPECT_NEAR(bars[1]->w, bar * r.p, 1e-3);
        EXPECT_FLOAT_EQ(bars[1]->y, 768 / 4.0f);
        EXPECT_FLOAT_EQ(bars[1]->h, 20 * sy);
        ASSERT_NE(text(HUD_CREDIT_LINE), nullptr);
        EXPECT_EQ(text(HUD_CREDIT_LINE)->font, FONT_TERMINAL);
        // Nothing of the game shows, but the readout does.
        EXPECT_TRUE(with_texture(textures.target).empty());
        EXPECT_TRUE(with_texture(textures.minimap).empty());
        EXPECT_NE(text("0 ms ping"), nullptr);
        // The credit line uses the other font, so the build has to select the first one again
        // before it returns.
        EXPECT_EQ(font_selected(), FONT_FIXEDSYS);
    }
}

// Rows are 18 apart from 427 downwards and sorted by score, so p29 is on top and p00 lands at 427
// - 522 = -95, outside the window but still in the list. Player 5 is dead and therefore grey.
TEST_F(HudOverlayTest, ScoreboardColumnsHaveNoRowLimit) {
    view.view_score = true;
    for (int i = 0; i < 30; i++) {
        Player& p = table[100 + i];
        std::snprintf(p.name, sizeof p.name, "p%02d", i);
        p.connected = 1;
        p.alive = i != 5;
        p.team = 1;
        p.score = i;  // the highest score gets the top row
    }
    table[ME].score = 77;
    build();
    for (int r = 0; r < 30; r++) {
        char name[8];
        std::snprintf(name, sizeof name, "p%02d", 29 - r);
        const draw2d_command* c = text(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_FLOAT_EQ(c->y, 427.0f - 18 * r) << name;
        EXPECT_NEAR(c->x + font_text_width(name, 18), 600, 1e-3) << "right-aligned at 3W/4";
    }
    EXPECT_LT(text("p00")->y, 0);  // row 29 is below the window
    expect_colour(*text("p05"), 153, 153, 153);
    expect_colour(*text("p06"), 255, 255, 255);
    // The local player's own column (team 0) starts at the top again, in yellow.
    ASSERT_NE(text("me"), nullptr);
    // Each team's column counts its own rows, so thirty players on the other side do not push this
    // one down.
    EXPECT_FLOAT_EQ(text("me")->y, 427);
    expect_colour(*text("me"), 255, 255, 0);
    EXPECT_NE(text("#3"), nullptr);
    EXPECT_FLOAT_EQ(text("#3")->x, 200 + 8.82f);
    EXPECT_FLOAT_EQ(text("77")->x, 200 + 44.1f);
}

// The frame marks the palette cell whose colour equals the block colour exactly; one step off and
// there is none. It changes between white and black each quarter second by the parity of floor(4 *
// now). Hue 1 and shade 2 put it at x = 800 - 49 = 751 and y = 57.
TEST_F(HudOverlayTest, BlinkingFrameOnlyForAPaletteColour) {
    struct row {
        uint8_t r, g, b;
        double now;
        bool frame;
        int level;
        int shade, hue;
    };
    const row rows[] = {
        {0x9F, 0x00, 0x00, 100.30f, true, 255, 2, 1},  // floor(401.2) odd
        {0x9F, 0x00, 0x00, 100.10f, true, 0, 2, 1},    // floor(400.4) even
        {0xFF, 0xDF, 0xFF, 100.30f, true, 255, 7, 7}, {0x0F, 0x0F, 0x0F, 100.30f, true, 255, 0, 0},
        {0x9E, 0x00, 0x00, 100.30f, false, 0, 0, 0},  // one step off the palette
        {0x12, 0x34, 0x56, 100.30f, false, 0, 0, 0},
    };
    table[ME].tool = TOOL_BLOCK;
    for (const row& r : rows) {
        table[ME].block_color[0] = r.r;
        table[ME].block_color[1] = r.g;
        table[ME].block_color[2] = r.b;
        view.now = r.now;
        build();
        SCOPED_TRACE(testing::Message() << int(r.r) << " " << int(r.g) << " " << int(r.b) << " " << r.now);
        std::vector<const draw2d_command*> frames;
        // An untextured rectangle 8 units wide is what identifies the frame among the other
        // commands.
        for (const draw2d_command& c : list.commands)
            if (c.kind == DRAW2D_RECT && !c.tex && c.w == 8)
                frames.push_back(&c);
        ASSERT_EQ(frames.size(), r.frame ? 1u : 0u);
        if (r.frame) {
            EXPECT_FLOAT_EQ(frames[0]->x, 800 + (8 * r.shade - 65));
            EXPECT_FLOAT_EQ(frames[0]->y, 65 - 8 * r.hue);
            expect_colour(*frames[0], r.level, r.level, r.level);
        }
        ASSERT_EQ(with_texture(textures.color_selection).size(), 1u);
        // The block stock sits 64 units further left than the spade's.
        ASSERT_EQ(with_texture(textures.block).size(), 1u);
        EXPECT_FLOAT_EQ(with_texture(textures.block)[0]->x, 800 - 44 - 64);
    }
}

// The picture starts 1.25 times as large after a shot and shrinks evenly to 1 over the weapon's
// delay: 0.1 s for the SMG, 1 s for the shotgun and 0.5 s for the rifle. Half of the delay
// therefore gives 1.125, and later times stay at 1.
TEST_F(HudOverlayTest, ScopeEnlargementFadesOverTheWeaponsDelay) {
    struct row {
        uint8_t weapon;
        float since_shot;
        float scale;
        const texture* overlay;
    };
    const row rows[] = {
        {WEAPON_SMG, 0, 1.25f, &textures.zoom_smg},
        {WEAPON_SMG, 0.05f, 1.125f, &textures.zoom_smg},
        {WEAPON_SMG, 0.1f, 1, &textures.zoom_smg},
        {WEAPON_SMG, 0.5f, 1, &textures.zoom_smg},
        {WEAPON_SHOTGUN, 0.5f, 1.125f, &textures.zoom_shotgun},
        {WEAPON_SHOTGUN, 1, 1, &textures.zoom_shotgun},
        {WEAPON_RIFLE, 0.25f, 1.125f, &textures.zoom_semi},
        {WEAPON_RIFLE, 0.6f, 1, &textures.zoom_semi},
    };
    table[ME].fire_input = FIRE_SECONDARY;
    for (const row& r : rows) {
        table[ME].weapon = r.weapon;
        for (const bool self : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(r.weapon) << " " << r.since_shot << " self " << self);
            // Watching someone else through their eyes uses their record's shot time.
            view.camera_mode = self ? 1 : 2;
            view.camera_follow = true;
            view.camera_target = ME;
            view.local_id = self ? ME : 9;
            table[9].team = 0;
            // The shot time that should not be read is put far in the past. Taking the wrong one
            // would give a scale of 1 and fail the rows that expect an enlargement.
            view.local_last_shot = self ? view.now - r.since_shot : -1000;
            table[ME].last_shot = self ? -1000 : view.now - r.since_shot;
            build();
            auto quads = with_texture(*r.overlay);
            ASSERT_EQ(quads.size(), 3u);
            EXPECT_NEAR(quads[0]->h, r.scale * 600, 0.02);
            // The picture grows around the window's middle: at 1.25 it is 750 high and its top
            // edge lies at 675, 75 above the window.
            EXPECT_NEAR(quads[0]->y, 600 * (r.scale / 2 + 0.5f), 0.02);
            EXPECT_TRUE(with_texture(textures.target).empty());
        }
    }
    view.local_id = ME;

    // Side bands stretch the picture's outer pixel columns.
    textures.zoom_semi.width = 200, textures.zoom_semi.height = 100;
    table[ME].weapon = WEAPON_RIFLE;
    view.camera_mode = 1;
    view.local_last_shot = -1000;
    build();
    auto quads = with_texture(textures.zoom_semi);
    // The texture table is shared by all tests, so the size is put back before the first assertion
    // that could leave the test early. The quads found above point into the draw list and are not
    // affected.
    textures.zoom_semi.width = 0, textures.zoom_semi.height = 0;
    ASSERT_EQ(quads.size(), 3u);
    // A picture of 200 by 100 drawn 600 high becomes 1200 wide, so it starts at (800 - 1200) / 2 =
    // -200 and ends at 1000, where the right band begins.
    EXPECT_FLOAT_EQ(quads[0]->w, 1200);
    EXPECT_FLOAT_EQ(quads[0]->x, -200);
    // One texel out of 200: the left band samples the first column, and the right one starts at
    // the last column, 199 / 200.
    EXPECT_FLOAT_EQ(quads[1]->du, 1 / 200.0f);
    EXPECT_FLOAT_EQ(quads[2]->u, 199 / 200.0f);
    EXPECT_FLOAT_EQ(quads[2]->x, 1000);

    // Not aiming, or dead: the crosshair.
    table[ME].alive = 0;
    build();
    EXPECT_TRUE(with_texture(textures.zoom_semi).empty());
    EXPECT_EQ(with_texture(textures.target).size(), 1u);
}

// A line is shown for ten seconds. An open chat input brings back all chat lines, even the one
// 1100 seconds old, while the kill messages in the second log keep ageing.
TEST_F(HudOverlayTest, ChatLinesAgeOutUnlessTheInputIsOpenButKillsAlwaysDo) {
    struct row {
        float age;
        int chat_mode;
        bool chat_shown, kill_shown;
    };
    const row rows[] = {
        {9.9f, 0, true, true}, {10.1f, 0, false, false}, {10.1f, 1, true, false},
        {60, 2, true, false},  {0, 2, true, true},
    };
    std::strcpy(log[0].text[1], "hello there");
    // Message colours have red in the lowest byte, so 0x00FFFF is yellow and 0x0000FF is red.
    log[0].color[1] = 0x00FFFF;
    std::strcpy(log[1].text[1], "a killed b");
    log[1].color[1] = 0x0000FF;
    std::strcpy(log[0].text[2], "older");
    log[0].time[2] = -1000;
    for (const row& r : rows) {
        log[0].time[1] = view.now - r.age;
        log[1].time[1] = view.now - r.age;
        view.chat_mode = r.chat_mode;
        build();
        SCOPED_TRACE(testing::Message() << r.age << " mode " << r.chat_mode);
        const draw2d_command* chat = text("hello there");
        const draw2d_command* kill = text("a killed b");
        ASSERT_EQ(chat != nullptr, r.chat_shown);
        ASSERT_EQ(kill != nullptr, r.kill_shown);
        EXPECT_EQ(text("older") != nullptr, r.chat_mode != 0);
        if (chat) {
            EXPECT_FLOAT_EQ(chat->y, 0.15f * 600);
            EXPECT_FLOAT_EQ(chat->x, 11);
            EXPECT_EQ(chat->font, FONT_TERMINAL);
            expect_colour(*chat, 255, 255, 0);
        }
        if (kill) {
            EXPECT_FLOAT_EQ(kill->y, 600 - 22);
            expect_colour(*kill, 255, 0, 0);
        }
        EXPECT_EQ(text("Global:") != nullptr, r.chat_mode == 1);
        EXPECT_EQ(text("Team:") != nullptr, r.chat_mode == 2);
    }
}

TEST_F(HudOverlayTest, ChatShadowCoversTheShownLinesAndTheOpenInput) {
    view.chat_shadow = true;
    std::strcpy(log[0].text[1], "newest");
    std::strcpy(log[0].text[3], "third");
    log[0].time[1] = log[0].time[3] = view.now - 1;
    auto shadow = [&]() -> const draw2d_command* {
        for (const draw2d_command& c : list.commands)
            if (c.kind == DRAW2D_RECT && c.blend)
                return &c;
        return nullptr;
    };
    build();
    ASSERT_NE(shadow(), nullptr);
    // Widths are measured in the selected font. The chat is drawn with the terminal font, so it
    // has to be active for the measurement and the other one restored before the next build.
    font_select(FONT_TERMINAL);
    const float widest = std::max(font_text_width("newest", 8), font_text_width("third", 8));
    font_select(FONT_FIXEDSYS);
    EXPECT_FLOAT_EQ(shadow()->w, 16 + widest);
    EXPECT_FLOAT_EQ(shadow()->h, 6 + 10 * 3);  // down to line 3
    EXPECT_FLOAT_EQ(shadow()->y, 90 + 6);
    EXPECT_FLOAT_EQ(shadow()->color[3], 0.5f);

    view.chat_mode = 1;
    view.chat_input = "typing";
    build();
    // With the input open the width is fixed at 400 plus the margin, whatever is typed. The shadow
    // also starts 20 higher, to cover the input above the lines.
    EXPECT_FLOAT_EQ(shadow()->w, 16 + 400);
    EXPECT_FLOAT_EQ(shadow()->h, 6 + 10 * 5);
    EXPECT_FLOAT_EQ(shadow()->y, 90 + 26);
    EXPECT_NE(text("typing_"), nullptr);

    // Once the input is closed and both lines are too old nothing is left to shade, so the
    // rectangle must be missing, not just empty.
    view.chat_mode = 0;
    log[0].time[1] = log[0].time[3] = -1000;
    build();
    EXPECT_EQ(shadow(), nullptr);
}

// The minimap covers 128 units around the camera, here from 192 to 320 on both axes. An objective
// outside is moved to the nearest edge, while a player outside is left out.
TEST_F(HudOverlayTest, MinimapPinsFarObjectivesToItsBorderButHidesFarPlayers) {
    game.mode = 0;
    // The second value is the position along map z, so this base is too far on both axes: x is
    // held at 320 and z at 192, which makes the corner (785, 585) on screen.
    const float base0[3] = {500, 20, 0};  // far east of the 128-wide window around 256
    const float intel1[3] = {280, 250, 0};
    std::memcpy(game.base[0], base0, sizeof base0);
    std::memcpy(game.intel[1], intel1, sizeof intel1);
    Player& near = table[10];
    Player& far = table[11];
    for (Player* p : {&near, &far}) {
        p->connected = p->alive = 1;
        p->team = 0;
        p->orientation[0] = 1;
    }
    near.pos[0] = 300, near.pos[2] = 270;
    far.pos[0] = 400, far.pos[2] = 256;
    build();
    const float bx = 256 - 64, bz = 256 - 64;
    // Translates a map coordinate to the screen: the window's left edge lands at 657, so x = 300
    // appears at 765. Heights run the other way, so a larger z is drawn lower.
    auto place_x = [&](float x) { return 800 - 143 + (x - bx); };
    auto place_y = [&](float z) { return 585 - (z - bz); };

    auto bases = with_texture(textures.medical);
    ASSERT_EQ(bases.size(), 1u);  // team 2's base is at the origin: not drawn
    EXPECT_FLOAT_EQ(bases[0]->x, place_x(bx + 128));
    EXPECT_FLOAT_EQ(bases[0]->y, place_y(bz));
    auto intels = with_texture(textures.intel);
    ASSERT_EQ(intels.size(), 2u);  // team 1's intel sits at the origin, team 2's inside
    EXPECT_FLOAT_EQ(intels[0]->x, place_x(bx));
    EXPECT_FLOAT_EQ(intels[0]->y, place_y(bz));
    EXPECT_FLOAT_EQ(intels[1]->x, place_x(280));
    EXPECT_FLOAT_EQ(intels[1]->y, place_y(250));
    EXPECT_FLOAT_EQ(intels[1]->w, 12);

    auto arrows = with_texture(textures.player);
    ASSERT_EQ(arrows.size(), 2u);  // the local player (cyan, at the camera) and the near one
    std::vector<const draw2d_command*> cyan, team;
    // The local player's arrow has no red, whereas the team colour has a red of 40, so this
    // channel tells the two apart.
    for (auto* a : arrows)
        (a->color[0] == 0 ? cyan : team).push_back(a);
    ASSERT_EQ(cyan.size(), 1u);
    EXPECT_FLOAT_EQ(cyan[0]->x, place_x(256));
    ASSERT_EQ(team.size(), 1u);
    EXPECT_FLOAT_EQ(team[0]->x, place_x(300));
    EXPECT_FLOAT_EQ(team[0]->y, place_y(270));
    // An arrow for a player facing +x is turned by about a quarter turn clockwise, since the angle
    // includes a fixed offset of -1.57075.
    EXPECT_NEAR(team[0]->angle, -1.57075f, 1e-6);

    // A carried intel is not drawn.
    game.intel_flags = 2;
    build();
    EXPECT_EQ(with_texture(textures.intel).size(), 1u);
}

TEST_F(HudOverlayTest, TracerMarkersHoldTheListLockAndStayInsideTheMinimap) {
    locked_list<tracer> tracers;
    locked_list_init(tracers, 4);
    tracer t{};
    t.velocity[2] = 1;
    t.pos[0] = 260, t.pos[2] = 250;
    locked_list_add(tracers, t);
    t.pos[0] = 10;  // outside the window
    locked_list_add(tracers, t);
    view.tracers = &tracers;
    build();
    auto marks = with_texture(textures.tracer);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(marks[0]->w, 15);
    EXPECT_NEAR(marks[0]->angle, -std::atan2(1.0f, 0.0f) - 1.57075f, 1e-6);
    // Taking the lock succeeds only if the build released it when it was done. It has to be
    // unlocked again here, because the next build takes the same lock.
    EXPECT_TRUE(tracers.mutex.try_lock());
    tracers.mutex.unlock();

    view.view_map = true;  // the overview shows every tracer
    build();
    EXPECT_EQ(with_texture(textures.tracer).size(), 2u);
    // The overview map is 513 wide and centred, so it starts at 143.5 and the tracer at x = 10
    // appears at 153.5.
    EXPECT_FLOAT_EQ(with_texture(textures.tracer)[1]->x, (800 - 513) / 2.0f + 10);
}

// Only the first beep_count entries of the array are valid, so the rest is left out of the
// comparison.
std::vector<int> beeps_of(const hud_build_result& r) {
    return std::vector<int>(r.beeps, r.beeps + r.beep_count);
}

// The caption shows the remaining time rounded up: at 51.2 there are 3.8 seconds left and it says
// 4. Exactly at 55 it still says 0, and just after that it is gone.
TEST_F(HudOverlayTest, CountdownBeepsOncePerValueFromThree) {
    view.camera_mode = 3;
    view.camera_target = ME;
    view.death_time = 50;
    view.respawn_delay = 5;
    // 255 is above every countdown value and so means that nothing has been announced since this
    // death.
    view.respawn_announced = 255;
    struct step {
        double now;
        const char* caption;
        int beep;
    };
    const step steps[] = {
        {50.0f, "INSERT COIN:5", -1},
        {50.5f, "INSERT COIN:5", -1},
        {51.2f, "INSERT COIN:4", -1},
        {52.1f, "INSERT COIN:3", SOUND_BEEP2},
        {52.9f, "INSERT COIN:3", -1},
        {53.0f, "INSERT COIN:2", SOUND_BEEP2},
        {54.5f, "INSERT COIN:1", SOUND_BEEP1},
        {55.0f, "INSERT COIN:0", SOUND_BEEP2},
        {55.01f, nullptr, -1},
    };
    for (const step& s : steps) {
        view.now = s.now;
        const hud_build_result r = build();
        SCOPED_TRACE(s.now);
        EXPECT_EQ(beeps_of(r), s.beep < 0 ? std::vector<int>{} : std::vector<int>{s.beep});
        if (s.caption) {
            ASSERT_NE(text(s.caption), nullptr);
            EXPECT_FLOAT_EQ(text(s.caption)->y, 53);
        } else {
            EXPECT_FALSE(has_text_ending(":0"));
        }
        // Without handing the value back, the frame at 52.9 would sound the beep for 3 a second
        // time.
        view.respawn_announced = r.respawn_announced;
    }
    EXPECT_EQ(view.respawn_announced, 0);
}

// The countdown beeps at 3, 2 and 1 and when it runs out at 0, each once, however the
// frames fall: values passed between two frames all sound in the later one, the end needs
// no frame at the very instant, and it is heard whatever the camera and HUD show.
TEST_F(HudOverlayTest, CountdownBeepsEachOfItsLastValuesOnceHoweverTheFramesFall) {
    const int B1 = SOUND_BEEP1, B2 = SOUND_BEEP2;
    struct frame {
        float now;
        std::vector<int> beeps;
    };
    // The expected beeps follow from the values passed since the previous frame. In the slow case
    // the frame at 51 stands at 4 and the one at 55.5 is past the end, so it sounds 3, 2, 1 and 0
    // together. A frame at 70 comes so long after the end that nothing is caught up.
    const struct {
        const char* what;
        int camera_mode;
        bool hide_hud;
        std::vector<frame> frames;
    } cases[] = {
        {"a frame in every second", 3, false, {{50.2f, {}}, {52.5f, {B2}}, {53.5f, {B2}}, {54.5f, {B1}}, {55.3f, {B2}}, {55.8f, {}}}},
        {"frames on the very seconds", 3, false, {{52, {B2}}, {53, {B2}}, {54, {B1}}, {55, {B2}}, {55.02f, {}}}},
        {"no frame at the end's instant", 3, false, {{54.99f, {B2, B2, B1}}, {55.01f, {B2}}, {56, {}}}},
        {"one slow frame over the whole end", 3, false, {{51, {}}, {55.5f, {B2, B2, B1, B2}}, {55.6f, {}}}},
        {"in the death flight", 4, false, {{52.5f, {B2}}, {54.5f, {B2, B1}}, {55.5f, {B2}}}},
        {"with the HUD hidden", 3, true, {{52.5f, {B2}}, {55.5f, {B2, B1, B2}}}},
        {"long after the end", 3, false, {{50.5f, {}}, {70, {}}, {71, {}}}},
        {"before the death, by the clock", 3, false, {{49.5f, {}}}},
    };
    view.camera_target = ME;
    view.death_time = 50;
    view.respawn_delay = 5;
    for (const auto& c : cases) {
        view.camera_mode = c.camera_mode;
        view.hide_hud = c.hide_hud;
        // Each case is a death of its own, so the value left over from the case before must not
        // carry over.
        view.respawn_announced = 255;
        for (const frame& f : c.frames) {
            SCOPED_TRACE(testing::Message() << c.what << ", at " << f.now);
            view.now = f.now;
            const hud_build_result r = build();
            EXPECT_EQ(beeps_of(r), f.beeps);
            view.respawn_announced = r.respawn_announced;
        }
    }
}

// The result is cut to a whole byte: 255 * 0.94 = 239.7 gives 239, and 17 * 0.94 = 15.98 gives 15.
// The territory owned by neither team is drawn black.
TEST_F(HudOverlayTest, TerritoryAndBaseMarkersAreDarkenedTo94Percent) {
    struct row {
        int byte, darkened;
    };
    for (const row r : {row{255, 239}, row{100, 94}, row{50, 47}, row{1, 0}, row{0, 0}, row{17, 15}})
        EXPECT_EQ(hud_darken(r.byte), r.darkened) << r.byte;

    const uint8_t colour[3] = {255, 100, 50};
    std::memcpy(game.team_color[0], colour, 3);
    game.mode = 1;
    game.territory_count = 3;
    game.territory[0] = {250, 250, 10, 0};
    game.territory[1] = {260, 260, 10, 1};
    game.territory[2] = {262, 262, 10, 2};
    view.view_map = true;
    build();
    auto marks = with_texture(textures.command);
    ASSERT_EQ(marks.size(), 3u);
    expect_colour(*marks[0], 239, 94, 47);
    expect_colour(*marks[1], 37, 239, 75);  // 40, 255, 80 darkened
    expect_colour(*marks[2], 0, 0, 0);

    game.mode = 0;
    // Only this base is moved away from the origin, so one square is expected: the other team's
    // base at the origin is not drawn. The square takes the darkened team colour, while the symbol
    // stays white.
    game.base[0][0] = 100;
    build();
    std::vector<const draw2d_command*> squares;
    for (const draw2d_command& c : list.commands)
        if (c.kind == DRAW2D_ROTATED_QUAD && !c.tex)
            squares.push_back(&c);
    ASSERT_EQ(squares.size(), 1u);
    expect_colour(*squares[0], 239, 94, 47);
    ASSERT_EQ(with_texture(textures.medical).size(), 1u);
    expect_colour(*with_texture(textures.medical)[0], 255, 255, 255);
}

// Mode 0 replaces the playing view, so a chat line that is fresh enough to be shown must still be
// missing.
TEST_F(HudOverlayTest, OverviewCameraShowsTheScoreboardAndHelpInsteadOfChatAndMaps) {
    view.camera_mode = 0;
    std::strcpy(log[0].text[1], "not now");
    log[0].time[1] = view.now;
    build();
    EXPECT_NE(text("CONTROLS"), nullptr);
    EXPECT_NE(text("Color Select"), nullptr);
    ASSERT_NE(text("Arrow Keys"), nullptr);
    // The help has rows 18 apart counted from 393, so row 15 is at 123.
    EXPECT_FLOAT_EQ(text("Arrow Keys")->y, 393 - 18 * 15);
    EXPECT_NEAR(text("Arrow Keys")->x, 400 + font_text_width(" ", 18), 1e-4);
    EXPECT_EQ(text("not now"), nullptr);
    EXPECT_TRUE(with_texture(textures.minimap).empty());
    EXPECT_NE(text("0-0"), nullptr);  // the score
    EXPECT_TRUE(with_texture(textures.target).empty());
}

// The view model needs a real team, 0 or 1, and is hidden by the team menu. The weapon menu leaves
// it on, and so does the camera mode in these rows.
TEST_F(HudOverlayTest, ViewModelFollowsTeamAndSelectionMenu) {
    struct row {
        uint8_t team;
        int menu, camera;
        bool view_model;
    };
    const row rows[] = {
        {0, 0, 1, true}, {0, 1, 1, false}, {0, 2, 2, true}, {255, 0, 1, false}, {1, 2, 3, true},
    };
    for (const row& r : rows) {
        table[ME].team = r.team;
        view.selection_menu = r.menu;
        view.camera_mode = r.camera;
        EXPECT_EQ(build().view_model, r.view_model) << int(r.team) << r.menu << r.camera;
    }
    view.selection_menu = 1;
    build();
    EXPECT_NE(text("Press 1 to join Blue"), nullptr);
    EXPECT_NE(text("Press 2 to join Green"), nullptr);
    expect_colour(*text("Press 3 to spectate"), 255, 0, 0);
}

// The playing time is cut to whole seconds, so 125.7 reads 2m5s. The name under the crosshair
// appears only for a player of one's own team, which is why the same target is built twice with
// its team changed in between.
TEST_F(HudOverlayTest, StockHealthNameTagQuitPromptAndCentreMessage) {
    me.ammo = 0;
    me.health = 30;
    view.quit_prompt = true;
    view.now = 125.7f;
    std::strcpy(centre.text, "Blue Team Wins!");
    centre.color = 0x00FF00;
    centre.start = 120, centre.duration = 10;
    Player& other = table[20];
    std::strcpy(other.name, "enemy");
    other.team = 1;
    view.crosshair_player = 20;
    view.crosshair_part = 1;
    build();
    ASSERT_NE(text("0-50"), nullptr);
    expect_colour(*text("0-50"), 255, 0, 0);  // empty magazine
    ASSERT_NE(text("30"), nullptr);
    expect_colour(*text("30"), 255, 0, 0);
    EXPECT_NEAR(text("30")->x + font_text_width("30", 53), 400, 1e-3);
    EXPECT_EQ(text("enemy's head"), nullptr);  // another team's player
    ASSERT_NE(text("EXIT GAME? Y/N"), nullptr);
    ASSERT_NE(text("Playing for 2m5s"), nullptr);
    ASSERT_NE(text("Blue Team Wins!"), nullptr);
    expect_colour(*text("Blue Team Wins!"), 0, 255, 0);

    other.team = 0;
    // The message began at 120 and lasts 10 seconds, so half a second past 130 it must be gone.
    view.now = 130.5f;
    build();
    ASSERT_NE(text("enemy's head"), nullptr);
    expect_colour(*text("enemy's head"), 40, 80, 255);
    EXPECT_EQ(text("Blue Team Wins!"), nullptr);  // ten seconds are over
    EXPECT_EQ(font_selected(), FONT_FIXEDSYS);
}

TEST_F(HudOverlayTest, TheFrameReadsTheCrosshairTargetAndTheLocalShotFromTheirOwners) {
    // What the player pass found under the crosshair and when the local gun last fired.
    match.target = {20, PART_LEGS, 12.5f};
    match.weapon_local.last_shot = 42.25f;
    const hud_view collected = hud_collect(match, connection, 1, 1);
    // The shared match is reset before the checks, so they pass only if the collected view holds
    // its own copies of these values. The reset also keeps them from reaching later tests.
    match.target = {};
    match = {};
    EXPECT_EQ(collected.crosshair_player, 20);
    EXPECT_EQ(collected.crosshair_part, PART_LEGS);
    EXPECT_EQ(collected.local_last_shot, 42.25f);
}

TEST_F(HudOverlayTest, NamesWithoutTerminatorAreCutAtTheirField) {
    view.view_score = true;
    // Fills the whole field and leaves no terminating zero, so the text has to end at the field's
    // size; reading on would add the bytes that follow it to the name.
    std::memset(table[ME].name, 'x', sizeof table[ME].name);
    std::memset(game.team_name[0], 'y', sizeof game.team_name[0]);
    build();
    EXPECT_NE(text(std::string(sizeof table[ME].name, 'x')), nullptr);
    EXPECT_NE(text(std::string(sizeof game.team_name[0], 'y')), nullptr);
}

TEST_F(HudOverlayTest, TheReadoutSaysWhichNumberIsWhich) {
    view.show_fps = true;
    view.connected = true;
    view.latency = 20;
    view.fps = 23;
    build();
    EXPECT_NE(text("23 fps"), nullptr);
    EXPECT_NE(text("20 ms ping"), nullptr);
}

// The count stands 80 to the right of the column's start, in the same row as the name. A spectator
// belongs to neither column, so his nine kills must not appear.
TEST_F(HudOverlayTest, ScoreboardCountsKillsAndDeathsOfTeamPlayers) {
    view.view_score = true;
    table[ME].score = 7;
    table[ME].kills = 4, table[ME].deaths = 2;
    Player& watcher = table[30];
    std::strcpy(watcher.name, "watcher");
    watcher.connected = 1;
    watcher.team = TEAM_SPECTATOR;
    watcher.kills = 9;
    build();
    const draw2d_command* kd = text("4/2");
    ASSERT_NE(kd, nullptr);
    EXPECT_FLOAT_EQ(kd->x, 200 + 80);
    EXPECT_FLOAT_EQ(kd->y, text("me")->y);
    EXPECT_EQ(text("9/0"), nullptr);  // a spectator has no score column
}

// A hit draws four untextured rotated quads around the crosshair. No base is set in this test, so
// nothing else of that kind is in the list and counting them is enough.
TEST_F(HudOverlayTest, AHitOfOneShotMarksTheCrosshairBriefly) {
    auto marks = [&] {
        int n = 0;
        for (const draw2d_command& c : list.commands)
            n += c.kind == DRAW2D_ROTATED_QUAD && c.tex == nullptr;
        return n;
    };
    const struct {
        double since;  // seconds since the hit; none when below 0
        int marks;
    } rows[] = {{-1, 0}, {0, 4}, {0.1, 4}, {HUD_HIT_MARK_SECONDS + 0.05, 0}};
    for (const auto& r : rows) {
        view.local_last_hit = r.since < 0 ? -1000 : view.now - r.since;
        build();
        EXPECT_EQ(marks(), r.marks) << r.since;
    }
    // Around the sight, whatever the window size.
    resize(1600, 1200);
    view.local_last_hit = view.now;
    build();
    for (const draw2d_command& c : list.commands)
        if (c.kind == DRAW2D_ROTATED_QUAD && c.tex == nullptr) {
            // The marks stay 11 pixels from the middle on both axes although the scale here is 2,
            // just as the crosshair keeps its own size.
            EXPECT_NEAR(std::fabs(c.x - 800), 11, 1e-3);
            EXPECT_NEAR(std::fabs(c.y - 600), 11, 1e-3);
        }
}

TEST_F(HudOverlayTest, TheRespawnWaitNamesTheKillerAndWhereHeStood) {
    Player& killer = table[9];
    std::strcpy(killer.name, "Bot1");
    killer.connected = killer.alive = 1;
    killer.team = 1;
    table[ME].alive = 0;
    view.killer = 9;
    view.death_time = view.now - 2;
    view.respawn_delay = 5;
    // The source holds x and z. It lies 26 units towards -x while the player faces +x, hence the
    // wording, and the line takes the colour of the killer's team.
    view.damage_source[0] = 230, view.damage_source[1] = 256;  // west of me; I face east
    build();
    const draw2d_command* line = text("Killed by Bot1, behind you");
    ASSERT_NE(line, nullptr);
    expect_colour(*line, 40, 255, 80);
    EXPECT_EQ(font_selected(), FONT_FIXEDSYS);
    struct row {
        const char* what;
        void (*change)(HudOverlayTest&);
    };
    const row gone[] = {
        {"respawned", [](HudOverlayTest& t) { t.table[ME].alive = 1; }},
        {"wait over", [](HudOverlayTest& t) { t.view.death_time = t.view.now - 6; }},
        {"no killer", [](HudOverlayTest& t) { t.view.killer = -1; }},
        {"own death", [](HudOverlayTest& t) { t.view.killer = ME; }},
    };
    for (const row& r : gone) {
        SetUp();
        std::strcpy(table[9].name, "Bot1");
        table[9].connected = 1;
        view.killer = 9;
        view.death_time = view.now - 2;
        view.respawn_delay = 5;
        r.change(*this);
        build();
        EXPECT_FALSE(has_text_ending("behind you") || has_text_ending("in front of you")) << r.what;
    }
}

// The second coordinate grows towards the south, so for someone facing +x a larger value is on the
// right. A slight offset such as (10, 2) still counts as ahead, and so do an identical position
// and a facing that is not a number, since neither has a usable direction.
TEST(HudDirectionWords, FromTheFacingToTheOther) {
    const float me[2] = {100, 100};
    const struct {
        float facing[2];
        float to[2];
        const char* words;
    } rows[] = {
        {{1, 0}, {120, 100}, "in front of you"},
        {{1, 0}, {80, 100}, "behind you"},
        {{1, 0}, {100, 120}, "on your right"},  // facing east, south is on the right
        {{1, 0}, {100, 80}, "on your left"},
        {{0, 1}, {80, 100}, "on your right"},  // facing south, west is on the right
        {{1, 0}, {110, 102}, "in front of you"},
        {{1, 0}, {100, 100}, "in front of you"},
        {{NAN, 0}, {120, 100}, "in front of you"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(hud_direction_words(me, r.facing, r.to), r.words) << r.to[0] << " " << r.to[1];
}

// A text's box from the list: left, top, right, bottom (y up).
struct box {
    float left, top, right, bottom;
};
// The width is measured in the font selected at the time of the call, so the box is right only for
// text drawn in that font.
box text_box(const draw2d_command& c, const std::string& s) {
    return {c.x, c.y, c.x + font_text_width(s.c_str(), c.size), c.y - c.size};
}
box rect_box(const draw2d_command& c) {
    return {c.x, c.y, c.x + c.w, c.y - c.h};
}
// The comparisons are strict, so boxes that only share an edge do not count as overlapping.
bool overlap(const box& a, const box& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

TEST_F(HudOverlayTest, TheTeamAndWeaponScreensAreReadableAndUncutAtEverySize) {
    view.camera_mode = 0;  // the overview, behind the team and weapon screens
    // The last size is not 4:3, so its horizontal and vertical scales differ and a panel sized by
    // the wrong one would no longer hold its text.
    for (const auto& [w, h] : {std::pair{800.0f, 600.0f}, {1024.0f, 768.0f}, {1280.0f, 800.0f}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        resize(w, h);
        view.selection_menu = 1;
        build();
        const auto logo = with_texture(textures.splash);
        ASSERT_EQ(logo.size(), 1u);
        for (const char* name : {"Blue", "Green"}) {
            const draw2d_command* c = text(name);
            ASSERT_NE(c, nullptr) << name;
            EXPECT_FALSE(overlap(text_box(*c, name), rect_box(*logo[0]))) << name << " under the logo";
        }
        // A dark panel lies under the prompts and one under the controls list.
        auto panel_under = [&](const std::string& s) {
            const draw2d_command* c = text(s);
            if (!c)
                return false;
            const box t = text_box(*c, s);
            for (const draw2d_command& p : list.commands) {
                const box r = rect_box(p);
                // Commands are drawn in list order, so a lower address within the list means that
                // the panel lies beneath the text. It must also be black, at least half opaque,
                // and contain the whole text box.
                if (&p < c && p.kind == DRAW2D_RECT && p.blend && p.tex == nullptr && p.color[3] >= 0.5f &&
                    p.color[0] == 0 && r.left <= t.left && r.right >= t.right && r.top >= t.top && r.bottom <= t.bottom)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(panel_under("Press 1 to join Blue"));
        EXPECT_TRUE(panel_under("Press 2 to join Green"));
        EXPECT_TRUE(panel_under("CONTROLS"));
        EXPECT_TRUE(panel_under("Change Weapon"));
        EXPECT_TRUE(panel_under("Quit"));

        view.selection_menu = 2;
        build();
        for (const weapon_info& gun : weapon_table) {
            EXPECT_TRUE(panel_under(gun.name)) << gun.name;
            EXPECT_TRUE(panel_under(gun.summary)) << gun.summary;
            // The y of a text is its top, so subtracting the size gives the lower edge, which must
            // not fall below the window.
            EXPECT_GE(text(gun.summary)->y - text(gun.summary)->size, 0) << "inside the window";
        }
        EXPECT_TRUE(panel_under("Press 2 to select"));
        // Each gun's lines stand under its own prompt.
        EXPECT_FLOAT_EQ(text("SMG")->x + font_text_width("SMG", text("SMG")->size) / 2, w / 2);
    }
}

TEST_F(HudOverlayTest, TheQuitPromptsTimeKeepsOffTheMinimap) {
    view.quit_prompt = true;
    // 2112 whole seconds are 35 minutes and 12 seconds, a caption long enough to come near the
    // minimap.
    view.now = 2112.4;
    for (const auto& [w, h] : {std::pair{800.0f, 600.0f}, {1024.0f, 768.0f}}) {
        resize(w, h);
        build();
        const auto minimap = with_texture(textures.minimap);
        ASSERT_FALSE(minimap.empty());
        const draw2d_command* time = text("Playing for 35m12s");
        ASSERT_NE(time, nullptr);
        const draw2d_command* prompt = text("EXIT GAME? Y/N");
        ASSERT_NE(prompt, nullptr);
        for (const draw2d_command* m : minimap)
            EXPECT_FALSE(overlap(text_box(*time, "Playing for 35m12s"), rect_box(*m))) << w;
        EXPECT_FALSE(overlap(text_box(*time, "Playing for 35m12s"), text_box(*prompt, "EXIT GAME? Y/N"))) << w;
    }
}

// A message that fits keeps the full size of 53 times the scale; a longer one is reduced until its
// width is at most that of the window. The height follows the width at 4:3, so both scales are
// equal.
TEST_F(HudOverlayTest, ALongCentreMessageIsMadeSmallerToFitTheWindow) {
    centre.start = view.now - 1, centre.duration = 10;
    const struct {
        const char* text;
        bool full_size;
    } rows[] = {{"Blue Team Wins!", true}, {"No practice server (port 32887 taken?): the map alone, no bots", false}};
    for (const auto& r : rows) {
        std::strcpy(centre.text, r.text);
        for (float w : {800.0f, 1024.0f}) {
            resize(w, w * 0.75f);
            build();
            const draw2d_command* c = text(r.text);
            ASSERT_NE(c, nullptr) << r.text;
            EXPECT_EQ(c->size == 53 * view.sy, r.full_size) << r.text;
            // The width is measured at the size actually drawn, and together with a left edge of
            // at least 0 this shows that the text is not cut at the start.
            EXPECT_LE(font_text_width(r.text, c->size), w) << r.text;
            EXPECT_GE(c->x, 0) << r.text;
        }
    }
}

}  // namespace
