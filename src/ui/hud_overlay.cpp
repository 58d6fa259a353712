/*
 * Turns the state of one frame into the in-game overlay, as a list of 2D draw commands.
 * hud_collect gathers settings, input, camera, match and connection state into a hud_view,
 * hud_build turns that view into commands, and hud_render applies the returned result and submits
 * the list. Beeps, the view model flag and the countdown's progress leave hud_build as data in its
 * result, so the drawing code itself plays no sound and writes no match state. The drawing helpers
 * share a layout and also the current font and colour, which carry over from call to call;
 * backgrounds are therefore issued before their texts, and the order of calls matters.
 */
#include "ui/hud_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/frame.h"
#include "game/game.h"
#include "game/game_events.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/player_render.h"
#include "game/weapon.h"
#include "media/font.h"
#include "media/texture.h"
#include "game/map_transfer.h"
#include "game/network.h"
#include "ui/controls_sheet.h"
#include "ui/hud.h"
#include "ui/menus.h"

const char HUD_CREDIT_LINE[] =
    "Gravelhorn - fonts: GNU Unifont, DejaVu Sans Mono - flags: famfamfam.com (Mark James)";

namespace {

// Four decimals are enough for turning small pictures: the error is about 0.0001 radian. The
// second constant is exactly half the first, so sums of the two stay consistent.
constexpr float PI_APPROX = 3.1415f;
constexpr float HALF_PI_APPROX = 1.57075f;

// One frame's layout: the view, the list and the sizes that every element scales by.
struct layout {
    // Both are references: the view and the list must outlive the layout, which hud_build keeps on
    // its stack for one call.
    const hud_view& v;
    draw2d_list& out;
    float W, H, sx, sy;
    // Fixed sizes scaled by the vertical factor alone, for text and square pictures alike, so they
    // keep their proportions when the window's two factors differ. With sy at 1.5 the 18-unit size
    // becomes 27.
    float S8, S18, S20, S27, S53, M12;

    layout(const hud_view& view, draw2d_list& list)
        : v(view),
          out(list),
          W(view.width),
          H(view.height),
          sx(view.sx),
          sy(view.sy),
          S8(8 * view.sy),
          S18(18 * view.sy),
          S20(20 * view.sy),
          S27(27 * view.sy),
          S53(53 * view.sy),
          M12(12 * view.sy) {}

