// Model generator: paints the client's 21 voxel models (player parts, held items, objective
// models, tracers, casings) and writes them as KV6 files into the folder given on the command
// line. Output is fully deterministic: colour variation comes from a hash of the position.
//
// Axes while painting: x toward the model's left, y forward (a gun's muzzle is at high y), h
// upward. Pure black cells are drawn in a team colour by the client, so every other colour
// keeps each channel above zero.
#include "kv6_writer.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A paint: base colour plus the strength of the per-voxel brightness jitter and of a grain
// that varies along one axis (wood).
struct paint {
    int r, g, b;
    int jitter = 0;
    int grain = 0;
};

const paint TEAM{0, 0, 0};
const paint SKIN{226, 178, 138, 4};
const paint SKIN_SHADE{200, 150, 112, 3};
const paint HAIR{86, 56, 34, 6};
const paint EYE{34, 40, 64};
const paint LIP{178, 104, 90, 2};
const paint TROUSERS{92, 96, 62, 6};
const paint TROUSERS_DARK{74, 78, 50, 4};
const paint BOOT{54, 40, 30, 4};
const paint BOOT_SOLE{34, 28, 24, 2};
const paint LEATHER{112, 74, 40, 6};
const paint BUCKLE{196, 176, 96, 6};
const paint WOOD{128, 78, 40, 6, 10};
const paint WOOD_DARK{92, 56, 30, 5, 8};
const paint STEEL{96, 100, 106, 5};
const paint STEEL_DARK{62, 64, 70, 4};
const paint STEEL_LIGHT{150, 154, 160, 6};
const paint BLADE_EDGE{196, 200, 204, 4};
const paint POLYMER{70, 62, 54, 3};
const paint BLOCK_FACE{236, 236, 236, 3};
const paint BLOCK_EDGE{214, 214, 214, 2};
const paint GRENADE_BODY{78, 96, 48, 6};
const paint GRENADE_GROOVE{52, 66, 32, 3};
const paint BRASS{206, 164, 64, 6};
const paint BRASS_DARK{160, 120, 44, 4};
const paint HULL_RED{176, 40, 34, 5};
const paint CANVAS_FLOOR{86, 74, 52, 5};
const paint ROPE{180, 160, 120, 4};

uint32_t mix_hash(int x, int y, int h, int seed) {
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(h) * 83492791u ^ static_cast<uint32_t>(seed) * 2654435761u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

int32_t paint_colour(const paint& p, int x, int y, int h) {
    if (p.r == 0 && p.g == 0 && p.b == 0)
        return 0;
    int d = 0;
    if (p.jitter)
        d += static_cast<int>(mix_hash(x, y, h, 1) % (2 * p.jitter + 1)) - p.jitter;
    if (p.grain)  // streaks that run along y, as wood grain does on a stock
        d += static_cast<int>(mix_hash(x, 0, h, 2) % (2 * p.grain + 1)) - p.grain;
    auto channel = [d](int c) { return std::clamp(c + d, 1, 255); };
    return channel(p.r) << 16 | channel(p.g) << 8 | channel(p.b);
}

void dot(vox_grid& g, int x, int y, int h, const paint& p) {
    vox_set(g, x, y, h, paint_colour(p, x, y, h));
}

void erase(vox_grid& g, int x, int y, int h) {
    vox_set(g, x, y, h, VOX_EMPTY);
}

// Inclusive bounds on every axis.
void box(vox_grid& g, int x0, int x1, int y0, int y1, int h0, int h1, const paint& p) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int h = h0; h <= h1; h++)
                dot(g, x, y, h, p);
}

void clear_box(vox_grid& g, int x0, int x1, int y0, int y1, int h0, int h1) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int h = h0; h <= h1; h++)
                erase(g, x, y, h);
}

// Recolours only cells that already hold a voxel.
void repaint_box(vox_grid& g, int x0, int x1, int y0, int y1, int h0, int h1, const paint& p) {
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++)
            for (int h = h0; h <= h1; h++)
                if (vox_get(g, x, y, h) != VOX_EMPTY)
                    dot(g, x, y, h, p);
}

