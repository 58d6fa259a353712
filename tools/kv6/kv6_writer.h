// Voxel grid and KV6 writer for the model generator: a dense grid the model builders paint
// into, and the encoder that turns it into a KV6 file (surface voxels only, visible-face bits
// and the nearest entry of the client's normal table).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Cell value meaning "no voxel"; any other value is a colour 0xRRGGBB. Pure black (0) is the
// team colour the client substitutes when drawing.
constexpr int32_t VOX_EMPTY = -1;

// Design space: x to the model's left, y forward, h upward from the bottom (0 = lowest layer).
// The file's z axis runs the other way (0 at the top); the writer converts.
struct vox_grid {
    int xs = 0, ys = 0, hs = 0;
    // Pivot as the client reports it: x, y, and the vertical pivot measured from the bottom.
    float px = 0, py = 0, ph = 0;
    std::vector<int32_t> cells;
};

vox_grid vox_make(int xs, int ys, int hs, float px, float py, float ph);
bool vox_inside(const vox_grid& g, int x, int y, int h);
int32_t vox_get(const vox_grid& g, int x, int y, int h);         // VOX_EMPTY outside the grid
void vox_set(vox_grid& g, int x, int y, int h, int32_t colour);  // ignored outside the grid

// The client's 256-entry normal table, in file axes (x, y, z down).
struct vox_vec {
    double x, y, z;
};
vox_vec vox_normal_entry(int index);
// Index of the table entry closest in direction to `n` (need not be normalised).
int vox_normal_nearest(vox_vec n);

// Encodes the grid as a KV6 file image.
std::vector<uint8_t> vox_encode_kv6(const vox_grid& g);
bool vox_write_kv6(const vox_grid& g, const std::string& path);