    void color(float r, float g, float b, float a = 1) { draw2d_color(out, r, g, b, a); }
    void white() { color(1, 1, 1); }
    void red() { color(1, 0, 0); }
    void yellow() { color(1, 1, 0); }
    // Heights run upwards from the window's bottom edge, and a text is placed by its upper edge:
    // top 53 with size 53 stands on the bottom edge, and a following line is reached by
    // subtracting from top.
    void text(const char* s, float x, float top, float size) { draw2d_text(out, s, x, top, size); }
    void centred(const char* s, float cx, float top, float size) { draw2d_text_centred(out, s, cx, top, size); }
    void right(const char* s, float rx, float top, float size) { draw2d_text_right(out, s, rx, top, size); }
};

// font_text_width takes no font argument, so the font has to be selected before a text is measured
// as well as before it is drawn. Helpers that switch to the terminal font put FONT_FIXEDSYS back
// before they return.
void set_font(int type) {
    font_select(type);
}

// Ids such as the killer, the camera's target or the player under the crosshair may name nobody;
// they must pass here before they index the player array.
bool valid_player(int id) {
    return id >= 0 && id < PLAYERS_MAX;
}

// Names arrive from the network: a copy that is terminated whatever the record holds.
template <size_t N>
struct safe_text {
    // The spare byte holds the terminator, so a name that fills all N bytes keeps its last
    // character. N is deduced from the array reference, which means a plain pointer, whose length
    // is unknown, does not compile.
    char text[N + 1];
    explicit safe_text(const char (&source)[N]) {
        std::memcpy(text, source, N);
        text[N] = 0;
    }
};

// Team 0 or 1's colour as bytes; black for anyone else.
void team_bytes(const game_state_record& g, int team, int out[3]) {
    // The team is tested before the index is used, so a spectator's or neutral team number never
    // reads the colour table.
    for (int i = 0; i < 3; i++)
        out[i] = (team == 0 || team == 1) ? g.team_color[team][i] : 0;
}

void team_color(layout& l, int team) {
    int c[3];
    team_bytes(*l.v.game, team, c);
    draw2d_color_bytes(l.out, c[0], c[1], c[2]);
}

void team_color_dark(layout& l, int team) {
    int c[3];
    team_bytes(*l.v.game, team, c);
    draw2d_color_bytes(l.out, hud_darken(c[0]), hud_darken(c[1]), hud_darken(c[2]));
}

// The angle of a map marker from the horizontal part of the view direction. Facing -z, which
// map_frame draws as up, gives about 0; facing +x gives about -90 degrees.
float player_angle(const Player& p) {
    return -std::atan2(p.orientation[2], p.orientation[0]) - HALF_PI_APPROX;
}

bool intel_carried(const game_state_record& g, int team) {
    // One bit per team: a value of 2 means that team 1's intel is being carried and team 0's is
    // not.
    return g.intel_flags & (1 << team);
}

void intel_position(const game_state_record& g, int team, float out[3]) {
    // Only meaningful while intel_carried is false for this team. During a carry the record's
    // first element is read as the carrier's player id, so callers test the flag first.
    std::memcpy(out, g.intel[team], sizeof(float) * 3);
}

int territory_count(const game_state_record& g) {
    // Caps the count from the game record before loops use it as the bound for the territory
    // array: a count of 40 is treated as 16.
    return std::min<int>(g.territory_count, 16);
}

// 2. The statistics graph.
void draw_network_graph(layout& l) {
    const hud_view& v = l.v;
    const float sx = l.sx, sy = l.sy;
    if (v.map_loading)
        l.white();
    else
        l.color(0, 0, 0);
    draw2d_depth_mark(l.out, 8 * sx, 380 * sy, 160 * sy, 160 * sy);
    draw2d_depth_frame(l.out, 7 * sx, 381 * sy, 162 * sy, 162 * sy);
    set_font(FONT_TERMINAL);
    if (v.network_history) {
        int max = 0;
        // The scale is the largest sum of both directions in the history, so the busiest second
        // fills the full 160 units and the others are drawn relative to it.
        for (int i = 0; i < NETWORK_HISTORY; i++)
            max = std::max(max, v.network_history[i].outgoing + v.network_history[i].incoming);
        // Entry 0 belongs to the second still running, so the labels quote the entry before it.
        const network_sample& labelled = v.network_history[1];
        char text[64];
        for (int i = 0; i < NETWORK_HISTORY; i++) {
            // Reads the history backwards, which puts the oldest sample at the left and the newest
            // at the right.
            const network_sample& s = v.network_history[NETWORK_HISTORY - 1 - i];
            const float x = 8 * sx + 4 * sy * i;
            // Bars stand on a common baseline at 220 units: the upper edge is raised by the
            // height, and the rectangle hangs down from it by the same amount.
            auto bar = [&](float height) {
                if (height > 0)
                    draw2d_rect(l.out, x, 220 * sy + height, 4 * sy, height);
            };
            l.color(0, 0, 1);
            // The total goes first in blue and the incoming share covers its lower part in green,
            // so the blue left showing is the outgoing share. With 300 out, 100 in and a maximum
            // of 800, blue reaches 80 units and green 20. Testing max avoids a division by zero
            // when nothing was sent or received.
            bar(max > 0 ? static_cast<float>(s.outgoing + s.incoming) / max * 160 * sy : 0);
            // The labels are drawn in the first pass, while the colour of the bar just drawn is
            // still set, so each label doubles as the legend for its bar.
            if (i == 0) {
                snprintf(text, sizeof text, "out: %i b/s", labelled.outgoing);
                l.text(text, 8 * sx + 80 * sy, 212 * sy, l.S8);
            }
            l.color(0, 1, 0);
            bar(max > 0 ? static_cast<float>(s.incoming) / max * 160 * sy : 0);
            if (i == 0) {
                snprintf(text, sizeof text, "in: %i b/s", labelled.incoming);
                l.text(text, 8 * sx, 212 * sy, l.S8);
            }
            l.red();
            // Ping has its own scale, one unit per 25 ms: 500 ms gives 20 units, and 4000 ms or
            // more stops at the graph's full height.
            bar(std::min(s.ping / 25.0f, 160.0f) * sy);
            if (i == 0) {
                snprintf(text, sizeof text, "ping: %i", labelled.ping);
                l.text(text, 8 * sx, 202 * sy, l.S8);
            }
        }
    }
    set_font(FONT_FIXEDSYS);
    l.white();
}

// 3. The map download.
void draw_loading(layout& l) {
    const hud_view& v = l.v;
    const float W = l.W, H = l.H, sy = l.sy;
    l.white();
    // A 4:3 picture at 70 percent of the window's height: a height of 600 gives 560 by 420,
    // whatever the window's width.
    const float splash_w = H * 4 / 3 * 0.7f;
    draw2d_texture(l.out, textures.splash, (W - splash_w) / 2, 560 * sy, splash_w, H * 0.7f);
    // Until a total is known the fraction is 0 instead of a division by zero.
    float p = v.map_bytes_total < 1 ? 0 : static_cast<float>(v.map_bytes_received) / v.map_bytes_total;
    // A server that sends more than it announced (or a negative count) gets a full or empty bar.
    p = std::clamp(p, 0.0f, 1.0f);
    // The grey remainder and the yellow progress meet at left + bar * p without overlapping. With
    // sy at 1 and a quarter received, yellow takes 110 units and grey the other 330.
    const float bar = 440 * sy, left = (W - bar) / 2;
    draw2d_color_bytes(l.out, 68, 68, 68);
    draw2d_texture(l.out, textures.white, left + bar * p, H / 4, bar * (1 - p), l.S20);
    draw2d_color_bytes(l.out, 255, 255, 50);
    draw2d_texture(l.out, textures.white, left, H / 4, bar * p, l.S20);
    draw2d_color_bytes(l.out, 69, 69, 69);
    char text[64];
    snprintf(text, sizeof text, "Loading Map %iKB/%iKB", v.map_bytes_received / 1024, v.map_bytes_total / 1024);
    l.centred(text, W / 2, 130 * sy, l.S27);
    set_font(FONT_TERMINAL);
    l.yellow();
    l.text(HUD_CREDIT_LINE, 0, l.S8, l.S8);
    set_font(FONT_FIXEDSYS);
}

// A dark see-through panel under texts that must stay readable over a pale sky or the
// team figures.
void draw_panel(layout& l, float x, float top, float w, float h) {
    // This replaces the current colour, so callers must set their text colour after the panel, not
    // before it.
    draw2d_color(l.out, 0, 0, 0, 0.7f);
    draw2d_rect(l.out, x, top, w, h, true);
}

// 5. Team and weapon prompts.
void draw_selection(layout& l) {
    const hud_view& v = l.v;
    const float W = l.W, top = 61 * l.sy;
    // The panel is issued before the texts and reaches 4 units above the first row. The team
    // prompt needs one row; the weapon prompt needs three, so its panel runs from 65 units down to
    // 4.
    if (v.selection_menu == 1)
        draw_panel(l, 0, top + 4 * l.sy, W, l.S18 + 8 * l.sy);
    else if (v.selection_menu == 2)
        draw_panel(l, 0, top + 4 * l.sy, W, top);
    l.red();
    char text[64];
    if (v.selection_menu == 1) {
        // The temporary copy lives until the end of the full expression, so its text pointer is
        // valid for the whole snprintf call. Don't keep that pointer in a variable beyond the
        // statement.
        snprintf(text, sizeof text, "Press 1 to join %s", safe_text(v.game->team_name[0]).text);
        l.centred(text, W / 4, top, l.S18);
        snprintf(text, sizeof text, "Press 2 to join %s", safe_text(v.game->team_name[1]).text);
        l.centred(text, 3 * W / 4, top, l.S18);
        l.centred("Press 3 to spectate", W / 2, top, l.S18);
    } else if (v.selection_menu == 2) {
        // One column per weapon, evenly across: a prompt, and under it the gun's name and
        // what it is good for.
        for (int i = 0; i < WEAPON_COUNT; i++) {
            // Dividing by one more than the number of weapons leaves equal gaps at both window
            // edges. Three weapons in a window 800 wide would be centred at 200, 400 and 600.
            const float cx = W / (WEAPON_COUNT + 1) * static_cast<float>(i + 1);
            l.red();
            snprintf(text, sizeof text, "Press %i to select", i + 1);
            l.centred(text, cx, top, l.S18);
            l.yellow();
            l.centred(weapon_table[i].name, cx, top - l.S18 - 2 * l.sy, l.S18);
            l.white();
            l.centred(weapon_table[i].summary, cx, top - 2 * l.S18 - 3 * l.sy, 14 * l.sy);
        }
    }
    l.white();
}

// Behind the controls list of the overview, from its heading to its last row.
void draw_help_panel(layout& l) {
    const float sy = l.sy, margin = 8 * sy;
    // The panel is measured from these two literal strings, not from the rows that draw_help
    // prints, so keep them in step with the longest action and key. The leading space in the
    // second matches the gap between the two columns.
    const float left = font_text_width("Change Weapon", l.S18) + margin;
    const float right = font_text_width(" Arrow Keys", l.S18) + margin;
    // Spans 424 down to 66 units. Rows start at 393 and step by 18, so an eighteenth row ends at
    // 69, just inside the panel.
    draw_panel(l, l.W / 2 - left, 424 * sy, left + right, (424 - 66) * sy);
}

// 6. The scoreboard.
void draw_scoreboard(layout& l) {
    const hud_view& v = l.v;
    const game_state_record& g = *v.game;
    const float W = l.W, H = l.H, sy = l.sy;
    char text[64];
    if (v.connected && v.logged_in) {
        set_font(FONT_TERMINAL);
        l.red();
        snprintf(text, sizeof text, "PING: %ims", v.latency);
        l.centred(text, W / 2, 0.92f * H, l.S8);
        set_font(FONT_FIXEDSYS);
    }
    for (int team = 0; team < 2; team++) {
        // Mode 0 shows captures against the limit; otherwise the score is the number of
        // territories a team owns out of all of them.
        if (g.mode == 0) {
            snprintf(text, sizeof text, "%i-%i", g.score[team], g.capture_limit);
        } else {
            int owned = 0;
            // Each comparison adds 0 or 1, which counts the territories held by this team.
            for (int t = 0; t < territory_count(g); t++)
                owned += g.territory[t].team == team;
            snprintf(text, sizeof text, "%i-%i", owned, territory_count(g));
        }
        const float cx = team == 0 ? W / 4 : 3 * W / 4;
        team_color(l, team);
        l.centred(text, cx, 487 * sy, l.S53);
        const safe_text name_copy(g.team_name[team]);
        const char* name = name_copy.text;
        // Each name on the outer side of its score, clear of the logo in the middle.
        if (team == 0)
            l.text(name, cx - font_text_width(text, l.S53) / 2 - font_text_width(name, l.S18), 460 * sy, l.S18);
        else
            l.text(name, cx + font_text_width(text, l.S53) / 2, 460 * sy, l.S18);
    }

    int order[PLAYERS_MAX];
    int count = 0;
    for (int id = 0; id < PLAYERS_MAX; id++)
        if (v.players[id].connected)
            order[count++] = id;
    // The sort is stable, so players with equal scores stay in id order and don't swap rows from
    // frame to frame. Scores of 5, 9 and 5 for ids 0, 1 and 2 give the order 1, 0, 2. The
    // comparison must stay strict, as the sort requires.
    std::stable_sort(order, order + count, [&](int a, int b) { return v.players[a].score > v.players[b].score; });
    int rows[3] = {0, 0, 0};
    for (int k = 0; k < count; k++) {
        const int id = order[k];
        const Player& p = v.players[id];
        const safe_text name(p.name);
        // Team 0 goes left, team 1 right and everyone else in the middle, centred at one, three
        // and two quarters of the width.
        const int column = p.team == 0 ? 0 : p.team == 1 ? 2 : 1;
        const float cx = W / 4 * (column + 1);
        // Each column counts its own rows: its first player stands at 427 units, the next at 409,
        // independent of the other columns.
        const float top = (427 - 18 * rows[column]++) * sy;
        if (id == v.local_id)
            l.yellow();
        else if (p.alive)
            l.white();
        else
            l.color(0.6f, 0.6f, 0.6f);
        if (g.mode == 0) {
            // The first element of an intel record is a player id only while that intel's carried
            // bit is set, so the bit is tested before the comparison.
            const bool carries =
                (intel_carried(g, 0) && g.intel[0][0] == id) || (intel_carried(g, 1) && g.intel[1][0] == id);
            if (carries)
                draw2d_texture(l.out, textures.intel, cx - font_text_width(name.text, l.S18) - 27 * sy, top, l.S18,
                               l.S18);
        }
        // Names end at the column's centre and the figures start at fixed distances to its right,
        // which lines them up whatever the length of the names.
        l.right(name.text, cx, top, l.S18);
        snprintf(text, sizeof text, "#%i", id);
        l.text(text, cx + 8.82f * sy, top, l.S18);
        if (p.team == 0 || p.team == 1) {
            snprintf(text, sizeof text, "%i", p.score);
            l.text(text, cx + 44.1f * sy, top, l.S18);
            snprintf(text, sizeof text, "%i/%i", p.kills, p.deaths);
            l.text(text, cx + 80 * sy, top, l.S18);
        }
    }
}

// 7. Whom a spectator camera watches, and the respawn countdown.
void draw_spectating(layout& l, int viewed, bool self) {
    const hud_view& v = l.v;
    const float W = l.W, H = l.H, sy = l.sy;
    if (!self) {
        set_font(FONT_TERMINAL);
        const int team = v.players[viewed].team;
        if (team == 0 || team == 1)
            team_color(l, team);
        else
            l.white();
        l.centred(safe_text(v.players[viewed].name).text, W / 2, H / 4, l.S8);
        set_font(FONT_FIXEDSYS);
    }
    l.yellow();
    l.centred("Click to switch players", W / 2, H, l.S18);
    // Counts whole seconds down: with a delay of 10 and 2.4 seconds since death it shows 8.
    // countdown_beeps uses the same formula, and the two must agree for the sounds to match the
    // number.
    if (v.now - v.death_time <= v.respawn_delay) {
        l.red();
        const int n = v.respawn_delay - static_cast<int>(std::floor(v.now - v.death_time));
        char text[32];
        snprintf(text, sizeof text, "INSERT COIN:%i", n);
        // While the camera follows a player, draw_player_block puts the health figure at the
        // bottom centre, so the countdown moves up by one line of that size.
        l.centred(text, W / 2, (v.camera_follow ? 106 : 53) * sy, l.S53);
    }
    l.white();
}

// The respawn countdown's beeps: 3, 2 and 1 as the count reaches them and 0 as it runs out,
// each once. The count only shows 0 at one instant, so 0 counts as reached once the delay
// is over, and every value passed since the last frame sounds in this one. The beeps follow
// the count, not what the camera or the HUD shows. A frame more than a second after the
// end (a menu, another map) belongs to no countdown and stays silent.
void countdown_beeps(const hud_view& v, hud_build_result& result) {
    const float elapsed = v.now - v.death_time;
    // The negated comparison also rejects a NaN, which a plain test for less than zero would let
    // through.
    if (!(elapsed >= 0) || elapsed > v.respawn_delay + 1.0f)
        return;
    const int count = elapsed > v.respawn_delay ? 0 : v.respawn_delay - static_cast<int>(std::floor(elapsed));
    // respawn_announced is the lowest number already sounded. With a delay of 5, the count reaches
    // 3 at 2 seconds and sounds once; the next frame starts at 2, above which the count still
    // lies, and stays silent. A frame that then arrives at 4.2 seconds sounds both 2 and 1. One
    // call adds at most four beeps, 3 down to 0.
    for (int n = std::min(3, result.respawn_announced - 1); n >= count; n--)
        result.beeps[result.beep_count++] = n == 1 ? SOUND_BEEP1 : SOUND_BEEP2;
    // The value is only ever lowered here. Whoever starts a new countdown has to raise it again,
    // or its beeps count as already sounded.
    result.respawn_announced = std::min(result.respawn_announced, count);
}

// A picture of the weapon table by its file; null when the catalogue has no such file.
const texture* catalogue_texture(const char* file) {
    // A linear search by file name. The pointer handed out is the catalogue entry's own, so the
    // caller must not free it.
    for (const texture_catalogue_entry& e : texture_catalogue())
        if (std::strcmp(e.file, file) == 0)
            return e.global;
    return nullptr;
}

const texture* zoom_texture(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    // Null, for an unknown weapon or one whose scope picture isn't in the catalogue, makes
    // draw_player_block fall back to the ordinary sight.
    return w ? catalogue_texture(w->scope_picture) : nullptr;
}

// An unknown weapon shows the first weapon's rounds.
const texture* ammo_texture(int weapon) {
    const weapon_info* w = weapon_find(weapon);
    return catalogue_texture((w ? w : &weapon_table[0])->ammo_picture);
}

// 8. The viewed player's sight, health, stock and palette.
void draw_player_block(layout& l, const Player& p, bool self) {
    const hud_view& v = l.v;
    const float W = l.W, H = l.H, sy = l.sy;
    l.white();
    const texture* overlay = zoom_texture(p.weapon);
    if (p.tool == TOOL_GUN && (p.fire_input & FIRE_SECONDARY) && p.alive && overlay) {
        const double t = self ? v.local_last_shot : p.last_shot;
        // The scope jumps to 1.25 times its size at the shot and shrinks back over scope_delay:
        // halfway it is 1.125, and afterwards the lower bound holds it at 1. weapon_find can't
        // return null here, since a non-null overlay already required a known weapon.
        const float s = std::max(1.0f, 1 + 0.25f * (1 - static_cast<float>(v.now - t) / weapon_find(p.weapon)->scope_delay));
        // A picture that failed to load has no size; it then draws as a square.
        const float ow = overlay->width > 0 ? static_cast<float>(overlay->width) : 1;
        const float oh = overlay->height > 0 ? static_cast<float>(overlay->height) : 1;
        // The width follows the picture's proportions, and top keeps the enlarged picture centred
        // on the window's middle. What is left of the width is split into two equal bands: 1600 by
        // 900 with a square picture at scale 1 leaves 350 on each side.
        const float ww = s * (ow / oh) * H, top = H * (s / 2 + 0.5f), band = (W - ww) / 2;
        draw2d_texture(l.out, *overlay, band, top, ww, s * H);
        // The side bands stretch the picture's outermost pixel column, one texel wide at either
        // edge, so the scope's surround continues to the window's border.
        draw2d_texture_rect(l.out, *overlay, 0, top, band, s * H, 0, 0, 1 / ow, 1);
        draw2d_texture_rect(l.out, *overlay, (W + ww) / 2, top, band, s * H, (ow - 1) / ow, 0, 1 / ow, 1);
    } else {
        draw2d_texture(l.out, textures.target, (W - 16) / 2, (H + 16) / 2, 16, 16);
    }

    // A hit of one's own: four short strokes around the sight, pointing at it.
    if (self && v.now - v.local_last_hit >= 0 && v.now - v.local_last_hit <= HUD_HIT_MARK_SECONDS) {
        l.white();
        for (int corner = 0; corner < 4; corner++) {
            // The low bit of the corner number picks left or right and the high bit below or
            // above. The product of the two signs then turns each stroke along its own diagonal.
            const float dx = corner % 2 ? 1.0f : -1.0f, dy = corner / 2 ? 1.0f : -1.0f;
            draw2d_rotated_quad(l.out, nullptr, W / 2 + 11 * dx, H / 2 + 11 * dy, 9, 2, dx * dy * PI_APPROX / 4);
        }
    }

    if (self && v.now - v.damage_time <= 0.5f) {
        const Player& me = v.players[v.local_id];
        // The view's heading minus the heading towards the damage; adding half a turn reverses the
        // vector, which runs from the source to the camera. Facing +x with the source straight
        // ahead gives 0, and with the source towards +z gives three quarters of a turn. The second
        // element of damage_source is a world z.
        const float angle = std::atan2(me.orientation[2], me.orientation[0]) -
                            std::atan2(v.camera_pos[2] - v.damage_source[1], v.camera_pos[0] - v.damage_source[0]) +
                            PI_APPROX;
        draw2d_rotated_quad(l.out, &textures.indicator, W / 2, H / 2, 200, 200, angle);
    }

    char text[32];
    // Exact health, grenades and blocks are taken from the local state and exist only for one's
    // own player. For a watched player the stock values are shown instead, and 0 health once he is
    // dead.
    int health;
    if (self)
        health = p.alive ? v.local->health : 0;
    else
        health = p.alive ? STOCK_HEALTH : 0;
    // 30 is already red; 31 is still white.
    if (health > 30)
        l.white();
    else
        l.red();
    snprintf(text, sizeof text, "%i", health);
    l.right(text, W / 2, l.S53, l.S53);
    l.white();
    draw2d_texture(l.out, textures.health, W / 2, 44 * sy, 32 * sy, 32 * sy);

    // Stays null for a tool the switch doesn't list. The text buffer then still holds the health
    // figure, so the null test below also keeps that number from being printed twice.
    const texture* icon = nullptr;
    float offset = 0;
    l.yellow();
    switch (p.tool) {
    case TOOL_GUN: {
        const int magazine = self ? v.local->ammo : p.ammo;
        const int reserve = self ? v.local->ammo_reserve : p.ammo_reserve;
        snprintf(text, sizeof text, "%i-%i", magazine, reserve);
        icon = ammo_texture(p.weapon);
        if (magazine == 0)
            l.red();
        break;
    }
    case TOOL_GRENADE:
        snprintf(text, sizeof text, "%i", self ? v.local->grenades : STOCK_GRENADES);
        icon = &textures.grenade;
        break;
    case TOOL_SPADE:
    case TOOL_BLOCK:
        snprintf(text, sizeof text, "%i", self ? v.local->blocks : STOCK_BLOCKS);
        icon = &textures.block;
        // The block tool shows the palette in the bottom right corner, so the icon and the count
        // move left by its width, rounded down to a whole pixel.
        if (p.tool == TOOL_BLOCK)
            offset = std::floor(64 * sy);
        break;
    default: break;
    }
    if (icon) {
        draw2d_texture(l.out, *icon, W - 44 * sy - offset, 44 * sy, 32 * sy, 32 * sy);
        l.text(text, W - font_text_width(text, l.S53) - 44 * sy - offset, l.S53, l.S53);
    }
    l.white();

    if (p.tool == TOOL_BLOCK) {
        // Packs the colour with its first byte lowest, the form texture_block_color is compared
        // in: bytes 10, 20 and 30 become 1971210.
        const uint32_t held = p.block_color[0] | p.block_color[1] << 8 | p.block_color[2] << 16;
        bool found = false;
        // Both loops stop at the first match, so a colour that occurs twice in the palette marks
        // one cell. A colour outside the palette marks none.
        for (int i = 0; i < 8 && !found; i++)
            for (int j = 0; j < 8 && !found; j++)
                if (texture_block_color(j, i) == held) {
                    found = true;
                    // Switches between white and black every quarter second: at 1.3 seconds the
                    // step is 5, odd, hence white, and at 1.5 seconds it is 6, hence black.
                    const float level = static_cast<long>(std::floor(v.now * 4)) % 2 != 0 ? 1.0f : 0.0f;
                    l.color(level, level, level);
                    draw2d_rect(l.out, W + (8 * j - 65) * sy, (65 - 8 * i) * sy, 8 * sy, 8 * sy);
                }
        l.white();
        draw2d_texture(l.out, textures.color_selection, W - 64 * sy, 64 * sy, 64 * sy, 64 * sy);
    }
}

// 9. Chat, events and the kill feed.
void draw_messages(layout& l) {
    const hud_view& v = l.v;
    const float H = l.H, sy = l.sy, L = 10 * sy, left = 11 * sy, base = 0.15f * H;
    const message_area& chat = v.message_log[MESSAGE_AREA_CHAT];
    const message_area& kills = v.message_log[MESSAGE_AREA_KILLS];
    const bool open = v.chat_mode != 0;
    set_font(FONT_TERMINAL);
    // A chat line shows for ten seconds, or for as long as the chat input is open; empty slots
    // stay hidden either way.
    auto chat_visible = [&](int k) { return (v.now - chat.time[k] < 10 || open) && chat.text[k][0]; };
    if (v.chat_shadow) {
        float widest = 0;
        int n = 0;
        for (int k = 1; k <= 6; k++)
            if (chat_visible(k)) {
                widest = std::max(widest, font_text_width(chat.text[k], l.S8));
                // Keeps the highest visible slot, not the number of visible ones. Lines have fixed
                // places, so with slots 1 and 3 visible the panel must still cover three rows.
                n = k;
            }
        // The prompt and the typed line take two more rows above the messages, and the panel is at
        // least half a window wide to leave room for typing.
        if (open) {
            widest = std::max(widest, l.W / 2);
            n += 2;
        }
        if (n > 0) {
            l.color(0, 0, 0, 0.5f);
            draw2d_rect(l.out, 3 * sy, base + (open ? 26 : 6) * sy, 16 * sy + widest, 6 * sy + L * n, true);
        }
    }
    l.white();
    if (open) {
        l.text(v.chat_mode == 2 ? "Team:" : "Global:", left, base + 20 * sy, l.S8);
        // Room beyond the input's size for the underscore that serves as cursor and for the
        // terminator.
        char line[CHAT_INPUT_SIZE + 2];
        snprintf(line, sizeof line, "%s_", v.chat_input ? v.chat_input : "");
        l.text(line, left, base + 10 * sy, l.S8);
    }
    for (int k = 1; k <= 6; k++) {
        if (chat_visible(k)) {
            draw2d_color_packed(l.out, chat.color[k]);
            l.text(chat.text[k], left, base - L * (k - 1), l.S8);
        }
        // The kill feed has its own ten-second limit and, unlike chat, doesn't return when the
        // chat input is open.
        if (v.now - kills.time[k] < 10 && kills.text[k][0]) {
            draw2d_color_packed(l.out, kills.color[k]);
            l.text(kills.text[k], left, H - 22 * sy - L * (k - 1), l.S8);
        }
    }
    set_font(FONT_FIXEDSYS);
}

// Left of the controls, on a dark panel so they read over any sky; a narrow window makes
// their text smaller rather than cut it.
void draw_tricks(layout& l) {
    const std::vector<std::string> tricks = controls_sheet_tricks();
    const float sy = l.sy, right = l.W / 2 - 140 * sy, margin = 6 * sy;
    float widest = 0;
    for (const std::string& t : tricks)
        widest = std::max(widest, font_text_width(t.c_str(), l.S18));
    float size = l.S18;
    // If the panel would pass the window's left margin, the text is scaled to the room there is: a
    // right edge at 300, margins of 6 and a widest line of 360 give 288 / 360, so size 18 becomes
    // 14.4. The lower bound of 0 covers a window with no room at all.
    if (widest > 0 && right - margin - widest < margin)
        size *= std::max(0.0f, right - 2 * margin) / widest;
    // Line spacing and panel width shrink by the same ratio as the text, so the panel still
    // encloses it.
    const float step = 18 * sy * size / l.S18, width = widest * size / l.S18;
    l.color(0, 0, 0, 0.5f);
    draw2d_rect(l.out, right - width - margin, 393 * sy + margin, width + 2 * margin,
                step * static_cast<float>(tricks.size()) + 2 * margin, true);
    l.yellow();
    for (size_t r = 0; r < tricks.size(); r++)
        l.right(tricks[r].c_str(), right, 393 * sy - step * static_cast<float>(r), size);
}

// 9, camera mode 0: the controls help, from the current bindings, and the tricks beside it.
void draw_help(layout& l) {
    const std::vector<controls_sheet_row> help = controls_sheet_rows();
    const float W = l.W, sy = l.sy;
    l.white();
    draw2d_texture(l.out, textures.splash, (W - 240 * sy) / 2, 599 * sy, 240 * sy, 180 * sy);
    l.yellow();
    l.centred("CONTROLS", W / 2, 420 * sy, l.S27);
    // Keys start one space to the right of the centre line, where the action names end.
    const float key_x = W / 2 + font_text_width(" ", l.S18);
    for (size_t r = 0; r < help.size(); r++) {
        const float top = (393 - 18 * static_cast<float>(r)) * sy;
        l.right(help[r].action.c_str(), W / 2, top, l.S18);
        l.text(help[r].key.c_str(), key_x, top, l.S18);
    }
    draw_tricks(l);
}

// 10. A territory being captured near the local player.
void draw_capture_bar(layout& l) {
    const hud_view& v = l.v;
    const game_state_record& g = *v.game;
    l.white();
    const int index = g.progress_territory;
    // The index is checked against the count before the territory is read. A territory whose
    // capturing team already owns it has no progress to show.
    if (index >= territory_count(g) || g.progress_team == g.territory[index].team)
        return;
    // Continues the last reported progress up to the present: 0.2 reported two seconds ago at a
    // rate of 2 gives 0.2 + 2 * 2 * 0.05 = 0.4.
    const float p = g.progress + (v.now - g.progress_time) * g.progress_rate * 0.05f;
    const game_territory& t = g.territory[index];
    const float* me = v.players[v.local_id].pos;
    // Territories are stored with y along the ground and z as a depth below 63, while the world
    // has its height in y, so the last two axes are swapped and the height is reversed.
    const float dx = me[0] - t.x, dy = me[1] - (63 - t.z), dz = me[2] - t.y;
    // The bar shows within 20 units of the territory, compared as squares. The negated test hides
    // a completed capture and also drops a NaN.
    if (!(p < 1) || dx * dx + dy * dy + dz * dz >= 400)
        return;
    const float bar = 440 * l.sy, left = (l.W - bar) / 2;
    team_color(l, t.team);
    draw2d_texture(l.out, textures.white, left + bar * p, l.H / 4, bar * (1 - p), l.S20);
    team_color(l, g.progress_team);
    draw2d_texture(l.out, textures.white, left, l.H / 4, bar * p, l.S20);
}

// Where a world point (x, z) lands on one of the two maps.
struct map_frame {
    bool overview;
    float x0, y0;  // overview: left and top
    float bx, bz;  // minimap: the window's corner in the world
    float W, sy;
    // One world unit is one scaled unit on both maps, and z is subtracted because heights on the
    // window grow upwards. On the minimap a point 64 units from the window's corner lands in the
    // middle.
    void place(float x, float z, float* px, float* py) const {
        if (overview) {
            *px = x0 + x * sy;
            *py = y0 - z * sy;
        } else {
            *px = W - 143 * sy + (x - bx) * sy;
            *py = (585 - (z - bz)) * sy;
        }
    }
    // The overview covers the whole map and accepts every point. The minimap accepts points
    // strictly inside its 128-unit window.
    bool inside(float x, float z) const {
        return overview || (0 < x - bx && x - bx < 128 && 0 < z - bz && z - bz < 128);
    }
    // Objects far away sit on the minimap's border.
    void limit(float* x, float* z) const {
        if (!overview) {
            *x = std::clamp(*x, bx, bx + 128);
            *z = std::clamp(*z, bz, bz + 128);
        }
    }
};

void marker(layout& l, const map_frame& f, const texture* tex, float x, float z, float angle) {
    float px, py;
    f.place(x, z, &px, &py);
    draw2d_rotated_quad(l.out, tex, px, py, l.M12, l.M12, angle);
}

void draw_tracers(layout& l, const map_frame& f) {
    if (!l.v.tracers)
        return;
    // The tracer list is shared with other users of the mutex, so the lock is held across the
    // whole loop to keep the count and the entries consistent with each other.
    std::lock_guard<std::mutex> lock(l.v.tracers->mutex);
    for (uint32_t i = 0; i < l.v.tracers->count; i++) {
        const tracer& t = l.v.tracers->data[i];
        // Tracers outside the minimap are dropped, unlike bases and intel, which are moved to its
        // border.
        if (!f.inside(t.pos[0], t.pos[2]))
            continue;
        float px, py;
        f.place(t.pos[0], t.pos[2], &px, &py);
        const float angle = -std::atan2(t.velocity[2], t.velocity[0]) - HALF_PI_APPROX;
        draw2d_rotated_quad(l.out, &textures.tracer, px, py, 15 * l.sy, 15 * l.sy, angle);
    }
}

void draw_base(layout& l, const map_frame& f, int team) {
    const float* b = l.v.game->base[team];
    // A base with both ground coordinates at 0 counts as not set and gets no marker.
    if (!(b[0] > 0 || b[1] > 0))
        return;
    float x = b[0], z = b[1];
    f.limit(&x, &z);
    team_color_dark(l, team);
    // Without a picture the marker is a plain square. It is the team-coloured ground for the white
    // medical picture, so it has to come first.
    marker(l, f, nullptr, x, z, 0);
    l.white();
    marker(l, f, &textures.medical, x, z, 0);
}

void draw_intel(layout& l, const map_frame& f, int team) {
    // Carried intel has no position of its own to draw; the scoreboard marks its carrier instead.
    if (intel_carried(*l.v.game, team))
        return;
    float pos[3];
    intel_position(*l.v.game, team, pos);
    float x = pos[0], z = pos[1];
    f.limit(&x, &z);
    team_color(l, team);
    marker(l, f, &textures.intel, x, z, 0);
}

void draw_objectives(layout& l, const map_frame& f) {
    const game_state_record& g = *l.v.game;
    if (g.mode == 0) {
        for (int team = 0; team < 2; team++) {
            // The later marker covers the earlier where they coincide: the base lies on top in the
            // overview, the intel on the minimap.
            if (f.overview) {
                draw_intel(l, f, team);
                draw_base(l, f, team);
            } else {
                draw_base(l, f, team);
                draw_intel(l, f, team);
            }
        }
    } else {
        for (int i = 0; i < territory_count(g); i++) {
            float x = g.territory[i].x, z = g.territory[i].y;
            f.limit(&x, &z);
            // A territory owned by neither team comes out black, the colour team_bytes gives to
            // other team numbers.
            team_color_dark(l, g.territory[i].team);
            marker(l, f, &textures.command, x, z, 0);
        }
    }
}

// 11. The map overview or the minimap.
void draw_maps(layout& l) {
    const hud_view& v = l.v;
    const float W = l.W, sy = l.sy;
    const Player& me = v.players[v.local_id];
    const float cam_x = v.camera_pos[0], cam_z = v.camera_pos[2];
    const float camera_angle = v.camera_yaw + PI_APPROX;
    l.white();
    if (v.view_map) {
        map_frame f{true, (W - 513 * sy) / 2, 556.5f * sy, 0, 0, W, sy};
        draw2d_texture(l.out, textures.minimap, f.x0, f.y0, 512 * sy, 512 * sy);
        set_font(FONT_TERMINAL);
        // Eight by eight cells of 64 units, letters across and digits down, each centred on its
        // cell: the letter C stands 160 units from the map's left edge.
        for (int k = 0; k < 8; k++) {
            const char letter[2] = {static_cast<char>('A' + k), 0};
            const char digit[2] = {static_cast<char>('1' + k), 0};
            l.centred(letter, f.x0 + (32 + 64 * k) * sy, f.y0 + 8 * sy, l.S8);
            l.centred(digit, f.x0 - 8 * sy, f.y0 - (28 + 64 * k) * sy, l.S8);
        }
        set_font(FONT_FIXEDSYS);
        draw_tracers(l, f);
        draw_objectives(l, f);
        for (int id = 0; id < PLAYERS_MAX; id++) {
            const Player& p = v.players[id];
            // The local player is left out here because his marker is drawn afterwards, at the
            // camera's position and in cyan.
            if (id == v.local_id || !p.connected || !p.alive || p.team == TEAM_SPECTATOR)
                continue;
            // Opponents appear in the overview only to a spectator camera.
            if (p.team != me.team && v.camera_mode != CAMERA_SPECTATOR)
                continue;
            team_color(l, p.team);
            marker(l, f, &textures.player, p.pos[0], p.pos[2], player_angle(p));
        }
        l.color(0, 1, 1);
        marker(l, f, &textures.player, cam_x, cam_z, camera_angle);
        l.white();
        return;
    }

    // The window's corner lies 64 units before the camera on both axes, which keeps the camera in
    // the middle of the 128-unit view.
    map_frame f{false, 0, 0, cam_x - 64, cam_z - 64, W, sy};
    team_color(l, me.team);
    // Names the 64-unit cell the camera is in: x 200 and z 70 give D2. It uses the same lettering
    // as the full map, so the two must change together.
    const char grid[3] = {static_cast<char>('A' + static_cast<int>(std::floor(cam_x / 64))),
                          static_cast<char>('1' + static_cast<int>(std::floor(cam_z / 64))), 0};
    l.centred(grid, W - 79 * sy, 456 * sy, l.S20);
    l.color(0, 0, 0);
    draw2d_rect(l.out, W - 144 * sy, 586 * sy, 130 * sy, 130 * sy);
    l.white();
    // The source rectangle is in fractions of the 512-unit map: 128 of 512 units is the 0.25 in
    // each direction.
    draw2d_texture_rect(l.out, textures.minimap, W - 143 * sy, 585 * sy, 128 * sy, 128 * sy, f.bx / 512, f.bz / 512,
                        0.25f, 0.25f);
    draw_tracers(l, f);
    draw_objectives(l, f);
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = v.players[id];
        if (!p.connected || !p.alive)
            continue;
        const bool local = id == v.local_id;
        // Members of one's own team are shown in every camera mode; a spectator camera adds the
        // players of both teams.
        const bool shown =
            p.team == me.team || (v.camera_mode == CAMERA_SPECTATOR && (local || p.team != TEAM_SPECTATOR));
        if (!shown)
            continue;
        // The local marker uses the camera's position, the same point the window is centred on, so
        // it stays in the middle.
        const float x = local ? cam_x : p.pos[0], z = local ? cam_z : p.pos[2];
        if (!f.inside(x, z))
            continue;
        if (local)
            l.color(0, 1, 1);
        else
            team_color(l, p.team);
        marker(l, f, &textures.player, x, z, local ? camera_angle : player_angle(p));
    }
    l.white();
}

