// Tiny fonts built in memory, for the font tests and as the seeds of the font fuzz target
// (tests/fuzz/corpus/font holds what these functions build). Each has four glyphs: an empty
// .notdef, a square for 'A', an outline with curves for 'B' and a third glyph for 'C' (a
// composite of the other two in TrueType, a flex curve in CFF). The table offsets are kept so
// tests can damage exactly the bytes they mean to.
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

struct built_font {
    std::vector<unsigned char> bytes;
    std::map<std::string, size_t> offsets;  // table tag -> offset in the file
    std::map<std::string, size_t> lengths;
    // Offsets of interesting places inside tables (for example "glyph 1" in glyf).
    std::map<std::string, size_t> marks;

    size_t at(const std::string& tag) const { return offsets.at(tag); }
    void put16(size_t offset, uint32_t v) {
        bytes[offset] = static_cast<unsigned char>(v >> 8);
        bytes[offset + 1] = static_cast<unsigned char>(v);
    }
    void put32(size_t offset, uint32_t v) {
        put16(offset, v >> 16);
        put16(offset + 2, v & 0xFFFF);
    }
    uint32_t get16(size_t offset) const { return static_cast<uint32_t>(bytes[offset] << 8 | bytes[offset + 1]); }
};

namespace font_builder_detail {

using bytes = std::vector<unsigned char>;

inline void u8(bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
}
inline void u16(bytes& b, uint32_t v) {
    u8(b, v >> 8);
    u8(b, v);
}
inline void u32(bytes& b, uint32_t v) {
    u16(b, v >> 16);
    u16(b, v & 0xFFFF);
}

struct point {
    int x, y;
    bool on;
};

// One simple TrueType glyph, coordinates packed with short and repeated flags where they fit.
inline bytes tt_simple(const std::vector<std::vector<point>>& contours) {
    bytes b;
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    std::vector<point> all;
    for (const auto& c : contours)
        all.insert(all.end(), c.begin(), c.end());
    for (const point& p : all) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    u16(b, static_cast<uint32_t>(contours.size()));
    for (int v : {x0, y0, x1, y1})
        u16(b, static_cast<uint32_t>(v) & 0xFFFF);
    size_t end = 0;
    for (const auto& c : contours) {
        end += c.size();
        u16(b, static_cast<uint32_t>(end - 1));
    }
    u16(b, 0);  // no instructions
    std::vector<uint8_t> flags;
    bytes xs, ys;
    int px = 0, py = 0;
    for (const point& p : all) {
        uint8_t f = p.on ? 1 : 0;
        int dx = p.x - px, dy = p.y - py;
        if (dx == 0) {
            f |= 16;
        } else if (dx > -256 && dx < 256) {
            f |= 2 | (dx > 0 ? 16 : 0);
            u8(xs, static_cast<uint32_t>(dx > 0 ? dx : -dx));
        } else {
            u16(xs, static_cast<uint32_t>(dx) & 0xFFFF);
        }
        if (dy == 0) {
            f |= 32;
        } else if (dy > -256 && dy < 256) {
            f |= 4 | (dy > 0 ? 32 : 0);
            u8(ys, static_cast<uint32_t>(dy > 0 ? dy : -dy));
        } else {
            u16(ys, static_cast<uint32_t>(dy) & 0xFFFF);
        }
        flags.push_back(f);
        px = p.x;
        py = p.y;
    }
    for (size_t i = 0; i < flags.size();) {
        size_t run = 1;
        while (i + run < flags.size() && flags[i + run] == flags[i] && run < 255)
            run++;
        if (run > 1) {
            u8(b, flags[i] | 8);
            u8(b, static_cast<uint32_t>(run - 1));
        } else {
            u8(b, flags[i]);
        }
        i += run;
    }
    b.insert(b.end(), xs.begin(), xs.end());
    b.insert(b.end(), ys.begin(), ys.end());
    return b;
}

// The table directory and the tables, each on a 4-byte boundary.
inline built_font assemble(uint32_t version, const std::map<std::string, bytes>& tables) {
    built_font font;
    bytes& out = font.bytes;
    u32(out, version);
    u16(out, static_cast<uint32_t>(tables.size()));
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        u32(out, 0);  // checksum: the rasteriser does not read it
        u32(out, static_cast<uint32_t>(offset));
        u32(out, static_cast<uint32_t>(data.size()));
        font.offsets[tag] = offset;
        font.lengths[tag] = data.size();
        offset += (data.size() + 3) & ~size_t{3};
    }
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    return font;
}

