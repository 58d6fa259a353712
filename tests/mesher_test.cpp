// Tesselator arrays and growth, and the chunk meshers: face counts, edge rules, the wrap,
// terrain shadow, ambient occlusion, greedy merging, the minimap tile, and the compact copy
// meshing exactly like the full snapshot.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapgen.h"
#include "media/tesselator.h"
#include "world/map.h"
#include "world/mesher.h"

namespace {

// ---- Helpers -------------------------------------------------------------------------------

struct quad {
    // Corner i sits at v[3 * i] to v[3 * i + 2] as x, height, z, in the winding order the
    // tesselator stored; facing and area depend on that order.
    std::array<int32_t, 12> v;
    // One packed word per corner, red in the lowest byte as rgba builds it. For merged meshes the
    // same word holds an atlas position instead of a colour.
    std::array<uint32_t, 4> colour;
};

// Unpacks the tesselator's flat arrays into one record per quad, whatever the vertex type. The
// result is a copy, so it stays usable after the tesselator is cleared or freed.
std::vector<quad> quads_of(const tesselator& t) {
    std::vector<quad> out(t.quad_count);
    for (uint32_t q = 0; q < t.quad_count; q++) {
        for (int i = 0; i < 12; i++) {
            // Float vertices are cut towards zero to whole numbers. The float tests here store
            // whole coordinates, so nothing is lost and both vertex types can share the same
            // integer comparisons.
            out[q].v[i] = t.vertex_type == TESSELATOR_VERTEX_FLOAT
                              ? static_cast<int32_t>(static_cast<const float*>(t.vertices)[12 * q + i])
                              : static_cast<const int16_t*>(t.vertices)[12 * q + i];
        }
        // Sixteen bytes per quad: four corners of four colour bytes. Copying bytes avoids asking
        // the colour array for 32-bit alignment.
        memcpy(out[q].colour.data(), t.colours + 16 * q, 16);
    }
    return out;
}

// The face (tesselator numbering) a quad's winding faces: the direction of
// (v1 - v0) x (v2 - v0), counter-clockwise seen from outside.
int facing(const quad& q) {
    // The edges from corner 0 to corners 1 and 2; the fourth corner plays no part in the
    // direction.
    int32_t a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = q.v[3 + i] - q.v[i];
        b[i] = q.v[6 + i] - q.v[i];
    }
    const int32_t n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // The first axis with a non-zero component decides, which is enough for faces that lie square
    // to an axis. For corners (0,0,0), (0,0,1), (1,0,1) the edges are (0,0,1) and (1,0,1), the
    // product is (0,1,0), and the result is 2 * 1 + 1 = 3, the upward face.
    for (int axis = 0; axis < 3; axis++)
        if (n[axis])
            return 2 * axis + (n[axis] > 0 ? 1 : 0);
    // Reached when the first three corners lie on one line or coincide, so there is no direction.
    // A caller that uses the result as an array index has to rule this value out first.
    return -1;
}

// Takes the minimum on each axis separately, so the result doesn't depend on which corner the
// winding starts from. For a triangle it may be a point that is none of the corners.
std::array<int32_t, 3> min_corner(const quad& q) {
    std::array<int32_t, 3> m = {q.v[0], q.v[1], q.v[2]};
    for (int i = 1; i < 4; i++)
        for (int a = 0; a < 3; a++)
            m[a] = std::min(m[a], q.v[3 * i + a]);
    return m;
}

// The area a quad covers; a triangle given as a quad with a repeated corner counts as the
// triangle. Quads are planar, so the two halves' cross products add up.
double area(const quad& q) {
    // Splits the quad into the triangles 0-1-2 and 0-2-3 and adds half the length of each cross
    // product. A 2 x 3 rectangle gives 6 / 2 + 6 / 2 = 6; a repeated corner makes one half zero
    // and leaves the other triangle's area.
    double total = 0;
    for (int half = 0; half < 2; half++) {
        int64_t a[3], b[3];
        for (int i = 0; i < 3; i++) {
            a[i] = q.v[3 * (half + 1) + i] - q.v[i];
            b[i] = q.v[3 * (half + 2) + i] - q.v[i];
        }
        const int64_t n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        total += std::sqrt(static_cast<double>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])) / 2;
    }
    return total;
}

// Block colours are written 0xRRGGBB, mesh colours have red lowest and full alpha on top, so the
// bytes swap places: rgba(0x67, 0x40, 0x28) is 0xFF284067.
constexpr uint32_t rgba(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r);
}

// The default block colour 0x674028 as a mesh colour, darkened by a factor.
constexpr uint32_t ground(float f) {
    // The casts cut the fraction off, and the tests compare for exact equality, so rounding would
    // break them. For 0.75 the channels 103, 64 and 40 become 77, 48 and 30.
    return rgba(static_cast<int>(103 * f), static_cast<int>(64 * f), static_cast<int>(40 * f));
}

// Selects the mesher in run. The first two values share the per-block mesher and differ in its
// occlusion switch.
enum mesher_kind { PER_BLOCK, PER_BLOCK_AO, GREEDY, MERGED };

// One mesher's output together with its unpacked quads. It owns the tesselator's storage from
// construction to destruction.
struct mesh {
    tesselator t;
    // The height the mesher returned: one more than the highest block in the tests here, so a bare
    // floor gives 1. Unset until a mesher has run.
    int32_t top;
    // A copy taken after meshing. Code that calls a mesher on t directly has to refill it with
    // quads_of before using find or looping over it.
    std::vector<quad> quads;
    // The 16-bit vertex type is relied on elsewhere: same_mesh and check_indexed read the vertices
    // as int16_t without looking at the type.
    mesh() { tesselator_create(&t, TESSELATOR_VERTEX_INT16, false); }
    ~mesh() { tesselator_free(&t); }
    // A copied mesh would hold the same array pointers, and both destructors would free them.
    mesh(const mesh&) = delete;
    mesh& operator=(const mesh&) = delete;
};

// Runs one mesher and unpacks its quads.
void run(mesher_kind kind, const mesher_region& region, mesh* m) {
    // Filled by the merged mesher alone and dropped on return, so a MERGED mesh made here serves
    // geometry checks. Checking its colours needs the atlas, which is why
    // expect_merged_like_per_block calls the mesher itself.
    mesher_atlas atlas;
    m->top = kind == GREEDY   ? mesher_greedy(region, &m->t)
             : kind == MERGED ? mesher_merged(region, &m->t, &atlas)
                              : mesher_per_block(region, kind == PER_BLOCK_AO, &m->t);
    m->quads = quads_of(m->t);
}

// Takes chunk indices, not world columns: chunk (cx, cz) covers x from 16 * cx to 16 * cx + 15,
// and z likewise.
void mesh_chunk(const map_store& map, int32_t cx, int32_t cz, mesher_kind kind, mesh* m) {
    mesher_region region;
    mesher_region_from_map(&map, cx, cz, &region);
    run(kind, region, m);
}

