// Chunk meshers: pure functions from a private copy of one chunk to its coloured quads
// (16-bit world coordinates x, height, z; colours r, g, b, 255) and its minimap tile.
//
// Three meshers: per block (one quad per visible face, darkened by the terrain shadow and
// optionally by ambient occlusion at each corner), greedy (equal faces merged into
// rectangles, no shading, watertight: no corner of a face, in this chunk or the ones around,
// lies inside the edge of another, so no pixel of the background shows at the seams), and
// merged (the per-block shading without ambient occlusion, its faces merged as the greedy
// mesher's whatever their colours, the colours in a texture atlas). All look across chunk
// edges and across the horizontal wrap of the 512 x 512 map, so the copy they read holds more
// than the chunk itself.
//
// The copy a worker makes is a `mesher_region`: the entries of the chunk and of the eight
// around it, and the solidity of its columns plus the margin the meshers read, some tens of
// kilobytes instead of the whole 2 MiB bitmap. The same meshers also run over a full
// `chunk_snapshot` (the whole bitmap); the two give identical meshes, which the tests check
// chunk by chunk.
#pragma once
#include <cstdint>
#include <vector>

#include "media/tesselator.h"
#include "world/coords.h"
#include "world/map.h"

constexpr int32_t mesher_map_size = coords_size_x;  // columns along each horizontal axis
static_assert(coords_size_x == coords_size_z, "the meshers wrap both axes with one mask");
constexpr int32_t mesher_map_depth = coords_height;
constexpr int32_t mesher_chunk_size = 16;

// Terrain shadow: from map cell (x, y, z) the nine cells (x, y - k, z - k), k = 1..9, i.e.
// diagonally up and towards smaller map y (world z). Each solid one takes 20 - 2k off 127, so
// a fully shaded cell keeps 37. Cells above the top level count as air. `solid(x, y, z)`
// answers for map cells; the callers wrap y themselves. The world (for models) and the
// per-block mesher (for blocks) both shade with this one scan.
constexpr int32_t mesher_shadow_reach = 9;
template <typename Solid>
int32_t mesher_shadow_level(int32_t x, int32_t y, int32_t z, Solid&& solid) {
    int32_t level = 127;
    for (int32_t k = 1; k <= mesher_shadow_reach && z - k >= 0; k++)
        if (solid(x, y - k, z - k))
            level -= 20 - 2 * k;
    return level;
}

// The greedy mesher merges the eight chunks around as well (to match its corners with theirs),
// and they look one column further: the copy reaches 17 columns beyond the chunk on every
// side, which also covers the nine rows the shadow scan looks north.
constexpr int32_t mesher_margin = mesher_chunk_size + 1;
static_assert(mesher_margin >= mesher_shadow_reach, "the copy must hold the shadow's rows");
constexpr int32_t mesher_margin_west = mesher_margin;
constexpr int32_t mesher_margin_east = mesher_margin;
constexpr int32_t mesher_margin_north = mesher_margin;
constexpr int32_t mesher_margin_south = mesher_margin;
constexpr int32_t mesher_region_width = mesher_margin_west + mesher_chunk_size + mesher_margin_east;
constexpr int32_t mesher_region_rows = mesher_margin_north + mesher_chunk_size + mesher_margin_south;

// A minimap tile: 16 x 16 RGBA texels (bytes r, g, b, a), row-major by map y then x.
constexpr int32_t mesher_tile_texels = mesher_chunk_size * mesher_chunk_size;

struct mesher_region {
    int32_t chunk_x = 0;  // 0..31
    int32_t chunk_z = 0;  // 0..31, the chunk row along map y
    // False when the map is not 512 x 512 x 64 (e.g. a store that failed to be created):
    // there is nothing to mesh then.
    bool valid = false;
    // Bit z of [row][column] is the solidity of map cell (x0 - 17 + column, y0 - 17 + row, z),
    // coordinates wrapped around the map; (x0, y0) is the chunk's first column.
    uint64_t columns[mesher_region_rows][mesher_region_width] = {};
    std::vector<coloured_block> blocks;  // the chunk's entries, sorted by key
    // The entries of the eight chunks around it (wrapped), [dz + 1][dx + 1] without the middle
    // in row-major order, for the greedy mesher.
    std::vector<coloured_block> around[8];
};
// Which of the eight chunks around one `around[i]` is: i for the offsets dx, dz in -1..1.
constexpr int mesher_around_index(int32_t dx, int32_t dz) {
    const int i = (dz + 1) * 3 + (dx + 1);
    return i > 4 ? i - 1 : i;
}

// Copies what the meshers need of chunk (chunk_x, chunk_z) from the store, reusing the
// region's memory. The caller holds the map lock for reading. Chunks outside the 32 x 32
// grid give an invalid region.
void mesher_region_from_map(const map_store* map, int32_t chunk_x, int32_t chunk_z, mesher_region* region);

