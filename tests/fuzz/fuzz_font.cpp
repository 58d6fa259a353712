// Font files from a user's disk (fonts/Fixedsys.ttf and fonts/Terminal.ttf can be replaced or
// damaged): whatever font_check accepts, the rasteriser must bake, at the sizes text uses and
// into atlases that grow as the client's do, without reading outside the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/font_check.h"
#include "stb_truetype_static.h"

namespace {

constexpr int first_char = 31;
constexpr int char_count = 224;

// The client's atlas loop (font_find), with a small largest atlas so damaged metrics cannot
// make every run bake at 16384 x 16384.
void bake(const stbtt_fontinfo& info, const uint8_t* data, float size) {
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    int widest = 0;
    for (int c = first_char; c < first_char + char_count; c++) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
        widest = std::max(widest, x1 - x0);
    }
    std::vector<stbtt_bakedchar> chars(char_count);
    int width = 64, height = 64;
    for (;;) {
        // Exactly the atlas size, so a write past it is caught.
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
        int result = 0;
        if (widest + 2 <= width)
            result =
                stbtt_BakeFontBitmap(data, 0, size, pixels.data(), width, height, first_char, char_count, chars.data());
        if (result > 0 || (width >= 256 && height >= 256))
            break;
        if (width < height)
            width *= 2;
        else
            height *= 2;
    }
    float x = 0, y = 0;
    for (int i = 0; i < char_count; i++) {
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(chars.data(), width, height, i, &x, &y, &q, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (font_check(data, size, first_char, char_count))
        return 0;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, 0))
        return 0;
    bake(info, data, 12.0f);
    bake(info, data, 40.0f);
    return 0;
}
