#include "hud.h"

#include "config.h"
#include "font.h"
#include "game.h"
#include "controls.h"
#include "network.h"
#include "serverlist.h"
#include "platform.h"
#include "ui.h"
#include "version.h"

// In-game screen: input handlers here; the overlay and tools fill the other slots.
hud hud_game = {
    .init = controls_game_init,
    .render_3d = nullptr,
    .render_2d = nullptr,
    .keyboard = controls_game_keyboard,
    .mouse_move = controls_game_mouse_move,
    .mouse_button = controls_game_mouse_button,
    .scroll = controls_game_scroll,
    .touch = nullptr,
    .icon = nullptr,
    .render_world = 1,
    .view_model = 0,
    .ctx = nullptr,
};

// Entering the server list leaves the game: the connection ends, the title loses the
// server's name and the cursor is free for the menus. (The browser's requests join here.)
static void hud_serverlist_init() {
    network_disconnect();
    platform_set_title("Gravelhorn " GRAVELHORN_VERSION);
    if (platform_cursor_captured())
        platform_set_cursor_captured(false);
    serverlist_refresh();
}

// The browser screen: its requests advance once per frame (the menus draw what they bring).
static void hud_serverlist_render(ui_context*, float, float) {
    serverlist_poll();
}

hud hud_serverlist = {.init = hud_serverlist_init, .render_2d = hud_serverlist_render};
hud hud_settings = {};
hud hud_controls = {};
hud* hud_current = &hud_serverlist;

static ui_context menu_contexts[3];

void hud_init_contexts() {
    hud_serverlist.ctx = &menu_contexts[0];
    hud_settings.ctx = &menu_contexts[1];
    hud_controls.ctx = &menu_contexts[2];
}

void hud_change(hud* h) {
    for (const key_binding& b : config_key_bindings())
        if (b.toggle)
            key_held[b.id] = 0;
    hud_current = h;
    if (h->ctx)
        ui_init(*h->ctx, ui_text_width, ui_text_height);
    if (h->init)
        h->init();
}
