// Picture generator: the title picture (a floating voxel island under a sky with the
// game's name in block letters) and the tiled menu background (a voxel landscape seen from
// above). Both come from fixed seeds, so every build draws the same pictures.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

struct voxel {
    int i, j, k;
    rgba col;
};

// Edge length of a cube in pixels: its top is a 2b x b diamond, its sides b tall.
const int cube = 6;

// Draws one cube whose top corner is at (ox, oy): top face lit, left side in half shade,
// right side in full shade, with a light rim along the top face's two far edges.
void draw_cube(canvas& c, int ox, int oy, rgba col) {
    const float b = cube;
    for (int py = 0; py < 2 * cube; py++)
        for (int px = -cube; px < cube; px++) {
            float ax = std::fabs(px + 0.5f), fy = py + 0.5f;
            if (fy < ax / 2 || fy >= 2 * b - ax / 2)
                continue;
            rgba face;
            if (fy < b - ax / 2) {
                bool rim = fy < ax / 2 + 1.0f;
                face = rgba_scale(col, rim ? 1.12f : 1.0f);
            } else {
                bool bottom = fy >= 2 * b - ax / 2 - 1.0f;
                face = rgba_scale(col, (px < 0 ? 0.78f : 0.6f) * (bottom ? 0.9f : 1.0f));
            }
            canvas_blend(c, ox + px, oy + py, face);
        }
}

float fbm(float x, float y, int seed) {
    return value_noise(x, y, seed, 0) * 0.6f + value_noise(x * 2, y * 2, seed + 1, 0) * 0.3f +
           value_noise(x * 4, y * 4, seed + 2, 0) * 0.1f;
}

rgba jitter(rgba c, int i, int j, int k, float amount) {
    return rgba_scale(c, 1.0f + (hash2(i * 31 + k, j, 7) - 0.5f) * 2 * amount);
}

// Terrain colours by height.
const rgba sand = rgb8(214, 196, 140), grass = rgb8(96, 168, 64), dirt = rgb8(134, 96, 60),
           gravel = rgb8(138, 132, 124), stone = rgb8(104, 100, 98), snow = rgb8(236, 240, 246),
           water = rgb8(52, 118, 196, 170), trunk = rgb8(112, 76, 42), leaves = rgb8(46, 128, 52);

const int island = 34, water_level = 5;

int island_height(int i, int j) {
    // Rolling ground, a sharp horn towards the back left and a lake dip at the front right.
    float h = 5.5f + fbm(i / 7.0f, j / 7.0f, 11) * 6.0f;
    float dx = i - 9.5f, dy = j - 12.5f, d = std::sqrt(dx * dx + dy * dy);
    float horn = std::max(0.0f, 1.0f - d / 11.0f);
    h += 25.0f * std::pow(horn, 1.7f) * (0.85f + 0.3f * fbm(i / 3.0f, j / 3.0f, 5));
    float lx = i - 25.0f, ly = j - 22.0f;
    h -= 6.0f * std::max(0.0f, 1.0f - std::sqrt(lx * lx + ly * ly) / 7.5f);
    // Round the island's outline a little so it does not read as a plain square.
    float ex = std::max(0.0f, std::fabs(i - 16.5f) - 13.0f), ey = std::max(0.0f, std::fabs(j - 16.5f) - 13.0f);
    h -= (ex + ey) * 1.5f;
    return std::clamp(static_cast<int>(h), 1, 40);
}

rgba surface_colour(int h, int depth, bool near_water) {
    if (h > 23)
        return depth < 2 ? snow : stone;
    if (h > 14)
        return depth == 0 ? gravel : stone;
    if (near_water && h <= water_level + 1)
        return depth < 2 ? sand : dirt;
    if (depth == 0)
        return grass;
    return depth < 4 ? dirt : stone;
}

