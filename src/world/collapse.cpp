// Collapse worker, falling block groups and their motion. See collapse.h.
#include "world/collapse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>


namespace {

struct collapse_state {
    queue<falling_group> results;
    locked_list<falling_group> falling;
    // Meshes of freed groups that the GL side has not released yet.
    std::mutex released_mutex;
    std::vector<gpu_mesh> released;
    std::thread worker;
    std::atomic<bool> stopping{false};
};

// Never destroyed: the worker runs until the process ends, and a joinable thread or a queue
// it waits on must not be torn down under it at exit.
collapse_state& state() {
    static collapse_state* s = new collapse_state;
    return *s;
}

// Six face-neighbours in the search order +x, -x, +y, -y, +z, -z.
constexpr int neighbour_offsets[6][3] = {
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
};

// Mesh faces in the order of the tesselator's cube faces, with their shading.
struct face_info {
    int offset[3];
    float factor;
};
constexpr face_info faces_table[6] = {
    {{-1, 0, 0}, 0.9f}, {{1, 0, 0}, 0.8f}, {{0, -1, 0}, 0.5f}, {{0, 1, 0}, 1.0f}, {{0, 0, -1}, 0.7f}, {{0, 0, 1}, 0.6f},
};

uint32_t key_height(uint32_t key) {
    return key & 0xFF;
}

// Binary min-heap of packed keys ordered by height, so the search always goes on from its
// lowest cell and finds the ground of a supported structure quickly.
struct height_heap {
    std::vector<uint32_t> keys;

    height_heap() { keys.reserve(256); }

    void push(uint32_t key) {
        keys.push_back(key);
        size_t i = keys.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (key_height(keys[parent]) <= key_height(key))
                break;
            keys[i] = keys[parent];
            i = parent;
        }
        keys[i] = key;
    }

    uint32_t pop() {
        const uint32_t top = keys[0];
        const uint32_t last = keys.back();
        keys.pop_back();
        const size_t n = keys.size();
        if (n == 0)
            return top;
        size_t i = 0;
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n)
                break;
            if (child + 1 < n && key_height(keys[child + 1]) < key_height(keys[child]))
                child++;
            if (key_height(keys[child]) >= key_height(last))
                break;
            keys[i] = keys[child];
            i = child;
        }
        keys[i] = last;
        return top;
    }

    bool empty() const { return keys.empty(); }
};

enum cell_state { cell_air, cell_solid, cell_stale };

// Solidity and game-order colour of a world cell of the map of `generation`, in one hold of
// the read lock.
cell_state solid_colour(const world_store& w, world_cell c, uint32_t generation, uint32_t& colour) {
    std::shared_lock lock(w.lock);
    if (w.generation.load() != generation)
        return cell_stale;
    if (c.y < 0 || c.y >= world_height)
        return cell_air;  // callers only ask about cells of the map
    const map_store* map = &w.map;
    const int32_t mz = coords_flip_height(c.y);
    if (!map_is_solid(map, c.x, c.z, mz))
        return cell_air;
    colour = world_colour_to_game(map_get(map, c.x, c.z, mz));
    return cell_solid;
}

void init_visited(hashmap<uint32_t, uint32_t>& visited) {
    if (visited.bucket_count == 0)
        hashmap_init(visited, 256);
    hashmap_use_int_hash(visited);
}

collapse_search_result search(const world_store& w, world_cell start, uint32_t start_colour, uint32_t generation,
                              hashmap<uint32_t, uint32_t>& visited) {
    init_visited(visited);
    height_heap heap;
    const uint32_t start_key = world_block_key(start.x, start.y, start.z);
    heap.push(start_key);
    hashmap_put(visited, start_key, start_colour);
    while (!heap.empty()) {
        const world_cell c = world_block_key_cell(heap.pop());
        if (c.y <= 1)
            return collapse_search_supported;
        for (const auto& o : neighbour_offsets) {
            const world_cell n{c.x + o[0], c.y + o[1], c.z + o[2]};
            if (!world_is_inside(n.x, n.y, n.z))
                continue;
            const uint32_t key = world_block_key(n.x, n.y, n.z);
            if (hashmap_get(visited, key))
                continue;
            uint32_t colour = 0;
            const cell_state cell = solid_colour(w, n, generation, colour);
            if (cell == cell_stale)
                return collapse_search_stale;
            if (cell == cell_air)
                continue;
            heap.push(key);
            hashmap_put(visited, key, colour);
        }
    }
    return collapse_search_unsupported;
}

