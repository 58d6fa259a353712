// KV6 encoder for the model generator. Only voxels with at least one open face are stored,
// as the format expects: a column's hidden interior is implied between a voxel whose bottom
// face is covered and the next stored voxel below it.
#include "kv6_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

vox_grid vox_make(int xs, int ys, int hs, float px, float py, float ph) {
    vox_grid g;
    g.xs = xs;
    g.ys = ys;
    g.hs = hs;
    g.px = px;
    g.py = py;
    g.ph = ph;
    g.cells.assign(static_cast<size_t>(xs) * ys * hs, VOX_EMPTY);
    return g;
}

bool vox_inside(const vox_grid& g, int x, int y, int h) {
    return x >= 0 && y >= 0 && h >= 0 && x < g.xs && y < g.ys && h < g.hs;
}

static size_t vox_index(const vox_grid& g, int x, int y, int h) {
    return (static_cast<size_t>(x) * g.ys + y) * g.hs + h;
}

int32_t vox_get(const vox_grid& g, int x, int y, int h) {
    return vox_inside(g, x, y, h) ? g.cells[vox_index(g, x, y, h)] : VOX_EMPTY;
}

void vox_set(vox_grid& g, int x, int y, int h, int32_t colour) {
    if (vox_inside(g, x, y, h))
        g.cells[vox_index(g, x, y, h)] = colour;
}

vox_vec vox_normal_entry(int index) {
    if (index >= 255)
        return {0, 0, 1};
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    double z = (2.0 * index - 254.0) / 255.0;
    double r = std::sqrt(1.0 - z * z);
    return {r * std::cos(index * golden), r * std::sin(index * golden), z};
}

int vox_normal_nearest(vox_vec n) {
    int best = 255;
    double best_dot = -1e30;
    for (int i = 0; i < 256; i++) {
        vox_vec e = vox_normal_entry(i);
        double d = e.x * n.x + e.y * n.y + e.z * n.z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

static bool vox_solid(const vox_grid& g, int x, int y, int h) {
    return vox_get(g, x, y, h) != VOX_EMPTY;
}

static uint8_t vox_faces(const vox_grid& g, int x, int y, int h) {
    uint8_t bits = 0;
    if (!vox_solid(g, x - 1, y, h))
        bits |= 0x01;
    if (!vox_solid(g, x + 1, y, h))
        bits |= 0x02;
    if (!vox_solid(g, x, y - 1, h))
        bits |= 0x04;
    if (!vox_solid(g, x, y + 1, h))
        bits |= 0x08;
    if (!vox_solid(g, x, y, h + 1))
        bits |= 0x10;
    if (!vox_solid(g, x, y, h - 1))
        bits |= 0x20;
    return bits;
}

// Outward surface direction in file axes: the open space around the voxel, weighted by
// closeness, points away from the surface and gives smooth shading over curves and edges.
// Where it disagrees with the voxel's own open faces (inside creases, or thin parts that
// open space surrounds evenly) the open faces decide; a lone voxel points up.
static vox_vec vox_surface_normal(const vox_grid& g, int x, int y, int h, uint8_t faces) {
    vox_vec open{0, 0, 0};
    if (faces & 0x01)
        open.x -= 1;
    if (faces & 0x02)
        open.x += 1;
    if (faces & 0x04)
        open.y -= 1;
    if (faces & 0x08)
        open.y += 1;
    if (faces & 0x10)
        open.z -= 1;
    if (faces & 0x20)
        open.z += 1;
    vox_vec n{0, 0, 0};
    for (int dx = -2; dx <= 2; dx++)
        for (int dy = -2; dy <= 2; dy++)
            for (int dh = -2; dh <= 2; dh++) {
                int d2 = dx * dx + dy * dy + dh * dh;
                if (d2 == 0 || d2 > 5 || vox_solid(g, x + dx, y + dy, h + dh))
                    continue;
                double w = 1.0 / d2;
                n.x += dx * w;
                n.y += dy * w;
                n.z -= dh * w;
            }
    double n_len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    double open_len = std::sqrt(open.x * open.x + open.y * open.y + open.z * open.z);
    if (open_len == 0)
        return n_len > 0.2 ? n : vox_vec{0, 0, -1};
    double agree = (n.x * open.x + n.y * open.y + n.z * open.z) / (n_len * open_len + 1e-12);
    return n_len > 0.2 && agree > 0.3 ? n : open;
}

static void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

static void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

static void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

std::vector<uint8_t> vox_encode_kv6(const vox_grid& g) {
    std::vector<uint8_t> voxels;
    std::vector<uint32_t> per_x(g.xs, 0);
    std::vector<uint16_t> per_column(static_cast<size_t>(g.xs) * g.ys, 0);
    uint32_t count = 0;
    for (int x = 0; x < g.xs; x++)
        for (int y = 0; y < g.ys; y++)
            for (int z = 0; z < g.hs; z++) {  // file order: top of the column first
                int h = g.hs - 1 - z;
                int32_t c = vox_get(g, x, y, h);
                if (c == VOX_EMPTY)
                    continue;
                uint8_t faces = vox_faces(g, x, y, h);
                if (!faces)
                    continue;
                voxels.push_back(static_cast<uint8_t>(c));        // blue
                voxels.push_back(static_cast<uint8_t>(c >> 8));   // green
                voxels.push_back(static_cast<uint8_t>(c >> 16));  // red
                voxels.push_back(128);
                put_u16(voxels, static_cast<uint16_t>(z));
                voxels.push_back(faces);
                voxels.push_back(static_cast<uint8_t>(vox_normal_nearest(vox_surface_normal(g, x, y, h, faces))));
                per_x[x]++;
                per_column[static_cast<size_t>(x) * g.ys + y]++;
                count++;
            }

    std::vector<uint8_t> out{'K', 'v', 'x', 'l'};
    put_u32(out, g.xs);
    put_u32(out, g.ys);
    put_u32(out, g.hs);
    put_f32(out, g.px);
    put_f32(out, g.py);
    put_f32(out, g.hs - g.ph);  // the file measures the vertical pivot from the top
    put_u32(out, count);
    out.insert(out.end(), voxels.begin(), voxels.end());
    for (uint32_t n : per_x)
        put_u32(out, n);
    for (uint16_t n : per_column)
        put_u16(out, n);
    return out;
}

bool vox_write_kv6(const vox_grid& g, const std::string& path) {
    std::vector<uint8_t> data = vox_encode_kv6(g);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}
