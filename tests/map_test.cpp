// Map store and VXL codec: the surface invariant under changes, the reader's seam pass and
// its handling of bad data, the writer's round trip, and the snapshot operations.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <random>

#include "mapgen.h"
#include "test_util.h"
#include "world/map.h"

namespace {

// ---- building VXL by hand ----

struct vxl {
    std::vector<uint8_t> bytes;
    vxl& span(uint8_t n, uint8_t s, uint8_t e, uint8_t a, std::initializer_list<uint32_t> colours = {}) {
        for (uint8_t b : {n, s, e, a})
            bytes.push_back(b);
        for (uint32_t c : colours)
            for (int i = 0; i < 4; i++)
                bytes.push_back(static_cast<uint8_t>(c >> (8 * i)));
        return *this;
    }
    // The simplest column: air above `top`, one coloured cell there, solid below.
    vxl& column(uint8_t top, uint32_t colour) { return span(0, top, top, 0, {colour}); }
    vxl& columns(int count, uint8_t top, uint32_t colour) {
        for (int i = 0; i < count; i++)
            column(top, colour);
        return *this;
    }
};

bool has_entry(const map_store* m, int x, int y, int z) {
    const map_chunk& c = m->chunks[static_cast<uint32_t>(y / 16) * m->chunks_x + static_cast<uint32_t>(x / 16)];
    uint32_t key = block_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    const coloured_block* begin = c.blocks;
    const coloured_block* end = c.blocks + c.count;
    const coloured_block* it =
        std::lower_bound(begin, end, key, [](const coloured_block& b, uint32_t k) { return b.key < k; });
    return it != end && it->key == key;
}

// Every visible solid cell has an entry, no other cell has one, and arrays are sorted: each
// entry sits on a visible solid cell, and there are as many entries as such cells.
void expect_invariant(const map_store* m) {
    int64_t visible = 0, entries = 0;
    for (uint32_t i = 0; i < m->chunks_x * m->chunks_y; i++) {
        const map_chunk& c = m->chunks[i];
        for (int32_t k = 0; k < c.count; k++) {
            if (k > 0) {
                ASSERT_LT(c.blocks[k - 1].key, c.blocks[k].key);
            }
            int x = static_cast<int>(c.blocks[k].key >> 8 & 0xFFF), y = static_cast<int>(c.blocks[k].key >> 20);
            int z = static_cast<int>(c.blocks[k].key & 0xFF);
            ASSERT_EQ(static_cast<uint32_t>(y / 16) * m->chunks_x + static_cast<uint32_t>(x / 16), i);
            ASSERT_TRUE(map_is_solid(m, x, y, z) && map_on_surface(m, x, y, z)) << x << "," << y << "," << z;
        }
        entries += c.count;
    }
    for (int y = 0; y < static_cast<int>(m->height); y++)
        for (int x = 0; x < static_cast<int>(m->width); x++)
            for (int z = 0; z < static_cast<int>(m->depth); z++)
                visible += map_is_solid(m, x, y, z) && map_on_surface(m, x, y, z);
    EXPECT_EQ(entries, visible);
}

// Entry for entry (colour top bytes aside) and bit for bit: for large maps.
void expect_same_store(const map_store* a, const map_store* b) {
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    ASSERT_EQ(a->depth, b->depth);
    size_t words = (static_cast<size_t>(a->width) * a->height * a->depth + 31) / 32;
    ASSERT_EQ(memcmp(a->bitmap, b->bitmap, words * 4), 0);
    for (uint32_t i = 0; i < a->chunks_x * a->chunks_y; i++) {
        ASSERT_EQ(a->chunks[i].count, b->chunks[i].count) << "chunk " << i;
        for (int32_t k = 0; k < a->chunks[i].count; k++) {
            ASSERT_EQ(a->chunks[i].blocks[k].key, b->chunks[i].blocks[k].key);
            ASSERT_EQ(a->chunks[i].blocks[k].colour & 0xFFFFFF, b->chunks[i].blocks[k].colour & 0xFFFFFF);
        }
    }
}

// Where column `n` starts in well-formed VXL data.
size_t column_offset(const std::vector<uint8_t>& b, size_t n) {
    size_t p = 0;
    for (size_t c = 0; c < n; c++)
        for (;;) {
            if (b[p] == 0) {
                p += 4 * static_cast<size_t>(b[p + 2] - b[p + 1] + 2);
                break;
            }
            p += 4 * static_cast<size_t>(b[p]);
        }
    return p;
}

// Same solid cells and the same colours (top byte aside) everywhere.
void expect_same_map(const map_store* a, const map_store* b) {
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    ASSERT_EQ(a->depth, b->depth);
    size_t words = (static_cast<size_t>(a->width) * a->height * a->depth + 31) / 32;
    ASSERT_EQ(memcmp(a->bitmap, b->bitmap, words * 4), 0);
    int bad = 0;
    for (int y = 0; y < static_cast<int>(a->height); y++)
        for (int x = 0; x < static_cast<int>(a->width); x++)
            for (int z = 0; z < static_cast<int>(a->depth); z++)
                if ((map_get(a, x, y, z) & 0xFFFFFF) != (map_get(b, x, y, z) & 0xFFFFFF) && bad++ < 5)
                    ADD_FAILURE() << "colour differs at " << x << "," << y << "," << z;
    EXPECT_EQ(bad, 0);
}

int32_t total_entries(const map_store* m) {
    int32_t n = 0;
    for (uint32_t i = 0; i < m->chunks_x * m->chunks_y; i++)
        n += m->chunks[i].count;
    return n;
}

// A small non-power-of-two map with caves, overhangs, towers and both edges exercised,
// built through map_set / map_set_air only.
void build_random(map_store* m, uint32_t w, uint32_t h, uint32_t d, uint32_t seed, int edits) {
    ASSERT_TRUE(map_create(m, w, h, d, nullptr, 0));
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t z = d / 2 + rng() % (d / 2); z < d; z++)
                map_set(m, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z),
                        0x10000 * (rng() % 256) + rng() % 65536);
    for (int i = 0; i < edits; i++) {
        int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h), z = static_cast<int>(rng() % d);
        if (rng() % 3)
            map_set_air(m, x, y, z);
        else
            map_set(m, x, y, z, 0xAB000000u | (rng() & 0xFFFFFF));
    }
}

const uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF;

}  // namespace

TEST(MapTest, CreateWithoutDataIsFlatFloor) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 512, 512, 64, nullptr, 0));
    EXPECT_EQ(m.chunks_x * m.chunks_y, 1024u);
    for (uint32_t i = 0; i < 1024; i++) {
        ASSERT_EQ(m.chunks[i].count, 256);
        ASSERT_EQ(m.chunks[i].capacity, 512);
    }
    for (int x : {0, 17, 511})
        for (int y : {0, 300, 511}) {
            EXPECT_EQ(map_get(&m, x, y, 63), default_block_colour);
            for (int z = 0; z < 63; z++)
                ASSERT_EQ(map_get(&m, x, y, z), 0u);
        }
    expect_invariant(&m);
}

TEST(MapTest, SolidityAndColourOutsideTheMap) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 24, 20, 8, nullptr, 0));  // not a power of two: wrap still exact
    map_set(&m, 23, 5, 3, red);
    map_set(&m, 4, 19, 3, green);
    struct {
        int x, y, z;
        bool solid;
    } cases[] = {
        {0, 0, -1, false}, {0, 0, 8, true},   {0, 0, 7, true},  {0, 0, 6, false}, {-1, 5, 3, true},  {23, 5, 3, true},
        {47, 5, 3, true},  {-25, 5, 3, true}, {4, -1, 3, true}, {4, 39, 3, true}, {-2, 5, 3, false}, {5, -1, 3, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(map_is_solid(&m, c.x, c.y, c.z), c.solid) << c.x << "," << c.y << "," << c.z;
    // map_get does not wrap.
    EXPECT_EQ(map_get(&m, 23, 5, 3), red);
    EXPECT_EQ(map_get(&m, -1, 5, 3), 0u);
    EXPECT_EQ(map_get(&m, 24, 5, 3), 0u);
    EXPECT_EQ(map_get(&m, 0, 0, 8), 0u);
    EXPECT_TRUE(map_is_inside(&m, 23, 19, 7));
    EXPECT_FALSE(map_is_inside(&m, 24, 0, 0));
    EXPECT_FALSE(map_is_inside(&m, 0, 0, -1));
    EXPECT_TRUE(map_on_surface(&m, 0, 0, -1));
    EXPECT_TRUE(map_on_surface(&m, 23, 5, 3));
    EXPECT_FALSE(map_on_surface(&m, 23, 5, 8));
}

TEST(MapTest, InvalidDimensionsGiveAnEmptyUsableStore) {
    const uint32_t bad[][3] = {{0, 4, 4}, {4, 0, 4}, {4, 4, 0}, {4097, 4, 4}, {4, 4, 257}};
    for (const auto& dims : bad) {
        map_store m;
        EXPECT_FALSE(map_create(&m, dims[0], dims[1], dims[2], nullptr, 0));
        EXPECT_EQ(map_get(&m, 0, 0, 0), 0u);
        map_set(&m, 0, 0, 0, red);
        map_set_air(&m, 0, 0, 0);
        EXPECT_TRUE(map_write_memory(&m).empty());
        chunk_snapshot s;
        map_snapshot_chunk(&m, &s, 0, 0);
        EXPECT_EQ(s.count, 0);
    }
}

TEST(MapTest, BottomLevelCannotBeRemoved) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, nullptr, 0));
    map_set_air(&m, 3, 3, 7);
    map_set_air(&m, 3, 3, 8);
    map_set_air(&m, -1, 3, 6);
    EXPECT_EQ(map_get(&m, 3, 3, 7), default_block_colour);
    EXPECT_EQ(total_entries(&m), 256);
}

