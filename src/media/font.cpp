// Text, the pure half: font files, the atlas cache, measurement and the vertex layout that
// font_gl.cpp draws. Atlases become textures only through the backend hooks.
#include "media/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "base/hashmap.h"
#include "base/log.h"
#include "media/font_check.h"
#include "media/texture.h"

namespace {
int font_type = FONT_FIXEDSYS;  // see font_select
}  // namespace

void font_select(int type) {
    font_type = type;
}

int font_selected() {
    return font_type;
}

namespace {

struct font_file {
    unsigned char* data = nullptr;  // whole file, kept for the process lifetime
    bool usable = false;            // the rasteriser accepted it
};

struct font_state {
    font_file files[2];
    std::vector<int16_t> positions;
    std::vector<int16_t> texcoords;
    hashmap<font_key, font_atlas> cache;

    // At exit the GL context may already be gone, so only memory is released here.
    ~font_state() {
        hashmap_iterate(cache, [](const font_key&, font_atlas& atlas) {
            free(atlas.glyphs);
            return true;
        });
        for (font_file& f : files)
            free(f.data);
    }
};

font_state& state() {
    static font_state s;
    return s;
}

// Constant-initialised, so the platform file may install it before main runs.
const font_backend* backend = nullptr;

void load_file(font_file& f, const char* path) {
    free(f.data);
    size_t size = 0;
    f.data = reinterpret_cast<unsigned char*>(file_load(path, &size));
    // A damaged file would crash the rasteriser once text is drawn, and one it cannot read
    // would bake nothing at ever larger sizes; the font is left out instead, so its text
    // measures 0 and draws nothing.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(f.data);
    const char* problem = font_check(bytes, size, FONT_FIRST_CHAR, FONT_CHAR_COUNT);
    stbtt_fontinfo info;
    if (!problem && stbtt_InitFont(&info, bytes, 0) == 0)
        problem = "the rasteriser does not accept it";
    f.usable = problem == nullptr;
    if (problem)
        log_error("Could not read font '%s': %s", path, problem);
}

// The baker asserts when a glyph is wider than its atlas (it cannot wrap it onto a new row).
// Such an atlas could never hold every glyph, so the sizes below this width are passed over.
int widest_glyph(const unsigned char* data, float size) {
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, 0))
        return 0;
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    int widest = 0;
    for (int c = FONT_FIRST_CHAR; c < FONT_FIRST_CHAR + FONT_CHAR_COUNT; c++) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
        widest = std::max(widest, x1 - x0);
    }
    return widest;
}

bool drawable(char c) {
    signed char ch = static_cast<signed char>(c);
    return ch >= FONT_FIRST_CHAR;
}

// Pen advance over the first `length` bytes (a zero byte ends the text earlier).
float text_width(const font_atlas& atlas, const char* text, size_t length) {
    float pen = 0, widest = 0;
    for (size_t i = 0; i < length && text[i]; i++) {
        if (text[i] == '\n') {
            widest = std::max(widest, pen);
            pen = 0;
        } else if (drawable(text[i])) {
            pen += atlas.glyphs[static_cast<signed char>(text[i]) - FONT_FIRST_CHAR].xadvance;
        }
    }
    return std::max(widest, pen);
}

int16_t to_short(float v) {
    return static_cast<int16_t>(static_cast<int>(std::clamp(v, -32768.0f, 32767.0f)));
}

int menu_text_size() {
    return static_cast<int>(std::round(settings.yres / 600.0f * 16.0f));
}

}  // namespace

bool font_set_backend(const font_backend* hooks) {
    backend = hooks;
    return true;
}

void font_init(const char* fixedsys_path, const char* terminal_path) {
    font_state& s = state();
    try {
        s.positions.assign(FONT_BUFFER_VALUES, 0);
        s.texcoords.assign(FONT_BUFFER_VALUES, 0);
    } catch (const std::bad_alloc&) {
        FATAL_ALLOC("font_init");
    }
    load_file(s.files[FONT_FIXEDSYS], fixedsys_path);
    load_file(s.files[FONT_TERMINAL], terminal_path);
    font_cache_clear();
    if (!s.cache.buckets && !hashmap_init(s.cache, 8))
        FATAL_ALLOC("font_init");
}