struct point {
    double x, y, h;
};

// A rounded bar: every cell whose centre lies within `radius` of the segment a-b.
void bar(vox_grid& g, point a, point b, double radius, const paint& p) {
    double lx = b.x - a.x, ly = b.y - a.y, lh = b.h - a.h;
    double len2 = lx * lx + ly * ly + lh * lh;
    for (int x = 0; x < g.xs; x++)
        for (int y = 0; y < g.ys; y++)
            for (int h = 0; h < g.hs; h++) {
                double cx = x + 0.5 - a.x, cy = y + 0.5 - a.y, ch = h + 0.5 - a.h;
                double t = len2 > 0 ? std::clamp((cx * lx + cy * ly + ch * lh) / len2, 0.0, 1.0) : 0;
                double ex = cx - t * lx, ey = cy - t * ly, eh = ch - t * lh;
                if (ex * ex + ey * ey + eh * eh <= radius * radius)
                    dot(g, x, y, h, p);
            }
}

void ellipsoid(vox_grid& g, point c, point r, const paint& p) {
    for (int x = 0; x < g.xs; x++)
        for (int y = 0; y < g.ys; y++)
            for (int h = 0; h < g.hs; h++) {
                double dx = (x + 0.5 - c.x) / r.x, dy = (y + 0.5 - c.y) / r.y, dh = (h + 0.5 - c.h) / r.h;
                if (dx * dx + dy * dy + dh * dh <= 1.0)
                    dot(g, x, y, h, p);
            }
}

// ---- player parts (0.1 units per voxel; sizes and pivots match the hit boxes) ----

vox_grid model_head() {
    vox_grid g = vox_make(6, 6, 6, 2.5f, 2.5f, 0.5f);
    box(g, 0, 5, 0, 5, 0, 5, SKIN);
    // hair: crown, back and the upper sides
    box(g, 0, 5, 0, 5, 5, 5, HAIR);
    box(g, 0, 5, 0, 1, 1, 5, HAIR);
    box(g, 0, 0, 0, 3, 3, 5, HAIR);
    box(g, 5, 5, 0, 3, 3, 5, HAIR);
    box(g, 0, 5, 4, 5, 4, 4, HAIR);  // fringe over the brow
    // face (front is y = 5): eyes, the mouth; ears at the sides
    dot(g, 1, 5, 3, EYE);
    dot(g, 4, 5, 3, EYE);
    box(g, 2, 3, 5, 5, 1, 1, LIP);
    box(g, 0, 0, 2, 3, 2, 2, SKIN_SHADE);
    box(g, 5, 5, 2, 3, 2, 2, SKIN_SHADE);
    // round the skull and narrow the chin
    for (int x : {0, 5})
        for (int y : {0, 5}) {
            erase(g, x, y, 5);
            erase(g, x, y, 0);
        }
    box(g, 0, 5, 0, 0, 0, 0, SKIN_SHADE);
    erase(g, 0, 0, 0);
    erase(g, 5, 0, 0);
    return g;
}

// Shirt in the team colour with a leather belt and a bandolier across the chest and back.
void torso_straps(vox_grid& g, int front, int back, int h_top, int h_belt) {
    for (int x = 0; x < g.xs; x++) {
        int h = h_top - x * (h_top - h_belt) / (g.xs - 1);
        repaint_box(g, x, x, front, front, h, h, LEATHER);
        repaint_box(g, x, x, back, back, h, h, LEATHER);
    }
}

vox_grid model_torso() {
    vox_grid g = vox_make(8, 4, 9, 3.5f, 1.5f, 9.5f);
    box(g, 0, 7, 0, 3, 0, 8, TEAM);
    // shoulders slope toward the neck
    clear_box(g, 0, 0, 0, 3, 8, 8);
    clear_box(g, 7, 7, 0, 3, 8, 8);
    box(g, 3, 4, 1, 2, 8, 8, SKIN);  // neck
    box(g, 0, 7, 0, 3, 0, 0, LEATHER);
    box(g, 3, 4, 3, 3, 0, 0, BUCKLE);
    torso_straps(g, 3, 0, 7, 1);
    // pockets
    dot(g, 1, 3, 5, LEATHER);
    dot(g, 6, 3, 5, LEATHER);
    return g;
}

