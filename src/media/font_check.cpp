// Font file validation. Each check follows a read the rasteriser makes while it initialises a
// font and bakes characters (cmap lookup, horizontal metrics, glyph box, outline, and for CFF
// fonts the INDEX structures, DICTs and the charstring interpreter), so that whatever passes
// here is read inside the file. Where the rasteriser would only produce an empty glyph the
// file is accepted; where it would read outside, assert (its scanline rasteriser does on
// outlines that leave their glyph box), divide by zero, convert an out-of-range float or
// recurse without end, the file is refused. (A glyph too wide for an atlas is font_find's
// concern: it depends on the size.)
#include "media/font_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Outlines beyond this many vertices are refused: no real glyph comes near it, and it keeps
// the rasteriser's work per glyph bounded.
constexpr int max_vertices = 16384;
// Charstring operators run for one glyph, subroutines included; a call tree of ten levels
// could otherwise run for hours.
constexpr int max_charstring_ops = 1 << 16;
// The outermost glyph has depth 0, so 17 nested levels pass and an 18th is refused. This bounds
// the recursion between check_tt_glyph and check_composite.
constexpr int max_composite_depth = 16;

// A window on the file; reads outside it return 0 and clear `ok`.
struct reader {
    const unsigned char* data = nullptr;
    int64_t size = 0;
    // Sticky: once a read has missed, later reads return 0 even where they would fit. Callers can
    // therefore make a run of reads and test `ok` once at the end.
    bool ok = true;

    bool has(int64_t offset, int64_t length) {
        // Compared by subtraction, so offset + length is not formed and cannot overflow. A zero
        // length at offset == size is accepted.
        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            ok = false;
        return ok;
    }
    uint32_t u8(int64_t o) { return has(o, 1) ? data[o] : 0; }
    uint32_t u16(int64_t o) { return has(o, 2) ? static_cast<uint32_t>(data[o] << 8 | data[o + 1]) : 0; }
    // The narrowing supplies the sign: 0xFFFE reads as -2.
    int32_t s16(int64_t o) { return static_cast<int16_t>(u16(o)); }
    uint32_t u32(int64_t o) {
        return has(o, 4) ? static_cast<uint32_t>(data[o]) << 24 | data[o + 1] << 16 | data[o + 2] << 8 | data[o + 3]
                         : 0;
    }
    reader sub(int64_t offset, int64_t length) {
        // A range that does not fit marks this reader as failed too. The window handed back starts
        // with `ok` false, so its reads return 0 without touching the null data.
        if (!has(offset, length))
            return reader{nullptr, 0, false};
        return reader{data + offset, length, true};
    }
};

struct table {
    int64_t offset = 0;
    int64_t length = 0;
    bool present() const { return offset != 0; }
};

// One outline vertex in the rasteriser's layout (a move, a line or a quadratic curve to x, y
// with control point cx, cy).
constexpr uint8_t vertex_move = 1, vertex_line = 2, vertex_curve = 3;
// cx and cy matter to the shape only for vertex_curve. Simple glyphs store 0 there for moves and
// lines, but a composite transforms them all the same and can be refused because of them.
struct tt_vertex {
    uint8_t type;
    int16_t x, y, cx, cy;
};

struct tt_glyph {
    std::vector<tt_vertex> vertices;
};

// One CFF INDEX: where it lies in the CFF table and how its offsets are stored.
struct cff_index {
    // Both are offsets from the start of the CFF table. `end` is one past the last data byte,
    // which is where a directly following INDEX begins.
    int64_t start = 0, end = 0;
    uint32_t count = 0, offsize = 0;
};

// A byte range of the CFF table (an INDEX element, a DICT, the FDSelect data).
struct cff_range {
    int64_t start = 0, size = 0;
};

// State for checking one font. The steps build on each other: directory, table lookup, header
// values, then the glyf caches or the CFF structures, then the cmap choice, and last the
// characters one by one. The per-character methods rely on what the earlier steps stored and
// verified, so the order in font_check matters.
struct checker {
    reader file;
    const char* failure = nullptr;
    table cmap, head, hhea, hmtx, maxp, loca, glyf, cff;
    uint32_t num_glyphs = 0;
    uint32_t long_metrics = 0;
    int loca_format = 0;
    int64_t index_map = 0;          // the chosen cmap subtable, relative to the cmap table
    std::vector<uint8_t> tt_state;  // 0 not seen, 1 being checked, 2 good
    std::vector<tt_glyph> tt_glyphs;

    // CFF
    reader cff_data;
    // `subrs` comes from the top DICT and serves fonts without an FDArray; CID-keyed fonts pick
    // theirs per glyph in cid_subrs.
    cff_index gsubrs, subrs, charstrings, fontdicts;
    bool has_subrs = false, cid = false;
    cff_range fdselect;

    // Returns false so that a check can end in `return fail(...)`. The first reason is kept, so a
    // later, more general message cannot replace it. Reasons are string literals and outlive the
    // checker.
    bool fail(const char* why) {
        if (!failure)
            failure = why;
        return false;
    }

    // --- table directory ---
    bool read_directory();
    table find(const char* tag);

    // --- cmap and metrics ---
    bool choose_cmap();
    int64_t glyph_for(uint32_t codepoint);
    bool check_metrics(uint32_t glyph);

    // --- TrueType outlines ---
    const tt_glyph* check_tt_glyph(uint32_t glyph, int depth);
    bool check_simple(reader& g, int contours, tt_glyph& out);
    bool check_composite(reader& g, int depth, tt_glyph& out);

    // --- CFF ---
    bool read_index(int64_t pos, cff_index& out);
    cff_range index_element(const cff_index& index, int64_t i);
    bool check_dict(cff_range dict);
    bool dict_ints(cff_range dict, int key, int count, uint32_t* out);
    bool read_subrs(cff_range dict, cff_index& out, bool& found);
    bool init_cff();
    bool cid_subrs(uint32_t glyph, cff_index& out, bool& found);
    bool run_charstring(uint32_t glyph);
};

// Checks the range of every table in the directory, including tables that are not used later. find
// and the windows opened on tables afterwards depend on this having passed.
bool checker::read_directory() {
    reader& f = file;
    if (f.size < 12)
        return fail("file too short for a font");
    uint32_t version = f.u32(0);
    // One font only: the rasteriser is handed offset 0, which a collection does not have.
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */)
        return fail("not a TrueType or OpenType font");
    uint32_t tables = f.u16(4);
    // Records of 16 bytes follow a 12-byte header, so ten tables need 172 bytes.
    if (!f.has(12, 16 * static_cast<int64_t>(tables)))
        return fail("table directory runs past the end of the file");
    for (uint32_t i = 0; i < tables; i++) {
        int64_t record = 12 + 16 * static_cast<int64_t>(i);
        if (!f.has(f.u32(record + 8), f.u32(record + 12)))
            return fail("a table lies outside the file");
    }
    return true;
}