// 12. The name of the player under the crosshair.
void draw_target_tag(layout& l) {
    const hud_view& v = l.v;
    static const char* const parts[4] = {"torso", "head", "arms", "legs"};
    // Both values are checked before they index anything: the part selects one of four words, the
    // player an entry of the player array.
    if (v.crosshair_part < 0 || v.crosshair_part > 3 || !valid_player(v.crosshair_player))
        return;
    const Player& target = v.players[v.crosshair_player];
    const int my_team = v.players[v.local_id].team;
    // Players see the names of their own team only; a spectator sees everyone's.
    if (my_team != TEAM_SPECTATOR && my_team != target.team)
        return;
    set_font(FONT_TERMINAL);
    if (target.team == 0 || target.team == 1)
        team_color(l, target.team);
    else
        l.white();
    char text[64];
    snprintf(text, sizeof text, "%s's %s", safe_text(target.name).text, parts[v.crosshair_part]);
    l.centred(text, l.W / 2, 0.2f * l.H, l.S8);
    set_font(FONT_FIXEDSYS);
}

// Who killed the local player and where he stood, for as long as the respawn wait lasts.
void draw_killer(layout& l) {
    const hud_view& v = l.v;
    const Player& me = v.players[v.local_id];
    // Nothing is shown for a death without a valid killer or one's own doing. The negated
    // comparison also rejects a NaN time.
    if (me.alive || !valid_player(v.killer) || v.killer == v.local_id || !(v.now - v.death_time >= 0) ||
        v.now - v.death_time > v.respawn_delay)
        return;
    const Player& k = v.players[v.killer];
    // From where he fell and the way he faced: the death view's camera flies off elsewhere.
    const float from[2] = {me.pos[0], me.pos[2]};
    const float facing[2] = {me.orientation[0], me.orientation[2]};
    char text[80];
    snprintf(text, sizeof text, "Killed by %s, %s", safe_text(k.name).text,
             hud_direction_words(from, facing, v.damage_source));
    set_font(FONT_TERMINAL);
    if (k.team == 0 || k.team == 1)
        team_color(l, k.team);
    else
        l.white();
    l.centred(text, l.W / 2, 0.32f * l.H, l.S8);
    set_font(FONT_FIXEDSYS);
    l.white();
}

