// Picture generator: canvas, shape filling, resampling, PNG I/O and text masks.
#include "raster.h"

#include <lodepng.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

// Builds pictures in memory as float RGBA with straight alpha and moves them to and from PNG
// files. Shapes are closures returning a signed distance: fill samples one at each pixel centre,
// turns the distance into coverage and passes the paint's colour to canvas_blend, where
// canvas_paste and draw_mask end up too. Text needs font_face_load to succeed first; text_mask
// then lays out and rasterises a string into white pixels whose alpha is coverage, mask_grow can
// thicken that, and draw_mask colours it.
rgba rgb8(int r, int g, int b, int a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

rgba rgba_mix(rgba x, rgba y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Caps each channel at 1 separately, so a strong k can shift the hue: 0.9 * 1.2 stops at 1 while
// 0.5 * 1.2 still reaches 0.6.
rgba rgba_scale(rgba c, float k) {
    return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a};
}

rgba rgba_alpha(rgba c, float a) {
    return {c.r, c.g, c.b, c.a * a};
}

canvas canvas_make(int w, int h, rgba fill) {
    canvas c;
    c.w = w;
    c.h = h;
    c.px.assign(static_cast<size_t>(w) * h, fill);
    return c;
}

// Does no bounds check, unlike canvas_get and canvas_set; the caller must keep x and y inside the
// canvas.
rgba& canvas_at(canvas& c, int x, int y) {
    return c.px[static_cast<size_t>(y) * c.w + x];
}

rgba canvas_get(const canvas& c, int x, int y) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return {};
    return c.px[static_cast<size_t>(y) * c.w + x];
}

void canvas_set(canvas& c, int x, int y, rgba v) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return;
    canvas_at(c, x, y) = v;
}

void canvas_blend(canvas& c, int x, int y, rgba src, float coverage) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return;
    float sa = std::clamp(src.a * coverage, 0.0f, 1.0f);
    if (sa <= 0.0f)
        return;
    rgba& d = canvas_at(c, x, y);
    float oa = sa + d.a * (1.0f - sa);
    if (oa <= 0.0f) {
        d = {};
        return;
    }
    float k = d.a * (1.0f - sa);
    d.r = (src.r * sa + d.r * k) / oa;
    d.g = (src.g * sa + d.g * k) / oa;
    d.b = (src.b * sa + d.b * k) / oa;
    d.a = oa;
}

void canvas_paste(canvas& dst, const canvas& src, int x, int y) {
    for (int j = 0; j < src.h; j++)
        for (int i = 0; i < src.w; i++)
            canvas_blend(dst, x + i, y + j, src.px[static_cast<size_t>(j) * src.w + i]);
}

// Maps each output pixel to a box in src and averages what lies under it, weighted by overlap.
// Going from 3 columns to 2, sx is 1.5, so output column 0 takes all of source column 0 and half
// of column 1.
canvas canvas_resample(const canvas& src, int w, int h) {
    canvas out = canvas_make(w, h);
    double sx = static_cast<double>(src.w) / w, sy = static_cast<double>(src.h) / h;
    for (int y = 0; y < h; y++) {
        double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < w; x++) {
            double x0 = x * sx, x1 = (x + 1) * sx;
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            for (int j = static_cast<int>(y0); j < src.h && j < y1; j++) {
                double oy = std::min(y1, j + 1.0) - std::max(y0, static_cast<double>(j));
                for (int i = static_cast<int>(x0); i < src.w && i < x1; i++) {
                    double ox = std::min(x1, i + 1.0) - std::max(x0, static_cast<double>(i));
                    double wgt = ox * oy;
                    if (wgt <= 0)
                        continue;
                    rgba p = src.px[static_cast<size_t>(j) * src.w + i];
                    r += p.r * p.a * wgt;
                    g += p.g * p.a * wgt;
                    b += p.b * p.a * wgt;
                    a += p.a * wgt;
                    area += wgt;
                }
            }
            // A box with no alpha has no colour to recover; skipping it keeps the transparent fill
            // and avoids dividing by zero.
            if (area <= 0 || a <= 0)
                continue;
            // Colour is divided by summed alpha but alpha by area: half opaque red and half
            // transparent stays pure red at alpha 0.5.
            out.px[static_cast<size_t>(y) * w + x] = {static_cast<float>(r / a), static_cast<float>(g / a),
                                                      static_cast<float>(b / a), static_cast<float>(a / area)};
        }
    }
    return out;
}