// The first table with the tag, as the rasteriser finds it; offset 0 means absent to it.
table checker::find(const char* tag) {
    uint32_t tables = file.u16(4);
    for (uint32_t i = 0; i < tables; i++) {
        // Read through the raw pointer, which relies on read_directory having confirmed that the
        // whole directory lies in the file.
        const unsigned char* record = file.data + 12 + 16 * static_cast<size_t>(i);
        if (record[0] == tag[0] && record[1] == tag[1] && record[2] == tag[2] && record[3] == tag[3])
            return {file.u32(12 + 16 * static_cast<int64_t>(i) + 8), file.u32(12 + 16 * static_cast<int64_t>(i) + 12)};
    }
    return {};
}

// Leaves the chosen subtable's position in index_map, having made sure that its format is one
// glyph_for can follow.
bool checker::choose_cmap() {
    reader c = file.sub(cmap.offset, cmap.length);
    uint32_t subtables = c.u16(2);
    if (!c.has(4, 8 * static_cast<int64_t>(subtables)))
        return fail("cmap encoding records run past the cmap table");
    // The last Unicode record wins, as in the rasteriser's own loop.
    bool found = false;
    for (uint32_t i = 0; i < subtables; i++) {
        int64_t record = 4 + 8 * static_cast<int64_t>(i);
        uint32_t platform = c.u16(record), encoding = c.u16(record + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) {
            index_map = c.u32(record + 4);
            found = true;
        }
    }
    if (!found)
        return fail("no Unicode cmap subtable");
    // Room for the format word is enough at this point; reads deeper in the subtable are bounded
    // per character by the reader in glyph_for.
    if (index_map + 2 > cmap.length)
        return fail("cmap subtable lies outside the cmap table");
    uint32_t format = c.u16(index_map);
    if (format != 0 && format != 4 && format != 6 && format != 12 && format != 13)
        return fail("unsupported cmap subtable format");
    // This value is the number of halving steps glyph_for takes, and 16 are enough for a 16-bit
    // segment count.
    if (format == 4 && c.u16(index_map + 10) > 16)
        return fail("cmap search parameters are damaged");
    return true;
}

// The glyph the rasteriser's cmap lookup returns, or -1 when a read of it would fall
// outside the cmap table.
int64_t checker::glyph_for(uint32_t cp) {
    reader c = file.sub(cmap.offset, cmap.length);
    const int64_t m = index_map;
    uint32_t format = c.u16(m);
    int64_t glyph = 0;
    if (format == 0) {
        // The stored length includes the 6-byte header, so a length of 262 covers codes 0 to 255.
        int64_t bytes = c.u16(m + 2);
        if (cp < bytes - 6)
            glyph = c.u8(m + 6 + cp);
    } else if (format == 6) {
        uint32_t first = c.u16(m + 6), count = c.u16(m + 8);
        if (cp >= first && cp < first + count)
            glyph = c.u16(m + 10 + 2 * static_cast<int64_t>(cp - first));
    } else if (format == 4) {
        // The header stores doubled counts, halved here. From m + 14 come the end codes, 2 bytes
        // of padding, the start codes, the deltas and the range offsets, each array holding
        // segcount 16-bit entries.
        uint32_t segcount = c.u16(m + 6) >> 1;
        uint32_t search_range = c.u16(m + 8) >> 1;
        uint32_t entry_selector = c.u16(m + 10);
        uint32_t range_shift = c.u16(m + 12) >> 1;
        const int64_t end_count = m + 14;
        int64_t search = end_count;
        if (cp > 0xffff)
            return 0;
        if (cp >= c.u16(search + range_shift * 2))
            search += range_shift * 2;
        // The search stands one entry before its candidate range, and the += 2 after the loop
        // undoes that. With end codes 90, 122, 126, 65535, search_range 4, entry_selector 2 and
        // range_shift 0, code 97 is compared with 122 (stay) and then 90 (advance), which gives
        // item 1, the segment ending at 122.
        search -= 2;
        while (entry_selector) {
            search_range >>= 1;
            if (cp > c.u16(search + search_range * 2))
                search += search_range * 2;
            --entry_selector;
        }
        search += 2;
        int64_t item = static_cast<uint16_t>((search - end_count) >> 1);
        uint32_t start = c.u16(m + 14 + segcount * 2 + 2 + 2 * item);
        uint32_t last = c.u16(end_count + 2 * item);
        if (cp >= start && cp <= last) {
            int64_t offset_at = m + 14 + segcount * 6 + 2 + 2 * item;
            // Offset 0 means the glyph is the code plus a delta, modulo 65536: code 65 with delta
            // -29 gives 36. Any other offset counts from its own slot in the table, which is why
            // offset_at is part of the address read.
            uint32_t offset = c.u16(offset_at);
            if (offset == 0)
                glyph = static_cast<uint16_t>(cp + c.s16(m + 14 + segcount * 4 + 2 + 2 * item));
            else
                glyph = c.u16(offset + (cp - start) * 2 + offset_at);
        }
    } else {  // 12 and 13
        uint32_t groups = c.u32(m + 12);
        // Checking the whole group array once keeps the bisection below inside the table wherever
        // it lands.
        if (!c.has(m + 16, 12 * static_cast<int64_t>(groups)))
            return -1;
        int64_t low = 0, high = groups;
        while (low < high) {
            int64_t mid = low + ((high - low) >> 1);
            uint32_t start_char = c.u32(m + 16 + mid * 12), end_char = c.u32(m + 16 + mid * 12 + 4);
            if (cp < start_char) {
                high = mid;
            } else if (cp > end_char) {
                low = mid + 1;
            } else {
                // For a group covering codes 65 to 90 with start glyph 36, code 67 gives 38 in
                // format 12, but 36 in format 13, where the whole group shares one glyph.
                uint32_t start_glyph = c.u32(m + 16 + mid * 12 + 8);
                // Kept unsigned: a value the rasteriser would see as negative is then past the
                // last glyph here.
                glyph = format == 12 ? start_glyph + cp - start_char : start_glyph;
                break;
            }
        }
    }
    // A code without a mapping yields glyph 0, which the caller checks like any other glyph
    // because it is what would be drawn.
    return c.ok ? glyph : -1;
}

// Long records take 4 bytes (advance, side bearing), and glyphs past them have just a 2-byte
// bearing. With 3 long records, glyph 5 takes its advance from byte 8 and its bearing from byte 12
// + 2 * 2 = 16.
bool checker::check_metrics(uint32_t glyph) {
    reader h = file.sub(hmtx.offset, hmtx.length);
    if (glyph < long_metrics) {
        h.has(4 * static_cast<int64_t>(glyph), 4);
    } else {
        // Advance of the last long record, side bearing from the short array after it.
        if (long_metrics == 0)
            return fail("hhea declares no horizontal metrics");
        h.has(4 * (static_cast<int64_t>(long_metrics) - 1), 2);
        h.has(4 * static_cast<int64_t>(long_metrics) + 2 * static_cast<int64_t>(glyph - long_metrics), 2);
    }
    return h.ok || fail("hmtx table too short for the glyphs");
}

