#include "hud.h"

#include "config.h"
#include "font.h"
#include "input.h"
#include "session.h"
#include "ui.h"

// In-game screen: input handlers here; the overlay and tools fill the other slots.
hud hud_game = {
    .init = input_game_init,
    .render_3d = nullptr,
    .render_2d = nullptr,
    .keyboard = input_game_keyboard,
    .mouse_move = input_game_mouse_move,
    .mouse_button = input_game_mouse_button,
    .scroll = input_game_scroll,
    .touch = nullptr,
    .icon = nullptr,
    .render_world = 1,
    .view_model = 0,
    .ctx = nullptr,
};

// Entering the server list leaves the game. (The browser's requests join here.)
hud hud_serverlist = {.init = session_leave};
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
