// Coordinates: the map's dimensions and the one rule that ties the two coordinate systems.
//
// World coordinates: x and z horizontal (0..511), y up (0..63). Map coordinates, used by the
// map store and by every position on the wire: x and y horizontal, z down from the top level
// (0..63). So map x = world x, map y = world z, map z = 63 - world y; directions turn into
// (x, -z, y) without the offset. Everything that converts between the two, or needs the
// map's size, takes it from here.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr int32_t coords_size_x = 512;             // world x = map x
constexpr int32_t coords_size_z = 512;             // world z = map y
constexpr int32_t coords_height = 64;              // levels: world y, map z
constexpr int32_t coords_top = coords_height - 1;  // the highest world y, map z 0

// The height rule, the same both ways: map z = 63 - world y, world y = 63 - map z.
constexpr int32_t coords_flip_height(int32_t v) {
    return coords_top - v;
}
constexpr float coords_flip_height(float v) {
    return static_cast<float>(coords_top) - v;
}

// Cells: map (x, y, z) -> world (x, 63 - z, y), and back.
inline void coords_cell_to_world(const int32_t map[3], int32_t world[3]) {
    const int32_t x = map[0], y = map[1], z = map[2];
    world[0] = x;
    world[1] = coords_flip_height(z);
    world[2] = y;
}
inline void coords_cell_to_map(const int32_t world[3], int32_t map[3]) {
    const int32_t x = world[0], y = world[1], z = world[2];
    map[0] = x;
    map[1] = z;
    map[2] = coords_flip_height(y);
}

// Positions, the same with fractions.
inline void coords_position_to_world(const float map[3], float world[3]) {
    const float x = map[0], y = map[1], z = map[2];
    world[0] = x;
    world[1] = coords_flip_height(z);
    world[2] = y;
}
inline void coords_position_to_map(const float world[3], float map[3]) {
    const float x = world[0], y = world[1], z = world[2];
    map[0] = x;
    map[1] = z;
    map[2] = coords_flip_height(y);
}

// Directions and velocities: map (x, y, z) -> world (x, -z, y), and back.
inline void coords_vector_to_world(const float map[3], float world[3]) {
    const float x = map[0], y = map[1], z = map[2];
    world[0] = x;
    world[1] = -z;
    world[2] = y;
}
inline void coords_vector_to_map(const float world[3], float map[3]) {
    const float x = world[0], y = world[1], z = world[2];
    map[0] = x;
    map[1] = z;
    map[2] = -y;
}

// Whether `solid(x, z, y)` holds for a world cell (x, y, z) that the box [min, max] overlaps,
// faces included; cells outside the map are never asked about, and a box with a NaN corner
// touches nothing.
template <typename F>
bool coords_box_touches(const float min[3], const float max[3], F&& solid) {
    const int limits[3] = {coords_size_x, coords_height, coords_size_z};
    int from[3], to[3];
    for (int a = 0; a < 3; a++) {
        if (std::isnan(min[a]) || std::isnan(max[a]))
            return false;
        from[a] = static_cast<int>(std::clamp(std::floor(double(min[a])) - 1, 0.0, double(limits[a])));
        to[a] = static_cast<int>(std::clamp(std::ceil(double(max[a])) + 1, 0.0, double(limits[a])));
    }
    for (int x = from[0]; x < to[0]; x++) {
        if (x + 1 < min[0] || x > max[0])
            continue;
        for (int z = from[2]; z < to[2]; z++) {
            if (z + 1 < min[2] || z > max[2])
                continue;
            for (int y = from[1]; y < to[1]; y++) {
                if (y + 1 < min[1] || y > max[1])
                    continue;
                if (solid(x, z, y))
                    return true;
            }
        }
    }
    return false;
}