// --- TrueType outlines ---

const tt_glyph* checker::check_tt_glyph(uint32_t glyph, int depth) {
    static const tt_glyph empty{};
    if (glyph >= num_glyphs)
        return &empty;  // the rasteriser draws nothing for it
    // A component shared by several glyphs is checked once. The pointer stays valid because
    // tt_glyphs gets its full size before the first call and is not resized afterwards.
    if (tt_state[glyph] == 2)
        return &tt_glyphs[glyph];
    if (tt_state[glyph] == 1)
        return fail("composite glyph contains itself"), nullptr;
    if (depth > max_composite_depth)
        return fail("composite glyphs nest too deeply"), nullptr;
    // Set before components are followed, so that one leading back here meets state 1 instead of
    // recursing without end. A failure leaves the mark in place, which does no harm because the
    // whole check then stops.
    tt_state[glyph] = 1;

    reader l = file.sub(loca.offset, loca.length);
    int64_t from, to;
    // The short format stores half the byte offset, so an entry of 100 means byte 200. The entry
    // after the glyph's own gives its end, so loca needs one entry more than there are glyphs.
    if (loca_format == 0) {
        from = 2 * static_cast<int64_t>(l.u16(2 * static_cast<int64_t>(glyph)));
        to = 2 * static_cast<int64_t>(l.u16(2 * static_cast<int64_t>(glyph) + 2));
    } else {
        from = l.u32(4 * static_cast<int64_t>(glyph));
        to = l.u32(4 * static_cast<int64_t>(glyph) + 4);
    }
    if (!l.ok)
        return fail("loca table too short for the glyphs"), nullptr;
    if (from > to || to > glyf.length)
        return fail("glyph data lies outside the glyf table"), nullptr;

    tt_glyph result;
    // Equal offsets mean a glyph without data, such as a space. It skips the header checks and is
    // stored with no vertices.
    if (from < to) {
        reader g = file.sub(glyf.offset + from, to - from);
        if (!g.has(0, 10))
            return fail("glyph header runs past its data"), nullptr;
        int contours = g.s16(0);
        const int32_t x0 = g.s16(2), y0 = g.s16(4), x1 = g.s16(6), y1 = g.s16(8);
        // A box with its corners swapped gives the rasteriser a negative bitmap size.
        if (x0 > x1 || y0 > y1)
            return fail("glyph box is inverted"), nullptr;
        if (contours > 0 && !check_simple(g, contours, result))
            return nullptr;
        if (contours < 0 && !check_composite(g, depth, result))
            return nullptr;
        // The bitmap is sized by the box; the scanline rasteriser asserts on edges outside it.
        auto inside = [&](int32_t x, int32_t y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
        // Control points are held to the box as well as end points. For a composite, the vertices
        // have already been moved and are compared with the composite's own box, not with those of
        // its components.
        for (const tt_vertex& v : result.vertices)
            if (!inside(v.x, v.y) || (v.type == vertex_curve && !inside(v.cx, v.cy)))
                return fail("glyph outline leaves its box"), nullptr;
    }
    // Stored after the recursion has returned, so a glyph in state 2 has a complete outline that
    // composites can copy.
    tt_glyphs[glyph] = std::move(result);
    tt_state[glyph] = 2;
    return &tt_glyphs[glyph];
}

// Reads the points and builds the vertex list exactly as the rasteriser does, so that its
// values can be checked (and moved by composite glyphs) as it will see them.
bool checker::check_simple(reader& g, int contours, tt_glyph& out) {
    const int64_t nc = contours;
    // Covers the array of contour ends and the 2-byte instruction length behind it, both read
    // next.
    if (!g.has(10, 2 * nc + 2))
        return fail("glyph contour ends run past its data");
    // Contour ends are point numbers, so a last end of 11 means 12 points.
    const int64_t n = 1 + static_cast<int64_t>(g.u16(10 + 2 * nc - 2));
    // Points plus two per contour is the size of the vertex array the rasteriser allocates. The
    // limit also bounds the vectors created below.
    if (n + 2 * nc > max_vertices)
        return fail("glyph has too many points");
    int64_t pos = 10 + 2 * nc + 2 + g.u16(10 + 2 * nc);
    if (!g.has(pos, 0))
        return fail("glyph instructions run past its data");

    std::vector<uint8_t> flags(static_cast<size_t>(n));
    uint32_t flag = 0, repeat = 0;
    for (auto& f : flags) {
        // A flag with bit 8 set is followed by a count of further points sharing it: bytes 9, 3
        // describe four points. Reads past the data give 0, so the loop still ends after n points,
        // and g.ok is tested once the coordinates are read too.
        if (repeat == 0) {
            flag = g.u8(pos++);
            if (flag & 8)
                repeat = g.u8(pos++);
        } else {
            --repeat;
        }
        f = static_cast<uint8_t>(flag);
    }
    std::vector<int16_t> xs(flags.size()), ys(flags.size());
    for (int axis = 0; axis < 2; axis++) {
        // The two axes use different flag bits in the same scheme. A short delta is one byte whose
        // sign is the second bit, so 5 with that bit clear means -5. Without the short bit, the
        // second bit means no change and no bytes; otherwise a signed 16-bit delta follows.
        const uint8_t is_short = axis ? 4 : 2, same_or_positive = axis ? 32 : 16;
        std::vector<int16_t>& values = axis ? ys : xs;
        int32_t v = 0;
        for (size_t i = 0; i < flags.size(); i++) {
            if (flags[i] & is_short) {
                int32_t d = static_cast<int32_t>(g.u8(pos++));
                v += (flags[i] & same_or_positive) ? d : -d;
            } else if (!(flags[i] & same_or_positive)) {
                v += g.s16(pos);
                pos += 2;
            }
            // The sum runs on in 32 bits and each stored value is narrowed, so a running total
            // past 32767 wraps just in the copy.
            values[i] = static_cast<int16_t>(v);
        }
    }
    if (!g.ok)
        return fail("glyph points run past its data");

    std::vector<tt_vertex>& vs = out.vertices;
    auto put = [&](uint8_t type, int32_t x, int32_t y, int32_t cx, int32_t cy) {
        vs.push_back({type, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(cx),
                      static_cast<int16_t>(cy)});
    };
    int32_t sx = 0, sy = 0, cx = 0, cy = 0, scx = 0, scy = 0;
    bool was_off = false, start_off = false;
    // Returns the contour to its start. If it began off the curve, the remembered first control
    // point (scx, scy) shapes the last curve, preceded by an implied midpoint when the contour
    // also ends on a control point.
    auto close_shape = [&]() {
        if (start_off) {
            if (was_off)
                put(vertex_curve, (cx + scx) >> 1, (cy + scy) >> 1, cx, cy);
            put(vertex_curve, sx, sy, scx, scy);
        } else {
            put(was_off ? vertex_curve : vertex_line, sx, sy, was_off ? cx : 0, was_off ? cy : 0);
        }
    };
    int64_t next_move = 0, j = 0;
    for (int64_t i = 0; i < n; i++) {
        const size_t k = static_cast<size_t>(i);
        const int32_t x = xs[k], y = ys[k];
        if (next_move == i) {
            if (i != 0)
                close_shape();
            start_off = !(flags[k] & 1);
            if (start_off) {
                // A contour that starts off the curve looks one point ahead, which on the last
                // point is past the end of the rasteriser's array.
                if (i + 1 >= n)
                    return fail("glyph contour starts off the curve on its last point");
                scx = x;
                scy = y;
                // Two control points in a row imply a curve point halfway: (0, 0) and (10, 4)
                // start the contour at (5, 2), and the second one is handled on the next pass. If
                // the next point is on the curve, it becomes the start itself and is skipped.
                if (!(flags[k + 1] & 1)) {
                    sx = (x + xs[k + 1]) >> 1;
                    sy = (y + ys[k + 1]) >> 1;
                } else {
                    sx = xs[k + 1];
                    sy = ys[k + 1];
                    ++i;
                }
            } else {
                sx = x;
                sy = y;
            }
            put(vertex_move, sx, sy, 0, 0);
            was_off = false;
            // Contour ends are inclusive, so the next contour begins one point later. An end that
            // does not lie ahead is not met by i again, and the remaining points then join the
            // current contour.
            next_move = 1 + g.u16(10 + 2 * j);
            ++j;
        } else if (!(flags[k] & 1)) {
            // A second control point in a row first ends the pending curve at the midpoint of the
            // two, then becomes the pending one itself.
            if (was_off)
                put(vertex_curve, (cx + x) >> 1, (cy + y) >> 1, cx, cy);
            cx = x;
            cy = y;
            was_off = true;
        } else {
            put(was_off ? vertex_curve : vertex_line, x, y, was_off ? cx : 0, was_off ? cy : 0);
            was_off = false;
        }
    }
    // The loop closes a contour when the next one begins, so the last contour is closed here.
    close_shape();
    return true;
}

// Reads component records until the one without the continuation bit, and appends each component's
// checked vertices after moving them by its matrix and offset. Each pass consumes at least 6
// bytes, so a record chain without an end runs out of data and is refused.
bool checker::check_composite(reader& g, int depth, tt_glyph& out) {
    int64_t pos = 10;
    bool more = true;
    while (more) {
        uint32_t flags = g.u16(pos), component = g.u16(pos + 2);
        pos += 4;
        // Components placed by matching points are not supported by the rasteriser (it asserts).
        if (!(flags & 2))
            return fail("composite glyph places a component by its points");
        // Maps x to m[0] * x + m[2] * y + m[4] and y to m[1] * x + m[3] * y + m[5]; it starts as
        // the identity, so absent scale fields leave the size alone.
        float m[6] = {1, 0, 0, 1, 0, 0};
        if (flags & 1) {
            m[4] = static_cast<float>(g.s16(pos));
            m[5] = static_cast<float>(g.s16(pos + 2));
            pos += 4;
        } else {
            m[4] = static_cast<float>(static_cast<int8_t>(g.u8(pos)));
            m[5] = static_cast<float>(static_cast<int8_t>(g.u8(pos + 1)));
            pos += 2;
        }
        // Signed fixed point with 14 fraction bits: 8192 is 0.5, and the range is -2 to just under
        // 2.
        auto f2dot14 = [&](int64_t at) { return static_cast<float>(g.s16(at)) / 16384.0f; };
        if (flags & 8) {
            m[0] = m[3] = f2dot14(pos);
            pos += 2;
        } else if (flags & 64) {
            m[0] = f2dot14(pos);
            m[3] = f2dot14(pos + 2);
            pos += 4;
        } else if (flags & 128) {
            m[0] = f2dot14(pos);
            m[1] = f2dot14(pos + 2);
            m[2] = f2dot14(pos + 4);
            m[3] = f2dot14(pos + 6);
            pos += 8;
        }
        if (!g.ok)
            return fail("composite glyph runs past its data");
        // May recurse through further composites. The result is a finished outline from the cache,
        // or an empty one for a component number past the last glyph.
        const tt_glyph* part = check_tt_glyph(component, depth + 1);
        if (!part)
            return false;
        if (out.vertices.size() + part->vertices.size() > static_cast<size_t>(max_vertices))
            return fail("glyph has too many points");
        // The same float steps as the rasteriser; a result outside 16 bits would be an
        // undefined conversion there.
        const float sx = static_cast<float>(std::sqrt(m[0] * m[0] + m[1] * m[1]));
        // These factors multiply the offset as well: with a scale of 0.5 and an offset of 100, an
        // x of 40 becomes 0.5 * (0.5 * 40 + 100) = 60.
        const float sy = static_cast<float>(std::sqrt(m[2] * m[2] + m[3] * m[3]));
        auto moved = [&](float value, int16_t& to) {
            if (!(value > -32768.0f && value < 32768.0f))
                return false;
            to = static_cast<int16_t>(value);
            return true;
        };
        // `v` is a copy, so the cached component stays as it was for other composites. Its
        // coordinates are read into floats first, because the y result still needs the old x after
        // v.x has been replaced.
        for (tt_vertex v : part->vertices) {
            const float x = v.x, y = v.y, cx = v.cx, cy = v.cy;
            if (!moved(sx * (m[0] * x + m[2] * y + m[4]), v.x) || !moved(sy * (m[1] * x + m[3] * y + m[5]), v.y) ||
                !moved(sx * (m[0] * cx + m[2] * cy + m[4]), v.cx) || !moved(sy * (m[1] * cx + m[3] * cy + m[5]), v.cy))
                return fail("composite glyph moves a component out of range");
            out.vertices.push_back(v);
        }
        more = (flags & 32) != 0;
    }
    return true;
}

// --- CFF ---

bool checker::read_index(int64_t pos, cff_index& out) {
    reader& c = cff_data;
    out.start = pos;
    out.count = c.u16(pos);
    if (!c.ok)
        return fail("CFF INDEX lies outside the CFF table");
    // An empty INDEX is the 2-byte count alone, with no offset size and no offsets.
    if (out.count == 0) {
        out.end = pos + 2;
        out.offsize = 0;
        return true;
    }
    out.offsize = c.u8(pos + 2);
    if (out.offsize < 1 || out.offsize > 4)
        return fail("CFF INDEX has an invalid offset size");
    // count + 1 offsets start at pos + 3 and are counted from the byte before the data. For pos 0,
    // count 2 and offsize 1 the last offset is at byte 5; if it holds 7, the data is 6 bytes long
    // and end is 5 + 1 + 7 - 1 = 12.
    int64_t last_at = pos + 3 + static_cast<int64_t>(out.offsize) * out.count;
    uint32_t last = 0;
    for (uint32_t i = 0; i < out.offsize; i++)
        last = last << 8 | c.u8(last_at + i);
    out.end = last_at + out.offsize + static_cast<int64_t>(last) - 1;
    if (!c.ok || last < 1 || out.end > c.size)
        return fail("CFF INDEX lies outside the CFF table");
    return true;
}

// Element i as the rasteriser cuts it out (an empty range where its offsets are damaged).
cff_range checker::index_element(const cff_index& index, int64_t i) {
    // Callers make sure that i is below index.count, since offset i + 1 is read too.
    reader& c = cff_data;
    auto offset = [&](int64_t k) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < index.offsize; b++)
            v = v << 8 | c.u8(index.start + 3 + k * index.offsize + b);
        // A four-byte offset with its top bit set turns negative here and is caught by the range
        // test below.
        return static_cast<int64_t>(static_cast<int32_t>(v));
    };
    int64_t start = offset(i), end = offset(i + 1);
    // Relative to the INDEX start. With count 2, offsize 1 and element 0 running from offset 1 to
    // 4, o is 2 + 3 + 1 = 6 and s is 3.
    int64_t o = 2 + (static_cast<int64_t>(index.count) + 1) * index.offsize + start, s = end - start;
    int64_t size = index.end - index.start;
    if (o < 0 || s < 0 || o > size || s > size - o)
        return {};
    return {index.start + o, s};
}

