/*
 * Holds the shared fog colour as fractions, converting from and to bytes.
 */
#include "world/env.h"

#include <algorithm>
#include <cmath>

env_state env;

void env_set_fog(uint8_t red, uint8_t green, uint8_t blue) {
    env.fog[0] = red / 255.0f;
    env.fog[1] = green / 255.0f;
    env.fog[2] = blue / 255.0f;
}

void env_fog_bytes(const env_state& e, uint8_t rgb[3]) {
    // Rounding matters: the default green, 0.9098 * 255 = 231.999, gives 232 where truncation
    // would give 231.
    for (int i = 0; i < 3; i++)
        rgb[i] = static_cast<uint8_t>(std::lround(std::clamp(e.fog[i] * 255.0f, 0.0f, 255.0f)));
}
