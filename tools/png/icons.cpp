// Picture generator: HUD icons, map markers and menu icons.
#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace {

const rgba ink = rgb8(16, 14, 12, 235);  // outlines of HUD icons
const rgba white = rgb8(255, 255, 255);
const float pi = 3.14159265f;

// Cylinder-like shading across [x0, x1]: dark rim, highlight a third of the way in.
paint cylinder(float x0, float x1, rgba dark, rgba light) {
    return [=](float x, float) {
        float t = std::clamp((x - x0) / (x1 - x0), 0.0f, 1.0f);
        float k = t < 0.35f ? t / 0.35f : 1.0f - (t - 0.35f) / 0.65f * 0.85f;
        return rgba_mix(dark, light, std::clamp(k, 0.0f, 1.0f));
    };
}

paint vertical(float y0, float y1, rgba top, rgba bottom) {
    return [=](float, float y) { return rgba_mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); };
}

// One cartridge standing upright: rim at `bottom`, case of width cw and height ch, a neck
// of width nw (0: straight case), and a round-nosed bullet of height bh on top.
struct cartridge {
    float cx, bottom, cw, ch, nw, bh;
};

sdf cartridge_case(const cartridge& c) {
    float x0 = c.cx - c.cw / 2, x1 = c.cx + c.cw / 2, top = c.bottom - c.ch;
    sdf body = sd_box(c.cx, c.bottom - 2 - (c.ch - 2) / 2, c.cw / 2, (c.ch - 2) / 2, 0.8f);
    sdf rim = sd_box(c.cx, c.bottom - 1.5f, c.cw / 2 + 1, 1.5f, 0.5f);
    sdf s = sd_union(body, rim);
    if (c.nw > 0) {
        float shoulder = top + c.ch * 0.22f;
        // Cut the case at the shoulder and add the tapered neck.
        s = sd_intersect(s, sd_box(c.cx, (shoulder + c.bottom) / 2, c.cw, (c.bottom - shoulder) / 2));
        s = sd_union(s, sd_polygon({x0, shoulder + 0.5f, x1, shoulder + 0.5f, c.cx + c.nw / 2, top + c.ch * 0.1f,
                                    c.cx - c.nw / 2, top + c.ch * 0.1f}));
        s = sd_union(s, sd_box(c.cx, top + c.ch * 0.05f + 0.5f, c.nw / 2, c.ch * 0.06f + 0.5f));
    }
    return s;
}

sdf cartridge_bullet(const cartridge& c) {
    float w = (c.nw > 0 ? c.nw : c.cw) / 2 - 0.3f, base = c.bottom - c.ch + 1;
    // Ogive: a box below, a half-ellipse on top.
    sdf lower = sd_box(c.cx, base - c.bh * 0.3f, w, c.bh * 0.3f);
    sdf nose = sd_intersect(sd_ellipse(c.cx, base - c.bh * 0.5f, w, c.bh * 0.5f),
                            sd_box(c.cx, base - c.bh * 0.75f, w + 1, c.bh * 0.25f + 0.5f));
    return sd_union(lower, sd_union(nose, sd_ellipse(c.cx, base - c.bh * 0.55f, w, c.bh * 0.45f)));
}

void draw_cartridge(canvas& cv, const cartridge& c) {
    sdf whole = sd_union(cartridge_case(c), cartridge_bullet(c));
    fill(cv, sd_grow(whole, 2.0f), ink);
    float x0 = c.cx - c.cw / 2 - 1, x1 = c.cx + c.cw / 2 + 1;
    fill(cv, cartridge_bullet(c), cylinder(x0, x1, rgb8(120, 55, 25), rgb8(240, 160, 110)));
    fill(cv, cartridge_case(c), cylinder(x0, x1, rgb8(140, 95, 25), rgb8(255, 225, 130)));
    // Extraction groove just above the rim.
    fill(cv, sd_intersect(cartridge_case(c), sd_box(c.cx, c.bottom - 3.6f, c.cw, 0.6f)), rgb8(90, 60, 15, 200));
}