// Every operand must be one the rasteriser's DICT reader knows; it asserts on the others.
bool checker::check_dict(cff_range dict) {
    reader d = cff_data.sub(dict.start, dict.size);
    int64_t cursor = 0;
    while (cursor < d.size) {
        // Bytes from 28 up begin an operand; lower ones are operators, which follow their
        // operands.
        while (cursor < d.size && d.data[cursor] >= 28) {
            uint32_t b0 = d.data[cursor];
            if (b0 == 30) {
                cursor++;
                // A real number packs two nibbles into each byte and ends at the first nibble of
                // 15, so its length is known only by scanning.
                while (cursor < d.size) {
                    uint32_t v = d.data[cursor++];
                    if ((v & 0xF) == 0xF || (v >> 4) == 0xF)
                        break;
                }
                continue;
            }
            // Lengths include the lead byte. The lead bytes 31 and 255 match no form and come out
            // as 0.
            int64_t length = b0 >= 32 && b0 <= 246 ? 1 : b0 >= 247 && b0 <= 254 ? 2 : b0 == 28 ? 3 : b0 == 29 ? 5 : 0;
            if (length == 0)
                return fail("CFF DICT holds an invalid operand");
            cursor = std::min(cursor + length, d.size);
        }
        // Operator 12 is an escape that takes a second byte; skipping just one would make that
        // byte look like a new operand or operator.
        if (cursor < d.size && d.data[cursor++] == 12 && cursor < d.size)
            cursor++;
    }
    return true;
}

