// Voxel models: reading KV6 data (well formed and damaged), the size limits, lookups,
// normals, team colours, the cube faces and points handed to the drawing, and the shipped
// catalogue loading without a word.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/matrix.h"
#include "media/model.h"
#include "test_util.h"

namespace {

struct file_voxel {
    int x, y, z;  // z as the file has it: 0 at the top
    uint8_t r, g, b;
    uint8_t faces;
    uint8_t normal;
};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put_u32(out, v);
}

// A KV6 file of the given voxels, which must come in file order (x, then y, then z).
std::vector<uint8_t> kv6_bytes(int xs, int ys, int zs, const std::vector<file_voxel>& voxels, float px = 0.5f,
                               float py = 0.5f, float pz = 1) {
    std::vector<uint8_t> out = {'K', 'v', 'x', 'l'};
    put_u32(out, xs);
    put_u32(out, ys);
    put_u32(out, zs);
    put_f32(out, px);
    put_f32(out, py);
    put_f32(out, pz);
    put_u32(out, static_cast<uint32_t>(voxels.size()));
    for (const file_voxel& v : voxels) {
        const uint8_t bytes[8] = {v.b,     v.g,     v.r, 128, static_cast<uint8_t>(v.z), static_cast<uint8_t>(v.z >> 8),
                                  v.faces, v.normal};
        out.insert(out.end(), bytes, bytes + 8);
    }
    for (int x = 0; x < xs; x++) {
        uint32_t n = 0;
        for (const file_voxel& v : voxels)
            n += v.x == x;
        put_u32(out, n);
    }
    for (int x = 0; x < xs; x++)
        for (int y = 0; y < ys; y++) {
            uint16_t n = 0;
            for (const file_voxel& v : voxels)
                n += v.x == x && v.y == y;
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
    return out;
}

constexpr uint8_t all_faces = 0x3F;

// Two columns side by side, the first two voxels tall: a small L.
std::vector<file_voxel> small_l() {
    return {
        {0, 0, 1, 10, 20, 30, all_faces & ~KV6_FACE_BOTTOM & ~KV6_FACE_POS_X, 255},
        {0, 0, 2, 40, 50, 60, all_faces & ~KV6_FACE_TOP, 7},
        {1, 0, 2, 0, 0, 0, all_faces & ~KV6_FACE_NEG_X, 3},  // team colour
    };
}

bool read(kv6_model& m, const std::vector<uint8_t>& bytes, float scale = 0.1f) {
    return kv6_read(&m, bytes.data(), bytes.size(), scale);
}

size_t offset_of_columns(int xs, size_t voxels) {
    return 32 + 8 * voxels + 4 * static_cast<size_t>(xs);
}

}  // namespace

TEST(ModelTest, ReadsVoxelsInFileOrderWithHeightsFromTheBottom) {
    kv6_model m;
    m.built = 1;
    ASSERT_TRUE(read(m, kv6_bytes(2, 1, 3, small_l(), 0.5f, 0.25f, 1)));
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 1);
    EXPECT_EQ(m.zsiz, 3);
    EXPECT_EQ(m.pivot[0], 0.5f);
    EXPECT_EQ(m.pivot[1], 0.25f);
    EXPECT_EQ(m.pivot[2], 2.0f) << "the vertical pivot measured from the bottom";
    EXPECT_EQ(m.scale, 0.1f);
    EXPECT_EQ(m.built, 0);
    ASSERT_EQ(m.voxels.size(), 3u);
    const kv6_voxel& top = m.voxels[0];
    EXPECT_EQ(top.x, 0);
    EXPECT_EQ(top.height, 1);
    EXPECT_EQ(top.colour, 255u << 24 | 10 << 16 | 20 << 8 | 30);
    EXPECT_EQ(top.faces, all_faces & ~KV6_FACE_BOTTOM & ~KV6_FACE_POS_X);
    EXPECT_EQ(m.voxels[1].height, 0);
    EXPECT_EQ(m.voxels[2].x, 1);
    EXPECT_TRUE(kv6_is_team_voxel(m.voxels[2]));
    EXPECT_FALSE(kv6_is_team_voxel(m.voxels[1]));

    EXPECT_EQ(kv6_find(m, 0, 0, 1), &m.voxels[0]);
    EXPECT_EQ(kv6_find(m, 0, 0, 0), &m.voxels[1]);
    EXPECT_EQ(kv6_find(m, 1, 0, 0), &m.voxels[2]);
    EXPECT_EQ(kv6_find(m, 1, 0, 1), nullptr);
    EXPECT_EQ(kv6_find(m, 2, 0, 0), nullptr);
    EXPECT_EQ(kv6_find(m, -1, 0, 0), nullptr);
}