TEST(MapTest, DiggingExposesHiddenCellsWithDefaultColour) {
    // Every column coloured all the way down in the file, hidden cells included.
    vxl data;
    for (int i = 0; i < 16 * 16; i++)
        data.span(0, 2, 7, 0, {red, red, red, red, red, red});
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, data.bytes.data(), data.bytes.size()));
    EXPECT_EQ(map_get(&m, 5, 5, 4), red);  // the file's colour of a hidden cell is kept
    map_set_air(&m, 5, 5, 2);
    map_set_air(&m, 5, 5, 3);
    // (5,5,4) and the side cells of level 3 were hidden before the second removal.
    EXPECT_EQ(map_get(&m, 5, 5, 4), default_block_colour);
    EXPECT_EQ(map_get(&m, 4, 5, 3), default_block_colour);
    EXPECT_EQ(map_get(&m, 6, 5, 3), default_block_colour);
    // Level 2 neighbours were exposed already (air above) and keep their colour.
    EXPECT_EQ(map_get(&m, 4, 5, 2), red);
    EXPECT_EQ(map_get(&m, 5, 5, 3), 0u);
}

TEST(MapTest, BlockPlacedInEnclosedCavityHasNoEntry) {
    map_store m;
    build_random(&m, 16, 16, 16, 1, 0);
    for (int z = 9; z < 16; z++)
        for (int y = 4; y < 9; y++)
            for (int x = 4; x < 9; x++)
                map_set(&m, x, y, z, blue);
    int32_t before = total_entries(&m);
    map_set_air(&m, 6, 6, 12);  // a one-cell cavity: its six walls become visible
    EXPECT_EQ(total_entries(&m), before + 6);
    EXPECT_EQ(map_get(&m, 6, 6, 13), default_block_colour);
    map_set(&m, 6, 6, 12, red);
    EXPECT_EQ(map_get(&m, 6, 6, 12), default_block_colour);
    EXPECT_FALSE(has_entry(&m, 6, 6, 12));
    EXPECT_EQ(total_entries(&m), before);
    expect_invariant(&m);
}

TEST(MapTest, SetReplacesVisibleColourOnly) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, nullptr, 0));
    map_set(&m, 2, 2, 6, red);
    map_set(&m, 2, 2, 6, green);
    EXPECT_EQ(map_get(&m, 2, 2, 6), green);
    // The floor cell under it is now enclosed by floor cells, the new block and the bottom.
    EXPECT_FALSE(has_entry(&m, 2, 2, 7));
    map_set(&m, 2, 2, 7, blue);  // hidden: no entry, colour not taken
    EXPECT_EQ(map_get(&m, 2, 2, 7), default_block_colour);
    map_set(&m, 99, 2, 6, red);
    map_set(&m, 2, 2, -1, red);
    expect_invariant(&m);
}

TEST(MapTest, RandomChangesKeepTheSurfaceInvariant) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        map_store m;
        build_random(&m, 40, 24, 16, seed, 4000);
        expect_invariant(&m);
    }
}

TEST(MapTest, ChunkArraysGrowAndShrink) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, nullptr, 0));
    // Free-standing columns of cells on every other column, clear of the floor: every cell
    // is visible and the floor stays uncovered.
    auto pillars = [&](bool add) {
        for (int z = 0; z < 6; z++)
            for (int y = 0; y < 16; y += 2)
                for (int x = 0; x < 16; x += 2)
                    add ? map_set(&m, x, y, z, red) : map_set_air(&m, x, y, z);
    };
    pillars(true);
    EXPECT_EQ(m.chunks[0].count, 256 + 64 * 6);
    EXPECT_EQ(m.chunks[0].capacity, 1024);
    pillars(false);
    EXPECT_EQ(m.chunks[0].count, 256);
    EXPECT_EQ(m.chunks[0].capacity, 512);  // halved when the count fell to a quarter
    expect_invariant(&m);

    map_store small;
    ASSERT_TRUE(map_create(&small, 8, 8, 8, nullptr, 0));
    EXPECT_EQ(small.chunks[0].capacity, 512);
    map_set(&small, 0, 0, 6, red);  // adds one entry and hides one floor cell
    EXPECT_EQ(small.chunks[0].count, 64);
    EXPECT_EQ(small.chunks[0].capacity, 256);
}