void draw_shell(canvas& cv, float cx, float bottom, float w, float h) {
    float x0 = cx - w / 2 - 1, x1 = cx + w / 2 + 1;
    sdf hull = sd_box(cx, bottom - h / 2 - 1, w / 2, h / 2 - 1, 1.5f);
    sdf head = sd_box(cx, bottom - h * 0.13f, w / 2 + 1, h * 0.13f, 0.8f);
    fill(cv, sd_grow(sd_union(hull, head), 2.0f), ink);
    fill(cv, hull, cylinder(x0, x1, rgb8(110, 15, 15), rgb8(235, 70, 55)));
    // Crimp: a darker cap with a fold line.
    fill(cv, sd_intersect(hull, sd_box(cx, bottom - h + 2, w, 2.2f)), rgb8(90, 10, 10, 220));
    fill(cv, sd_segment(cx, bottom - h + 1, cx, bottom - h + 3.5f, 0.6f), rgb8(60, 5, 5, 220));
    fill(cv, head, cylinder(x0, x1, rgb8(140, 95, 25), rgb8(255, 225, 130)));
    fill(cv, sd_intersect(head, sd_box(cx, bottom - h * 0.26f + 0.5f, w, 0.6f)), rgb8(90, 60, 15, 200));
}

// Draws `shape` in white with a dark border: markers that the client tints keep a dark
// border whatever the tint, so they stay readable on light and dark map colours.
void marker(canvas& c, const sdf& shape, float border) {
    fill(c, sd_grow(shape, border), rgb8(0, 0, 0, 220));
    fill(c, shape, white);
}

// An arc of a ring from angle a0 to a1 (radians, 0 = right, counter-clockwise on screen).
sdf sd_arc(float cx, float cy, float r, float hw, float a0, float a1) {
    return [=](float x, float y) {
        float dx = x - cx, dy = cy - y;
        float a = std::atan2(dy, dx);
        float mid = (a0 + a1) / 2, half = (a1 - a0) / 2;
        float rel = std::remainder(a - mid, 2 * pi);
        if (std::fabs(rel) <= half)
            return std::fabs(std::sqrt(dx * dx + dy * dy) - r) - hw;
        // Outside the arc's angle: distance to the nearer end cap.
        float e = rel > 0 ? a1 : a0;
        float ex = cx + r * std::cos(e), ey = cy - r * std::sin(e);
        return std::sqrt((x - ex) * (x - ex) + (y - ey) * (y - ey)) - hw;
    };
}

// Arrow head at the end of an arc at angle a, pointing along the direction of travel.
sdf arc_head(float cx, float cy, float r, float a, float size, bool ccw) {
    float px = cx + r * std::cos(a), py = cy - r * std::sin(a);
    // Tangent on screen for counter-clockwise travel.
    float tx = -std::sin(a), ty = -std::cos(a);
    if (!ccw) {
        tx = -tx;
        ty = -ty;
    }
    float nx = std::cos(a), ny = -std::sin(a);
    return sd_polygon({px + tx * size, py + ty * size, px + nx * size * 0.9f, py + ny * size * 0.9f,
                       px - nx * size * 0.9f, py - ny * size * 0.9f});
}

}  // namespace

canvas pic_health() {
    canvas c = canvas_make(64, 64);
    sdf cross = sd_union(sd_box(32, 32, 9, 25, 3), sd_box(32, 32, 25, 9, 3));
    fill(c, sd_grow(cross, 5.5f), ink);
    fill(c, sd_grow(cross, 3.5f), rgb8(250, 250, 250));
    fill(c, cross, vertical(7, 57, rgb8(245, 70, 60), rgb8(165, 15, 20)));
    // Gloss on the upper arm.
    fill(c, sd_box(29, 16, 3, 8, 2), rgb8(255, 255, 255, 70));
    return c;
}

