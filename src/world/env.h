// The world's surroundings, one owner for each: the fog colour, which the server sets with
// the map's state data and may change with its fog packet, and how far the world is drawn.
// Main thread only.
#pragma once
#include <cstdint>

// Fixed: the servers' visibility rules assume it, so it is no setting.
constexpr float ENV_RENDER_DISTANCE = 128.0f;

struct env_state {
    float fog[3] = {0.5f, 0.9098f, 1.0f};  // red, green, blue in 0..1; the sky until a server says
};

extern env_state env;

// The server's fog colour bytes.
void env_set_fog(uint8_t red, uint8_t green, uint8_t blue);
