/*
 * Draws the menu screens and carries out what is clicked in them. A render function builds its
 * windows in the ui_context, the notices go on top, and finish_frame turns the result into
 * frame_list and submits it. Clicks that change the screen or join a game are only noted in
 * pending while the windows are being built; finish_frame acts on them once the frame is closed.
 * Settings are edited in config.working and reach the live settings through apply_changes, whereas
 * key bindings are changed and saved at once. The file-level flags (quit_asked, leave_target,
 * waiting_binding, from_game) carry questions and modes from frame to frame, and the init
 * functions reset those that must not outlive a visit.
 */
#include "ui/menus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "base/keycodes.h"
#include "base/platform.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/session.h"
#include "media/draw2d.h"
#include "media/font.h"
#include "media/texture.h"
#include "ui/favourites.h"
#include "ui/host_game.h"
#include "ui/hud.h"
#include "ui/serverlist.h"
#include "media/ui.h"
#include "ui/ui_draw.h"
#include "ui/weblink.h"

namespace {

// Callbacks into the rest of the program. Each may be left unset, so each is tested before it is
// called.
menus_backend backend;
// One list shared by all menus. It is cleared at the start of a frame rather than after
// submission, so menus_last_frame can still read it in between.
draw2d_list frame_list;

constexpr ui_color text_default = {230, 230, 230, 255};
constexpr ui_color text_active_tab = {255, 255, 0, 255};
constexpr ui_color text_waiting = {255, 0, 0, 255};
constexpr ui_color text_conflict = {255, 160, 0, 255};

// What a frame decided to do once it is finished.
struct pending_action {
    hud* screen = nullptr;
    bool join = false;
    std::string target, name;
    bool has_name = false;
};
// Filled while the windows are built and emptied by finish_frame. A later click in the same frame
// overwrites an earlier one, and a join wins over a screen change.
pending_action pending;

// Set by "Close" on the outdated-version notice. Entering the server browser clears it, so the
// notice returns with the next visit.
bool notice_closed = false;
// The question "Quit Gravelhorn?" stands (the tab row's "Quit", or Escape in the browser).
bool quit_asked = false;
// The settings or controls were opened from the game's Escape menu: the game goes on
// behind them and "Back to game" returns to it.
bool from_game = false;
// The name typed into the first start's question.
char name_typed[sizeof settings.name] = {};
// The centre message (start time and text) whose disconnection notice was closed.
float disconnect_closed_start = -1;
// Compared together with the start time: the same reason arriving again later has a new start and
// is shown again.
std::string disconnect_closed_text;
// Where the settings screen was asked to go while its edits were not applied; the question
// "Unapplied changes" stands until it is answered.
hud* leave_target = nullptr;
// The window size when the settings screen copied it; a resize of the window since then is
// followed by the working copy's size unless that was edited.
int entry_xres = 0, entry_yres = 0;
// The binding that takes the next key press, null when none waits. It points into the list of
// config_key_bindings, so that list must not move its elements while a binding waits.
key_binding* waiting_binding = nullptr;
std::vector<float> descriptor_values;  // one per setting, so every slider has its own id

// The menus are laid out by the live settings, not the working copy: a size being edited has no
// effect on the layout until it is applied.
int W() {
    return settings.xres;
}
int H() {
    return settings.yres;
}

int text_w(const char* text) {
    return ui_text_width(nullptr, text, 0);
}

// The colour stays in the style until it is set again, so a caller that colours one control has to
// put the previous colour back.
void set_text_color(ui_context& ctx, ui_color c) {
    ctx.style.colors[UI_COLOR_TEXT] = c;
}

// Starts from the default style every frame. Scaling the style left by the previous frame would
// multiply the sizes again and again.
void style_for_menus(ui_context& ctx) {
    ctx.style = ui_default_style();
    ctx.style.colors[UI_COLOR_PANEL_BG] = {10, 10, 10, 192};
    ctx.style.colors[UI_COLOR_BUTTON_HOVER] = {95, 95, 70, 255};
    ctx.style.colors[UI_COLOR_SCROLL_THUMB] = {128, 128, 128, 255};
    ui_scale_style(ctx.style, H());
}

// Keeps copies of both strings, since the caller's may be gone or changed when finish_frame runs.
// A null name is remembered through has_name, so it reaches game_join as null and not as an empty
// name.
void request_join(const char* target, const char* name) {
    pending.join = true;
    pending.target = target;
    pending.has_name = name != nullptr;
    pending.name = name ? name : "";
}

void background(draw2d_list& list) {
    const float t = static_cast<float>(platform_now());
    // The colour halves the brightness of the picture. The texture offset grows with the clock,
    // which makes it drift, and the extent of W / 512 by H / 512 keeps its scale: at 800 x 600 it
    // repeats about 1.56 times across and 1.17 times down.
    draw2d_color(list, 0.5f, 0.5f, 0.5f, 1);
    draw2d_texture_rect(list, textures.ui_bg, 0, static_cast<float>(H()), static_cast<float>(W()),
                        static_cast<float>(H()), t / 32, t / 32, W() / 512.0f, H() / 512.0f);
}

// Leaving the settings with edits not applied asks first.
void leave_to(hud* active, hud* target) {
    // With edits pending no screen change is requested yet; unapplied_notice finds leave_target,
    // asks, and requests the change itself.
    if (active == &hud_menus.settings && config_working_copy_changed())
        leave_target = target;
    else
        pending.screen = target;
}

// Steps 2-4 of every menu frame: the "Main" window, the tab row and, for the settings and
// controls screens, the content panel. False when the window is not open.
bool begin_common(ui_context& ctx, hud* active, const char* label, bool content_panel) {
    // The rectangle is set anew every frame, so the window follows a resize. It is centred at
    // three quarters of the width: with W = 800 it starts at 100 and is 600 wide.
    ui_container* main = ui_get_container(ctx, "Main");
    main->rect = {static_cast<int>(0.125f * W()), 0, static_cast<int>(0.75f * W()), H()};
    if (!ui_begin_window(ctx, "Main", main->rect, UI_OPT_NO_TITLE | UI_OPT_NO_RESIZE | UI_OPT_NO_FRAME))
        return false;
    // The label's cell ends where the "Quit" button begins.
    const int widths[6] = {static_cast<int>(1.5f * text_w("Servers")),    static_cast<int>(1.5f * text_w("Settings")),
                           static_cast<int>(1.5f * text_w("Controls")),   static_cast<int>(1.5f * text_w("Favourites")),
                           -static_cast<int>(1.5f * text_w("Quit")), -1};
    // Negative widths are measured from the right edge. The fifth cell therefore takes whatever
    // the four tabs leave, up to the space kept for "Quit".
    ui_layout_row(ctx, 6, widths, 0);
    struct tab {
        const char* label;
        hud* screen;
    };
    for (const tab& t :
         {tab{"Servers", &hud_menus.serverlist}, tab{"Settings", &hud_menus.settings}, tab{"Controls", &hud_menus.controls},
          tab{"Favourites", &hud_menus.favourites}}) {
        // The current tab is drawn without interaction, so clicking it cannot start a change to
        // the screen already shown, which would run its init again.
        if (t.screen == active) {
            set_text_color(ctx, text_active_tab);
            ui_button(ctx, t.label, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_INTERACT);
            set_text_color(ctx, text_default);
        } else if (ui_button(ctx, t.label, 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
            leave_to(active, t.screen);
        }
    }
    // The last free cell of the row is either the way back to the game or the caller's label. The
    // browser never offers the way back, because entering it has already left the game.
    if (from_game && active != &hud_menus.serverlist) {
        if (ui_button(ctx, "Back to game", 0, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT)
            leave_to(active, &screens.game);
    } else {
        ui_button(ctx, label, 0, UI_OPT_NO_INTERACT | UI_OPT_ALIGN_RIGHT);
    }
    if (ui_button(ctx, "Quit", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        quit_asked = true;
    // The panel takes the remaining height of the window. The caller must pass the same
    // content_panel to end_common, or the panel is left open or one is closed that was never
    // begun.
    if (content_panel) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, -1);
        ui_begin_panel(ctx, "Content");
    }
    return true;
}

// To be called only after begin_common returned true; the panel is closed before the window that
// holds it.
void end_common(ui_context& ctx, bool content_panel) {
    if (content_panel)
        ui_end_panel(ctx);
    ui_end_window(ctx);
}

// Width available to the cells of the current window or panel. The columns given as fractions of
// it shrink with the container; without a current container the result is 0.
int body_width(ui_context& ctx) {
    const ui_container* c = ui_current_container(ctx);
    return c ? c->body.w - 2 * ctx.style.padding : 0;
}

// A window kept centred on the screen and in front.
bool begin_notice(ui_context& ctx, const char* title, ui_rect initial, int w, int h, int y) {
    // Sizes and y are given for a window 600 high and scaled by the height alone, which keeps the
    // proportions on wide screens. At 1600 x 1200 a width of 300 becomes 600 and the left edge
    // lies at 500.
    const float sy = H() / 600.0f;
    ui_container* c = ui_get_container(ctx, title);
    if (!c->open)
        return false;
    if (c->rect.w == 0)
        c->rect = initial;
    // Raised every frame, so a click on the main window cannot bury the question. When several
    // notices stand, the one built last ends up on top.
    ui_bring_to_front(ctx, c);
    c->rect = {static_cast<int>((W() - w * sy) / 2), static_cast<int>(y * sy), static_cast<int>(w * sy),
               static_cast<int>(h * sy)};
    // The caller may add controls and call ui_end_window only when this is true.
    return ui_begin_window(ctx, title, c->rect, UI_OPT_NO_RESIZE | UI_OPT_NO_CLOSE | UI_OPT_HOLD_FOCUS) != 0;
}

void finish_frame(ui_context& ctx, ui_icon_fn icon) {
    ui_end(ctx);
    ui_draw_frame(frame_list, ctx, H(), static_cast<float>(ui_text_height(nullptr)), icon);
    draw2d_submit(frame_list);
    // Moved out and cleared before anything is acted on: joining or changing the screen runs other
    // code, and a request made there must survive for the next frame instead of being wiped here.
    pending_action action = std::move(pending);
    pending = {};
    if (action.join) {
        // The join is recorded only if game_join accepted the target, so a refused address does
        // not enter the played list.
        if (game_join(action.target.c_str(), action.has_name ? action.name.c_str() : nullptr))
            menus_joined(action.target.c_str(), action.has_name ? action.name.c_str() : nullptr);
    }
    else if (action.screen)
        hud_change(action.screen);
}

// The style has to be set before ui_begin, and the background has to be the first thing in the
// list so that the windows cover it.
void begin_frame(ui_context& ctx) {
    style_for_menus(ctx);
    ui_begin(ctx);
    draw2d_clear(frame_list);
    background(frame_list);
}

// ---- Server browser --------------------------------------------------------------------

void news_strip(ui_context& ctx) {
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, static_cast<int>(0.3f * H()));
    if (!browser.news_loaded || !settings.show_news)
        return;
    ui_begin_panel(ctx, "News");
    ui_layout_row(ctx, 0, nullptr, 0);
    // Height of a picture, with the rest of the strip left for its caption. For H = 600 and text
    // 16 high this is 180 - 66 = 114.
    const float n = 0.3f * H() - 4.125f * ui_text_height(nullptr);
    // One picture reaches the graphics card per frame: a whole feed of large ones at once
    // would hold up this frame for all of them.
    bool uploaded_one = false;
    // Position in browser.news. It must advance for skipped entries too, because the icon id 32 +
    // k is turned back into this index by menus_serverlist_icon.
    int k = 0;
    for (news_entry& e : browser.news) {
        // Icons from 63 on are flags.
        if (static_cast<size_t>(k) >= SERVERLIST_NEWS_MAX)
            break;
        if (!e.uploaded && backend.upload_news_image && !uploaded_one) {
            // The entry is marked as done whatever the result, so an upload is tried once. An
            // entry with neither pixels nor a texture id costs nothing and does not use up the
            // frame's single upload.
            backend.upload_news_image(e);
            e.uploaded = true;
            uploaded_one = !e.image.pixels.empty() || e.image.id != 0;
        }
        const int tile_w = menus_news_tile_width(n, e.tilesize);
        // The placeholder an empty or unexpected answer leaves is no tile to click, and
        // neither is an entry without a width.
        if ((!e.caption[0] && !e.url[0] && e.image.width <= 0) || tile_w <= 0) {
            k++;
            continue;
        }
        ui_layout_width(ctx, tile_w);
        // Each tile is a column of its own: the picture button on top, the caption below it, and
        // the next tile to the right.
        ui_layout_begin_column(ctx);
        ui_layout_row(ctx, 1, &tile_w, static_cast<int>(n));
        if (ui_button(ctx, nullptr, 32 + k, UI_OPT_NO_FRAME) & UI_RES_SUBMIT) {
            // A link with the game's own scheme joins that server under the caption as its name;
            // any other link goes to the browser.
            if (strncmp(e.url, "aos://", 6) == 0)
                request_join(e.url, e.caption);
            else
                weblink_open(e.url);
        }
        const ui_color saved = ctx.style.colors[UI_COLOR_TEXT];
        // The caption's lines are text-high, not tile-high.
        ui_layout_height(ctx, ui_text_height(nullptr));
        // The colour is packed with red in the lowest byte, then green, then blue: 0x0000FF is
        // pure red. The top byte is ignored and the text is opaque.
        set_text_color(ctx, {static_cast<uint8_t>(e.color & 0xFF), static_cast<uint8_t>((e.color >> 8) & 0xFF),
                             static_cast<uint8_t>((e.color >> 16) & 0xFF), 255});
        ui_text(ctx, e.caption);
        set_text_color(ctx, saved);
        ui_layout_end_column(ctx);
        k++;
    }
    ui_end_panel(ctx);
}

void address_row(ui_context& ctx) {
    const int refresh = static_cast<int>(1.6f * text_w("Refresh"));
    const int join = static_cast<int>(2 * text_w("Join"));
    // The recorded games sit beside the ways into a game; the tab row has no room left.
    const int demos = static_cast<int>(1.4f * text_w("Demos"));
    // Right edges counted from the right end of the row, each leaving room for the buttons after
    // it; the address box gets what remains.
    const int widths[4] = {-(refresh + join + demos), -(refresh + join), -refresh, -1};
    ui_layout_row(ctx, 4, widths, 0);
    // The box serves two purposes: Enter joins what was typed as an address, while server_rows
    // uses the same text to filter the list as it is typed.
    if (ui_textbox(ctx, browser.address, sizeof browser.address) & UI_RES_SUBMIT)
        request_join(browser.address, nullptr);
    if (ui_button(ctx, "Demos", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        pending.screen = &hud_menus.demos;
    if (ui_button(ctx, "Join", 16, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT)
        request_join(browser.address, nullptr);
    // A click during a running fetch is dropped, so requests do not pile up.
    if ((ui_button(ctx, "Refresh", 17, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT) && !serverlist_fetching())
        serverlist_refresh();
}

void server_rows(ui_context& ctx) {
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, -1);
    ui_begin_panel(ctx, "Servers");
    const int b = body_width(ctx);
    const int header[5] = {static_cast<int>(0.12f * b), static_cast<int>(0.418f * b), static_cast<int>(0.22f * b),
                           static_cast<int>(0.117f * b), -1};
    // The header row doubles as the sort control. The click is kept in sort_by and handled after
    // the row is complete, before browser.mutex is taken below.
    ui_layout_row(ctx, 5, header, 0);
    const serverlist_column columns[5] = {SERVERLIST_PLAYERS, SERVERLIST_NAME, SERVERLIST_MAP, SERVERLIST_MODE,
                                          SERVERLIST_PING};
    const char* labels[5] = {"Players", "Name", "Map", "Mode", "Ping"};
    int sort_by = -1;
    for (int i = 0; i < 5; i++)
        if (ui_button(ctx, labels[i], 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            sort_by = i;
    if (sort_by >= 0)
        serverlist_sort(columns[sort_by]);

    // Side of a square cell as high as a row, used for the flag and the star. The flag shares the
    // header's "Name" column with the name, and the star shares the "Ping" column with the ping.
    const int f = ctx.style.size_y + 2 * ctx.style.padding;
    const int row[7] = {static_cast<int>(0.12f * b),
                        f,
                        static_cast<int>(0.418f * b - f - 2 * ctx.style.spacing),
                        static_cast<int>(0.22f * b),
                        static_cast<int>(0.117f * b),
                        -(f + ctx.style.spacing),
                        f};
    {
        // The list can change from elsewhere, so it is held for the whole loop: the rows hand out
        // pointers into its entries, and request_join copies its strings before the lock ends.
        std::lock_guard lock(browser.mutex);
        // An empty list means either a failed fetch, shown with the seconds until the next try
        // rounded up, or one still under way.
        if (browser.list.empty()) {
            ui_layout_row(ctx, 1, &fill, 0);
            char text[96];
            if (serverlist_unreachable())
                snprintf(text, sizeof text, "Server list unreachable, asking again in %.0f s",
                         static_cast<double>(std::ceil(serverlist_retry_in())));
            else
                snprintf(text, sizeof text, "Fetching servers...");
            ui_button(ctx, text, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME | UI_OPT_NO_INTERACT);
        } else {
            ui_layout_row(ctx, 7, row, 0);
            for (const server_entry& e : browser.list) {
                if (!menus_row_matches(e, browser.address))
                    continue;
                char players[32];
                // A negative count stands for an unknown number of players and is shown as a dash.
                if (e.players_current < 0)
                    snprintf(players, sizeof players, "-");
                else
                    snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
                const bool dimmed = menus_row_dimmed(e.players_current, e.players_max);
                const uint8_t grey = dimmed ? 115 : 230;
                // Rows repeat the same labels, such as an equal map or mode. The server's
                // identifier makes the controls of each row distinct.
                ui_push_id(ctx, e.identifier);
                set_text_color(ctx, {grey, grey, grey, 255});
                int clicked = 0;
                // Each cell is a button of its own, and their results are combined, so a click
                // anywhere in the row except on the star joins the server.
                clicked |= ui_button(ctx, players, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
                clicked |= ui_button(ctx, "", ui_flag_icon(e.country), UI_OPT_NO_FRAME);
                clicked |= ui_button(ctx, e.name, 0, UI_OPT_NO_FRAME);
                clicked |= ui_button(ctx, e.map, 0, UI_OPT_NO_FRAME);
                clicked |= ui_button(ctx, e.mode, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
                char ping[16];
                if (e.ping >= 0) {
                    int rgb[3];
                    menus_ping_color(e.ping, dimmed, rgb);
                    // Colours the ping cell alone; the next row sets its own grey first.
                    set_text_color(ctx, {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                         static_cast<uint8_t>(rgb[2]), 255});
                    snprintf(ping, sizeof ping, "%ims", e.ping);
                } else {
                    snprintf(ping, sizeof ping, "?");
                }
                clicked |= ui_button(ctx, ping, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
                const bool star = menus_star_button(ctx, favourites_is_favourite(e.identifier));
                // Popped before the row's clicks are handled, so the break below leaves the id
                // stack balanced.
                ui_pop_id(ctx);
                if (star)
                    favourites_toggle(e.identifier, e.name, e.map, e.mode);
                if (clicked & UI_RES_SUBMIT) {
                    request_join(e.identifier, e.name);
                    // The rest of the rows are left out of this frame, which is the last before
                    // the join.
                    break;
                }
            }
        }
    }
    set_text_color(ctx, text_default);
    ui_end_panel(ctx);
}

void outdated_notice(ui_context& ctx) {
    if (!browser.version_outdated || notice_closed)
        return;
    if (!begin_notice(ctx, "NEW CLIENT VERSION AVAILABLE!", {300, 200, 350, 200}, 350, 200, 200))
        return;
    const int text_h = ui_text_height(nullptr);
    const ui_container* c = ui_current_container(ctx);
    const int fill = -1;
    // The text cell takes the height of the window minus one row for the buttons, which are placed
    // below it.
    ui_layout_row(ctx, 1, &fill, static_cast<int>(c->body.h - 2 * ctx.style.padding - 1.75f * text_h));
    char text[256];
    snprintf(text, sizeof text,
             "Your game is outdated and should be updated immediately.\n\nHead over to %s to get the newest "
             "version.",
             MENUS_PROJECT_PAGE);
    ui_text(ctx, text);
    const int widths[2] = {-static_cast<int>(1.6f * text_w("Close")), -1};
    ui_layout_row(ctx, 2, widths, 0);
    if (ui_button(ctx, "Go to website", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        weblink_open(MENUS_PROJECT_PAGE);
    if (ui_button(ctx, "Close", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        notice_closed = true;
    ui_end_window(ctx);
}

// A row with a "Close" button at its right end; true when it was clicked.
bool close_row(ui_context& ctx) {
    const int widths[2] = {-static_cast<int>(1.6f * text_w("Close")), -1};
    ui_layout_row(ctx, 2, widths, 0);
    ui_layout_next(ctx);
    return (ui_button(ctx, "Close", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) != 0;
}

void disconnect_notice(ui_context& ctx) {
    // The centre message doubles as the reason for the disconnection. The notice disappears by
    // itself when the message's duration has passed, even if nobody closed it.
    if (!match.message_centre.text[0] || game_now() - match.message_centre.start >= match.message_centre.duration)
        return;
    // This very message was already closed.
    if (match.message_centre.start == disconnect_closed_start && disconnect_closed_text == match.message_centre.text)
        return;
    if (!begin_notice(ctx, "Disconnected from server", {200, 250, 300, 100}, 300, 100, 250))
        return;
    const int widths[2] = {static_cast<int>(1.5f * text_w("Reason:")), -1};
    ui_layout_row(ctx, 2, widths, 0);
    ui_label(ctx, "Reason:");
    ui_label(ctx, match.message_centre.text);
    if (close_row(ctx)) {
        disconnect_closed_start = match.message_centre.start;
        disconnect_closed_text = match.message_centre.text;
    }
    ui_end_window(ctx);
}

// A player still called by the default name is asked for one; the answer is kept in the
// settings, so the question comes once.
void name_notice(ui_context& ctx) {
    if (strcmp(settings.name, MENUS_DEFAULT_NAME) != 0)
        return;
    // Over the news strip, so the server list stays in view and can be clicked.
    if (!begin_notice(ctx, "Choose a player name", {200, 40, 300, 100}, 300, 100, 40))
        return;
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, 0);
    ui_label(ctx, "Your name in games:");
    const int widths[2] = {-static_cast<int>(1.6f * text_w("OK")), -1};
    ui_layout_row(ctx, 2, widths, 0);
    char* buffer = name_typed;
    // The box's id is computed from the value of the pointer, not from the text, so `buffer` must
    // hold the same address that is passed to ui_textbox below. A focus already held by another
    // control is left alone.
    if (ctx.focus == 0) {
        // Typing goes straight into the box unless another one was clicked.
        ctx.focus = ui_get_id(ctx, &buffer, sizeof buffer);
        ctx.updated_focus = true;
    }
    bool done = (ui_textbox(ctx, buffer, sizeof name_typed) & UI_RES_SUBMIT) != 0;
    done |= (ui_button(ctx, "OK", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) != 0;
    std::string name = name_typed;
    // Trims spaces at both ends. For a name of spaces only, the first call finds nothing and
    // erases everything, which leaves an empty name that is not accepted.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // An empty name or the default name leaves the question standing, since the test at the top
    // would ask again anyway.
    if (done && !name.empty() && name != MENUS_DEFAULT_NAME) {
        snprintf(settings.name, sizeof settings.name, "%s", name.c_str());
        // The working copy gets the name as well; otherwise applying settings from an older copy
        // would bring back the default name, and the question with it.
        snprintf(config.working.name, sizeof config.working.name, "%s", name.c_str());
        config_save();
    }
    ui_end_window(ctx);
}

// "Quit Gravelhorn?", asked before the program ends from a menu.
void quit_notice(ui_context& ctx) {
    if (!quit_asked)
        return;
    if (!begin_notice(ctx, "Quit Gravelhorn?", {200, 250, 300, 100}, 300, 100, 250))
        return;
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, 0);
    // The browser and controls screens have no edits to lose, so the warning is limited to the
    // settings screen.
    ui_label(ctx, screens.current == &hud_menus.settings && config_working_copy_changed() ? "Unapplied settings will be lost."
                                                                                : "Do you want to quit the game?");
    const int widths[2] = {static_cast<int>(ui_current_container(ctx)->body.w / 2 - ctx.style.spacing), -1};
    ui_layout_row(ctx, 2, widths, 0);
    if (ui_button(ctx, "Quit", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
        // Cleared first, so the question does not stand again should the program go on for another
        // frame.
        quit_asked = false;
        if (backend.quit)
            backend.quit();
    }
    if (ui_button(ctx, "Cancel", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        quit_asked = false;
    ui_end_window(ctx);
}

// A centred "?" button opening the popup "Help" with one line of text as wide as the text;
// the caller's identifier keeps each row's popup its own.
void help_button(ui_context& ctx, const char* text) {
    // The popup is built before the button that opens it, so a click shows it from the next frame
    // on.
    if (ui_begin_popup(ctx, "Help")) {
        const int w = text_w(text) + 2 * ctx.style.padding;
        ui_layout_row(ctx, 1, &w, 0);
        ui_label(ctx, text);
        ui_end_popup(ctx);
    }
    if (ui_button(ctx, "?", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        ui_open_popup(ctx, "Help");
}

// ---- Settings ----------------------------------------------------------------------------

// The window's width and height rows offer no size the screen cannot show; 0 for the rest.
int screen_limit(const setting_descriptor& d) {
    int w = 0, h = 0;
    if (backend.screen_size)
        backend.screen_size(&w, &h);
    // The descriptor is recognised by the address of the field it edits. Without a screen_size
    // callback both sizes stay 0, which means no limit.
    if (d.target == &config.working.xres)
        return w;
    if (d.target == &config.working.yres)
        return h;
    return 0;
}

void apply_changes() {
    // Compared before the working copy is applied, since afterwards both sides are equal and the
    // change could no longer be seen.
    const bool restyled = config.working.voxlap_models != settings.voxlap_models ||
                          config.working.greedy_meshing != settings.greedy_meshing;
    // The order matters: the live settings are updated first, so that the backend callbacks and
    // the save work with the new values.
    config_working_copy_apply();
    if (backend.apply_settings)
        backend.apply_settings();
    if (restyled && backend.release_models)
        backend.release_models();
    config_save();
}

// Asked when the settings screen is left with edits not applied.
void unapplied_notice(ui_context& ctx) {
    if (!leave_target)
        return;
    if (!begin_notice(ctx, "Unapplied changes", {200, 250, 300, 100}, 300, 100, 250))
        return;
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, 0);
    ui_label(ctx, "Apply the changed settings?");
    const int widths[3] = {static_cast<int>(1.4f * text_w("Discard")), static_cast<int>(1.4f * text_w("Discard")),
                           -1};
    ui_layout_row(ctx, 3, widths, 0);
    if (ui_button(ctx, "Apply", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
        apply_changes();
        pending.screen = leave_target;
        leave_target = nullptr;
    }
    if (ui_button(ctx, "Discard", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
        // Takes a fresh copy of the live settings, which drops the edits. The screen change is
        // then requested directly, without asking again.
        config_working_copy_begin();
        pending.screen = leave_target;
        leave_target = nullptr;
    }
    if (ui_button(ctx, "Stay", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        leave_target = nullptr;
    ui_end_window(ctx);
}

void setting_row(ui_context& ctx, setting_descriptor& d, float& slider, int b) {
    // Label, control and help button: the control ends 5 % of the width before the right edge. For
    // b = 600 the label gets 390 and the help column about 30.
    const int widths[3] = {static_cast<int>(0.65f * b), static_cast<int>(-0.05f * b), -1};
    ui_layout_row(ctx, 3, widths, 0);
    ui_label(ctx, d.label);
    if (d.type == SETTING_INT) {
        int* value = static_cast<int*>(d.target);
        // An integer with the range 0 to 1 is treated as a switch, whatever its meaning.
        if (d.max == 1 && d.min == 0) {
            ui_checkbox(ctx, "", value);
        } else if (d.preset_count > 0) {
            int presets[8];
            const int limit = screen_limit(d);
            // At most 8 presets are used, the size of the local array. The ones the screen cannot
            // show are left out, so slider positions count only the remaining ones.
            const int count = menus_presets_within(d.presets, std::min(d.preset_count, 8), limit, presets);
            // The slider holds a position in the preset list, not the value. It is set from the
            // value every frame, so it rests on a whole position after dragging and follows
            // changes made elsewhere.
            slider = static_cast<float>(menus_preset_index(presets, count, *value));
            // Typed in, a number is the value itself, not a position in the list.
            float typed = static_cast<float>(*value);
            const int res = ui_slider_typed(ctx, &slider, 0, static_cast<float>(count - 1), 0, "", &typed);
            // A typed number is tested before a change of the slider, because it replaces the
            // value directly. Where a screen limit applies, the lower bound is at least 1, so a
            // window size of 0 cannot be typed.
            if (res & UI_RES_SUBMIT)
                *value = menus_typed_value(typed, limit > 0 ? std::max(d.min, 1) : d.min, d.max, limit, *value);
            else if (res & UI_RES_CHANGE)
                *value = menus_preset_value(presets, count, slider);
            if (d.formatter) {
                char text[64];
                const int index = menus_preset_index(presets, count, *value);
                // A typed value between the presets is shown as it is.
                d.formatter(text, sizeof text, *value, index);
                // Over the slider, whose rect is the row's latest cell.
                ui_draw_control_text(ctx, text, ctx.layout_stack.back().next, UI_COLOR_TEXT, UI_OPT_ALIGN_CENTER);
            }
        } else if (d.max == SETTING_NO_LIMIT) {
            // Number without an upper limit: anything not above 0 or beyond the representable
            // range becomes 0. 12.4 gives 12, -3 gives 0.
            slider = static_cast<float>(*value);
            ui_number(ctx, &slider, 1, "%.0f");
            const long v = std::lround(slider);
            *value = v > 0 && v < SETTING_NO_LIMIT ? static_cast<int>(v) : 0;
        } else {
            slider = static_cast<float>(*value);
            ui_slider(ctx, &slider, static_cast<float>(d.min), static_cast<float>(d.max), 0, "%.0f");
            *value = static_cast<int>(std::lround(slider));
        }
    } else if (d.type == SETTING_FLOAT) {
        float* value = static_cast<float*>(d.target);
        if (d.max == SETTING_NO_LIMIT) {
            ui_number(ctx, value, 0.1f, "%.2f");
            // Written as a negated comparison so that a NaN, which compares false with everything,
            // is also replaced by the minimum.
            if (!(*value >= static_cast<float>(d.min)))
                *value = static_cast<float>(d.min);
        } else {
            ui_slider(ctx, value, static_cast<float>(d.min), static_cast<float>(d.max), 0, "%.2f");
        }
    } else {
        // For text, max is the number of characters, so the target must have room for one more
        // byte, the terminating zero.
        ui_textbox(ctx, static_cast<char*>(d.target), d.max + 1);
    }
    if (d.help[0]) {
        // The address held in the descriptor differs for each setting and keeps the equally named
        // "Help" popups of the rows apart.
        ui_push_id(ctx, &d.target, sizeof d.target);
        help_button(ctx, d.help);
        ui_pop_id(ctx);
    } else {
        // Skips the help column, so the row is filled and the next control starts in a new one.
        ui_layout_next(ctx);
    }
}

// ---- Controls ----------------------------------------------------------------------------

void binding_row(ui_context& ctx, key_binding& k, int b) {
    // A rebound key gets an additional "Reset" cell. The last two cells are measured from the
    // right edge and so stay aligned with the rows that have none.
    const bool changed = k.key != k.default_key;
    if (changed) {
        const int widths[4] = {static_cast<int>(0.65f * b), static_cast<int>(1.5f * text_w("Reset")),
                               static_cast<int>(-0.05f * b), -1};
        ui_layout_row(ctx, 4, widths, 0);
    } else {
        const int widths[3] = {static_cast<int>(0.65f * b), static_cast<int>(-0.05f * b), -1};
        ui_layout_row(ctx, 3, widths, 0);
    }
    ui_push_id(ctx, k.display_name);
    ui_label(ctx, k.display_name);
    if (changed && (ui_button(ctx, "Reset", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)) {
        k.key = k.default_key;
        config_save();
    }
    char name[32];
    // Read after a possible reset, so the button already shows the restored key in this frame.
    menus_key_name(k.key, name, sizeof name);
    if (waiting_binding == &k)
        set_text_color(ctx, text_waiting);
    // A second click on the waiting button cancels the wait. Clicking another binding's button
    // moves the wait there, as there is a single pointer.
    if (ui_button(ctx, name, 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        waiting_binding = waiting_binding == &k ? nullptr : &k;
    set_text_color(ctx, text_default);
    ui_pop_id(ctx);
    ui_push_id(ctx, k.name);
    help_button(ctx, k.name);
    ui_pop_id(ctx);
    // Sharing a key is allowed and only pointed out, in a line of its own below the row.
    if (const key_binding* other = config_binding_conflict(k)) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, 0);
        char line[96];
        snprintf(line, sizeof line, "%s is also bound to %s", name, other->display_name);
        set_text_color(ctx, text_conflict);
        ui_label(ctx, line);
        set_text_color(ctx, text_default);
    }
}

}  // namespace

// Reports the click and leaves the toggling to the caller. The text colour is put back, so the
// button can stand in the middle of a coloured row.
bool menus_star_button(ui_context& ctx, bool starred) {
    const ui_color saved = ctx.style.colors[UI_COLOR_TEXT];
    set_text_color(ctx, starred ? ui_color{255, 220, 0, 255} : ui_color{90, 90, 90, 255});
    const bool clicked = (ui_button(ctx, "*", 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME) & UI_RES_SUBMIT) != 0;
    set_text_color(ctx, saved);
    return clicked;
}

void menus_joined(const char* target, const char* name) {
    // A target that exists as a file is no server address, so it is not added to the played
    // servers.
    if (!file_exists(target))
        favourites_played(target, name, static_cast<int64_t>(time(nullptr)));
}

// The menus_ functions from here to menus_body_width open the helpers of the unnamed namespace to
// other screens. The order for a screen is begin_frame, begin_common, contents, end_common if that
// returned true, and finish_frame.
void menus_begin_frame(ui_context& ctx) {
    begin_frame(ctx);
}
bool menus_begin_common(ui_context& ctx, hud* active, const char* label, bool content_panel) {
    return begin_common(ctx, active, label, content_panel);
}
void menus_end_common(ui_context& ctx, bool content_panel) {
    end_common(ctx, content_panel);
}
void menus_finish_frame(ui_context& ctx, texture* (*icon)(int, int*)) {
    finish_frame(ctx, icon);
}
void menus_request_join(const char* target, const char* name) {
    request_join(target, name);
}
void menus_disconnect_notice(ui_context& ctx) {
    disconnect_notice(ctx);
}
int menus_text_width(const char* text) {
    return text_w(text);
}
int menus_body_width(ui_context& ctx) {
    return body_width(ctx);
}

bool menus_set_backend(const menus_backend& b) {
    backend = b;
    return true;
}

// The reference stays valid, but its contents are replaced when the next menu frame begins.
const draw2d_list& menus_last_frame() {
    return frame_list;
}

bool menus_row_dimmed(int players_current, int players_max) {
    const int max = players_max < 0 ? 0 : players_max;
    // Servers that are empty, full or of unknown occupancy are dimmed: 0/32, 32/32 and -1 are,
    // 12/32 is not. A negative maximum counts as 0, which always dims.
    return !(players_current > 0 && players_current < max);
}

void menus_ping_color(int ping, bool dimmed, int rgb[3]) {
    const int v = dimmed ? 127 : 255;
    // Green up to 109 ms, yellow from 110 to 199, red from 200; a dimmed row uses the same colours
    // at half strength.
    if (ping < 110) {
        rgb[0] = 0, rgb[1] = v, rgb[2] = 0;
    } else if (ping < 200) {
        rgb[0] = v, rgb[1] = v, rgb[2] = 0;
    } else {
        rgb[0] = v, rgb[1] = 0, rgb[2] = 0;
    }
}

bool menus_row_matches(const server_entry& e, const char* filter) {
    // An empty filter shows everything. Otherwise the text must occur, with the same upper and
    // lower case, in one of the four fields.
    if (!filter || !*filter)
        return true;
    return strstr(e.name, filter) || strstr(e.identifier, filter) || strstr(e.map, filter) || strstr(e.mode, filter);
}

int menus_news_tile_width(float height, float tilesize) {
    // The negated comparisons also reject NaN. A width of 0 tells news_strip to skip the entry.
    if (!(tilesize > 0) || !(height > 0))
        return 0;
    // Both factors are bounded before the product becomes an int.
    const float w = std::min(height, 65536.0f) * std::min(tilesize, SERVERLIST_NEWS_MAX_TILESIZE);
    return static_cast<int>(w);
}

int menus_preset_index(const int* presets, int count, int value) {
    // Finds the last preset not above the value, which needs an ascending list. With 800, 1024,
    // 1280 the value 1100 gives position 1; a value below all presets gives 0.
    int index = 0;
    for (int i = 0; i < count; i++)
        if (presets[i] <= value)
            index = i;
    return index;
}

int menus_preset_value(const int* presets, int count, float slider) {
    // Rounds to the nearest position and keeps it inside the list: with three presets 1.6 picks
    // the third and 7 does too. The list must hold at least one entry.
    const long i = std::lround(slider);
    return presets[std::max(0L, std::min(static_cast<long>(count - 1), i))];
}

int menus_presets_within(const int* presets, int count, int limit, int* out) {
    int n = 0;
    // A limit of 0 or less keeps every preset. `out` needs room for `count` entries and may not
    // overlap the input while entries are still being read.
    for (int i = 0; i < count; i++)
        if (limit <= 0 || presets[i] <= limit)
            out[n++] = presets[i];
    // A screen smaller than all presets still gets the smallest one, so the slider is never
    // without a position. With 800 and 1024 and a limit of 640 the result is 800 alone.
    if (n == 0 && count > 0)
        out[n++] = *std::min_element(presets, presets + count);
    return n;
}

int menus_typed_value(float typed, int low, int high, int limit, int current) {
    // Infinity and NaN cannot be rounded to an integer, so they leave the value as it was.
    if (!std::isfinite(typed))
        return current;
    double top = high;
    if (limit > 0)
        top = std::min(top, static_cast<double>(limit));
    // Clamped as a double, before the conversion to int, so a huge typed number cannot overflow.
    // The upper bound is raised to `low` if the limit lies below it, because std::clamp needs
    // ordered bounds. Typing 5000 with a limit of 1920 gives 1920.
    const double v = std::clamp(std::round(static_cast<double>(typed)), static_cast<double>(low), std::max(top, static_cast<double>(low)));
    return static_cast<int>(v);
}

void menus_key_name(int key, char* out, size_t size) {
    struct named {
        int key;
        const char* name;
    };
    static const named names[] = {
        {GH_KEY_SPACE, "Space"}, {256, "Escape"},    {257, "Enter"},        {258, "Tab"},
        {259, "Backspace"},      {260, "Insert"},    {261, "Delete"},       {262, "Right"},
        {263, "Left"},           {264, "Down"},      {265, "Up"},           {266, "Page Up"},
        {267, "Page Down"},      {268, "Home"},      {269, "End"},          {280, "Caps Lock"},
        {281, "Scroll Lock"},    {282, "Num Lock"},  {283, "Print Screen"}, {284, "Pause"},
        {330, "Num ."},          {331, "Num /"},     {332, "Num *"},        {333, "Num -"},
        {334, "Num +"},          {335, "Num Enter"}, {336, "Num ="},        {340, "Left Shift"},
        {341, "Left Ctrl"},      {342, "Left Alt"},  {343, "Left Super"},   {344, "Right Shift"},
        {345, "Right Ctrl"},     {346, "Right Alt"}, {347, "Right Super"},  {348, "Menu"},
    };
    // The table is searched first, so its names take precedence over the ranges below.
    for (const named& n : names)
        if (n.key == key) {
            snprintf(out, size, "%s", n.name);
            return;
        }
    static const char* const buttons[3] = {"Left mouse", "Right mouse", "Middle mouse"};
    // The first three buttons have names, the others are numbered from 1: GH_MOUSE_BUTTON_1 + 3
    // becomes "Mouse 4". Printable keys use codes equal to their character, and a code that fits
    // nowhere is shown as its number.
    if (key >= GH_MOUSE_BUTTON_1 && key < GH_MOUSE_BUTTON_1 + 3)
        snprintf(out, size, "%s", buttons[key - GH_MOUSE_BUTTON_1]);
    else if (key >= GH_MOUSE_BUTTON_1 && key <= GH_MOUSE_BUTTON_LAST)
        snprintf(out, size, "Mouse %d", key - GH_MOUSE_BUTTON_1 + 1);
    else if (key > GH_KEY_SPACE && key <= GH_KEY_GRAVE_ACCENT)
        snprintf(out, size, "%c", static_cast<char>(key));
    else if (key >= GH_KEY_F1 && key <= GH_KEY_F25)
        snprintf(out, size, "F%d", key - GH_KEY_F1 + 1);
    else if (key >= GH_KEY_KP_0 && key <= GH_KEY_KP_0 + 9)
        snprintf(out, size, "Num %d", key - GH_KEY_KP_0);
    else
        snprintf(out, size, "Key %d", key);
}

texture* menus_common_icon(int id, int* square) {
    *square = 0;
    switch (id) {
    case UI_ICON_CHECK: return &textures.ui_box_check;
    case UI_ICON_COLLAPSED: return &textures.ui_collapsed;
    case UI_ICON_EXPANDED: return &textures.ui_expanded;
    default: return nullptr;
    }
}

texture* menus_serverlist_icon(int id, int* square) {
    // The ids 16 and 17 are the ones address_row gives to "Join" and "Refresh".
    if (id == 16 || id == 17) {
        *square = 1;
        return id == 16 ? &textures.ui_join : &textures.ui_wait;
    }
    if (id >= 32 && id < UI_ICON_FLAG_UNKNOWN) {
        *square = 0;
        // Reverses the 32 + k of news_strip. The bounds check covers ids without a matching entry,
        // and every id not handled here falls through to the common icons.
        const size_t k = static_cast<size_t>(id - 32);
        return k < browser.news.size() ? &browser.news[k].image : nullptr;
    }
    return menus_common_icon(id, square);
}

void menus_game_menu_render(ui_context* ctx_pointer) {
    ui_context& ctx = *ctx_pointer;
    style_for_menus(ctx);
    ui_begin(ctx);
    // Cleared without drawing the background, unlike begin_frame, so the game stays visible behind
    // the menu.
    draw2d_clear(frame_list);
    const float sy = H() / 600.0f;
    const int w = static_cast<int>(200 * sy), row = ctx.style.size_y + 2 * ctx.style.padding;
    // Room for four rows with their spacing, the title bar and the padding; a fifth button needs
    // the 4 changed as well.
    const int h = 4 * (row + ctx.style.spacing) + ctx.style.title_height + 2 * ctx.style.padding;
    // Below the question, which ends at the middle of the window.
    ui_container* c = ui_get_container(ctx, "Game menu");
    // Reopened every frame, as the menu's visibility is decided by whoever calls this function and
    // not by the window's own state.
    c->open = 1;
    ui_bring_to_front(ctx, c);
    c->rect = {(W() - w) / 2, H() / 2 + static_cast<int>(10 * sy), w, h};
    if (ui_begin_window(ctx, "Game menu", c->rect, UI_OPT_NO_RESIZE | UI_OPT_NO_CLOSE)) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, 0);
        if (ui_button(ctx, "Resume", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
            // Ends the prompt and gives the mouse back to the game; both are needed, since the
            // menu had the cursor free for clicking.
            input.quit_prompt = 0;
            controls_capture_cursor();
        }
        if (ui_button(ctx, "Settings", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            pending.screen = &hud_menus.settings;
        if (ui_button(ctx, "Controls", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            pending.screen = &hud_menus.controls;
        // Changing to the browser is enough to leave: its init function ends the session.
        if (ui_button(ctx, "Leave game", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
            pending.screen = &hud_menus.serverlist;
        ui_end_window(ctx);
    }
    // Opened from here, the settings and controls lead back to the game.
    if (pending.screen == &hud_menus.settings || pending.screen == &hud_menus.controls)
        from_game = true;
    // Comes after from_game is set, because the screen change happens inside and the settings or
    // controls must already know where they were opened from.
    finish_frame(ctx, menus_common_icon);
}

void menus_serverlist_keyboard(int id, int action, int, int) {
    // The quit key opens the question and, pressed again, withdraws it.
    if (id == BINDING_QUIT && action == INPUT_PRESS)
        quit_asked = !quit_asked;
}

void menus_serverlist_init() {
    // The only place where the flag is cleared: once the browser is reached there is no game to go
    // back to.
    from_game = false;
    notice_closed = false;
    quit_asked = false;
    session_leave();
    // A game of our own ends with the game.
    host_game_stop();
    serverlist_refresh();
}

void menus_serverlist_render(ui_context* ctx_pointer, float, float) {
    ui_context& ctx = *ctx_pointer;
    begin_frame(ctx);
    char label[64];
    {
        // Held just for the label and released before server_rows, which locks the same mutex
        // again.
        std::lock_guard lock(browser.mutex);
        // The player count is kept with every change of the list, local servers included, so
        // both numbers speak of the same servers.
        if (browser.list.empty())
            snprintf(label, sizeof label, "No servers");
        else
            snprintf(label, sizeof label, "%i players on %i servers", browser.players,
                     static_cast<int>(browser.list.size()));
    }
    if (begin_common(ctx, &hud_menus.serverlist, label, false)) {
        news_strip(ctx);
        address_row(ctx);
        server_rows(ctx);
        end_common(ctx, false);
    }
    // The notices are windows of their own and follow after the main window is closed. They are
    // also built when that window is not open, and the quit question comes last so that it lies on
    // top.
    outdated_notice(ctx);
    disconnect_notice(ctx);
    name_notice(ctx);
    quit_notice(ctx);
    finish_frame(ctx, menus_serverlist_icon);
    serverlist_poll();
}

void menus_settings_init() {
    leave_target = nullptr;
    quit_asked = false;
    // Edits start from the live settings on every visit, so what was left unapplied earlier does
    // not reappear.
    config_working_copy_begin();
    entry_xres = settings.xres;
    entry_yres = settings.yres;
}

void menus_settings_render(ui_context* ctx_pointer, float, float) {
    ui_context& ctx = *ctx_pointer;
    // Entered at 800 x 600 and resized to 1024 x 768, the untouched copy still equals the entry
    // size and both move to 1024 x 768, so the resize does not count as an unapplied edit. Once
    // either number was edited, neither follows.
    if (config.working.xres == entry_xres && config.working.yres == entry_yres) {
        config.working.xres = entry_xres = settings.xres;
        config.working.yres = entry_yres = settings.yres;
    }
    begin_frame(ctx);
    if (begin_common(ctx, &hud_menus.settings, "", true)) {
        const int b = body_width(ctx);
        list<setting_descriptor>& descriptors = config_descriptors();
        // The size stays the same from frame to frame, so the elements keep their addresses and
        // with them the ids of the sliders. It must be done before the loop hands out references.
        descriptor_values.resize(descriptors.count);
        if (ui_header(ctx, "All settings", UI_OPT_EXPANDED)) {
            for (uint32_t i = 0; i < descriptors.count; i++)
                setting_row(ctx, descriptors[i], descriptor_values[i], b);
            const int widths[3] = {static_cast<int>(0.65f * b), static_cast<int>(-0.05f * b), -1};
            ui_layout_row(ctx, 3, widths, 0);
            ui_layout_next(ctx);
            // Stays on the screen; the empty cells on both sides place the button under the
            // controls.
            if (ui_button(ctx, "Apply changes", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
                apply_changes();
            ui_layout_next(ctx);
        }
        if (ui_header(ctx, "Help", UI_OPT_EXPANDED)) {
            const int fill = -1;
            ui_layout_row(ctx, 1, &fill, -1);
            ui_text(ctx,
                    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You "
                    "can also drag on a container to modify its value relative to its current one.\n\nWhen "
                    "finished click [Apply changes] so that your settings are not lost.");
        }
        end_common(ctx, true);
    }
    // Needs to run before finish_frame, so that an answer leads to the screen change in the same
    // frame.
    unapplied_notice(ctx);
    quit_notice(ctx);
    finish_frame(ctx, menus_common_icon);
}

void menus_controls_init() {
    // A wait left from an earlier visit would otherwise take the first key pressed here.
    waiting_binding = nullptr;
    quit_asked = false;
}

void menus_controls_render(ui_context* ctx_pointer, float, float) {
    ui_context& ctx = *ctx_pointer;
    begin_frame(ctx);
    if (begin_common(ctx, &hud_menus.controls, "", true)) {
        const int b = body_width(ctx);
        const char* category = nullptr;
        bool expanded = false;
        for (key_binding& k : config_key_bindings()) {
            if (!k.display_name[0])
                continue;
            // A header is drawn whenever the category differs from the one before, so bindings of
            // one category have to be adjacent in the list. Entries without a display name are not
            // offered for change, and a folded header hides all rows up to the next one.
            if (!category || strcmp(category, k.category) != 0) {
                category = k.category;
                expanded = ui_header(ctx, k.category, UI_OPT_EXPANDED) != 0;
            }
            if (expanded)
                binding_row(ctx, k, b);
        }
        end_common(ctx, true);
    }
    quit_notice(ctx);
    finish_frame(ctx, menus_common_icon);
}

void menus_settings_keyboard(int id, int action, int, int) {
    // On the release, so the game does not take the same Escape as its own.
    if (from_game && id == BINDING_QUIT && action == INPUT_RELEASE)
        leave_to(&hud_menus.settings, &screens.game);
}

void menus_controls_keyboard(int id, int action, int, int key) {
    // The release of a key just bound is no command of its own.
    static int just_bound = -1;
    // Binding Escape shows the need: the press stores it and ends the wait, and without this test
    // its release would reach the line below with nothing waiting and return to the game.
    if (action == INPUT_RELEASE && key == just_bound) {
        just_bound = -1;
        return;
    }
    if (!waiting_binding && from_game && id == BINDING_QUIT && action == INPUT_RELEASE)
        pending.screen = &screens.game;
    // Any key pressed during a wait is taken, Escape included, so the wait is cancelled with the
    // mouse on the button and not with a key.
    if (!waiting_binding || action != INPUT_PRESS)
        return;
    just_bound = key;
    waiting_binding->key = key;
    waiting_binding = nullptr;
    // Bindings have no working copy: the new key counts at once and is written right away.
    config_save();
}