// The first `count` integer operands of the first entry with `key`; values left alone when
// the key is absent. A real number where an integer is read makes the rasteriser assert.
bool checker::dict_ints(cff_range dict, int key, int count, uint32_t* out) {
    reader d = cff_data.sub(dict.start, dict.size);
    int64_t cursor = 0;
    auto get8 = [&]() -> uint32_t { return cursor < d.size ? d.data[cursor++] : 0; };
    while (cursor < d.size) {
        int64_t start = cursor;
        // Operands come before the operator that gives them meaning, so they are skipped first,
        // and start and end are kept for decoding once the key matches.
        while (cursor < d.size && d.data[cursor] >= 28) {
            if (d.data[cursor] == 30) {
                cursor++;
                while (cursor < d.size) {
                    uint32_t v = get8();
                    if ((v & 0xF) == 0xF || (v >> 4) == 0xF)
                        break;
                }
            } else {
                uint32_t b0 = get8();
                int64_t extra = b0 >= 247 && b0 <= 254 ? 1 : b0 == 28 ? 2 : b0 == 29 ? 4 : 0;
                cursor = std::min(cursor + extra, d.size);
            }
        }
        int64_t end = cursor;
        int op = static_cast<int>(get8());
        // Two-byte operators get the key 0x100 plus their second byte, so 12, 36 is found as
        // 0x124.
        if (op == 12)
            op = static_cast<int>(get8() | 0x100);
        if (op != key)
            continue;
        int64_t at = start;
        // Stops at the end of this entry's operands, so a cut-off number is filled with zeros
        // instead of reading into the operator.
        auto operand8 = [&]() -> uint32_t { return at < end ? d.data[at++] : 0; };
        for (int i = 0; i < count && at < end; i++) {
            uint32_t b0 = operand8();
            // One byte covers -107 to 107 (139 is 0), stored modulo 2^32 when negative. The
            // two-byte forms continue from there: 247, 0 is 108, 250, 255 is 1131, and 251, 0 is
            // -108.
            if (b0 >= 32 && b0 <= 246) {
                out[i] = b0 - 139;
            } else if (b0 >= 247 && b0 <= 250) {
                out[i] = (b0 - 247) * 256 + operand8() + 108;
            } else if (b0 >= 251 && b0 <= 254) {
                out[i] = static_cast<uint32_t>(-static_cast<int32_t>((b0 - 251) * 256) -
                                               static_cast<int32_t>(operand8()) - 108);
            } else if (b0 == 28) {
                uint32_t hi = operand8();
                out[i] = hi << 8 | operand8();
            } else if (b0 == 29) {
                uint32_t v = 0;
                for (int k = 0; k < 4; k++)
                    v = v << 8 | operand8();
                out[i] = v;
            } else {
                // check_dict has already refused unknown lead bytes in these DICTs, so what
                // arrives here is 30, a real number.
                return fail("CFF DICT holds a real number where an integer belongs");
            }
        }
        return true;
    }
    return true;
}