TEST(ModelTest, DamagedDataIsRefusedWithAnEmptyModel) {
    const std::vector<uint8_t> good = kv6_bytes(2, 1, 3, small_l());
    const size_t columns = offset_of_columns(2, 3);
    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<row> rows;
    {
        std::vector<uint8_t> b = good;
        b[0] = 'k';
        rows.push_back({"bad magic", b, "Data not in kv6 format"});
    }
    rows.push_back({"three bytes", {'K', 'v', 'x'}, "Data not in kv6 format"});
    rows.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "Damaged kv6 data: *"});
    rows.push_back({"truncated by one", std::vector<uint8_t>(good.begin(), good.end() - 1), "Damaged kv6 data: *"});
    {
        std::vector<uint8_t> b = good;
        b[28] = b[29] = b[30] = b[31] = 0xFF;  // four billion voxels in a small file
        rows.push_back({"huge voxel count", b, "Damaged kv6 data: *"});
    }
    {
        std::vector<uint8_t> b = good;
        b[columns + 2] = 2;  // the second column claims two voxels where one is left
        rows.push_back({"columns exceed the voxels", b, "Damaged kv6 data: column counts exceed*"});
    }
    {
        std::vector<uint8_t> b = good;
        b[columns + 2] = 0;  // the second column claims none: one voxel left over
        rows.push_back({"columns fall short", b, "Damaged kv6 data: *"});
    }
    {
        std::vector<uint8_t> b = good;
        b[32 + 4] = 3;  // the first voxel at z = zsiz
        rows.push_back({"voxel below the model", b, "Damaged kv6 data: *"});
    }
    {
        std::vector<uint8_t> b = good;
        b[32 + 8 + 4] = 0;  // the second voxel above the first in the same column
        rows.push_back({"column out of order", b, "Damaged kv6 data: *"});
    }
    {
        std::vector<uint8_t> b = good;
        b[12] = 0x00;
        b[13] = 0x80;  // zsiz 32768
        rows.push_back({"too tall", b, "Damaged kv6 data: *"});
    }
    for (const row& r : rows) {
        log_capture log;
        kv6_model m;
        EXPECT_FALSE(read(m, r.bytes)) << r.name;
        EXPECT_TRUE(m.voxels.empty()) << r.name;
        EXPECT_EQ(m.xsiz + m.ysiz + m.zsiz, 0) << r.name;
        EXPECT_TRUE(test_has_line(log.text(), std::string("*ERROR*") + r.message)) << r.name << ": " << log.text();
    }
    // Every shorter prefix of a good file is refused, none read past its end.
    for (size_t n = 0; n < good.size(); n++) {
        log_capture log;
        kv6_model m;
        std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(kv6_read(&m, prefix.data(), n, 1)) << n;
    }
    // Only the upper bits of the sizes are dropped; bytes after the column counts are ignored.
    std::vector<uint8_t> b = good;
    b[6] = 0x01;  // ysiz 0x10001 reads as 1
    b.push_back(0xAA);
    kv6_model m;
    EXPECT_TRUE(read(m, b));
    EXPECT_EQ(m.ysiz, 1);
}