inline bytes head_table(int loca_format) {
    bytes b;
    u32(b, 0x00010000);
    u32(b, 0x00010000);  // font revision
    u32(b, 0);           // checksum adjustment
    u32(b, 0x5F0F3CF5);  // magic
    u16(b, 0);           // flags
    u16(b, 1000);        // units per em
    for (int i = 0; i < 4; i++)
        u32(b, 0);  // created, modified
    for (int v : {0, -200, 1000, 800})
        u16(b, static_cast<uint32_t>(v) & 0xFFFF);
    u16(b, 0);  // mac style
    u16(b, 8);  // lowest readable size
    u16(b, 2);  // direction hint
    u16(b, static_cast<uint32_t>(loca_format));
    u16(b, 0);  // glyph data format
    return b;
}

inline bytes hhea_table(int glyphs) {
    bytes b;
    u32(b, 0x00010000);
    u16(b, 800);
    u16(b, static_cast<uint32_t>(-200) & 0xFFFF);
    u16(b, 0);  // line gap
    u16(b, 600);
    for (int i = 0; i < 11; i++)
        u16(b, 0);
    u16(b, static_cast<uint32_t>(glyphs));  // long metrics
    return b;
}

inline bytes hmtx_table(int glyphs) {
    bytes b;
    for (int i = 0; i < glyphs; i++) {
        u16(b, 600);
        u16(b, 50);
    }
    return b;
}

inline bytes maxp_table(int glyphs) {
    bytes b;
    u32(b, 0x00005000);
    u16(b, static_cast<uint32_t>(glyphs));
    return b;
}

