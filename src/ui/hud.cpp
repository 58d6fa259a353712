/*
 * Ties the menus module's functions to the screen records and connects those records to the rest
 * of the game. The callbacks are set when the program starts, but each screen's `ctx` is filled in
 * only by hud_init_contexts(), which must run before a screen uses it. hud_install() then makes
 * the server list the place a game is left to.
 */
#include "ui/hud.h"

#include "game/controls.h"
#include "media/ui.h"
#include "ui/menus.h"

// The menu screens are built by the menus module; entering the server list leaves the game.
hud_menu_set hud_menus = {
    .serverlist = {.init = menus_serverlist_init,
                   .render_2d = menus_serverlist_render,
                   .keyboard = menus_serverlist_keyboard,
                   .icon = menus_serverlist_icon},
    .settings = {.init = menus_settings_init,
                 .render_2d = menus_settings_render,
                 .keyboard = menus_settings_keyboard,
                 .icon = menus_common_icon},
    .controls = {.init = menus_controls_init,
                 .render_2d = menus_controls_render,
                 .keyboard = menus_controls_keyboard,
                 .icon = menus_common_icon},
    .favourites = {
        .init = menus_favourites_init, .render_2d = menus_favourites_render, .icon = menus_serverlist_icon},
    .demos = {.init = menus_demos_init, .render_2d = menus_demos_render, .icon = menus_serverlist_icon},
};

// The last is the in-game screen's, for its Escape menu.
static ui_context menu_contexts[6];

// The contexts are static, so these pointers stay good until the program ends. A new screen needs
// its own slot and a larger array.
void hud_init_contexts() {
    hud_menus.serverlist.ctx = &menu_contexts[0];
    hud_menus.settings.ctx = &menu_contexts[1];
    hud_menus.controls.ctx = &menu_contexts[2];
    hud_menus.favourites.ctx = &menu_contexts[3];
    hud_menus.demos.ctx = &menu_contexts[4];
    screens.game.ctx = &menu_contexts[5];
}

void hud_install() {
    controls_install_screen();
    screens.leave_target = &hud_menus.serverlist;
}