TEST(MapTest, SeamPassColoursCellsFacingAirAcrossTheWrap) {
    // 16 x 16 x 8: everything solid from level 2 except the last column x = 15 (from level 5)
    // and the last row y = 15 (from level 4). Files colour only each column's top cell, so
    // cells at x = 0 and y = 0 that face the low edge across the wrap have no file colour,
    // except column (0, 3), which colours levels 2..4 itself.
    vxl data;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            if (x == 15)
                data.column(5, green);
            else if (y == 15)
                data.column(4, blue);
            else if (x == 0 && y == 3)
                data.span(0, 2, 4, 0, {red, red, red});
            else
                data.column(2, red);
        }
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, data.bytes.data(), data.bytes.size()));
    chunk_snapshot s;
    map_snapshot_chunk(&m, &s, 0, 0);
    // (0, 5, 3) faces air at (15, 5, 3): it gets an entry with the default colour.
    EXPECT_EQ(map_snapshot_get(&s, 0, 5, 3), default_block_colour);
    EXPECT_EQ(map_snapshot_get(&s, 0, 5, 4), default_block_colour);
    EXPECT_EQ(map_snapshot_get(&s, 0, 5, 5), 0u);  // (15, 5, 5) is solid
    // A stored colour is kept.
    EXPECT_EQ(map_snapshot_get(&s, 0, 3, 3), red);
    EXPECT_EQ(map_snapshot_get(&s, 0, 3, 4), red);
    // (5, 0, 3) faces air at (5, 15, 3); (5, 0, 4) faces solid (5, 15, 4).
    EXPECT_EQ(map_snapshot_get(&s, 5, 0, 3), default_block_colour);
    EXPECT_EQ(map_snapshot_get(&s, 5, 0, 4), 0u);
    // Interior cells are left to the file.
    EXPECT_EQ(map_snapshot_get(&s, 14, 5, 3), 0u);
    map_snapshot_free(&s);
}

