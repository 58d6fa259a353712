// The menu screens: the server list, the settings and the controls, as `hud` records
// (game/screen.h holds the record, the active screen and the switch).
#pragma once
#include "game/screen.h"

extern hud hud_serverlist;
extern hud hud_settings;
extern hud hud_controls;
extern hud hud_favourites;

// Allocates the menu screens' UI contexts (start-up).
void hud_init_contexts();
// Names the server list as the screen a game is left to (start-up; tests that leave a game).
void hud_install();