// A quad of the mesh whose face and minimum corner (world x, height, z) match; null if none.
const quad* find(const mesh& m, int face, int32_t x, int32_t h, int32_t z) {
    // Faces on the positive side lie on the block's far plane, so the top of a block at height h
    // is found at h + 1 and its east face at x + 1. The pointer leads into m.quads and ends with
    // that mesh or its next run.
    for (const quad& q : m.quads)
        if (facing(q) == face && min_corner(q) == std::array<int32_t, 3>{x, h, z})
            return &q;
    return nullptr;
}

// The colour of the quad's corner at (x, h, z).
uint32_t corner_colour(const quad& q, int32_t x, int32_t h, int32_t z) {
    // Looks the corner up by position, so tests needn't know at which corner the mesher starts a
    // quad.
    for (int i = 0; i < 4; i++)
        if (q.v[3 * i] == x && q.v[3 * i + 1] == h && q.v[3 * i + 2] == z)
            return q.colour[i];
    ADD_FAILURE() << "no corner at " << x << "," << h << "," << z;
    // Alpha is zero here, so this can't equal an opaque expected colour by accident.
    return 0;
}

// A 512 x 512 map, 64 blocks high, created from no data. The tests rely on it starting as a
// one-block floor at height 0 in the default colour.
struct flat_map {
    map_store map;
    flat_map() { EXPECT_TRUE(map_create(&map, 512, 512, 64, nullptr, 0)); }
    // World coordinates: column (x, z), height h.
    void put(int32_t x, int32_t h, int32_t z, uint32_t colour = default_block_colour) {
        // The map counts its third coordinate downwards from the top: height 0 is stored at 63 and
        // height 63 at 0. Heights outside 0 to 63 would leave the map's range.
        map_set(&map, x, z, 63 - h, colour);
    }
};

// ---- Tesselator ---------------------------------------------------------------------------

struct growth_case {
    // The vertex type and whether normals are stored; together they decide which arrays growth has
    // to carry over.
    int32_t type;
    bool normals;
};

class TesselatorGrowth : public testing::TestWithParam<growth_case> {};

// Fills the starting capacity exactly, adds one quad more, and then reads everything back to see
// that moving to larger arrays kept it.
TEST_P(TesselatorGrowth, The129thQuadDoublesAndKeepsTheFirst128) {
    tesselator t;
    tesselator_create(&t, GetParam().type, GetParam().normals);
    EXPECT_EQ(t.capacity, 128u);
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(t.normals != nullptr, GetParam().normals);
    for (int q = 0; q < 129; q++) {
        tesselator_set_colour(&t, 0xFF000000u | static_cast<uint32_t>(q));
        // The remainder keeps the value inside int8_t, whose largest value is 127; the quad number
        // itself reaches 128.
        tesselator_set_normal(&t, static_cast<int8_t>(q % 100), 1, -1);
        // Each value in the whole run is different, so a lost, repeated or shifted quad shows up
        // below. The largest, 128 * 12 + 11 = 1547, fits int16_t and is exact as a float.
        int16_t c[12];
        for (int i = 0; i < 12; i++)
            c[i] = static_cast<int16_t>(q * 12 + i);
        tesselator_add_quad(&t, c);
        // At this point 128 quads are stored and the arrays are exactly full. Growth must wait for
        // the next quad instead of happening on reaching the limit.
        if (q == 127) {
            EXPECT_EQ(t.capacity, 128u);
        }
    }
    EXPECT_EQ(t.capacity, 256u);
    EXPECT_EQ(t.quad_count, 129u);
    std::vector<quad> quads = quads_of(t);
    for (int q = 0; q < 129; q++) {
        for (int i = 0; i < 12; i++)
            ASSERT_EQ(quads[q].v[i], q * 12 + i) << "quad " << q;
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(quads[q].colour[i], 0xFF000000u | static_cast<uint32_t>(q));
        if (GetParam().normals) {
            // Normals take three bytes per corner, so twelve per quad; the first component of each
            // corner carries the quad's number.
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(t.normals[12 * q + 3 * i], q % 100);
        }
    }
    tesselator_clear(&t);
    EXPECT_EQ(t.quad_count, 0u);
    EXPECT_EQ(t.capacity, 256u);  // clearing keeps the storage
    tesselator_free(&t);
    // Freeing also resets the pointer, so a stale one isn't left behind in the struct.
    EXPECT_EQ(t.vertices, nullptr);
}

// Both vertex types with and without normals, since the element size and the optional array each
// change what has to be copied.
INSTANTIATE_TEST_SUITE_P(MesherTest, TesselatorGrowth,
                         testing::Values(growth_case{TESSELATOR_VERTEX_INT16, false},
                                         growth_case{TESSELATOR_VERTEX_INT16, true},
                                         growth_case{TESSELATOR_VERTEX_FLOAT, false},
                                         growth_case{TESSELATOR_VERTEX_FLOAT, true}));

TEST(MesherTest, GrowthPastTheLargestVertexCountIsFatal) {
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // in a plain fork. The child sets the counters by hand, so no real 2^29-quad array is needed.
    // That many quads have 2^31 vertices; doubling once more would make 2^32, one past the largest
    // 32-bit count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4 vertices per quad must stay countable in 32 bits: growth stops at 2^29 quads.
    EXPECT_EXIT(
        {
            tesselator t;
            tesselator_create(&t, TESSELATOR_VERTEX_INT16, false);
            t.capacity = t.quad_count = 1u << 29;
            tesselator_check_space(&t);
        },
        testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(tesselator_check_space:[0-9]+\\)");
}

// Builds all six faces of a box at (10, 20, 30) with both overloads: the 16-bit one takes three
// sizes, here 2, 3 and 4, the float one a single size, here 2.
TEST(MesherTest, CubeFacesLieOnTheirPlaneAndFaceOutwards) {
    for (int32_t type : {TESSELATOR_VERTEX_INT16, TESSELATOR_VERTEX_FLOAT}) {
        tesselator t;
        tesselator_create(&t, type, false);
        for (int face = 0; face < 6; face++) {
            if (type == TESSELATOR_VERTEX_INT16)
                tesselator_add_cube_face(&t, face, int16_t{10}, int16_t{20}, int16_t{30}, int16_t{2}, int16_t{3},
                                         int16_t{4});
            else
                tesselator_add_cube_face(&t, face, 10.0f, 20.0f, 30.0f, 2.0f);
        }
        tesselator_add_cube_face(&t, 6, 0.0f, 0.0f, 0.0f, 1.0f);  // no such face: nothing
        ASSERT_EQ(t.quad_count, 6u);
        const int32_t origin[3] = {10, 20, 30};
        // The expected box has to follow the overload: 2 x 3 x 4 for 16-bit vertices, 2 x 2 x 2
        // for floats.
        const int32_t size[3] = {2, type == TESSELATOR_VERTEX_INT16 ? 3 : 2, type == TESSELATOR_VERTEX_INT16 ? 4 : 2};
        std::vector<quad> quads = quads_of(t);
        for (int face = 0; face < 6; face++) {
            // Face numbers hold the axis in face / 2 and the side in the low bit. Face 3 is axis
            // 1, positive side, so its plane is 20 + 3 = 23 for 16-bit vertices and 20 + 2 = 22
            // for floats.
            const int axis = face / 2;
            const int32_t plane = origin[axis] + (face & 1 ? size[axis] : 0);
            EXPECT_EQ(facing(quads[face]), face) << "type " << type;
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(quads[face].v[3 * i + axis], plane) << "face " << face;
            // The face spans the two other axes. For face 3 of the 16-bit box that is size[2] *
            // size[0] = 4 * 2 = 8.
            EXPECT_EQ(area(quads[face]), size[(axis + 1) % 3] * size[(axis + 2) % 3]);
        }
        tesselator_free(&t);
    }
}

// Ties the named constant to the numbering that facing computes, which the mesher tests below
// count on.
TEST(MesherTest, TopFaceOfTheUnitCubeIsAtHeightOneFacingUp) {
    tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_INT16, false);
    tesselator_add_cube_face(&t, TESSELATOR_FACE_POS_Y, int16_t{0}, int16_t{0}, int16_t{0}, int16_t{1}, int16_t{1},
                             int16_t{1});
    quad q = quads_of(t)[0];
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(q.v[3 * i + 1], 1);
    EXPECT_EQ(facing(q), TESSELATOR_FACE_POS_Y);
    tesselator_free(&t);
}