// 'A', 'B' and 'C' map to glyphs 1, 2 and 3.
inline bytes cmap_table(int format) {
    bytes sub;
    if (format == 4) {
        u16(sub, 4);
        u16(sub, 32);  // length
        u16(sub, 0);
        u16(sub, 4);  // two segments
        u16(sub, 4);
        u16(sub, 1);
        u16(sub, 0);
        u16(sub, 'C');
        u16(sub, 0xFFFF);
        u16(sub, 0);
        u16(sub, 'A');
        u16(sub, 0xFFFF);
        u16(sub, static_cast<uint32_t>(1 - 'A') & 0xFFFF);
        u16(sub, 1);
        u16(sub, 0);
        u16(sub, 0);
    } else if (format == 12) {
        u16(sub, 12);
        u16(sub, 0);
        u32(sub, 28);
        u32(sub, 0);
        u32(sub, 1);
        u32(sub, 'A');
        u32(sub, 'C');
        u32(sub, 1);
    } else if (format == 6) {
        u16(sub, 6);
        u16(sub, 16);
        u16(sub, 0);
        u16(sub, 'A');
        u16(sub, 3);
        for (int g = 1; g <= 3; g++)
            u16(sub, static_cast<uint32_t>(g));
    } else {  // 0: one byte per code 0..255
        u16(sub, 0);
        u16(sub, 262);
        u16(sub, 0);
        for (int c = 0; c < 256; c++)
            u8(sub, c >= 'A' && c <= 'C' ? static_cast<uint32_t>(c - 'A' + 1) : 0);
    }
    bytes b;
    u16(b, 0);
    u16(b, 1);
    u16(b, 3);  // Windows
    u16(b, format == 12 ? 10 : 1);
    u32(b, 12);
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

// A CFF INDEX with 1-byte or 2-byte offsets.
inline bytes cff_index(const std::vector<bytes>& items, int offsize = 1) {
    bytes b;
    u16(b, static_cast<uint32_t>(items.size()));
    if (items.empty())
        return b;
    u8(b, static_cast<uint32_t>(offsize));
    uint32_t offset = 1;
    auto put = [&](uint32_t v) {
        if (offsize == 2)
            u16(b, v);
        else
            u8(b, v);
    };
    put(offset);
    for (const bytes& item : items) {
        offset += static_cast<uint32_t>(item.size());
        put(offset);
    }
    for (const bytes& item : items)
        b.insert(b.end(), item.begin(), item.end());
    return b;
}

// Charstring and DICT numbers.
inline void cs_num(bytes& b, int v) {
    if (v >= -107 && v <= 107) {
        u8(b, static_cast<uint32_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        u8(b, static_cast<uint32_t>((v - 108) / 256 + 247));
        u8(b, static_cast<uint32_t>((v - 108) % 256));
    } else if (v <= -108 && v >= -1131) {
        u8(b, static_cast<uint32_t>((-v - 108) / 256 + 251));
        u8(b, static_cast<uint32_t>((-v - 108) % 256));
    } else {
        u8(b, 28);
        u16(b, static_cast<uint32_t>(v) & 0xFFFF);
    }
}
inline void dict_int(bytes& b, uint32_t v) {
    u8(b, 29);
    u32(b, v);
}
inline void cs(bytes& b, std::initializer_list<int> numbers, std::initializer_list<int> op) {
    for (int n : numbers)
        cs_num(b, n);
    for (int o : op)
        u8(b, static_cast<uint32_t>(o));
}

}  // namespace font_builder_detail

// A TrueType font; `cmap_format` is 0, 4, 6 or 12, `loca_format` 0 (short) or 1 (long).
inline built_font font_build_truetype(int cmap_format = 4, int loca_format = 0) {
    using namespace font_builder_detail;
    std::vector<bytes> glyphs;
    glyphs.push_back({});  // .notdef, empty
    glyphs.push_back(tt_simple({{{100, 0, true}, {100, 700, true}, {500, 700, true}, {500, 0, true}}}));
    glyphs.push_back(tt_simple({
        {{100, 0, true}, {100, 350, false}, {300, 700, true}, {500, 350, false}, {300, 0, false}},
        {{200, 200, false}, {300, 400, false}, {400, 200, false}},
    }));
    bytes composite;
    u16(composite, static_cast<uint32_t>(-1) & 0xFFFF);
    for (int v : {0, -10, 510, 700})  // the box of the placed components
        u16(composite, static_cast<uint32_t>(v) & 0xFFFF);
    u16(composite, 1 | 2 | 8 | 32);  // word offsets, xy values, one scale, more follow
    u16(composite, 1);
    u16(composite, 50);
    u16(composite, 0);
    u16(composite, 0x2000);  // 0.5
    u16(composite, 2);       // byte offsets, xy values, last component
    u16(composite, 2);
    u8(composite, 10);
    u8(composite, static_cast<uint32_t>(-10) & 0xFF);
    glyphs.push_back(composite);

    bytes glyf, loca;
    std::vector<size_t> starts;
    for (const bytes& g : glyphs) {
        starts.push_back(glyf.size());
        glyf.insert(glyf.end(), g.begin(), g.end());
        while (glyf.size() % 4)
            glyf.push_back(0);
    }
    starts.push_back(glyf.size());
    for (size_t s : starts) {
        if (loca_format == 0)
            u16(loca, static_cast<uint32_t>(s / 2));
        else
            u32(loca, static_cast<uint32_t>(s));
    }
    const int count = static_cast<int>(glyphs.size());
    built_font font = assemble(0x00010000, {{"cmap", cmap_table(cmap_format)},
                                            {"glyf", glyf},
                                            {"head", head_table(loca_format)},
                                            {"hhea", hhea_table(count)},
                                            {"hmtx", hmtx_table(count)},
                                            {"loca", loca},
                                            {"maxp", maxp_table(count)}});
    for (int g = 0; g < count; g++)
        font.marks["glyph " + std::to_string(g)] = font.at("glyf") + starts[static_cast<size_t>(g)];
    font.marks["cmap subtable"] = font.at("cmap") + 12;
    return font;
}

// An OpenType font with CFF outlines, using global and local subroutines, hints with a hint
// mask and flex; `cid` makes it CID-keyed (font DICT array and FDSelect).
inline built_font font_build_cff(bool cid = false) {
    using namespace font_builder_detail;
    // Subroutine numbers are biased by 107 while an INDEX holds fewer than 1240.
    bytes gsubr, lsubr;
    cs(gsubr, {0, 50}, {0x05});
    cs(gsubr, {}, {0x0B});
    cs(lsubr, {-50, 0}, {0x05});
    cs(lsubr, {}, {0x0B});

    std::vector<bytes> charstrings(4);
    cs(charstrings[0], {}, {0x0E});
    cs(charstrings[1], {100, 0}, {0x15});
    cs(charstrings[1], {400, 0, 700, -400}, {0x06});  // hlineto, alternating
    cs(charstrings[1], {}, {0x0E});
    cs(charstrings[2], {0, 10, 600, 10}, {0x12});          // hstemhm
    cs(charstrings[2], {100, 10, 400, 10}, {0x14, 0xC0});  // cntrmask: 2 + 2 implicit stems, 1 byte
    cs(charstrings[2], {100, 100}, {0x15});
    cs(charstrings[2], {50, 0, 50, 50, 0, 50}, {0x08});
    cs(charstrings[2], {-107}, {0x1D});
    cs(charstrings[2], {-107}, {0x0A});
    cs(charstrings[2], {100, 50, 50, 100}, {0x1E});  // vhcurveto
    cs(charstrings[2], {}, {0x0E});
    cs(charstrings[3], {100, 300}, {0x15});
    cs(charstrings[3], {50, 20, 50, 20, 50, 0, 50, -20, 50, -20, 50, 0, 50}, {0x0C, 0x23});  // flex
    cs(charstrings[3], {0, -200}, {0x07});
    cs(charstrings[3], {}, {0x0E});

    bytes header{1, 0, 4, 1};
    bytes names = cff_index({bytes{'T', 'i', 'n', 'y'}});
    bytes strings = cff_index({});
    bytes gsubrs = cff_index({gsubr});
    bytes charstring_index = cff_index(charstrings, 2);
    bytes local_subrs = cff_index({lsubr});
    // A Private DICT whose Subrs sit right behind it.
    auto private_dict = [](uint32_t size) {
        bytes b;
        dict_int(b, size);
        u8(b, 19);
        return b;
    };
    const uint32_t private_size = static_cast<uint32_t>(private_dict(0).size());

    // The top DICT's size does not depend on the offsets it holds (5-byte integers).
    auto top_dict = [&](uint32_t charstrings_at, uint32_t private_at, uint32_t fdarray_at, uint32_t fdselect_at) {
        bytes b;
        if (cid) {
            dict_int(b, 391);
            dict_int(b, 392);
            dict_int(b, 0);
            u8(b, 12);
            u8(b, 30);  // ROS
            dict_int(b, fdarray_at);
            u8(b, 12);
            u8(b, 36);
            dict_int(b, fdselect_at);
            u8(b, 12);
            u8(b, 37);
        } else {
            dict_int(b, private_size);
            dict_int(b, private_at);
            u8(b, 18);
        }
        dict_int(b, charstrings_at);
        u8(b, 17);
        return b;
    };
    const size_t top_size = cff_index({top_dict(0, 0, 0, 0)}).size();
    size_t at = header.size() + names.size() + top_size + strings.size() + gsubrs.size();
    const uint32_t charstrings_at = static_cast<uint32_t>(at);
    at += charstring_index.size();
    const uint32_t private_at = static_cast<uint32_t>(at);
    at += private_size + local_subrs.size();
    bytes font_dicts, fdselect;
    uint32_t fdarray_at = 0, fdselect_at = 0;
    if (cid) {
        bytes font_dict;
        dict_int(font_dict, private_size);
        dict_int(font_dict, private_at);
        u8(font_dict, 18);
        font_dicts = cff_index({font_dict});
        fdarray_at = static_cast<uint32_t>(at);
        at += font_dicts.size();
        fdselect_at = static_cast<uint32_t>(at);
        u8(fdselect, 3);
        u16(fdselect, 1);  // one range: every glyph uses font DICT 0
        u16(fdselect, 0);
        u8(fdselect, 0);
        u16(fdselect, 4);  // sentinel
    }
    bytes top = cff_index({top_dict(charstrings_at, private_at, fdarray_at, fdselect_at)});
    bytes priv = private_dict(private_size);
    bytes cff;
    for (const bytes* part :
         {&header, &names, &top, &strings, &gsubrs, &charstring_index, &priv, &local_subrs, &font_dicts, &fdselect})
        cff.insert(cff.end(), part->begin(), part->end());

    built_font font = assemble(0x4F54544F, {{"CFF ", cff},
                                            {"cmap", cmap_table(4)},
                                            {"head", head_table(0)},
                                            {"hhea", hhea_table(4)},
                                            {"hmtx", hmtx_table(4)},
                                            {"maxp", maxp_table(4)}});
    const size_t base = font.at("CFF ");
    font.marks["charstrings"] = base + charstrings_at;
    font.marks["private"] = base + private_at;
    font.marks["local subrs"] = base + private_at + private_size;
    font.marks["top dict"] = base + header.size() + names.size() + 5;  // after count, offsize, 2 offsets
    if (cid)
        font.marks["fdselect"] = base + fdselect_at;
    // Where each charstring starts: behind the 2-byte offsets of the INDEX.
    size_t data = base + charstrings_at + 3 + 2 * (charstrings.size() + 1);
    for (size_t g = 0; g < charstrings.size(); g++) {
        font.marks["charstring " + std::to_string(g)] = data;
        data += charstrings[g].size();
    }
    return font;
}
