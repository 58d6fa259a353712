#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <lodepng.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/platform.h"
#include "game/input.h"
#include "media/font.h"

namespace {

GLFWwindow* window_handle = nullptr;

// Set from a signal handler, so nothing but a flag of this type.
volatile sig_atomic_t close_requested = 0;

void on_stop_signal(int) {
    close_requested = 1;
}

// Where the window was before it went fullscreen, so that leaving fullscreen puts it back.
struct window_rect {
    int x, y, width, height;
};
window_rect windowed_rect = {0, 0, 800, 600};

// Before any context exists the GL's limit is unknown; no driver here draws less than this.
constexpr int assumed_gl_max = 16384;

// The emblem in the sizes a window manager picks from (title bar, task switcher). A missing
// or broken picture leaves the window without an icon, nothing more.
void set_window_icon(GLFWwindow* window) {
    std::vector<std::vector<unsigned char>> pixels;
    std::vector<GLFWimage> images;
    for (int size : {16, 32, 48, 64, 128}) {
        std::string path = "icons/gravelhorn-" + std::to_string(size) + ".png";
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        if (unsigned error = lodepng::decode(rgba, w, h, path)) {
            log_warn("Window icon %s: %s", path.c_str(), lodepng_error_text(error));
            continue;
        }
        pixels.push_back(std::move(rgba));
        images.push_back({static_cast<int>(w), static_cast<int>(h), pixels.back().data()});
    }
    if (!images.empty())
        glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

void on_key(GLFWwindow*, int key, int, int action, int mods) {
    input_key_event(key, action, mods);
}

void on_char(GLFWwindow*, unsigned int codepoint) {
    input_char_event(codepoint);
}

void on_cursor(GLFWwindow*, double x, double y) {
    input_cursor_event(x, y);
}

void on_mouse_button(GLFWwindow*, int button, int action, int mods) {
    input_mouse_button_event(button, action, mods);
}

void on_scroll(GLFWwindow*, double x, double y) {
    input_scroll_event(x, y);
}

void on_framebuffer_size(GLFWwindow*, int width, int height) {
    font_cache_clear();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_apply_swap_interval(settings.vsync);
}

void on_joystick(int id, int event) {
    if (event == GLFW_CONNECTED)
        input_joystick_connected(id, glfwGetJoystickName(id));
    else if (event == GLFW_DISCONNECTED)
        input_joystick_disconnected(id, glfwGetJoystickName(id));
}

// The window library reports no connect event for a pad plugged in before it started.
void find_present_joystick() {
    int first = -1;
    for (int id = GLFW_JOYSTICK_1; id <= GLFW_JOYSTICK_LAST; id++) {
        if (!glfwJoystickPresent(id))
            continue;
        if (glfwJoystickIsGamepad(id)) {
            first = id;
            break;
        }
        if (first < 0)
            first = id;
    }
    if (first >= 0)
        input_joystick_connected(first, glfwGetJoystickName(first));
}

const GLFWvidmode* primary_mode() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    return monitor ? glfwGetVideoMode(monitor) : nullptr;
}

window_rect centred(int width, int height) {
    const GLFWvidmode* mode = primary_mode();
    if (!mode)
        return {0, 0, width, height};
    return {static_cast<int>((mode->width - width) * 0.5), static_cast<int>((mode->height - height) * 0.5), width,
            height};
}

void toggle_fullscreen() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode)
        return;
    if (settings.fullscreen) {
        const window_rect& r = windowed_rect;
        glfwSetWindowMonitor(window_handle, nullptr, r.x, r.y, r.width, r.height, GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        window_rect& r = windowed_rect;
        glfwGetWindowPos(window_handle, &r.x, &r.y);
        glfwGetWindowSize(window_handle, &r.width, &r.height);
        glfwSetWindowMonitor(window_handle, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    }
}

void framebuffer_size(int* width, int* height) {
    glfwGetFramebufferSize(window_handle, width, height);
}

bool read_framebuffer(int width, int height, unsigned char* pixels) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return glGetError() == GL_NO_ERROR;
}

// Null when the clipboard holds no text; the window library then reports a (harmless)
// error through its callback.
const char* clipboard() {
    return glfwGetClipboardString(window_handle);
}

void set_title(const char* title) {
    glfwSetWindowTitle(window_handle, title);
}

