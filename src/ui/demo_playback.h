// The demo playback screen: the recorded world through the spectator cameras, the HUD of
// the watched player, the kill feed and chat as they happened, and a time bar at the bottom.
// Space pauses (and frees the pointer, so the time bar can be clicked), 1-6 choose the
// speed, + and - step it, the arrows seek 10 s, F1 overview, F2 the watched player's eyes,
// F3 the free camera, F4 orbit, the mouse buttons switch players, Escape goes back to the
// Demos list. What the keys and the bar decide is ui/demo_view's; this module applies it to
// the playback (game/demo.h) and the camera. Main thread only.
#pragma once
#include <string>

#include "game/screen.h"

// One record owned by this module for the program's lifetime.
extern hud demo_playback_screen;

// Opens `path` and switches to the playback screen, watching the recording player. A game
// that is running is left first (a player who picks a demo has chosen to stop playing).
// False with the reason in `error`; the screen stays as it was.
bool demo_playback_start(const char* path, std::string& error);
// Once a frame, `real_seconds` after the last: advances the playback while its screen is
// the active one.
void demo_playback_frame(double real_seconds);
// Ends playback and goes back to the Demos list.
void demo_playback_leave();