TEST(MapTest, RoundTripKeepsCellsAndColours) {
    map_store a;
    build_random(&a, 40, 24, 16, 7, 3000);
    map_set(&a, 5, 5, 0, 0xAB123456);  // a column solid from the top
    std::vector<uint8_t> bytes = map_write_memory(&a);
    map_store b;
    ASSERT_TRUE(map_create(&b, 40, 24, 16, bytes.data(), bytes.size()));
    expect_same_map(&a, &b);
    expect_invariant(&b);
    // Top bytes are written as 0x7F.
    uint32_t colour = 0;
    int32_t z = 0;
    ASSERT_TRUE(map_top(&b, 3, 3, &colour, &z));
    EXPECT_EQ(colour >> 24, 0x7Fu);
    // A second pass gives the very same bytes.
    EXPECT_EQ(map_write_memory(&b), bytes);

    // The file writer, the stream with odd block sizes and the caller's buffer agree.
    temp_dir dir;
    EXPECT_EQ(map_write_file(&a, dir.file("a.vxl").c_str()), bytes.size());
    EXPECT_EQ(test_read_bytes(dir.file("a.vxl")), bytes);
    for (size_t block : {1u, 7u, 1024u, 100000u}) {
        map_stream st;
        ASSERT_TRUE(map_stream_open(&st, &a, block));
        std::vector<uint8_t> out, piece(block);
        for (size_t n; (n = map_stream_read(&st, piece.data())) > 0;) {
            ASSERT_LE(n, block);
            out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        }
        map_stream_close(&st);
        EXPECT_EQ(out, bytes) << "block size " << block;
    }
    std::vector<uint8_t> buffer(bytes.size() + 8, 0xEE);
    EXPECT_EQ(map_write(&a, buffer.data(), bytes.size()), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    EXPECT_EQ(buffer[bytes.size()], 0xEE);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(map_write(&a, buffer.data(), bytes.size() - 1), 0u);
    EXPECT_EQ(buffer[bytes.size() - 1], 0xEE);
}

TEST(MapTest, RoundTripOfGeneratedMaps) {
    for (const char* name : mapgen_names) {
        SCOPED_TRACE(name);
        map_store a;
        ASSERT_TRUE(mapgen_build(name, &a));
        std::vector<uint8_t> bytes = map_write_memory(&a);
        map_store b;
        ASSERT_TRUE(map_create(&b, 512, 512, 64, bytes.data(), bytes.size()));
        expect_same_store(&a, &b);
        uint32_t w = 0, h = 0, d = 0;
        ASSERT_TRUE(map_dimensions_from_vxl(bytes.data(), bytes.size(), &w, &h, &d));
        EXPECT_EQ(w, 512u);
        EXPECT_EQ(h, 512u);
        EXPECT_EQ(d, 64u);
        if (strcmp(name, "hills") == 0)
            expect_invariant(&b);
    }
}

TEST(MapTest, WriterColumnEncodings) {
    struct {
        const char* what;
        std::vector<int> solid_from;  // per level of one 1x1x8 column: 1 = make air
        std::vector<uint8_t> expected;
    } cases[] = {
        // Solid from level 0: A = 0, S = 0.
        {"solid from the top", {}, {0, 0, 0, 0, 0x28, 0x40, 0x67, 0x7F}},
        // Air 0..2, coloured 3 and 4 (over a cave at 5), coloured 6, hidden 7.
        {"top colours over a cave", {0, 1, 2, 5}, {3,    3,    4, 0, 0x28, 0x40, 0x67, 0x7F, 0x28, 0x40,
                                                   0x67, 0x7F, 0, 6, 6,    5,    0x28, 0x40, 0x67, 0x7F}},
        // Air 0..2, coloured 3, hidden 4, coloured 5 as a bottom colour over the cave at 6.
        {"bottom colour", {0, 1, 2, 6}, {3,    3,    3, 0, 0x28, 0x40, 0x67, 0x7F, 0x28, 0x40,
                                         0x67, 0x7F, 0, 7, 7,    6,    0x28, 0x40, 0x67, 0x7F}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        map_store m;
        ASSERT_TRUE(map_create(&m, 1, 1, 8, nullptr, 0));
        for (int z = 0; z < 7; z++)
            map_set(&m, 0, 0, z, default_block_colour);
        for (int z : c.solid_from)
            map_set_air(&m, 0, 0, z);
        EXPECT_EQ(map_write_memory(&m), c.expected);
    }
}

TEST(MapTest, BadDataFailsAndLeavesTheRestSolid) {
    // A 2 x 2 x 8 map; the first column is always good, the second carries the fault. For
    // faults other than truncation two good columns follow, which the reader must not use.
    const vxl good = vxl().column(3, red);
    vxl cut_header;
    cut_header.bytes = {0, 3};
    vxl cut_span = vxl().column(3, red);
    cut_span.bytes.resize(6);
    vxl cut_next = vxl().span(2, 3, 3, 0, {red});
    cut_next.bytes.insert(cut_next.bytes.end(), {0, 6});
    struct {
        const char* what;
        vxl second;
        bool truncated;
    } cases[] = {
        {"no data for the column", vxl(), true},
        {"header cut short", cut_header, true},
        {"last span cut short", cut_span, true},
        {"span longer than the data", vxl().span(5, 3, 3, 0, {red}), true},
        {"next header missing", vxl().span(2, 3, 3, 0, {red}), true},
        {"next header cut short", cut_next, true},
        {"top colour level beyond depth", vxl().span(0, 8, 8, 0, {red}), false},
        {"end level beyond depth", vxl().span(0, 3, 9, 0, {red, red, red, red, red, red, red}), false},
        {"next air start beyond depth", vxl().span(2, 3, 3, 0, {red}).span(0, 9, 9, 200, {red}), false},
        {"air reaching below the bottom", vxl().span(2, 3, 3, 0, {red}).span(0, 8, 7, 5), false},
        {"end before start", vxl().span(0, 4, 2, 0), false},
        {"length shorter than its colours", vxl().span(1, 3, 3, 0, {red}).span(0, 6, 6, 5, {red}), false},
        {"air after its solid start", vxl().span(0, 2, 2, 3, {red}), false},
        {"bottom colours overlap top colours", vxl().span(4, 3, 3, 0, {red, green, blue}).span(0, 6, 6, 5, {red}),
         false},
        {"bottom colours above level 0", vxl().span(4, 0, 0, 0, {red, green, blue}).span(0, 2, 2, 1, {red}), false},
        {"spans climbing back up", vxl().span(2, 3, 3, 0, {red}).span(2, 5, 5, 5, {red}).span(0, 5, 5, 4, {red}),
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good.bytes;
        bytes.insert(bytes.end(), c.second.bytes.begin(), c.second.bytes.end());
        if (!c.truncated) {
            vxl rest = vxl().columns(2, 1, green);
            bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
        }
        map_store m;
        EXPECT_FALSE(map_create(&m, 2, 2, 8, bytes.data(), bytes.size()));
        EXPECT_FALSE(map_vxl_complete(bytes.data(), bytes.size(), 2, 2, 8));
        EXPECT_EQ(map_get(&m, 0, 0, 3), red);
        EXPECT_EQ(map_get(&m, 0, 0, 2), 0u);
        for (auto col : {std::pair{1, 0}, std::pair{0, 1}})
            for (int z = 0; z < 8; z++) {
                ASSERT_TRUE(map_is_solid(&m, col.first, col.second, z)) << col.first << "," << col.second << "," << z;
                ASSERT_FALSE(has_entry(&m, col.first, col.second, z));
            }
        EXPECT_EQ(m.chunks[0].count, 1);
        // The store stays usable, and even this state writes as valid data.
        map_set_air(&m, 1, 1, 0);
        std::vector<uint8_t> written = map_write_memory(&m);
        map_store again;
        EXPECT_TRUE(map_create(&again, 2, 2, 8, written.data(), written.size()));
        expect_same_map(&m, &again);
    }
}

TEST(MapTest, DataCutInALaterRowKeepsEarlierRows) {
    // Depths whose columns start inside a bitmap word, on one, and span several.
    for (uint32_t depth : {16u, 64u, 96u}) {
        SCOPED_TRACE(depth);
        map_store full;
        build_random(&full, 32, 32, depth, 11, 500);
        std::vector<uint8_t> bytes = map_write_memory(&full);
        EXPECT_TRUE(map_vxl_complete(bytes.data(), bytes.size(), 32, 32, depth));
        bytes.resize(column_offset(bytes, 20 * 32) + 6);  // inside column (0, 20)
        EXPECT_FALSE(map_vxl_complete(bytes.data(), bytes.size(), 32, 32, depth));
        map_store m;
        EXPECT_FALSE(map_create(&m, 32, 32, depth, bytes.data(), bytes.size()));
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                for (int z = 0; z < static_cast<int>(depth); z++) {
                    if (y < 20) {
                        ASSERT_EQ(map_is_solid(&m, x, y, z), map_is_solid(&full, x, y, z));
                        ASSERT_EQ(map_get(&m, x, y, z) & 0xFFFFFF, map_get(&full, x, y, z) & 0xFFFFFF);
                    } else {
                        ASSERT_TRUE(map_is_solid(&m, x, y, z));
                        ASSERT_FALSE(has_entry(&m, x, y, z));
                    }
                }
        EXPECT_EQ(map_get(&m, 3, 25, 0), default_block_colour);
    }
}

TEST(MapTest, ExtraDataAfterTheLastColumnIsIgnored) {
    vxl data = vxl().columns(4, 2, red);
    data.bytes.push_back(0xFF);
    map_store m;
    EXPECT_TRUE(map_create(&m, 2, 2, 4, data.bytes.data(), data.bytes.size()));
    EXPECT_EQ(map_get(&m, 1, 1, 2), red);
}

TEST(MapTest, SnapshotCopiesBitmapAndOneChunk) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 32, 32, 8, nullptr, 0));
    map_set(&m, 20, 3, 6, 0x7F123456);
    map_set(&m, 2, 3, 6, red);
    chunk_snapshot s;
    map_snapshot_chunk(&m, &s, 17, 15);  // any column of chunk (1, 0)
    EXPECT_EQ(s.count, 256);
    EXPECT_EQ(map_snapshot_get(&s, 20, 3, 6), 0x123456u);
    EXPECT_EQ(map_snapshot_get(&s, 20, 3, 7), 0u);  // hidden now
    EXPECT_EQ(map_snapshot_get(&s, 2, 3, 6), 0u);   // other chunk
    EXPECT_EQ(map_snapshot_get(&s, 20, 3, -1), 0u);
    EXPECT_TRUE(map_snapshot_is_solid(&s, 2, 3, 6));  // but the whole bitmap
    EXPECT_FALSE(map_snapshot_is_solid(&s, 2, 3, 5));
    const int outside[][3] = {{-1, 0, 0}, {32, 0, 0}, {0, -1, 0}, {0, 32, 0}, {0, 0, -1}, {0, 0, 8}};
    for (const auto& c : outside)
        EXPECT_TRUE(map_snapshot_is_solid(&s, c[0], c[1], c[2]));
    // The copy is private.
    map_set_air(&m, 20, 3, 6);
    EXPECT_TRUE(map_snapshot_is_solid(&s, 20, 3, 6));
    map_snapshot_chunk(&m, &s, 32, 0);  // outside: ignored
    EXPECT_EQ(s.count, 256);
    map_snapshot_free(&s);
    EXPECT_TRUE(s.bitmap.empty());
    EXPECT_EQ(s.count, 0);
}