TEST(MesherTest, ExplicitCornersAndNormalsAreCopiedAndTypesConverted) {
    tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_FLOAT, true);
    // The current normal, which applies when a quad brings none of its own. The first quad below
    // overrides it, the second falls back to it.
    tesselator_set_normal(&t, 0, 127, 0);
    const int16_t c16[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t colours[4] = {1, 2, 3, 4};
    const int8_t normals[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0};
    tesselator_add(&t, c16, colours, normals);
    tesselator_add(&t, c16, colours, nullptr);  // keeps the current normal
    ASSERT_EQ(t.quad_count, 2u);
    const float* f = static_cast<const float*>(t.vertices);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(f[i], static_cast<float>(i + 1));
    EXPECT_EQ(quads_of(t)[0].colour, (std::array<uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(memcmp(t.normals, normals, 12), 0);
    // The second quad's normals start at byte 12; the extra 1 picks the y component, the one set
    // to 127.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(t.normals[12 + 3 * i + 1], 127);
    tesselator_free(&t);

    tesselator s;
    tesselator_create(&s, TESSELATOR_VERTEX_INT16, false);
    // Conversion to 16 bits cuts towards zero: 1.9 becomes 1 and -2.5 becomes -2, where rounding
    // down would give -3.
    const float cf[12] = {1.9f, -2.5f, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    tesselator_set_colour(&s, 0xFF0000FFu);
    tesselator_add_quad(&s, cf);
    const int16_t* v = static_cast<const int16_t*>(s.vertices);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    // A quad added without colours takes the current colour at all its corners; the last one is
    // the corner that flat shading reads.
    EXPECT_EQ(quads_of(s)[0].colour[3], 0xFF0000FFu);
    EXPECT_EQ(s.normals, nullptr);
    tesselator_free(&s);
}

TEST(MesherTest, VersionStringsChooseThePath) {
    // The major version is the number at the very start of the string. Null, an empty string or
    // text before the digits gives 0, "12.0" shows that more than one digit is read, and a number
    // too long for 32 bits comes out as 1000 instead of overflowing.
    struct {
        const char* version;
        int major;
    } cases[] = {{"4.5 (Compatibility Profile) Mesa 22.3.6", 4},
                 {"1.1 Mesa", 1},
                 {"2.1", 2},
                 {"12.0", 12},
                 {"", 0},
                 {nullptr, 0},
                 {"OpenGL ES 3.0", 0},
                 {"99999999999999", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(gpu_mesh_parse_version(c.version), c.major) << (c.version ? c.version : "null");
    // The word LLVM alone must not mark a software renderer, because a hardware driver's string
    // can contain it too. Null and empty strings count as hardware.
    struct {
        const char* renderer;
        bool software;
    } renderers[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                     {"softpipe", true},
                     {"Mesa X11 Software Rasterizer", true},
                     {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
                     {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                     {"", false},
                     {nullptr, false}};
    for (const auto& r : renderers)
        EXPECT_EQ(gpu_mesh_software_renderer(r.renderer), r.software) << (r.renderer ? r.renderer : "null");
    // Version 2 is enough for buffers and version 1 isn't; a second argument of 1 turns them off
    // even where the version would do.
    EXPECT_TRUE(gpu_mesh_buffers_wanted(2, 0));
    EXPECT_FALSE(gpu_mesh_buffers_wanted(2, 1));
    EXPECT_FALSE(gpu_mesh_buffers_wanted(1, 0));
    // Three coordinates per vertex, of two bytes each for 16-bit vertices and four for floats.
    EXPECT_EQ(gpu_mesh_vertex_size(GPU_MESH_INT16_QUADS), 6u);
    EXPECT_EQ(gpu_mesh_vertex_size(GPU_MESH_FLOAT_QUADS), 12u);
    EXPECT_EQ(gpu_mesh_vertex_size(GPU_MESH_FLOAT_POINTS), 12u);
}

// ---- Meshers ------------------------------------------------------------------------------

TEST(MesherTest, FlatMapGivesTopFacesOnlyAndOneGreedyQuadPerChunk) {
    flat_map f;
    // Chunk indices run from 0 to 31, so three of these touch a map edge and have neighbours
    // across the wrap; (13, 7) lies inside.
    for (auto [cx, cz] : {std::pair{0, 0}, {31, 31}, {13, 7}, {0, 31}}) {
        mesh per_block, greedy;
        mesh_chunk(f.map, cx, cz, PER_BLOCK, &per_block);
        mesh_chunk(f.map, cx, cz, GREEDY, &greedy);
        // One top for each of the 16 x 16 columns. Sides are covered by neighbours, and the
        // underside of the floor is left out although no block lies beneath it.
        ASSERT_EQ(per_block.quads.size(), 256u);
        for (const quad& q : per_block.quads) {
            EXPECT_EQ(facing(q), TESSELATOR_FACE_POS_Y);
            EXPECT_EQ(q.v[1], 1);
            EXPECT_EQ(q.colour[0], ground(1.0f));
        }
        ASSERT_EQ(greedy.quads.size(), 1u);
        const quad& g = greedy.quads[0];
        EXPECT_EQ(facing(g), TESSELATOR_FACE_POS_Y);
        // Equal colours in one plane merge into a single 16 x 16 quad, which starts at the chunk's
        // world corner and stops at its border.
        EXPECT_EQ(min_corner(g), (std::array<int32_t, 3>{16 * cx, 1, 16 * cz}));
        EXPECT_EQ(area(g), 256);
        EXPECT_EQ(g.colour[0], ground(1.0f));
        EXPECT_EQ(per_block.top, 1);
        EXPECT_EQ(greedy.top, 1);
    }
}

TEST(MesherTest, BlockAtHeight63AlwaysHasItsTopFace) {
    flat_map f;
    // Two stacked blocks at the very top of the map. Nothing can lie above height 63, so the space
    // there has to count as open, and the top face lies on plane 64.
    f.put(40, 63, 40, 0x102030);
    f.put(40, 62, 40, 0x102030);
    for (mesher_kind kind : {PER_BLOCK, PER_BLOCK_AO, GREEDY}) {
        mesh m;
        mesh_chunk(f.map, 2, 2, kind, &m);
        const quad* top = find(m, TESSELATOR_FACE_POS_Y, 40, 64, 40);
        ASSERT_NE(top, nullptr) << "mesher " << kind;
        for (uint32_t c : top->colour)
            EXPECT_EQ(c, rgba(0x10, 0x20, 0x30));  // no shadow, no occlusion from the sky
        EXPECT_EQ(m.top, 64);
        // The bottom face of the lower block looks at the air above the floor.
        EXPECT_NE(find(m, TESSELATOR_FACE_NEG_Y, 40, 62, 40), nullptr);
    }
}

TEST(MesherTest, FacesLookAcrossTheMapWrap) {
    // Each case puts a block in the map's outermost row or column, with the column that borders it
    // across the wrap on the opposite side of the map.
    struct wrap_case {
        int32_t x, z;    // the block, world column
        int32_t nx, nz;  // the column across the edge
        int face;
        // World column divided by 16: 511 / 16 = 31 and 100 / 16 = 6.
        int32_t cx, cz;  // its chunk
    } cases[] = {
        {0, 100, 511, 100, TESSELATOR_FACE_NEG_X, 0, 6},
        {511, 100, 0, 100, TESSELATOR_FACE_POS_X, 31, 6},
        {100, 0, 100, 511, TESSELATOR_FACE_NEG_Z, 6, 0},
        {100, 511, 100, 0, TESSELATOR_FACE_POS_Z, 6, 31},
    };
    for (const wrap_case& c : cases) {
        flat_map f;
        f.put(c.x, 1, c.z);
        // A face on the positive side lies one further along. For the block at x = 511 that is x =
        // 512, which the mesh keeps as it is and doesn't wrap to 0.
        const int32_t fx = c.face == TESSELATOR_FACE_POS_X ? c.x + 1 : c.x;
        const int32_t fz = c.face == TESSELATOR_FACE_POS_Z ? c.z + 1 : c.z;
        for (mesher_kind kind : {PER_BLOCK, GREEDY}) {
            mesh open;
            mesh_chunk(f.map, c.cx, c.cz, kind, &open);
            EXPECT_NE(find(open, c.face, fx, 1, fz), nullptr) << c.x << "," << c.z << " mesher " << kind;
        }
        // With the neighbour filled the face must vanish. The block is the one thing above the
        // floor in its chunk, so no other quad may face that way either and the whole mesh can be
        // searched.
        f.put(c.nx, 1, c.nz);
        for (mesher_kind kind : {PER_BLOCK, GREEDY}) {
            mesh covered;
            mesh_chunk(f.map, c.cx, c.cz, kind, &covered);
            for (const quad& q : covered.quads)
                EXPECT_NE(facing(q), c.face) << c.x << "," << c.z << " mesher " << kind;
        }
    }
}

TEST(MesherTest, TerrainShadowDarkensBlocksBelowAndSouthOfTerrain) {
    flat_map f;
    f.put(100, 1, 100);  // shades the floor cell one step south (towards larger z)
    // Blocks at (200, 1, 199) up to (200, 9, 191), each one higher and one further north. The last
    // lies in the next chunk, since chunk 12 starts at z = 192, so the shadow has to read across
    // the chunk border.
    for (int k = 1; k <= 9; k++)
        f.put(200, k, 200 - k);  // a full staircase: the floor cell under it is fully shaded
    mesh m;
    mesh_chunk(f.map, 6, 6, PER_BLOCK, &m);
    const quad* shaded = find(m, TESSELATOR_FACE_POS_Y, 100, 1, 101);
    ASSERT_NE(shaded, nullptr);
    // One block directly on the diagonal costs 18 of 127.
    EXPECT_EQ(shaded->colour[0], ground(109.0f / 127.0f));
    // The cell beside the shaded one stays bright: the shadow runs straight along z and doesn't
    // spread sideways.
    const quad* open = find(m, TESSELATOR_FACE_POS_Y, 101, 1, 101);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->colour[0], ground(1.0f));

    mesh dark;
    mesh_chunk(f.map, 12, 12, PER_BLOCK, &dark);
    const quad* full = find(dark, TESSELATOR_FACE_POS_Y, 200, 1, 200);
    ASSERT_NE(full, nullptr);
    // All nine steps together cost 90 of 127, leaving 37.
    EXPECT_EQ(full->colour[0], ground(37.0f / 127.0f));
    // Sides get their factor on top of the shadow: the staircase's first step, east face.
    const quad* east = find(dark, TESSELATOR_FACE_POS_X, 201, 1, 199);
    // The first step is itself shaded by the eight above it, which cost 88 and leave 39. The
    // fraction is cut after the shadow and again after the side factor, for red 103 * 39 / 127 =
    // 31, then 31 * 0.75 = 23. The whole colour is (23, 14, 9).
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->colour[0], rgba(static_cast<int>(static_cast<int>(103 * (39.0f / 127.0f)) * 0.75f),
                                    static_cast<int>(static_cast<int>(64 * (39.0f / 127.0f)) * 0.75f),
                                    static_cast<int>(static_cast<int>(40 * (39.0f / 127.0f)) * 0.75f)));
}

TEST(MesherTest, AmbientOcclusionDarkensFloorCornersNextToBlocks) {
    // Blocks at height 1 on the floor; the floor cell east of (100, 100) is looked at. Its top
    // face spans world x 101..102, z 100..101. Shadow falls only towards larger z, so the cell
    // itself is unshaded.
    struct ao_case {
        // The blocks surround the cell (101, 100): (100, 100) is its west side, (101, 101) its
        // south side, and (100, 99) its north-west diagonal.
        std::vector<std::pair<int32_t, int32_t>> blocks;  // world (x, z) at height 1
        // One touching block gives 0.75 at a corner, whether side or diagonal; a side and the
        // diagonal together give 0.5. Two sides meeting at a corner give 0.25 even with the
        // diagonal empty, as the third case expects at (101, 101).
        std::array<float, 4> ao;                          // corners (101,100), (101,101), (102,100), (102,101)
    } cases[] = {
        {{{100, 100}}, {0.75f, 0.75f, 1, 1}},
        {{{100, 100}, {100, 99}}, {0.5f, 0.75f, 1, 1}},
        {{{100, 100}, {101, 101}}, {0.75f, 0.25f, 1, 0.75f}},
        {{{100, 99}}, {0.75f, 1, 1, 1}},
    };
    // In the same order as the ao array above, which is independent of the quad's own winding.
    const int32_t corners[4][2] = {{101, 100}, {101, 101}, {102, 100}, {102, 101}};
    for (const ao_case& c : cases) {
        flat_map f;
        for (auto [x, z] : c.blocks)
            f.put(x, 1, z);
        mesh m;
        mesh_chunk(f.map, 6, 6, PER_BLOCK_AO, &m);
        const quad* floor = find(m, TESSELATOR_FACE_POS_Y, 101, 1, 100);
        ASSERT_NE(floor, nullptr);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(corner_colour(*floor, corners[i][0], 1, corners[i][1]), ground(c.ao[i]))
                << "corner " << i << " of case with " << c.blocks.size() << " blocks";
        // A floor cell far from every block keeps full brightness at every corner.
        const quad* far = find(m, TESSELATOR_FACE_POS_Y, 107, 1, 107);
        ASSERT_NE(far, nullptr);
        for (uint32_t colour : far->colour)
            EXPECT_EQ(colour, ground(1.0f));
        // Without occlusion the same face is flat.
        mesh plain;
        mesh_chunk(f.map, 6, 6, PER_BLOCK, &plain);
        for (uint32_t colour : find(plain, TESSELATOR_FACE_POS_Y, 101, 1, 100)->colour)
            EXPECT_EQ(colour, ground(1.0f));
    }
}

TEST(MesherTest, GreedyMergesEqualColoursOnly) {
    flat_map f;
    // Chunk (2, 2): the west half of the floor in another colour, and a 3 x 4 wall of one
    // colour with one odd block in it.
    for (int32_t x = 32; x < 40; x++)
        for (int32_t z = 32; z < 48; z++)
            f.put(x, 0, z, 0x00FF00);
    // The odd block at x = 41, height 2 is surrounded by red on all four sides within the wall, so
    // the red can't be covered by a single rectangle.
    for (int32_t x = 40; x < 43; x++)
        for (int32_t h = 1; h <= 4; h++)
            f.put(x, h, 44, x == 41 && h == 2 ? 0x0000FF : 0xFF0000);
    mesh g;
    mesh_chunk(f.map, 2, 2, GREEDY, &g);
    // Every face of the per-block mesh is covered exactly once, direction by direction.
    mesh p;
    mesh_chunk(f.map, 2, 2, PER_BLOCK, &p);
    // A per-block face has area 1, so the number of faces in a direction must equal the merged
    // area there. All areas are sums of whole numbers, so exact comparison of the doubles is fine.
    double greedy_area[6] = {}, block_faces[6] = {};
    for (const quad& q : g.quads)
        greedy_area[facing(q)] += area(q);
    for (const quad& q : p.quads)
        block_faces[facing(q)]++;
    for (int face = 0; face < 6; face++)
        EXPECT_EQ(greedy_area[face], block_faces[face]) << "face " << face;
    // The south side of the wall: red around the blue block, so more than one quad but fewer
    // than the 12 faces. Meeting at shared corners only, the red around the blue block takes
    // as many pieces as a 3 x 3 grid of rectangles would.
    int south = 0;
    // The wall stands at z = 44, so its south faces lie on plane 45.
    for (const quad& q : g.quads)
        if (facing(q) == TESSELATOR_FACE_POS_Z && q.v[2] == 45) {
            south++;
            // The south side is darkened from 0xFF to 0x9F, and red and blue must stay apart: a
            // merge across the two would cover one with the other.
            EXPECT_TRUE(q.colour[0] == rgba(0x9F, 0, 0) || q.colour[0] == rgba(0, 0, 0x9F));
        }
    EXPECT_GE(south, 3);
    EXPECT_LE(south, 9);
    // The wall's highest block is at height 4, so the returned top is 5.
    EXPECT_EQ(g.top, 5);
    EXPECT_EQ(p.top, 5);
}

// No T-junctions anywhere in the greedy mesh of a whole map: no corner of any piece, in any
// chunk, lies inside an edge of another piece. Where one does, the rasteriser leaves single
// pixels of the background showing through the seam. The map wraps, so x and z are compared
// modulo 512 (the copies beyond the edges are drawn 512 away).
uint64_t lattice_key(int32_t x, int32_t y, int32_t z) {
    // Packs the wrapped x, the wrapped z and the height into separate bit ranges. Corner (512, 5,
    // 3) gives 3 * 65536 + 5 = 196613, the same key as (0, 5, 3). Height isn't wrapped and must
    // not be negative, or its sign bits would overwrite the other two.
    return static_cast<uint64_t>(x & 511) << 32 | static_cast<uint64_t>(z & 511) << 16 | static_cast<uint64_t>(y);
}

// Meshes the whole map first, because a corner in one chunk can lie on an edge in another. Then it
// collects all corners and walks the lattice points strictly inside each edge, looking for one
// that is a corner somewhere.
void expect_no_t_junctions(const map_store& map, mesher_kind kind = GREEDY) {
    std::vector<quad> all;
    for (int32_t cz = 0; cz < 32; cz++) {
        for (int32_t cx = 0; cx < 32; cx++) {
            mesh m;
            mesh_chunk(map, cx, cz, kind, &m);
            all.insert(all.end(), m.quads.begin(), m.quads.end());
        }
    }
    std::unordered_set<uint64_t> corners;
    for (const quad& q : all)
        for (int i = 0; i < 4; i++)
            corners.insert(lattice_key(q.v[3 * i], q.v[3 * i + 1], q.v[3 * i + 2]));
    int t_junctions = 0;
    std::string first;
    for (const quad& q : all) {
        for (int i = 0; i < 4; i++) {
            const int32_t* a = &q.v[3 * i];
            const int32_t* b = &q.v[3 * ((i + 1) % 4)];
            const int32_t d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            // The greatest common divisor is the number of equal lattice steps along the edge,
            // slanted ones included. From (0, 0, 0) to (6, 0, 4) it is 2, so the one inner point
            // is (3, 0, 2). A unit edge has no inner point, and a repeated corner gives 0, so the
            // loop is skipped and nothing is divided by zero.
            const int32_t steps = std::gcd(std::gcd(std::abs(d[0]), std::abs(d[1])), std::abs(d[2]));
            for (int32_t t = 1; t < steps; t++) {
                const int32_t p[3] = {a[0] + d[0] / steps * t, a[1] + d[1] / steps * t, a[2] + d[2] / steps * t};
                if (!corners.count(lattice_key(p[0], p[1], p[2])))
                    continue;
                // Counts them all but describes the first alone, so a broken mesh gives one
                // readable message.
                if (t_junctions++ == 0)
                    first = "corner (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                            std::to_string(p[2]) + ") inside the edge from (" + std::to_string(a[0]) + ", " +
                            std::to_string(a[1]) + ", " + std::to_string(a[2]) + ") to (" + std::to_string(b[0]) +
                            ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) + ")";
            }
        }
    }
    EXPECT_EQ(t_junctions, 0) << first;
}

TEST(MesherTest, GreedyMeshOfHillsHasNoTJunctions) {
    map_store map;
    ASSERT_TRUE(mapgen_build("hills", &map));
    expect_no_t_junctions(map);
}

TEST(MesherTest, GreedyMeshOfScatteredColoursHasNoTJunctions) {
    // Floors, walls and overhangs in a few colours, dense at chunk edges and across the wrap.
    flat_map f;
    // A fixed seed, so a failure comes back on the next run with the same standard library.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> colour(0, 2), size(1, 12), height(0, 20);
    for (int i = 0; i < 3000; i++) {
        const int32_t x0 = static_cast<int32_t>(rng() % 512), z0 = static_cast<int32_t>(rng() % 512);
        // Dividing size by 3 and adding 1 gives heights from 1 to 5. With a base of at most 20,
        // boxes reach height 24, so the limit of 64 below starts to matter if these ranges are
        // raised.
        const int32_t h0 = height(rng), w = size(rng), d = size(rng), h = size(rng) / 3 + 1;
        // One of three greys. With so few colours, touching boxes often match and merge, which
        // gives long edges for corners to land on.
        const uint32_t c = 0x303030u * static_cast<uint32_t>(colour(rng) + 1);
        // Boxes may run past column 511; the mask in the put brings them back in at 0, so some lie
        // across the wrap. Later boxes overwrite earlier ones.
        for (int32_t x = x0; x < x0 + w; x++)
            for (int32_t z = z0; z < z0 + d; z++)
                for (int32_t y = h0; y < h0 + h && y < 64; y++)
                    f.put(x & 511, y, z & 511, c);
    }
    expect_no_t_junctions(f.map);
}

// ---- Merged faces over a colour atlas --------------------------------------------------

// Scattered boxes of many colours on a flat floor, dense at chunk edges and across the wrap,
// with overhangs: every neighbouring face differs in colour.
void scatter_colours(flat_map& f, uint32_t seed, int boxes) {
    // Unlike the test above, the colour is drawn for each block and not for each box, so merging
    // by equal colour would gain almost nothing here.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> size(1, 12), height(0, 20);
    for (int i = 0; i < boxes; i++) {
        const int32_t x0 = static_cast<int32_t>(rng() % 512), z0 = static_cast<int32_t>(rng() % 512);
        const int32_t h0 = height(rng), w = size(rng), d = size(rng), h = size(rng) / 3 + 1;
        for (int32_t x = x0; x < x0 + w; x++)
            for (int32_t z = z0; z < z0 + d; z++)
                for (int32_t y = h0; y < h0 + h && y < 64; y++)
                    f.put(x & 511, y, z & 511, static_cast<uint32_t>(rng()) & 0xFFFFFF);
    }
}

// The merged mesh covers exactly the per-block mesher's faces, and at the centre of each the
// atlas texel is the colour the per-block mesher gives that face.
void expect_merged_like_per_block(const map_store& map, int32_t cx, int32_t cz) {
    // Both meshers read the same region, so a difference between them can't come from the copying
    // step.
    mesher_region region;
    mesher_region_from_map(&map, cx, cz, &region);
    mesh per_block, merged;
    mesher_atlas atlas;
    per_block.top = mesher_per_block(region, false, &per_block.t);
    per_block.quads = quads_of(per_block.t);
    merged.top = mesher_merged(region, &merged.t, &atlas);
    merged.quads = quads_of(merged.t);
    EXPECT_EQ(merged.top, per_block.top);
    ASSERT_GT(atlas.width, 0);
    // Checked before any texel is read, since the lookup below computes its index from width and
    // height.
    ASSERT_EQ(atlas.texels.size(), static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height));
    // Area per direction.
    double areas[6] = {}, faces[6] = {};
    // Pieces whose first three corners lie on one line have no direction and are left out. If such
    // a piece covered any area, the sum for its direction would fall short and the comparison
    // below would show it.
    for (const quad& q : merged.quads)
        if (facing(q) >= 0)
            areas[facing(q)] += area(q);
    for (const quad& q : per_block.quads)
        faces[facing(q)] += 1;
    for (int d = 0; d < 6; d++)
        EXPECT_NEAR(areas[d], faces[d], 1e-6) << "direction " << d << " chunk " << cx << "," << cz;
    EXPECT_LT(merged.quads.size(), per_block.quads.size());
    // Each per-block face's centre lies in a merged piece of its direction and plane, whose
    // texel there holds the face's colour.
    for (const quad& face : per_block.quads) {
        const int d = facing(face);
        // The two axes that span the face: z and height for east and west, x and z for top and
        // bottom, x and height for north and south. The atlas lookup uses the same pair in the
        // same order.
        const int axis = d / 2, u = axis == 0 ? 2 : 0, v = axis == 1 ? 2 : 1;
        double centre[3] = {};
        for (int i = 0; i < 4; i++)
            for (int a = 0; a < 3; a++)
                centre[a] += face.v[3 * i + a] / 4.0;
        bool found = false;
        for (const quad& piece : merged.quads) {
            // Only pieces in the same direction and the same plane can cover this face.
            if (facing(piece) != d || piece.v[axis] != face.v[axis])
                continue;
            // Inside the convex piece: on the same side of each of its edges. (A point just
            // off the centre: fan diagonals may run through centres.)
            const double p_u = centre[u] + 0.0123, p_v = centre[v] - 0.0371;
            int above = 0, below = 0;
            for (int i = 0; i < 4; i++) {
                const int32_t* a = &piece.v[3 * i];
                const int32_t* b = &piece.v[3 * ((i + 1) % 4)];
                // Twice the signed area of the edge and the point: its sign tells on which side of
                // the edge the point lies.
                const double cross = (b[u] - a[u]) * (p_v - a[v]) - (b[v] - a[v]) * (p_u - a[u]);
                // A triangle has a repeated corner and thus an edge of no length. Its product is 0
                // and would count as below, so a point inside could be taken for one outside.
                if (a[u] == b[u] && a[v] == b[v])
                    continue;
                if (cross > 0)
                    above++;
                else
                    below++;
            }
            // Either sign will do as long as all edges agree, because the winding looks clockwise
            // or counter-clockwise depending on the face's direction.
            const bool inside = above == 0 || below == 0;
            if (!inside)
                continue;
            found = true;
            // The low half of the colour word is the atlas column at the piece's first corner, the
            // high half the row. With column 10 at u = 32, a face centred on 34.5 reads column 12.
            // Rounding down matters where the first corner is at the far end: from u = 40 the
            // offset is -5.5 and must give -6, where a plain cast would give -5, the neighbour's
            // texel.
            const int32_t tu = static_cast<int32_t>(piece.colour[0] & 0xFFFF) +
                               static_cast<int32_t>(std::floor(centre[u] - piece.v[u]));
            const int32_t tv = static_cast<int32_t>(piece.colour[0] >> 16) +
                               static_cast<int32_t>(std::floor(centre[v] - piece.v[v]));
            // Stops here on a bad position, because the next step indexes the texel array with it.
            ASSERT_TRUE(tu >= 0 && tu < atlas.width && tv >= 0 && tv < atlas.height) << tu << "," << tv;
            const size_t texel = static_cast<size_t>(tv) * static_cast<size_t>(atlas.width) + static_cast<size_t>(tu);
            EXPECT_EQ(atlas.texels[texel], face.colour[3])
                << "face " << d << " at " << centre[0] << "," << centre[1] << "," << centre[2];
            break;
        }
        EXPECT_TRUE(found) << "face " << d << " at " << centre[0] << "," << centre[1] << "," << centre[2]
                           << " chunk " << cx << "," << cz;
        // One missing face ends the check for this chunk, so a wrong mesh doesn't report hundreds
        // of them.
        if (!found)
            return;
    }
}

TEST(MesherTest, MergedFacesShowThePerBlockColoursOnHills) {
    map_store map;
    ASSERT_TRUE(mapgen_build("hills", &map));
    for (auto [cx, cz] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {15, 16}, {31, 31}, {7, 22}})
        expect_merged_like_per_block(map, cx, cz);
}

TEST(MesherTest, MergedFacesShowThePerBlockColoursOfScatteredBoxes) {
    flat_map f;
    // The chunks tested below lie mostly on map edges, where boxes continue across the wrap.
    scatter_colours(f, 5, 3000);
    for (auto [cx, cz] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 9}, {31, 0}, {20, 31}})
        expect_merged_like_per_block(f.map, cx, cz);
}