template <typename F>
void for_each_block(const falling_group& group, F&& visit) {
    if (!group.blocks)
        return;
    for (uint32_t b = 0; b < group.blocks->bucket_count; b++)
        for (auto* n = group.blocks->buckets[b]; n; n = n->next)
            if (!visit(world_block_key_cell(*n->key), *n->value))
                return;
}

// Whole cells far outside the map all behave alike; the clamp keeps the conversion defined.
int32_t cell_of(float v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::floor(v), -16777216.0f, 16777216.0f));
}

// A random unit vector from three values in -1..1, as the particle emitters make them.
void random_direction(float out[3]) {
    float length = 0;
    for (int a = 0; a < 3; a++) {
        out[a] = (std::rand() & 0x7FFF) / 32767.0f * 2 - 1;
        length += out[a] * out[a];
    }
    length = std::sqrt(length);
    if (length == 0) {
        out[0] = out[2] = 0;
        out[1] = 1;
        return;
    }
    for (int a = 0; a < 3; a++)
        out[a] /= length;
}

// The model transform of a group, translate(pos) * rotate_x(angle x) * rotate_y(angle y),
// with its sines and cosines worked out once for all the blocks.
struct group_transform {
    double pos[3];
    double cx, sx, cy, sy;
};

group_transform transform_of(const falling_group& group) {
    constexpr double to_radians = std::numbers::pi / 180.0;
    const double ax = group.angle[0] * to_radians, ay = group.angle[1] * to_radians;
    return {{group.pos[0], group.pos[1], group.pos[2]}, std::cos(ax), std::sin(ax), std::cos(ay), std::sin(ay)};
}

void apply(const group_transform& t, const float local[3], float out[3]) {
    // Rotation about y first (it is the innermost), then about x.
    const double x1 = local[0] * t.cy + local[2] * t.sy;
    const double y1 = local[1];
    const double z1 = -local[0] * t.sy + local[2] * t.cy;
    out[0] = static_cast<float>(t.pos[0] + x1);
    out[1] = static_cast<float>(t.pos[1] + y1 * t.cx - z1 * t.sx);
    out[2] = static_cast<float>(t.pos[2] + y1 * t.sx + z1 * t.cx);
}

}  // namespace

void collapse_init() {
    collapse_state& s = state();
    queue_init(s.results, 16);
    std::lock_guard lock(s.falling.mutex);
    free(s.falling.data);
    locked_list_init(s.falling, 32);
}

void collapse_start() {
    collapse_state& s = state();
    if (s.worker.joinable())
        return;
    s.stopping = false;
    s.worker = std::thread(collapse_worker);
}

void collapse_stop() {
    collapse_state& s = state();
    if (!s.worker.joinable())
        return;
    s.stopping = true;
    // Wakes the worker if it waits; a cell outside the map is dropped if it is ever taken.
    queue_push(world_collapse_requests(), world_cell{-1, -1, -1});
    s.worker.join();
}

void collapse_worker() {
    collapse_state& s = state();
    // Cells arrive in the order they were queued; a generation mark tells where the requests
    // against a replaced map end.
    uint32_t generation = world_map_generation();
    for (;;) {
        world_cell cell;
        queue_pop(world_collapse_requests(), cell);
        if (s.stopping)
            return;
        if (world_collapse_mark(cell, &generation))
            continue;
        collapse_process(cell, generation);
    }
}

collapse_outcome collapse_process(world_cell cell) {
    return collapse_process(cell, world_map_generation());
}

collapse_outcome collapse_process(world_cell cell, uint32_t generation) {
    if (cell.y < 2 || !world_is_inside(cell.x, cell.y, cell.z))
        return collapse_dropped;
    uint32_t colour = 0;
    const cell_state start = solid_colour(world_shared(), cell, generation, colour);
    if (start == cell_stale)
        return collapse_stale;
    if (start == cell_air)
        return collapse_dropped;
    auto* visited = new hashmap<uint32_t, uint32_t>();
    const collapse_search_result found = search(world_shared(), cell, colour, generation, *visited);
    if (found != collapse_search_unsupported) {
        delete visited;
        return found == collapse_search_stale ? collapse_stale : collapse_supported;
    }
    // Each thread that tests cells has its own generator, so the worker shares no state
    // with the main thread's random numbers.
    thread_local std::minstd_rand spin_random(std::random_device{}());
    falling_group group;
    if (!collapse_make_group(visited, static_cast<uint8_t>(spin_random() % 4), generation, &group))
        return collapse_stale;
    queue_push(state().results, group);
    return collapse_fell;
}

