// The horizon of the nearer terrain: see world_render_horizon.h.
#include "world/world_render_horizon.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float no_slope = -std::numeric_limits<float>::infinity();

// A box is taken as hidden only when its steepest ray passes this far below the horizon:
// about two pixels at the usual fields of view, so that rasterising on either side of an
// exact tie never shows a pixel of a culled face.
constexpr float slope_margin = 0.003f;

// A direction (dx, dz) as a number in [0, 4) that grows with the angle: cheaper than atan2,
// and bins need only be contiguous and the same for columns and boxes.
float pseudo_angle(float dx, float dz) {
    if (dz >= 0)
        return dx >= 0 ? dz / (dx + dz) : 1 - dx / (-dx + dz);
    return dx < 0 ? 2 - dz / (-dx - dz) : 3 + dx / (dx - dz);
}

// The directions, nearest and farthest horizontal distance of the rectangle [x0, x1] x
// [z0, z1] seen from (ex, ez); false when the eye is on or inside it (every direction).
struct footprint {
    float angle_low, angle_high;  // pseudo angles, angle_high - angle_low < 2
    float near, far;
};

bool footprint_of(float ex, float ez, float x0, float x1, float z0, float z1, footprint* f) {
    constexpr float inside_margin = 0.01f;
    if (ex >= x0 - inside_margin && ex <= x1 + inside_margin && ez >= z0 - inside_margin && ez <= z1 + inside_margin)
        return false;
    const float dx0 = x0 - ex, dx1 = x1 - ex, dz0 = z0 - ez, dz1 = z1 - ez;
    float a[4] = {pseudo_angle(dx0, dz0), pseudo_angle(dx1, dz0), pseudo_angle(dx0, dz1), pseudo_angle(dx1, dz1)};
    float low = *std::min_element(a, a + 4), high = *std::max_element(a, a + 4);
    if (high - low > 2) {
        // The rectangle straddles angle 0: count the directions past it from 4 on.
        for (float& v : a)
            if (v < 2)
                v += 4;
        low = *std::min_element(a, a + 4);
        high = *std::max_element(a, a + 4);
    }
    f->angle_low = low;
    f->angle_high = high;
    const float nx = std::max({dx0, 0.0f, -dx1}), nz = std::max({dz0, 0.0f, -dz1});
    const float fx = std::max(std::fabs(dx0), std::fabs(dx1)), fz = std::max(std::fabs(dz0), std::fabs(dz1));
    f->near = std::sqrt(nx * nx + nz * nz);
    f->far = std::sqrt(fx * fx + fz * fz);
    return true;
}

constexpr float bins_per_unit = world_render_horizon_bins / 4.0f;

}  // namespace

void world_render_horizon_build(world_render_horizon& h, float x, float y, float z, int32_t reach,
                                const std::function<int32_t(int32_t x, int32_t z)>& ground) {
    constexpr int32_t bins = world_render_horizon_bins;
    h.slope.assign(static_cast<size_t>(world_render_horizon_rings) * bins, no_slope);
    h.eye[0] = x;
    h.eye[1] = y;
    h.eye[2] = z;
    h.built = true;
    reach = std::clamp(reach, 0, world_render_horizon_rings);
    const int32_t ex = static_cast<int32_t>(std::floor(x)), ez = static_cast<int32_t>(std::floor(z));
    for (int32_t cz = ez - reach; cz <= ez + reach; cz++) {
        for (int32_t cx = ex - reach; cx <= ex + reach; cx++) {
            const int32_t s = ground(cx, cz);
            if (s <= 0)
                continue;
            footprint f;
            if (!footprint_of(x, z, static_cast<float>(cx), static_cast<float>(cx + 1), static_cast<float>(cz),
                              static_cast<float>(cz + 1), &f) ||
                f.far > static_cast<float>(reach))
                continue;
            // Every ray through the footprint is, where it enters it, no higher than the top
            // when its slope is at most this (and no ray to a point of the world dips below
            // the bottom before it gets there).
            const float rise = static_cast<float>(s) - y;
            const float blocking = rise / (rise >= 0 ? f.far : f.near);
            const int32_t ring = std::max(0, static_cast<int32_t>(std::ceil(f.far)) - 1);
            float* row = h.slope.data() + static_cast<size_t>(ring) * bins;
            // Only the bins the column covers whole.
            const int32_t first = static_cast<int32_t>(std::ceil(f.angle_low * bins_per_unit));
            const int32_t last = static_cast<int32_t>(std::floor(f.angle_high * bins_per_unit)) - 1;
            for (int32_t b = first; b <= last; b++) {
                float& v = row[b & (bins - 1)];
                v = std::max(v, blocking);
            }
        }
    }
    // Ring k holds what the columns within distance k + 1 stop, all of them.
    for (int32_t k = 1; k < world_render_horizon_rings; k++) {
        const float* inner = h.slope.data() + static_cast<size_t>(k - 1) * bins;
        float* row = h.slope.data() + static_cast<size_t>(k) * bins;
        for (int32_t b = 0; b < bins; b++)
            row[b] = std::max(row[b], inner[b]);
    }
}

bool world_render_horizon_hides(const world_render_horizon& h, const float low[3], const float high[3]) {
    if (!h.built)
        return false;
    footprint f;
    if (!footprint_of(h.eye[0], h.eye[2], low[0], high[0], low[2], high[2], &f))
        return false;
    // Only columns wholly nearer than the box's nearest point, with room to spare.
    const int32_t ring = std::min(static_cast<int32_t>(std::floor(f.near - 0.01f)), world_render_horizon_rings) - 1;
    if (ring < 0)
        return false;
    const float rise = high[1] - h.eye[1];
    const float steepest = rise / (rise >= 0 ? f.near : f.far) + slope_margin;
    constexpr int32_t bins = world_render_horizon_bins;
    const float* row = h.slope.data() + static_cast<size_t>(ring) * bins;
    // Every bin the box touches, even in part.
    const int32_t first = static_cast<int32_t>(std::floor(f.angle_low * bins_per_unit));
    const int32_t last = static_cast<int32_t>(std::floor(f.angle_high * bins_per_unit));
    for (int32_t b = first; b <= last; b++)
        if (!(steepest < row[b & (bins - 1)]))
            return false;
    return true;
}
