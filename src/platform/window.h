// The window and its input callbacks (window library glue), the platform backend that
// serves the core, and the gamepad poll. Main thread only.
#pragma once

struct GLFWmonitor;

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
void window_swap_buffers();
// The window on `monitor` (fullscreen) or, for none, windowed at (x, y): glfwSetWindowMonitor.
void window_set_monitor(GLFWmonitor* monitor, int x, int y, int width, int height, int refresh_rate);
// Whether the window is on screen (mapped and not minimised) and whether it has the focus.
bool window_shown();
bool window_focused();
// SIGTERM and SIGINT close the client as its window's close button does (the main loop ends,
// the exit handler leaves the server); SIGXFSZ is ignored so that writes beyond a file-size
// limit fail and are reported. Installed first thing at start-up.
void window_install_signal_handlers();
// Names the window's clock, title, clipboard, cursor and framebuffer services as the core's
// platform backend (start-up, right after window_create).
void window_install_backend();
// True once the window was asked to close or a stop signal arrived.
bool window_should_close();
// Ends the main loop the ordinary way, as the window's close button does.
void window_request_close();