// The local subroutines of a font DICT: its Private DICT and the INDEX it points to.
bool checker::read_subrs(cff_range dict, cff_index& out, bool& found) {
    // The return value reports damage, `found` whether there are subroutines: a font without any
    // gives true with `found` false.
    found = false;
    uint32_t priv[2] = {0, 0};
    // Operator 18 gives the size first and the position second, hence the swapped use of priv
    // below.
    if (!dict_ints(dict, 18, 2, priv))
        return false;
    if (!priv[0] || !priv[1])
        return true;
    if (!cff_data.sub(priv[1], priv[0]).ok)
        return fail("CFF Private DICT lies outside the CFF table");
    cff_range pdict{priv[1], priv[0]};
    uint32_t offset = 0;
    if (!check_dict(pdict) || !dict_ints(pdict, 19, 1, &offset))
        return false;
    if (!offset)
        return true;
    // The offset counts from the Private DICT, not from the table: a DICT at 500 with offset 40
    // puts the INDEX at 540. A sum that wraps past 31 bits turns negative and is refused.
    int64_t at = static_cast<int32_t>(priv[1] + offset);
    if (at < 0 || at >= cff_data.size)
        return fail("CFF local subroutines lie outside the CFF table");
    found = true;
    return read_index(at, out);
}

// Walks the CFF header and its INDEXes and fills the members run_charstring needs. Names, top
// DICTs, strings and global subroutines lie back to back, so each must be read to learn where the
// next starts; the other parts are reached through offsets in the top DICT.
bool checker::init_cff() {
    cff_data = file.sub(cff.offset, cff.length);
    reader& c = cff_data;
    // The third header byte is the header's own size, and so the position of the first INDEX.
    int64_t pos = c.u8(2);
    if (!c.ok || pos > c.size)
        return fail("CFF header lies outside the CFF table");
    cff_index names, top_dicts, strings;
    if (!read_index(pos, names) || !read_index(names.end, top_dicts))
        return false;
    if (top_dicts.count < 1)
        return fail("CFF has no top DICT");
    cff_range top = index_element(top_dicts, 0);
    if (!read_index(top_dicts.end, strings) || !read_index(strings.end, gsubrs) || !check_dict(top))
        return false;
    // dict_ints leaves absent keys alone, so these are the defaults: charstring type 2, and 0 for
    // an offset that is not given.
    uint32_t charstrings_at = 0, cstype = 2, fdarray_at = 0, fdselect_at = 0;
    if (!dict_ints(top, 17, 1, &charstrings_at) || !dict_ints(top, 0x106, 1, &cstype) ||
        !dict_ints(top, 0x124, 1, &fdarray_at) || !dict_ints(top, 0x125, 1, &fdselect_at))
        return false;
    if (!read_subrs(top, subrs, has_subrs))
        return false;
    if (cstype != 2)
        return fail("CFF charstrings are not Type 2");
    if (charstrings_at == 0)
        return fail("CFF has no charstrings");
    if (fdarray_at) {
        if (!fdselect_at)
            return fail("CFF font DICT array without FDSelect");
        if (fdarray_at >= c.size || fdselect_at >= c.size)
            return fail("CFF FDArray or FDSelect lies outside the CFF table");
        if (!read_index(fdarray_at, fontdicts))
            return false;
        cid = true;
        // FDSelect carries no length of its own, so its range extends to the end of the table and
        // cid_subrs reports reads beyond that.
        fdselect = {fdselect_at, c.size - fdselect_at};
    }
    if (charstrings_at >= c.size)
        return fail("CFF charstrings lie outside the CFF table");
    return read_index(charstrings_at, charstrings);
}

// The local subroutines a CID-keyed glyph uses, chosen through FDSelect.
bool checker::cid_subrs(uint32_t glyph, cff_index& out, bool& found) {
    reader s = cff_data.sub(fdselect.start, fdselect.size);
    // Stays -1 for an unknown format or a glyph that no range covers, and is refused below.
    int64_t selector = -1;
    uint32_t format = s.u8(0);
    if (format == 0) {
        selector = s.u8(1 + static_cast<int64_t>(glyph));
    } else if (format == 3) {
        uint32_t ranges = s.u16(1);
        uint32_t start = s.u16(3);
        // Each 3-byte step holds a font DICT number and the first glyph of the next range. With
        // ranges 0 to 99 using DICT 0 and 100 to 299 using DICT 1, glyph 150 misses the first
        // pass, start becomes 100, and the second pass selects 1.
        for (uint32_t i = 0; i < ranges && s.ok; i++) {
            uint32_t v = s.u8(5 + 3 * static_cast<int64_t>(i));
            uint32_t end = s.u16(6 + 3 * static_cast<int64_t>(i));
            if (glyph >= start && glyph < end) {
                selector = v;
                break;
            }
            start = end;
        }
    }
    if (!s.ok)
        return fail("CFF FDSelect runs past the CFF table");
    if (selector < 0 || selector >= fontdicts.count)
        return fail("CFF FDSelect gives a glyph no font DICT");
    cff_range dict = index_element(fontdicts, selector);
    return check_dict(dict) && read_subrs(dict, out, found);
}

