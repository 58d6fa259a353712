// World: the shared map store behind its lock, block changes, dirty chunks, block damage and
// the geometric queries. See world.h for the threading rules.
#include "world/world.h"

#include "world/mesher.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace {

struct world_state {
    world_store store;  // the client's world, the one the chunks mesh
    std::atomic<bool> ambient_occlusion{false};
    std::atomic<bool> greedy_meshing{false};
};

// A generation mark in the collapse request queue: a cell no search ever takes (x and z
// far outside the map) carrying the generation in y.
constexpr int32_t mark_coordinate = INT32_MIN;

// Never destroyed: worker threads that are never stopped still use the map and its queues
// while the process exits.
world_state& state() {
    static world_state* s = [] {
        auto* created = new world_state;
        created->store.meshed = true;
        return created;
    }();
    return *s;
}

constexpr int top_level = coords_top;

// Map z of a world height that is known to lie in 0..63.
int32_t map_z(int32_t y) {
    return coords_flip_height(y);
}

// Beyond this distance from the map a float no longer holds whole cells exactly, and
// converting it to an integer could overflow: such cells are treated as far away.
constexpr double far_away = 1 << 24;

int32_t clamped_floor(double v) {
    return static_cast<int32_t>(std::clamp(std::floor(v), -far_away, far_away));
}

// Marks a set of chunks in one hold of the dirty set's mutex.
void mark_chunks(const world_chunk_job* jobs, int n) {
    auto& set = world_detail::dirty();
    std::lock_guard lock(set.mutex);
    for (int i = 0; i < n; i++) {
        const world_chunk_job& job = jobs[i];
        if (job.chunk_x < 0 || job.chunk_x >= world_chunks_x || job.chunk_z < 0 || job.chunk_z >= world_chunks_z)
            continue;
        hashmap_put(set.chunks, static_cast<uint32_t>(job.chunk_x + world_chunks_x * job.chunk_z), job);
    }
}

// The chunks whose meshes show something of the world cell (x, y, z) and must be rebuilt when
// it changes. A mesh reads more than its own columns: the faces of its blocks look at the
// four neighbouring columns, ambient occlusion at the diagonal ones too, and the terrain
// shadow of a block looks nine rows towards smaller z and as many levels up, so a cell shades
// the blocks below it in the nine rows towards larger z. The greedy mesher also matches the
// corners of its merged faces with those of all eight neighbouring chunks. Columns wrap at the
// map edges, because meshes look across the horizontal wrap.
void mark_cell_chunks(int32_t x, int32_t y, int32_t z) {
    world_state& s = state();
    const bool ambient_occlusion = s.ambient_occlusion.load(std::memory_order_relaxed);
    const bool greedy = s.greedy_meshing.load(std::memory_order_relaxed);
    world_chunk_job jobs[world_chunks_x * 2];
    int n = 0;
    auto add_column = [&](int32_t cx, int32_t cz) {
        const world_chunk_job job{(cx + world_size_x) % world_size_x / world_chunk_columns,
                                  (cz + world_size_z) % world_size_z / world_chunk_columns};
        for (int i = 0; i < n; i++)
            if (jobs[i].chunk_x == job.chunk_x && jobs[i].chunk_z == job.chunk_z)
                return;
        jobs[n++] = job;
    };
    add_column(x, z);
    if (greedy) {
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++)
                add_column(x + dx * world_chunk_columns, z + dz * world_chunk_columns);
    } else {
        for (int dz = -1; dz <= 1; dz++)
            for (int dx = -1; dx <= 1; dx++)
                if ((dx == 0 || dz == 0) || ambient_occlusion)
                    add_column(x + dx, z + dz);
        // Only blocks down to height 0 are shaded: a cell at height y reaches y rows.
        const int32_t reach = std::min(mesher_shadow_reach, y);
        for (int32_t k = 1; k <= reach; k++)
            add_column(x, z + k);
    }
    mark_chunks(jobs, n);
}

constexpr size_t touched_words = size_t{world_size_x} * world_size_z / 64;

