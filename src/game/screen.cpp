#include "game/screen.h"

#include "base/config.h"
#include "game/controls.h"
#include "media/font.h"
#include "media/ui.h"

namespace {
// What is active before start-up has chosen a screen: nothing to draw, no one to tell.
hud no_screen;
}  // namespace

// In-game screen: input handlers here; the overlay and tools fill the other slots.
screen_set screens = {.game = {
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
}, .current = &no_screen};

void hud_change(hud* h) {
    if (!h)
        return;
    for (const key_binding& b : config_key_bindings())
        if (b.toggle)
            config.key_held[b.id] = 0;
    screens.current = h;
    if (h->ctx)
        ui_init(*h->ctx, ui_text_width, ui_text_height);
    if (h->init)
        h->init();
}
