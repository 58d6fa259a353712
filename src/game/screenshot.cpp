#include "game/screenshot.h"

#include <lodepng.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/platform.h"
#include "game/game.h"
#include "world/world.h"

namespace {

constexpr int max_suffix = 1000;

// Anything under the name takes it; opening it to find out would wait on a named pipe.
bool file_taken(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// "x" makes the open fail when the file exists, so even a name taken between the look-up
// and the write is not replaced.
// False with errno set (a full disk, a file-size limit) on failure.
bool write_new_file(const char* path, const std::vector<unsigned char>& bytes) {
    FILE* f = fopen(path, "wbx");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int error = ok ? 0 : errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        remove(path);
        errno = error;
    }
    return ok;
}

long now_stamp() {
    return static_cast<long>(time(nullptr));
}

}  // namespace

bool screenshot_unique_path(const char* folder, long stamp, const char* extension, char* out, size_t size) {
    for (int n = 1; n <= max_suffix; n++) {
        int written = n == 1 ? snprintf(out, size, "%s/%ld.%s", folder, stamp, extension)
                             : snprintf(out, size, "%s/%ld-%d.%s", folder, stamp, n, extension);
        if (written < 0 || static_cast<size_t>(written) >= size)
            return false;
        if (!file_taken(out))
            return true;
    }
    return false;
}

void screenshot_flip_rgba(const unsigned char* pixels, int width, int height, unsigned char* out) {
    size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; y++) {
        const unsigned char* src = pixels + row * (height - 1 - y);
        unsigned char* dst = out + row * y;
        memcpy(dst, src, row);
        for (int x = 0; x < width; x++)
            dst[x * 4 + 3] = 255;
    }
}

bool screenshot_save(const unsigned char* pixels, int width, int height, long stamp, char* path, size_t size) {
    std::vector<unsigned char> flipped(static_cast<size_t>(width) * height * 4);
    screenshot_flip_rgba(pixels, width, height, flipped.data());
    // Always 8-bit RGBA, whatever the picture would compress to.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, flipped, static_cast<unsigned>(width), static_cast<unsigned>(height), state);
    if (error) {
        log_warn("Could not encode screenshot (%u): %s", error, lodepng_error_text(error));
        return false;
    }
    if (!screenshot_unique_path(paths().screenshots.c_str(), stamp, "png", path, size)) {
        log_warn("No free screenshot name for %ld", stamp);
        return false;
    }
    if (!write_new_file(path, png)) {
        log_warn("Could not write %s: %s", path, strerror(errno));
        return false;
    }
    return true;
}

void screenshot_take() {
    int w = settings.xres, h = settings.yres;
    platform_framebuffer_size(&w, &h);
    if (w <= 0 || h <= 0)
        return;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    if (!platform_read_framebuffer(w, h, pixels.data()))
        return;
    char path[PATH_MAX];
    if (screenshot_save(pixels.data(), w, h, now_stamp(), path, sizeof path))
        message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Saved screenshot as %s", path);
}

void screenshot_save_map() {
    char path[PATH_MAX];
    // The write never replaces a file: a name taken between the look-up and the write makes
    // it fail with EEXIST, and the next free name is tried.
    for (int attempt = 0; attempt < 3; attempt++) {
        if (!screenshot_unique_path(paths().maps.c_str(), now_stamp(), "vxl", path, sizeof path)) {
            log_warn("No free name for a saved map");
            return;
        }
        if (world_write_map(path) > 0) {
            message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Saved map as %s", path);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    log_warn("Could not save map as %s: %s", path, strerror(errno));
}