TEST(MesherTest, MergedMeshOfHillsHasNoTJunctions) {
    map_store map;
    ASSERT_TRUE(mapgen_build("hills", &map));
    expect_no_t_junctions(map, MERGED);
}

TEST(MesherTest, MergedMeshOfScatteredColoursHasNoTJunctions) {
    flat_map f;
    scatter_colours(f, 11, 3000);
    expect_no_t_junctions(f.map, MERGED);
}

TEST(MesherTest, MinimapTileHasWhiteLinesAtMultiplesOf64) {
    flat_map f;
    // Column 5 is in chunk 0 and column 70 in chunk 4, which covers 64 to 79; these are the two
    // chunks drawn below.
    f.put(5, 10, 5, 0x112233);
    f.put(70, 3, 9, 0x445566);
    for (auto [cx, cz] : {std::pair{0, 0}, {4, 0}}) {
        mesher_region region;
        mesher_region_from_map(&f.map, cx, cz, &region);
        uint32_t tile[mesher_tile_texels] = {};
        mesher_minimap(region.blocks.data(), static_cast<int32_t>(region.blocks.size()), tile);
        for (int32_t lz = 0; lz < 16; lz++) {
            for (int32_t lx = 0; lx < 16; lx++) {
                const int32_t x = 16 * cx + lx, z = 16 * cz + lz;
                // The white lines are tested in world columns, so chunk 4 has one at its local x =
                // 0. Cells south of the raised blocks are expected in the plain default colour:
                // the tile carries no shadow.
                uint32_t expected = x % 64 == 0 || z % 64 == 0 ? 0xFFFFFFFFu : rgba(0x67, 0x40, 0x28);
                if (x == 5 && z == 5)
                    expected = rgba(0x11, 0x22, 0x33);
                if (x == 70 && z == 9)
                    expected = rgba(0x44, 0x55, 0x66);
                EXPECT_EQ(tile[lz * 16 + lx], expected) << x << "," << z;
            }
        }
    }
}

