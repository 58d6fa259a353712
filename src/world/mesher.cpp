// Chunk meshers: per-block with terrain shadow and ambient occlusion, greedy, and the
// minimap tile. See mesher.h.
//
// Both meshers are written once against a "cells" source that answers whole columns of
// solidity (bit z = level z, 64 levels) for wrapped map columns; the worker's compact region
// and the full snapshot are the two sources.
#include "world/mesher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/log.h"

namespace {

constexpr uint32_t wrap_mask = mesher_map_size - 1;  // the 9-bit horizontal wrap
constexpr int32_t bottom_level = mesher_map_depth - 1;

// Face numbers of the tesselator and their shading factors.
constexpr int face_west = TESSELATOR_FACE_NEG_X;
constexpr int face_east = TESSELATOR_FACE_POS_X;
constexpr int face_bottom = TESSELATOR_FACE_NEG_Y;
constexpr int face_top = TESSELATOR_FACE_POS_Y;
constexpr int face_north = TESSELATOR_FACE_NEG_Z;
constexpr int face_south = TESSELATOR_FACE_POS_Z;
constexpr float face_factor[6] = {0.75f, 0.75f, 0.5f, 1.0f, 0.875f, 0.625f};

bool bit(uint64_t column, int32_t z) {
    return (column >> z) & 1;
}

uint32_t rgba(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r);
}

struct rgb {
    int r, g, b;
};

rgb split(uint32_t store_colour) {
    return {static_cast<int>(store_colour >> 16 & 0xFF), static_cast<int>(store_colour >> 8 & 0xFF),
            static_cast<int>(store_colour & 0xFF)};
}

uint32_t shaded(rgb c, float factor) {
    return rgba(static_cast<int>(c.r * factor), static_cast<int>(c.g * factor), static_cast<int>(c.b * factor));
}

// A block's colour darkened by its terrain shadow level (0..127), as the per-block mesher and
// the merged faces' texels both give it.
rgb shadowed(rgb base, int32_t level) {
    const float s = static_cast<float>(level) / 127.0f;
    return {static_cast<int>(base.r * s), static_cast<int>(base.g * s), static_cast<int>(base.b * s)};
}

// ---- Cell sources ------------------------------------------------------------------------

struct region_cells {
    const mesher_region* region;
    uint32_t first_x, first_y;  // map column of the region's [0][0], wrapped

    uint64_t column(uint32_t x, uint32_t y) const {
        const uint32_t dx = (x - first_x) & wrap_mask, dy = (y - first_y) & wrap_mask;
        // The meshers never look further than the margin; answer solid rather than read
        // past the copy should they ever do (the snapshot comparison would show it).
        if (dx >= mesher_region_width || dy >= mesher_region_rows)
            return ~0ull;
        return region->columns[dy][dx];
    }
};

struct snapshot_cells {
    const chunk_snapshot* snapshot;
    mutable std::unordered_map<uint32_t, uint64_t> cache;

    uint64_t column(uint32_t x, uint32_t y) const {
        const uint32_t key = y << 9 | x;
        auto found = cache.find(key);
        if (found != cache.end())
            return found->second;
        uint64_t c = 0;
        for (int32_t z = 0; z < mesher_map_depth; z++)
            if (map_snapshot_is_solid(snapshot, static_cast<int32_t>(x), static_cast<int32_t>(y), z))
                c |= 1ull << z;
        cache.emplace(key, c);
        return c;
    }
};

// The chunk being meshed: its first column and its entries.
struct chunk_view {
    int32_t x0, y0;
    const coloured_block* blocks;
    int32_t count;
};

bool key_in_chunk(const chunk_view& chunk, uint32_t key, int32_t* x, int32_t* y, int32_t* z) {
    *z = static_cast<int32_t>(key & 0xFF);
    *x = static_cast<int32_t>(key >> 8 & 0xFFF);
    *y = static_cast<int32_t>(key >> 20);
    return *z < mesher_map_depth && *x >= chunk.x0 && *x < chunk.x0 + mesher_chunk_size && *y >= chunk.y0 &&
           *y < chunk.y0 + mesher_chunk_size;
}

// Terrain shadow of map cell (x, y, z) as the 0..127 level the factor is made of.
template <typename Cells>
int32_t shadow_level(const Cells& cells, int32_t x, int32_t y, int32_t z) {
    return mesher_shadow_level(x, y, z, [&](int32_t sx, int32_t sy, int32_t sz) {
        return bit(cells.column(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy) & wrap_mask), sz);
    });
}

// The 27 cells around a block as bits: bit (dy + 1) * 9 + (dz + 1) * 3 + (dx + 1) for the
// world offsets dx, dy (up), dz. Above the top level is air, below the bottom level solid.
int hood_bit(int dx, int dy, int dz) {
    return (dy + 1) * 9 + (dz + 1) * 3 + (dx + 1);
}

// Per face corner: the two cells beside it along the face's edges and the diagonal one, all
// in the layer in front of the face.
struct face_cells {
    int side1[4], side2[4], diagonal[4];
};

struct face_table {
    face_cells faces[6];
    face_table() {
        for (int face = 0; face < 6; face++) {
            const int axis = face / 2;
            int front[3] = {0, 0, 0};
            front[axis] = face & 1 ? 1 : -1;
            const int t1 = (axis + 1) % 3, t2 = (axis + 2) % 3;
            for (int i = 0; i < 4; i++) {
                const int8_t* corner = tesselator_face_corners[face][i];
                int a[3] = {front[0], front[1], front[2]}, b[3] = {front[0], front[1], front[2]};
                a[t1] += corner[t1] ? 1 : -1;
                b[t2] += corner[t2] ? 1 : -1;
                faces[face].side1[i] = hood_bit(a[0], a[1], a[2]);
                faces[face].side2[i] = hood_bit(b[0], b[1], b[2]);
                a[t2] = b[t2];
                faces[face].diagonal[i] = hood_bit(a[0], a[1], a[2]);
            }
        }
    }
};

const face_table& faces() {
    static const face_table table;
    return table;
}

// The block's neighbourhood from the 3 x 3 columns around it ([map dy + 1][dx + 1]).
uint32_t neighbourhood(const uint64_t columns[3][3], int32_t z) {
    uint32_t hood = 0;
    for (int dz = -1; dz <= 1; dz++) {
        for (int dx = -1; dx <= 1; dx++) {
            const uint64_t c = columns[dz + 1][dx + 1];
            // Levels z - 1, z, z + 1 in bits 0, 1, 2 (world up, level, down).
            uint64_t t;
            if (z == 0)
                t = c << 1 & 6;
            else if (z == bottom_level)
                t = (c >> (z - 1) & 3) | 4;
            else
                t = c >> (z - 1) & 7;
            const int p = hood_bit(dx, -1, dz);
            hood |= static_cast<uint32_t>((t >> 2 & 1) << p | (t >> 1 & 1) << (p + 9) | (t & 1) << (p + 18));
        }
    }
    return hood;
}

