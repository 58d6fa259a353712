// PNG bytes from outside (news images, damaged asset files) through the decoder and the
// resampling of both driver kinds.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "media/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (log_set_level(LOG_WARN), true);
    (void)quiet;
    texture t;
    if (texture_decode_png_memory(t, data, size) != 0) {
        if (t.width || t.height || !t.pixels.empty())
            __builtin_trap();  // a failed decode must leave the record untouched
        return 0;
    }
    if (t.pixels.size() != static_cast<size_t>(t.width) * static_cast<size_t>(t.height))
        __builtin_trap();
    // Keep the resampled images small enough for many runs per second.
    if (static_cast<size_t>(t.width) * static_cast<size_t>(t.height) > (1u << 20))
        return 0;
    texture pow2 = t;
    texture_resize_pow2(pow2, 0, 256, false);
    if (pow2.pixels.size() != static_cast<size_t>(pow2.width) * static_cast<size_t>(pow2.height) || pow2.width > 256 ||
        pow2.height > 256)
        __builtin_trap();
    texture npot = t;
    texture_resize_pow2(npot, 0, 16, true);
    if (npot.width > 16 || npot.height > 16)
        __builtin_trap();
    return 0;
}