TEST(MapTest, SnapshotCopiesTheChunksAroundAcrossTheWrap) {
    // A 48 x 32 store has 3 x 2 chunks: around chunk (0, 0) the wrap brings in columns 2 and 1
    // and row 1, the row above and the row below being the same one.
    map_store m;
    ASSERT_TRUE(map_create(&m, 48, 32, 8, nullptr, 0));
    map_set(&m, 40, 20, 6, red);  // chunk (2, 1): to the north-west and south-west
    map_set(&m, 5, 3, 6, red);    // chunk (0, 0) itself
    chunk_snapshot s;
    map_snapshot_chunk(&m, &s, 0, 0);
    // [dz + 1][dx + 1] row-major without the middle.
    const int chunk_of[8][2] = {{2, 1}, {0, 1}, {1, 1}, {2, 0}, {1, 0}, {2, 1}, {0, 1}, {1, 1}};
    for (int i = 0; i < 8; i++) {
        const map_chunk& c = m.chunks[chunk_of[i][1] * 3 + chunk_of[i][0]];
        ASSERT_EQ(s.around[i].size(), static_cast<size_t>(c.count)) << i;
        EXPECT_TRUE(std::equal(
            s.around[i].begin(), s.around[i].end(), c.blocks,
            [](const coloured_block& a, const coloured_block& b) { return a.key == b.key && a.colour == b.colour; }))
            << i;
    }
    // The red block is there (it hides the floor cell under it, so the count stays 256).
    EXPECT_TRUE(
        std::any_of(s.around[0].begin(), s.around[0].end(), [](const coloured_block& b) { return b.colour == red; }));
    map_snapshot_free(&s);
    for (const auto& around : s.around)
        EXPECT_TRUE(around.empty());
}