void add_unit_face(tesselator* out, int face, int32_t x, int32_t h, int32_t z, const uint32_t* colours) {
    int16_t c[12];
    for (int i = 0; i < 4; i++) {
        c[3 * i + 0] = static_cast<int16_t>(x + tesselator_face_corners[face][i][0]);
        c[3 * i + 1] = static_cast<int16_t>(h + tesselator_face_corners[face][i][1]);
        c[3 * i + 2] = static_cast<int16_t>(z + tesselator_face_corners[face][i][2]);
    }
    tesselator_add(out, c, colours, nullptr);
}

template <typename Cells>
int32_t per_block(const Cells& cells, const chunk_view& chunk, bool ambient_occlusion, tesselator* out) {
    const face_table& table = faces();
    int32_t top = 1;
    uint64_t columns[3][3] = {};
    int32_t column_x = -1, column_y = -1;
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x, y, z;
        if (!key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
            continue;
        // Entries come column by column: fetch the 3 x 3 columns once per column.
        if (x != column_x || y != column_y) {
            column_x = x;
            column_y = y;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    columns[dy + 1][dx + 1] = cells.column(static_cast<uint32_t>(x + dx) & wrap_mask,
                                                           static_cast<uint32_t>(y + dy) & wrap_mask);
        }
        const int32_t h = bottom_level - z;
        top = std::max(top, h + 1);
        // Above the top level is air and below the bottom level solid, so a top face on level 0
        // is always visible and a bottom face on the bottom level never.
        const uint64_t here = columns[1][1];
        const bool visible[6] = {
            !bit(columns[1][0], z),                 // west
            !bit(columns[1][2], z),                 // east
            z < bottom_level && !bit(here, z + 1),  // bottom
            z == 0 || !bit(here, z - 1),            // top
            !bit(columns[0][1], z),                 // north
            !bit(columns[2][1], z),                 // south
        };
        const uint32_t hood = ambient_occlusion ? neighbourhood(columns, z) : 0;
        const rgb base = split(chunk.blocks[i].colour);
        const rgb c = shadowed(base, shadow_level(cells, x, y, z));
        static constexpr int order[6] = {face_top, face_bottom, face_north, face_south, face_west, face_east};
        for (int face : order) {
            if (!visible[face])
                continue;
            const face_cells& f = table.faces[face];
            const float factor = face_factor[face];
            uint32_t colours[4];
            if (ambient_occlusion) {
                for (int k = 0; k < 4; k++) {
                    const int a = hood >> f.side1[k] & 1, b = hood >> f.side2[k] & 1, d = hood >> f.diagonal[k] & 1;
                    const float ao = a && b ? 0.25f : 1.0f - 0.25f * static_cast<float>(a + b + d);
                    colours[k] = rgba(static_cast<int>(c.r * factor * ao), static_cast<int>(c.g * factor * ao),
                                      static_cast<int>(c.b * factor * ao));
                }
            } else {
                colours[0] = colours[1] = colours[2] = colours[3] = shaded(c, factor);
            }
            add_unit_face(out, face, x, h, y, colours);
        }
    }
    return top;
}

// ---- Greedy ----------------------------------------------------------------------------

// Per chunk column: the levels whose face of each direction is visible, and the colours.
struct greedy_grid {
    uint64_t visible[6][mesher_chunk_size][mesher_chunk_size];  // [face][local y][local x]
    uint32_t colour[mesher_chunk_size][mesher_chunk_size][mesher_map_depth];
};

// A merged face: its four corners (world x, height, z) counter-clockwise seen from outside,
// in the order of the tesselator's cube faces.
struct greedy_rect {
    int32_t corner[4][3];
    uint32_t colour;
    int face;
    int32_t origin[3], size[3];  // the cells it covers: origin + [0, size) per axis
};
using greedy_rects = std::vector<greedy_rect>;

void emit_box(greedy_rects* out, int face, uint32_t colour, int32_t x, int32_t h, int32_t z, int32_t sx, int32_t sy,
              int32_t sz) {
    greedy_rect r;
    const int32_t origin[3] = {x, h, z}, size[3] = {sx, sy, sz};
    for (int i = 0; i < 4; i++)
        for (int a = 0; a < 3; a++)
            r.corner[i][a] = origin[a] + tesselator_face_corners[face][i][a] * size[a];
    r.colour = colour;
    r.face = face;
    for (int a = 0; a < 3; a++) {
        r.origin[a] = origin[a];
        r.size[a] = size[a];
    }
    out->push_back(r);
}

// Levels z_top..z_bottom as a mask.
uint64_t level_run(int32_t z_top, int32_t z_bottom) {
    const uint64_t below = z_bottom == bottom_level ? ~0ull : (1ull << (z_bottom + 1)) - 1;
    return below & ~((1ull << z_top) - 1);
}

// Faces across y (north, south) when `across_y`, else across x (west, east): slices of one
// row (or column), runs up from the bottom level, then growth along the slice. Only the
// visible levels are visited, lowest first.
// Which slices and faces of the two side families to merge. Each slice and each direction is
// merged on its own, so leaving some out changes nothing in the others.
struct side_filter {
    int32_t first = 0, last = mesher_chunk_size - 1;  // slices
    bool faces[2] = {true, true};                     // north / west, south / east
};

// For a neighbour `offset` chunks away along the slicing axis (-1, 0, +1), only the slice next
// to this chunk, and only its faces that lie on the shared plane, can have corners here.
side_filter sides_facing(int32_t offset) {
    side_filter f;
    if (offset < 0) {
        f.first = f.last = mesher_chunk_size - 1;
        f.faces[0] = false;
    } else if (offset > 0) {
        f.first = f.last = 0;
        f.faces[1] = false;
    }
    return f;
}

