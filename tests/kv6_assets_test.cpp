// Checks the generated voxel models in the run folder: every catalogue file parses as a
// well-formed KV6 file, fits its size limit, has face bits and normals that agree with its
// shape, and the player parts line up with the hit boxes they are tested against.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"

namespace {

// A voxel with its place in the model. The file's record holds z, colour, face bits and normal
// index; x and y follow from the column it is counted in.
struct kv6_voxel {
    int x, y, z;
    uint8_t r, g, b;
    uint8_t faces;
    uint8_t normal;
};

// Voxels are in file order: by x, then y, then rising z. kv6_reconstruct relies on this to find
// the next voxel in a column by looking at the next index.
struct kv6_file {
    int xs = 0, ys = 0, zs = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0;
    std::vector<kv6_voxel> voxels;
};

// Little-endian. The top byte is widened to unsigned before the shift, since a value of 128 or
// more shifted by 24 would not fit an int. The caller makes sure that at + 3 is inside the data.
uint32_t read_u32(const std::vector<unsigned char>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

float read_f32(const std::vector<unsigned char>& d, size_t at) {
    uint32_t v = read_u32(d, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Parses strictly: the file must be exactly as long as its header says, and both count
// tables must agree with the voxel list. Returns an empty string on success.
std::string kv6_parse(const std::vector<unsigned char>& d, kv6_file& out) {
    // The 32-byte header must be there before any of its fields can be read.
    if (d.size() < 32 || std::memcmp(d.data(), "Kvxl", 4) != 0)
        return "missing Kvxl header";
    out.xs = static_cast<int>(read_u32(d, 4));
    out.ys = static_cast<int>(read_u32(d, 8));
    out.zs = static_cast<int>(read_u32(d, 12));
    // A size above the int range turns negative in the casts above and is caught here too.
    if (out.xs <= 0 || out.ys <= 0 || out.zs <= 0 || out.xs > 0xffff || out.ys > 0xffff || out.zs > 0xffff)
        return "bad dimensions";
    out.xpivot = read_f32(d, 16);
    out.ypivot = read_f32(d, 20);
    out.zpivot = read_f32(d, 24);
    // Held in 64 bits so that 8 * n cannot wrap for a huge count.
    uint64_t n = read_u32(d, 28);
    uint64_t columns = static_cast<uint64_t>(out.xs) * out.ys;
    // Header, 8 bytes per voxel, a 4-byte count per x and a 2-byte count per column. A
    // single-voxel model of size 1 x 1 x 1 takes 32 + 8 + 4 + 2 = 46 bytes.
    uint64_t expected = 32 + 8 * n + 4 * static_cast<uint64_t>(out.xs) + 2 * columns;
    // This comes before the tables are read: with the length right, table offsets computed from
    // the dimensions stay inside the data.
    if (d.size() != expected)
        return "length " + std::to_string(d.size()) + " instead of " + std::to_string(expected);
    size_t per_x = 32 + 8 * n;
    size_t per_column = per_x + 4 * out.xs;
    uint64_t next = 0;
    for (int x = 0; x < out.xs; x++) {
        uint64_t in_x = 0;
        for (int y = 0; y < out.ys; y++) {
            size_t at = per_column + 2 * (static_cast<size_t>(x) * out.ys + y);
            int count = d[at] | d[at + 1] << 8;
            // Starts below 0 so that a first voxel at z = 0 is accepted. After that z must
            // strictly rise, which rules out duplicates.
            int last_z = -1;
            // next runs on through the whole voxel list and does not restart with a new column.
            for (int i = 0; i < count; i++, next++) {
                if (next >= n)
                    return "column counts exceed numvoxs";
                size_t v = 32 + 8 * next;
                // Colour bytes are stored blue, green, red, so red is read from the third byte.
                kv6_voxel vox{x, y, d[v + 4] | d[v + 5] << 8, d[v + 2], d[v + 1], d[v], d[v + 6], d[v + 7]};
                if (vox.z <= last_z || vox.z >= out.zs)
                    return "column z order broken at " + std::to_string(x) + "," + std::to_string(y);
                last_z = vox.z;
                out.voxels.push_back(vox);
            }
            in_x += count;
        }
        if (read_u32(d, per_x + 4 * x) != in_x)
            return "per-x count of x=" + std::to_string(x) + " disagrees with its columns";
    }
    if (next != n)
        return "column counts sum to " + std::to_string(next) + ", numvoxs is " + std::to_string(n);
    return "";
}

// The solid shape a KV6 file describes: stored voxels plus the hidden interior between a
// voxel whose bottom face is covered and the next stored voxel below it.
struct kv6_solid {
    int xs, ys, zs;
    std::vector<char> cell;
    std::vector<char> stored;
    // Cells outside the model count as air, so a voxel on the edge of the box has an open face
    // there.
    bool at(int x, int y, int z) const {
        if (x < 0 || y < 0 || z < 0 || x >= xs || y >= ys || z >= zs)
            return false;
        return cell[(static_cast<size_t>(x) * ys + y) * zs + z];
    }
};

kv6_solid kv6_reconstruct(const kv6_file& f) {
    kv6_solid s{f.xs, f.ys, f.zs, {}, {}};
    s.cell.assign(static_cast<size_t>(f.xs) * f.ys * f.zs, 0);
    s.stored = s.cell;
    for (size_t i = 0; i < f.voxels.size(); i++) {
        const kv6_voxel& v = f.voxels[i];
        size_t base = (static_cast<size_t>(v.x) * f.ys + v.y) * f.zs;
        s.cell[base + v.z] = 1;
        s.stored[base + v.z] = 1;
        // Bit 0x20 means the face towards higher z is open, so there is air below and nothing to
        // fill.
        if (v.faces & 0x20)
            continue;
        bool next_in_column = i + 1 < f.voxels.size() && f.voxels[i + 1].x == v.x && f.voxels[i + 1].y == v.y;
        // With stored voxels at z 2 and 6 and the lower face of 2 covered, cells 3 to 5 become
        // solid. Without a next voxel the fill runs to the end of the column, where
        // FaceBitsMatchTheShape finds it touching air.
        int end = next_in_column ? f.voxels[i + 1].z : f.zs;
        for (int z = v.z + 1; z < end; z++)
            s.cell[base + z] = 1;
    }
    return s;
}

struct normal_vec {
    double x, y, z;
};

// Spreads directions 0 to 254 over the unit sphere in a golden-angle spiral, with z rising from
// -254/255 to 254/255 and index 127 on the equator. Index 255 is separate because the formula
// would give a z above 1 and the root of a negative number.
normal_vec normal_entry(int i) {
    if (i == 255)
        return {0, 0, 1};
    const double g = M_PI * (3.0 - std::sqrt(5.0));
    double z = (2.0 * i - 254.0) / 255.0;
    double r = std::sqrt(1.0 - z * z);
    return {r * std::cos(i * g), r * std::sin(i * g), z};
}

// The largest dimension in voxels times scale must not pass limit. The head, 6 voxels at 0.1,
// measures 0.6 against 1.2.
struct model_spec {
    const char* file;
    double scale;
    double limit;  // 0: no limit
};

const model_spec CATALOGUE[] = {
    {"playerdead.kv6", 0.1, 0},     {"playerhead.kv6", 0.1, 1.2}, {"playertorso.kv6", 0.1, 1.8},
    {"playertorsoc.kv6", 0.1, 1.6}, {"playerarms.kv6", 0.1, 2},   {"playerleg.kv6", 0.1, 2},
    {"playerlegc.kv6", 0.1, 1.6},   {"intel.kv6", 0.2, 0},        {"cp.kv6", 0.278, 0},
    {"semi.kv6", 0.05, 2.25},       {"smg.kv6", 0.05, 2.25},      {"shotgun.kv6", 0.05, 2.25},
    {"spade.kv6", 0.05, 2.25},      {"block.kv6", 0.05, 2.25},    {"grenade.kv6", 0.05, 2.25},
    {"semitracer.kv6", 0.05, 0},    {"smgtracer.kv6", 0.05, 0},   {"shotguntracer.kv6", 0.05, 0},
    {"semicasing.kv6", 0.0125, 0},  {"smgcasing.kv6", 0.0125, 0}, {"shotguncasing.kv6", 0.0125, 0},
};

// Body parts are hit-tested with boxes of these sizes and pivots (pivot z measured from the
// bottom, as the client keeps it), so each model must have exactly that extent and pivot.
struct hit_box {
    const char* file;
    float px, py, pz;
    int xs, ys, zs;
};

const hit_box HIT_BOXES[] = {
    {"playerhead.kv6", 2.5f, 2.5f, 0.5f, 6, 6, 6},   {"playertorso.kv6", 3.5f, 1.5f, 9.5f, 8, 4, 9},
    {"playertorsoc.kv6", 3.5f, 6.5f, 6.5f, 8, 8, 7}, {"playerleg.kv6", 1.0f, 1.5f, 12.0f, 3, 5, 12},
    {"playerlegc.kv6", 1.0f, 1.5f, 7.0f, 3, 7, 8},
};

class Kv6AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::string(GH_RUN_DIR) + "/kv6";
        // Without the generated folder there is nothing to check, so the tests are skipped and do
        // not fail.
        if (!file_dir_exists(dir.c_str()))
            GTEST_SKIP() << "no generated models in " << dir;
    }

    // Read and parse errors are recorded but do not end the test, because a function that returns
    // a value cannot use ASSERT. Callers may therefore get an empty or partly filled model.
    kv6_file load(const std::string& name) {
        std::vector<unsigned char> data;
        kv6_file f;
        EXPECT_TRUE(file_read((dir + "/" + name).c_str(), data)) << name;
        std::string error = kv6_parse(data, f);
        EXPECT_EQ(error, "") << name;
        return f;
    }

    std::string dir;
};

TEST_F(Kv6AssetsTest, EveryModelParsesWithItsDeclaredCounts) {
    for (const model_spec& m : CATALOGUE) {
        kv6_file f = load(m.file);
        EXPECT_GT(f.voxels.size(), 0u) << m.file;
    }
}

TEST_F(Kv6AssetsTest, EveryModelFitsItsLimit) {
    for (const model_spec& m : CATALOGUE) {
        if (m.limit == 0)
            continue;
        kv6_file f = load(m.file);
        int largest = std::max({f.xs, f.ys, f.zs});
        // The small margin absorbs rounding for a model exactly at its limit, such as 45 voxels at
        // 0.05 against 2.25.
        EXPECT_LE(largest * m.scale, m.limit + 1e-9) << m.file << " largest dimension " << largest;
    }
}

TEST_F(Kv6AssetsTest, FaceBitsMatchTheShape) {
    // The order is that of the face bits: bit k is set when the neighbour in direction dirs[k] is
    // air.
    const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const model_spec& m : CATALOGUE) {
        kv6_file f = load(m.file);
        kv6_solid s = kv6_reconstruct(f);
        for (const kv6_voxel& v : f.voxels) {
            uint8_t expected = 0;
            for (int k = 0; k < 6; k++)
                if (!s.at(v.x + dirs[k][0], v.y + dirs[k][1], v.z + dirs[k][2]))
                    expected |= 1 << k;
            ASSERT_EQ(v.faces, expected) << m.file << " voxel " << v.x << "," << v.y << "," << v.z;
            // A voxel without an open face can never be seen and belongs to the implied interior.
            ASSERT_NE(v.faces, 0) << m.file << " stores a fully hidden voxel";
        }
        // Every unstored solid cell must be enclosed, or the shape has holes.
        for (int x = 0; x < f.xs; x++)
            for (int y = 0; y < f.ys; y++)
                for (int z = 0; z < f.zs; z++) {
                    size_t i = (static_cast<size_t>(x) * f.ys + y) * f.zs + z;
                    if (!s.cell[i] || s.stored[i])
                        continue;
                    for (const auto& d : dirs)
                        ASSERT_TRUE(s.at(x + d[0], y + d[1], z + d[2]))
                            << m.file << " interior cell " << x << "," << y << "," << z << " touches air";
                }
    }
}

TEST_F(Kv6AssetsTest, NormalsPointOutOfTheSurface) {
    const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const model_spec& m : CATALOGUE) {
        kv6_file f = load(m.file);
        int wrong = 0;
        for (const kv6_voxel& v : f.voxels) {
            // Sum of the directions of the open faces, a rough outward direction. Open on +x and
            // +z gives (1, 0, 1), and the normal must lie less than 90 degrees from it.
            normal_vec open{0, 0, 0};
            for (int k = 0; k < 6; k++)
                if (v.faces & (1 << k)) {
                    open.x += dirs[k][0];
                    open.y += dirs[k][1];
                    open.z += dirs[k][2];
                }
            if (open.x == 0 && open.y == 0 && open.z == 0)
                continue;  // open on opposite sides only: any direction is as good
            normal_vec n = normal_entry(v.normal);
            if (n.x * open.x + n.y * open.y + n.z * open.z <= 0)
                wrong++;
        }
        // Counted per model so that a bad file gives one failure and not one for every voxel.
        EXPECT_EQ(wrong, 0) << m.file;
    }
}

