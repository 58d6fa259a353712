// The "Favourites" tab: the player's favourite servers and, below them, the servers played
// last, each asked directly for its ping (and its name, map and players where it answers
// the local-network question); adding an address by hand; and the "Host game" form.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/paths.h"
#include "game/session.h"
#include "media/texture.h"
#include "ui/favourites.h"
#include "ui/host_game.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/serverlist.h"
#include "media/ui.h"

namespace {

// Builds the tab of favourite and recently played servers, with a row for adding an address by
// hand and a window for hosting a game. Each frame first polls the server probes, then lays out
// the address row, the two lists and the hosting window from the state kept here between frames.
// Clicks are gathered while drawing and acted on later: a star change waits until both lists are
// walked, and hosting waits until the frame is finished. Hosting starts a server and then joins it
// like any other address.
char add_address[128] = {};
char add_name[32] = {};
// Keeps the "Not an address" line up from frame to frame, until the next add succeeds or the
// screen is opened again.
bool add_failed = false;

// Outlives the window, so choices such as the map, bots and name are still there when it is
// reopened.
struct host_form {
    bool open = false;
    std::vector<std::string> maps;
    int map = 0;
    int mode = 0;
    float bots = 0;
    int bot_skill = 0;  // easy: a game of one's own is first of all for learning
    char name[32] = "My game";
    int lan = 0;
    bool start = false;  // asked this frame, done once the frame is over
    std::string error;
};
host_form form;

int W() {
    return settings.xres;
}
int H() {
    return settings.yres;
}

// Holds its own copies of the strings, because toggling a favourite changes the list the clicked
// row came from.
struct pending_star {
    bool set = false;
    std::string identifier, name, map, mode;
};

// One row: players, name, map, mode, ping and the star. True when the row (not its star) was
// clicked.
bool server_row(ui_context& ctx, const favourite_server& f, const char* section, pending_star& star) {
    char players[32];
    // A negative count means the number of players is not known: the row shows a dash and is not
    // dimmed.
    if (f.players_current < 0)
        snprintf(players, sizeof players, "-");
    else
        snprintf(players, sizeof players, "%i/%i", f.players_current, f.players_max);
    const bool dimmed = f.players_current >= 0 && menus_row_dimmed(f.players_current, f.players_max);
    const uint8_t grey = dimmed ? 115 : 230;
    // The same server can be in both lists, so the section goes into the widget ids too; the
    // identifier alone would give both rows the same ids.
    ui_push_id(ctx, section);
    ui_push_id(ctx, f.identifier);
    ctx.style.colors[UI_COLOR_TEXT] = {grey, grey, grey, 255};
    int clicked = 0;
    clicked |= ui_button(ctx, players, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
    clicked |= ui_button(ctx, favourites_display_name(f), 0, UI_OPT_NO_FRAME);
    clicked |= ui_button(ctx, f.map, 0, UI_OPT_NO_FRAME);
    clicked |= ui_button(ctx, f.mode, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
    char ping[16];
    if (f.ping >= 0) {
        int rgb[3];
        menus_ping_color(f.ping, dimmed, rgb);
        ctx.style.colors[UI_COLOR_TEXT] = {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                           static_cast<uint8_t>(rgb[2]), 255};
        snprintf(ping, sizeof ping, "%ims", f.ping);
    } else {
        snprintf(ping, sizeof ping, "?");
    }
    clicked |= ui_button(ctx, ping, 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
    // The star's click stays out of `clicked`, so starring a server does not also join it.
    if (menus_star_button(ctx, favourites_is_favourite(f.identifier))) {
        star.set = true;
        star.identifier = f.identifier;
        // The name the server was seen with wins over the stored one, which is the fallback when
        // the former is empty.
        star.name = f.seen_name[0] ? f.seen_name : f.name;
        star.map = f.map;
        star.mode = f.mode;
    }
    ctx.style.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
    ui_pop_id(ctx);
    ui_pop_id(ctx);
    return (clicked & UI_RES_SUBMIT) != 0;
}

void address_row(ui_context& ctx) {
    const int add = static_cast<int>(1.6f * menus_text_width("Add"));
    const int refresh = static_cast<int>(1.6f * menus_text_width("Refresh"));
    const int host = static_cast<int>(1.4f * menus_text_width("Host game"));
    const int name_w = static_cast<int>(0.25f * menus_body_width(ctx));
    // Negative widths are measured from the right edge, so each one reserves room for the columns
    // after it. With name 200, add 50, refresh 80 and host 110 the address box stops 440 from the
    // edge and the name box 240, which leaves the name its 200.
    const int widths[5] = {-(name_w + add + refresh + host), -(add + refresh + host), -(refresh + host), -host, -1};
    ui_layout_row(ctx, 5, widths, 0);
    // Joined with `|` and not `||`, so the name box is still laid out in a frame where the address
    // box submits.
    const int submitted = ui_textbox(ctx, add_address, sizeof add_address) | ui_textbox(ctx, add_name, sizeof add_name);
    if ((ui_button(ctx, "Add", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) || (submitted & UI_RES_SUBMIT)) {
        add_failed = !favourites_add(add_address, add_name);
        if (!add_failed) {
            // Cleared on success alone; a refused address stays in the box to be corrected.
            add_address[0] = add_name[0] = 0;
            favourites_refresh();
        }
    }
    // The button comes first in the condition so it is drawn even during a probe, when a click on
    // it is ignored.
    if ((ui_button(ctx, "Refresh", 17, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT) && !favourites_probing())
        favourites_refresh();
    if (ui_button(ctx, "Host game", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) {
        form.open = true;
        form.error.clear();
        form.maps = host_game_maps(paths_join(paths().data, "maps"));
        // The map list is read anew at each opening and may have shrunk: index 5 with 3 maps left
        // becomes 2, and an empty list gives 0.
        form.map = std::min(form.map, std::max(0, static_cast<int>(form.maps.size()) - 1));
    }
    if (add_failed) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, 0);
        ui_label(ctx, "Not an address: type host:port, a bare host or aos://host:port");
    }
}

void server_panel(ui_context& ctx) {
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, -1);
    ui_begin_panel(ctx, "Favourite servers");
    const int b = menus_body_width(ctx);
    const int f = ctx.style.size_y + 2 * ctx.style.padding;
    // The ping column takes what is left up to the square star column of side `f`.
    const int row[6] = {static_cast<int>(0.12f * b), static_cast<int>(0.418f * b), static_cast<int>(0.22f * b),
                        static_cast<int>(0.117f * b), -(f + ctx.style.spacing), f};
    favourites_book& book = favourites();
    pending_star star;
    const favourite_server* join = nullptr;
    for (int section = 0; section < 2; section++) {
        const std::vector<favourite_server>& list = section == 0 ? book.favourites : book.recent;
        ui_layout_row(ctx, 1, &fill, 0);
        ctx.style.colors[UI_COLOR_TEXT] = {255, 255, 0, 255};
        ui_label(ctx, section == 0 ? (list.empty() ? "Favourites: none yet, star a server or add an address"
                                                   : "Favourites")
                                   : (list.empty() ? "Recently played: none yet" : "Recently played"));
        ctx.style.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
        ui_layout_row(ctx, 6, row, 0);
        for (const favourite_server& s : list)
            if (server_row(ctx, s, section == 0 ? "f" : "r", star) && !join)
                join = &s;
    }
    // `join` points into one of the lists, so it is used before the star toggle below can change
    // them.
    if (join)
        menus_request_join(join->identifier, favourites_display_name(*join));
    ui_end_panel(ctx);
    // After the rows: the star changes the list the rows were drawn from.
    if (star.set)
        favourites_toggle(star.identifier.c_str(), star.name.c_str(), star.map.c_str(), star.mode.c_str());
}

void host_window(ui_context& ctx) {
    if (!form.open)
        return;
    // Sizes are given for a screen 600 high and scaled: at 1920x1200 `sy` is 2, so the window is
    // 720 by 510 at x 600, y 300.
    const float sy = H() / 600.0f;
    ui_container* c = ui_get_container(ctx, "Host game");
    c->open = 1;
    ui_bring_to_front(ctx, c);
    c->rect = {static_cast<int>((W() - 360 * sy) / 2), static_cast<int>(150 * sy), static_cast<int>(360 * sy),
               static_cast<int>(255 * sy)};
    if (!ui_begin_window(ctx, "Host game", c->rect, UI_OPT_NO_RESIZE | UI_OPT_NO_CLOSE | UI_OPT_HOLD_FOCUS))
        return;
    const int widths[2] = {static_cast<int>(0.4f * c->rect.w), -1};
    ui_layout_row(ctx, 2, widths, 0);
    ui_label(ctx, "Map");
    std::string map = form.maps.empty() ? "(no maps)" : form.maps[static_cast<size_t>(form.map)];
    // Shows the file name without its folders. Without a slash `find_last_of` gives `npos`, and
    // adding 1 wraps to 0, which keeps the whole text.
    map = map.substr(map.find_last_of('/') + 1);
    // The check for an empty list also keeps the modulo below from dividing by zero.
    if ((ui_button(ctx, map.c_str(), 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) && !form.maps.empty())
        form.map = (form.map + 1) % static_cast<int>(form.maps.size());
    ui_label(ctx, "Game mode");
    if (ui_button(ctx, form.mode == 0 ? "Capture the flag" : "Territory control", 0, UI_OPT_ALIGN_CENTER) &
        UI_RES_SUBMIT)
        form.mode = 1 - form.mode;
    ui_label(ctx, "Bots");
    ui_slider(ctx, &form.bots, 0, HOST_GAME_MAX_BOTS, 1, "%.0f");
    ui_label(ctx, "Bot skill");
    static const char* const skill_labels[3] = {"Easy", "Normal", "Hard"};
    if (ui_button(ctx, skill_labels[form.bot_skill], 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        form.bot_skill = (form.bot_skill + 1) % 3;
    ui_label(ctx, "Name");
    ui_textbox(ctx, form.name, sizeof form.name);
    ui_label(ctx, "Open to the local network");
    ui_checkbox(ctx, "", &form.lan);
    if (!form.error.empty()) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, 0);
        ctx.style.colors[UI_COLOR_TEXT] = {255, 80, 80, 255};
        ui_label(ctx, form.error.c_str());
        ctx.style.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
    }
    const int buttons[2] = {static_cast<int>(0.5f * c->rect.w - 2 * ctx.style.padding), -1};
    ui_layout_row(ctx, 2, buttons, 0);
    // Start needs at least one map, which `start_hosting` relies on when it indexes the list.
    if ((ui_button(ctx, "Start", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT) && !form.maps.empty())
        form.start = true;
    if (ui_button(ctx, "Cancel", 0, UI_OPT_ALIGN_CENTER) & UI_RES_SUBMIT)
        form.open = false;
    ui_end_window(ctx);
}

void start_hosting() {
    // Cleared before anything can fail, so a failed attempt is not repeated every frame.
    form.start = false;
    host_game_options o;
    o.map = form.maps[static_cast<size_t>(form.map)];
    o.mode = form.mode;
    // The slider holds a float; adding a half rounds to the nearest count, so 2.99 becomes 3 and
    // not 2.
    o.bots = static_cast<int>(form.bots + 0.5f);
    o.bot_skill = form.bot_skill;
    o.name = form.name;
    o.lan = form.lan != 0;
    std::string address, error;
    if (!host_game_start(o, address, error)) {
        log_error("Could not host a game: %s", error.c_str());
        // The window is still open here, so the reason appears in it on the next frame.
        form.error = error;
        return;
    }
    form.open = false;
    if (!game_join(address.c_str(), form.name)) {
        // The server is already running at this point and has to be stopped when its own player
        // cannot join.
        host_game_stop();
        form.error = "the hosted game did not answer";
        return;
    }
    menus_joined(address.c_str(), form.name);
}

}  // namespace

void menus_favourites_init() {
    add_failed = false;
    form.open = false;
    favourites_refresh();
}

void menus_favourites_render(ui_context* ctx_pointer, float, float) {
    ui_context& ctx = *ctx_pointer;
    // Done before the frame starts, ahead of the label's counts and the walk over the lists.
    favourites_poll();
    menus_begin_frame(ctx);
    char label[64];
    snprintf(label, sizeof label, "%i + %i recent", static_cast<int>(favourites().favourites.size()),
             static_cast<int>(favourites().recent.size()));
    if (menus_begin_common(ctx, &hud_menus.favourites, label, false)) {
        address_row(ctx);
        server_panel(ctx);
        menus_end_common(ctx, false);
    }
    host_window(ctx);
    menus_disconnect_notice(ctx);
    menus_finish_frame(ctx, menus_serverlist_icon);
    // Tested after the frame is finished, since finishing it can already have led to another
    // screen.
    if (form.start && screens.current == &hud_menus.favourites)
        start_hosting();
}
