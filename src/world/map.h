// Voxel map store and VXL codec. Owns the in-memory world: a solid bitmap (one bit per
// cell) and, per 16 x 16 column chunk, a sorted array of colours for the cells that can be
// seen. Reads and writes the VXL column-span format and hands private per-chunk copies to
// the mesh workers.
//
// No locks and no game knowledge: the world layer above serialises every access (queries,
// snapshots and writing under its read lock; changes and map replacement under its write
// lock). Failures are reported by return value; nothing here logs, except the process-ending
// report of an allocation failure.
//
// Coordinates are map coordinates: x in 0..width-1, y in 0..height-1 (horizontal),
// z in 0..depth-1 with 0 the topmost level and depth-1 the bottom level, which is solid in
// every column and cannot be removed. Colours are 0x00RRGGBB as stored in VXL files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The colour of a solid cell without a stored colour, and of hidden cells that get exposed.
constexpr uint32_t default_block_colour = 0x674028;

// Largest dimensions the block key can address.
constexpr uint32_t map_max_width = 4096;
constexpr uint32_t map_max_height = 4096;
constexpr uint32_t map_max_depth = 256;

// Entries are ordered by this key: row y, then column x, then level z from the top down.
constexpr uint32_t block_key(uint32_t x, uint32_t y, uint32_t z) {
    return y << 20 | x << 8 | z;
}

struct coloured_block {
    uint32_t key;
    uint32_t colour;  // as read from the file; the top byte is kept but means nothing
};

// 16 x 16 columns, all levels. The array is always sorted by key and never holds air.
struct map_chunk {
    coloured_block* blocks = nullptr;
    int32_t capacity = 0;  // starts at 512, doubles when full, halves when a quarter used
    int32_t count = 0;
};

struct map_store {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    // ceil(width / 16) x ceil(height / 16), row-major: (y / 16) * chunks_x + x / 16.
    map_chunk* chunks = nullptr;
    uint32_t chunks_x = 0;
    uint32_t chunks_y = 0;
    // Bit z + depth * (x + y * width) lives in word i / 32 at bit i % 32; 1 = solid.
    uint32_t* bitmap = nullptr;

    map_store() = default;
    map_store(const map_store&) = delete;
    map_store& operator=(const map_store&) = delete;
    ~map_store();
};

// What a mesh worker meshes from, without touching the live store: the whole bitmap (so
// neighbours across chunk edges and the wrap can be tested), one chunk's entries and those of
// the chunks around it.
struct chunk_snapshot {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    std::vector<uint32_t> bitmap;
    std::vector<coloured_block> blocks;
    int32_t count = 0;
    // The entries of the eight chunks around it (wrapped), [dz + 1][dx + 1] row-major without
    // the middle: the greedy mesher merges their faces too, to meet them at shared corners.
    std::vector<coloured_block> around[8];
};

// Builds the store with the given dimensions (width and height 1..4096, depth 1..256; other
// dimensions yield false and leave an empty store). With `data`, reads it as VXL: true when
// every column was read; on truncated or inconsistent data false, with the columns before
// the bad one complete and every later column (the bad one included) solid without colours.
// Without data: a flat floor on the bottom level in the default colour. Any previous content
// of the store is freed first. The store is usable (and must be freed) in every case.
bool map_create(map_store* map, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* data, size_t length);
// Whether `data` reads as a whole VXL map of these dimensions (map_create would return true),
// found by walking the columns without building anything.
bool map_vxl_complete(const uint8_t* data, size_t length, uint32_t width, uint32_t height, uint32_t depth);
// Frees everything; the store reads as an empty map until created again.
void map_free(map_store* map);

// z < 0: air; z >= depth: solid; otherwise the cell, with x and y wrapped around the map.
bool map_is_solid(const map_store* map, int32_t x, int32_t y, int32_t z);
// 0 outside the map (no wrap) or for air; the stored colour word (all 32 bits); or the
// default block colour for a solid cell without one.
uint32_t map_get(const map_store* map, int32_t x, int32_t y, int32_t z);
// Whether any of the six neighbours is not solid (with wrap); z < 0 is on the surface.
bool map_on_surface(const map_store* map, int32_t x, int32_t y, int32_t z);
// Makes the cell solid and coloured if visible; neighbours it hides lose their colour.
// Ignored outside the map.
void map_set(map_store* map, int32_t x, int32_t y, int32_t z, uint32_t colour);
// Makes the cell air; hidden neighbours it exposes get the default block colour. Ignored
// outside the map and on the bottom level.
void map_set_air(map_store* map, int32_t x, int32_t y, int32_t z);
bool map_is_inside(const map_store* map, int32_t x, int32_t y, int32_t z);
// The topmost coloured block of the column: its colour and level. False outside the map or
// if the column has no coloured block.
bool map_top(const map_store* map, int32_t x, int32_t y, uint32_t* colour, int32_t* z);

enum map_write_mode {
    MAP_WRITE_REPLACE,   // a file already under the name is replaced (as a whole)
    MAP_WRITE_NEW_ONLY,  // a file already under the name is kept and the write fails
};
// Writes the whole map as VXL (colour top bytes become 0x7F). Returns the bytes written, or
// 0 (with errno set) if the file cannot be created, a write fails, or the name is taken in
// MAP_WRITE_NEW_ONLY. The map goes to a temporary name beside `path` first and gets its name
// only when complete, so a failure leaves neither a partial file nor a damaged old one.
size_t map_write_file(const map_store* map, const char* path, map_write_mode mode = MAP_WRITE_REPLACE);
// Encodes into the caller's buffer. Returns the total size, or 0 (and writes nothing past
// `capacity`) if it does not fit.
size_t map_write(const map_store* map, uint8_t* buffer, size_t capacity);
// The same encoding into memory.
std::vector<uint8_t> map_write_memory(const map_store* map);

// Incremental encoder: each read yields up to `block_size` bytes of the VXL encoding, whole
// columns at a time internally; 0 once everything has been handed out. The store must not
// change while a stream is open.
struct map_stream {
    const map_store* map = nullptr;
    size_t block_size = 0;
    std::vector<uint8_t> buffer;
    size_t buffered = 0;
    std::vector<int32_t> cursors;  // per chunk: next unconsumed entry
    uint32_t next_column = 0;      // packed like a block key without level: y << 12 | x
    bool done = false;
};
// False for a block size of 0.
bool map_stream_open(map_stream* stream, const map_store* map, size_t block_size);
// Copies up to block_size bytes into `out` (which must hold block_size bytes).
size_t map_stream_read(map_stream* stream, uint8_t* out);
void map_stream_close(map_stream* stream);

// Guesses the dimensions of VXL data: a square of floor(sqrt(columns)) and the smallest power
// of two holding every level seen. False if not even one column is complete.
bool map_dimensions_from_vxl(const uint8_t* data, size_t length, uint32_t* width, uint32_t* height, uint32_t* depth);

// Copies the chunk holding column (x, y) and the whole bitmap into `snapshot`, reusing its
// memory. Ignored unless x < width and y < height (compared unsigned).
void map_snapshot_chunk(const map_store* map, chunk_snapshot* snapshot, int32_t x, int32_t y);
void map_snapshot_free(chunk_snapshot* snapshot);
// Low 24 bits of the cell's stored colour, or 0 (also for hidden solid cells and outside).
uint32_t map_snapshot_get(const chunk_snapshot* snapshot, int32_t x, int32_t y, int32_t z);
// Everything outside the snapshot's map (above the top too) is solid; no wrap.
bool map_snapshot_is_solid(const chunk_snapshot* snapshot, int32_t x, int32_t y, int32_t z);
