// World: the map store and everything the game asks of it or does to it.
//
// Owns the client's map (512 x 512 x 64) and its readers-writer lock, the conversion
// between world coordinates (y up) and map coordinates (z down) and between the two colour
// byte orders, the block changes announced by the server (set, build, destroy, dig, blast,
// lines), the dirty chunk set that tells the mesh workers what to rebuild, the block-damage
// table, the collapse request queue that feeds the collapse worker, and the geometric
// queries: solidity, box overlap, terrain shadow, ray casts, block hits and block lines.
//
// Threads: every query takes the map lock for reading around its own store accesses and every
// change takes it for writing around one store change; no lock is held across a whole
// action. The dirty set has its own mutex, taken only after the map lock is released, and the
// collapse request queue is pushed only without the map lock held. The block-damage table
// belongs to the main thread.
//
// Sounds and particles that block actions cause are the callers' business: the actions
// return what the caller needs (the colour of a removed block, whether a build made a new
// block).
#pragma once
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "base/hashmap.h"
#include "base/queue.h"
#include "world/coords.h"
#include "world/map.h"

constexpr int world_size_x = coords_size_x;
constexpr int world_size_z = coords_size_z;
constexpr int world_height = coords_height;
constexpr int world_chunk_columns = 16;  // a chunk covers 16 x 16 columns
constexpr int world_chunks_x = world_size_x / world_chunk_columns;
constexpr int world_chunks_z = world_size_z / world_chunk_columns;

// A cell. Whether it is in world coordinates (x, z horizontal, y up) or in map coordinates
// (x, y horizontal, z down) is said by each function taking one.
struct world_cell {
    int32_t x, y, z;
    auto operator<=>(const world_cell&) const = default;  // so cells can be sorted and compared
};

// ---- Conversions ----------------------------------------------------------------------

// Map cell (x, y, z) <-> world cell (x, 63 - z, y).
world_cell world_cell_from_map(world_cell map_cell);
world_cell world_cell_to_map(world_cell world_cell);
// Directions: map (x, y, z) -> world (x, -z, y), and back.
void world_vector_from_map(const float map[3], float world[3]);
void world_vector_to_map(const float world[3], float map[3]);
// Store order 0x00RRGGBB <-> game order 0x00BBGGRR; the top byte is dropped.
uint32_t world_colour_to_game(uint32_t store_colour);
uint32_t world_colour_to_store(uint32_t game_colour);
bool world_is_inside(int32_t x, int32_t y, int32_t z);      // world coordinates
bool world_map_is_inside(int32_t x, int32_t y, int32_t z);  // map coordinates
// The packed key of a world cell used by the block-damage table and the collapse search:
// y (height) in bits 0-7, x in bits 8-19, z in bits 20-31.
constexpr uint32_t world_block_key(int32_t x, int32_t y, int32_t z) {
    return static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(z) << 20 | static_cast<uint32_t>(y);
}
constexpr world_cell world_block_key_cell(uint32_t key) {
    return {static_cast<int32_t>(key >> 8 & 0xFFF), static_cast<int32_t>(key & 0xFF), static_cast<int32_t>(key >> 20)};
}

struct world_damage {
    int32_t damage;               // 0..100
    double last_hit;              // seconds
    double last_destroy_request;  // seconds; new entries start at the lowest finite float
};

// A map with what changes it: the store behind its lock, the generation of the map, the
// collapse requests its block changes queue and the block damage. The client's world is one
// (world_shared), the one the chunks mesh; a server keeps one of its own and hands it to the
// functions below that take a world_store, which work alike on any.
struct world_store {
    map_store map;
    mutable std::shared_mutex lock;
    hashmap<uint32_t, world_damage> damage;
    queue<world_cell> collapse_requests;
    // Changed only under the write lock, so readers holding the lock see it fixed.
    std::atomic<uint32_t> generation{1};
    bool meshed = false;  // block changes mark the chunks that show them (the client's world)
    // The columns a block change touched since the map was made (a bit per map column, the
    // changed column and its four neighbours, whose visible faces it may change): what a
    // demo keyframe stores instead of the whole map. Written under the write lock.
    std::vector<uint64_t> touched;
    // The same since the last world_take_recent_columns: what changed between two keyframes.
    std::vector<uint64_t> recent;
};
// The client's world, behind the functions that take no store.
world_store& world_shared();
// A store afresh: the flat map, a new generation, no damage, no collapse requests.
void world_store_init(world_store& w);

// ---- The map store and its lock -------------------------------------------------------

