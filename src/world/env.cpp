#include "world/env.h"

env_state env;

void env_set_fog(uint8_t red, uint8_t green, uint8_t blue) {
    env.fog[0] = red / 255.0f;
    env.fog[1] = green / 255.0f;
    env.fog[2] = blue / 255.0f;
}
