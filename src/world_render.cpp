#include "world_render.h"

#include <algorithm>

#include "matrix.h"


std::vector<world_render_entry> world_render_visible_chunks(float camera_x, float camera_z,
                                                            int (*top)(int chunk_x, int chunk_z)) {
    const int reach = static_cast<int>((WORLD_RENDER_DISTANCE + 15) / 16 + 1);
    const float limit = (WORLD_RENDER_DISTANCE + 22.624f) * (WORLD_RENDER_DISTANCE + 22.624f);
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
