#include "game/screen.h"

#include "base/config.h"
#include "media/font.h"
#include "media/ui.h"

namespace {
// What is active before start-up has chosen a screen: nothing to draw, no one to tell.
hud no_screen;
}  // namespace

// The in-game screen's slots are filled at start-up by those who own them: its input by
// controls_install_screen, its 2D pass by the overlay.
screen_set screens = {.game = {.render_world = 1}, .current = &no_screen};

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
