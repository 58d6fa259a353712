#include "ui/hud.h"

#include "base/config.h"
#include "base/platform.h"
#include "game/controls.h"
#include "media/font.h"
#include "ui/menus.h"
#include "ui/ui.h"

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

// The menu screens are built by the menus module; entering the server list leaves the game.
hud hud_serverlist = {.init = menus_serverlist_init,
                      .render_2d = menus_serverlist_render,
                      .keyboard = menus_serverlist_keyboard,
                      .icon = menus_serverlist_icon};
hud hud_settings = {.init = menus_settings_init,
                    .render_2d = menus_settings_render,
                    .keyboard = menus_settings_keyboard,
                    .icon = menus_common_icon};
hud hud_controls = {.init = menus_controls_init,
                    .render_2d = menus_controls_render,
                    .keyboard = menus_controls_keyboard,
                    .icon = menus_common_icon};
hud* hud_current = &hud_serverlist;

// The fourth is the in-game screen's, for its Escape menu.
static ui_context menu_contexts[4];

void hud_init_contexts() {
    hud_serverlist.ctx = &menu_contexts[0];
    hud_settings.ctx = &menu_contexts[1];
    hud_controls.ctx = &menu_contexts[2];
    hud_game.ctx = &menu_contexts[3];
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