// Rounds to nearest rather than truncating, so bytes that came in through rgb8 come out unchanged.
static unsigned char to_byte(float v) {
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

bool canvas_write_png(const canvas& c, const std::string& path, std::string& err) {
    std::vector<unsigned char> raw(static_cast<size_t>(c.w) * c.h * 4);
    for (size_t i = 0; i < c.px.size(); i++) {
        const rgba& p = c.px[i];
        unsigned char a = to_byte(p.a);
        // Fully transparent pixels carry no colour; zeroing them keeps files small and
        // repeatable, and linear filtering still sees the colour of their opaque neighbours
        // weighted by alpha only where it matters.
        raw[i * 4 + 0] = a ? to_byte(p.r) : 0;
        raw[i * 4 + 1] = a ? to_byte(p.g) : 0;
        raw[i * 4 + 2] = a ? to_byte(p.b) : 0;
        raw[i * 4 + 3] = a;
    }
    // Always 8-bit RGBA on disk, whatever the content, so every picture has one known layout.
    lodepng::State state;
    // Left on, this lets lodepng choose a smaller colour type from the content, overriding the one
    // requested below.
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> png;
    // Encoding goes to memory first, so an encoder error returns before the file on disk is
    // touched.
    unsigned e = lodepng::encode(png, raw, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h), state);
    if (e) {
        err = path + ": " + lodepng_error_text(e);
        return false;
    }
    e = lodepng::save_file(png, path);
    if (e) {
        err = path + ": cannot write file";
        return false;
    }
    return true;
}

bool canvas_read_png(canvas& c, const std::string& path, std::string& err) {
    std::vector<unsigned char> raw;
    unsigned w = 0, h = 0;
    // lodepng converts whatever the file holds to 8-bit RGBA, hence four bytes per pixel below. c
    // is replaced only after decoding succeeds.
    unsigned e = lodepng::decode(raw, w, h, path, LCT_RGBA, 8);
    if (e) {
        err = path + ": " + lodepng_error_text(e);
        return false;
    }
    c = canvas_make(static_cast<int>(w), static_cast<int>(h));
    for (size_t i = 0; i < c.px.size(); i++)
        c.px[i] = rgb8(raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2], raw[i * 4 + 3]);
    return true;
}

paint solid(rgba c) {
    return [c](float, float) { return c; };
}

void fill(canvas& c, const sdf& shape, const paint& p, float soft) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float d = shape(fx, fy);
            // Coverage falls linearly across a band `soft` pixels wide centred on the outline.
            // With soft 1, distances -0.5, 0 and 0.5 give 1, 0.5 and 0; with soft 10 the band runs
            // from -5 to 5. soft must be above zero.
            float cov = std::clamp(0.5f - d / soft, 0.0f, 1.0f);
            if (cov > 0.0f)
                canvas_blend(c, x, y, p(fx, fy), cov);
        }
}

void fill(canvas& c, const sdf& shape, rgba col, float soft) {
    fill(c, shape, solid(col), soft);
}

void fill_outlined(canvas& c, const sdf& shape, rgba col, rgba edge, float outline) {
    // The edge colour also lies beneath the fill, so it shows through wherever col is translucent.
    fill(c, sd_grow(shape, outline), edge);
    fill(c, shape, col);
}

static float len(float x, float y) {
    return std::sqrt(x * x + y * y);
}

sdf sd_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return len(x - cx, y - cy) - r; };
}