const font_atlas* font_find(float size) {
    font_state& s = state();
    if (font_type == FONT_TERMINAL)
        size *= 1.5f;
    font_key key{font_type, size};
    if (font_atlas* found = hashmap_get(s.cache, key))
        return found;
    if (font_type != FONT_FIXEDSYS && font_type != FONT_TERMINAL)
        return nullptr;
    // A negative or undefined height makes the rasteriser write outside the atlas; a zero
    // height (a window of no height) has nothing to show either.
    if (!(size > 0) || !std::isfinite(size))
        return nullptr;
    const font_file& file = s.files[font_type];
    if (!file.usable)
        return nullptr;

    auto* glyphs = static_cast<stbtt_bakedchar*>(calloc(FONT_CHAR_COUNT, sizeof(stbtt_bakedchar)));
    if (!glyphs)
        FATAL_ALLOC("font_find");
    const int max_size = texture_get_driver().max_size;
    const int widest = widest_glyph(file.data, size);
    int width = 64, height = 64;
    unsigned char* pixels = nullptr;
    for (;;) {
        const size_t bytes = static_cast<size_t>(width) * height;
        auto* grown = static_cast<unsigned char*>(realloc(pixels, bytes));
        if (!grown)
            FATAL_ALLOC("font_find");
        pixels = grown;
        int result = 0;
        if (widest + 2 <= width)
            result = stbtt_BakeFontBitmap(file.data, 0, size, pixels, width, height, FONT_FIRST_CHAR, FONT_CHAR_COUNT,
                                          glyphs);
        else
            memset(pixels, 0, bytes);  // nothing baked: an empty atlas if this is the last try
        if (result > 0)
            break;
        // At the driver's largest square the atlas is used as far as it got.
        if (width >= max_size && height >= width)
            break;
        if (width < height)
            width *= 2;
        else
            height *= 2;
    }
    log_info("font texsize: %i:%ipx [size %f] type: %i", width, height, size, font_type);

    font_atlas atlas{glyphs, 0, width, height};
    if (backend && backend->upload)
        atlas.id = backend->upload(pixels, width, height);
    free(pixels);
    font_atlas* stored = hashmap_put(s.cache, key, atlas);
    if (!stored)
        FATAL_ALLOC("font_find");
    return stored;
}

float font_text_width(const char* text, float size) {
    const font_atlas* atlas = font_find(size);
    if (!atlas)
        return 0;
    return text_width(*atlas, text ? text : "", SIZE_MAX) + size * 0.125f;
}

void font_cache_clear() {
    hashmap_iterate(state().cache, [](const font_key&, font_atlas& atlas) {
        if (atlas.id && backend && backend->release)
            backend->release(atlas.id);
        free(atlas.glyphs);
        return true;
    });
}

uint32_t font_cache_count() {
    return state().cache.count;
}

uint32_t font_cache_buckets() {
    return state().cache.bucket_count;
}

int font_build_vertices(const font_atlas& atlas, const char* text, float x, float y_top, float size,
                        std::span<int16_t> positions, std::span<int16_t> texcoords) {
    if (!text)
        return 0;
    const size_t capacity = std::min(positions.size(), texcoords.size()) / 12;
    size_t glyphs = 0;
    float pen_x = x;
    float pen_y = size * 0.75f;  // baseline below the top, measured downward
    for (const char* c = text; *c; c++) {
        if (*c == '\n') {
            pen_x = x;
            pen_y += size;
            continue;
        }
        if (!drawable(*c))
            continue;
        if (glyphs == capacity)
            break;
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(atlas.glyphs, atlas.width, atlas.height, static_cast<signed char>(*c) - FONT_FIRST_CHAR,
                           &pen_x, &pen_y, &q, 1);
        const int16_t left = to_short(q.x0), right = to_short(q.x1);
        const int16_t top = to_short(y_top - q.y0), bottom = to_short(y_top - q.y1);
        const float one = FONT_TEXCOORD_ONE;
        const int16_t s0 = to_short(q.s0 * one), s1 = to_short(q.s1 * one);
        const int16_t t0 = to_short(q.t0 * one), t1 = to_short(q.t1 * one);
        const int16_t pos[12] = {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top};
        const int16_t tex[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        std::copy(pos, pos + 12, positions.begin() + static_cast<ptrdiff_t>(glyphs * 12));
        std::copy(tex, tex + 12, texcoords.begin() + static_cast<ptrdiff_t>(glyphs * 12));
        glyphs++;
    }
    return static_cast<int>(glyphs * 6);
}

font_mesh font_layout(const char* text, float x, float y_top, float size) {
    font_state& s = state();
    const font_atlas* atlas = font_find(size);
    if (!atlas)
        return {nullptr, nullptr, nullptr, 0};
    int count = font_build_vertices(*atlas, text, x, y_top, size, s.positions, s.texcoords);
    return {atlas, s.positions.data(), s.texcoords.data(), count};
}

int ui_text_height(const void*) {
    return menu_text_size();
}

int ui_text_width(const void*, const char* text, int length) {
    const float size = static_cast<float>(menu_text_size());
    const font_atlas* atlas = font_find(size);
    if (!atlas || !text)
        return 0;
    size_t n = length > 0 ? static_cast<size_t>(length) : SIZE_MAX;
    return static_cast<int>(std::ceil(text_width(*atlas, text, n) + size * 0.125f));
}
