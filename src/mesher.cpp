// Chunk meshers: per-block with terrain shadow and ambient occlusion, greedy, and the
// minimap tile. See mesher.h.
//
// Both meshers are written once against a "cells" source that answers whole columns of
// solidity (bit z = level z, 64 levels) for wrapped map columns; the worker's compact region
// and the full snapshot are the two sources.
#include "mesher.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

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
            !bit(columns[1][0], z),                     // west
            !bit(columns[1][2], z),                     // east
            z < bottom_level && !bit(here, z + 1),      // bottom
            z == 0 || !bit(here, z - 1),                // top
            !bit(columns[0][1], z),                     // north
            !bit(columns[2][1], z),                     // south
        };
        const uint32_t hood = ambient_occlusion ? neighbourhood(columns, z) : 0;
        const rgb base = split(chunk.blocks[i].colour);
        const float s = static_cast<float>(shadow_level(cells, x, y, z)) / 127.0f;
        const rgb c = {static_cast<int>(base.r * s), static_cast<int>(base.g * s), static_cast<int>(base.b * s)};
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

void emit_box(tesselator* out, int face, uint32_t colour, int32_t x, int32_t h, int32_t z, int32_t sx,
              int32_t sy, int32_t sz) {
    tesselator_set_colour(out, colour);
    tesselator_add_cube_face(out, face, static_cast<int16_t>(x), static_cast<int16_t>(h), static_cast<int16_t>(z),
                             static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sz));
}

// Levels z_top..z_bottom as a mask.
uint64_t level_run(int32_t z_top, int32_t z_bottom) {
    const uint64_t below = z_bottom == bottom_level ? ~0ull : (1ull << (z_bottom + 1)) - 1;
    return below & ~((1ull << z_top) - 1);
}

// Faces across y (north, south) when `across_y`, else across x (west, east): slices of one
// row (or column), runs up from the bottom level, then growth along the slice. Only the
// visible levels are visited, lowest first.
void greedy_sides(const greedy_grid& g, const chunk_view& chunk, bool across_y, tesselator* out) {
    const int faces[2] = {across_y ? face_north : face_west, across_y ? face_south : face_east};
    for (int32_t slice = 0; slice < mesher_chunk_size; slice++) {
        for (int f = 0; f < 2; f++) {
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
                    while (z_top > 0 && bit(open, z_top - 1) && colour(a, z_top - 1) == c)
                        z_top--;
                    const uint64_t run = level_run(z_top, z);
                    int32_t width = 1;
                    while (a + width < mesher_chunk_size) {
                        const int32_t next = a + width;
                        if ((visible(next) & ~used[next] & run) != run)
                            break;
                        bool same = true;
                        for (int32_t zz = z_top; zz <= z && same; zz++)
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
void greedy_flat(const greedy_grid& g, const chunk_view& chunk, tesselator* out) {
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
                    while (lx + wx < mesher_chunk_size && (open[lx + wx] >> ly & 1) && g.colour[ly][lx + wx][z] == c)
                        wx++;
                    int32_t wy = 1;
                    while (ly + wy < mesher_chunk_size) {
                        bool row = true;
                        for (int32_t k = 0; k < wx && row; k++)
                            row = (open[lx + k] >> (ly + wy) & 1) && g.colour[ly + wy][lx + k][z] == c;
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

template <typename Cells>
int32_t greedy(const Cells& cells, const chunk_view& chunk, tesselator* out) {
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
    greedy_sides(g, chunk, true, out);
    greedy_sides(g, chunk, false, out);
    greedy_flat(g, chunk, out);
    for (int32_t i = 0; i < chunk.count; i++) {
        int32_t x, y, z;
        if (key_in_chunk(chunk, chunk.blocks[i].key, &x, &y, &z))
            g.colour[y - chunk.y0][x - chunk.x0][z] = 0;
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
    return s.width == mesher_map_size && s.height == mesher_map_size && s.depth == mesher_map_depth &&
           chunk_x >= 0 && chunk_x < mesher_map_size / mesher_chunk_size && chunk_z >= 0 &&
           chunk_z < mesher_map_size / mesher_chunk_size && s.count >= 0 &&
           static_cast<size_t>(s.count) <= s.blocks.size();
}

chunk_view snapshot_view(const chunk_snapshot& s, int32_t chunk_x, int32_t chunk_z) {
    return {chunk_x * mesher_chunk_size, chunk_z * mesher_chunk_size, s.blocks.data(), s.count};
}

}  // namespace

void mesher_region_from_map(const map_store* map, int32_t chunk_x, int32_t chunk_z, mesher_region* region) {
    region->chunk_x = chunk_x;
    region->chunk_z = chunk_z;
    region->blocks.clear();
    constexpr int32_t chunks_per_side = mesher_map_size / mesher_chunk_size;
    region->valid = map->width == mesher_map_size && map->height == mesher_map_size &&
                    map->depth == mesher_map_depth && map->bitmap && map->chunks &&
                    map->chunks_x == chunks_per_side && chunk_x >= 0 && chunk_x < chunks_per_side &&
                    chunk_z >= 0 && chunk_z < chunks_per_side;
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
}

int32_t mesher_per_block(const mesher_region& region, bool ambient_occlusion, tesselator* out) {
    if (!region.valid)
        return 1;
    return per_block(region_source(region), region_view(region), ambient_occlusion, out);
}

int32_t mesher_greedy(const mesher_region& region, tesselator* out) {
    if (!region.valid)
        return 1;
    return greedy(region_source(region), region_view(region), out);
}

int32_t mesher_per_block(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z,
                         bool ambient_occlusion, tesselator* out) {
    if (!snapshot_usable(snapshot, chunk_x, chunk_z))
        return 1;
    return per_block(snapshot_cells{&snapshot, {}}, snapshot_view(snapshot, chunk_x, chunk_z), ambient_occlusion,
                     out);
}

int32_t mesher_greedy(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z, tesselator* out) {
    if (!snapshot_usable(snapshot, chunk_x, chunk_z))
        return 1;
    return greedy(snapshot_cells{&snapshot, {}}, snapshot_view(snapshot, chunk_x, chunk_z), out);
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
