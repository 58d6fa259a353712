// Picture generator: every picture the client loads, one function each.
// HUD icons are coloured (drawn in white); map markers and menu icons are white shapes
// because the client tints them with team or text colours.
#pragma once
#include "raster.h"

#include <string>

// HUD icons (icons.cpp).
canvas pic_health();
canvas pic_block();
canvas pic_grenade();
canvas pic_ammo_semi();
canvas pic_ammo_smg();
canvas pic_ammo_shotgun();
canvas pic_white();
canvas pic_target();
canvas pic_indicator();
// Map markers (icons.cpp).
canvas pic_player();
canvas pic_medical();
canvas pic_intel();
canvas pic_command();
canvas pic_tracer();
// Menu icons (icons.cpp).
canvas pic_ui_wait();
canvas pic_ui_join();
canvas pic_ui_reload();
canvas pic_ui_input();
canvas pic_ui_box_empty();
canvas pic_ui_box_check();
canvas pic_ui_collapsed();
canvas pic_ui_expanded();
canvas pic_ui_alert();

// Aiming-down-sights overlays (scopes.cpp). Their first and last pixel columns are opaque,
// since the HUD stretches them over the bands left and right of the picture.
canvas pic_scope_semi();
canvas pic_scope_smg();
canvas pic_scope_shotgun();

// Title picture and tiled menu background (splash.cpp).
canvas pic_splash(const font_face& title_font);
canvas pic_ui_bg();

// The country-flag sheet (flags.cpp), from a folder of 16 x 11 flag pictures.
canvas pic_flags(const std::string& flag_dir, std::string& err);