canvas pic_block() {
    canvas c = canvas_make(64, 64);
    float top[] = {32, 5, 58, 18, 32, 31, 6, 18};
    float left[] = {6, 18, 32, 31, 32, 59, 6, 46};
    float right[] = {32, 31, 58, 18, 58, 46, 32, 59};
    sdf hex = sd_polygon({32, 5, 58, 18, 58, 46, 32, 59, 6, 46, 6, 18});
    fill(c, sd_grow(hex, 2.5f), ink);
    fill(c, sd_polygon(std::vector<float>(top, top + 8)), vertical(5, 31, rgb8(215, 210, 200), rgb8(185, 180, 170)));
    fill(c, sd_polygon(std::vector<float>(left, left + 8)), rgb8(150, 145, 138));
    fill(c, sd_polygon(std::vector<float>(right, right + 8)), rgb8(105, 100, 95));
    // Edges between faces.
    rgba edge = rgb8(60, 55, 50, 160);
    fill(c, sd_segment(6, 18, 32, 31, 0.6f), edge);
    fill(c, sd_segment(58, 18, 32, 31, 0.6f), edge);
    fill(c, sd_segment(32, 31, 32, 59, 0.6f), edge);
    fill(c, sd_segment(10, 19, 32, 8, 0.6f), rgb8(255, 255, 255, 90));
    return c;
}

canvas pic_grenade() {
    canvas c = canvas_make(64, 64);
    sdf body = sd_ellipse(29, 40, 17, 20);
    sdf fuse = sd_box(29, 16, 7, 5, 1);
    sdf lever = sd_polygon({33, 10, 44, 12, 49, 34, 46, 35, 39, 17, 33, 16});
    sdf ring = sd_ring(19, 11, 6, 1.6f);
    sdf all = sd_union(sd_union(body, fuse), sd_union(lever, ring));
    fill(c, sd_grow(all, 2.5f), ink);
    fill(c, ring, rgb8(190, 190, 185));
    fill(c, body, [](float x, float y) {
        float d = std::sqrt((x - 23) * (x - 23) + (y - 32) * (y - 32)) / 24.0f;
        return rgba_mix(rgb8(135, 160, 80), rgb8(45, 60, 25), std::clamp(d, 0.0f, 1.0f));
    });
    // Fragmentation grooves.
    rgba groove = rgb8(30, 40, 15, 200);
    for (float gy : {30.0f, 40.0f, 50.0f})
        fill(c, sd_intersect(body, sd_box(29, gy, 20, 0.8f)), groove);
    for (float gx : {21.0f, 29.0f, 37.0f})
        fill(c, sd_intersect(body, sd_box(gx, 40, 0.8f, 22)), groove);
    fill(c, fuse, cylinder(22, 36, rgb8(80, 80, 78), rgb8(200, 200, 195)));
    fill(c, lever, cylinder(33, 49, rgb8(95, 95, 90), rgb8(205, 205, 200)));
    return c;
}

canvas pic_ammo_semi() {
    canvas c = canvas_make(64, 64);
    draw_cartridge(c, {22, 60, 12, 40, 7, 16});
    draw_cartridge(c, {42, 60, 12, 40, 7, 16});
    return c;
}

canvas pic_ammo_smg() {
    canvas c = canvas_make(64, 64);
    draw_cartridge(c, {15, 56, 11, 24, 0, 12});
    draw_cartridge(c, {32, 56, 11, 24, 0, 12});
    draw_cartridge(c, {49, 56, 11, 24, 0, 12});
    return c;
}

canvas pic_ammo_shotgun() {
    canvas c = canvas_make(64, 64);
    draw_shell(c, 22, 60, 16, 52);
    draw_shell(c, 43, 60, 16, 52);
    return c;
}

canvas pic_white() {
    return canvas_make(8, 8, white);
}

canvas pic_target() {
    // Drawn at exactly 16 x 16 window pixels, so it is pixel art: white arms and dot, each
    // with a one-pixel dark border so it reads on snow and in tunnels alike.
    canvas c = canvas_make(16, 16);
    auto lit = [](int x, int y) {
        bool vx = x == 7 || x == 8, hy = y == 7 || y == 8;
        bool arm_v = vx && ((y >= 1 && y <= 4) || (y >= 11 && y <= 14));
        bool arm_h = hy && ((x >= 1 && x <= 4) || (x >= 11 && x <= 14));
        return arm_v || arm_h || (vx && hy);
    };
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            if (lit(x, y)) {
                canvas_set(c, x, y, white);
                continue;
            }
            bool near = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (x + dx >= 0 && x + dx < 16 && y + dy >= 0 && y + dy < 16 && lit(x + dx, y + dy))
                        near = true;
            if (near)
                canvas_set(c, x, y, rgb8(0, 0, 0, 170));
        }
    return c;
}

