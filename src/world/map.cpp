// Voxel map store and VXL codec: the bitmap, the per-chunk sorted colour arrays, the surface
// invariant kept by every change, the VXL reader with its wrap-seam pass, the cursor-driven
// encoder, and chunk snapshots for the mesh workers.
#include "world/map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file.h"
#include "base/log.h"

namespace {

constexpr int32_t initial_capacity = 512;
// Spans count their length in one byte; keeping colours per span below this keeps N valid
// even for maps 256 levels deep.
constexpr uint32_t max_span_colours = 254;
// Block size of the file writer's stream.
constexpr size_t file_block_size = 1024;

size_t bit_index(const map_store* m, uint32_t x, uint32_t y, uint32_t z) {
    return z + static_cast<size_t>(m->depth) * (x + static_cast<size_t>(y) * m->width);
}

bool bit_get(const uint32_t* bitmap, size_t i) {
    return (bitmap[i >> 5] >> (i & 31)) & 1;
}

void bit_set(uint32_t* bitmap, size_t i) {
    bitmap[i >> 5] |= 1u << (i & 31);
}

void bit_clear(uint32_t* bitmap, size_t i) {
    bitmap[i >> 5] &= ~(1u << (i & 31));
}

// Proper modulo, so the horizontal torus holds for every width, not only powers of two.
uint32_t wrap(int32_t v, uint32_t n) {
    if (static_cast<uint32_t>(v) < n)  // nearly every call: no division
        return static_cast<uint32_t>(v);
    int32_t r = v % static_cast<int32_t>(n);
    return static_cast<uint32_t>(r < 0 ? r + static_cast<int32_t>(n) : r);
}

size_t chunk_index(const map_store* m, uint32_t x, uint32_t y) {
    return static_cast<size_t>(y / 16) * m->chunks_x + x / 16;
}

// Keys of one chunk differ by far less than 2^31, so the signed difference orders them.
int32_t key_compare(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

// Index of the first entry whose key is not below `key`.
int32_t lower_bound(const coloured_block* blocks, int32_t count, uint32_t key) {
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (key_compare(blocks[mid].key, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void chunk_resize(map_chunk* c, int32_t capacity) {
    void* grown = realloc(c->blocks, static_cast<size_t>(capacity) * sizeof(coloured_block));
    if (!grown)
        FATAL_ALLOC("map_chunk_resize");
    c->blocks = static_cast<coloured_block*>(grown);
    c->capacity = capacity;
}

void chunk_grow_if_full(map_chunk* c) {
    if (c->count == c->capacity)
        chunk_resize(c, c->capacity > 0 ? c->capacity * 2 : initial_capacity);
}

uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The reader's path: file order is key order, so no search is needed. Appends `n` levels
// from `first_key` on with their colours as stored in the file (4 bytes each), growing at
// most once, to the capacity doubling one entry at a time would reach.
void chunk_append_run(map_chunk* c, uint32_t first_key, const uint8_t* colours, uint32_t n) {
    if (c->count + static_cast<int64_t>(n) > c->capacity) {
        int64_t capacity = c->capacity > 0 ? c->capacity : initial_capacity;
        while (capacity < c->count + static_cast<int64_t>(n))
            capacity *= 2;
        chunk_resize(c, static_cast<int32_t>(capacity));
    }
    coloured_block* out = c->blocks + c->count;
    for (uint32_t i = 0; i < n; i++)
        out[i] = {first_key + i, read_u32(colours + 4 * static_cast<size_t>(i))};
    c->count += static_cast<int32_t>(n);
}

// Inserts in order, or replaces the colour of an existing entry (unless `keep_existing`).
void chunk_insert(map_chunk* c, uint32_t key, uint32_t colour, bool keep_existing) {
    int32_t i = lower_bound(c->blocks, c->count, key);
    if (i < c->count && c->blocks[i].key == key) {
        if (!keep_existing)
            c->blocks[i].colour = colour;
        return;
    }
    chunk_grow_if_full(c);
    memmove(c->blocks + i + 1, c->blocks + i, static_cast<size_t>(c->count - i) * sizeof(coloured_block));
    c->blocks[i] = {key, colour};
    c->count++;
}

void chunk_remove(map_chunk* c, uint32_t key) {
    int32_t i = lower_bound(c->blocks, c->count, key);
    if (i >= c->count || c->blocks[i].key != key)
        return;
    memmove(c->blocks + i, c->blocks + i + 1, static_cast<size_t>(c->count - i - 1) * sizeof(coloured_block));
    c->count--;
    // A chunk can be left empty only by a store whose reading failed; never shrink to 0.
    if (c->capacity >= 4 * c->count && c->capacity > 1)
        chunk_resize(c, c->capacity / 2);
}

const coloured_block* entry_find(const map_store* m, uint32_t x, uint32_t y, uint32_t z) {
    const map_chunk* c = &m->chunks[chunk_index(m, x, y)];
    uint32_t key = block_key(x, y, z);
    int32_t i = lower_bound(c->blocks, c->count, key);
    if (i < c->count && c->blocks[i].key == key)
        return &c->blocks[i];
    return nullptr;
}

// Coordinates already inside the map.
void entry_insert(map_store* m, uint32_t x, uint32_t y, uint32_t z, uint32_t colour, bool keep_existing) {
    chunk_insert(&m->chunks[chunk_index(m, x, y)], block_key(x, y, z), colour, keep_existing);
}

// Neighbour removal: only a solid cell inside the depth carries an entry.
void entry_remove(map_store* m, int32_t x, int32_t y, int32_t z) {
    if (z < 0 || static_cast<uint32_t>(z) >= m->depth)
        return;
    uint32_t wx = wrap(x, m->width), wy = wrap(y, m->height);
    if (!bit_get(m->bitmap, bit_index(m, wx, wy, static_cast<uint32_t>(z))))
        return;
    chunk_remove(&m->chunks[chunk_index(m, wx, wy)], block_key(wx, wy, static_cast<uint32_t>(z)));
}

bool allocate(map_store* m, uint32_t width, uint32_t height, uint32_t depth) {
    if (width == 0 || height == 0 || depth == 0 || width > map_max_width || height > map_max_height ||
        depth > map_max_depth)
        return false;
    size_t words = (static_cast<size_t>(width) * height * depth + 31) / 32;
    uint32_t* bitmap = static_cast<uint32_t*>(malloc(words * sizeof(uint32_t)));
    if (!bitmap)
        FATAL_ALLOC("map_create");
    uint32_t cx = (width + 15) / 16, cy = (height + 15) / 16;
    map_chunk* chunks = static_cast<map_chunk*>(calloc(static_cast<size_t>(cx) * cy, sizeof(map_chunk)));
    if (!chunks)
        FATAL_ALLOC("map_create");
    for (size_t i = 0; i < static_cast<size_t>(cx) * cy; i++)
        chunk_resize(&chunks[i], initial_capacity);
    m->width = width;
    m->height = height;
    m->depth = depth;
    m->chunks = chunks;
    m->chunks_x = cx;
    m->chunks_y = cy;
    m->bitmap = bitmap;
    return true;
}

// ---- VXL reading ----

// The air of one column while it is read, as bits of its levels (at most 256).
struct column_air {
    uint64_t words[map_max_depth / 64] = {};

    // Levels [from, to).
    void add(uint32_t from, uint32_t to) {
        while (from < to) {
            const uint32_t word = from >> 6, bit = from & 63;
            const uint32_t n = std::min(to - from, 64 - bit);
            const uint64_t run = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
            words[word] |= run;
            from += n;
        }
    }
};

// Clears the column's air bits in the bitmap: word by word when the column starts on a word
// (every map whose depth is a multiple of 32, the 64 levels of a real map among them).
void column_clear_air(uint32_t* bitmap, size_t column_bit, uint32_t depth, const column_air& air) {
    if ((column_bit & 31) == 0 && (depth & 31) == 0) {
        uint32_t* out = bitmap + (column_bit >> 5);
        for (uint32_t w = 0; w < depth / 32; w++)
            out[w] &= ~static_cast<uint32_t>(air.words[w >> 1] >> (32 * (w & 1)));
        return;
    }
    for (uint32_t z = 0; z < depth; z++)
        if (air.words[z >> 6] >> (z & 63) & 1)
            bit_clear(bitmap, column_bit + z);
}

// Walks one column starting at `offset`. With a null `m` it only checks it; otherwise it
// applies it to column (x, y) in the same walk. Levels must stay below the depth and
// strictly descend through the column, so that appended entries stay sorted, never land on
// air, and the bottom level stays solid. Returns false (without moving `offset`) for a bad
// column, which then leaves the store as it was: its entries are taken back and its air is
// written only once the whole column has been read.
bool column_read(map_store* m, uint32_t depth, const uint8_t* data, size_t length, size_t* offset, uint32_t x,
                 uint32_t y) {
    size_t p = *offset;
    uint32_t lowest = 0;  // the first level this span may touch
    map_chunk* chunk = m ? &m->chunks[chunk_index(m, x, y)] : nullptr;
    const int32_t count_before = chunk ? chunk->count : 0;
    column_air air;
    uint32_t column_key = block_key(x, y, 0);
    auto fail = [&] {
        if (chunk)
            chunk->count = count_before;
        return false;
    };
    if (length - p < 4)
        return false;
    for (;;) {
        uint32_t n = data[p], s = data[p + 1], e = data[p + 2], a = data[p + 3];
        if (a < lowest || a > s || s >= depth || e >= depth || e + 1 < s)
            return fail();
        uint32_t top = e + 1 - s;
        size_t span = n ? 4 * static_cast<size_t>(n) : 4 * static_cast<size_t>(top + 1);
        if (n && n < top + 1)
            return fail();
        if (span > length - p)
            return fail();
        if (m) {
            air.add(a, s);
            chunk_append_run(chunk, column_key | s, data + p + 4, top);
        }
        if (n == 0) {
            if (m)
                column_clear_air(m->bitmap, bit_index(m, x, y, 0), depth, air);
            *offset = p + span;
            return true;
        }
        if (length - p - span < 4)
            return fail();
        uint32_t next_a = data[p + span + 3];
        uint32_t bottom = n - 1 - top;
        if (next_a >= depth || next_a < bottom || next_a - bottom < e + 1)
            return fail();
        if (m) {
            chunk_append_run(chunk, column_key | (next_a - bottom), data + p + 4 + 4 * static_cast<size_t>(top),
                             bottom);
        }
        lowest = next_a;
        p += span;
    }
}

// A cell on one edge faces the opposite edge across the wrap; the reader never saw that
// neighbour, so a solid cell facing air there gets the default colour if it has none.
void seam_pass(map_store* m) {
    for (uint32_t z = 0; z < m->depth; z++) {
        for (uint32_t x = 0; x < m->width; x++) {
            bool first = bit_get(m->bitmap, bit_index(m, x, 0, z));
            bool second = bit_get(m->bitmap, bit_index(m, x, m->height - 1, z));
            if (first && !second)
                entry_insert(m, x, 0, z, default_block_colour, true);
            else if (!first && second)
                entry_insert(m, x, m->height - 1, z, default_block_colour, true);
        }
        for (uint32_t y = 0; y < m->height; y++) {
            bool first = bit_get(m->bitmap, bit_index(m, 0, y, z));
            bool second = bit_get(m->bitmap, bit_index(m, m->width - 1, y, z));
            if (first && !second)
                entry_insert(m, 0, y, z, default_block_colour, true);
            else if (!first && second)
                entry_insert(m, m->width - 1, y, z, default_block_colour, true);
        }
    }
}

bool read_vxl(map_store* m, const uint8_t* data, size_t length) {
    size_t offset = 0;
    for (uint32_t y = 0; y < m->height; y++) {
        for (uint32_t x = 0; x < m->width; x++) {
            if (!column_read(m, m->depth, data, length, &offset, x, y))
                return false;
        }
    }
    seam_pass(m);
    return true;
}

// ---- VXL writing ----

void write_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void write_colour(uint8_t* p, uint32_t colour) {
    write_u32(p, (colour & 0xFFFFFF) | 0x7F000000);
}

// Each span adds one header and each level at most one colour, and spans start at strictly
// descending levels, so a column never needs more than this.
size_t column_bound(const map_store* m) {
    return 4 * (2 * static_cast<size_t>(m->depth) + 2);
}

// Encodes column (x, y) into `out` (at least column_bound bytes), consuming its entries from
// the chunk's cursor. Levels are taken from the bitmap and colours from the entries, so any
// state the store can be in (even after a failed read, with colourless columns) is written
// as valid VXL that reads back to the same cells and the same map_get colours.
size_t column_encode(const map_store* m, uint32_t x, uint32_t y, int32_t* cursor, uint8_t* out) {
    const map_chunk* chunk = &m->chunks[chunk_index(m, x, y)];
    const coloured_block* blocks = chunk->blocks;
    const int32_t count = chunk->count;
    const uint32_t column_key = block_key(x, y, 0);
    const uint32_t depth = m->depth;
    const size_t column_bit = bit_index(m, x, y, 0);
    int32_t cur = *cursor;
    // Entries are only ever consumed in order; skipping any stragglers keeps the cursor on
    // this column whatever happened before.
    while (cur < count && key_compare(blocks[cur].key, column_key) < 0)
        cur++;
    // The bottom level is always solid; trusting that here also bounds every scan below.
    auto solid = [&](uint32_t z) { return z == depth - 1 || bit_get(m->bitmap, column_bit + z); };
    auto coloured_at = [&](uint32_t z) { return cur < count && blocks[cur].key == (column_key | z); };
    auto next_coloured = [&]() -> uint32_t {
        if (cur < count && (blocks[cur].key & ~0xFFu) == column_key)
            return blocks[cur].key & 0xFF;
        return depth;
    };

    size_t p = 0;
    uint32_t a = 0;
    for (;;) {
        uint32_t s = a;
        while (s < depth - 1 && !solid(s))
            s++;
        size_t header = p;
        p += 4;
        uint32_t level = s, top = 0;
        // A colourless cell at level 0 cannot be written as "no top colours" (E would be -1),
        // so it is written with the colour map_get reports for it.
        if (s == 0 && !coloured_at(0)) {
            write_colour(out + p, default_block_colour);
            p += 4;
            level = 1;
            top = 1;
        }
        while (level < depth && top < max_span_colours && coloured_at(level)) {
            write_colour(out + p, blocks[cur].colour);
            p += 4;
            cur++;
            level++;
            top++;
        }
        uint32_t t = level, e = t - 1;
        uint32_t g = t;
        if (t < depth && solid(t)) {
            uint32_t air = t;
            while (air < depth && solid(air))
                air++;
            g = std::min(air, next_coloured());
        }
        uint32_t n;
        uint32_t next_a = g;
        if (g >= depth) {
            n = 0;
        } else if (coloured_at(g)) {
            uint32_t b = g;
            int32_t run = cur;
            while (b < depth && run < count && blocks[run].key == (column_key | b)) {
                b++;
                run++;
            }
            if (b < depth && top + (b - g) <= max_span_colours) {
                for (; cur < run; cur++) {
                    write_colour(out + p, blocks[cur].colour);
                    p += 4;
                }
                n = top + (b - g) + 1;
                next_a = b;
            } else {
                n = top + 1;
            }
        } else {
            n = top + 1;
        }
        out[header] = static_cast<uint8_t>(n);
        out[header + 1] = static_cast<uint8_t>(s);
        out[header + 2] = static_cast<uint8_t>(e);
        out[header + 3] = static_cast<uint8_t>(a);
        if (n == 0)
            break;
        a = next_a;
    }
    *cursor = cur;
    return p;
}

uint32_t column_count(const map_store* m) {
    return m->width * m->height;
}

// Encodes the next column of the stream into its buffer.
void stream_encode_next(map_stream* st) {
    const map_store* m = st->map;
    uint32_t x = st->next_column & 0xFFF, y = st->next_column >> 12;
    size_t need = st->buffered + column_bound(m);
    if (st->buffer.size() < need)
        st->buffer.resize(need);
    st->buffered += column_encode(m, x, y, &st->cursors[chunk_index(m, x, y)], st->buffer.data() + st->buffered);
    x++;
    if (x == m->width) {
        x = 0;
        y++;
    }
    st->next_column = y << 12 | x;
    if (y == m->height)
        st->done = true;
}

}  // namespace

bool map_vxl_complete(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint32_t depth) {
    if (!data || width == 0 || height == 0 || depth == 0 || width > map_max_width || height > map_max_height ||
        depth > map_max_depth)
        return false;
    size_t offset = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            if (!column_read(nullptr, depth, data, length, &offset, x, y))
                return false;
    return true;
}

map_store::~map_store() {
    map_free(this);
}

bool map_create(map_store* map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* data, size_t length) {
    map_free(map);
    if (!allocate(map, width, height, depth))
        return false;
    size_t words = (static_cast<size_t>(width) * height * depth + 31) / 32;
    if (data) {
        memset(map->bitmap, 0xFF, words * sizeof(uint32_t));
        return read_vxl(map, data, length);
    }
    memset(map->bitmap, 0, words * sizeof(uint32_t));
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            map_set(map, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(depth - 1),
                    default_block_colour);
    return true;
}

void map_free(map_store* map) {
    if (map->chunks) {
        for (size_t i = 0; i < static_cast<size_t>(map->chunks_x) * map->chunks_y; i++)
            free(map->chunks[i].blocks);
        free(map->chunks);
    }
    free(map->bitmap);
    map->chunks = nullptr;
    map->bitmap = nullptr;
    map->width = map->height = map->depth = 0;
    map->chunks_x = map->chunks_y = 0;
}

bool map_is_solid(const map_store* map, int32_t x, int32_t y, int32_t z) {
    if (z < 0)
        return false;
    if (static_cast<uint32_t>(z) >= map->depth)
        return true;
    return bit_get(map->bitmap, bit_index(map, wrap(x, map->width), wrap(y, map->height), static_cast<uint32_t>(z)));
}

bool map_is_inside(const map_store* map, int32_t x, int32_t y, int32_t z) {
    return x >= 0 && y >= 0 && z >= 0 && static_cast<uint32_t>(x) < map->width &&
           static_cast<uint32_t>(y) < map->height && static_cast<uint32_t>(z) < map->depth;
}

uint32_t map_get(const map_store* map, int32_t x, int32_t y, int32_t z) {
    if (!map_is_inside(map, x, y, z))
        return 0;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if (!bit_get(map->bitmap, bit_index(map, ux, uy, uz)))
        return 0;
    const coloured_block* b = entry_find(map, ux, uy, uz);
    return b ? b->colour : default_block_colour;
}

bool map_on_surface(const map_store* map, int32_t x, int32_t y, int32_t z) {
    if (z < 0)
        return true;
    return !map_is_solid(map, x, y + 1, z) || !map_is_solid(map, x, y - 1, z) || !map_is_solid(map, x + 1, y, z) ||
           !map_is_solid(map, x - 1, y, z) || !map_is_solid(map, x, y, z + 1) || !map_is_solid(map, x, y, z - 1);
}

void map_set(map_store* map, int32_t x, int32_t y, int32_t z, uint32_t colour) {
    if (!map_is_inside(map, x, y, z))
        return;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    bit_set(map->bitmap, bit_index(map, ux, uy, uz));
    if (map_on_surface(map, x, y, z))
        entry_insert(map, ux, uy, uz, colour, false);
    const int32_t neighbours[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                                      {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    for (const auto& n : neighbours) {
        if (n[2] < 0)
            continue;
        if (!map_on_surface(map, n[0], n[1], n[2]))
            entry_remove(map, n[0], n[1], n[2]);
    }
}

void map_set_air(map_store* map, int32_t x, int32_t y, int32_t z) {
    if (!map_is_inside(map, x, y, z) || static_cast<uint32_t>(z) == map->depth - 1)
        return;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    const int32_t neighbours[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                                      {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    bool exposed[6];
    for (int i = 0; i < 6; i++) {
        const int32_t* n = neighbours[i];
        exposed[i] = n[2] < 0 || !map_is_solid(map, n[0], n[1], n[2]) || map_on_surface(map, n[0], n[1], n[2]);
    }
    chunk_remove(&map->chunks[chunk_index(map, ux, uy)], block_key(ux, uy, uz));
    bit_clear(map->bitmap, bit_index(map, ux, uy, uz));
    for (int i = 0; i < 6; i++) {
        const int32_t* n = neighbours[i];
        // A hidden neighbour was solid; on a map one column wide or long it can be the cell
        // itself, which is air now. z + 1 stays inside since the bottom level is kept.
        if (!exposed[i] && map_is_solid(map, n[0], n[1], n[2]) && map_on_surface(map, n[0], n[1], n[2]))
            entry_insert(map, wrap(n[0], map->width), wrap(n[1], map->height), static_cast<uint32_t>(n[2]),
                         default_block_colour, false);
    }
}

bool map_top(const map_store* map, int32_t x, int32_t y, uint32_t* colour, int32_t* z) {
    if (!map_is_inside(map, x, y, 0))
        return false;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const map_chunk* c = &map->chunks[chunk_index(map, ux, uy)];
    uint32_t key = block_key(ux, uy, 0);
    int32_t i = lower_bound(c->blocks, c->count, key);
    if (i >= c->count || (c->blocks[i].key & ~0xFFu) != key)
        return false;
    if (colour)
        *colour = c->blocks[i].colour;
    if (z)
        *z = static_cast<int32_t>(c->blocks[i].key & 0xFF);
    return true;
}

bool map_stream_open(map_stream* stream, const map_store* map, size_t block_size) {
    map_stream_close(stream);
    if (block_size == 0)
        return false;
    stream->map = map;
    stream->block_size = block_size;
    stream->buffer.assign(2 * block_size, 0);
    stream->buffered = 0;
    stream->cursors.assign(static_cast<size_t>(map->chunks_x) * map->chunks_y, 0);
    stream->next_column = 0;
    stream->done = column_count(map) == 0;
    return true;
}

size_t map_stream_read(map_stream* stream, uint8_t* out) {
    if (!stream->map)
        return 0;
    while (stream->buffered < stream->block_size && !stream->done)
        stream_encode_next(stream);
    size_t n = std::min(stream->buffered, stream->block_size);
    memcpy(out, stream->buffer.data(), n);
    memmove(stream->buffer.data(), stream->buffer.data() + n, stream->buffered - n);
    stream->buffered -= n;
    return n;
}

void map_stream_close(map_stream* stream) {
    stream->map = nullptr;
    stream->block_size = 0;
    stream->buffer.clear();
    stream->buffer.shrink_to_fit();
    stream->buffered = 0;
    stream->cursors.clear();
    stream->cursors.shrink_to_fit();
    stream->next_column = 0;
    stream->done = false;
}

size_t map_write_file(const map_store* map, const char* path, map_write_mode mode) {
    // Only a regular file may be replaced (a device or a folder under the name stays what it
    // is), and a new file needs a free name; the publishing step checks that again, so this
    // only spares writing a whole map for nothing.
    struct stat st;
    if (lstat(path, &st) == 0 && (mode == MAP_WRITE_NEW_ONLY || !S_ISREG(st.st_mode))) {
        errno = EEXIST;
        return 0;
    }
    // Written whole or not at all, so a failed write (a full disk, a file-size limit) leaves
    // no partial map under the real name.
    size_t total = 0;
    const bool ok = file_write_atomic(path, mode == MAP_WRITE_NEW_ONLY ? FILE_PUBLISH_NEW_ONLY : FILE_PUBLISH_REPLACE,
                                      0644, [&](FILE* f) {
                                          map_stream stream;
                                          map_stream_open(&stream, map, file_block_size);
                                          uint8_t block[file_block_size];
                                          bool written = true;
                                          for (size_t n; (n = map_stream_read(&stream, block)) > 0;) {
                                              if (fwrite(block, 1, n, f) != n) {
                                                  written = false;
                                                  break;
                                              }
                                              total += n;
                                          }
                                          map_stream_close(&stream);
                                          return written;
                                      });
    return ok ? total : 0;
}

size_t map_write(const map_store* map, uint8_t* buffer, size_t capacity) {
    std::vector<int32_t> cursors(static_cast<size_t>(map->chunks_x) * map->chunks_y, 0);
    std::vector<uint8_t> column(map->depth ? column_bound(map) : 0);
    size_t total = 0;
    for (uint32_t y = 0; y < map->height; y++) {
        for (uint32_t x = 0; x < map->width; x++) {
            size_t n = column_encode(map, x, y, &cursors[chunk_index(map, x, y)], column.data());
            if (n > capacity - total)
                return 0;
            memcpy(buffer + total, column.data(), n);
            total += n;
        }
    }
    return total;
}

std::vector<uint8_t> map_write_memory(const map_store* map) {
    std::vector<uint8_t> out;
    std::vector<int32_t> cursors(static_cast<size_t>(map->chunks_x) * map->chunks_y, 0);
    if (map->depth == 0)
        return out;
    // Each column is encoded straight into the output, which grows only when fewer than a
    // column's bound of bytes are left: resizing for every column would clear the bound
    // each time, many times the bytes written.
    const size_t bound = column_bound(map);
    out.resize(static_cast<size_t>(column_count(map)) * 16 + bound);
    size_t used = 0;
    for (uint32_t y = 0; y < map->height; y++) {
        for (uint32_t x = 0; x < map->width; x++) {
            if (out.size() - used < bound)
                out.resize(std::max(out.size() * 2, used + bound));
            used += column_encode(map, x, y, &cursors[chunk_index(map, x, y)], out.data() + used);
        }
    }
    out.resize(used);
    return out;
}

bool map_dimensions_from_vxl(const uint8_t* data, size_t length, uint32_t* width, uint32_t* height, uint32_t* depth) {
    size_t columns = 0, p = 0;
    uint32_t levels = 0;
    if (!data)
        return false;
    while (length - p >= 4) {
        size_t q = p;
        uint32_t column_levels = 0;
        bool complete = false;
        while (length - q >= 4) {
            uint32_t n = data[q], s = data[q + 1], e = data[q + 2];
            column_levels = std::max(column_levels, e + 1);
            // A span must move forward, or bad data would keep the walk in place.
            size_t span = n ? 4 * static_cast<size_t>(n) : (e + 2 > s ? 4 * static_cast<size_t>(e + 2 - s) : 0);
            if (span == 0 || span > length - q)
                break;
            q += span;
            if (n == 0) {
                complete = true;
                break;
            }
        }
        if (!complete)
            break;
        columns++;
        levels = std::max(levels, column_levels);
        p = q;
    }
    if (columns == 0)
        return false;
    uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(columns)));
    while (static_cast<size_t>(side + 1) * (side + 1) <= columns)
        side++;
    while (static_cast<size_t>(side) * side > columns)
        side--;
    uint32_t d = 1;
    while (d < levels)
        d *= 2;
    *width = side;
    *height = side;
    *depth = d;
    return true;
}

void map_snapshot_chunk(const map_store* map, chunk_snapshot* snapshot, int32_t x, int32_t y) {
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    if (ux >= map->width || uy >= map->height)
        return;
    size_t words = (static_cast<size_t>(map->width) * map->height * map->depth + 31) / 32;
    const map_chunk* c = &map->chunks[chunk_index(map, ux, uy)];
    snapshot->width = map->width;
    snapshot->height = map->height;
    snapshot->depth = map->depth;
    snapshot->bitmap.assign(map->bitmap, map->bitmap + words);
    snapshot->blocks.assign(c->blocks, c->blocks + c->count);
    snapshot->count = c->count;
    const uint32_t cx = ux / 16, cy = uy / 16;
    int i = 0;
    for (uint32_t dy = 0; dy < 3; dy++) {
        for (uint32_t dx = 0; dx < 3; dx++) {
            if (dx == 1 && dy == 1)
                continue;
            const uint32_t nx = (cx + map->chunks_x + dx - 1) % map->chunks_x;
            const uint32_t ny = (cy + map->chunks_y + dy - 1) % map->chunks_y;
            const map_chunk* n = &map->chunks[static_cast<size_t>(ny) * map->chunks_x + nx];
            snapshot->around[i++].assign(n->blocks, n->blocks + n->count);
        }
    }
}

void map_snapshot_free(chunk_snapshot* snapshot) {
    snapshot->bitmap.clear();
    snapshot->bitmap.shrink_to_fit();
    snapshot->blocks.clear();
    snapshot->blocks.shrink_to_fit();
    for (auto& around : snapshot->around) {
        around.clear();
        around.shrink_to_fit();
    }
    snapshot->count = 0;
    snapshot->width = snapshot->height = snapshot->depth = 0;
}

uint32_t map_snapshot_get(const chunk_snapshot* snapshot, int32_t x, int32_t y, int32_t z) {
    // Out-of-range values would alias other cells' keys.
    if (static_cast<uint32_t>(x) >= snapshot->width || static_cast<uint32_t>(y) >= snapshot->height ||
        static_cast<uint32_t>(z) >= snapshot->depth)
        return 0;
    uint32_t key = block_key(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
    int32_t i = lower_bound(snapshot->blocks.data(), snapshot->count, key);
    if (i < snapshot->count && snapshot->blocks[i].key == key)
        return snapshot->blocks[i].colour & 0xFFFFFF;
    return 0;
}

bool map_snapshot_is_solid(const chunk_snapshot* snapshot, int32_t x, int32_t y, int32_t z) {
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
    if (ux >= snapshot->width || uy >= snapshot->height || uz >= snapshot->depth)
        return true;
    size_t i = uz + static_cast<size_t>(snapshot->depth) * (ux + static_cast<size_t>(uy) * snapshot->width);
    return bit_get(snapshot->bitmap.data(), i);
}
