// Textures, the pure half: the catalogue table, the palette, the procedural images, PNG
// decoding and the resampling that makes an image acceptable to the driver. Nothing here
// touches OpenGL; texture_gl.cpp does the uploads.
#include "media/texture.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/file.h"
#include "base/log.h"

// The catalogue below stores pointers to members of this object, so the records have to stay in
// place for the whole run.
texture_set textures;

namespace {

// Holds the defaults of texture_driver (1024, no npot) until texture_set_driver replaces them. The
// two-argument texture_resize_pow2 reads it at each call.
texture_driver driver_caps;

// Each row ties a record to its file and its filtering choice. Row order is load order, so moving
// a row changes when that file is loaded.
const texture_catalogue_entry catalogue[] = {
    {&textures.splash, "png/splash.png", false},
    {&textures.health, "png/health.png", false},
    {&textures.block, "png/block.png", false},
    {&textures.grenade, "png/grenade.png", false},
    {&textures.ammo_semi, "png/semiammo.png", false},
    {&textures.ammo_smg, "png/smgammo.png", false},
    {&textures.ammo_shotgun, "png/shotgunammo.png", false},
    {&textures.zoom_semi, "png/semi.png", false},
    {&textures.zoom_smg, "png/smg.png", false},
    {&textures.zoom_shotgun, "png/shotgun.png", false},
    {&textures.white, "png/white.png", false},
    {&textures.target, "png/target.png", false},
    {&textures.indicator, "png/indicator.png", false},
    {&textures.player, "png/player.png", false},
    {&textures.medical, "png/medical.png", false},
    {&textures.intel, "png/intel.png", false},
    {&textures.command, "png/command.png", false},
    {&textures.tracer, "png/tracer.png", false},
    {&textures.ui_wait, "png/ui/wait.png", true},
    {&textures.ui_join, "png/ui/join.png", false},
    {&textures.ui_reload, "png/ui/reload.png", false},
    {&textures.ui_bg, "png/ui/bg.png", false},
    {&textures.ui_input, "png/ui/input.png", false},
    {&textures.ui_box_empty, "png/ui/box_empty.png", false},
    {&textures.ui_box_check, "png/ui/box_check.png", false},
    {&textures.ui_collapsed, "png/ui/collapsed.png", false},
    {&textures.ui_expanded, "png/ui/expanded.png", false},
    {&textures.ui_flags, "png/ui/flags.png", true},
    {&textures.ui_alert, "png/ui/alert.png", true},
};

// Base components of each hue on a 0..31 scale: grey, red, orange, yellow, green, cyan,
// blue, magenta.
const uint8_t hue_base[8][3] = {
    {15, 15, 15}, {31, 0, 0}, {31, 15, 0}, {31, 31, 0}, {0, 31, 0}, {0, 31, 31}, {0, 0, 31}, {31, 0, 31},
};

// Vectors throw on allocation failure; the program's convention is the fatal message naming
// the function that asked, so the caller's name and line travel in.
std::vector<uint32_t> alloc_pixels(size_t count, const char* function, int line) {
    try {
        // The count is in pixels, not bytes. The zero fill is transparent black, which the palette
        // image relies on for the gaps between its cells.
        return std::vector<uint32_t>(count, 0u);
    } catch (const std::bad_alloc&) {
        fatal_alloc(function, line);
    }
}

// Gives the smallest power of two not below n, so 300 gives 512, 256 stays 256, and anything up to
// 1 gives 1. The 64-bit type leaves room for 2^31, the result for the largest signed 32-bit side.
int64_t next_pow2(int64_t n) {
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The level must lie in 0..255, since a larger one would spill into the neighbouring channel.
uint32_t grey(int level) {
    uint32_t l = static_cast<uint32_t>(level);
    return l | (l << 8) | (l << 16) | 0xFF000000u;
}

}  // namespace

void texture_set_driver(const texture_driver& driver) {
    driver_caps = driver;
}

const texture_driver& texture_get_driver() {
    return driver_caps;
}

std::span<const texture_catalogue_entry> texture_catalogue() {
    // The span views a static array, so it stays valid for the whole run.
    return catalogue;
}

uint32_t texture_block_color(int shade, int hue) {
    // 0 cannot be mistaken for a palette colour, because every hue has at least one non-zero base
    // component and that component never falls below 15.
    if (shade < 0 || shade > 7 || hue < 0 || hue > 7)
        return 0;
    uint32_t packed = 0;
    for (int c = 0; c < 3; c++) {
        int k = hue_base[hue][c];
        int v;
        // A present component climbs in steps of 2 * (k + 1): for k = 31, shade 0 gives 31 and
        // shade 3 gives 223. An absent one stays 0 through shade 3, then lightens towards white,
        // from 31 at shade 4 to 223 at shade 7.
        if (k > 0)
            v = k + 2 * shade * (k + 1);
        else
            v = shade < 4 ? 0 : 64 * shade - 225;
        // Only the light half can pass 255: k = 31 at shade 4 gives 287 and is cut to 255. Below
        // shade 4 the largest value is 223, so no clamp is needed.
        if (shade >= 4)
            v = std::min(v, 255);
        packed |= static_cast<uint32_t>(v) << (8 * c);
    }
    return packed;
}

std::vector<uint32_t> texture_palette_image() {
    std::vector<uint32_t> image = alloc_pixels(TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE, "texture_init", __LINE__);
    for (int hue = 0; hue < 8; hue++)
        for (int shade = 0; shade < 8; shade++) {
            // texture_block_color leaves the top byte 0, so opacity is added here.
            uint32_t colour = texture_block_color(shade, hue) | 0xFF000000u;
            // Filling 6 of the 8 pixels each way leaves a two-pixel gap to the right and below.
            // The cell for hue 2, shade 3 starts at row 16, column 24.
            for (int y = 0; y < 6; y++)
                for (int x = 0; x < 6; x++)
                    image[(hue * 8 + y) * TEXTURE_PALETTE_SIZE + shade * 8 + x] = colour;
        }
    return image;
}

std::vector<uint32_t> texture_gradient_image() {
    std::vector<uint32_t> image = alloc_pixels(TEXTURE_GRADIENT_SIZE * TEXTURE_GRADIENT_SIZE, "texture_init", __LINE__);
    for (int r = 0; r < TEXTURE_GRADIENT_SIZE; r++)
        for (int q = 0; q < TEXTURE_GRADIENT_SIZE; q++) {
            // The centre is texel (256, 256). The squared distance peaks at 131072 in the corner
            // (0, 0), well within int.
            float d = std::sqrt(static_cast<float>((r - 256) * (r - 256) + (q - 256) * (q - 256)));
            // Scaled so that 256 pixels maps to 255: a distance of 128 gives 127.5, stored as grey
            // 127. The comparison below keeps corner distances, up to about 362, from overflowing
            // a channel.
            float v = d * 255.0f / 256.0f;
            image[r * TEXTURE_GRADIENT_SIZE + q] = v < 255.0f ? grey(static_cast<int>(v)) : 0xFFFFFFFFu;
        }
    return image;
}

unsigned texture_decode_png_memory(texture& t, const unsigned char* data, size_t size) {
    unsigned char* rgba = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32(&rgba, &w, &h, data, size);
    // The record keeps signed sides; an image beyond that range cannot be uploaded anyway.
    if (!error && (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu))
        error = 92;  // the decoder's own "integer overflow due to too many pixels"
    if (error) {
        // The pointer is still null if the decoder failed before allocating, and free accepts
        // that.
        free(rgba);
        return error;
    }
    size_t count = static_cast<size_t>(w) * h;
    // The resize comes before any other change to the record. If it throws bad_alloc the vector
    // keeps its old contents, and the sides are set only after the copy, so size and pixels change
    // together.
    try {
        t.pixels.resize(count);
    } catch (const std::bad_alloc&) {
        free(rgba);
        return 83;  // the decoder's own "memory allocation failed" code
    }
    // The decoder writes bytes in the order R, G, B, A, which is already the layout of the pixel
    // words, so no swizzling is needed.
    memcpy(t.pixels.data(), rgba, count * 4);
    free(rgba);
    t.width = static_cast<int32_t>(w);
    t.height = static_cast<int32_t>(h);
    return 0;
}

bool texture_decode_png(texture& t, const char* path) {
    size_t size = 0;
    char* data = file_load(path, &size);
    unsigned error = texture_decode_png_memory(t, reinterpret_cast<const unsigned char*>(data), size);
    // The record holds its own copy of the decoded pixels, so the file buffer can go on both the
    // success and the failure path.
    free(data);
    if (error) {
        log_warn("Could not load texture (%u): %s, in '%s'", error, lodepng_error_text(error), path);
        return false;
    }
    return true;
}

void texture_resize_pow2(texture& t, int requested, int driver_max_size, bool has_npot_extension) {
    // 64-bit sides keep the product w * h from overflowing for any pair of signed 32-bit values.
    int64_t w = t.width, h = t.height;
    // A record whose pixels do not cover its sides would be read out of bounds below.
    if (t.pixels.empty() || w <= 0 || h <= 0 || t.pixels.size() < static_cast<size_t>(w * h))
        return;
    // A request above the driver's maximum raises the limit, while a smaller one has no effect.
    int64_t limit = std::max(driver_max_size, requested);
    int64_t nw, nh;
    if (has_npot_extension) {
        if (w <= limit && h <= limit)
            return;
        nw = std::min(w, limit);
        nh = std::min(h, limit);
    } else {
        // With a limit of 1024, a 300 x 200 image becomes 512 x 256, and a side of 1500 is first
        // raised to 2048 and then cut to 1024. Each side is treated alone, so the aspect ratio may
        // change.
        nw = std::min(next_pow2(w), limit);
        nh = std::min(next_pow2(h), limit);
    }
    if (nw <= 0 || nh <= 0 || (nw == w && nh == h))
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", t.width, t.height, static_cast<int>(nw),
             static_cast<int>(nh), static_cast<int>(limit));

