// Icon generator: the program's emblem, a grass-topped voxel block on a dark rounded badge,
// drawn natively at every size a desktop asks for (hicolor 16 to 256) rather than scaled
// down from one picture, so the small sizes stay crisp and leave out the fine detail.
//   gravelhorn_icon <output folder>   writes gravelhorn-<size>.png for each size
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "raster.h"

namespace {

struct point {
    float x, y;
};

point mid(point a, point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

canvas emblem(int size) {
    const float s = static_cast<float>(size);
    canvas c = canvas_make(size, size);
    auto at = [s](float x, float y) { return point{x * s, y * s}; };
    auto quad = [](point a, point b, point d, point e) { return sd_polygon({a.x, a.y, b.x, b.y, d.x, d.y, e.x, e.y}); };

    // Badge: a night sky that lightens towards the horizon.
    const float edge = std::max(1.0f, s * 0.03f);
    sdf badge = sd_box(s / 2, s / 2, s / 2 - edge * 0.6f, s / 2 - edge * 0.6f, s * 0.16f);
    fill(c, badge, [s](float, float y) { return rgba_mix(rgb8(28, 38, 66), rgb8(58, 92, 128), y / s); });
    if (size >= 32)
        fill(c, sd_subtract(badge, sd_grow(badge, -edge)), rgb8(14, 18, 30, 200));

    // The block, seen from above at the usual isometric angle.
    const point top = at(0.5f, 0.16f), ul = at(0.19f, 0.335f), ur = at(0.81f, 0.335f), centre = at(0.5f, 0.51f);
    const point ll = at(0.19f, 0.70f), lr = at(0.81f, 0.70f), bottom = at(0.5f, 0.875f);
    sdf whole = sd_polygon({top.x, top.y, ur.x, ur.y, lr.x, lr.y, bottom.x, bottom.y, ll.x, ll.y, ul.x, ul.y});
    fill(c, sd_grow(whole, std::max(1.0f, s * 0.028f)), rgb8(10, 12, 16, 235));

    const rgba grass_light = rgb8(142, 214, 86), grass = rgb8(96, 176, 62), grass_dark = rgb8(62, 128, 44);
    const rgba dirt_left = rgb8(150, 100, 58), dirt_right = rgb8(112, 72, 40);
    fill(c, quad(top, ur, centre, ul), [=](float, float y) {
        return rgba_mix(grass_light, grass, (y - top.y) / (centre.y - top.y));
    });
    fill(c, quad(ul, centre, bottom, ll), dirt_left);
    fill(c, quad(centre, ur, lr, bottom), dirt_right);

    // Grass hanging over the top of the sides, ragged below on the larger sizes.
    const float band = s * 0.075f;
    auto down = [](point p, float d) { return point{p.x, p.y + d}; };
    sdf hang_left = quad(ul, centre, down(centre, band), down(ul, band));
    sdf hang_right = quad(centre, ur, down(ur, band), down(centre, band));
    if (size >= 48) {
        for (int i = 0; i < 4; i++) {
            float t = (i + 0.5f) / 4;
            point l = {ul.x + (centre.x - ul.x) * t, ul.y + (centre.y - ul.y) * t + band};
            point r = {centre.x + (ur.x - centre.x) * t, centre.y + (ur.y - centre.y) * t + band};
            float drip = band * (i % 2 ? 0.55f : 0.9f);
            hang_left = sd_union(hang_left, sd_box(l.x, l.y + drip / 2, s * 0.03f, drip / 2, s * 0.01f));
            hang_right = sd_union(hang_right, sd_box(r.x, r.y + drip / 2, s * 0.03f, drip / 2, s * 0.01f));
        }
        hang_left = sd_intersect(hang_left, whole);
        hang_right = sd_intersect(hang_right, whole);
    }
    fill(c, hang_left, grass);
    fill(c, hang_right, grass_dark);

    // The voxel grid: each face split in two by two, where there is room to see it.
    if (size >= 32) {
        const float w = std::max(0.5f, s * 0.008f);
        const rgba seam = rgb8(20, 16, 12, 90);
        fill(c, sd_segment(mid(top, ul).x, mid(top, ul).y, mid(ur, centre).x, mid(ur, centre).y, w), seam);
        fill(c, sd_segment(mid(top, ur).x, mid(top, ur).y, mid(ul, centre).x, mid(ul, centre).y, w), seam);
        fill(c, sd_segment(mid(ul, centre).x, mid(ul, centre).y, mid(ll, bottom).x, mid(ll, bottom).y, w), seam);
        fill(c, sd_segment(mid(ul, ll).x, mid(ul, ll).y, mid(centre, bottom).x, mid(centre, bottom).y, w), seam);
        fill(c, sd_segment(mid(centre, ur).x, mid(centre, ur).y, mid(bottom, lr).x, mid(bottom, lr).y, w), seam);
        fill(c, sd_segment(mid(centre, bottom).x, mid(centre, bottom).y, mid(ur, lr).x, mid(ur, lr).y, w), seam);
    }
    // Light on the two edges that face the sky, and the one edge between the sides.
    const float lw = std::max(0.5f, s * 0.012f);
    fill(c, sd_segment(ul.x, ul.y, top.x, top.y, lw), rgb8(214, 246, 170, 200));
    fill(c, sd_segment(top.x, top.y, ur.x, ur.y, lw), rgb8(214, 246, 170, 140));
    fill(c, sd_segment(centre.x, centre.y + band, bottom.x, bottom.y, lw), rgb8(40, 24, 12, 120));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string err, path = std::string(argv[1]) + "/gravelhorn-" + std::to_string(size) + ".png";
        if (!canvas_write_png(emblem(size), path, err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    return 0;
}
