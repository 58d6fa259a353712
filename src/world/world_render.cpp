#include "world/world_render.h"

#include <algorithm>

#include "base/matrix.h"
#include "world/coords.h"

std::vector<world_render_entry> world_render_visible_chunks(float camera_x, float camera_z,
                                                            int (*top)(int chunk_x, int chunk_z)) {
    const int reach = static_cast<int>((ENV_RENDER_DISTANCE + 15) / 16 + 1);
    const float limit = (ENV_RENDER_DISTANCE + 22.624f) * (ENV_RENDER_DISTANCE + 22.624f);
    std::vector<world_render_entry> kept;
    for (int j = -reach; j <= 31 + reach; j++) {
        for (int i = -reach; i <= 31 + reach; i++) {
            float cx = (i + 0.5f) * 16, cz = (j + 0.5f) * 16;
            float dx = cx - camera_x, dz = cz - camera_z;
            if (dx * dx + dz * dz > limit)
                continue;
            int home_x = ((i % 32) + 32) % 32, home_z = ((j % 32) + 32) % 32;
            if (!frustum_box_visible(cx, 0, cz, 8, static_cast<float>(top(home_x, home_z))))
                continue;
            kept.push_back({home_x, home_z, i < 0 ? -1 : (i > 31 ? 1 : 0), j < 0 ? -1 : (j > 31 ? 1 : 0)});
        }
    }
    // Nearest first, by the distance to the chunk's centre in its home cell. (Comparing
    // truncated differences would not be a strict ordering; plain comparison sorts the same
    // apart from near ties.)
    auto home_distance = [&](const world_render_entry& e) {
        float dx = 16.0f * e.chunk_x + 8 - camera_x, dz = 16.0f * e.chunk_z + 8 - camera_z;
        return dx * dx + dz * dz;
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const world_render_entry& a, const world_render_entry& b) {
        return home_distance(a) < home_distance(b);
    });
    return kept;
}

namespace {

// The box [low, high] is outside the frustum when one plane has all eight corners behind it.
bool box_in_frustum(const float low[3], const float high[3]) {
    for (const auto& plane : matrices.frustum) {
        bool any_in_front = false;
        for (int i = 0; i < 8 && !any_in_front; i++) {
            const float px = (i & 1) ? high[0] : low[0];
            const float py = (i & 2) ? high[1] : low[1];
            const float pz = (i & 4) ? high[2] : low[2];
            if (plane[0] * px + plane[1] * py + plane[2] * pz + plane[3] > 0)
                any_in_front = true;
        }
        if (!any_in_front)
            return false;
    }
    return true;
}

}  // namespace

void world_render_chunk_runs(const mesher_face_groups& groups, int offset_x, int offset_z, float camera_x,
                             float camera_y, float camera_z, std::vector<world_render_run>& out,
                             const world_render_horizon* horizon) {
    const float shift[3] = {static_cast<float>(coords_size_x * offset_x), 0,
                            static_cast<float>(coords_size_z * offset_z)};
    const float eye[3] = {camera_x, camera_y, camera_z};
    constexpr int32_t per_direction = mesher_group_count / 6;
    const size_t first_run = out.size();
    uint32_t first_quad = 0;
    for (int32_t g = 0; g < mesher_group_count; g++) {
        const mesher_face_group& group = groups.group[g];
        const uint32_t group_first = first_quad;
        first_quad += group.quad_count;
        if (!group.quad_count)
            continue;
        const int32_t direction = mesher_group_directions[g / per_direction];
        const int axis = direction / 2;
        const bool positive = direction & 1;
        // Every face of the group lies in a plane across `axis` between low and high; a face
        // towards +axis is seen only from beyond its plane, one towards -axis from before it.
        const float low = group.low[axis] + shift[axis], high = group.high[axis] + shift[axis];
        if (positive ? !(eye[axis] > low) : !(eye[axis] < high))
            continue;
        float box_low[3], box_high[3];
        for (int a = 0; a < 3; a++) {
            box_low[a] = group.low[a] + shift[a];
            box_high[a] = group.high[a] + shift[a];
        }
        if (!box_in_frustum(box_low, box_high))
            continue;
        if (horizon && world_render_horizon_hides(*horizon, box_low, box_high))
            continue;
        if (out.size() > first_run && out.back().first_quad + out.back().quad_count == group_first)
            out.back().quad_count += group.quad_count;
        else
            out.push_back({group_first, group.quad_count});
    }
}