    // A separate buffer is needed because the source texels are read throughout the loop. The
    // record takes it over only at the end.
    std::vector<uint32_t> out = alloc_pixels(static_cast<size_t>(nw * nh), "texture_resize_pow2", __LINE__);
    const uint32_t* src = t.pixels.data();
    const int64_t last = w * h - 1;
    // Clamping the index keeps the neighbours below and to the right from reading past the end of
    // the image. In a 2 x 2 image, the last texel (3) would otherwise ask for index 6.
    auto at = [&](int64_t i) { return src[std::min(i, last)]; };
    for (int64_t y = 0; y < nh; y++) {
        float sy = static_cast<float>(y) / static_cast<float>(nh) * static_cast<float>(h);
        int64_t iy = static_cast<int64_t>(sy);
        float fy = sy - static_cast<float>(iy);
        for (int64_t x = 0; x < nw; x++) {
            // Maps the output column back to the source. Going from 2 to 4 columns, x = 1 gives
            // 0.5, so ix is 0 and fx is 0.5, an even mix of texels 0 and 1.
            float sx = static_cast<float>(x) / static_cast<float>(nw) * static_cast<float>(w);
            int64_t ix = static_cast<int64_t>(sx);
            float fx = sx - static_cast<float>(ix);
            int64_t i = iy * w + ix;
            uint32_t p00 = at(i), p10 = at(i + 1), p01 = at(i + w), p11 = at(i + w + 1);
            uint32_t result = 0;
            // Each byte is blended separately, alpha included, so colour is not weighted by
            // opacity.
            for (int shift = 0; shift < 32; shift += 8) {
                float c00 = static_cast<float>((p00 >> shift) & 0xFF);
                float c10 = static_cast<float>((p10 >> shift) & 0xFF);
                float c01 = static_cast<float>((p01 >> shift) & 0xFF);
                float c11 = static_cast<float>((p11 >> shift) & 0xFF);
                float v = (1 - fy) * (1 - fx) * c00 + (1 - fy) * fx * c10 + fy * fx * c11 + fy * (1 - fx) * c01;
                // Float rounding could push the sum slightly outside the byte range, and the clamp
                // stops that from spilling into the next channel. The fraction is dropped, not
                // rounded.
                uint32_t c = static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
                result |= c << shift;
            }
            out[y * nw + x] = result;
        }
    }
    t.pixels = std::move(out);
    t.width = static_cast<int32_t>(nw);
    t.height = static_cast<int32_t>(nh);
}

void texture_resize_pow2(texture& t, int requested) {
    texture_resize_pow2(t, requested, driver_caps.max_size, driver_caps.npot);
}
