/*
 * Forwards the core's calls to function pointers held in one shared backend table, and falls back
 * to a neutral result where a slot is null. The slots start out null, so calls made before
 * platform_set_backend are valid. The window size clamp at the end uses no backend and depends on
 * its arguments alone.
 */
#include "base/platform.h"

#include <algorithm>
#include <climits>

namespace {

platform_backend backend;

int side_limit(int screen, int gl_max) {
    int limit = INT_MAX;
    if (screen > 0)
        limit = std::min(limit, screen);
    if (gl_max > 0)
        limit = std::min(limit, gl_max);
    return limit;
}

}  // namespace

void platform_set_backend(const platform_backend& b) {
    // The whole table is replaced, so a slot left null in `b` also clears one installed earlier.
    backend = b;
}

double platform_now() {
    return backend.now ? backend.now() : 0.0;
}

void platform_set_title(const char* title) {
    if (backend.set_title && title)
        backend.set_title(title);
}

const char* platform_clipboard() {
    const char* text = backend.clipboard ? backend.clipboard() : nullptr;
    return text ? text : "";
}

void platform_set_cursor_captured(bool captured) {
    if (backend.set_cursor_captured)
        backend.set_cursor_captured(captured);
}

bool platform_cursor_captured() {
    return backend.cursor_captured ? backend.cursor_captured() : true;
}

void platform_cursor_position(double* x, double* y) {
    *x = 0;
    *y = 0;
    if (backend.cursor_position)
        backend.cursor_position(x, y);
}

void platform_toggle_fullscreen() {
    if (backend.toggle_fullscreen)
        backend.toggle_fullscreen();
}

bool platform_framebuffer_size(int* width, int* height) {
    if (!backend.framebuffer_size)
        return false;
    backend.framebuffer_size(width, height);
    return true;
}

bool platform_read_framebuffer(int width, int height, unsigned char* pixels) {
    return backend.read_framebuffer && backend.read_framebuffer(width, height, pixels);
}

bool platform_clamp_window_size(int* width, int* height, const platform_window_limits& limits) {
    // side_limit counts only positive limits, so it is at least 1, as std::clamp needs. With a
    // screen width of 1920 and gl_max 16384, a width of 5000 becomes 1920 and 0 becomes 1.
    int w = std::clamp(*width, 1, side_limit(limits.screen_width, limits.gl_max));
    int h = std::clamp(*height, 1, side_limit(limits.screen_height, limits.gl_max));
    bool changed = w != *width || h != *height;
    *width = w;
    *height = h;
    return changed;
}