void draw_readout(layout& l) {
    const hud_view& v = l.v;
    set_font(FONT_FIXEDSYS);
    l.white();
    char text[32];
    snprintf(text, sizeof text, "%i ms ping", v.connected ? v.latency : 0);
    l.text(text, 11 * l.sy, 0.33f * l.H, l.S20);
    snprintf(text, sizeof text, "%i fps", v.fps);
    l.text(text, 11 * l.sy, 0.33f * l.H - l.S20, l.S20);
}

// Kept between frames: hud_render empties it at the start of a frame, and hud_overlay_list can
// read it until the next one.
draw2d_list overlay_list;

}  // namespace

int hud_darken(int byte) {
    // Integer arithmetic that rounds down: 255 becomes 239 and 0 stays 0.
    return byte * 94 / 100;
}

const char* hud_direction_words(const float from[2], const float facing[2], const float to[2]) {
    const float dx = to[0] - from[0], dz = to[1] - from[1];
    // The dot product measures how far ahead the target lies, and the cross product below how far
    // to the side. Only their sizes are compared, so facing need not have length 1. Facing (1, 0)
    // with a target 3 along x and 5 along z gives ahead 3 and right 5, hence "on your right".
    const float ahead = facing[0] * dx + facing[1] * dz;
    // World z runs the way the map's y does, south: facing east, south is on the right.
    const float right = facing[0] * dz - facing[1] * dx;
    // Two equal positions, a zero facing or a value that isn't finite give no direction, and the
    // first phrase serves as the answer.
    if (!std::isfinite(ahead) || !std::isfinite(right) || (ahead == 0 && right == 0))
        return "in front of you";
    // Splits the circle into four quarters along the diagonals. An exact diagonal counts as in
    // front or behind, so right can't be 0 by the time the last line looks at its sign.
    if (std::fabs(right) <= ahead)
        return "in front of you";
    if (std::fabs(right) <= -ahead)
        return "behind you";
    return right > 0 ? "on your right" : "on your left";
}