sdf sd_box(float cx, float cy, float hw, float hh, float round) {
    return [=](float x, float y) {
        // Shrinks the box by the corner radius, measures to that, then subtracts the radius again.
        // With hw = hh = 10 and round 3, a point 12 right of the centre has qx = 5 and qy = -7,
        // giving 5 - 3 = 2 pixels outside.
        float qx = std::fabs(x - cx) - (hw - round), qy = std::fabs(y - cy) - (hh - round);
        return len(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - round;
    };
}

sdf sd_segment(float ax, float ay, float bx, float by, float half_width) {
    return [=](float x, float y) {
        float px = x - ax, py = y - ay, ex = bx - ax, ey = by - ay;
        float ee = ex * ex + ey * ey;
        // Clamping the projection to the segment gives round ends; a segment of zero length
        // becomes a circle.
        float t = ee > 0 ? std::clamp((px * ex + py * ey) / ee, 0.0f, 1.0f) : 0.0f;
        return len(px - ex * t, py - ey * t) - half_width;
    };
}

// Keeps the smallest squared distance to any edge and flips the sign at each edge crossed by a
// horizontal ray from the point; an odd number of flips means inside. Needs at least one vertex.
sdf sd_polygon(std::vector<float> v) {
    return [v = std::move(v)](float x, float y) {
        size_t n = v.size() / 2;
        float d = (x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]);
        float s = 1.0f;
        for (size_t i = 0, j = n - 1; i < n; j = i, i++) {
            float ex = v[j * 2] - v[i * 2], ey = v[j * 2 + 1] - v[i * 2 + 1];
            float wx = x - v[i * 2], wy = y - v[i * 2 + 1];
            float ee = ex * ex + ey * ey;
            float t = ee > 0 ? std::clamp((wx * ex + wy * ey) / ee, 0.0f, 1.0f) : 0.0f;
            float bx = wx - ex * t, by = wy - ey * t;
            d = std::min(d, bx * bx + by * by);
            // The >= and < pair makes each edge's height range half open, so a vertex shared by
            // two edges is not counted twice.
            bool c1 = y >= v[i * 2 + 1], c2 = y<v[j * 2 + 1], c3 = ex * wy> ey * wx;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
                s = -s;
        }
        return s * std::sqrt(d);
    };
}

sdf sd_ring(float cx, float cy, float r, float half_width) {
    return [=](float x, float y) { return std::fabs(len(x - cx, y - cy) - r) - half_width; };
}

sdf sd_ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        // Zero exactly on the outline but only roughly a distance elsewhere: with radii 10 and 5,
        // a point 2 pixels beyond the long end reports (1.2 - 1) * 5 = 1.
        float k = len((x - cx) / rx, (y - cy) / ry);
        return (k - 1.0f) * std::min(rx, ry);
    };
}