// Under the write lock: the changed column (world x, z) and the four around it (wrapped).
void touch_column(world_store& w, int32_t x, int32_t z) {
    if (w.touched.size() != touched_words)
        w.touched.assign(touched_words, 0);
    if (w.recent.size() != touched_words)
        w.recent.assign(touched_words, 0);
    const int32_t around[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : around) {
        const uint32_t cx = static_cast<uint32_t>((x + d[0] + world_size_x) % world_size_x);
        const uint32_t cz = static_cast<uint32_t>((z + d[1] + world_size_z) % world_size_z);
        const uint32_t bit = cx + cz * world_size_x;
        w.touched[bit / 64] |= uint64_t{1} << (bit % 64);
        w.recent[bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

void remove_world_cell(world_store& w, int32_t x, int32_t y, int32_t z) {
    world_set_block(w, x, y, z, std::nullopt);
}

}  // namespace

world_store& world_shared() {
    return state().store;
}

world_detail::dirty_set& world_detail::dirty() {
    static dirty_set* set = new dirty_set;  // never destroyed, like the map
    return *set;
}

// ---- Conversions ----------------------------------------------------------------------

world_cell world_cell_from_map(world_cell m) {
    const int32_t in[3] = {m.x, m.y, m.z};
    int32_t out[3];
    coords_cell_to_world(in, out);
    return {out[0], out[1], out[2]};
}

world_cell world_cell_to_map(world_cell w) {
    const int32_t in[3] = {w.x, w.y, w.z};
    int32_t out[3];
    coords_cell_to_map(in, out);
    return {out[0], out[1], out[2]};
}

void world_vector_from_map(const float map[3], float world[3]) {
    coords_vector_to_world(map, world);
}

void world_vector_to_map(const float world[3], float map[3]) {
    coords_vector_to_map(world, map);
}

uint32_t world_colour_to_game(uint32_t c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

uint32_t world_colour_to_store(uint32_t c) {
    return world_colour_to_game(c);  // the same byte swap both ways
}

bool world_is_inside(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < world_size_x && y >= 0 && y < world_height && z >= 0 && z < world_size_z;
}

bool world_map_is_inside(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < world_size_x && y >= 0 && y < world_size_z && z >= 0 && z < world_height;
}

// ---- The map store and its lock -------------------------------------------------------

void world_store_init(world_store& s) {
    {
        std::unique_lock lock(s.lock);
        map_free(&s.map);
        map_create(&s.map, world_size_x, world_size_z, world_height, nullptr, 0);
        s.generation++;
        s.touched.clear();
        s.recent.clear();
    }
    if (s.damage.bucket_count == 0) {
        hashmap_init(s.damage, 16);
        hashmap_use_int_hash(s.damage);
    } else {
        hashmap_clear(s.damage);
        hashmap_rehash(s.damage, 16);
    }
    queue_init(s.collapse_requests, 16);
}

void world_init() {
    world_store_init(state().store);
    state().ambient_occlusion = false;
    state().greedy_meshing = false;
    auto& set = world_detail::dirty();
    std::lock_guard lock(set.mutex);
    if (set.chunks.bucket_count == 0) {
        hashmap_init(set.chunks, 64);
        hashmap_use_int_hash(set.chunks);
    } else {
        hashmap_clear(set.chunks);
        hashmap_rehash(set.chunks, 64);
    }
}

map_store& world_map() {
    return state().store.map;
}

std::shared_mutex& world_map_lock() {
    return state().store.lock;
}

bool world_map_replace(const uint8_t* vxl, size_t length) {
    return world_map_replace(state().store, vxl, length);
}

bool world_map_replace(world_store& s, const uint8_t* vxl, size_t length) {
    bool created;
    uint32_t generation;
    {
        std::unique_lock lock(s.lock);
        map_free(&s.map);
        created = map_create(&s.map, world_size_x, world_size_z, world_height, vxl, vxl ? length : 0);
        generation = ++s.generation;
        s.touched.clear();
        s.recent.clear();
    }
    // Only the main thread queues requests, and it is here: none of the old map can arrive
    // after the mark. One the worker took before is dropped by its generation.
    queue_drain(s.collapse_requests, [](const world_cell&) {});
    queue_push(s.collapse_requests, world_cell{mark_coordinate, static_cast<int32_t>(generation), mark_coordinate});
    return created;
}

uint32_t world_map_generation() {
    return state().store.generation.load();
}

void world_touched_columns(const world_store& w, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < w.touched.size(); i++)
        for (uint64_t bits = w.touched[i]; bits; bits &= bits - 1)
            out.push_back(static_cast<uint32_t>(i * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
}

void world_take_recent_columns(world_store& w, std::vector<uint32_t>& out) {
    out.clear();
    std::unique_lock lock(w.lock);
    for (size_t i = 0; i < w.recent.size(); i++) {
        for (uint64_t bits = w.recent[i]; bits; bits &= bits - 1)
            out.push_back(static_cast<uint32_t>(i * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
        w.recent[i] = 0;
    }
}

void world_snapshot_chunk(chunk_snapshot* snapshot, int32_t x, int32_t y) {
    std::shared_lock lock(state().store.lock);
    map_snapshot_chunk(&state().store.map, snapshot, x, y);
}

size_t world_write_map(const char* path) {
    std::shared_lock lock(state().store.lock);
    return map_write_file(&state().store.map, path, MAP_WRITE_NEW_ONLY);
}

// ---- Queries ----------------------------------------------------------------------------

bool world_is_solid(const world_store& w, int32_t x, int32_t y, int32_t z) {
    std::shared_lock lock(w.lock);
    return world_map_is_solid(w.map, x, y, z);
}

bool world_map_is_solid(const map_store& map, int32_t x, int32_t y, int32_t z) {
    if (y < 0)
        return true;
    if (y > top_level)
        return false;
    return map_is_solid(&map, x, z, map_z(y));
}

uint32_t world_get_colour(const world_store& w, int32_t x, int32_t y, int32_t z) {
    if (y < 0 || y > top_level)
        return 0;
    uint32_t colour;
    {
        std::shared_lock lock(w.lock);
        colour = map_get(&w.map, x, z, map_z(y));
    }
    return world_colour_to_game(colour);
}

bool world_clip_solid(const world_store& w, int32_t x, int32_t y, int32_t z) {
    if (x < 0)
        x += world_size_x;
    else if (x >= world_size_x)
        x -= world_size_x;
    if (y < 0)
        y += world_size_z;
    else if (y >= world_size_z)
        y -= world_size_z;
    if (z < 0)
        return false;
    if (z > top_level)
        return true;
    if (z == top_level)
        z = top_level - 1;
    std::shared_lock lock(w.lock);
    return map_is_solid(&w.map, x, y, z);
}

bool world_box_solid(const float min[3], const float max[3]) {
    std::shared_lock lock(state().store.lock);
    const map_store* map = &state().store.map;
    return coords_box_touches(min, max, [&](int x, int z, int y) { return map_is_solid(map, x, z, map_z(y)); });
}

float world_sun_shade(int32_t x, int32_t y, int32_t z) {
    if (y > top_level)
        return 1.0f;  // the scan looks only higher up: all air
    // Below -9 every cell of the scan is below the bottom, i.e. solid; the clamp keeps the
    // map z of absurd heights from overflowing without changing the answer.
    const int32_t mz = map_z(std::max(y, -mesher_shadow_reach - 1));
    // The store wraps columns modulo 512 on the unsigned value; wrapping the row first gives
    // the same cells and keeps the scan's row arithmetic small.
    const int32_t row = static_cast<int32_t>(static_cast<uint32_t>(z) % world_size_z);
    std::shared_lock lock(state().store.lock);
    const map_store* map = &state().store.map;
    const int32_t level = mesher_shadow_level(
        x, row, mz, [&](int32_t sx, int32_t sy, int32_t sz) { return map_is_solid(map, sx, sy, sz); });
    return static_cast<float>(level) / 127.0f;
}

float world_model_light(int32_t x, int32_t y, int32_t z) {
    if (x < 0 || y < 0 || z < 0)
        return 0.5f;
    return world_sun_shade(x, y, z) * 0.5f;
}

const world_ray_result* world_ray_cast(const world_store& w, world_ray_mode mode, const float origin[3],
                                       const float direction[3]) {
    thread_local world_ray_result result;
    double o[3], e[3], len[3], err[3], inc[3];
    int32_t k[3], f[3], step[3];
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(origin[a]) || !std::isfinite(direction[a]) || std::fabs(origin[a]) > far_away)
            return nullptr;
        o[a] = origin[a];
        e[a] = o[a] + 128.0 * direction[a];
        k[a] = clamped_floor(o[a]);
        f[a] = clamped_floor(e[a]);
        step[a] = k[a] < f[a] ? 1 : (k[a] > f[a] ? -1 : 0);
        len[a] = e[a] == o[a] ? 1.0 : e[a] - o[a];
    }
    // Distances to the next cell boundary per axis, all scaled by the same product of the
    // lengths so the comparison needs no division.
    err[0] = (k[0] + (step[0] > 0) - o[0]) * len[1] * len[2];
    err[1] = (k[1] + (step[1] > 0) - o[1]) * len[0] * len[2];
    err[2] = (k[2] + (step[2] > 0) - o[2]) * len[0] * len[1];
    inc[0] = len[1] * len[2];
    inc[1] = len[0] * len[2];
    inc[2] = len[0] * len[1];

    auto outside = [](const int32_t c[3]) {
        return c[0] < 0 || c[0] >= world_size_x || c[1] < 0 || c[2] < 0 || c[2] >= world_size_z;
    };
    if (outside(k))
        return nullptr;
    int32_t p[3] = {k[0], k[1], k[2]};
    // The start cell is its own previous cell: from inside a block the place ray first has to
    // leave the solid region.
    bool previous_solid = true;
    for (;;) {
        const bool solid = world_is_solid(w, k[0], k[1], k[2]);
        if (solid && (mode == world_ray_hit || !previous_solid)) {
            const world_cell cell{k[0], k[1], k[2]}, before{p[0], p[1], p[2]};
            if (mode == world_ray_hit)
                result = {cell, before};
            else
                result = {before, cell};
            return &result;
        }
        if (k[0] == f[0] && k[1] == f[1] && k[2] == f[2])
            return nullptr;
        // Above the top everything is air: a ray that no longer goes down finds nothing. This
        // also ends a walk that rounding let pass its end cell upwards.
        if (k[1] > top_level && step[1] >= 0)
            return nullptr;
        const double ex = std::round(std::fabs(err[0]));
        const double ey = std::round(std::fabs(err[1]));
        const double ez = std::round(std::fabs(err[2]));
        int axis;
        if (step[0] != 0 && (step[1] == 0 || ex < ey) && (step[2] == 0 || ex < ez))
            axis = 0;
        else if (step[1] != 0 && (step[2] == 0 || ey < ez))
            axis = 1;
        else
            axis = 2;
        p[0] = k[0];
        p[1] = k[1];
        p[2] = k[2];
        previous_solid = solid;
        k[axis] += step[axis];
        err[axis] += step[axis] * inc[axis];
        if (outside(k))
            return nullptr;
    }
}

world_block_hit world_ray_block_hit(const world_store& w, const float origin[3], const float direction[3], float range) {
    world_block_hit hit;
    const world_ray_result* ray = world_ray_cast(w, world_ray_hit, origin, direction);
    if (!ray)
        return hit;
    const int32_t b[3] = {ray->cell.x, ray->cell.y, ray->cell.z};
    float corner_distance = 0;
    for (int a = 0; a < 3; a++)
        corner_distance += (b[a] - origin[a]) * (b[a] - origin[a]);
    if (!(corner_distance <= range * range))
        return hit;

    // Slab test against the unit cube. A ray parallel to an axis lies inside that slab (the
    // ray cast found the cube on its way), so that axis does not limit the interval.
    float t0[3], t1[3];
    for (int a = 0; a < 3; a++) {
        if (direction[a] == 0) {
            t0[a] = -INFINITY;
            t1[a] = INFINITY;
        } else {
            t0[a] = (b[a] - origin[a]) / direction[a];
            t1[a] = (b[a] + 1 - origin[a]) / direction[a];
        }
    }
    float tmin = std::min(t0[0], t1[0]);
    float tmax = std::max(t0[0], t1[0]);
    for (int a = 1; a < 3; a++) {
        tmin = std::max(tmin, std::min(std::min(t0[a], t1[a]), tmax));
        tmax = std::min(tmax, std::max(std::max(t0[a], t1[a]), tmin));
    }
    tmin = std::max(tmin, 0.0f);
    if (tmin < tmax) {
        hit.hit = true;
        hit.block = ray->cell;
        hit.previous = ray->previous;
        hit.distance =
            tmin * std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    }
    return hit;
}

int block_line(world_cell start, world_cell end, world_cell* out) {
    // 64-bit throughout, so that cells far outside the map (bad input) cannot overflow.
    const int64_t from[3] = {start.x, start.y, start.z};
    const int64_t to[3] = {end.x, end.y, end.z};
    const int64_t limit[3] = {world_size_x, world_size_z, world_height};
    int64_t delta[3], inc[3], err[3], dir[3], cur[3];
    for (int a = 0; a < 3; a++) {
        delta[a] = to[a] - from[a];
        dir[a] = delta[a] >= 0 ? 1 : -1;
        cur[a] = from[a];
    }
    const int64_t ax = std::llabs(delta[0]), ay = std::llabs(delta[1]), az = std::llabs(delta[2]);
    const int main = (ax >= ay && ax >= az) ? 0 : (ay < az ? 2 : 1);
    const int64_t scaled = delta[main] * 1024;
    for (int a = 0; a < 3; a++) {
        int64_t half;
        if (a == main) {
            inc[a] = 1024;
            half = 512;
        } else if (delta[a] != 0) {
            inc[a] = std::llabs(scaled / delta[a]);
            half = inc[a] / 2;
        } else {
            inc[a] = 0x1FFFFF;
            half = 0xFFFFF;
        }
        err[a] = delta[a] < 0 ? half : inc[a] - half;
    }

    int count = 0;
    for (;;) {
        if (out)
            out[count] = {static_cast<int32_t>(cur[0]), static_cast<int32_t>(cur[1]), static_cast<int32_t>(cur[2])};
        count++;
        if (count == block_line_max)
            break;
        if (cur[0] == to[0] && cur[1] == to[1] && cur[2] == to[2])
            break;
        int axis;
        if (std::min(err[1], err[0]) >= err[2])
            axis = 2;
        else if (err[0] < err[1])
            axis = 0;
        else
            axis = 1;
        cur[axis] += dir[axis];
        err[axis] += inc[axis];
        if (cur[axis] < 0 || cur[axis] >= limit[axis])
            break;
    }
    return count;
}

// ---- Block changes -----------------------------------------------------------------------

void world_set_block(world_store& w, int32_t x, int32_t y, int32_t z, std::optional<uint32_t> colour) {
    if (!world_is_inside(x, y, z))
        return;
    {
        std::unique_lock lock(w.lock);
        if (colour)
            map_set(&w.map, x, z, map_z(y), world_colour_to_store(*colour));
        else
            map_set_air(&w.map, x, z, map_z(y));
        touch_column(w, x, z);
    }
    if (w.meshed)
        mark_cell_chunks(x, y, z);
}

bool world_remove_block_of(world_store& w, uint32_t generation, int32_t x, int32_t y, int32_t z) {
    if (!world_is_inside(x, y, z))
        return w.generation.load() == generation;
    {
        std::unique_lock lock(w.lock);
        if (w.generation.load() != generation)
            return false;
        map_set_air(&w.map, x, z, map_z(y));
        touch_column(w, x, z);
    }
    if (w.meshed)
        mark_cell_chunks(x, y, z);
    return true;
}

bool world_build_block(world_store& w, int32_t x, int32_t y, int32_t z, uint32_t colour) {
    if (!world_map_is_inside(x, y, z))
        return false;
    const world_cell cell = world_cell_from_map({x, y, z});
    const bool was_solid = world_is_solid(w, cell.x, cell.y, cell.z);
    world_set_block(w, cell.x, cell.y, cell.z, colour);
    return !was_solid;
}

uint32_t world_destroy_block(world_store& w, int32_t x, int32_t y, int32_t z) {
    if (z >= top_level || !world_map_is_inside(x, y, z))
        return 0;
    const world_cell cell = world_cell_from_map({x, y, z});
    const uint32_t colour = world_get_colour(w, cell.x, cell.y, cell.z);
    remove_world_cell(w, cell.x, cell.y, cell.z);
    collapse_queue_neighbours(w, cell.x, cell.y, cell.z);
    return colour;
}

uint32_t world_dig_blocks(world_store& w, int32_t x, int32_t y, int32_t z) {
    // Only a map z of -2..64 puts one of the three heights inside 0..63.
    if (x < 0 || x >= world_size_x || y < 0 || y >= world_size_z || z < -2 || z > world_height)
        return 0;
    const int32_t h = coords_flip_height(z);
    const uint32_t colour = world_get_colour(w, x, h, y);
    for (int32_t height = h - 1; height <= h + 1; height++) {
        if (height < 2 || height > top_level)
            continue;
        remove_world_cell(w, x, height, y);
        collapse_queue_neighbours(w, x, height, y);
    }
    return colour;
}

void world_blast_blocks(world_store& w, int32_t x, int32_t y, int32_t z) {
    // Beyond one cell outside the map no cell of the blast lies inside it.
    if (x < -1 || x > world_size_x || y < -1 || y > world_size_z || z < -2 || z > world_height)
        return;
    const int32_t h = coords_flip_height(z);
    for (int32_t height = h - 1; height <= h + 1; height++) {
        for (int32_t my = y - 1; my <= y + 1; my++) {
            for (int32_t mx = x - 1; mx <= x + 1; mx++) {
                if (height < 2 || !world_is_inside(mx, height, my))
                    continue;
                remove_world_cell(w, mx, height, my);
                // The neighbour rules of a blast are those of any removal: nothing below
                // height 3 or above the top, nothing outside the map.
                collapse_queue_neighbours(w, mx, height, my);
            }
        }
    }
}

void world_place_line(world_store& w, world_cell start, world_cell end, uint32_t colour) {
    if (start == end) {
        if (world_map_is_inside(start.x, start.y, start.z)) {
            const world_cell cell = world_cell_from_map(start);
            world_set_block(w, cell.x, cell.y, cell.z, colour);
        }
        return;
    }
    world_cell cells[block_line_max];
    const int n = block_line(start, end, cells);
    for (int i = n - 1; i >= 0; i--) {
        if (!world_map_is_inside(cells[i].x, cells[i].y, cells[i].z))
            continue;
        const world_cell cell = world_cell_from_map(cells[i]);
        if (!world_is_solid(w, cell.x, cell.y, cell.z))
            world_set_block(w, cell.x, cell.y, cell.z, colour);
    }
}

void collapse_queue_neighbours(world_store& w, int32_t x, int32_t y, int32_t z) {
    // Only a cell inside the map has neighbours to test: outside it, the wrapping solidity
    // test would answer for some other column.
    if (!world_is_inside(x, y, z))
        return;
    const world_cell candidates[6] = {
        {x + 1, y, z}, {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}, {x, y - 1, z}, {x, y + 1, z},
    };
    const bool allowed[6] = {
        x + 1 < world_size_x, x > 0, z + 1 < world_size_z, z > 0, y > 2, y + 1 < world_height,
    };
    auto& requests = w.collapse_requests;
    for (int i = 0; i < 6; i++) {
        const world_cell& c = candidates[i];
        if (allowed[i] && world_is_solid(w, c.x, c.y, c.z))
            queue_push(requests, c);  // the map lock is released by now
    }
}

queue<world_cell>& world_collapse_requests() {
    return state().store.collapse_requests;
}

bool world_collapse_mark(const world_cell& entry, uint32_t* generation) {
    if (entry.x != mark_coordinate || entry.z != mark_coordinate)
        return false;
    *generation = static_cast<uint32_t>(entry.y);
    return true;
}

// ---- Dirty chunk set --------------------------------------------------------------------

void world_set_ambient_occlusion(bool on) {
    state().ambient_occlusion.store(on, std::memory_order_relaxed);
}

void world_set_greedy_meshing(bool on) {
    state().greedy_meshing.store(on, std::memory_order_relaxed);
}

void world_mark_chunk(int32_t chunk_x, int32_t chunk_z) {
    const world_chunk_job job{chunk_x, chunk_z};
    mark_chunks(&job, 1);
}

std::vector<world_chunk_job> world_dirty_list() {
    auto& set = world_detail::dirty();
    std::lock_guard lock(set.mutex);
    std::vector<world_chunk_job> jobs;
    for (uint32_t b = 0; b < set.chunks.bucket_count; b++)
        for (auto* n = set.chunks.buckets[b]; n; n = n->next)
            jobs.push_back(*n->value);
    return jobs;
}

// ---- Block-damage table -----------------------------------------------------------------

world_damage* world_damage_block(int32_t x, int32_t y, int32_t z, int32_t amount, double now) {
    if (!world_is_inside(x, y, z))
        return nullptr;  // the packed key only addresses cells of the map
    auto& table = state().store.damage;
    const uint32_t key = world_block_key(x, y, z);
    if (world_damage* entry = hashmap_get(table, key)) {
        entry->damage = std::min(entry->damage + amount, 100);
        entry->last_hit = now;
        return entry;
    }
    return hashmap_put(table, key, world_damage{std::min(amount, 100), now, -FLT_MAX});
}

world_damage* world_damage_get(int32_t x, int32_t y, int32_t z) {
    return hashmap_get(state().store.damage, world_block_key(x, y, z));
}

hashmap<uint32_t, world_damage>& world_damage_table() {
    return state().store.damage;
}

// ---- The client's world -------------------------------------------------------------------

bool world_is_solid(int32_t x, int32_t y, int32_t z) {
    return world_is_solid(state().store, x, y, z);
}
uint32_t world_get_colour(int32_t x, int32_t y, int32_t z) {
    return world_get_colour(state().store, x, y, z);
}
bool world_clip_solid(int32_t x, int32_t y, int32_t z) {
    return world_clip_solid(state().store, x, y, z);
}
const world_ray_result* world_ray_cast(world_ray_mode mode, const float origin[3], const float direction[3]) {
    return world_ray_cast(state().store, mode, origin, direction);
}
world_block_hit world_ray_block_hit(const float origin[3], const float direction[3], float range) {
    return world_ray_block_hit(state().store, origin, direction, range);
}
void world_set_block(int32_t x, int32_t y, int32_t z, std::optional<uint32_t> colour) {
    world_set_block(state().store, x, y, z, colour);
}
bool world_remove_block_of(uint32_t generation, int32_t x, int32_t y, int32_t z) {
    return world_remove_block_of(state().store, generation, x, y, z);
}
bool world_build_block(int32_t x, int32_t y, int32_t z, uint32_t colour) {
    return world_build_block(state().store, x, y, z, colour);
}
uint32_t world_destroy_block(int32_t x, int32_t y, int32_t z) {
    return world_destroy_block(state().store, x, y, z);
}
uint32_t world_dig_blocks(int32_t x, int32_t y, int32_t z) {
    return world_dig_blocks(state().store, x, y, z);
}
void world_blast_blocks(int32_t x, int32_t y, int32_t z) {
    world_blast_blocks(state().store, x, y, z);
}
void world_place_line(world_cell start, world_cell end, uint32_t colour) {
    world_place_line(state().store, start, end, colour);
}
void collapse_queue_neighbours(int32_t x, int32_t y, int32_t z) {
    collapse_queue_neighbours(state().store, x, y, z);
}