// Start-up: the flat map, the lock, the dirty set, the damage table and the collapse
// request queue. Calling it again starts everything afresh (tests do).
void world_init();
// The store itself, for code that holds the map lock (e.g. the mesher's snapshot).
map_store& world_map();
std::shared_mutex& world_map_lock();
// Replaces the whole map with VXL data (none: the flat floor), map_free and map_create in one
// hold of the write lock, which also starts a new map generation. The pending collapse
// requests belong to the old map: they are dropped, and a generation mark is queued in their
// place. The result is map_create's; the map is usable either way. The caller queues every
// chunk for rebuild afterwards.
bool world_map_replace(const uint8_t* vxl, size_t length);
bool world_map_replace(world_store& w, const uint8_t* vxl, size_t length);
// The generation of the map now: it changes with every replacement (and world_init). Work
// that read the map, such as a collapse search, is void once the generation it started in has
// passed. Read under the map lock, it cannot change while the lock is held.
uint32_t world_map_generation();
// The columns touched since the map was made (world_store::touched), as map x + 512 * map y
// in ascending order. The caller holds the map lock.
void world_touched_columns(const world_store& w, std::vector<uint32_t>& out);
// The columns touched since the last call (or since the map was made), in the same form, and
// forgets them. Takes the write lock itself.
void world_take_recent_columns(world_store& w, std::vector<uint32_t>& out);
// A mesh worker's private copy of the chunk holding map column (x, y), under the read lock.
void world_snapshot_chunk(chunk_snapshot* snapshot, int32_t x, int32_t y);
// Writes the map as a new VXL file under the read lock; the bytes written, 0 on failure
// (errno says why), which includes a name that is already taken: nothing is replaced.
size_t world_write_map(const char* path);

// ---- Queries (world coordinates unless said otherwise) -------------------------------

// Wraps horizontally; above the top is air, below the bottom is solid.
bool world_is_solid(int32_t x, int32_t y, int32_t z);
bool world_is_solid(const world_store& w, int32_t x, int32_t y, int32_t z);
// Game-order colour; air (and anything outside the map) is 0, a hidden block the default.
uint32_t world_get_colour(int32_t x, int32_t y, int32_t z);
uint32_t world_get_colour(const world_store& w, int32_t x, int32_t y, int32_t z);
// Solidity in map coordinates for grenades and debris: x and y wrapped once, z < 0 air,
// z = 63 answered like z = 62, z > 63 solid.
bool world_clip_solid(int32_t x, int32_t y, int32_t z);
bool world_clip_solid(const world_store& w, int32_t x, int32_t y, int32_t z);
// Whether some solid cell overlaps the box [min, max] (world coordinates).
bool world_box_solid(const float min[3], const float max[3]);
// Terrain shadow in 37/127..1 from the nine cells diagonally up and towards smaller z.
float world_sun_shade(int32_t x, int32_t y, int32_t z);
// The grey level a voxel model standing in this cell is lit with: half the terrain shadow,
// or 0.5 for a cell with a negative coordinate. The GL side sets the first light's ambient and
// diffuse colours to (s, s, s, 1).
float world_model_light(int32_t x, int32_t y, int32_t z);

enum world_ray_mode {
    world_ray_hit,    // the first solid cell
    world_ray_place,  // the empty cell in front of the first solid face entered from air
};
struct world_ray_result {
    world_cell cell;      // world coordinates: the solid cell (hit) or the empty one (place)
    world_cell previous;  // hit: the cell visited just before; place: the solid cell behind
};
// Walks the cells from origin to origin + 128 * direction. The result lives in one record per
// thread that the next call overwrites; null when nothing is found, the ray leaves the map
// or its input is not finite.
const world_ray_result* world_ray_cast(world_ray_mode mode, const float origin[3], const float direction[3]);
const world_ray_result* world_ray_cast(const world_store& w, world_ray_mode mode, const float origin[3],
                                       const float direction[3]);

struct world_block_hit {
    bool hit = false;
    world_cell block{};  // world coordinates
    world_cell previous{};
    float distance = 0;  // from the origin to where the ray enters the block, world units
};
// The first solid block along the ray within `range` of the origin, with the exact distance
// to where the ray enters its cube.
world_block_hit world_ray_block_hit(const float origin[3], const float direction[3], float range);
world_block_hit world_ray_block_hit(const world_store& w, const float origin[3], const float direction[3], float range);

constexpr int block_line_max = 64;
// The cells of an integer 3-D line between two map cells, start and end included, at most
// 64; stops early where the line would leave the map. `out` (room for 64 cells) may be null
// to only count.
int block_line(world_cell start, world_cell end, world_cell* out);

// ---- Block changes ---------------------------------------------------------------------

