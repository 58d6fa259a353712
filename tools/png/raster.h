// Picture generator: a small float RGBA canvas with anti-aliased shape filling.
// Shapes are signed distance functions in pixel units (negative inside), so one function
// gives the fill, an outline (grow the distance) and a soft edge from the same geometry.
// Everything here is deterministic: same inputs, same bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Colour from 0-255 components.
rgba rgb8(int r, int g, int b, int a = 255);
rgba rgba_mix(rgba x, rgba y, float t);
rgba rgba_scale(rgba c, float k);  // scales the colour, keeps alpha
rgba rgba_alpha(rgba c, float a);  // same colour, alpha multiplied by a

struct canvas {
    int w = 0, h = 0;
    std::vector<rgba> px;  // rows top first
};

canvas canvas_make(int w, int h, rgba fill = {});
rgba& canvas_at(canvas& c, int x, int y);
rgba canvas_get(const canvas& c, int x, int y);  // outside reads transparent
// Straight-alpha "over" of one colour with a coverage factor.
void canvas_blend(canvas& c, int x, int y, rgba src, float coverage = 1.0f);
void canvas_set(canvas& c, int x, int y, rgba v);
// Draws src over dst with its top-left at (x, y).
void canvas_paste(canvas& dst, const canvas& src, int x, int y);
// Area-averaged resample of src into a w x h picture (straight alpha handled by weighting
// colour with alpha so transparent neighbours do not darken edges).
canvas canvas_resample(const canvas& src, int w, int h);
// Writes 8-bit RGBA PNG; returns false and fills err on failure.
bool canvas_write_png(const canvas& c, const std::string& path, std::string& err);
bool canvas_read_png(canvas& c, const std::string& path, std::string& err);

// Signed distance (pixels) of a point to a shape; negative inside.
using sdf = std::function<float(float x, float y)>;
// Colour of a point (for gradients and textures).
using paint = std::function<rgba(float x, float y)>;

paint solid(rgba c);

// Fills the shape with a one-pixel anti-aliased edge. `soft` widens the edge for glows.
void fill(canvas& c, const sdf& shape, const paint& p, float soft = 1.0f);
void fill(canvas& c, const sdf& shape, rgba col, float soft = 1.0f);
// Fill with a dark border of width `outline` around it (drawn first, under the fill).
void fill_outlined(canvas& c, const sdf& shape, rgba col, rgba edge, float outline);

// Primitives.
sdf sd_circle(float cx, float cy, float r);
sdf sd_box(float cx, float cy, float hw, float hh, float round = 0.0f);
sdf sd_segment(float ax, float ay, float bx, float by, float half_width);
sdf sd_polygon(std::vector<float> xy);  // x0, y0, x1, y1, ... any winding
sdf sd_ring(float cx, float cy, float r, float half_width);
sdf sd_ellipse(float cx, float cy, float rx, float ry);  // approximate, good for fills
// Combinators.
sdf sd_union(sdf a, sdf b);
sdf sd_subtract(sdf a, sdf b);
sdf sd_intersect(sdf a, sdf b);
sdf sd_grow(sdf a, float r);
sdf sd_rotate(sdf a, float cx, float cy, float angle);

// Deterministic hash noise in [0, 1).
float hash2(int x, int y, int seed);
// Smooth value noise in [0, 1) whose lattice wraps every `period` cells (period 0: no wrap).
float value_noise(float x, float y, int seed, int period);

// Text through stb_truetype from a font file loaded once.
struct font_face {
    std::vector<unsigned char> data;
    bool ok = false;
};
bool font_face_load(font_face& f, const std::string& path, std::string& err);
// Coverage mask of a string at pixel height `size`; width and height returned in the mask.
canvas text_mask(const font_face& f, const std::string& text, float size);
// Draws a mask (its alpha used as coverage) in a colour, top-left at (x, y).
void draw_mask(canvas& c, const canvas& mask, int x, int y, const paint& p);
// A mask grown by `r` pixels (max filter over a disc), used for text outlines. The result is
// larger by mask_grow_margin(r) pixels on every side.
canvas mask_grow(const canvas& mask, float r);
int mask_grow_margin(float r);
