// The menus' platform half: news pictures become textures, and "Apply changes" reaches the
// window (size, full screen, swap interval, multisampling for new windows), the sound and
// the models' meshes.
#include "platform/menus_gl.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "base/config.h"
#include "media/model.h"
#include "media/sound.h"
#include "media/texture.h"
#include "platform/window.h"
#include "ui/menus.h"
#include "ui/serverlist.h"

namespace {

void upload_news_image(news_entry& e) {
    if (e.image.pixels.empty() || e.image.width <= 0 || e.image.height <= 0)
        return;
    // The record takes the pixels back and drops them once the driver has its copy.
    std::vector<uint32_t> pixels = std::move(e.image.pixels);
    texture_create(e.image, e.image.width, e.image.height, std::move(pixels));
    texture_filter_linear(e.image.id);
}

void apply_settings() {
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    window_apply_swap_interval(settings.vsync);
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!settings.fullscreen || !mode) {
        const int x = mode ? (mode->width - settings.xres) / 2 : 0;
        const int y = mode ? (mode->height - settings.yres) / 2 : 0;
        window_set_monitor(nullptr, x, y, settings.xres, settings.yres, GLFW_DONT_CARE);
    } else {
        window_set_monitor(monitor, 0, 0, settings.xres, settings.yres, mode->refreshRate);
    }
    sound_set_volume(settings.volume);
}

void screen_size(int* width, int* height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode) {
        *width = mode->width;
        *height = mode->height;
    }
}

void quit() {
    window_request_close();
}

}  // namespace

void menus_gl_install() {
    menus_set_backend({upload_news_image, apply_settings, kv6_release_all_meshes, screen_size, quit});
}