// Sets a world cell to a game-order colour, or to air with no colour, under the write lock,
// then marks its chunks dirty. Cells outside the map change nothing.
void world_set_block(int32_t x, int32_t y, int32_t z, std::optional<uint32_t> colour);
void world_set_block(world_store& w, int32_t x, int32_t y, int32_t z, std::optional<uint32_t> colour);
// A build action at a map cell with the player's colour. True when the cell was air before
// and is a block now: only then does the caller play the build sound.
bool world_build_block(int32_t x, int32_t y, int32_t z, uint32_t colour);
bool world_build_block(world_store& w, int32_t x, int32_t y, int32_t z, uint32_t colour);
// A destroy action at a map cell. Returns the block's game-order colour (0 for air) for the
// caller's particles. The bottom level is never removed.
uint32_t world_destroy_block(int32_t x, int32_t y, int32_t z);
uint32_t world_destroy_block(world_store& w, int32_t x, int32_t y, int32_t z);
// A dig action at a map cell: the cells at world heights h - 1, h, h + 1 above the ground
// levels. Returns the middle cell's colour as it was, for the caller's particles.
uint32_t world_dig_blocks(int32_t x, int32_t y, int32_t z);
uint32_t world_dig_blocks(world_store& w, int32_t x, int32_t y, int32_t z);
// A grenade blast at a map cell: the 3 x 3 x 3 cells around it above the ground levels.
void world_blast_blocks(int32_t x, int32_t y, int32_t z);
void world_blast_blocks(world_store& w, int32_t x, int32_t y, int32_t z);
// A line of blocks between two map cells, placed into the air cells of the line. The caller
// plays the build sound at the midpoint.
void world_place_line(world_cell start, world_cell end, uint32_t colour);
void world_place_line(world_store& w, world_cell start, world_cell end, uint32_t colour);
// Queues the solid face-neighbours of a removed world cell for a support test, leaving out
// the ground levels and everything outside the map.
void collapse_queue_neighbours(int32_t x, int32_t y, int32_t z);
void collapse_queue_neighbours(world_store& w, int32_t x, int32_t y, int32_t z);

// Cells (world coordinates) whose support the collapse worker must test, and generation marks:
// every cell after a mark was queued against the map of that mark's generation. The collapse
// worker must not be running across world_init.
queue<world_cell>& world_collapse_requests();
// True when a queue entry is a generation mark; `generation` then gets its generation.
bool world_collapse_mark(const world_cell& entry, uint32_t* generation);
// Removes a world cell like world_set_block with "none", but only while the map is still of
// `generation` (tested under the write lock). False, and nothing changed, once it was replaced.
bool world_remove_block_of(uint32_t generation, int32_t x, int32_t y, int32_t z);
bool world_remove_block_of(world_store& w, uint32_t generation, int32_t x, int32_t y, int32_t z);
// Solidity of a world cell for a caller that holds the map lock for reading (many tests in one
// hold); the rules of world_is_solid.
bool world_map_is_solid(const map_store& map, int32_t x, int32_t y, int32_t z);

// ---- Dirty chunk set ---------------------------------------------------------------------

struct world_chunk_job {
    int32_t chunk_x;
    int32_t chunk_z;
};
// The meshing settings decide which chunks show a cell: with ambient occlusion the diagonal
// neighbours of a block matter, with greedy meshing every chunk around it. The chunk module
// keeps these in step with `settings` every frame (chunk_flush_dirty).
void world_set_ambient_occlusion(bool on);
void world_set_greedy_meshing(bool on);
// Marks chunk (chunk_x, chunk_z) for rebuild; ignored outside the grid.
void world_mark_chunk(int32_t chunk_x, int32_t chunk_z);
// Hands every dirty chunk to `push` (in bucket order) under the set's mutex and empties the
// set. `push` must not take the map lock.
template <typename F>
void world_dirty_flush(F&& push);
// The chunks dirty right now, without emptying the set.
std::vector<world_chunk_job> world_dirty_list();

// ---- Block-damage table (main thread only) -------------------------------------------

// Adds `amount` to the cell's damage (capped at 100) and stamps it with `now`; a cell
// without an entry gets one. Returns the entry (null for a cell outside the map).
world_damage* world_damage_block(int32_t x, int32_t y, int32_t z, int32_t amount, double now);
world_damage* world_damage_get(int32_t x, int32_t y, int32_t z);
hashmap<uint32_t, world_damage>& world_damage_table();
// Forgets entries hit more than 10 s before `now` and those whose block is no longer solid;
// calls `visit(cell, entry)` for every entry that stays (the overlay draws those).
template <typename F>
void world_damage_sweep(double now, F&& visit);

// ---- Template bodies -------------------------------------------------------------------

namespace world_detail {
struct dirty_set {
    std::mutex mutex;
    hashmap<uint32_t, world_chunk_job> chunks;  // key: chunk x + 32 * chunk z
};
dirty_set& dirty();
}  // namespace world_detail

template <typename F>
void world_dirty_flush(F&& push) {
    auto& set = world_detail::dirty();
    std::lock_guard lock(set.mutex);
    for (uint32_t b = 0; b < set.chunks.bucket_count; b++)
        for (auto* n = set.chunks.buckets[b]; n; n = n->next)
            push(static_cast<const world_chunk_job&>(*n->value));
    hashmap_clear(set.chunks);
    hashmap_rehash(set.chunks, 0);
}

template <typename F>
void world_damage_sweep(double now, F&& visit) {
    hashmap_iterate(world_damage_table(), [&](uint32_t key, world_damage& entry) {
        world_cell cell = world_block_key_cell(key);
        if (now - entry.last_hit > 10.0f || !world_is_solid(cell.x, cell.y, cell.z))
            return true;
        visit(static_cast<const world_cell&>(cell), static_cast<const world_damage&>(entry));
        return false;
    });
}