TEST(ModelTest, SizeLimitsCountVoxelsTimesScale) {
    struct row {
        int voxels;
        float scale, limit;
        bool kept;
    } rows[] = {
        {12, 0.1f, 1.2f, true},  // a head of 12 voxels passes 1.2
        {13, 0.1f, 1.2f, false}, {45, 0.05f, 2.25f, true}, {46, 0.05f, 2.25f, false}, {16, 0.1f, 1.6f, true},
        // At the limit in single precision 18 x 0.1 and 20 x 0.1 land just above it.
        {18, 0.1f, 1.8f, true},  {19, 0.1f, 1.8f, false}, {20, 0.1f, 2, true},       {21, 0.1f, 2, false},
        {17, 0.1f, 1.6f, false},
    };
    for (const row& r : rows) {
        std::vector<file_voxel> column;
        for (int z = 0; z < r.voxels; z++)
            column.push_back({0, 0, z, 1, 1, 1, all_faces, 0});
        kv6_model m;
        ASSERT_TRUE(read(m, kv6_bytes(1, 1, r.voxels, column), r.scale));
        log_capture log;
        kv6_check_size(&m, r.limit);
        EXPECT_EQ(!m.voxels.empty(), r.kept) << r.voxels;
        EXPECT_EQ(test_has_line(log.text(), "*ERROR*Model dimensions too large"), !r.kept) << r.voxels;
    }
}

TEST(ModelTest, NormalsFollowTheGoldenAngleSpiral) {
    float n[3];
    kv6_normal(255, n);
    EXPECT_EQ(n[2], 1);
    for (int i : {0, 1, 100, 254}) {
        kv6_normal(i, n);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << i;
        EXPECT_NEAR(n[2], (2.0 * i - 254) / 255, 1e-6) << i;
    }
    kv6_normal(1, n);
    EXPECT_NEAR(std::atan2(n[1], n[0]), M_PI * (3 - std::sqrt(5.0)), 1e-5);
    // Client axes (x, -z, y) as bytes: straight down in the file is straight down here too.
    kv6_voxel v{};
    v.colour = 255u << 24;
    int8_t b[3];
    kv6_normal_bytes(v, b);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], -128);
    EXPECT_EQ(b[2], 0);
    v.colour = 0u << 24;  // z = -254/255: nearly straight up
    kv6_normal_bytes(v, b);
    EXPECT_EQ(b[1], static_cast<int8_t>(254.0f / 255 * 128));
}

TEST(ModelTest, BlackVoxelsTakeThreeQuartersOfTheTeamColour) {
    const uint8_t teams[2][3] = {{200, 100, 0}, {0, 40, 255}};
    float f[3];
    uint8_t b[3];
    kv6_team_colour(0, teams, f);
    EXPECT_FLOAT_EQ(f[0], 200 * 0.75f / 255);
    EXPECT_FLOAT_EQ(f[1], 100 * 0.75f / 255);
    EXPECT_EQ(f[2], 0);
    kv6_team_colour_bytes(1, teams, b);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 30);
    EXPECT_EQ(b[2], 191);  // 255 * 0.75 truncated
    for (int none : {-1, 2, 255}) {
        kv6_team_colour(none, teams, f);
        kv6_team_colour_bytes(none, teams, b);
        EXPECT_EQ(f[0] + f[1] + f[2], 0) << none;
        EXPECT_EQ(b[0] + b[1] + b[2], 0) << none;
    }
}