void sky(canvas& c) {
    for (int y = 0; y < c.h; y++) {
        float t = std::clamp(y / 300.0f, 0.0f, 1.0f);
        rgba col = rgba_mix(rgb8(28, 70, 150), rgb8(160, 208, 236), t * t * (3 - 2 * t));
        for (int x = 0; x < c.w; x++)
            canvas_at(c, x, y) = col;
    }
    // Blocky clouds: stacks of rounded slabs.
    struct cloud {
        float x, y, s;
    };
    for (cloud cl : {cloud{60, 120, 1.0f}, cloud{420, 95, 1.2f}, cloud{300, 160, 0.7f}, cloud{150, 200, 0.6f}}) {
        sdf shape = sd_union(sd_box(cl.x, cl.y, 34 * cl.s, 7 * cl.s, 3 * cl.s),
                             sd_box(cl.x - 6 * cl.s, cl.y - 9 * cl.s, 18 * cl.s, 7 * cl.s, 3 * cl.s));
        fill(c, sd_grow(shape, 1), rgb8(255, 255, 255, 60));
        fill(c, shape, [&](float, float y) {
            return rgba_mix(rgb8(255, 255, 255, 235), rgb8(214, 226, 240, 235),
                            std::clamp((y - cl.y + 10 * cl.s) / (18 * cl.s), 0.0f, 1.0f));
        });
    }
}

void landscape(canvas& c, int ox, int oy) {
    std::vector<voxel> vox;
    int heights[island][island];
    for (int i = 0; i < island; i++)
        for (int j = 0; j < island; j++)
            heights[i][j] = island_height(i, j);
    for (int i = 0; i < island; i++)
        for (int j = 0; j < island; j++) {
            int h = heights[i][j];
            bool near_water = false;
            for (int di = -2; di <= 2; di++)
                for (int dj = -2; dj <= 2; dj++) {
                    int a = i + di, b = j + dj;
                    if (a >= 0 && b >= 0 && a < island && b < island && heights[a][b] < water_level)
                        near_water = true;
                }
            for (int k = 0; k < h; k++)
                vox.push_back({i, j, k, jitter(surface_colour(h, h - 1 - k, near_water), i, j, k, 0.05f)});
            for (int k = h; k < water_level; k++)
                vox.push_back({i, j, k, water});
        }
    // A few trees on open grass.
    for (auto [ti, tj] : {std::pair{20, 8}, {27, 12}, {15, 26}, {22, 29}, {30, 27}, {6, 27}, {24, 17}}) {
        int h = heights[ti][tj];
        if (h <= water_level + 1 || h > 14)
            continue;
        vox.push_back({ti, tj, h, trunk});
        vox.push_back({ti, tj, h + 1, trunk});
        for (int di = -1; di <= 1; di++)
            for (int dj = -1; dj <= 1; dj++)
                vox.push_back({ti + di, tj + dj, h + 2, jitter(leaves, ti + di, tj + dj, h + 2, 0.08f)});
        vox.push_back({ti, tj, h + 3, jitter(leaves, ti, tj, h + 3, 0.08f)});
    }
    // Back to front, bottom to top: for unit cubes this ordering never lets a farther cube
    // cover a nearer one.
    std::stable_sort(vox.begin(), vox.end(), [](const voxel& a, const voxel& b) {
        return std::tuple(a.i + a.j, a.k) < std::tuple(b.i + b.j, b.k);
    });
    for (const voxel& v : vox)
        draw_cube(c, ox + (v.i - v.j) * cube, oy + (v.i + v.j) * cube / 2 - v.k * cube, v.col);
}