vox_grid model_torso_crouched() {
    vox_grid g = vox_make(8, 8, 7, 3.5f, 6.5f, 6.5f);
    // a torso leaning forward: shoulders at the front top, hips at the back bottom
    for (int h = 0; h < 7; h++) {
        int y0 = std::min(4, std::max(0, h - 2));
        box(g, 0, 7, y0, y0 + 3, h, h, TEAM);
    }
    clear_box(g, 0, 0, 0, 7, 6, 6);
    clear_box(g, 7, 7, 0, 7, 6, 6);
    box(g, 3, 4, 5, 6, 6, 6, SKIN);
    box(g, 0, 7, 0, 3, 0, 0, LEATHER);
    box(g, 3, 4, 3, 3, 0, 0, BUCKLE);
    for (int x = 0; x < 8; x++) {
        int h = 5 - x * 4 / 7;
        int y0 = std::min(4, std::max(0, h - 2));
        repaint_box(g, x, x, y0 + 3, y0 + 3, h, h, LEATHER);
        repaint_box(g, x, x, y0, y0, h, h, LEATHER);
    }
    return g;
}

vox_grid model_arms() {
    // Two arms from the shoulder line, both hands meeting at the grip in front of the right
    // shoulder; the right arm fills the arms hit box exactly (x 0..1 here).
    vox_grid g = vox_make(12, 9, 6, 5.5f, -0.5f, 5.5f);
    // right arm: upper arm down and forward to the elbow, forearm up to the hand
    bar(g, {1.0, 0.9, 4.6}, {1.0, 3.6, 1.5}, 1.2, TEAM);
    bar(g, {1.0, 3.6, 1.5}, {1.5, 6.4, 3.6}, 1.15, TEAM);
    bar(g, {1.5, 6.4, 3.6}, {2.0, 8.2, 4.8}, 1.1, SKIN);
    // left arm crosses in front of the chest to the support hand
    bar(g, {11.0, 0.9, 4.6}, {9.0, 3.4, 1.5}, 1.2, TEAM);
    bar(g, {9.0, 3.4, 1.5}, {5.6, 6.4, 3.5}, 1.15, TEAM);
    bar(g, {5.6, 6.4, 3.5}, {3.8, 8.2, 4.7}, 1.1, SKIN);
    return g;
}

void leg_boot(vox_grid& g, int y_heel, int y_toe) {
    box(g, 0, 2, y_heel, y_toe, 0, 1, BOOT);
    box(g, 0, 2, y_heel, y_toe, 0, 0, BOOT_SOLE);
}

vox_grid model_leg() {
    vox_grid g = vox_make(3, 5, 12, 1.0f, 1.5f, 12.0f);
    box(g, 0, 2, 1, 3, 2, 11, TROUSERS);
    box(g, 0, 2, 1, 3, 11, 11, TROUSERS_DARK);  // belt-line seam under the torso
    box(g, 0, 2, 1, 3, 6, 6, TROUSERS_DARK);    // knee
    leg_boot(g, 0, 4);
    erase(g, 0, 4, 1);
    erase(g, 2, 4, 1);
    box(g, 0, 2, 2, 3, 2, 2, TROUSERS_DARK);  // turn-up over the boot
    return g;
}

vox_grid model_leg_crouched() {
    // Thigh forward from the hip at the back top, shin straight down from the knee.
    vox_grid g = vox_make(3, 7, 8, 1.0f, 1.5f, 7.0f);
    box(g, 0, 2, 0, 6, 5, 7, TROUSERS);
    box(g, 0, 2, 4, 6, 2, 5, TROUSERS);
    box(g, 0, 2, 6, 6, 5, 7, TROUSERS_DARK);  // knee
    erase(g, 0, 0, 7);
    erase(g, 2, 0, 7);
    leg_boot(g, 3, 6);
    box(g, 0, 2, 4, 6, 2, 2, TROUSERS_DARK);
    return g;
}