TEST_F(Kv6AssetsTest, PlayerPartsMatchTheirHitBoxes) {
    for (const hit_box& b : HIT_BOXES) {
        kv6_file f = load(b.file);
        EXPECT_EQ(f.xs, b.xs) << b.file;
        EXPECT_EQ(f.ys, b.ys) << b.file;
        EXPECT_EQ(f.zs, b.zs) << b.file;
        EXPECT_FLOAT_EQ(f.xpivot, b.px) << b.file;
        EXPECT_FLOAT_EQ(f.ypivot, b.py) << b.file;
        // The file measures the pivot from z = 0 and the hit box from the opposite end. For the
        // head, 6 high with pz 0.5, the file must say 5.5.
        EXPECT_FLOAT_EQ(f.zs - f.zpivot, b.pz) << b.file;
    }
}

TEST_F(Kv6AssetsTest, TeamColourOnlyWhereATeamIsShown) {
    const std::set<std::string> team_coloured = {"playerdead.kv6", "playertorso.kv6", "playertorsoc.kv6",
                                                 "playerarms.kv6", "intel.kv6",       "cp.kv6"};
    for (const model_spec& m : CATALOGUE) {
        kv6_file f = load(m.file);
        // Pure black voxels mark the places that show the team's colour. For a model of 100
        // voxels, a team-coloured one needs at least 21 of them and any other may have at most 10;
        // the + 1 lets models of fewer than 10 voxels pass with none.
        size_t black = 0;
        for (const kv6_voxel& v : f.voxels)
            black += v.r == 0 && v.g == 0 && v.b == 0;
        if (team_coloured.count(m.file))
            EXPECT_GT(black, f.voxels.size() / 5) << m.file << " shows too little team colour";
        else
            EXPECT_LT(black, f.voxels.size() / 10 + 1) << m.file << " is mostly team colour";
    }
    // The held block is recoloured by the player's choice: it must be uniformly light.
    for (const kv6_voxel& v : load("block.kv6").voxels)
        ASSERT_TRUE(v.r >= 200 && v.g >= 200 && v.b >= 200) << "dark voxel in the block model";
}

}  // namespace
