// Coordinates: the map's dimensions and the one rule that ties the two coordinate systems.
//
// World coordinates: x and z horizontal (0..511), y up (0..63). Map coordinates, used by the
// map store and by every position on the wire: x and y horizontal, z down from the top level
// (0..63). So map x = world x, map y = world z, map z = 63 - world y; directions turn into
// (x, -z, y) without the offset. Everything that converts between the two, or needs the
// map's size, takes it from here.
#pragma once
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