sdf sd_union(sdf a, sdf b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

sdf sd_subtract(sdf a, sdf b) {
    // Negating b swaps its inside and outside: a point 2 deep in a and 1 deep in b gets max(-2, 1)
    // = 1, so it is cut away.
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

sdf sd_intersect(sdf a, sdf b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

sdf sd_grow(sdf a, float r) {
    return [a = std::move(a), r](float x, float y) { return a(x, y) - r; };
}

sdf sd_rotate(sdf a, float cx, float cy, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return [a = std::move(a), cx, cy, c, s](float x, float y) {
        float dx = x - cx, dy = y - cy;
        // Turns the sample point backwards, which turns the shape forwards; as y points down, a
        // positive angle (in radians) looks clockwise.
        return a(cx + dx * c + dy * s, cy - dx * s + dy * c);
    };
}

float hash2(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and large products still
    // give repeatable results.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps 24 bits, which a float holds exactly, so the largest result stays just below 1.
    return (h & 0xFFFFFF) / 16777216.0f;
}

float value_noise(float x, float y, int seed, int period) {
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - ix, fy = y - iy;
    auto at = [&](int i, int j) {
        if (period > 0) {
            // % keeps the sign of a negative index, so the period is added and reduced again: with
            // period 4, -1 becomes 3.
            i = ((i % period) + period) % period;
            j = ((j % period) + period) % period;
        }
        return hash2(i, j, seed);
    };
    // Eases the blend weights so the slope is zero at lattice points, hiding the cell edges.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
}

bool font_face_load(font_face& f, const std::string& path, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = path + ": cannot open font";
        return false;
    }
    f.data.assign(std::istreambuf_iterator<char>(in), {});
    stbtt_fontinfo info;
    // Parses the font only to validate it; text_mask sets up its own info from the stored bytes.
    if (f.data.empty() || !stbtt_InitFont(&info, f.data.data(), stbtt_GetFontOffsetForIndex(f.data.data(), 0))) {
        err = path + ": not a usable TrueType font";
        return false;
    }
    f.ok = true;
    return true;
}

// Works in two passes: the first finds each pen position and the total width, the second
// rasterises the glyphs. Each byte of text is taken as one code point. An unloaded font yields a
// single transparent pixel.
canvas text_mask(const font_face& f, const std::string& text, float size) {
    stbtt_fontinfo info;
    if (!f.ok || !stbtt_InitFont(&info, f.data.data(), stbtt_GetFontOffsetForIndex(f.data.data(), 0)))
        return canvas_make(1, 1);
    float scale = stbtt_ScaleForPixelHeight(&info, size);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    float pen = 0;
    std::vector<float> xs;
    for (size_t i = 0; i < text.size(); i++) {
        xs.push_back(pen);
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&info, static_cast<unsigned char>(text[i]), &adv, &lsb);
        pen += adv * scale;
        if (i + 1 < text.size())
            pen += scale * stbtt_GetCodepointKernAdvance(&info, static_cast<unsigned char>(text[i]),
                                                         static_cast<unsigned char>(text[i + 1]));
    }
    // The baseline row. stb_truetype gives descent as a negative number, hence the minus sign
    // below; the extra 2 pixels leave a one-pixel margin on each side, matched by the + 1 in ox
    // and oy.
    int base = static_cast<int>(std::ceil(ascent * scale));
    canvas m =
        canvas_make(static_cast<int>(std::ceil(pen)) + 2, base + static_cast<int>(std::ceil(-descent * scale)) + 2);
    for (size_t i = 0; i < text.size(); i++) {
        int ch = static_cast<unsigned char>(text[i]);
        // The fraction of the pen position goes into the rasteriser and the whole part into ox, so
        // a pen at 12.3 draws with shift 0.3 from column 12 and spacing stays even.
        float shift = xs[i] - std::floor(xs[i]);
        int x0, y0, x1, y1;
        stbtt_GetCodepointBitmapBoxSubpixel(&info, ch, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        // Glyphs without ink, such as a space, have an empty box; their advance is already in xs.
        if (gw <= 0 || gh <= 0)
            continue;
        std::vector<unsigned char> bm(static_cast<size_t>(gw) * gh);
        stbtt_MakeCodepointBitmapSubpixel(&info, bm.data(), gw, gh, gw, scale, scale, shift, 0, ch);
        int ox = static_cast<int>(std::floor(xs[i])) + x0 + 1, oy = base + y0 + 1;
        for (int y = 0; y < gh; y++)
            for (int x = 0; x < gw; x++) {
                int tx = ox + x, ty = oy + y;
                if (tx < 0 || ty < 0 || tx >= m.w || ty >= m.h)
                    continue;
                rgba& p = canvas_at(m, tx, ty);
                // Adds coverage where neighbouring glyphs overlap, capped at 1, so a later glyph
                // does not erase an earlier one.
                p = {1, 1, 1, std::min(1.0f, p.a + bm[static_cast<size_t>(y) * gw + x] / 255.0f)};
            }
    }
    return m;
}

void draw_mask(canvas& c, const canvas& mask, int x, int y, const paint& p) {
    for (int j = 0; j < mask.h; j++)
        for (int i = 0; i < mask.w; i++) {
            float a = mask.px[static_cast<size_t>(j) * mask.w + i].a;
            // The paint receives canvas coordinates, not mask ones, so a gradient must be set up
            // for where the text lands.
            if (a > 0)
                canvas_blend(c, x + i, y + j, p(x + i + 0.5f, y + j + 0.5f), a);
        }
}

// Callers need this to place a grown mask: drawing it at x - margin, y - margin lines it up with
// the original.
int mask_grow_margin(float r) {
    return static_cast<int>(std::ceil(r)) + 1;
}

canvas mask_grow(const canvas& mask, float r) {
    int ri = mask_grow_margin(r);
    canvas out = canvas_make(mask.w + 2 * ri, mask.h + 2 * ri);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
            float best = 0;
            for (int dy = -ri; dy <= ri; dy++)
                for (int dx = -ri; dx <= ri; dx++) {
                    float a = canvas_get(mask, x - ri + dx, y - ri + dy).a;
                    // The disc weight is at most 1, so alpha no higher than the current best
                    // cannot improve it.
                    if (a <= best)
                        continue;
                    // Softens the disc's rim: for r = 2, an offset of 1 counts fully, 2 counts
                    // half and 3 not at all.
                    float w = std::clamp(r + 0.5f - len(static_cast<float>(dx), static_cast<float>(dy)), 0.0f, 1.0f);
                    best = std::max(best, a * w);
                }
            out.px[static_cast<size_t>(y) * out.w + x] = {1, 1, 1, best};
        }
    return out;
}