void greedy_sides(const greedy_grid& g, const chunk_view& chunk, bool across_y, const side_filter& filter,
                  bool any_colour, greedy_rects* out) {
    const int faces[2] = {across_y ? face_north : face_west, across_y ? face_south : face_east};
    for (int32_t slice = filter.first; slice <= filter.last; slice++) {
        for (int f = 0; f < 2; f++) {
            if (!filter.faces[f])
                continue;
            const int face = faces[f];
            uint64_t used[mesher_chunk_size] = {};
            // (a, slice) -> grid [y][x]: across y the slice is the row, a the column.
            auto visible = [&](int32_t a) -> uint64_t {
                return across_y ? g.visible[face][slice][a] : g.visible[face][a][slice];
            };
            auto colour = [&](int32_t a, int32_t z) -> uint32_t {
                return across_y ? g.colour[slice][a][z] : g.colour[a][slice][z];
            };
            for (int32_t a = 0; a < mesher_chunk_size; a++) {
                const uint64_t column = visible(a);
                uint64_t open = column & ~used[a];
                while (open) {
                    const int32_t z = 63 - __builtin_clzll(open);
                    const uint32_t c = colour(a, z);
                    int32_t z_top = z;
                    while (z_top > 0 && bit(open, z_top - 1) && (any_colour || colour(a, z_top - 1) == c))
                        z_top--;
                    const uint64_t run = level_run(z_top, z);
                    int32_t width = 1;
                    while (a + width < mesher_chunk_size) {
                        const int32_t next = a + width;
                        if ((visible(next) & ~used[next] & run) != run)
                            break;
                        bool same = true;
                        for (int32_t zz = z_top; zz <= z && same && !any_colour; zz++)
                            same = colour(next, zz) == c;
                        if (!same)
                            break;
                        width++;
                    }
                    for (int32_t k = 0; k < width; k++)
                        used[a + k] |= run;
                    const uint32_t face_colour = shaded(split(c), face_factor[face]);
                    const int32_t h = bottom_level - z, height = z - z_top + 1;
                    if (across_y)
                        emit_box(out, face, face_colour, chunk.x0 + a, h, chunk.y0 + slice, width, height, 1);
                    else
                        emit_box(out, face, face_colour, chunk.x0 + slice, h, chunk.y0 + a, 1, height, width);
                    open = column & ~used[a] & ((1ull << z_top) - 1);
                }
            }
        }
    }
}

// Top and bottom faces, level by level: runs along x, then whole runs along y.
void greedy_flat(const greedy_grid& g, const chunk_view& chunk, bool any_colour, greedy_rects* out) {
    const int faces[2] = {face_top, face_bottom};
    for (int f = 0; f < 2; f++) {
        const int face = faces[f];
        // The visible cells turned into one 16 x 16 plane per level: [z][local x], bit = local y.
        uint16_t plane[mesher_map_depth][mesher_chunk_size] = {};
        uint64_t levels = 0;
        for (int32_t ly = 0; ly < mesher_chunk_size; ly++) {
            for (int32_t lx = 0; lx < mesher_chunk_size; lx++) {
                for (uint64_t v = g.visible[face][ly][lx]; v; v &= v - 1) {
                    const int32_t z = __builtin_ctzll(v);
                    plane[z][lx] = static_cast<uint16_t>(plane[z][lx] | 1u << ly);
                    levels |= 1ull << z;
                }
            }
        }
        // Heights 0 to 63 are levels 63 down to 0.
        while (levels) {
            const int32_t z = 63 - __builtin_clzll(levels);
            levels &= ~(1ull << z);
            const int32_t h = bottom_level - z;
            uint16_t* open = plane[z];  // visible and not yet used
            for (int32_t lx = 0; lx < mesher_chunk_size; lx++) {
                while (open[lx]) {
                    const int32_t ly = __builtin_ctz(open[lx]);
                    const uint32_t c = g.colour[ly][lx][z];
                    int32_t wx = 1;
                    while (lx + wx < mesher_chunk_size && (open[lx + wx] >> ly & 1) &&
                           (any_colour || g.colour[ly][lx + wx][z] == c))
                        wx++;
                    int32_t wy = 1;
                    while (ly + wy < mesher_chunk_size) {
                        bool row = true;
                        for (int32_t k = 0; k < wx && row; k++)
                            row = (open[lx + k] >> (ly + wy) & 1) && (any_colour || g.colour[ly + wy][lx + k][z] == c);
                        if (!row)
                            break;
                        wy++;
                    }
                    const uint16_t rows = static_cast<uint16_t>(((1u << wy) - 1) << ly);
                    for (int32_t k = 0; k < wx; k++)
                        open[lx + k] = static_cast<uint16_t>(open[lx + k] & ~rows);
                    emit_box(out, face, shaded(split(c), face_factor[face]), chunk.x0 + lx, h, chunk.y0 + ly, wx, 1,
                             wy);
                }
            }
        }
    }
}

// One grid per thread, kept between chunks; its colours are put back to zero after each use
// so cells without an entry always read as 0.
greedy_grid& scratch_grid() {
    thread_local std::unique_ptr<greedy_grid> grid = std::make_unique<greedy_grid>();
    return *grid;
}

