// The world pass of a frame: projection, the visible chunk meshes with their
// copies across the wrapping edges, the block-damage overlay and the falling block groups.
// The choice of what to draw is plain logic here; the drawing is in world_render_gl.cpp.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "world/env.h"
#include "world/mesher.h"
#include "world/world_render_horizon.h"

// The fog colour (also the clear colour) and its GL state live in env.h; the map-loading
// flag with the map transfer, which the server's packets drive: see map_transfer.h.

struct world_render_entry {
    int chunk_x, chunk_z;    // the chunk record, 0..31
    int offset_x, offset_z;  // -1, 0 or +1: which copy of the map beyond its edges
};

// The chunk positions to draw from the camera at (x, z), nearest first: within the render
// distance (+22.624) and inside the current frustum, with `top(chunk_x, chunk_z)` the
// height of the chunk's highest block.
std::vector<world_render_entry> world_render_visible_chunks(float camera_x, float camera_z,
                                                            int (*top)(int chunk_x, int chunk_z));

// A stretch of a chunk mesh's quads to submit.
struct world_render_run {
    uint32_t first_quad, quad_count;
};

// Of the face groups of a chunk drawn in the copy (offset_x, offset_z), those that can show
// from the camera at (x, y, z): a group is left out when every one of its faces turns its
// back to the camera (back faces are culled anyway) or when its box lies outside the current
// frustum (it would be clipped away), or, given a `horizon` built from the same eye, when
// nearer terrain hides its box. Neighbouring groups are joined into one run. Appends to
// `out`; leaves out nothing that could cover a pixel.
void world_render_chunk_runs(const mesher_face_groups& groups, int offset_x, int offset_z, float camera_x,
                             float camera_y, float camera_z, std::vector<world_render_run>& out,
                             const world_render_horizon* horizon = nullptr);

// The alpha of the damage overlay for a damage value (at most 191).
inline int world_render_damage_alpha(int damage) {
    return static_cast<int>(damage * 1.9125f);
}

// The frame's world pass (GL).
// Start-up: the world tesselator the damage overlay draws with.
void world_render_init();
// Lights the first light for a voxel model standing in the world cell: ambient and diffuse
// (s, s, s, 1) with the cell's shading s.
void world_apply_model_light(int x, int y, int z);
// The same with a shading of its own (the overlays light their models fully).
void world_set_model_light(float s);
// The lights a model drawn now is lit by, as world_apply_model_light, the fog set-up and the
// first light's direction left them (for lighting models on the processor).
struct kv6_lighting;
void world_model_lighting(kv6_lighting* out);
// The record itself, for the pass that sets the lights (the fog's spotlight) to keep it true.
kv6_lighting& world_model_lights();
void world_render_setup_projection();
void world_render_chunks();
void world_render_damage_overlay();
void world_render_falling_groups();
// Loads view x model into the model-view stage.
void matrix_upload();