TEST(MesherTest, InvalidRegionsMeshNothing) {
    map_store empty;
    mesher_region region;
    mesher_region_from_map(&empty, 0, 0, &region);
    EXPECT_FALSE(region.valid);
    flat_map f;
    // Chunk indices end at 31. Index 32 and a negative one are refused, not wrapped round to the
    // other side.
    mesher_region_from_map(&f.map, 32, 0, &region);
    EXPECT_FALSE(region.valid);
    mesher_region_from_map(&f.map, 0, -1, &region);
    EXPECT_FALSE(region.valid);
    for (mesher_kind kind : {PER_BLOCK, GREEDY}) {
        mesh m;
        run(kind, region, &m);
        // With nothing to mesh the top is still 1, the same as for a bare floor, so callers get a
        // usable height.
        EXPECT_EQ(m.top, 1);
        EXPECT_EQ(m.t.quad_count, 0u);
    }
    // A snapshot that was never filled has to behave like an invalid region.
    chunk_snapshot snapshot;
    mesh m;
    EXPECT_EQ(mesher_per_block(snapshot, 0, 0, false, &m.t), 1);
    EXPECT_EQ(mesher_greedy(snapshot, 0, 0, &m.t), 1);
    EXPECT_EQ(m.t.quad_count, 0u);
}