// The merged faces of one chunk; of the side faces only those the filters let through (the
// slices across map y, then those across x).
// With `any_colour` (the merged faces of the per-block shading) faces merge whatever their
// colours, and only blocks with an entry have faces, as in the per-block mesher.
template <typename Cells>
int32_t greedy_merge(const Cells& cells, const chunk_view& chunk, bool any_colour, greedy_rects* out,
                     const side_filter& across_y = {}, const side_filter& across_x = {}) {
    greedy_grid& g = scratch_grid();
    int32_t top = 1;
    for (int32_t ly = 0; ly < mesher_chunk_size; ly++) {
        for (int32_t lx = 0; lx < mesher_chunk_size; lx++) {
            const uint32_t x = static_cast<uint32_t>(chunk.x0 + lx), y = static_cast<uint32_t>(chunk.y0 + ly);
            const uint64_t c = cells.column(x, y);
            if (c)
                top = std::max(top, bottom_level - __builtin_ctzll(c) + 1);
            g.visible[face_top][ly][lx] = c & ~(c << 1);  // level 0 always looks at the sky
            g.visible[face_bottom][ly][lx] = c & ~(c >> 1) & ~(1ull << bottom_level);
            g.visible[face_north][ly][lx] = c & ~cells.column(x, (y + wrap_mask) & wrap_mask);
            g.visible[face_south][ly][lx] = c & ~cells.column(x, (y + 1) & wrap_mask);
            g.visible[face_west][ly][lx] = c & ~cells.column((x + wrap_mask) & wrap_mask, y);
            g.visible[face_east][ly][lx] = c & ~cells.column((x + 1) & wrap_mask, y);
        }
    }
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x, y, z;
        if (key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
            g.colour[y - chunk.y0][x - chunk.x0][z] = chunk.blocks[i].colour & 0xFFFFFF;
    }
    if (any_colour) {
        uint64_t entries[mesher_chunk_size][mesher_chunk_size] = {};
        for (int32_t i = 0; i < chunk.count; i++) {
            int32_t x, y, z;
            if (key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
                entries[y - chunk.y0][x - chunk.x0] |= 1ull << z;
        }
        for (auto& face : g.visible)
            for (int32_t ly = 0; ly < mesher_chunk_size; ly++)
                for (int32_t lx = 0; lx < mesher_chunk_size; lx++)
                    face[ly][lx] &= entries[ly][lx];
    }
    greedy_sides(g, chunk, true, across_y, any_colour, out);
    greedy_sides(g, chunk, false, across_x, any_colour, out);
    greedy_flat(g, chunk, any_colour, out);
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x, y, z;
        if (key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
            g.colour[y - chunk.y0][x - chunk.x0][z] = 0;
    }
    return top;
}

// ---- Watertight output ---------------------------------------------------------------------
//
// Merged faces meet their neighbours at T-junctions: the corner of a small face lies in the
// middle of a long edge of a big one. The rasteriser does not cover such an edge exactly from
// both sides, and single pixels of whatever lies behind show through. So every edge of a
// merged face gets a vertex wherever a corner of any face lies on it, and a face that gains
// such vertices is drawn as a fan or ladder of pieces that use them, without any new vertex
// on its border. Faces of the neighbouring chunks count too: each chunk merges its eight
// neighbours' faces the same way (the same data, the same merge) to learn their corners.

// The lattice points of the chunk's box, x0..x0+16 x 0..64 x z0..z0+16, that are corners.
constexpr int32_t lattice_side = mesher_chunk_size + 1;
constexpr int32_t lattice_levels = mesher_map_depth + 1;

struct corner_marks {
    std::vector<uint8_t> marked = std::vector<uint8_t>(lattice_side * lattice_levels * lattice_side);
    int32_t x0 = 0, z0 = 0;

    void reset(int32_t x, int32_t z) {
        std::fill(marked.begin(), marked.end(), uint8_t{0});
        x0 = x;
        z0 = z;
    }
    // Null outside the box.
    uint8_t* at(const int32_t p[3]) {
        const int32_t lx = p[0] - x0, lz = p[2] - z0;
        if (lx < 0 || lx >= lattice_side || lz < 0 || lz >= lattice_side || p[1] < 0 || p[1] >= lattice_levels)
            return nullptr;
        return &marked[(static_cast<size_t>(lz) * lattice_levels + static_cast<size_t>(p[1])) * lattice_side +
                       static_cast<size_t>(lx)];
    }
    void mark(const greedy_rects& rects, int32_t dx, int32_t dz) {
        for (const greedy_rect& r : rects) {
            for (const auto& c : r.corner) {
                const int32_t p[3] = {c[0] + dx, c[1], c[2] + dz};
                if (uint8_t* m = at(p))
                    *m = 1;
            }
        }
    }
};

struct point {
    int32_t v[3];
};

int16_t coordinate(int32_t v) {
    return static_cast<int16_t>(v);
}

// Where a merged face's texels lie in its chunk's atlas: a point p of the face takes the
// texel coordinates (u0 + p[u_axis] - origin[u_axis], v0 + p[v_axis] - origin[v_axis]),
// carried in its corner's colour word as two 16-bit numbers.
struct texel_map {
    int u_axis, v_axis;
    int32_t origin_u, origin_v;
    int32_t u0, v0;
    uint32_t at(const point& p) const {
        const uint32_t u = static_cast<uint16_t>(u0 + p.v[u_axis] - origin_u);
        const uint32_t v = static_cast<uint16_t>(v0 + p.v[v_axis] - origin_v);
        return u | v << 16;
    }
};

void add_piece(tesselator* out, const point& a, const point& b, const point& c, const point& d,
               const texel_map* texels = nullptr) {
    const int16_t q[12] = {coordinate(a.v[0]), coordinate(a.v[1]), coordinate(a.v[2]), coordinate(b.v[0]),
                           coordinate(b.v[1]), coordinate(b.v[2]), coordinate(c.v[0]), coordinate(c.v[1]),
                           coordinate(c.v[2]), coordinate(d.v[0]), coordinate(d.v[1]), coordinate(d.v[2])};
    if (texels) {
        const uint32_t words[4] = {texels->at(a), texels->at(b), texels->at(c), texels->at(d)};
        tesselator_add(out, q, words, nullptr);
    } else {
        tesselator_add_quad(out, q);
    }
}

// A triangle goes in as a quad with its last corner twice: it draws the same.
void add_triangle(tesselator* out, const point& a, const point& b, const point& c, const texel_map* texels) {
    add_piece(out, a, b, c, c, texels);
}

// Twice the signed area of the triangle (a, b, c) along the face's normal axis.
int64_t turn(const point& a, const point& b, const point& c, int axis, int sign) {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    const int64_t cross = static_cast<int64_t>(b.v[u] - a.v[u]) * (c.v[w] - a.v[w]) -
                          static_cast<int64_t>(b.v[w] - a.v[w]) * (c.v[u] - a.v[u]);
    return cross * sign;
}

// A quad drawn as two triangles covers the same either way it is split only if it is
// strictly convex, turning the face's way at every corner.
bool strictly_convex(const point& a, const point& b, const point& c, const point& d, int axis, int sign) {
    return turn(a, b, c, axis, sign) > 0 && turn(b, c, d, axis, sign) > 0 && turn(c, d, a, axis, sign) > 0 &&
           turn(d, a, b, axis, sign) > 0;
}

bool is_corner_of(const point (&corner)[4], const point& p) {
    for (const point& c : corner)
        if (c.v[0] == p.v[0] && c.v[1] == p.v[1] && c.v[2] == p.v[2])
            return true;
    return false;
}

// The corners of one edge, from `from` to `to` (axis-aligned), with the marked lattice points
// between them, `from` included and `to` not.
void edge_points(corner_marks& marks, const int32_t from[3], const int32_t to[3], std::vector<point>* out, int* inner) {
    int axis = 0;
    while (axis < 2 && from[axis] == to[axis])
        axis++;
    const int32_t step = to[axis] > from[axis] ? 1 : -1;
    out->push_back({{from[0], from[1], from[2]}});
    *inner = 0;
    point p{{from[0], from[1], from[2]}};
    for (p.v[axis] = from[axis] + step; p.v[axis] != to[axis]; p.v[axis] += step) {
        const uint8_t* m = marks.at(p.v);
        if (m && *m) {
            out->push_back(p);
            (*inner)++;
        }
    }
}

// Two facing edges with vertices between their corners, the others without: pieces between
// the two chains, rectangles where their vertices line up and triangles elsewhere. `a` runs
// from corner 0 to corner 1, `b` from corner 3 to corner 2, parallel to it.
void emit_ladder(tesselator* out, const std::vector<point>& a, const std::vector<point>& b, int axis,
                 const texel_map* texels) {
    size_t i = 0, j = 0;
    while (i + 1 < a.size() || j + 1 < b.size()) {
        const int64_t ta = i + 1 < a.size() ? std::abs(a[i + 1].v[axis] - a[0].v[axis]) : INT64_MAX;
        const int64_t tb = j + 1 < b.size() ? std::abs(b[j + 1].v[axis] - b[0].v[axis]) : INT64_MAX;
        if (ta == tb) {
            add_piece(out, a[i], a[i + 1], b[j + 1], b[j], texels);
            i++;
            j++;
        } else if (ta < tb) {
            add_triangle(out, a[i], a[i + 1], b[j], texels);
            i++;
        } else {
            add_triangle(out, a[i], b[j + 1], b[j], texels);
            j++;
        }
    }
}

void emit_watertight(tesselator* out, corner_marks& marks, const greedy_rect& r, std::vector<point>* edges,
                     const texel_map* texels = nullptr) {
    std::vector<point>& ring = edges[4];
    int inner[4];
    ring.clear();
    for (int e = 0; e < 4; e++) {
        edges[e].clear();
        edge_points(marks, r.corner[e], r.corner[(e + 1) % 4], &edges[e], &inner[e]);
        ring.insert(ring.end(), edges[e].begin(), edges[e].end());
    }
    tesselator_set_colour(out, r.colour);
    const point corner[4] = {{{r.corner[0][0], r.corner[0][1], r.corner[0][2]}},
                             {{r.corner[1][0], r.corner[1][1], r.corner[1][2]}},
                             {{r.corner[2][0], r.corner[2][1], r.corner[2][2]}},
                             {{r.corner[3][0], r.corner[3][1], r.corner[3][2]}}};
    if (inner[0] + inner[1] + inner[2] + inner[3] == 0) {
        add_piece(out, corner[0], corner[1], corner[2], corner[3], texels);
        return;
    }
    // Only one pair of facing edges has vertices: a ladder between them.
    for (int first = 0; first < 2; first++) {
        const int other = 1 - first;
        if (inner[other] != 0 || inner[other + 2] != 0)
            continue;
        // Chain a: corner first -> first + 1 (edge `first`); chain b: corner first + 3 ->
        // first + 2, i.e. edge first + 2 walked backwards.
        std::vector<point>& a = edges[first];
        a.push_back(corner[first + 1]);
        std::vector<point> b(edges[first + 2].rbegin(), edges[first + 2].rend() - 1);
        b.insert(b.begin(), corner[(first + 3) % 4]);
        b.push_back(corner[first + 2]);
        int axis = 0;
        while (axis < 2 && corner[first].v[axis] == corner[first + 1].v[axis])
            axis++;
        emit_ladder(out, a, b, axis, texels);
        return;
    }
    // Vertices on edges of both directions: a fan. From a corner whose two edges have no
    // vertices between their ends, if there is one; else around a lattice point inside the
    // face (the face is at least 2 x 2 then, so one exists). Across each corner of the face
    // two triangles make one quad where that quad is convex.
    int normal_axis = 0;
    while (normal_axis < 2 && !(corner[0].v[normal_axis] == corner[2].v[normal_axis]))
        normal_axis++;
    const int sign = turn(corner[0], corner[1], corner[2], normal_axis, 1) > 0 ? 1 : -1;
    for (int c = 0; c < 4; c++) {
        if (inner[c] != 0 || inner[(c + 3) % 4] != 0)
            continue;
        // The ring from corner c; its first and last segments lie on c's own edges.
        std::vector<point> from_corner;
        for (int e = 0; e < 4; e++) {
            const std::vector<point>& edge = edges[(c + e) % 4];
            from_corner.insert(from_corner.end(), edge.begin(), edge.end());
        }
        const point& apex = from_corner[0];
        size_t k = 1;
        const size_t last = from_corner.size() - 1;
        while (k < last) {
            const point& p = from_corner[k];
            const point& q = from_corner[k + 1];
            if (k + 2 <= last && is_corner_of(corner, q)) {
                const point& t = from_corner[k + 2];
                if (strictly_convex(apex, p, q, t, normal_axis, sign)) {
                    add_piece(out, apex, p, q, t, texels);
                    k += 2;
                    continue;
                }
            }
            add_triangle(out, apex, p, q, texels);
            k++;
        }
        return;
    }
    point centre = corner[0];
    for (int a = 0; a < 3; a++)
        centre.v[a] += (corner[1].v[a] - corner[0].v[a]) / 2 + (corner[3].v[a] - corner[0].v[a]) / 2;
    const size_t n = ring.size();
    size_t k = 0;
    while (k < n) {
        const point& p = ring[k];
        const point& q = ring[(k + 1) % n];
        if (k + 2 <= n && is_corner_of(corner, q)) {
            const point& t = ring[(k + 2) % n];
            if (strictly_convex(centre, p, q, t, normal_axis, sign)) {
                add_piece(out, centre, p, q, t, texels);
                k += 2;
                continue;
            }
        }
        add_triangle(out, centre, p, q, texels);
        k++;
    }
}

struct greedy_scratch {
    greedy_rects own, around;
    corner_marks marks;
    std::vector<point> edges[5];
};

greedy_scratch& scratch_greedy() {
    thread_local std::unique_ptr<greedy_scratch> scratch = std::make_unique<greedy_scratch>();
    return *scratch;
}

// The two axes across a face of direction `face` along which its atlas patch runs: texel
// columns along u, rows along v.
void patch_axes(int face, int* u_axis, int* v_axis) {
    const int axis = face / 2;
    *u_axis = axis == 0 ? 2 : 0;
    *v_axis = axis == 1 ? 2 : 1;
}

// Places every merged face's patch (one texel per block face) in the atlas, rows of patches
// of falling height, and fills the texels with the colours the per-block mesher gives those
// faces. Returns each rectangle's first texel in `places`. Each patch has a border of one
// texel repeating its edge: a pixel at the very edge of a face may sample a hair outside
// its patch, and must find the same colour there, not a texel of some other face.
template <typename Cells>
void pack_atlas(const Cells& cells, const chunk_view& chunk, const greedy_rects& rects, mesher_atlas* atlas,
                std::vector<std::pair<int32_t, int32_t>>* places) {
    thread_local std::vector<uint32_t> colour_of(static_cast<size_t>(mesher_chunk_size) * mesher_chunk_size *
                                                 mesher_map_depth);
    auto cell = [&](int32_t lx, int32_t ly, int32_t z) -> uint32_t& {
        return colour_of[(static_cast<size_t>(ly) * mesher_chunk_size + static_cast<size_t>(lx)) * mesher_map_depth +
                         static_cast<size_t>(z)];
    };
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x, y, z;
        if (key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
            cell(x - chunk.x0, y - chunk.y0, z) = chunk.blocks[i].colour;
    }
    std::vector<uint32_t> order(rects.size());
    for (uint32_t i = 0; i < order.size(); i++)
        order[i] = i;
    auto extent = [&](const greedy_rect& r, bool along_v) {
        int u, v;
        patch_axes(r.face, &u, &v);
        return r.size[along_v ? v : u];
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return extent(rects[a], true) > extent(rects[b], true);
    });
    places->assign(rects.size(), {0, 0});
    int32_t x = 0, y = 0, row_height = 0;
    for (uint32_t i : order) {
        const int32_t w = extent(rects[i], false) + 2, h = extent(rects[i], true) + 2;
        if (x + w > mesher_atlas_width) {
            x = 0;
            y += row_height;
            row_height = 0;
        }
        (*places)[i] = {x + 1, y + 1};
        x += w;
        row_height = std::max(row_height, h);
    }
    atlas->width = mesher_atlas_width;
    atlas->height = std::max(1, y + row_height);
    atlas->texels.assign(static_cast<size_t>(atlas->width) * static_cast<size_t>(atlas->height), 0);
    for (size_t i = 0; i < rects.size(); i++) {
        const greedy_rect& r = rects[i];
        int u_axis, v_axis;
        patch_axes(r.face, &u_axis, &v_axis);
        const float factor = face_factor[r.face];
        for (int32_t j = -1; j <= r.size[v_axis]; j++) {
            for (int32_t k = -1; k <= r.size[u_axis]; k++) {
                int32_t p[3] = {r.origin[0], r.origin[1], r.origin[2]};
                p[u_axis] += std::clamp(k, 0, r.size[u_axis] - 1);
                p[v_axis] += std::clamp(j, 0, r.size[v_axis] - 1);
                // World (x, height, z) to map (x, y, level).
                const int32_t level = bottom_level - p[1];
                const rgb base = split(cell(p[0] - chunk.x0, p[2] - chunk.y0, level));
                const rgb c = shadowed(base, shadow_level(cells, p[0], p[2], level));
                atlas->texels[static_cast<size_t>((*places)[i].second + j) * static_cast<size_t>(atlas->width) +
                              static_cast<size_t>((*places)[i].first + k)] = shaded(c, factor);
            }
        }
    }
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x2, y2, z2;
        if (key_in_chunk(chunk, chunk.blocks[i].key, &x2, &y2, &z2))
            cell(x2 - chunk.x0, y2 - chunk.y0, z2) = 0;
    }
}

