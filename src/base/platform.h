// What the window layer provides to the core, behind one slot table: the clock, the window
// title, the clipboard, cursor capture and position, the fullscreen toggle and the
// framebuffer. The platform (window.cpp) installs its backend at start-up; tests install
// their own. Every wrapper does something harmless when its slot is empty, so the core runs
// without a window. Main thread only.
// Also the pure rules for the window size asked for by config.ini.
#pragma once

struct platform_backend {
    // Seconds since the window library started.
    double (*now)() = nullptr;
    void (*set_title)(const char* title) = nullptr;
    // The clipboard's text, or null when it holds none (empty, or not text).
    const char* (*clipboard)() = nullptr;
    void (*set_cursor_captured)(bool captured) = nullptr;
    bool (*cursor_captured)() = nullptr;
    // The cursor in window pixels (while captured: the unbounded virtual position).
    void (*cursor_position)(double* x, double* y) = nullptr;
    void (*toggle_fullscreen)() = nullptr;
    void (*framebuffer_size)(int* width, int* height) = nullptr;
    // Reads width x height RGBA pixels, bottom row first, into `pixels`.
    bool (*read_framebuffer)(int width, int height, unsigned char* pixels) = nullptr;
};

void platform_set_backend(const platform_backend& backend);

// 0 without a clock.
double platform_now();
void platform_set_title(const char* title);
// "" when there is no clipboard text.
const char* platform_clipboard();
void platform_set_cursor_captured(bool captured);
// Without a window the cursor counts as captured, so nothing tries to capture it again.
bool platform_cursor_captured();
// (0, 0) without a window.
void platform_cursor_position(double* x, double* y);
void platform_toggle_fullscreen();
// False (and the sizes untouched) without a framebuffer.
bool platform_framebuffer_size(int* width, int* height);
bool platform_read_framebuffer(int width, int height, unsigned char* pixels);

// A window size from config.ini made usable: each side within 1..limit, where the limit is
// the smaller of what the screen shows and what the GL can draw (0 or less: no limit of that
// kind). True when the size had to change.
struct platform_window_limits {
    int screen_width, screen_height;
    int gl_max;  // the largest viewport/texture side
};
bool platform_clamp_window_size(int* width, int* height, const platform_window_limits& limits);