// The compact copy must mesh exactly like the full snapshot, for every chunk (the wrap
// included), every mesher, on rough terrain and on scattered floating blocks.
bool same_mesh(const tesselator& a, const tesselator& b) {
    // The count is compared first, so the byte comparisons can't run past the shorter mesh. Each
    // quad has 24 bytes of 16-bit coordinates and 16 of colour. The quads must also come in the
    // same order.
    return a.quad_count == b.quad_count && memcmp(a.vertices, b.vertices, 24 * a.quad_count) == 0 &&
           memcmp(a.colours, b.colours, 16 * a.quad_count) == 0;
}

void expect_region_matches_snapshot(const map_store& map, const std::vector<std::pair<int32_t, int32_t>>& chunks) {
    chunk_snapshot snapshot;
    mesher_region region;
    for (auto [cx, cz] : chunks) {
        // The snapshot is asked for by world column and the region by chunk index: chunk 3 here is
        // column 48.
        map_snapshot_chunk(&map, &snapshot, 16 * cx, 16 * cz);
        mesher_region_from_map(&map, cx, cz, &region);
        ASSERT_EQ(region.blocks.size(), static_cast<size_t>(snapshot.count));
        for (mesher_kind kind : {PER_BLOCK, PER_BLOCK_AO, GREEDY}) {
            mesh fast, full;
            fast.top = kind == GREEDY ? mesher_greedy(region, &fast.t)
                                      : mesher_per_block(region, kind == PER_BLOCK_AO, &fast.t);
            full.top = kind == GREEDY ? mesher_greedy(snapshot, cx, cz, &full.t)
                                      : mesher_per_block(snapshot, cx, cz, kind == PER_BLOCK_AO, &full.t);
            ASSERT_EQ(fast.top, full.top) << "chunk " << cx << "," << cz << " mesher " << kind;
            // The assertion leaves the function at the first difference, since the same cause
            // would usually repeat across the other chunks.
            ASSERT_TRUE(same_mesh(fast.t, full.t)) << "chunk " << cx << "," << cz << " mesher " << kind;
        }
    }
}