// `around(dx, dz)` gives the view of the chunk dx, dz chunks away (wrapped into the map).
// With an `atlas`, faces merge whatever their colours and take them from its texels.
template <typename Cells, typename Around>
int32_t greedy(const Cells& cells, const chunk_view& chunk, const Around& around, tesselator* out,
               mesher_atlas* atlas = nullptr) {
    greedy_scratch& s = scratch_greedy();
    s.own.clear();
    const bool any_colour = atlas != nullptr;
    const int32_t top = greedy_merge(cells, chunk, any_colour, &s.own);
    s.marks.reset(chunk.x0, chunk.y0);
    s.marks.mark(s.own, 0, 0);
    for (int32_t dz = -1; dz <= 1; dz++) {
        for (int32_t dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dz == 0)
                continue;
            const chunk_view other = around(dx, dz);
            s.around.clear();
            greedy_merge(cells, other, any_colour, &s.around, sides_facing(dz), sides_facing(dx));
            // Across the wrap the neighbour's own coordinates are 512 away from where it
            // touches this chunk.
            s.marks.mark(s.around, chunk.x0 + dx * mesher_chunk_size - other.x0,
                         chunk.y0 + dz * mesher_chunk_size - other.y0);
        }
    }
    if (!atlas) {
        for (const greedy_rect& r : s.own)
            emit_watertight(out, s.marks, r, s.edges);
        return top;
    }
    std::vector<std::pair<int32_t, int32_t>> places;
    pack_atlas(cells, chunk, s.own, atlas, &places);
    for (size_t i = 0; i < s.own.size(); i++) {
        const greedy_rect& r = s.own[i];
        texel_map map;
        patch_axes(r.face, &map.u_axis, &map.v_axis);
        map.origin_u = r.origin[map.u_axis];
        map.origin_v = r.origin[map.v_axis];
        map.u0 = places[i].first;
        map.v0 = places[i].second;
        emit_watertight(out, s.marks, r, s.edges, &map);
    }
    return top;
}

