// The window and its input callbacks (window library glue). Main thread only.
#pragma once

struct GLFWwindow;

extern GLFWwindow* window_handle;

// Creates the window of xres x yres (fullscreen on the primary monitor when set), centres
// it, shows it, makes its context current and installs the callbacks. False on failure.
bool window_create(const char* title, int width, int height, bool fullscreen, int multisamples);
void window_install_hooks();
void window_set_title(const char* title);
double window_time();
// Polls the gamepad and translates it (main loop, after the event poll).
void window_poll_gamepad();
void window_apply_swap_interval(int vsync);