// Both meshers append to `out` (a 16-bit tesselator without normals) and return the chunk's
// top: 1 + the height of its highest block, or 1 for nothing.
int32_t mesher_per_block(const mesher_region& region, bool ambient_occlusion, tesselator* out);
int32_t mesher_greedy(const mesher_region& region, tesselator* out);

// Merged faces for the flat per-block shading: coplanar faces of one direction are merged
// whatever their colours (watertight, as the greedy mesher's), and each block face's colour,
// exactly the one the per-block mesher without ambient occlusion gives it, is a texel of the
// chunk's `atlas`. Each merged face has a patch there, one texel per block face; the colour
// word of every corner holds its texel coordinates (u in the low 16 bits, v in the high),
// so drawn with nearest sampling through a texture matrix of 1 / (width, height), every
// pixel takes the colour of the block face it lies on. Faces exist only where the per-block
// mesher has them (blocks with an entry).
constexpr int32_t mesher_atlas_width = 64;
struct mesher_atlas {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> texels;  // RGBA (bytes r, g, b, a), rows of `width`
};
int32_t mesher_merged(const mesher_region& region, tesselator* out, mesher_atlas* atlas);

// The same over a full snapshot of the chunk holding column (16 chunk_x, 16 chunk_z), reading
// solidity through map_snapshot_is_solid. Slow; kept as the reference the region must match.
int32_t mesher_per_block(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z, bool ambient_occlusion,
                         tesselator* out);
int32_t mesher_greedy(const chunk_snapshot& snapshot, int32_t chunk_x, int32_t chunk_z, tesselator* out);

// Per column of the chunk ([local z][local x]), the height of the solid run that starts at
// the bottom of the map: cells 0 .. ground - 1 of the column are all solid. What lies in
// front of the camera hides what lies behind only where it is solid through, so this is
// what the world pass may cull with. 0 for an invalid region.
void mesher_ground(const mesher_region& region, uint8_t ground[mesher_chunk_size][mesher_chunk_size]);

// The chunk's minimap tile from its entries: each texel the colour of its column's topmost
// coloured block (alpha 255), white where world x or z is a multiple of 64. Texels without
// an entry are left as they were.
void mesher_minimap(const coloured_block* blocks, int32_t count, uint32_t tile[mesher_tile_texels]);

// ---- Face groups ------------------------------------------------------------------------
//
// A chunk's quads are drawn in groups of one face direction (tesselator_face) and one part
// of the chunk, so that a frame submits only the groups that can face the camera and lie in
// the view. Each group knows the box its quads fill; the quads of a face direction all lie in
// planes across that direction's axis, between low and high of that axis.
constexpr int32_t mesher_group_cells = 8;  // parts per horizontal axis of a chunk
constexpr int32_t mesher_group_count = 6 * mesher_group_cells * mesher_group_cells;
// A part's columns have at most one face of a direction per block.
static_assert((mesher_chunk_size / mesher_group_cells) * (mesher_chunk_size / mesher_group_cells) * 64 <= 65535,
              "a group's quad count is kept in 16 bits");

// The order of the directions in a mesh: the order the per-block mesher adds a block's faces
// in, so that where two faces of a block meet at equal depth the same one wins as before.
constexpr int32_t mesher_group_directions[6] = {TESSELATOR_FACE_POS_Y, TESSELATOR_FACE_NEG_Y, TESSELATOR_FACE_NEG_Z,
                                                TESSELATOR_FACE_POS_Z, TESSELATOR_FACE_NEG_X, TESSELATOR_FACE_POS_X};

// Kept small: every chunk of the map holds a full set.
struct mesher_face_group {
    uint16_t quad_count;
    int16_t low[3], high[3];  // the box of the group's vertices (x, height, z)
};

// Trivially copyable: it travels with a chunk result through the byte-copying queue.
struct mesher_face_groups {
    // Ordered by direction (mesher_group_directions), then part; together they cover the
    // quads in order, so a group's first quad is the sum of the counts before it.
    mesher_face_group group[mesher_group_count];
};

// The face direction (tesselator_face) of a 16-bit quad from its corners' winding, or -1 for
// a quad that spans no area.
int32_t mesher_quad_direction(const int16_t corners[12]);

// Reorders the quads of `mesh` (16-bit, no normals) by group, keeping the order within each
// group, and describes the groups. The mesh's visible faces are the same set afterwards.
void mesher_group_faces(tesselator* mesh, mesher_face_groups* groups);

// The quads of `mesh` (16-bit, colours, no normals) as indexed quads in the same order, with
// corners shared between quads wherever the picture cannot tell: a corner position is
// stored once for every colour it is needed in. With `flat` shading only a quad's last
// corner (d, the provoking vertex) gives it its colour, so the other corners may take any
// vertex at their position; otherwise every corner needs its own colour. `out` is replaced.
void mesher_index_quads(const tesselator* mesh, bool flat, indexed_mesh* out);