chunk_view region_view(const mesher_region& region) {
    return {region.chunk_x * mesher_chunk_size, region.chunk_z * mesher_chunk_size, region.blocks.data(),
            static_cast<int32_t>(region.blocks.size())};
}

region_cells region_source(const mesher_region& region) {
    const chunk_view v = region_view(region);
    return {&region, static_cast<uint32_t>(v.x0 - mesher_margin_west) & wrap_mask,
            static_cast<uint32_t>(v.y0 - mesher_margin_north) & wrap_mask};
}

bool snapshot_usable(const chunk_snapshot& s, int32_t chunk_x, int32_t chunk_z) {
    return s.width == mesher_map_size && s.height == mesher_map_size && s.depth == mesher_map_depth && chunk_x >= 0 &&
           chunk_x < mesher_map_size / mesher_chunk_size && chunk_z >= 0 &&
           chunk_z < mesher_map_size / mesher_chunk_size && s.count >= 0 &&
           static_cast<size_t>(s.count) <= s.blocks.size();
}

chunk_view snapshot_view(const chunk_snapshot& s, int32_t chunk_x, int32_t chunk_z) {
    return {chunk_x * mesher_chunk_size, chunk_z * mesher_chunk_size, s.blocks.data(), s.count};
}

// The view of the chunk dx, dz chunks away from (chunk_x, chunk_z), wrapped into the grid,
// with the entries `blocks` of it.
chunk_view around_view(int32_t chunk_x, int32_t chunk_z, int32_t dx, int32_t dz,
                       const std::vector<coloured_block>& blocks) {
    constexpr int32_t chunks_per_side = mesher_map_size / mesher_chunk_size;
    const int32_t cx = (chunk_x + dx + chunks_per_side) % chunks_per_side;
    const int32_t cz = (chunk_z + dz + chunks_per_side) % chunks_per_side;
    return {cx * mesher_chunk_size, cz * mesher_chunk_size, blocks.data(), static_cast<int32_t>(blocks.size())};
}

}  // namespace

void mesher_region_from_map(const map_store* map, int32_t chunk_x, int32_t chunk_z, mesher_region* region) {
    region->chunk_x = chunk_x;
    region->chunk_z = chunk_z;
    region->blocks.clear();
    constexpr int32_t chunks_per_side = mesher_map_size / mesher_chunk_size;
    region->valid = map->width == mesher_map_size && map->height == mesher_map_size && map->depth == mesher_map_depth &&
                    map->bitmap && map->chunks && map->chunks_x == chunks_per_side && chunk_x >= 0 &&
                    chunk_x < chunks_per_side && chunk_z >= 0 && chunk_z < chunks_per_side;
    if (!region->valid)
        return;
    const int32_t x0 = chunk_x * mesher_chunk_size, y0 = chunk_z * mesher_chunk_size;
    for (int32_t row = 0; row < mesher_region_rows; row++) {
        const uint32_t y = static_cast<uint32_t>(y0 - mesher_margin_north + row) & wrap_mask;
        for (int32_t col = 0; col < mesher_region_width; col++) {
            const uint32_t x = static_cast<uint32_t>(x0 - mesher_margin_west + col) & wrap_mask;
            // 64 levels make a column exactly two aligned bitmap words, low levels first.
            const size_t word = (static_cast<size_t>(y) * mesher_map_size + x) * 2;
            region->columns[row][col] = map->bitmap[word] | static_cast<uint64_t>(map->bitmap[word + 1]) << 32;
        }
    }
    const map_chunk& c = map->chunks[chunk_z * chunks_per_side + chunk_x];
    if (c.blocks && c.count > 0)
        region->blocks.assign(c.blocks, c.blocks + c.count);
    for (int32_t dz = -1; dz <= 1; dz++) {
        for (int32_t dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dz == 0)
                continue;
            const int32_t cx = (chunk_x + dx + chunks_per_side) % chunks_per_side;
            const int32_t cz = (chunk_z + dz + chunks_per_side) % chunks_per_side;
            const map_chunk& n = map->chunks[cz * chunks_per_side + cx];
            std::vector<coloured_block>& out = region->around[mesher_around_index(dx, dz)];
            out.clear();
            if (n.blocks && n.count > 0)
                out.assign(n.blocks, n.blocks + n.count);
        }
    }
}