hud_build_result hud_build(const hud_view& v, draw2d_list& out) {
    hud_build_result result;
    // Copied before any early return, because hud_render writes the field back into the match
    // without a condition. The beeps also come ahead of the checks, so they sound with a hidden
    // overlay or during a map download.
    result.respawn_announced = v.respawn_announced;
    countdown_beeps(v, result);
    if (!v.players || !v.game || !v.message_log || !v.local || !valid_player(v.local_id))
        return result;
    layout l(v, out);
    const Player& me = v.players[v.local_id];

    // Spectators hold no weapon, and an open team or weapon prompt hides it in first person. This
    // is decided before the hidden-overlay return, so hiding the overlay doesn't affect the
    // weapon.
    result.view_model = me.team != TEAM_SPECTATOR && (v.selection_menu == 0 || v.camera_mode != CAMERA_FIRST_PERSON);

    if (v.network_stats)
        draw_network_graph(l);

    if (v.map_loading) {
        draw_loading(l);
    } else {
        // Leaves before the frame rate readout too; the network graph has already been issued by
        // now.
        if (v.hide_hud) {
            set_font(FONT_FIXEDSYS);
            return result;
        }
        // The panel has to be issued before the selection prompts, the scoreboard and the help
        // text, or it would darken them.
        if (v.camera_mode == CAMERA_OVERVIEW)
            draw_help_panel(l);
        draw_selection(l);
        if (v.view_score || v.camera_mode == CAMERA_OVERVIEW)
            draw_scoreboard(l);

        int viewed = v.camera_mode == CAMERA_FIRST_PERSON ? v.local_id : v.camera_target;
        const bool viewed_valid = valid_player(viewed);
        const bool self = viewed == v.local_id;
        // An orbit camera counts as watching even when it doesn't follow; a spectator camera only
        // while it follows someone.
        const bool watching = v.camera_mode == CAMERA_ORBIT || (v.camera_mode == CAMERA_SPECTATOR && v.camera_follow);
        if (watching && viewed_valid)
            draw_spectating(l, viewed, self);
        const bool player_block =
            v.camera_mode == CAMERA_FIRST_PERSON ||
            ((v.camera_mode == CAMERA_SPECTATOR || v.camera_mode == CAMERA_ORBIT) && v.camera_follow);
        if (player_block && viewed_valid)
            draw_player_block(l, v.players[viewed], self);

        if (v.camera_mode == CAMERA_OVERVIEW)
            draw_help(l);
        else
            draw_messages(l);

        if (v.game->mode == 1)
            draw_capture_bar(l);
        if (v.camera_mode != CAMERA_OVERVIEW)
            draw_maps(l);
        draw_target_tag(l);
        draw_killer(l);

        if (v.quit_prompt) {
            l.red();
            l.centred("EXIT GAME? Y/N", l.W / 2, l.H / 2 + l.S53, l.S53);
            // Whole seconds, split into minutes and a remainder: 125.7 is shown as 2m5s.
            const int t = static_cast<int>(std::floor(v.now));
            char text[48];
            snprintf(text, sizeof text, "Playing for %im%is", t / 60, t % 60);
            // Just above the prompt: the top right corner is the minimap's.
            l.centred(text, l.W / 2, l.H / 2 + l.S53 + l.S27, l.S27);
        }
        if (v.centre && v.now - v.centre->start < v.centre->duration) {
            char text[sizeof v.centre->text];
            // The precision limits how many bytes are read, so a message that fills its array
            // without a terminator is cut by one character instead of being read past its end.
            snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof text - 1), v.centre->text);
            draw2d_color_packed(l.out, v.centre->color);
            // A long message is made smaller until it fits the window.
            const float width = font_text_width(text, l.S53);
            // Text width grows in proportion to size, so one division is enough: a width of 1200
            // in a window of 1000 gives a factor of 960 / 1200, or 0.8.
            const float size = width > 0.96f * l.W ? l.S53 * 0.96f * l.W / width : l.S53;
            l.centred(text, l.W / 2, l.H / 2, size);
        }
        l.white();
    }

    if (v.show_fps)
        draw_readout(l);
    set_font(FONT_FIXEDSYS);
    return result;
}