namespace {

struct built_cubes {
    tesselator mesh, team;
    built_cubes(const kv6_model& m, bool merge) {
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
        tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
        kv6_build_cubes(m, merge, &mesh, &team);
    }
    ~built_cubes() {
        tesselator_free(&mesh);
        tesselator_free(&team);
    }
    built_cubes(const built_cubes&) = delete;
    built_cubes& operator=(const built_cubes&) = delete;
};

// The four corners of quad q.
std::vector<std::array<int, 3>> corners(const tesselator& t, uint32_t q) {
    const int16_t* v = static_cast<const int16_t*>(t.vertices) + 12 * q;
    std::vector<std::array<int, 3>> out;
    for (int i = 0; i < 4; i++)
        out.push_back({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
    return out;
}

uint32_t quad_colour(const tesselator& t, uint32_t q) {
    uint32_t c;
    memcpy(&c, t.colours + 16 * q, 4);
    return c;
}

}  // namespace

TEST(ModelTest, CubeFacesAreShadedPerDirectionAndBlackGoesToTheTeamMesh) {
    kv6_model m;
    ASSERT_TRUE(read(m, kv6_bytes(2, 1, 3, small_l())));
    built_cubes c(m, false);
    // Four visible faces on the first voxel, five on the others; the first voxel's top comes
    // first, at full colour.
    ASSERT_EQ(c.mesh.quad_count, 9u);
    ASSERT_EQ(c.team.quad_count, 5u);
    EXPECT_EQ(quad_colour(c.mesh, 0), 0xFF000000u | 30 << 16 | 20 << 8 | 10);
    for (const auto& corner : corners(c.mesh, 0))
        EXPECT_EQ(corner[1], 2) << "the top of the voxel at height 1";
    // The second voxel has no top: its first face is the bottom at 0.6.
    EXPECT_EQ(quad_colour(c.mesh, 4), 0xFF000000u | 36 << 16 | 30 << 8 | 24);
    EXPECT_EQ(quad_colour(c.team, 0), 0xFFFFFFFFu) << "black voxels are drawn white";
    // +x at 0.8 comes last for the team voxel.
    EXPECT_EQ(quad_colour(c.team, 4), 0xFF000000u | 204 << 16 | 204 << 8 | 204);
    int8_t n[3];
    kv6_normal_bytes(m.voxels[1], n);
    EXPECT_EQ(memcmp(c.mesh.normals + 12 * 4, n, 3), 0) << "the voxel's normal, not the face's";

    m.tinted = 1;
    built_cubes tinted(m, false);
    EXPECT_EQ(quad_colour(tinted.mesh, 0), 0xFFFFFFFFu);
}

TEST(ModelTest, MergedFacesCoverEqualColouredRectangles) {
    // A 3 x 2 slab, one voxel thick, one colour except a different voxel at (2, 1).
    std::vector<file_voxel> slab;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++) {
            uint8_t faces = KV6_FACE_TOP | KV6_FACE_BOTTOM;
            faces |= x == 0 ? KV6_FACE_NEG_X : 0;
            faces |= x == 2 ? KV6_FACE_POS_X : 0;
            faces |= y == 0 ? KV6_FACE_NEG_Y : 0;
            faces |= y == 1 ? KV6_FACE_POS_Y : 0;
            const bool odd = x == 2 && y == 1;
            slab.push_back({x, y, 0, static_cast<uint8_t>(odd ? 90 : 50), 50, 50, faces, 0});
        }
    kv6_model m;
    ASSERT_TRUE(read(m, kv6_bytes(3, 2, 1, slab)));
    built_cubes single(m, false);
    EXPECT_EQ(single.mesh.quad_count, 6u * 2 + 10);
    built_cubes merged(m, true);
    // Top and bottom: the 2 x 2 block of rows x = 0, 1 (row x = 2 is shorter in its colour),
    // then the voxel (2, 0) and the odd one. -y: one strip along x; +y: x 0..1, then the odd
    // one; -x: one strip along y; +x: the two colours apart.
    EXPECT_EQ(merged.mesh.quad_count, 3u + 3 + 1 + 2 + 1 + 2);
    // The first quad is the big top rectangle: x 0..2, y (drawn z) 0..2, at height 1.
    int lo[3] = {INT_MAX, INT_MAX, INT_MAX}, hi[3] = {INT_MIN, INT_MIN, INT_MIN};
    for (const auto& corner : corners(merged.mesh, 0))
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], corner[a]);
            hi[a] = std::max(hi[a], corner[a]);
        }
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[0], 2);
    EXPECT_EQ(lo[1], 1);
    EXPECT_EQ(hi[1], 1);
    EXPECT_EQ(lo[2], 0);
    EXPECT_EQ(hi[2], 2);
}

