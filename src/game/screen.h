// Screens: the `hud` record, the active one and the switch between them, which is the
// program's only game-state machine (menus versus game). The in-game screen is this layer's
// own; the menu screens are the ui layer's (ui/hud.h), which also names at start-up the one
// the game leaves to. Every slot may be empty; callers test first.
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

// The in-game screen and which screen is active, one record owned by this module for the
// program's lifetime (the menu screens are ui/hud.h's).
struct screen_set {
    hud game;
    hud* current = nullptr;  // never null: an empty screen (screen.cpp) until start-up chooses one
    // Where a game ends up when it is left (the quit prompt, a lost connection): the server
    // list, named by hud_install. Leaving does nothing while it is not named.
    hud* leave_target = nullptr;
};
extern screen_set screens;

// Makes `h` the active screen: clears toggled bindings, resets the screen's UI context and
// calls its `init` slot. Nothing for null.
void hud_change(hud* h);