hud_view hud_collect(const match_state& m, const network_connection& c, float sx, float sy) {
    // Plain values are copied, but the message log, players, game state, network history and
    // tracers are pointers into the match and the connection. The view must not outlive them or be
    // kept for a later frame.
    hud_view v;
    v.width = static_cast<float>(settings.xres);
    v.height = static_cast<float>(settings.yres);
    v.sx = sx;
    v.sy = sy;
    v.now = game_now();
    v.fps = frame_last_fps();

    v.map_loading = c.transfer.loading != 0;
    v.map_bytes_received = c.transfer.bytes_received;
    v.map_bytes_total = c.transfer.bytes_total;

    // These four views last as long as their key is held, since they read the key's present state
    // and not a toggle.
    v.view_score = config.key_held[HUD_BIND_VIEW_SCORE] != 0;
    v.view_map = config.key_held[HUD_BIND_VIEW_MAP] != 0;
    v.hide_hud = config.key_held[HUD_BIND_HIDE_HUD] != 0;
    v.network_stats = config.key_held[HUD_BIND_NETWORK_STATS] != 0;
    v.show_fps = settings.show_fps != 0;
    v.chat_shadow = settings.chat_shadow != 0;

    v.camera_mode = camera.mode;
    v.camera_pos[0] = camera.x;
    v.camera_pos[1] = camera.y;
    v.camera_pos[2] = camera.z;
    v.camera_yaw = camera.rot_x;
    v.camera_target = camera.target;
    v.camera_follow = camera.follow != 0;

    v.selection_menu = input.selection_menu;
    v.chat_mode = input.chat_mode;
    v.chat_input = input.chat_input;
    v.quit_prompt = input.quit_prompt != 0;

    v.message_log = m.message_log;
    v.centre = &m.message_centre;
    v.game = &m.game_state;
    v.players = m.players.data();
    v.local_id = m.local_player_id;
    v.local = &m.local;
    v.local_last_shot = m.weapon_local.last_shot;
    v.local_last_hit = m.weapon_local.last_hit;

    v.damage_time = m.feedback.damage_time;
    v.damage_source[0] = m.feedback.damage_source[0];
    v.damage_source[1] = m.feedback.damage_source[1];
    v.death_time = m.feedback.death_time;
    v.respawn_delay = m.feedback.respawn_delay;
    v.respawn_announced = m.feedback.respawn_announced;
    v.killer = m.feedback.killer;

    // Found by this frame's player pass, which runs before the overlay.
    v.crosshair_player = m.target.id;
    v.crosshair_part = m.target.part;

    v.network_history = c.history;
    v.connected = c.connected != 0;
    v.logged_in = c.logged_in != 0;
    // The round trip measured at the start of the current second: the newest the
    // statistics hold.
    v.latency = c.history[0].ping;

    v.tracers = &m.tracers;
    return v;
}

void hud_render(ui_context* ctx, float sx, float sy) {
    draw2d_clear(overlay_list);
    const hud_view view = hud_collect(match, connection, sx, sy);
    const hud_build_result result = hud_build(view, overlay_list);
    screens.game.view_model = result.view_model;
    // Stored for the next frame, which passes it back in through hud_collect; without this the
    // same countdown beep would sound in every frame.
    match.feedback.respawn_announced = result.respawn_announced;
    for (int i = 0; i < result.beep_count; i++)
        sound_play_local(static_cast<sound_sample>(result.beeps[i]));
    draw2d_submit(overlay_list);
    // The game menu is rendered after the overlay has been submitted, and only when there is an
    // interface context to render it with.
    if (ctx && input.quit_prompt)
        menus_game_menu_render(ctx);
}

// A read-only view of the last list built. Its contents are replaced by the next hud_render, so
// copy whatever is needed for longer.
const draw2d_list& hud_overlay_list() {
    return overlay_list;
}
