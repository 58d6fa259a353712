#include "game/screen.h"

#include "base/config.h"
#include "game/controls.h"
#include "media/font.h"
#include "media/ui.h"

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

namespace {
// What is active before start-up has chosen a screen: nothing to draw, no one to tell.
hud no_screen;
}  // namespace

hud* hud_current = &no_screen;
hud* hud_leave_target = nullptr;

void hud_change(hud* h) {
    if (!h)
        return;
    for (const key_binding& b : config_key_bindings())
        if (b.toggle)
            key_held[b.id] = 0;
    hud_current = h;
    if (h->ctx)
        ui_init(*h->ctx, ui_text_width, ui_text_height);
    if (h->init)
        h->init();
}
