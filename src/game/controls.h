// The in-game screen's controls: what the binding ids mean in play (tools, weapons, block
// colours, chat typing, the quit prompt, the team and weapon menus, volume, the camera keys
// while viewing a map), mouse look and scroll-wheel tool cycling. These are the `screens.game`
// slots; their state is `input` (input.h). Main thread only.
#pragma once
#include <cstdint>

// Tab completion of the chat input's last word; null when no candidate.
extern const char* (*controls_chat_complete)(const char* word);

// The join request for `team` and `weapon`, as the team and weapon menus send it.
void controls_send_join(uint8_t team, uint8_t weapon);

// Entering the game: chat closed, no quit prompt, the cursor captured.
// Fills the in-game screen's input slots (init, keys, mouse, scroll); the rest stays.
void controls_install_screen();
void controls_game_init();
void controls_game_keyboard(int id, int action, int ctrl, int key);
void controls_game_mouse_move(double x, double y);
void controls_game_scroll(double y);
// Mouse buttons in game. In the spectator cameras they choose whom to watch: left the
// previous player, right the next, middle (orbit only) the nearest.
void controls_game_mouse_button(double x, double y, int button, int released, int ctrl);

// Mouse look takes its next step from where the pointer is now; called whenever the cursor
// is captured, so the first motion after that turns the view only by itself.
void controls_capture_cursor();
