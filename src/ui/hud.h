// Screens: the four `hud` records and the switch between them, which is the program's only
// game-state machine (menus versus game). Every slot may be empty; callers test first.
#pragma once
#include <cstdint>

struct ui_context;
struct texture;

struct hud {
    void (*init)() = nullptr;
    void (*render_3d)() = nullptr;
    void (*render_2d)(ui_context* ctx, float scale_x, float scale_y) = nullptr;
    void (*keyboard)(int id, int action, int ctrl, int key) = nullptr;
    void (*mouse_move)(double x, double y) = nullptr;
    void (*mouse_button)(double x, double y, int button, int released, int ctrl) = nullptr;
    void (*scroll)(double y) = nullptr;
    void (*touch)() = nullptr;
    texture* (*icon)(int id, int* square) = nullptr;
    uint8_t render_world = 0;   // the frame renders the world and the simulation runs
    uint8_t view_model = 0;     // draw the local player's first-person model
    ui_context* ctx = nullptr;  // the menu screens' UI context; none in game
};

extern hud hud_game;
extern hud hud_serverlist;
extern hud hud_settings;
extern hud hud_controls;
extern hud hud_favourites;
extern hud* hud_current;

// Allocates the menu screens' UI contexts (start-up).
void hud_init_contexts();
// Makes `h` the active screen: clears toggled bindings, resets the screen's UI context and
// calls its `init` slot.
void hud_change(hud* h);