collapse_search_result collapse_search(world_cell start, uint32_t generation, hashmap<uint32_t, uint32_t>& visited) {
    uint32_t colour = 0;
    const cell_state cell = solid_colour(world_shared(), start, generation, colour);
    if (cell == cell_stale)
        return collapse_search_stale;
    if (cell == cell_air)
        return collapse_search_supported;  // nothing there to fall
    return search(world_shared(), start, colour, generation, visited);
}

bool collapse_find_support(world_cell start, hashmap<uint32_t, uint32_t>& visited) {
    // The generation is read now, so only a replacement during the search can make it stale;
    // that counts as supported: nothing falls.
    return collapse_search(start, world_map_generation(), visited) != collapse_search_unsupported;
}

bool collapse_make_group(hashmap<uint32_t, uint32_t>* blocks, uint8_t spin, uint32_t generation, falling_group* out) {
    falling_group group{};
    group.blocks = blocks;
    group.spin = spin & 3;
    group.count = blocks->count;
    group.generation = generation;

    double sum[3] = {0, 0, 0};
    bool current = true;
    for_each_block(group, [&](world_cell c, uint32_t) {
        current = world_remove_block_of(generation, c.x, c.y, c.z);
        sum[0] += c.x;
        sum[1] += c.y;
        sum[2] += c.z;
        return current;
    });
    if (!current) {
        // The map was replaced: what was removed went with the old map, the rest stays.
        delete blocks;
        return false;
    }
    for (int a = 0; a < 3; a++) {
        const float centre = group.count ? static_cast<float>(sum[a] / group.count) + 0.5f : 0.5f;
        group.pos[a] = centre;
        group.pivot[a] = centre;
    }

    group.centres = new float[group.count][3];
    uint32_t filled = 0;
    for_each_block(group, [&](world_cell c, uint32_t) {
        // The same sums, in the same order, as the motion always made of the cells.
        group.centres[filled][0] = c.x - group.pivot[0] + 0.5f;
        group.centres[filled][1] = c.y - group.pivot[1] + 0.5f;
        group.centres[filled][2] = c.z - group.pivot[2] + 0.5f;
        filled++;
        return true;
    });

    tesselator_create(&group.faces, TESSELATOR_VERTEX_FLOAT, false);
    for_each_block(group, [&](world_cell c, uint32_t colour) {
        for (int f = 0; f < 6; f++) {
            const face_info& info = faces_table[f];
            const world_cell n{c.x + info.offset[0], c.y + info.offset[1], c.z + info.offset[2]};
            if (world_is_inside(n.x, n.y, n.z) && hashmap_get(*blocks, world_block_key(n.x, n.y, n.z)))
                continue;  // inside the group: never seen
            const uint32_t r = static_cast<uint32_t>((colour & 0xFF) * info.factor);
            const uint32_t g = static_cast<uint32_t>((colour >> 8 & 0xFF) * info.factor);
            const uint32_t b = static_cast<uint32_t>((colour >> 16 & 0xFF) * info.factor);
            tesselator_set_colour(&group.faces, r | g << 8 | b << 16 | 0xCCu << 24);
            tesselator_add_cube_face(&group.faces, f, c.x - group.pivot[0], c.y - group.pivot[1], c.z - group.pivot[2],
                                     1.0f);
        }
        return true;
    });
    *out = group;
    return true;
}

void falling_group_free(falling_group& group) {
    if (group.mesh_uploaded) {
        collapse_state& s = state();
        std::lock_guard lock(s.released_mutex);
        s.released.push_back(group.mesh);
    }
    delete group.blocks;
    group.blocks = nullptr;
    delete[] group.centres;
    group.centres = nullptr;
    tesselator_free(&group.faces);
    group.mesh_uploaded = false;
}

queue<falling_group>& collapse_results() {
    return state().results;
}

locked_list<falling_group>& collapse_falling() {
    return state().falling;
}