canvas pic_indicator() {
    // Drawn 200 x 200 pixels around the screen centre, rotated so the top points to where
    // the damage came from: a red crescent near the top edge, thickest in the middle.
    canvas c = canvas_make(200, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            float dx = x + 0.5f - 100, dy = y + 0.5f - 100;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = std::fabs(std::atan2(dx, -dy));
            float k = std::clamp(1.0f - a / 0.9f, 0.0f, 1.0f);
            if (k <= 0)
                continue;
            k = k * k * (3 - 2 * k);
            float outer = 97, inner = outer - (3 + 17 * k);
            float band = std::min(r - inner, outer - r);
            float cov = std::clamp(band + 0.5f, 0.0f, 1.0f);
            float glow = std::clamp(1.0f - std::fabs(r - (inner + outer) / 2) / 16.0f, 0.0f, 1.0f);
            rgba col = rgb8(235, 25, 20, static_cast<int>(230 * k));
            canvas_blend(c, x, y, rgba_alpha(rgb8(200, 0, 0), 0.35f * k * glow * glow));
            canvas_blend(c, x, y, col, cov);
            // Bright rim on the outside edge.
            float rim = std::clamp(1.0f - std::fabs(r - outer + 1.5f) / 1.5f, 0.0f, 1.0f);
            canvas_blend(c, x, y, rgb8(255, 140, 120, static_cast<int>(200 * k)), rim * cov);
        }
    return c;
}

canvas pic_player() {
    canvas c = canvas_make(32, 32);
    marker(c, sd_polygon({16, 3.5f, 27.5f, 27.5f, 16, 22, 4.5f, 27.5f}), 2.5f);
    return c;
}

canvas pic_medical() {
    // Drawn over a square in the base's team colour, so only the white cross.
    canvas c = canvas_make(32, 32);
    fill(c, sd_union(sd_box(16, 16, 4.5f, 12, 1), sd_box(16, 16, 12, 4.5f, 1)), white);
    return c;
}

canvas pic_intel() {
    canvas c = canvas_make(32, 32);
    sdf handle = sd_subtract(sd_box(16, 8, 6, 4, 2), sd_box(16, 9, 3.5f, 2.5f, 1));
    sdf body = sd_box(16, 19, 13, 8.5f, 2.5f);
    marker(c, sd_union(handle, body), 2.0f);
    rgba detail = rgb8(0, 0, 0, 200);
    fill(c, sd_box(16, 17, 13, 0.7f), detail);
    fill(c, sd_box(16, 17.5f, 2.5f, 2.2f, 0.7f), detail);
    fill(c, sd_box(16, 17.5f, 1.2f, 1.0f), white);
    return c;
}

canvas pic_command() {
    canvas c = canvas_make(32, 32);
    sdf pole = sd_box(8, 16, 1.6f, 13, 0.8f);
    // A waving flag: upper edge and lower edge follow the same wave.
    std::vector<float> flag;
    for (int i = 0; i <= 8; i++) {
        float x = 9.5f + i * 2.3f;
        flag.push_back(x);
        flag.push_back(5 + std::sin(i * 0.8f) * 1.6f);
    }
    for (int i = 8; i >= 0; i--) {
        float x = 9.5f + i * 2.3f;
        flag.push_back(x);
        flag.push_back(17 + std::sin(i * 0.8f) * 1.6f);
    }
    sdf base = sd_box(8, 28.5f, 5, 1.5f, 0.7f);
    marker(c, sd_union(sd_union(pole, base), sd_polygon(flag)), 1.8f);
    return c;
}