// The name in block letters: the outline font is rasterised small, thresholded, and every
// set pixel becomes a bevelled block; a dark extrusion gives the letters depth.
void title(canvas& c, const font_face& font, const std::string& text, int cx, int top) {
    canvas m = text_mask(font, text, 21);
    const int px = 4, depth = 3;
    auto on = [&](int x, int y) { return canvas_get(m, x, y).a >= 0.5f; };
    int x_min = m.w, x_max = 0, y_min = m.h, y_max = 0;
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            if (on(x, y)) {
                x_min = std::min(x_min, x);
                x_max = std::max(x_max, x);
                y_min = std::min(y_min, y);
                y_max = std::max(y_max, y);
            }
    if (x_min > x_max)
        return;
    int ox = cx - (x_max - x_min + 1) * px / 2 - x_min * px, oy = top - y_min * px;
    // Dark border and extrusion first, then the faces.
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) {
            if (!on(x, y))
                continue;
            for (int d = depth; d >= 0; d--)
                fill(c, sd_box(ox + x * px + px / 2.0f + d, oy + y * px + px / 2.0f + d, px / 2.0f + 2, px / 2.0f + 2),
                     d == 0 ? rgb8(20, 16, 14) : rgb8(40 + 8 * d, 30 + 6 * d, 24 + 4 * d));
        }
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) {
            if (!on(x, y))
                continue;
            // Gravel-gold face, lighter at the top of each letter.
            float t = std::clamp(static_cast<float>(y - y_min) / (y_max - y_min + 1), 0.0f, 1.0f);
            rgba face = jitter(rgba_mix(rgb8(255, 226, 120), rgb8(214, 120, 40), t), x, y, 0, 0.04f);
            int bx = ox + x * px, by = oy + y * px;
            for (int v = 0; v < px; v++)
                for (int u = 0; u < px; u++) {
                    float k = 1.0f;
                    if ((v == 0 && !on(x, y - 1)) || (u == 0 && !on(x - 1, y)))
                        k = 1.2f;
                    else if ((v == px - 1 && !on(x, y + 1)) || (u == px - 1 && !on(x + 1, y)))
                        k = 0.75f;
                    canvas_set(c, bx + u, by + v, rgba_scale(face, k));
                }
        }
}

}  // namespace

canvas pic_splash(const font_face& title_font) {
    canvas c = canvas_make(512, 384);
    sky(c);
    landscape(c, 256, 166);
    title(c, title_font, "Gravelhorn", 256, 18);
    return c;
}

canvas pic_ui_bg() {
    // 32 x 32 blocks of 16 pixels; every noise octave wraps within the tile so the picture
    // repeats without a seam.
    const int n = 512, cell = 16, cells = n / cell;
    auto height = [&](int i, int j) {
        float x = static_cast<float>(i), y = static_cast<float>(j);
        float h = value_noise(x / 8, y / 8, 3, 4) * 0.6f + value_noise(x / 4, y / 4, 4, 8) * 0.3f +
                  value_noise(x / 2, y / 2, 5, 16) * 0.1f;
        return static_cast<int>(h * 12);
    };
    // Muted: the menus draw panels and text over it, at half brightness.
    auto colour = [](int h) {
        rgba c;
        if (h <= 2)
            c = rgb8(58, 92, 140);
        else if (h == 3)
            c = rgb8(170, 160, 120);
        else if (h <= 6)
            c = rgb8(80, 130, 62);
        else if (h <= 8)
            c = rgb8(120, 116, 108);
        else
            c = rgb8(196, 200, 206);
        return rgba_mix(c, rgb8(92, 96, 100), 0.45f);
    };
    canvas c = canvas_make(n, n);
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            int h = height(i, j);
            int hl = height((i + cells - 1) % cells, j), hu = height(i, (j + cells - 1) % cells);
            rgba base = jitter(colour(h), i, j, h, 0.06f);
            for (int y = 0; y < cell; y++)
                for (int x = 0; x < cell; x++) {
                    float k = 1.0f;
                    if (x == 0 || y == 0)
                        k = 1.15f;
                    else if (x == cell - 1 || y == cell - 1)
                        k = 0.8f;
                    // Shadow from a taller block to the upper left.
                    if ((hl > h && x < 4) || (hu > h && y < 4))
                        k *= 0.8f;
                    k *= 1.0f + (hash2(i * cell + x, j * cell + y, 9) - 0.5f) * 0.06f;
                    canvas_at(c, i * cell + x, j * cell + y) = rgba_scale(base, k);
                }
        }
    return c;
}
