// The menu screens: the server list, the settings and the controls, as `hud` records
// (game/screen.h holds the record, the active screen and the switch).
#pragma once
#include "game/screen.h"

// One record owned by this module for the program's lifetime.
struct hud_menu_set {
    hud serverlist, settings, controls, favourites, demos;
};
extern hud_menu_set hud_menus;

// Allocates the menu screens' UI contexts (start-up).
void hud_init_contexts();
// Installs the in-game screen's input slots and names the server list as the screen a game
// is left to (start-up; tests that play or leave a game).
void hud_install();
