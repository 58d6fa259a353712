// Picture generator: the three aiming-down-sights overlays. Each is drawn full window
// height, centred, with its edge columns stretched sideways, so the surround reaches the
// picture's left and right edges fully opaque.
#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace {

float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Opaque dark housing with a soft-edged circular window of radius r around the centre.
void lens_window(canvas& c, float r, float vignette) {
    float cx = c.w / 2.0f, cy = c.h / 2.0f;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            float a = std::max(smoothstep(r * (1 - vignette), r, d), std::clamp(d - r + 0.5f, 0.0f, 1.0f));
            canvas_at(c, x, y) = rgba_alpha(rgb8(8, 8, 9), a);
        }
}

}  // namespace

canvas pic_scope_semi() {
    // Rifle telescope: round field of view, duplex reticle with thin centre lines, thick
    // posts towards the edge and range dots.
    const int n = 1024;
    const float cx = n / 2.0f, r = 480;
    canvas c = canvas_make(n, n);
    lens_window(c, r, 0.12f);
    fill(c, sd_ring(cx, cx, r + 6, 6), rgb8(45, 45, 48));
    fill(c, sd_ring(cx, cx, r + 1, 1.2f), rgb8(120, 120, 125, 200));
    rgba line = rgb8(5, 5, 5, 240);
    sdf clip = sd_circle(cx, cx, r);
    fill(c, sd_intersect(clip, sd_box(cx, cx, r, 1.3f)), line);
    fill(c, sd_intersect(clip, sd_box(cx, cx, 1.3f, r)), line);
    const float post = r * 0.42f;
    fill(c, sd_intersect(clip, sd_union(sd_box(cx - post - r, cx, r, 5.5f), sd_box(cx + post + r, cx, r, 5.5f))), line);
    fill(c, sd_intersect(clip, sd_box(cx, cx + post + r, 5.5f, r)), line);
    for (int k = 1; k <= 4; k++) {
        float o = k * post / 5;
        for (float s : {-1.0f, 1.0f}) {
            fill(c, sd_circle(cx + s * o, cx, 3.2f), line);
            fill(c, sd_circle(cx, cx + s * o, 3.2f), line);
        }
    }
    fill(c, sd_circle(cx, cx, 5), rgb8(230, 30, 25, 150), 3.0f);
    fill(c, sd_circle(cx, cx, 2.2f), rgb8(255, 40, 30));
    return c;
}

canvas pic_scope_smg() {
    // Holographic sight: a wide rounded window in a dark housing and a red ring-and-dot
    // reticle that glows.
    const int w = 1024, h = 768;
    const float cx = w / 2.0f, cy = h / 2.0f;
    canvas c = canvas_make(w, h, rgb8(10, 10, 11));
    sdf window = sd_box(cx, cy + 10, 400, 300, 70);
    // Metal rim of the window, lit from above.
    fill(c, sd_grow(window, 14), [&](float, float y) {
        return rgba_mix(rgb8(70, 72, 76), rgb8(25, 25, 27), std::clamp((y - 60) / (h - 120.0f), 0.0f, 1.0f));
    });
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float d = window(x + 0.5f, y + 0.5f);
            if (d >= 0.5f)
                continue;
            float cov = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Coated glass: clear in the middle, a faint blue-green tint and shade at the rim.
            float edge = smoothstep(-60, 0, d);
            rgba glass = rgb8(30, 60, 70, static_cast<int>(20 + 150 * edge * edge));
            rgba& p = canvas_at(c, x, y);
            p = rgba_mix(p, glass, cov);
        }
    rgba red = rgb8(255, 40, 30, 235);
    fill(c, sd_ring(cx, cy, 92, 9), rgb8(255, 30, 20, 70), 10.0f);
    fill(c, sd_ring(cx, cy, 92, 3.2f), red);
    for (int k = 0; k < 4; k++) {
        float a = k * 3.14159265f / 2, ca = std::cos(a), sa = std::sin(a);
        fill(c, sd_segment(cx + ca * 96, cy + sa * 96, cx + ca * 116, cy + sa * 116, 3.2f), red);
    }
    fill(c, sd_circle(cx, cy, 12), rgb8(255, 30, 20, 90), 8.0f);
    fill(c, sd_circle(cx, cy, 5.5f), red);
    return c;
}

canvas pic_scope_shotgun() {
    // Ghost-ring iron sight: a dark vignette, a thick rear ring and a front post ending in
    // a bright bead at the centre.
    const int n = 1024;
    const float cx = n / 2.0f;
    canvas c = canvas_make(n, n);
    lens_window(c, 500, 0.35f);
    sdf ring = sd_ring(cx, cx, 250, 50);
    fill(c, sd_grow(ring, 3), rgb8(0, 0, 0, 200));
    fill(c, ring, [&](float x, float y) {
        // Lit from above: light on the upper outer edge, dark below.
        float dx = x - cx, dy = y - cx;
        float up = std::clamp(-dy / 300.0f, -1.0f, 1.0f) * 0.5f + 0.5f;
        float d = std::sqrt(dx * dx + dy * dy);
        float bevel = std::clamp(1 - std::fabs(d - 285) / 15, 0.0f, 1.0f) * up;
        return rgba_mix(rgba_mix(rgb8(22, 22, 24), rgb8(58, 58, 62), up), rgb8(120, 120, 126), bevel);
    });
    // Protective wings either side of the ring.
    sdf wings = sd_subtract(sd_union(sd_box(cx - 300, cx + 130, 40, 170, 20), sd_box(cx + 300, cx + 130, 40, 170, 20)),
                            sd_circle(cx, cx, 200));
    fill(c, wings, rgb8(28, 28, 30));
    sdf post = sd_polygon({cx - 18, cx + 12, cx + 18, cx + 12, cx + 34, n + 10.0f, cx - 34, n + 10.0f});
    fill(c, sd_grow(post, 2), rgb8(0, 0, 0, 180));
    fill(c, post, [&](float x, float) {
        return rgba_mix(rgb8(60, 60, 64), rgb8(20, 20, 22), std::clamp(std::fabs(x - cx) / 30.0f, 0.0f, 1.0f));
    });
    fill(c, sd_circle(cx, cx, 20), rgb8(255, 150, 40, 90), 8.0f);
    fill(c, sd_circle(cx, cx, 11), rgb8(255, 170, 50));
    fill(c, sd_circle(cx - 3, cx - 3, 4.5f), rgb8(255, 245, 210));
    return c;
}