vox_grid model_dead() {
    // Lying on its back along y, head forward; the pivot puts the underside on the ground.
    vox_grid g = vox_make(12, 27, 6, 6.0f, 13.5f, 3.25f);
    // legs
    for (int x0 : {2, 7}) {
        box(g, x0, x0 + 2, 2, 11, 0, 2, TROUSERS);
        box(g, x0, x0 + 2, 6, 6, 0, 2, TROUSERS_DARK);
        box(g, x0, x0 + 2, 0, 1, 0, 4, BOOT);  // boots point up
        box(g, x0, x0 + 2, 0, 0, 0, 4, BOOT_SOLE);
    }
    // torso
    box(g, 2, 9, 12, 20, 0, 3, TEAM);
    box(g, 2, 9, 12, 12, 0, 3, LEATHER);
    box(g, 5, 6, 12, 12, 3, 3, BUCKLE);
    for (int x = 2; x <= 9; x++)
        repaint_box(g, x, x, 13 + (x - 2), 13 + (x - 2), 3, 3, LEATHER);
    // arms at the sides
    box(g, 0, 1, 14, 20, 0, 1, TEAM);
    box(g, 10, 11, 14, 20, 0, 1, TEAM);
    box(g, 0, 1, 12, 13, 0, 1, SKIN);
    box(g, 10, 11, 12, 13, 0, 1, SKIN);
    // head, face up
    box(g, 3, 8, 21, 26, 0, 5, SKIN);
    box(g, 3, 8, 21, 26, 0, 1, HAIR);
    box(g, 3, 8, 26, 26, 0, 5, HAIR);
    box(g, 4, 7, 21, 21, 2, 5, SKIN_SHADE);  // neck and jaw
    erase(g, 3, 21, 5);
    erase(g, 8, 21, 5);
    erase(g, 3, 26, 5);
    erase(g, 8, 26, 5);
    box(g, 4, 4, 24, 24, 5, 5, EYE);
    box(g, 7, 7, 24, 24, 5, 5, EYE);
    box(g, 5, 6, 22, 22, 5, 5, LIP);
    return g;
}

// ---- held items (0.05 units per voxel; pivot at the hand's grip) ----

// Stock of a long gun: a wooden butt tapering into the wrist where the hand holds it.
void gun_stock(vox_grid& g, int y_end, int h_top) {
    for (int y = 0; y <= y_end; y++) {
        int h_low = y < 4 ? 1 : (y < 7 ? 2 : h_top - 2);
        box(g, 0, 2, y, y, h_low, h_top, WOOD);
    }
    box(g, 0, 2, 0, 0, 1, h_top, WOOD_DARK);  // butt plate
    box(g, 0, 2, 4, 4, 2, h_top, TEAM);       // painted band in the owner's colour
}

vox_grid model_semi() {
    vox_grid g = vox_make(3, 32, 8, 1.5f, 10.0f, 4.0f);
    gun_stock(g, 9, 5);
    box(g, 0, 2, 10, 16, 3, 6, STEEL);  // receiver
    box(g, 0, 2, 10, 16, 6, 6, STEEL_DARK);
    box(g, 1, 1, 14, 15, 1, 2, STEEL_DARK);  // box magazine
    dot(g, 1, 11, 1, STEEL_DARK);            // trigger guard
    dot(g, 1, 12, 1, STEEL_DARK);
    dot(g, 1, 13, 1, STEEL_DARK);
    dot(g, 1, 11, 2, STEEL_DARK);
    dot(g, 1, 12, 2, STEEL_LIGHT);      // trigger
    box(g, 0, 2, 17, 26, 3, 4, WOOD);   // fore-stock
    box(g, 1, 1, 17, 31, 5, 5, STEEL);  // barrel
    box(g, 1, 1, 27, 31, 4, 4, STEEL_DARK);
    box(g, 0, 2, 22, 22, 3, 5, STEEL_DARK);  // barrel band
    dot(g, 1, 15, 7, STEEL_DARK);            // rear sight
    dot(g, 1, 30, 6, STEEL_DARK);            // front sight
    dot(g, 1, 31, 5, STEEL_DARK);            // muzzle
    return g;
}