TEST(MesherTest, CompactCopyMeshesLikeTheFullSnapshotOnHills) {
    map_store map;
    ASSERT_TRUE(mapgen_build("hills", &map));
    std::vector<std::pair<int32_t, int32_t>> all;
    // All 1024 chunks, so the border ones whose margins wrap are included.
    for (int32_t cz = 0; cz < 32; cz++)
        for (int32_t cx = 0; cx < 32; cx++)
            all.push_back({cx, cz});
    expect_region_matches_snapshot(map, all);
}

TEST(MesherTest, CompactCopyMeshesLikeTheFullSnapshotWithFloatingBlocks) {
    flat_map f;
    std::mt19937 rng(7);
    // Dense near the chunk edges and the map edges, where the margins matter.
    std::uniform_int_distribution<int32_t> edge(0, 3), height(1, 63), colour(0, 3);
    for (int i = 0; i < 60000; i++) {
        auto coordinate = [&] {
            const int32_t chunk = static_cast<int32_t>(rng() % 32);
            // One draw in four lands anywhere in the chunk; the others land on its first or last
            // column, 0 or 15. Neighbouring chunks read just those columns.
            const int32_t offset = edge(rng) == 0 ? static_cast<int32_t>(rng() % 16) : (rng() % 2 ? 15 : 0);
            return 16 * chunk + offset;
        };
        const int32_t x = coordinate(), z = coordinate();
        // The two draws among the arguments may happen in either order, so compilers can build
        // different maps. That does no harm, as both meshers are compared on the same map.
        f.put(x, height(rng), z, 0x202020u * static_cast<uint32_t>(colour(rng) + 1));
    }
    // The four corner chunks wrap on two sides at once and are always tested; the random ones
    // below may repeat.
    std::vector<std::pair<int32_t, int32_t>> chunks = {{0, 0}, {31, 0}, {0, 31}, {31, 31}, {15, 16}};
    for (int i = 0; i < 40; i++)
        chunks.push_back({static_cast<int32_t>(rng() % 32), static_cast<int32_t>(rng() % 32)});
    expect_region_matches_snapshot(f.map, chunks);
}

}  // namespace