TEST(ModelTest, PointsSitAtVoxelCentresAroundThePivot) {
    kv6_model m;
    ASSERT_TRUE(read(m, kv6_bytes(2, 1, 3, small_l(), 0.5f, 0.25f, 1), 0.5f));
    kv6_points mesh, team;
    kv6_build_points(m, &mesh, &team);
    ASSERT_EQ(mesh.count, 2u);
    ASSERT_EQ(team.count, 1u);
    // Voxel (0, 0, height 1): ((0 - 0.5 + 0.5), (1 - 2 + 0.5), (0 - 0.25 + 0.5)) x 0.5.
    EXPECT_FLOAT_EQ(mesh.vertices[0], 0);
    EXPECT_FLOAT_EQ(mesh.vertices[1], -0.25f);
    EXPECT_FLOAT_EQ(mesh.vertices[2], 0.125f);
    EXPECT_EQ(mesh.colours[0], 10);
    EXPECT_EQ(mesh.colours[2], 30);
    EXPECT_EQ(mesh.colours[3], 255);
    EXPECT_FLOAT_EQ(team.vertices[0], 0.5f);
}

TEST(ModelTest, TheShippedCatalogueLoadsWithoutAMessage) {
    const std::string run = GH_RUN_DIR;
    if (!file_dir_exists((run + "/kv6").c_str()))
        GTEST_SKIP() << "no generated models in " << run;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(run.c_str()), 0);
    log_capture log;
    kv6_init();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(log.text(), "");
    for (int i = 0; i < MODEL_COUNT; i++) {
        const kv6_model& m = kv6_models[i];
        EXPECT_FALSE(m.voxels.empty()) << kv6_catalogue[i].path;
        EXPECT_EQ(m.scale, kv6_catalogue[i].scale) << kv6_catalogue[i].path;
        EXPECT_EQ(m.tinted, i == MODEL_BLOCK) << kv6_catalogue[i].path;
        for (const kv6_voxel& v : m.voxels)
            ASSERT_EQ(kv6_find(m, v.x, v.y, v.height), &v) << kv6_catalogue[i].path;
    }
    EXPECT_STREQ(kv6_catalogue[MODEL_PLAYERHEAD].path, "kv6/playerhead.kv6");
    EXPECT_EQ(kv6_catalogue[MODEL_PLAYERHEAD].limit, 1.2f);
    EXPECT_EQ(kv6_catalogue[MODEL_SHOTGUNCASING].scale, 0.0125f);
    EXPECT_EQ(kv6_models[MODEL_PLAYERHEAD].pivot[2], 0.5f);
}

TEST(ModelTest, AMissingModelFileEndsTheProgram) {
    kv6_model m;
    EXPECT_EXIT(kv6_load(&m, "/nonexistent/gravelhorn/kv6/playerhead.kv6", 0.1f), ::testing::ExitedWithCode(1),
                "ERROR: failed to open '/nonexistent/gravelhorn/kv6/playerhead.kv6', exiting");
}

TEST(ModelTest, PointSizeFollowsTheProjectionTheWindowAndTheModelScale) {
    float projection[16], m[16];
    // A 90-degree field of view: tan(45) = 1, so f is half the window height.
    matrix_perspective(projection, 3.14159265f / 2, 4.0f / 3, 0.1f, 192);
    matrix_identity(m);
    // Three unit rows: s = 3, so the size is 300 x 1.414 x 0.1 / 3.
    EXPECT_NEAR(kv6_point_size(m, projection, 600, 0.1f), 300 * 1.414f * 0.1f, 1e-3f);
    matrix_scale(m, 2, 2, 2);
    EXPECT_NEAR(kv6_point_size(m, projection, 600, 0.1f), 2 * 300 * 1.414f * 0.1f, 1e-3f);
    matrix_identity(m);
    matrix_rotate(m, 0.7f, 0, 1, 0);  // turning changes the rows' directions, not their lengths
    matrix_translate(m, 5, 6, 7);     // and moving is not part of the 3 x 3
    EXPECT_NEAR(kv6_point_size(m, projection, 1200, 0.05f), 600 * 1.414f * 0.05f, 1e-3f);
}