std::vector<gpu_mesh> collapse_take_released_meshes() {
    collapse_state& s = state();
    std::lock_guard lock(s.released_mutex);
    std::vector<gpu_mesh> meshes;
    meshes.swap(s.released);
    return meshes;
}

falling_effects collapse_take_results() {
    collapse_state& s = state();
    const uint32_t generation = world_map_generation();
    falling_effects effects;
    queue_drain(s.results, [&](falling_group& group) {
        if (group.generation != generation) {
            falling_group_free(group);  // broke away from a map that is gone
            return;
        }
        effects.arrivals.push_back({group.pos[0], group.pos[1], group.pos[2]});
        falling_group* stored;
        {
            std::lock_guard lock(s.falling.mutex);
            stored = locked_list_add(s.falling, group);
        }
        if (!stored)
            falling_group_free(group);  // the list could not grow: the group is lost, not leaked
    });
    return effects;
}

void falling_group_transform(const falling_group& group, const float local[3], float out[3]) {
    apply(transform_of(group), local, out);
}

bool falling_group_step(falling_group& group, float dt, falling_effects& effects) {
    group.velocity[1] -= dt;
    const float move[3] = {group.velocity[0] * 32 * dt, group.velocity[1] * 32 * dt, group.velocity[2] * 32 * dt};
    const group_transform transform = transform_of(group);
    bool blocked = false;
    if (group.centres) {
        std::shared_lock lock(world_map_lock());
        const map_store& map = world_map();
        for (uint32_t i = 0; i < group.count && !blocked; i++) {
            const float* centre = group.centres[i];
            const float local[3] = {centre[0] + move[0], centre[1] + move[1], centre[2] + move[2]};
            float p[3];
            apply(transform, local, p);
            blocked = world_map_is_solid(map, cell_of(p[0]), cell_of(p[1]), cell_of(p[2]));
        }
    }

    if (blocked) {
        group.velocity[0] *= 0.85f;
        group.velocity[1] *= -0.85f;
        group.velocity[2] *= 0.85f;
        group.spin = (group.spin + 1) & 3;
        effects.bounces.push_back({group.pos[0], group.pos[1], group.pos[2]});
        if (std::fabs(group.velocity[1]) < 0.1f) {
            for_each_block(group, [&](world_cell c, uint32_t colour) {
                const float local[3] = {c.x - group.pivot[0] + 0.5f, c.y - group.pivot[1] + 0.5f,
                                        c.z - group.pivot[2] + 0.5f};
                for (int i = 0; i < 2; i++) {
                    falling_particle particle;
                    apply(transform, local, particle.pos);
                    random_direction(particle.velocity);
                    for (float& v : particle.velocity)
                        v *= 2.5f;
                    particle.size = 0.25f + (std::rand() & 0x7FFF) / 32767.0f * 0.15f;
                    particle.colour = colour;
                    effects.particles.push_back(particle);
                }
                return true;
            });
            return true;
        }
    } else {
        for (int a = 0; a < 3; a++)
            group.pos[a] += move[a];
    }
    group.angle[0] += ((group.spin & 1) ? dt : -dt) * 75;
    group.angle[1] += ((group.spin & 2) ? dt : -dt) * 75;
    return false;
}

falling_effects falling_groups_update(float dt) {
    falling_effects effects = collapse_take_results();
    collapse_state& s = state();
    {
        std::lock_guard lock(s.falling.mutex);
        locked_list_sweep(s.falling, [&](falling_group& group) {
            if (!falling_group_step(group, dt, effects))
                return false;
            falling_group_free(group);
            return true;
        });
    }
    return effects;
}

void collapse_settle(world_store& w) {
    const uint32_t generation = w.generation.load();
    queue_drain(w.collapse_requests, [&](const world_cell& cell) {
        if (cell.y < 2 || !world_is_inside(cell.x, cell.y, cell.z))
            return;
        uint32_t colour = 0;
        if (solid_colour(w, cell, generation, colour) != cell_solid)
            return;
        hashmap<uint32_t, uint32_t> visited;
        if (search(w, cell, colour, generation, visited) != collapse_search_unsupported)
            return;
        for (uint32_t b = 0; b < visited.bucket_count; b++)
            for (auto* n = visited.buckets[b]; n; n = n->next) {
                const world_cell c = world_block_key_cell(*n->key);
                world_remove_block_of(w, generation, c.x, c.y, c.z);
            }
    });
}