namespace {

// Checks that the indexed quads of `t` give each quad's corners in their order with the colours the picture reads: every corner's own, or with flat shading the last
// corner's. Returns the vertex count.
uint32_t check_indexed(const tesselator& t, bool flat) {
    // Starts zeroed and is filled by the indexing call; each way out of this function frees it.
    indexed_mesh ix{};
    mesher_index_quads(&t, flat, &ix);
    EXPECT_EQ(ix.quad_count, t.quad_count);
    // 65,536 vertices still fit narrow indices, because the largest index is then 65,535; one
    // vertex more needs 32 bits.
    EXPECT_EQ(ix.wide != 0, ix.vertex_count > 65536);
    const int16_t* v = static_cast<const int16_t*>(t.vertices);
    for (uint32_t q = 0; q < t.quad_count; q++) {
        for (int c = 0; c < 4; c++) {
            const size_t at = 4 * static_cast<size_t>(q) + c;
            const uint32_t i =
                ix.wide ? static_cast<const uint32_t*>(ix.indices)[at] : static_cast<const uint16_t*>(ix.indices)[at];
            // Guards the reads below, which would otherwise go past the vertex arrays.
            if (i >= ix.vertex_count) {
                ADD_FAILURE() << "index out of range in quad " << q;
                indexed_mesh_free(&ix);
                return 0;
            }
            for (int a = 0; a < 3; a++)
                EXPECT_EQ(ix.positions[3 * i + a], v[12 * static_cast<size_t>(q) + 3 * c + a]) << "quad " << q;
            // With flat shading the picture takes a quad's colour from its last corner, so the
            // other three may share a vertex of any colour. That freedom is what lets differently
            // coloured quads share corners.
            if (!flat || c == 3) {
                EXPECT_EQ(0, memcmp(ix.colours + 4 * i, t.colours + 16 * static_cast<size_t>(q) + 4 * c, 4))
                    << "quad " << q;
            }
        }
    }
    // Nothing stored twice: no two vertices share both position and colour.
    std::set<std::array<uint32_t, 3>> seen;
    for (uint32_t i = 0; i < ix.vertex_count; i++) {
        uint32_t colour;
        memcpy(&colour, ix.colours + 4 * i, 4);
        // Going through uint16_t first keeps a negative coordinate from spreading its sign bits
        // over the other half of the word.
        const uint32_t xy = static_cast<uint16_t>(ix.positions[3 * i]) |
                            static_cast<uint32_t>(static_cast<uint16_t>(ix.positions[3 * i + 1])) << 16;
        EXPECT_TRUE(seen.insert({xy, static_cast<uint16_t>(ix.positions[3 * i + 2]), colour}).second) << "vertex " << i;
    }
    // Read out before the free, which ends the mesh's contents.
    const uint32_t count = ix.vertex_count;
    indexed_mesh_free(&ix);
    return count;
}

}  // namespace

TEST(MesherTest, IndexedQuadsKeepEveryCornerAndShareWhatThePictureCannotTell) {
    map_store hills;
    ASSERT_TRUE(mapgen_build("hills", &hills));
    struct case_t {
        mesher_kind kind;
        bool flat;
        // An upper bound on the average over the chunks below. Four means no sharing at all, so
        // the occlusion case merely asks that indexing doesn't add vertices.
        double most_vertices_per_quad;
    };
    // Flat shading shares corners across colours; corner shading only where colours agree.
    for (const case_t& c :
         {case_t{PER_BLOCK, true, 2.0}, case_t{GREEDY, true, 2.5}, case_t{PER_BLOCK_AO, false, 4.0}}) {
        // Summed over the four chunks before comparing, so a single rough chunk may exceed the
        // bound if others make up for it.
        uint64_t quads = 0, vertices = 0;
        for (auto [cx, cz] : {std::pair{16, 16}, {0, 0}, {31, 5}, {9, 22}}) {
            SCOPED_TRACE(testing::Message() << "chunk " << cx << "," << cz << " mesher " << c.kind);
            mesh m;
            mesh_chunk(hills, cx, cz, c.kind, &m);
            ASSERT_GT(m.t.quad_count, 0u);
            quads += m.t.quad_count;
            vertices += check_indexed(m.t, c.flat);
        }
        EXPECT_LE(static_cast<double>(vertices), c.most_vertices_per_quad * static_cast<double>(quads)) << c.kind;
    }
    // The flat floor's 256 tops: a 17 x 17 grid of corners.
    flat_map f;
    mesh floor;
    mesh_chunk(f.map, 3, 3, PER_BLOCK, &floor);
    ASSERT_EQ(floor.t.quad_count, 256u);
    // One colour and one plane, so each inner corner is shared by four tops: 17 * 17 = 289
    // vertices instead of 1024.
    EXPECT_EQ(check_indexed(floor.t, true), 289u);
}

TEST(MesherTest, IndexedQuadsPastSixteenBitsUseWideIndices) {
    tesselator t;
    tesselator_create(&t, TESSELATOR_VERTEX_INT16, false);
    for (int q = 0; q < 16500; q++) {  // 66,000 corners, none shared
        // Unit squares placed two apart leave a gap of one, so no two share a corner. There are
        // 128 in a row, and the last row is 16499 / 128 = 128, so the coordinates stay at 257 or
        // below.
        const int16_t x = static_cast<int16_t>(2 * (q % 128)), z = static_cast<int16_t>(2 * (q / 128));
        const int16_t corners[12] = {x,
                                     1,
                                     z,
                                     x,
                                     1,
                                     static_cast<int16_t>(z + 1),
                                     static_cast<int16_t>(x + 1),
                                     1,
                                     static_cast<int16_t>(z + 1),
                                     static_cast<int16_t>(x + 1),
                                     1,
                                     z};
        tesselator_set_colour(&t, 0xFF000000u | static_cast<uint32_t>(q));
        tesselator_add_quad(&t, corners);
    }
    EXPECT_EQ(check_indexed(t, true), 66000u);
    tesselator empty;
    tesselator_create(&empty, TESSELATOR_VERTEX_INT16, false);
    // A mesh without quads must give no vertices and a null index pointer, not an empty
    // allocation.
    indexed_mesh ix{};
    mesher_index_quads(&empty, true, &ix);
    EXPECT_EQ(ix.vertex_count, 0u);
    EXPECT_EQ(ix.indices, nullptr);
    tesselator_free(&t);
    tesselator_free(&empty);
}