// The Type 2 charstring interpreter of the rasteriser, step for step, with its reads checked
// and its work counted. A charstring the rasteriser gives up on (a stack underflow, an
// unknown operator) only leaves that glyph empty and is accepted.
bool checker::run_charstring(uint32_t glyph) {
    struct buffer {
        int64_t start = 0, size = 0, cursor = 0;
    };
    reader& c = cff_data;
    // Yields 0 at the end of the charstring, so a number cut off there is completed with zeros.
    auto get8 = [&](buffer& b) -> uint32_t { return b.cursor < b.size ? c.data[b.start + b.cursor++] : 0; };
    auto subr = [&](const cff_index& index, bool present, int n) -> buffer {
        int64_t count = present ? index.count : 0;
        // Subroutine numbers are stored with a bias that depends on the count, which lets small
        // operands reach more of them: with 300 subroutines the bias is 107, so -107 calls number
        // 0 and -7 calls number 100.
        int bias = count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
        int64_t k = static_cast<int64_t>(n) + bias;
        if (k < 0 || k >= count)
            return {};
        cff_range r = index_element(index, k);
        return {r.start, r.size, 0};
    };

    cff_range cs = index_element(charstrings, glyph);
    buffer b{cs.start, cs.size, 0};
    buffer stack[10];
    int depth = 0, sp = 0, maskbits = 0, ops = 0, vertices = 0;
    bool in_header = true, local_ready = false;
    // The default for fonts without an FDArray; a CID-keyed glyph replaces it at its first local
    // call.
    cff_index local = subrs;
    bool local_present = has_subrs;
    float s[48];
    float x = 0, y = 0, first_x = 0, first_y = 0;

    // Every vertex goes through an int conversion and then into 16 bits.
    auto vertex = [&](float vx, float vy) {
        // Counted here for the limit tested in the main loop. The comparison also fails for values
        // that are not a number.
        vertices++;
        return std::fabs(vx) < 32767.0f && std::fabs(vy) < 32767.0f;
    };
    // Adds the closing line only if the pen is not already back at the contour's first point, as a
    // vertex counts toward the limit.
    auto close = [&]() { return (first_x == x && first_y == y) || vertex(first_x, first_y); };
    // Moving ends the previous contour first, so that its closing line is checked before the start
    // point is replaced.
    auto move = [&](float dx, float dy) {
        if (!close())
            return false;
        first_x = x = x + dx;
        first_y = y = y + dy;
        return vertex(x, y);
    };
    auto line = [&](float dx, float dy) {
        x += dx;
        y += dy;
        return vertex(x, y);
    };
    auto curve = [&](float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
        float cx1 = x + dx1, cy1 = y + dy1, cx2 = cx1 + dx2, cy2 = cy1 + dy2;
        x = cx2 + dx3;
        y = cy2 + dy3;
        bool ok = std::fabs(cx1) < 32767.0f && std::fabs(cy1) < 32767.0f && std::fabs(cx2) < 32767.0f &&
                  std::fabs(cy2) < 32767.0f;
        return vertex(x, y) && ok;
    };
    const char* const out_of_range = "CFF outline point out of range";

    while (b.cursor < b.size) {
        // Tested before each operator, including those inside subroutines, because nested calls
        // can multiply the work far beyond the length of the charstring.
        if (++ops > max_charstring_ops || vertices > max_vertices)
            return fail("CFF charstring runs too long");
        int i = 0;
        // Drawing and hint operators empty the operand stack; numbers, calls and returns set this
        // to false so their operands survive.
        bool clear = true;
        uint32_t b0 = get8(b);
        switch (b0) {
        case 0x13:
        case 0x14:
            // The first mask may directly follow operands of an unnamed stem hint, two per stem,
            // so they are added to the count that fixes the mask's length.
            if (in_header)
                maskbits += sp / 2;
            in_header = false;
            // Skipping the mask bytes past the end trips the rasteriser's seek assertion.
            if (b.cursor + (maskbits + 7) / 8 > b.size)
                return fail("CFF hint mask runs past its charstring");
            // One bit per hint, rounded up to whole bytes: 9 hints take 2 bytes. A wrong count
            // would make mask bytes run as operators.
            b.cursor += (maskbits + 7) / 8;
            break;
        case 0x01:
        case 0x03:
        case 0x12:
        // Stem hints draw nothing and are counted just for the length of later masks.
        case 0x17: maskbits += sp / 2; break;
        case 0x15:
            in_header = false;
            if (sp < 2)
                return true;
            // Takes the topmost operands, because the first move of a glyph may have the advance
            // width below them; the other moves do the same.
            if (!move(s[sp - 2], s[sp - 1]))
                return fail(out_of_range);
            break;
        case 0x04:
            in_header = false;
            if (sp < 1)
                return true;
            if (!move(0, s[sp - 1]))
                return fail(out_of_range);
            break;
        case 0x16:
            in_header = false;
            if (sp < 1)
                return true;
            if (!move(s[sp - 1], 0))
                return fail(out_of_range);
            break;
        case 0x05:
            if (sp < 2)
                return true;
            for (; i + 1 < sp; i += 2)
                if (!line(s[i], s[i + 1]))
                    return fail(out_of_range);
            break;
        case 0x06:
        case 0x07: {
            if (sp < 1)
                return true;
            bool horizontal = b0 == 0x06;
            // Lines alternate between the axes, starting with the horizontal one for 0x06 and the
            // vertical one for 0x07.
            for (; i < sp; i++, horizontal = !horizontal)
                if (!(horizontal ? line(s[i], 0) : line(0, s[i])))
                    return fail(out_of_range);
            break;
        }
        case 0x1E:
        case 0x1F: {
            if (sp < 4)
                return true;
            bool vertical_first = b0 == 0x1E;
            for (; i + 3 < sp; i += 4, vertical_first = !vertical_first) {
                // A curve normally ends along the axis it did not start on. When exactly five
                // operands remain, the fifth gives the final curve its missing component.
                float last = (sp - i == 5) ? s[i + 4] : 0.0f;
                bool ok = vertical_first ? curve(0, s[i], s[i + 1], s[i + 2], s[i + 3], last)
                                         : curve(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
                if (!ok)
                    return fail(out_of_range);
            }
            break;
        }
        case 0x08:
            if (sp < 6)
                return true;
            for (; i + 5 < sp; i += 6)
                if (!curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]))
                    return fail(out_of_range);
            break;
        case 0x18:
            if (sp < 8)
                return true;
            // The last two operands are held back for the closing line: with 8 on the stack, one
            // curve uses s[0] to s[5] and the line s[6] and s[7].
            for (; i + 5 < sp - 2; i += 6)
                if (!curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]))
                    return fail(out_of_range);
            if (i + 1 >= sp)
                return true;
            if (!line(s[i], s[i + 1]))
                return fail(out_of_range);
            break;
        case 0x19:
            if (sp < 8)
                return true;
            // The reverse arrangement: lines until six operands are left for the final curve, so 8
            // operands make one line and one curve.
            for (; i + 1 < sp - 6; i += 2)
                if (!line(s[i], s[i + 1]))
                    return fail(out_of_range);
            if (i + 5 >= sp)
                return true;
            if (!curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]))
                return fail(out_of_range);
            break;
        case 0x1A:
        case 0x1B: {
            if (sp < 4)
                return true;
            float f = 0;
            // An odd count means an extra first operand, the sideways start of the first curve; it
            // is set back to 0 after that curve.
            if (sp & 1)
                f = s[i++];
            for (; i + 3 < sp; i += 4) {
                bool ok = b0 == 0x1B ? curve(s[i], f, s[i + 1], s[i + 2], s[i + 3], 0)
                                     : curve(f, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
                if (!ok)
                    return fail(out_of_range);
                f = 0;
            }
            break;
        }
        case 0x0A:
        case 0x1D: {
            // Looked up at the first local call of the glyph, so a CID-keyed glyph without local
            // calls does not depend on FDSelect, and repeated calls do not search again.
            if (b0 == 0x0A && !local_ready) {
                if (cid && !cid_subrs(glyph, local, local_present))
                    return false;
                local_ready = true;
            }
            if (sp < 1)
                return true;
            int v = static_cast<int>(s[--sp]);
            // `stack` has ten entries; this test keeps the write below inside it, and a deeper
            // call counts as the rasteriser giving up.
            if (depth >= 10)
                return true;
            // The saved cursor already lies past the call, so a return continues with the next
            // operator.
            stack[depth++] = b;
            b = b0 == 0x0A ? subr(local, local_present, v) : subr(gsubrs, true, v);
            // A subroutine number out of range and an empty subroutine look the same here, and
            // both end the glyph.
            if (b.size == 0)
                return true;
            clear = false;
            break;
        }
        case 0x0B:
            if (depth <= 0)
                return true;
            // Operands left on the stack are handed back to the caller, which is why it is not
            // cleared.
            b = stack[--depth];
            clear = false;
            break;
        case 0x0E: return close() || fail(out_of_range);
        case 0x0C: {
            uint32_t b1 = get8(b);
            bool ok = true;
            if (b1 == 0x22) {
                if (sp < 7)
                    return true;
                // The second curve undoes the height s[2] of the first, so the pair ends on the
                // line it started from.
                ok = curve(s[0], 0, s[1], s[2], s[3], 0) && curve(s[4], 0, s[5], -s[2], s[6], 0);
            } else if (b1 == 0x23) {
                if (sp < 13)
                    return true;
                ok = curve(s[0], s[1], s[2], s[3], s[4], s[5]) && curve(s[6], s[7], s[8], s[9], s[10], s[11]);
            } else if (b1 == 0x24) {
                if (sp < 9)
                    return true;
                // The last operand is minus the sum of the earlier vertical steps, which brings
                // the end back to the starting height.
                ok = curve(s[0], s[1], s[2], s[3], s[4], 0) && curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
            } else if (b1 == 0x25) {
                if (sp < 11)
                    return true;
                float dx = s[0] + s[2] + s[4] + s[6] + s[8];
                float dy = s[1] + s[3] + s[5] + s[7] + s[9];
                float dx6 = s[10], dy6 = s[10];
                // The eleventh operand belongs to the axis with the larger movement and the other
                // axis returns to its start: sums of dx 50 and dy 3 give dx6 = s[10] and dy6 = -3.
                if (std::fabs(dx) > std::fabs(dy))
                    dy6 = -dy;
                else
                    dx6 = -dx;
                ok = curve(s[0], s[1], s[2], s[3], s[4], s[5]) && curve(s[6], s[7], s[8], s[9], dx6, dy6);
            } else {
                return true;
            }
            if (!ok)
                return fail(out_of_range);
            break;
        }
        default: {
            if (b0 != 255 && b0 != 28 && b0 < 32)
                return true;
            float f;
            if (b0 == 255) {
                uint32_t v = 0;
                for (int k = 0; k < 4; k++)
                    v = v << 8 | get8(b);
                // Signed fixed point with 16 fraction bits: 0x00018000 is 1.5.
                f = static_cast<float>(static_cast<int32_t>(v)) / 0x10000;
            } else if (b0 == 28) {
                uint32_t hi = get8(b);
                // Sign-extended, unlike the same form in dict_ints: 0xFFFF is -1 here.
                f = static_cast<float>(static_cast<int16_t>(hi << 8 | get8(b)));
            } else if (b0 <= 246) {
                f = static_cast<float>(static_cast<int32_t>(b0) - 139);
            } else if (b0 <= 250) {
                f = static_cast<float>(static_cast<int16_t>((b0 - 247) * 256 + get8(b) + 108));
            } else {
                f = static_cast<float>(static_cast<int16_t>(-static_cast<int32_t>((b0 - 251) * 256) -
                                                            static_cast<int32_t>(get8(b)) - 108));
            }
            // Keeps the write below inside `s`; overflowing the operand stack ends the glyph
            // instead of refusing the font.
            if (sp >= 48)
                return true;
            s[sp++] = f;
            clear = false;
            break;
        }
        }
        if (clear)
            sp = 0;
    }
    // Running out of bytes without the end operator 0x0E is accepted too, with the points seen so
    // far already checked.
    return true;
}

}  // namespace