int32_t mesher_per_block(const mesher_region& region, bool ambient_occlusion, tesselator* out) {
    if (!region.valid)
        return 1;
    return per_block(region_source(region), region_view(region), ambient_occlusion, out);
}

int32_t mesher_greedy(const mesher_region& region, tesselator* out) {
    if (!region.valid)
        return 1;
    return greedy(
        region_source(region), region_view(region),
        [&](int32_t dx, int32_t dz) {
            return around_view(region.chunk_x, region.chunk_z, dx, dz, region.around[mesher_around_index(dx, dz)]);
        },
        out);
}

int32_t mesher_per_block(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z, bool ambient_occlusion,
                         tesselator* out) {
    if (!snapshot_usable(snapshot, chunk_x, chunk_z))
        return 1;
    return per_block(snapshot_cells{&snapshot, {}}, snapshot_view(snapshot, chunk_x, chunk_z), ambient_occlusion, out);
}

int32_t mesher_merged(const mesher_region& region, tesselator* out, mesher_atlas* atlas) {
    if (!region.valid) {
        *atlas = {};
        return 1;
    }
    return greedy(
        region_source(region), region_view(region),
        [&](int32_t dx, int32_t dz) {
            return around_view(region.chunk_x, region.chunk_z, dx, dz, region.around[mesher_around_index(dx, dz)]);
        },
        out, atlas);
}

int32_t mesher_greedy(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z, tesselator* out) {
    if (!snapshot_usable(snapshot, chunk_x, chunk_z))
        return 1;
    return greedy(
        snapshot_cells{&snapshot, {}}, snapshot_view(snapshot, chunk_x, chunk_z),
        [&](int32_t dx, int32_t dz) {
            return around_view(chunk_x, chunk_z, dx, dz, snapshot.around[mesher_around_index(dx, dz)]);
        },
        out);
}

void mesher_ground(const mesher_region& region, uint8_t ground[mesher_chunk_size][mesher_chunk_size]) {
    for (int32_t z = 0; z < mesher_chunk_size; z++) {
        for (int32_t x = 0; x < mesher_chunk_size; x++) {
            // Bit 63 is the bottom level: the run is the leading ones.
            const uint64_t c = region.valid ? region.columns[mesher_margin_north + z][mesher_margin_west + x] : 0;
            ground[z][x] = static_cast<uint8_t>(~c ? __builtin_clzll(~c) : 64);
        }
    }
}

void mesher_minimap(const coloured_block* blocks, int32_t count, uint32_t tile[mesher_tile_texels]) {
    // From the last entry to the first, so the topmost coloured block of a column, which
    // sorts first, writes its texel last.
    for (int32_t i = count - 1; i >= 0; i--) {
        const uint32_t x = blocks[i].key >> 8 & 0xFFF, y = blocks[i].key >> 20;
        const uint32_t texel = (y % mesher_chunk_size) * mesher_chunk_size + x % mesher_chunk_size;
        if (x % 64 == 0 || y % 64 == 0) {
            tile[texel] = 0xFFFFFFFFu;
        } else {
            const rgb c = split(blocks[i].colour);
            tile[texel] = rgba(c.r, c.g, c.b);
        }
    }
}

// ---- Face groups ------------------------------------------------------------------------

int32_t mesher_quad_direction(const int16_t c[12]) {
    // The corners run counter-clockwise seen from outside, so the right-hand normal of the
    // first three points outwards.
    const int32_t ax = c[3] - c[0], ay = c[4] - c[1], az = c[5] - c[2];
    const int32_t bx = c[6] - c[0], by = c[7] - c[1], bz = c[8] - c[2];
    const int32_t nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    if (nx != 0 && ny == 0 && nz == 0)
        return nx < 0 ? TESSELATOR_FACE_NEG_X : TESSELATOR_FACE_POS_X;
    if (ny != 0 && nx == 0 && nz == 0)
        return ny < 0 ? TESSELATOR_FACE_NEG_Y : TESSELATOR_FACE_POS_Y;
    if (nz != 0 && nx == 0 && ny == 0)
        return nz < 0 ? TESSELATOR_FACE_NEG_Z : TESSELATOR_FACE_POS_Z;
    return -1;
}

namespace {

// The part of the chunk a quad belongs to, by its lowest corner; a face on the +x (+z) side
// of its block lies one unit further than the block, so it is counted with the block.
int32_t quad_group(const int16_t* c, int32_t direction) {
    int32_t low_x = c[0], low_z = c[2];
    for (int i = 1; i < 4; i++) {
        low_x = std::min<int32_t>(low_x, c[3 * i]);
        low_z = std::min<int32_t>(low_z, c[3 * i + 2]);
    }
    if (direction == TESSELATOR_FACE_POS_X)
        low_x--;
    if (direction == TESSELATOR_FACE_POS_Z)
        low_z--;
    constexpr int32_t span = mesher_chunk_size / mesher_group_cells;
    const int32_t part_x = (low_x & (mesher_chunk_size - 1)) / span;
    const int32_t part_z = (low_z & (mesher_chunk_size - 1)) / span;
    // A quad without area goes with the first direction: nobody sees it, and it must go
    // somewhere.
    int32_t rank = 0;
    while (rank < 5 && mesher_group_directions[rank] != direction)
        rank++;
    if (direction < 0)
        rank = 0;
    return (rank * mesher_group_cells + part_z) * mesher_group_cells + part_x;
}

}  // namespace