vox_grid model_smg() {
    vox_grid g = vox_make(3, 24, 9, 1.5f, 9.0f, 4.0f);
    // folding wire stock
    box(g, 1, 1, 1, 7, 6, 6, STEEL_DARK);
    box(g, 1, 1, 1, 7, 3, 3, STEEL_DARK);
    box(g, 0, 2, 0, 0, 2, 6, POLYMER);
    box(g, 1, 1, 1, 1, 4, 5, STEEL_DARK);
    box(g, 0, 2, 8, 16, 4, 7, STEEL);  // receiver
    box(g, 0, 2, 8, 16, 7, 7, STEEL_DARK);
    box(g, 0, 0, 11, 13, 5, 5, TEAM);  // side panels in the owner's colour
    box(g, 2, 2, 11, 13, 5, 5, TEAM);
    bar(g, {1.5, 9.0, 4.0}, {1.5, 8.0, 0.5}, 0.95, POLYMER);  // pistol grip
    dot(g, 1, 10, 2, STEEL_DARK);                             // trigger guard
    dot(g, 1, 11, 2, STEEL_DARK);
    dot(g, 1, 12, 2, STEEL_DARK);
    dot(g, 1, 12, 3, STEEL_DARK);
    dot(g, 1, 10, 3, STEEL_LIGHT);                                // trigger
    bar(g, {1.5, 14.5, 4.0}, {1.5, 15.5, 0.5}, 0.9, STEEL_DARK);  // long magazine
    box(g, 0, 2, 17, 21, 5, 6, STEEL_DARK);                       // perforated barrel shroud
    for (int y = 17; y <= 21; y += 2) {
        dot(g, 0, y, 5, POLYMER);
        dot(g, 2, y, 5, POLYMER);
    }
    box(g, 1, 1, 22, 23, 5, 5, STEEL);  // barrel
    dot(g, 1, 9, 8, STEEL_DARK);        // rear sight
    dot(g, 1, 20, 7, STEEL_DARK);       // front sight
    return g;
}

vox_grid model_shotgun() {
    vox_grid g = vox_make(3, 30, 7, 1.5f, 10.0f, 3.0f);
    gun_stock(g, 9, 4);
    box(g, 0, 2, 10, 15, 2, 5, STEEL);       // receiver
    box(g, 0, 2, 13, 15, 3, 3, STEEL_DARK);  // ejection port
    dot(g, 1, 11, 1, STEEL_DARK);            // trigger guard
    dot(g, 1, 12, 1, STEEL_DARK);
    dot(g, 1, 13, 1, STEEL_DARK);
    dot(g, 1, 11, 2, STEEL_LIGHT);
    box(g, 0, 2, 16, 29, 5, 5, STEEL);       // wide barrel
    dot(g, 1, 29, 5, STEEL_DARK);            // bore
    box(g, 1, 1, 16, 27, 4, 4, STEEL_DARK);  // tube magazine
    box(g, 0, 2, 18, 23, 2, 4, WOOD);        // pump
    for (int y = 19; y <= 22; y += 1)
        if (y % 2)
            box(g, 0, 2, y, y, 2, 2, WOOD_DARK);
    box(g, 1, 1, 27, 27, 3, 3, STEEL_DARK);  // tube cap
    dot(g, 1, 28, 6, STEEL_LIGHT);           // bead sight
    return g;
}