namespace {

// One quad as drawn: its corners, colour and normal, for comparing builds as sets.
std::vector<int> quad_key(const tesselator& t, uint32_t q) {
    std::vector<int> key;
    for (const auto& corner : corners(t, q))
        key.insert(key.end(), corner.begin(), corner.end());
    key.push_back(static_cast<int>(quad_colour(t, q)));
    for (int i = 0; i < 3; i++)
        key.push_back(t.normals[12 * q + i]);
    return key;
}

std::vector<std::vector<int>> sorted_quads(const tesselator& t) {
    std::vector<std::vector<int>> out;
    for (uint32_t q = 0; q < t.quad_count; q++)
        out.push_back(quad_key(t, q));
    std::sort(out.begin(), out.end());
    return out;
}

// The groups' directions in drawing axes (0 x, 1 height, 2 y): top, bottom, -y, +y, -x, +x.
constexpr int group_axis[6] = {1, 1, 2, 2, 0, 0};
constexpr bool group_positive[6] = {true, false, false, true, false, true};

struct grouped_cubes {
    tesselator mesh, team;
    kv6_face_groups groups;
    grouped_cubes(const kv6_model& m, bool merge) {
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
        tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
        kv6_build_cubes_grouped(m, merge, &mesh, &team, &groups);
    }
    ~grouped_cubes() {
        tesselator_free(&mesh);
        tesselator_free(&team);
    }
    grouped_cubes(const grouped_cubes&) = delete;
    grouped_cubes& operator=(const grouped_cubes&) = delete;
};

}  // namespace

TEST(ModelTest, FaceGroupsHoldTheSameQuadsAndTellWhichCanFaceTheEye) {
    // The small L with a team voxel, and a 3 x 2 slab with one odd colour, merged and not.
    std::vector<file_voxel> slab;
    for (int x = 0; x < 3; x++)
        for (int y = 0; y < 2; y++) {
            uint8_t faces = KV6_FACE_TOP | KV6_FACE_BOTTOM;
            faces |= x == 0 ? KV6_FACE_NEG_X : x == 2 ? KV6_FACE_POS_X : 0;
            faces |= y == 0 ? KV6_FACE_NEG_Y : KV6_FACE_POS_Y;
            slab.push_back({x, y, 0, static_cast<uint8_t>(x == 2 && y == 1 ? 90 : 50), 50, 50, faces, 0});
        }
    const std::vector<uint8_t> files[] = {kv6_bytes(2, 1, 3, small_l()), kv6_bytes(3, 2, 1, slab)};
    for (const std::vector<uint8_t>& file : files)
        for (bool merge : {false, true}) {
            SCOPED_TRACE(testing::Message() << "voxels " << file.size() << ", merge " << merge);
            kv6_model m;
            ASSERT_TRUE(read(m, file));
            built_cubes plain(m, merge);
            grouped_cubes grouped(m, merge);
            EXPECT_EQ(sorted_quads(grouped.mesh), sorted_quads(plain.mesh));
            EXPECT_EQ(sorted_quads(grouped.team), sorted_quads(plain.team));
            // The groups follow each other and every quad of one lies in its plane direction.
            const tesselator* meshes[2] = {&grouped.mesh, &grouped.team};
            for (int which = 0; which < 2; which++) {
                uint32_t next = 0;
                for (int g = 0; g < 6; g++) {
                    EXPECT_EQ(grouped.groups.first[which][g], next);
                    next += grouped.groups.count[which][g];
                }
                EXPECT_EQ(next, meshes[which]->quad_count);
            }
            // A quad faces an eye beyond its plane; a group is named exactly when one of its
            // quads faces the eye: from far away along each axis, from inside the model's box
            // and from on the planes themselves.
            for (int ex = -2; ex <= 8; ex++)
                for (int ey = -2; ey <= 8; ey++)
                    for (int ez = -2; ez <= 8; ez++) {
                        const float eye[3] = {ex * 0.5f, ey * 0.5f, ez * 0.5f};
                        const uint8_t mask = kv6_facing_groups(grouped.groups, eye);
                        for (int g = 0; g < 6; g++) {
                            bool any = false;
                            for (int which = 0; which < 2; which++)
                                for (uint32_t q = grouped.groups.first[which][g];
                                     q < grouped.groups.first[which][g] + grouped.groups.count[which][g]; q++) {
                                    const auto c = corners(*meshes[which], q);
                                    const int a = group_axis[g], at = c[0][a];
                                    for (const auto& corner : c)
                                        ASSERT_EQ(corner[a], at) << "group " << g << " quad " << q;
                                    any |= group_positive[g] ? eye[a] > at : eye[a] < at;
                                }
                            EXPECT_EQ((mask >> g & 1) != 0, any)
                                << "group " << g << " eye " << eye[0] << " " << eye[1] << " " << eye[2];
                        }
                    }
            // Far out along +x, level with the model, only the +x faces can be seen; far
            // below it, only the bottoms.
            const float east[3] = {50, 0.5f, 0.5f}, below[3] = {0.5f, -50, 0.5f};
            EXPECT_EQ(kv6_facing_groups(grouped.groups, east), 1 << 5);
            EXPECT_EQ(kv6_facing_groups(grouped.groups, below), 1 << 1);
        }
}

