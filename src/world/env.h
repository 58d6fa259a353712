// The world's surroundings, one owner for each: the fog colour, which the server sets with
// the map's state data and may change with its fog packet, and how far the world is drawn.
// Everything the fog means for a picture is applied by env_apply (env_gl.cpp), so a change
// to the fog stays in this module. Main thread only.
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
// The fog colour as bytes, rounded: what the colour pick takes where it hits nothing.
void env_fog_bytes(const env_state& e, uint8_t rgb[3]);

// The points of a frame where the surroundings change GL state (env_gl.cpp).
enum env_pass {
    ENV_PASS_CLEAR,        // the clear colour of a frame that shows the world
    ENV_PASS_WORLD_BEGIN,  // the world pass starts: the fading technique the settings choose
    ENV_PASS_MODELS,       // the chunk meshes are drawn: what follows fades by distance too
    ENV_PASS_WORLD_END,    // the world pass ends: back to the state the screens draw in
    ENV_PASS_POINTS,       // a voxel model's point program is bound: its colour uniform
};

// What a pass needs besides the record: the camera's ground position (the world pass fades
// around it) and the point program.
struct env_target {
    float camera_x = 0, camera_z = 0;
    unsigned program = 0;
};

void env_apply(const env_state& e, env_pass pass, const env_target& target = {});
