// The window and its input callbacks (window library glue), the platform backend that
// serves the core, and the gamepad poll. Main thread only.
#pragma once

struct GLFWwindow;

extern GLFWwindow* window_handle;

// Creates the window of width x height (fullscreen on the primary monitor when set) with
// the size clamped to what the screen and the GL allow (a warning names the size used, and
// `settings` gets it), centres it, shows it, makes its context current, installs the
// callbacks and the platform backend, and picks up a gamepad that is already plugged in.
// False on failure.
bool window_create(const char* title, int width, int height, bool fullscreen, int multisamples);
// Polls the gamepad and translates it (main loop, after the event poll); `dt` is the
// frame's time in seconds.
void window_poll_gamepad(float dt);
void window_apply_swap_interval(int vsync);
// Whether the window is on screen (mapped and not minimised) and whether it has the focus.
bool window_shown();
bool window_focused();
// SIGTERM and SIGINT close the client as its window's close button does (the main loop ends,
// the exit handler leaves the server); SIGXFSZ is ignored so that writes beyond a file-size
// limit fail and are reported. Installed first thing at start-up.
void window_install_signal_handlers();
// True once the window was asked to close or a stop signal arrived.
bool window_should_close();