void set_cursor_captured(bool captured) {
    glfwSetInputMode(window_handle, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

bool cursor_captured() {
    return glfwGetInputMode(window_handle, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
}

void cursor_position(double* x, double* y) {
    glfwGetCursorPos(window_handle, x, y);
}

}  // namespace

void window_install_backend() {
    platform_backend b;
    b.now = glfwGetTime;
    b.set_title = set_title;
    b.clipboard = clipboard;
    b.set_cursor_captured = set_cursor_captured;
    b.cursor_captured = cursor_captured;
    b.cursor_position = cursor_position;
    b.toggle_fullscreen = toggle_fullscreen;
    b.framebuffer_size = framebuffer_size;
    b.read_framebuffer = read_framebuffer;
    platform_set_backend(b);
}

namespace {

// The largest side the GL can both draw into and read back; 0 when it does not say.
int gl_max_side() {
    GLint viewport[2] = {0, 0}, texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    int side = 0;
    for (GLint v : {viewport[0], viewport[1], texture})
        if (v > 0)
            side = side > 0 ? std::min(side, static_cast<int>(v)) : static_cast<int>(v);
    return side;
}

}  // namespace

bool window_create(const char* title, int width, int height, bool fullscreen, int multisamples) {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwSetJoystickCallback(on_joystick);
    if (multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, multisamples);
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = primary_mode();
    const int asked_width = width, asked_height = height;
    // A window larger than the screen opens at the largest size of the settings' lists that
    // fits, rather than at the screen's very edges.
    if (!fullscreen && mode)
        config_fit_window_size(&width, &height, mode->width, mode->height);
    platform_window_limits limits = {mode ? mode->width : 0, mode ? mode->height : 0, assumed_gl_max};
    bool clamped = platform_clamp_window_size(&width, &height, limits);
    clamped |= width != asked_width || height != asked_height;

    window_handle = glfwCreateWindow(width, height, title, fullscreen ? monitor : nullptr, nullptr);
    if (!window_handle)
        return false;
    glfwMakeContextCurrent(window_handle);
    // The window is still hidden: a size the GL cannot draw is corrected before anyone sees it.
    limits.gl_max = gl_max_side();
    if (platform_clamp_window_size(&width, &height, limits)) {
        clamped = true;
        glfwSetWindowSize(window_handle, width, height);
    }
    if (clamped)
        log_warn("Window size %ix%i is out of range, using %ix%i", asked_width, asked_height, width, height);
    settings.xres = width;
    settings.yres = height;

    windowed_rect = centred(width, height);
    if (!fullscreen)
        glfwSetWindowPos(window_handle, windowed_rect.x, windowed_rect.y);
    set_window_icon(window_handle);
    glfwShowWindow(window_handle);

    glfwSetFramebufferSizeCallback(window_handle, on_framebuffer_size);
    glfwSetCursorPosCallback(window_handle, on_cursor);
    glfwSetKeyCallback(window_handle, on_key);
    glfwSetMouseButtonCallback(window_handle, on_mouse_button);
    glfwSetScrollCallback(window_handle, on_scroll);
    glfwSetCharCallback(window_handle, on_char);
    if (glfwRawMouseMotionSupported())
        glfwSetInputMode(window_handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    find_present_joystick();
    return true;
}

void window_poll_gamepad(float dt) {
    if (!input.joystick_present || !glfwJoystickIsGamepad(input.joystick_id))
        return;
    GLFWgamepadstate state;
    if (!glfwGetGamepadState(input.joystick_id, &state))
        return;
    gamepad_state now;
    for (int i = 0; i < 15; i++)
        now.buttons[i] = state.buttons[i];
    for (int i = 0; i < 6; i++)
        now.axes[i] = state.axes[i];
    input_gamepad(now, dt);
}

bool window_shown() {
    return glfwGetWindowAttrib(window_handle, GLFW_VISIBLE) && !glfwGetWindowAttrib(window_handle, GLFW_ICONIFIED);
}

bool window_focused() {
    return glfwGetWindowAttrib(window_handle, GLFW_FOCUSED) != 0;
}

void window_apply_swap_interval(int vsync) {
    glfwSwapInterval(vsync > 1 ? 0 : vsync);
}

void window_swap_buffers() {
    glfwSwapBuffers(window_handle);
}

void window_set_monitor(GLFWmonitor* monitor, int x, int y, int width, int height, int refresh_rate) {
    glfwSetWindowMonitor(window_handle, monitor, x, y, width, height, refresh_rate);
}

void window_install_signal_handlers() {
    struct sigaction stop = {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    // The first signal asks for the ordinary way out; the handler then gives way to the
    // default, so a second one ends a client that is stuck on its way out.
    stop.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // Beyond a file-size limit a write then fails with EFBIG and its writer reports it,
    // instead of the whole client being killed.
    signal(SIGXFSZ, SIG_IGN);
}

bool window_should_close() {
    return close_requested || glfwWindowShouldClose(window_handle);
}

void window_request_close() {
    glfwSetWindowShouldClose(window_handle, GLFW_TRUE);
}