void mesher_group_faces(tesselator* mesh, mesher_face_groups* groups) {
    *groups = {};
    const uint32_t n = mesh->quad_count;
    const int16_t* vertices = static_cast<const int16_t*>(mesh->vertices);
    static_assert(mesher_group_count <= 65536, "a quad's group is kept in 16 bits");
    thread_local std::vector<uint16_t> which;
    which.resize(n);
    uint32_t counts[mesher_group_count] = {};
    for (uint32_t q = 0; q < n; q++) {
        const int16_t* c = vertices + 12 * static_cast<size_t>(q);
        const int32_t g = quad_group(c, mesher_quad_direction(c));
        which[q] = static_cast<uint16_t>(g);
        mesher_face_group& group = groups->group[g];
        for (int axis = 0; axis < 3; axis++) {
            int16_t low = c[axis], high = c[axis];
            for (int i = 1; i < 4; i++) {
                low = std::min(low, c[3 * i + axis]);
                high = std::max(high, c[3 * i + axis]);
            }
            if (counts[g] == 0 || low < group.low[axis])
                group.low[axis] = low;
            if (counts[g] == 0 || high > group.high[axis])
                group.high[axis] = high;
        }
        counts[g]++;
    }
    uint32_t next[mesher_group_count];
    uint32_t first = 0;
    for (int32_t g = 0; g < mesher_group_count; g++) {
        groups->group[g].quad_count = static_cast<uint16_t>(counts[g]);
        next[g] = first;
        first += counts[g];
    }
    if (n == 0)
        return;
    // Into fresh arrays holding exactly the quads, which then replace the old ones: the mesh
    // waits in the result queue and is uploaded as it is, so spare room would only be carried.
    void* vertices_out = malloc(static_cast<size_t>(n) * 12 * sizeof(int16_t));
    uint8_t* colours_out = static_cast<uint8_t*>(malloc(static_cast<size_t>(n) * 16));
    if (!vertices_out || !colours_out)
        FATAL_ALLOC("mesher_group_faces");
    int16_t* v_out = static_cast<int16_t*>(vertices_out);
    for (uint32_t q = 0; q < n; q++) {
        const uint32_t to = next[which[q]]++;
        memcpy(v_out + 12 * static_cast<size_t>(to), vertices + 12 * static_cast<size_t>(q), 12 * sizeof(int16_t));
        memcpy(colours_out + 16 * static_cast<size_t>(to), mesh->colours + 16 * static_cast<size_t>(q), 16);
    }
    free(mesh->vertices);
    free(mesh->colours);
    mesh->vertices = vertices_out;
    mesh->colours = colours_out;
    mesh->capacity = n;
}

namespace {

// The vertices made so far, found by position through an open-addressed table; vertices at
// the same position are chained.
struct corner_table {
    std::vector<uint64_t> keys;     // position + 1, 0 for an empty slot
    std::vector<uint32_t> heads;    // first vertex at that position
    std::vector<uint32_t> next;     // per vertex: the next one at its position, or none
    std::vector<uint8_t> coloured;  // per vertex: its colour was asked for (flat meshes)
    std::vector<int16_t> positions;
    std::vector<uint32_t> colours;
};

constexpr uint32_t no_vertex = 0xFFFFFFFFu;

uint64_t position_key(const int16_t* p) {
    return (static_cast<uint64_t>(static_cast<uint16_t>(p[0])) |
            static_cast<uint64_t>(static_cast<uint16_t>(p[1])) << 16 |
            static_cast<uint64_t>(static_cast<uint16_t>(p[2])) << 32) +
           1;
}

// The vertex for a corner at `p`: with `any_colour` the first at that position; otherwise one
// already of `colour`, or one whose colour nobody asked for yet (it takes `colour`), or a new one.
uint32_t corner_vertex(corner_table& t, int shift, const int16_t* p, uint32_t colour, bool any_colour) {
    const uint64_t key = position_key(p);
    const size_t mask = t.keys.size() - 1;
    size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    while (t.keys[slot] && t.keys[slot] != key)
        slot = (slot + 1) & mask;
    uint32_t last = no_vertex;
    if (t.keys[slot]) {
        for (uint32_t v = t.heads[slot]; v != no_vertex; v = t.next[v]) {
            if (any_colour)
                return v;
            if (t.colours[v] == colour) {
                t.coloured[v] = 1;
                return v;
            }
            if (!t.coloured[v]) {
                t.colours[v] = colour;
                t.coloured[v] = 1;
                return v;
            }
            last = v;
        }
    }
    const uint32_t v = static_cast<uint32_t>(t.next.size());
    t.next.push_back(no_vertex);
    t.coloured.push_back(any_colour ? 0 : 1);
    t.positions.insert(t.positions.end(), p, p + 3);
    t.colours.push_back(colour);
    if (last == no_vertex) {
        t.keys[slot] = key;
        t.heads[slot] = v;
    } else {
        t.next[last] = v;
    }
    return v;
}

}  // namespace

void mesher_index_quads(const tesselator* mesh, bool flat, indexed_mesh* out) {
    indexed_mesh_free(out);
    const uint32_t n = mesh->vertices ? mesh->quad_count : 0;
    out->quad_count = n;
    if (n == 0)
        return;
    thread_local corner_table t;
    size_t slots = 64;
    int shift = 64 - 6;
    while (slots < 8 * static_cast<size_t>(n)) {
        slots *= 2;
        shift--;
    }
    t.keys.assign(slots, 0);
    t.heads.resize(slots);
    t.next.clear();
    t.coloured.clear();
    t.positions.clear();
    t.colours.clear();
    const int16_t* vertices = static_cast<const int16_t*>(mesh->vertices);
    std::vector<uint32_t> indices(4 * static_cast<size_t>(n));
    for (uint32_t q = 0; q < n; q++) {
        for (int i = 0; i < 4; i++) {
            uint32_t colour;
            memcpy(&colour, mesh->colours + 16 * static_cast<size_t>(q) + 4 * i, 4);
            indices[4 * static_cast<size_t>(q) + i] =
                corner_vertex(t, shift, vertices + 12 * static_cast<size_t>(q) + 3 * i, colour, flat && i < 3);
        }
    }
    const size_t count = t.next.size();
    out->vertex_count = static_cast<uint32_t>(count);
    out->wide = count > 65536;
    out->positions = static_cast<int16_t*>(malloc(count * 3 * sizeof(int16_t)));
    out->colours = static_cast<uint8_t*>(malloc(count * 4));
    out->indices = malloc(indices.size() * (out->wide ? 4 : 2));
    if (!out->positions || !out->colours || !out->indices)
        FATAL_ALLOC("mesher_index_quads");
    memcpy(out->positions, t.positions.data(), count * 3 * sizeof(int16_t));
    memcpy(out->colours, t.colours.data(), count * 4);
    if (out->wide) {
        memcpy(out->indices, indices.data(), indices.size() * 4);
    } else {
        uint16_t* narrow = static_cast<uint16_t*>(out->indices);
        for (size_t i = 0; i < indices.size(); i++)
            narrow[i] = static_cast<uint16_t>(indices[i]);
    }
}
