/*
 * Creates the GLFW window with its OpenGL context and connects it to the input code in both
 * directions. GLFW callbacks forward keys, text, mouse and scroll events to the input functions,
 * while the input_platform table lets that code call back for fullscreen, clipboard, cursor and
 * screenshots. The window handle, the settings and the joystick state are shared globals that the
 * callbacks keep up to date. GLFW must be initialised before window_create, and the remaining
 * functions mostly rely on the window it makes.
 */
#include "window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "config.h"
#include "font.h"
#include "input.h"
#include "log.h"

GLFWwindow* window_handle = nullptr;

namespace {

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
    // Cached text is dropped on every size change, before the viewport and the settings take the
    // new size in pixels.
    font_cache_clear();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    window_apply_swap_interval(settings.vsync);
}

void on_joystick(int id, int event) {
    if (event == GLFW_CONNECTED) {
        joystick_present = 1;
        joystick_id = id;
        // GLFW may return null for the name, which must not reach a %s.
        log_info("Joystick detected: %s", glfwGetJoystickName(id) ? glfwGetJoystickName(id) : "");
    } else if (event == GLFW_DISCONNECTED) {
        joystick_present = 0;
        const char* name = glfwGetJoystickName(joystick_id);
        log_info("Joystick removed: %s", name ? name : "");
    }
}

void toggle_fullscreen() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    // Without a monitor or its video mode there is no size to switch to, so window and setting
    // both stay as they are.
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode)
        return;
    if (settings.fullscreen) {
        // Returns to a centred 800 x 600 window: on a 1920 x 1080 screen its corner lands at 560,
        // 240.
        glfwSetWindowMonitor(window_handle, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2, 800, 600,
                             GLFW_DONT_CARE);
        settings.fullscreen = 0;
    } else {
        glfwSetWindowMonitor(window_handle, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        settings.fullscreen = 1;
    }
}

bool read_framebuffer(int width, int height, unsigned char* pixels) {
    // Rows are packed without padding, so `pixels` needs width x height x 4 bytes. OpenGL delivers
    // the bottom row first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return glGetError() == GL_NO_ERROR;
}

const char* clipboard() {
    return glfwGetClipboardString(window_handle);
}

void set_cursor_captured(bool captured) {
    // The disabled mode hides the cursor and lets it move without limit, as mouse look needs;
    // cursor_captured reads the same mode back.
    glfwSetInputMode(window_handle, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

bool cursor_captured() {
    return glfwGetInputMode(window_handle, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
}

void cursor_position(double* x, double* y) {
    glfwGetCursorPos(window_handle, x, y);
}

}  // namespace

bool window_create(const char* title, int width, int height, bool fullscreen, int multisamples) {
    // Hints affect only windows created after them. The window starts hidden so that it can be
    // centred before it is seen.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Version 1.1 is a minimum; GLFW may hand back a newer compatible context.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwSetJoystickCallback(on_joystick);
    if (multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, multisamples);
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_FALSE);

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    // Passing a monitor makes the window fullscreen, null makes it an ordinary one. On failure the
    // handle stays null and no callbacks or hooks are installed, except the joystick callback set
    // above.
    window_handle = glfwCreateWindow(width, height, title, fullscreen ? monitor : nullptr, nullptr);
    if (!window_handle)
        return false;
    if (const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr)
        glfwSetWindowPos(window_handle, static_cast<int>((mode->width - width) * 0.5),
                         static_cast<int>((mode->height - height) * 0.5));
    glfwShowWindow(window_handle);
    // The size callback makes OpenGL calls and sets the swap interval, both of which need a
    // current context, so this comes before the callbacks are registered.
    glfwMakeContextCurrent(window_handle);

    glfwSetFramebufferSizeCallback(window_handle, on_framebuffer_size);
    glfwSetCursorPosCallback(window_handle, on_cursor);
    glfwSetKeyCallback(window_handle, on_key);
    glfwSetMouseButtonCallback(window_handle, on_mouse_button);
    glfwSetScrollCallback(window_handle, on_scroll);
    glfwSetCharCallback(window_handle, on_char);
    // Raw motion skips the desktop's pointer acceleration and takes effect only while the cursor
    // is disabled.
    if (glfwRawMouseMotionSupported())
        glfwSetInputMode(window_handle, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
    window_install_hooks();
    return true;
}

void window_install_hooks() {
    // Once these are set, the input code can reach the window without including GLFW itself.
    input_platform.toggle_fullscreen = toggle_fullscreen;
    input_platform.read_framebuffer = read_framebuffer;
    input_platform.clipboard = clipboard;
    input_platform.set_cursor_captured = set_cursor_captured;
    input_platform.cursor_captured = cursor_captured;
    input_platform.cursor_position = cursor_position;
}

void window_set_title(const char* title) {
    glfwSetWindowTitle(window_handle, title);
}

double window_time() {
    return glfwGetTime();
}

void window_poll_gamepad() {
    // A joystick without a gamepad mapping is ignored, as its buttons and axes have no standard
    // layout.
    if (!joystick_present || !glfwJoystickIsGamepad(joystick_id))
        return;
    GLFWgamepadstate state;
    if (!glfwGetGamepadState(joystick_id, &state))
        return;
    gamepad_state now;
    // GLFW's gamepad state has 15 buttons and 6 axes; the loops copy them in GLFW's order.
    for (int i = 0; i < 15; i++)
        now.buttons[i] = state.buttons[i];
    for (int i = 0; i < 6; i++)
        now.axes[i] = state.axes[i];
    input_gamepad(now);
}

void window_apply_swap_interval(int vsync) {
    // Settings 0 and 1 pass through as they are, while a value above 1, such as 2, turns waiting
    // for the screen off. Needs a current context.
    glfwSwapInterval(vsync > 1 ? 0 : vsync);
}