vox_grid model_spade() {
    // Upright: a T-grip at the bottom where the hand holds it, blade at the top.
    vox_grid g = vox_make(7, 3, 22, 3.5f, 1.5f, 3.0f);
    box(g, 1, 5, 1, 1, 0, 0, WOOD_DARK);      // T-grip
    box(g, 3, 3, 1, 1, 1, 12, WOOD);          // shaft
    box(g, 2, 4, 0, 2, 12, 13, STEEL_DARK);   // socket
    box(g, 0, 6, 1, 1, 14, 19, STEEL_LIGHT);  // blade
    box(g, 1, 5, 1, 1, 20, 20, STEEL_LIGHT);
    box(g, 2, 4, 1, 1, 21, 21, BLADE_EDGE);
    box(g, 0, 0, 1, 1, 15, 19, BLADE_EDGE);
    box(g, 6, 6, 1, 1, 15, 19, BLADE_EDGE);
    box(g, 1, 1, 1, 1, 20, 20, BLADE_EDGE);
    box(g, 5, 5, 1, 1, 20, 20, BLADE_EDGE);
    box(g, 3, 3, 0, 2, 14, 18, STEEL);  // spine of the blade
    box(g, 0, 6, 1, 1, 14, 14, STEEL);  // treads for the foot
    return g;
}

vox_grid model_block() {
    // Near white: the client replaces the colour with the player's block colour.
    vox_grid g = vox_make(8, 8, 8, 4.0f, 4.0f, 4.0f);
    box(g, 0, 7, 0, 7, 0, 7, BLOCK_FACE);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 8; y++)
            for (int h = 0; h < 8; h++) {
                int edges = (x == 0 || x == 7) + (y == 0 || y == 7) + (h == 0 || h == 7);
                if (edges >= 2)
                    dot(g, x, y, h, BLOCK_EDGE);
            }
    return g;
}

vox_grid model_grenade() {
    vox_grid g = vox_make(6, 6, 9, 3.0f, 3.0f, 4.5f);
    ellipsoid(g, {3.0, 3.0, 3.4}, {3.05, 3.05, 3.45}, GRENADE_BODY);
    // the segmented shell of a fragmentation grenade
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 6; y++)
            for (int h = 0; h < 7; h++)
                if (h == 2 || h == 4 || ((x == 3 || y == 3) && h > 0 && h < 6))
                    repaint_box(g, x, x, y, y, h, h, GRENADE_GROOVE);
    box(g, 2, 3, 2, 3, 6, 7, STEEL);        // fuse head
    box(g, 2, 3, 5, 5, 2, 6, STEEL_LIGHT);  // spoon pressed along the side
    box(g, 2, 3, 4, 4, 7, 7, STEEL_LIGHT);
    dot(g, 1, 2, 8, BRASS);  // ring of the pin
    dot(g, 0, 2, 8, BRASS);
    dot(g, 0, 2, 7, BRASS);
    return g;
}

// ---- objective models (pivot at the bottom centre, so they stand on their position) ----

vox_grid model_intel() {
    // A briefcase standing on its edge, the case itself in the owning team's colour.
    vox_grid g = vox_make(3, 8, 8, 1.5f, 4.0f, 0.0f);
    box(g, 0, 2, 0, 7, 0, 5, TEAM);
    box(g, 0, 2, 0, 7, 0, 0, STEEL_DARK);  // bottom rail
    for (int y : {0, 7})
        for (int h : {0, 5})
            box(g, 0, 2, y, y, h, h, STEEL_LIGHT);  // corner guards
    box(g, 1, 1, 0, 7, 0, 5, STEEL_DARK);           // seam between the halves
    box(g, 1, 1, 2, 2, 4, 5, BUCKLE);               // clasps
    box(g, 1, 1, 5, 5, 4, 5, BUCKLE);
    box(g, 1, 1, 2, 2, 6, 6, STEEL_DARK);  // handle on two lugs
    box(g, 1, 1, 5, 5, 6, 6, STEEL_DARK);
    box(g, 1, 1, 2, 5, 7, 7, LEATHER);
    return g;
}