canvas pic_tracer() {
    // A streak with its bright head at the top: the marker is rotated to the direction of
    // flight.
    canvas c = canvas_make(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float t = std::clamp((fy - 3) / 27.0f, 0.0f, 1.0f);
            float hw = 5.5f * (1 - 0.6f * t);
            float d = std::fabs(fx - 16) - hw;
            if (fy < 3)
                d = std::max(d, std::sqrt((fx - 16) * (fx - 16) + (fy - 3) * (fy - 3)) - hw);
            if (fy > 30)
                continue;
            float fade = std::pow(1 - t, 1.3f);
            float core = std::clamp(0.5f - (std::fabs(fx - 16) - hw * 0.4f), 0.0f, 1.0f);
            float glow = std::clamp(0.5f - d / 2.0f, 0.0f, 1.0f);
            canvas_blend(c, x, y, rgb8(255, 190, 60, static_cast<int>(255 * fade)), glow);
            canvas_blend(c, x, y, rgb8(255, 255, 230, static_cast<int>(255 * fade)), core);
        }
    return c;
}

canvas pic_ui_wait() {
    canvas c = canvas_make(64, 64);
    float a0 = 50 * pi / 180, a1 = a0 + 280 * pi / 180;
    fill(c, sd_arc(32, 32, 20, 5, a0, a1), white);
    fill(c, arc_head(32, 32, 20, a0, 15, false), white);
    return c;
}

canvas pic_ui_join() {
    canvas c = canvas_make(32, 32);
    // An arrow entering an open frame.
    sdf frame = sd_subtract(sd_box(22, 16, 7, 12, 2), sd_box(19, 16, 7, 9.5f, 1));
    sdf shaft = sd_box(10, 16, 7.5f, 2.3f);
    sdf head = sd_polygon({14, 8, 23, 16, 14, 24});
    fill(c, sd_union(frame, sd_union(shaft, head)), white);
    return c;
}

canvas pic_ui_reload() {
    canvas c = canvas_make(64, 64);
    // Two arrows chasing each other round a circle.
    for (int k = 0; k < 2; k++) {
        float a0 = (20 + 180 * k) * pi / 180, a1 = a0 + 130 * pi / 180;
        fill(c, sd_arc(32, 32, 20, 4.5f, a0, a1), white);
        fill(c, arc_head(32, 32, 20, a1, 11, true), white);
    }
    return c;
}

canvas pic_ui_input() {
    canvas c = canvas_make(128, 32);
    fill(c, sd_box(64, 16, 63, 15, 5), rgb8(140, 140, 140));
    fill(c, sd_box(64, 16, 61.5f, 13.5f, 4), vertical(2, 30, rgb8(18, 18, 18, 235), rgb8(38, 38, 38, 235)));
    return c;
}

canvas pic_ui_box_empty() {
    canvas c = canvas_make(32, 32);
    fill(c, sd_subtract(sd_box(16, 16, 13, 13, 4), sd_box(16, 16, 10, 10, 2)), white);
    return c;
}

canvas pic_ui_box_check() {
    canvas c = canvas_make(32, 32);
    fill(c, sd_union(sd_segment(7, 16.5f, 13, 22.5f, 3), sd_segment(13, 22.5f, 25, 9, 3)), white);
    return c;
}

canvas pic_ui_collapsed() {
    canvas c = canvas_make(32, 32);
    fill(c, sd_grow(sd_polygon({12.5f, 8, 22.5f, 16, 12.5f, 24}), 1.5f), white);
    return c;
}

canvas pic_ui_expanded() {
    canvas c = canvas_make(32, 32);
    fill(c, sd_grow(sd_polygon({8, 12, 24, 12, 16, 22}), 1.5f), white);
    return c;
}

canvas pic_ui_alert() {
    canvas c = canvas_make(64, 64);
    sdf tri = sd_grow(sd_polygon({32, 8, 57, 53, 7, 53}), 3);
    fill(c, sd_grow(tri, 2.5f), ink);
    fill(c, tri, vertical(4, 57, rgb8(255, 220, 60), rgb8(235, 160, 20)));
    fill(c, sd_polygon({29.5f, 22, 34.5f, 22, 33.3f, 40, 30.7f, 40}), rgb8(25, 20, 10));
    fill(c, sd_circle(32, 46, 3), rgb8(25, 20, 10));
    return c;
}
