// The Demos screen, opened by the browser's "Demos" button: the recorded games in the data folder's `demos/`, newest first, with when
// each was recorded, on which server and map, and how long it is; choosing one plays it.
// A demo that is refused (cut before its map, no demo at all, of a newer version) says why
// above the list, and the list stays usable.
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/paths.h"
#include "game/screen.h"
#include "media/ui.h"
#include "ui/demo_list.h"
#include "ui/demo_playback.h"
#include "ui/hud.h"
#include "ui/menus.h"

namespace {

std::vector<demo_list_entry> demos;
std::string refused;     // the row above the list: the file and the reason
std::string chosen;      // played once the frame is over
bool rescan = false;

void scan() {
    demos = demo_list_scan(paths().demos);
}

void top_row(ui_context& ctx) {
    const int refresh = static_cast<int>(1.6f * menus_text_width("Refresh"));
    const int widths[2] = {-refresh, -1};
    ui_layout_row(ctx, 2, widths, 0);
    char count[64];
    snprintf(count, sizeof count, demos.size() == 1 ? "%i demo: click it to watch it" : "%i demos: click one to watch it",
             static_cast<int>(demos.size()));
    ui_label(ctx, demos.empty() ? "No demos yet: every game you join is recorded" : count);
    if (ui_button(ctx, "Refresh", 17, UI_OPT_ALIGN_RIGHT) & UI_RES_SUBMIT)
        rescan = true;
    if (!refused.empty()) {
        const int fill = -1;
        ui_layout_row(ctx, 1, &fill, 0);
        ctx.style.colors[UI_COLOR_TEXT] = {255, 80, 80, 255};
        ui_label(ctx, refused.c_str());
        ctx.style.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
    }
}

void demo_panel(ui_context& ctx) {
    const int fill = -1;
    ui_layout_row(ctx, 1, &fill, -1);
    ui_begin_panel(ctx, "Demos");
    const int b = menus_body_width(ctx);
    const int row[5] = {static_cast<int>(0.24f * b), static_cast<int>(0.32f * b), static_cast<int>(0.2f * b),
                        static_cast<int>(0.1f * b), -1};
    ui_layout_row(ctx, 5, row, 0);
    ctx.style.colors[UI_COLOR_TEXT] = {255, 255, 0, 255};
    for (const char* title : {"Recorded", "Server", "Map", "Length", "File"})
        ui_label(ctx, title);
    ctx.style.colors[UI_COLOR_TEXT] = {230, 230, 230, 255};
    for (const demo_list_entry& d : demos) {
        ui_push_id(ctx, d.path.c_str());
        const std::string when = demo_list_when(d), length = demo_list_length(d);
        int clicked = 0;
        clicked |= ui_button(ctx, when.c_str(), 0, UI_OPT_NO_FRAME);
        clicked |= ui_button(ctx, d.has_header ? d.server.c_str() : d.problem.c_str(), 0, UI_OPT_NO_FRAME);
        clicked |= ui_button(ctx, d.map.c_str(), 0, UI_OPT_NO_FRAME);
        clicked |= ui_button(ctx, length.c_str(), 0, UI_OPT_ALIGN_CENTER | UI_OPT_NO_FRAME);
        clicked |= ui_button(ctx, d.name.c_str(), 0, UI_OPT_NO_FRAME);
        ui_pop_id(ctx);
        if ((clicked & UI_RES_SUBMIT) && chosen.empty())
            chosen = d.path;
    }
    ui_end_panel(ctx);
}

void play_chosen() {
    const std::string path = std::move(chosen);
    chosen.clear();
    std::string error;
    if (demo_playback_start(path.c_str(), error))
        refused.clear();
    else
        menus_demos_refused(path.c_str(), error.c_str());
}

}  // namespace

void menus_demos_init() {
    chosen.clear();
    scan();
}

void menus_demos_refused(const char* path, const char* reason) {
    std::string name = path ? path : "";
    name = name.substr(name.find_last_of('/') + 1);
    refused = "Could not play " + name + ": " + (reason && *reason ? reason : "not a demo");
}

void menus_demos_render(ui_context* ctx_pointer, float, float) {
    ui_context& ctx = *ctx_pointer;
    if (rescan) {
        rescan = false;
        refused.clear();
        scan();
    }
    menus_begin_frame(ctx);
    // The count heads the list, next to Refresh.
    if (menus_begin_common(ctx, &hud_menus.demos, "Demos", false)) {
        top_row(ctx);
        demo_panel(ctx);
        menus_end_common(ctx, false);
    }
    menus_disconnect_notice(ctx);
    menus_finish_frame(ctx, menus_serverlist_icon);
    if (!chosen.empty() && screens.current == &hud_menus.demos)
        play_chosen();
}