TEST(MapTest, TopOfColumn) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, nullptr, 0));
    map_set(&m, 4, 4, 2, red);
    map_set(&m, 4, 4, 5, green);
    uint32_t colour = 0;
    int32_t z = -1;
    ASSERT_TRUE(map_top(&m, 4, 4, &colour, &z));
    EXPECT_EQ(colour, red);
    EXPECT_EQ(z, 2);
    ASSERT_TRUE(map_top(&m, 5, 4, &colour, &z));
    EXPECT_EQ(z, 7);
    EXPECT_FALSE(map_top(&m, 16, 4, &colour, &z));
}

TEST(MapTest, DimensionsFromData) {
    struct {
        const char* what;
        vxl data;
        bool ok;
        uint32_t side, depth;
    } cases[] = {
        {"nine columns of depth 5", vxl().columns(9, 4, red), true, 3, 8},
        {"ten columns", vxl().columns(10, 15, red), true, 3, 16},
        {"one column at level 0", vxl().columns(1, 0, red), true, 1, 1},
        {"empty", vxl(), false, 0, 0},
        {"span that does not advance", vxl().span(0, 9, 3, 0), false, 0, 0},
        {"span beyond the data", vxl().span(9, 1, 1, 0), false, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t w = 0, h = 0, d = 0;
        EXPECT_EQ(map_dimensions_from_vxl(c.data.bytes.data(), c.data.bytes.size(), &w, &h, &d), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.side);
            EXPECT_EQ(h, c.side);
            EXPECT_EQ(d, c.depth);
        }
    }
}

TEST(MapTest, WriteFileFailures) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 16, 16, 8, nullptr, 0));
    EXPECT_EQ(map_write_file(&m, "/nonexistent-folder/x.vxl"), 0u);
    EXPECT_EQ(map_write_file(&m, "/dev/full"), 0u);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A save either gives the whole file under its name or leaves nothing behind, and never
