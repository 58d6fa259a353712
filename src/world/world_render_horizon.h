// What the nearer terrain hides from one eye, worked out on the processor so that hidden face
// groups are never sent to the driver (a software rasteriser pays for every quad it is sent,
// covered or not).
//
// The map is mostly a height field: the columns are solid from the bottom up to some height.
// Seen from the eye, every such solid column stops all rays that pass it below a certain
// slope (rise over horizontal distance). The horizon keeps, per direction around the eye and
// per distance, the steepest slope below which the columns within that distance stop every
// ray: a box farther away whose every point lies below it is hidden. Only columns solid
// through count, and a direction is credited to a column only where the column covers it
// whole, so nothing that could show a pixel is ever left out. The horizon does not depend
// on where the eye looks, only on where it is and on the terrain, so it is rebuilt only when
// either changes.
//
// Plain logic, no OpenGL; the world pass (world_render_gl.cpp) builds it from the chunks'
// ground heights. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

constexpr int32_t world_render_horizon_bins = 2048;  // directions around the eye
constexpr int32_t world_render_horizon_rings = 128;  // distances 1, 2, ... 128

struct world_render_horizon {
    bool built = false;
    float eye[3] = {};
    // [ring k][bin]: every ray from the eye in that direction with a slope below this is
    // stopped by solid columns lying wholly within horizontal distance k + 1.
    std::vector<float> slope;
};

// Builds the horizon from the eye at (x, y, z) (world coordinates) over the columns within
// `reach` (at most world_render_horizon_rings). `ground(x, z)` is the height up to which the
// world column (x, z) is solid from the bottom, as it is drawn; 0 where nothing is drawn
// there. Columns are asked for in unwrapped coordinates around the eye; the caller wraps.
void world_render_horizon_build(world_render_horizon& h, float x, float y, float z, int32_t reach,
                                const std::function<int32_t(int32_t x, int32_t z)>& ground);

// Whether every point of the box [low, high] (world x, height, z) is hidden from the eye by
// the columns nearer than the box. False whenever in doubt: an eye inside the box's
// footprint, a horizon not built.
bool world_render_horizon_hides(const world_render_horizon& h, const float low[3], const float high[3]);