vox_grid model_cp() {
    // A ridge tent in the team colour with an open door, a ground sheet and a pennant.
    vox_grid g = vox_make(9, 9, 8, 4.5f, 4.5f, 0.0f);
    for (int h = 0; h <= 4; h++)
        for (int y = 0; y <= 8; y++) {
            dot(g, h, y, h, TEAM);
            dot(g, 8 - h, y, h, TEAM);
            if (h < 4) {
                dot(g, h + 1, y, h, TEAM);
                dot(g, 7 - h, y, h, TEAM);
            }
        }
    for (int h = 0; h <= 4; h++)  // end walls
        for (int x = h; x <= 8 - h; x++) {
            dot(g, x, 0, h, TEAM);
            dot(g, x, 8, h, TEAM);
        }
    clear_box(g, 3, 5, 8, 8, 0, 1);  // door
    erase(g, 4, 8, 2);
    box(g, 2, 6, 1, 7, 0, 0, CANVAS_FLOOR);
    box(g, 3, 5, 8, 8, 0, 0, CANVAS_FLOOR);
    box(g, 4, 4, 0, 8, 4, 4, WOOD);  // ridge pole
    box(g, 4, 4, 4, 4, 5, 7, WOOD);  // pennant pole
    box(g, 4, 4, 5, 6, 6, 7, TEAM);
    dot(g, 4, 7, 7, TEAM);
    dot(g, 0, 0, 0, ROPE);  // pegs
    dot(g, 8, 0, 0, ROPE);
    dot(g, 0, 8, 0, ROPE);
    dot(g, 8, 8, 0, ROPE);
    return g;
}

// ---- effects ----

vox_grid model_tracer(int length) {
    // A bright streak, white-hot at the head (front) fading to orange at the tail.
    vox_grid g = vox_make(1, length, 1, 0.5f, length / 2.0f, 0.5f);
    for (int y = 0; y < length; y++) {
        double t = static_cast<double>(y) / (length - 1);
        paint p{255, static_cast<int>(120 + 135 * t), static_cast<int>(30 + 200 * t * t)};
        dot(g, 0, y, 0, p);
    }
    return g;
}

vox_grid model_casing(int length, int width, bool shell) {
    vox_grid g = vox_make(width, length, width, width / 2.0f, length / 2.0f, width / 2.0f);
    double r = width / 2.0;
    for (int x = 0; x < width; x++)
        for (int h = 0; h < width; h++) {
            double dx = x + 0.5 - r, dh = h + 0.5 - r;
            if (dx * dx + dh * dh > r * r + 0.3)
                continue;
            for (int y = 0; y < length; y++) {
                const paint* p = &BRASS;
                if (shell)
                    p = y < length / 4 ? &BRASS : &HULL_RED;
                if (y == 0)
                    p = &BRASS_DARK;  // rim
                dot(g, x, y, h, *p);
            }
        }
    if (!shell) {  // bottlenecked or tapered mouth
        for (int y = length - 2; y < length; y++)
            for (int x = 0; x < width; x++)
                for (int h = 0; h < width; h++)
                    if (x == 0 || h == 0 || x == width - 1 || h == width - 1)
                        erase(g, x, y, h);
    }
    return g;
}

struct model_entry {
    const char* name;
    vox_grid (*build)();
};

const model_entry MODELS[] = {
    {"playerdead", model_dead},
    {"playerhead", model_head},
    {"playertorso", model_torso},
    {"playertorsoc", model_torso_crouched},
    {"playerarms", model_arms},
    {"playerleg", model_leg},
    {"playerlegc", model_leg_crouched},
    {"intel", model_intel},
    {"cp", model_cp},
    {"semi", model_semi},
    {"smg", model_smg},
    {"shotgun", model_shotgun},
    {"spade", model_spade},
    {"block", model_block},
    {"grenade", model_grenade},
    {"semitracer", [] { return model_tracer(16); }},
    {"smgtracer", [] { return model_tracer(12); }},
    {"shotguntracer", [] { return model_tracer(8); }},
    {"semicasing", [] { return model_casing(12, 4, false); }},
    {"smgcasing", [] { return model_casing(8, 4, false); }},
    {"shotguncasing", [] { return model_casing(14, 5, true); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    for (const model_entry& m : MODELS) {
        std::string path = dir + "/" + m.name + ".kv6";
        if (!vox_write_kv6(m.build(), path)) {
            std::fprintf(stderr, "kv6gen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