// replaces a file that is already there.
TEST(MapTest, WriteFileLeavesAWholeFileOrNothingAndReplacesNone) {
    map_store m;
    ASSERT_TRUE(map_create(&m, 64, 64, 16, nullptr, 0));
    temp_dir dir;
    const std::string saved = dir.file("1.vxl");
    const size_t size = map_write_file(&m, saved.c_str(), MAP_WRITE_NEW_ONLY);
    EXPECT_EQ(size, map_write_memory(&m).size());
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"1.vxl"}));

    const std::string taken = dir.file("2.vxl");
    test_write_text(taken, "someone else's");
    EXPECT_EQ(map_write_file(&m, taken.c_str(), MAP_WRITE_NEW_ONLY), 0u);
    EXPECT_TRUE(test_read_text(taken) == "someone else's") << "the file that was there is replaced";
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"1.vxl", "2.vxl"}));

    // A full disk, as a file-size limit below the map's size (in a child: the limit is the
    // process's): the write fails with EFBIG and no part of the file stays.
    const std::string failed = dir.file("3.vxl");
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &limit);
            errno = 0;
            const size_t written = map_write_file(&m, failed.c_str(), MAP_WRITE_NEW_ONLY);
            const bool refused = written == 0 && errno == EFBIG;
            // Nor does a failed replacement touch the file it was to replace.
            exit(refused && map_write_file(&m, saved.c_str(), MAP_WRITE_REPLACE) == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"1.vxl", "2.vxl"}));
    EXPECT_EQ(std::filesystem::file_size(saved), size);
    map_free(&m);
}

TEST(MapTest, DeepMapsKeepSpanLengthsInAByte) {
    // 256 levels: column 0 solid and visible (beside the empty column 1) from level 0 down,
    // a run of 256 colours, more than one span's length byte can count.
    map_store m;
    ASSERT_TRUE(map_create(&m, 2, 1, 256, nullptr, 0));
    for (int z = 0; z < 255; z++)
        map_set(&m, 0, 0, z, 0x010101u * static_cast<uint32_t>(z));
    std::vector<uint8_t> bytes = map_write_memory(&m);
    map_store b;
    ASSERT_TRUE(map_create(&b, 2, 1, 256, bytes.data(), bytes.size()));
    expect_same_map(&m, &b);
    expect_same_store(&m, &b);
}

TEST(MapTest, GeneratedMapsHaveTheirLandmarks) {
    map_store bridge;
    ASSERT_TRUE(mapgen_build("bridge", &bridge));
    const int a = mapgen_bridge_pillar_a_x, b = mapgen_bridge_pillar_b_x, y = mapgen_bridge_y;
    for (int z = mapgen_bridge_pillar_top_z; z < 63; z++) {
        EXPECT_TRUE(map_is_solid(&bridge, a, y, z));
        EXPECT_TRUE(map_is_solid(&bridge, b, y, z));
        EXPECT_FALSE(map_is_solid(&bridge, (a + b) / 2, y, z));  // the gap under the deck
    }
    for (int x = a; x <= b; x++)
        for (int dy = -mapgen_bridge_deck_half_width; dy <= mapgen_bridge_deck_half_width; dy++)
            EXPECT_TRUE(map_is_solid(&bridge, x, y + dy, mapgen_bridge_deck_z));
    EXPECT_FALSE(map_is_solid(&bridge, a - 1, y, mapgen_bridge_deck_z));
    EXPECT_FALSE(map_is_solid(&bridge, a, y, mapgen_bridge_deck_z - 1));

    // Hills: water at the bottom, land high up, and caves (air well below the top, deeper
    // than under any tree's crown).
    map_store hills;
    ASSERT_TRUE(mapgen_build("hills", &hills));
    int water = 0, high = 0, hollow = 0;
    for (int yy = 0; yy < 512; yy += 2)
        for (int x = 0; x < 512; x += 2) {
            uint32_t colour = 0;
            int32_t top = 0;
            ASSERT_TRUE(map_top(&hills, x, yy, &colour, &top));
            water += top == 63 && (colour & 0xFF) > ((colour >> 16) & 0xFF) + 60;
            high += top < 20;
            for (int z = top + 11; z < 63; z++)
                if (!map_is_solid(&hills, x, yy, z)) {
                    hollow++;
                    break;
                }
        }
    EXPECT_GT(water, 1000);
    EXPECT_GT(high, 1000);
    EXPECT_GT(hollow, 5000);

    map_store towers;
    ASSERT_TRUE(mapgen_build("towers", &towers));
    int top_level = 0;
    for (int yy = 0; yy < 512; yy++)
        for (int x = 0; x < 512; x++)
            top_level += map_is_solid(&towers, x, yy, 0);
    EXPECT_GT(top_level, 0);
    EXPECT_FALSE(mapgen_build("nowhere", &towers));
    EXPECT_TRUE(mapgen_vxl("nowhere").empty());
}