// Returns null for an accepted font, otherwise the reason as a string literal. Just the glyphs of
// the requested characters and their components are examined, so the same range has to be used for
// baking; damage in other glyphs goes unnoticed.
const char* font_check(const unsigned char* data, size_t size, int first_char, int char_count) {
    checker k;
    k.file = reader{data, static_cast<int64_t>(size), data != nullptr};
    if (!k.file.ok)
        return "no font data";
    if (!k.read_directory())
        return k.failure;
    k.cmap = k.find("cmap");
    k.head = k.find("head");
    k.hhea = k.find("hhea");
    k.hmtx = k.find("hmtx");
    k.maxp = k.find("maxp");
    k.loca = k.find("loca");
    k.glyf = k.find("glyf");
    k.cff = k.find("CFF ");
    if (!k.cmap.present() || !k.head.present() || !k.hhea.present() || !k.hmtx.present() || !k.maxp.present())
        return "a required table is missing";
    // Covers the fixed fields read directly below: up to byte 52 of head, 36 of hhea and 6 of
    // maxp.
    if (k.head.length < 54 || k.hhea.length < 36 || k.maxp.length < 6 || k.cmap.length < 4)
        return "a required table is too short";
    k.num_glyphs = k.file.u16(k.maxp.offset + 4);
    k.long_metrics = k.file.u16(k.hhea.offset + 34);
    // The pixel scale divides by the line height; zero or less gives infinite or mirrored
    // glyph boxes.
    if (k.file.s16(k.hhea.offset + 4) - k.file.s16(k.hhea.offset + 6) <= 0)
        return "line height is not positive";
    // When a font has both kinds of outline, glyf is used and the CFF table is not looked at.
    if (k.glyf.present()) {
        if (!k.loca.present())
            return "glyf table without loca";
        k.loca_format = static_cast<int>(k.file.u16(k.head.offset + 50));
        if (k.loca_format > 1)
            return "unknown loca format";
        // Sized here, before any glyph is checked, since check_tt_glyph indexes both by glyph
        // number and returns pointers into tt_glyphs.
        k.tt_state.assign(k.num_glyphs, 0);
        k.tt_glyphs.assign(k.num_glyphs, {});
    } else if (!k.cff.present()) {
        return "no glyf or CFF table";
    } else if (!k.init_cff()) {
        return k.failure;
    }
    if (!k.choose_cmap())
        return k.failure;

    for (int i = 0; i < char_count; i++) {
        int64_t glyph = k.glyph_for(static_cast<uint32_t>(first_char + i));
        if (glyph < 0)
            return "cmap subtable runs past the cmap table";
        // Rejecting these first makes the narrowing below exact and keeps the glyph number within
        // the range the metrics and outline checks expect.
        if (glyph >= k.num_glyphs)
            return "cmap maps a character past the last glyph";
        uint32_t g = static_cast<uint32_t>(glyph);
        if (!k.check_metrics(g))
            return k.failure;
        if (k.glyf.present()) {
            if (!k.check_tt_glyph(g, 0))
                return k.failure;
        } else {
            // The charstring count is stored separately from the glyph count in maxp and can be
            // smaller, and index_element needs an existing element.
            if (g >= k.charstrings.count)
                return "cmap maps a character past the last charstring";
            if (!k.run_charstring(g))
                return k.failure;
        }
    }
    return nullptr;
}