namespace {

// One voxel with every face, built as cubes and kept for lighting on the processor.
struct lit_voxel {
    kv6_model model;
    explicit lit_voxel(uint8_t r, uint8_t g, uint8_t b) {
        EXPECT_TRUE(read(model, kv6_bytes(1, 1, 1, {{0, 0, 0, r, g, b, all_faces, 255}}), 1));
        tesselator mesh, team;
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
        tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
        kv6_build_cubes_grouped(model, false, &mesh, &team, &model.face_groups);
        kv6_keep_cube_arrays(&model, mesh, team);
        tesselator_free(&mesh);
        tesselator_free(&team);
    }
    // The corners of `item` (all six faces), lit.
    void light(kv6_batch_item& item, std::vector<float>& positions, std::vector<float>& colours) const {
        item.model = &model;
        item.first_vertex = 0;
        const uint32_t n = kv6_batch_vertex_count(item);
        positions.assign(3 * static_cast<size_t>(n), 0);
        colours.assign(4 * static_cast<size_t>(n), 0);
        kv6_batch_light(item, positions.data(), colours.data());
    }
};

}  // namespace

TEST(ModelTest, BatchLightsEachCornerAsTheFixedFunctionPipelineWould) {
    // Normal 255 is straight down in the client's axes; the first light shines along
    // (0, -1, 1), so an unturned voxel catches it at 45 degrees: N.L = 0.7071.
    lit_voxel v(200, 100, 50);
    kv6_batch_item item;
    item.light.ambient[0] = item.light.ambient[1] = item.light.ambient[2] = 0.2f;
    item.light.level = 0.5f;
    std::vector<float> positions, colours;
    struct row {
        const char* what;
        float rotate_x_degrees, mirror;
        float factor;  // of the colour: ambient + level + N.L x level
    };
    const row rows[] = {
        {"unturned", 0, 1, 0.2f + 0.5f + 0.70710677f * 0.5f},
        {"mirrored (the other winding, the same side lit)", 0, -1, 0.2f + 0.5f + 0.70710677f * 0.5f},
        {"turned to face away from the light", 90, 1, 0.2f + 0.5f},
    };
    for (const row& r : rows) {
        matrix_identity(item.matrix);
        matrix_translate(item.matrix, 10, 20, 30);
        matrix_rotate(item.matrix, r.rotate_x_degrees * 3.14159265f / 180, 1, 0, 0);
        matrix_scale(item.matrix, r.mirror * 2, 2, 2);
        item.modulate[0] = false;
        v.light(item, positions, colours);
        ASSERT_EQ(colours.size(), 4u * 24) << r.what;
        // The first corner of the first group (top faces, colour factor 1.0): its position
        // through the matrix, its colour lit and clamped.
        const int16_t* corner = v.model.cubes[0].positions.data();
        float expected[4], at[4] = {static_cast<float>(corner[0]), static_cast<float>(corner[1]),
                                    static_cast<float>(corner[2]), 1};
        matrix_vector(expected, item.matrix, at);
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(positions[a], expected[a], 1e-4) << r.what;
        const float base[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(colours[c], std::min(1.0f, base[c] * r.factor), 1e-5) << r.what << " channel " << c;
        EXPECT_FLOAT_EQ(colours[3], 1);
    }
    // The texture environment's constant colour multiplies the lit colour; left out groups
    // add no corners.
    matrix_identity(item.matrix);
    item.modulate[0] = true;
    item.constant[0][0] = 0.5f, item.constant[0][1] = 1, item.constant[0][2] = 0;
    item.facing = 0x01;
    v.light(item, positions, colours);
    ASSERT_EQ(colours.size(), 4u * 4);
    const float lit = std::min(1.0f, 200 / 255.0f * (0.2f + 0.5f + 0.70710677f * 0.5f));
    EXPECT_NEAR(colours[0], lit * 0.5f, 1e-5);
    EXPECT_NEAR(colours[2], 0, 1e-6);
}

TEST(ModelTest, BatchHandsOnSlicesInOrderAsTheWorkerThreadsLightThem) {
    // Many moved copies of one voxel, lit together: every slice comes once, in order, holds
    // at least the asked corners (the last may hold fewer) and is lit in full when it comes,
    // as each item would be by itself; too few items for the workers come as one slice.
    lit_voxel v(200, 100, 50);
    struct row {
        size_t items;
        uint32_t slice_vertices;
    };
    const row rows[] = {{50, 0}, {50, 1}, {50, 100}, {50, 100000}, {3, 1}};
    for (const row& r : rows) {
        std::vector<kv6_batch_item> items(r.items);
        uint32_t vertices = 0;
        for (size_t i = 0; i < items.size(); i++) {
            kv6_batch_item& item = items[i];
            item.model = &v.model;
            matrix_identity(item.matrix);
            matrix_translate(item.matrix, static_cast<float>(i), 2, static_cast<float>(3 * i));
            item.light.level = 0.1f * static_cast<float>(i % 7);
            item.first_vertex = vertices;
            vertices += kv6_batch_vertex_count(item);
        }
        std::vector<float> positions(3 * size_t{vertices}), colours(4 * size_t{vertices});
        std::vector<float> alone_positions(positions.size()), alone_colours(colours.size());
        for (const kv6_batch_item& item : items)
            kv6_batch_light(item, alone_positions.data(), alone_colours.data());
        std::vector<std::pair<size_t, size_t>> slices;
        kv6_batch_light_all(items.data(), items.size(), positions.data(), colours.data(), r.slice_vertices,
                            [&](size_t first, size_t end) {
                                slices.emplace_back(first, end);
                                const size_t from = items[first].first_vertex;
                                const size_t to = end < items.size() ? items[end].first_vertex : vertices;
                                EXPECT_TRUE(std::equal(&positions[3 * from], &positions[3 * to], &alone_positions[3 * from]))
                                    << first << ".." << end;
                                EXPECT_TRUE(std::equal(&colours[4 * from], &colours[4 * to], &alone_colours[4 * from]))
                                    << first << ".." << end;
                            });
        ASSERT_FALSE(slices.empty()) << r.items << " items, " << r.slice_vertices;
        EXPECT_EQ(slices.front().first, 0u);
        EXPECT_EQ(slices.back().second, r.items);
        for (size_t s = 0; s < slices.size(); s++) {
            EXPECT_LT(slices[s].first, slices[s].second);
            if (s > 0) {
                EXPECT_EQ(slices[s].first, slices[s - 1].second);
            }
            if (s + 1 < slices.size()) {
                EXPECT_GE(items[slices[s].second].first_vertex - items[slices[s].first].first_vertex, r.slice_vertices);
            }
        }
        const size_t expected_slices = r.items < 4 || r.slice_vertices == 0 ? 1
                                       : r.slice_vertices == 1             ? r.items
                                       : r.slice_vertices == 100           ? (r.items + 4) / 5
                                                                           : 1;
        EXPECT_EQ(slices.size(), expected_slices) << r.items << " items, " << r.slice_vertices;
        EXPECT_EQ(positions, alone_positions);
        EXPECT_EQ(colours, alone_colours);
    }
}
