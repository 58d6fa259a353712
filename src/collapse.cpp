// Collapse worker, falling block groups and their motion. See collapse.h.
#include "collapse.h"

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

// What the worker and the updating thread share. Fallen groups cross over through `results`, and
// collapse_take_results moves them on to `falling`, where they are stepped. `stopping` is atomic
// because it is read by the worker without a lock.
struct collapse_state {
    queue<falling_group> results;
    locked_list<falling_group> falling;
    collapse_hooks hooks{};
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
    // Step to the neighbour that would hide this face; collapse_make_group leaves the face out
    // when that neighbour belongs to the group.
    int offset[3];
    float factor;
};
constexpr face_info faces_table[6] = {
    {{-1, 0, 0}, 0.9f}, {{1, 0, 0}, 0.8f},  {{0, -1, 0}, 0.5f},
    {{0, 1, 0}, 1.0f},  {{0, 0, -1}, 0.7f}, {{0, 0, 1}, 0.6f},
};

uint32_t key_height(uint32_t key) {
    return key & 0xFF;
}

// Binary min-heap of packed keys ordered by height, so the search always goes on from its
// lowest cell and finds the ground of a supported structure quickly.
struct height_heap {
    std::vector<uint32_t> keys;

    height_heap() { keys.reserve(256); }

    // Moves larger parents down and writes the key once, at its final place. With heights 3, 5, 4
    // stored, pushing 2 starts at index 3, shifts the 5 and then the 3 down, and puts 2 at the
    // root.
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

    // The heap must not be empty, since keys[0] is read at once; search tests empty() first. The
    // last key fills the gap left at the root: smaller children move up until it fits.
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
            // The lower of the two children has to move up, or it would end up below a higher
            // parent.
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

// Solidity and game-order colour of a world cell in one hold of the read lock.
bool solid_colour(world_cell c, uint32_t& colour) {
    if (c.y < 0 || c.y >= world_height)
        return false;  // callers only ask about cells of the map
    std::shared_lock lock(world_map_lock());
    const map_store* map = &world_map();
    const int32_t mz = world_height - 1 - c.y;
    if (!map_is_solid(map, c.x, c.z, mz))
        return false;
    colour = world_colour_to_game(map_get(map, c.x, c.z, mz));
    return true;
}

// A map that already has buckets keeps its entries, and search then treats those cells as visited.
void init_visited(hashmap<uint32_t, uint32_t>& visited) {
    if (visited.bucket_count == 0)
        hashmap_init(visited, 256);
    hashmap_use_int_hash(visited);
}

// True when the blocks connected to `start` reach level 1 or 0, which count as ground. On false,
// `visited` holds every connected block found with its colour, ready to become a falling group; on
// true it is only partly filled, because the search stops at the first ground cell.
bool search(world_cell start, uint32_t start_colour, hashmap<uint32_t, uint32_t>& visited) {
    init_visited(visited);
    height_heap heap;
    const uint32_t start_key = world_block_key(start.x, start.y, start.z);
    heap.push(start_key);
    hashmap_put(visited, start_key, start_colour);
    while (!heap.empty()) {
        const world_cell c = world_block_key_cell(heap.pop());
        if (c.y <= 1)
            return true;
        for (const auto& o : neighbour_offsets) {
            const world_cell n{c.x + o[0], c.y + o[1], c.z + o[2]};
            if (!world_is_inside(n.x, n.y, n.z))
                continue;
            const uint32_t key = world_block_key(n.x, n.y, n.z);
            if (hashmap_get(visited, key))
                continue;
            uint32_t colour;
            if (!solid_colour(n, colour))
                continue;
            // The cell is marked as visited when it is pushed, not when it is popped, so a cell
            // with several solid neighbours enters the heap once.
            heap.push(key);
            hashmap_put(visited, key, colour);
        }
    }
    return false;
}

// Visits in bucket order, which says nothing about position. `visit` returns false to end the walk
// early, and a group without blocks gets no visits.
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
    // Floor rather than a plain cast, which rounds towards zero: -0.5 belongs to cell -1, not to
    // cell 0 inside the map.
    return static_cast<int32_t>(std::clamp(std::floor(v), -16777216.0f, 16777216.0f));
}

// A random unit vector from three values in -1..1, as the particle emitters make them.
void random_direction(float out[3]) {
    float length = 0;
    for (int a = 0; a < 3; a++) {
        // The mask keeps 0..32767, so 0 maps to -1 and 32767 to 1.
        out[a] = (std::rand() & 0x7FFF) / 32767.0f * 2 - 1;
        length += out[a] * out[a];
    }
    length = std::sqrt(length);
    // A zero vector cannot be normalised; straight up is used instead of dividing by zero.
    if (length == 0) {
        out[0] = out[2] = 0;
        out[1] = 1;
        return;
    }
    for (int a = 0; a < 3; a++)
        out[a] /= length;
}

void fire_effects(const falling_effects& effects) {
    const collapse_hooks& hooks = state().hooks;
    if (hooks.bounce_sound)
        for (const auto& p : effects.bounces)
            hooks.bounce_sound(p.data());
    if (hooks.shatter_particle)
        for (const auto& p : effects.particles)
            hooks.shatter_particle(p.pos, p.velocity, p.size, p.colour);
}

}  // namespace

// Stored without a lock, so it must not overlap falling_groups_update or other calls that read the
// hooks.
void collapse_set_hooks(const collapse_hooks& hooks) {
    state().hooks = hooks;
}

// Belongs before collapse_start: queue_init resets the counters, so a result already queued by the
// worker would be lost.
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
    // Cleared before the thread exists; left set by an earlier collapse_stop, it would end the new
    // worker at its first request.
    s.stopping = false;
    s.worker = std::thread(collapse_worker);
}

void collapse_stop() {
    collapse_state& s = state();
    if (!s.worker.joinable())
        return;
    // Has to be set before the wake-up push. In the other order the worker could take the extra
    // cell, still see false and go back to waiting, and the join would never return.
    s.stopping = true;
    // Wakes the worker if it waits; a cell outside the map is dropped if it is ever taken.
    queue_push(world_collapse_requests(), world_cell{-1, -1, -1});
    s.worker.join();
}

void collapse_worker() {
    collapse_state& s = state();
    for (;;) {
        world_cell cell;
        queue_pop(world_collapse_requests(), cell);
        // Tested after the pop because the waiting happens inside it. The request just taken is
        // discarded; those behind it stay queued for a later start.
        if (s.stopping)
            return;
        collapse_process(cell);
    }
}

// Runs one request from test to result. A supported structure leaves the world as it was; an
// unsupported one is taken out of the world and queued as a group, which then owns the `visited`
// map.
collapse_outcome collapse_process(world_cell cell) {
    // Levels 0 and 1 are ground to the search, so a start there could never fall.
    if (cell.y < 2 || !world_is_inside(cell.x, cell.y, cell.z))
        return collapse_dropped;
    uint32_t colour;
    if (!solid_colour(cell, colour))
        return collapse_dropped;
    auto* visited = new hashmap<uint32_t, uint32_t>();
    if (search(cell, colour, *visited)) {
        delete visited;
        return collapse_supported;
    }
    // Each thread that tests cells has its own generator, so the worker shares no state
    // with the main thread's random numbers.
    thread_local std::minstd_rand spin_random(std::random_device{}());
    falling_group group = collapse_make_group(visited, static_cast<uint8_t>(spin_random() % 4));
    queue_push(state().results, group);
    return collapse_fell;
}

// An empty start counts as supported and leaves `visited` untouched. After false, `visited` can be
// handed to collapse_make_group if it was allocated with new.
bool collapse_find_support(world_cell start, hashmap<uint32_t, uint32_t>& visited) {
    uint32_t colour = 0;
    if (!solid_colour(start, colour))
        return true;  // nothing there to fall
    return search(start, colour, visited);
}

// Takes ownership of `blocks`, which falling_group_free later deletes. Removes the blocks from the
// world, finds their centre and builds the faces around it. Nothing is uploaded here, so this can
// run on the worker.
falling_group collapse_make_group(hashmap<uint32_t, uint32_t>* blocks, uint8_t spin) {
    falling_group group{};
    group.blocks = blocks;
    group.spin = spin & 3;
    group.count = blocks->count;

    double sum[3] = {0, 0, 0};
    for_each_block(group, [&](world_cell c, uint32_t) {
        world_set_block(c.x, c.y, c.z, std::nullopt);
        sum[0] += c.x;
        sum[1] += c.y;
        sum[2] += c.z;
        return true;
    });
    for (int a = 0; a < 3; a++) {
        // The sums use the low corners of the cells, so half a cell is added to reach the true
        // centre. Cells at x = 4 and 5 average 4.5 and give 5.0, the middle of the span 4..6.
        const float centre = group.count ? static_cast<float>(sum[a] / group.count) + 0.5f : 0.5f;
        group.pos[a] = centre;
        group.pivot[a] = centre;
    }

    tesselator_create(&group.faces, TESSELATOR_VERTEX_FLOAT, false);
    for_each_block(group, [&](world_cell c, uint32_t colour) {
        for (int f = 0; f < 6; f++) {
            const face_info& info = faces_table[f];
            const world_cell n{c.x + info.offset[0], c.y + info.offset[1], c.z + info.offset[2]};
            // Neighbours outside the map are not looked up, so faces on the map's border are kept.
            if (world_is_inside(n.x, n.y, n.z) && hashmap_get(*blocks, world_block_key(n.x, n.y, n.z)))
                continue;  // inside the group: never seen
            // Each channel is shaded by the face's factor and cut to a whole number: 201 on the
            // underside gives 201 * 0.5 = 100.
            const uint32_t r = static_cast<uint32_t>((colour & 0xFF) * info.factor);
            const uint32_t g = static_cast<uint32_t>((colour >> 8 & 0xFF) * info.factor);
            const uint32_t b = static_cast<uint32_t>((colour >> 16 & 0xFF) * info.factor);
            tesselator_set_colour(&group.faces, r | g << 8 | b << 16 | 0xCCu << 24);
            // Corners are relative to the pivot, so the group can move and turn through `pos` and
            // `angle` without its faces being rebuilt.
            tesselator_add_cube_face(&group.faces, f, c.x - group.pivot[0], c.y - group.pivot[1],
                                     c.z - group.pivot[2], 1.0f);
        }
        return true;
    });
    return group;
}

// The mesh hook runs first, while the group is still whole, and only for a group that was
// uploaded. Clearing the flag and the pointer keeps a second call from releasing either again.
void falling_group_free(falling_group& group) {
    if (group.mesh_uploaded && state().hooks.free_mesh)
        state().hooks.free_mesh(group);
    delete group.blocks;
    group.blocks = nullptr;
    tesselator_free(&group.faces);
    group.mesh_uploaded = false;
}

queue<falling_group>& collapse_results() {
    return state().results;
}

// Hold the list's mutex while using its elements; the update adds, moves and removes groups under
// it.
locked_list<falling_group>& collapse_falling() {
    return state().falling;
}

// Moves the groups queued at the time of the call to the falling list, which then owns their
// blocks and faces. The sound hook runs before the list is locked.
void collapse_take_results() {
    collapse_state& s = state();
    queue_drain(s.results, [&](falling_group& group) {
        if (s.hooks.debris_sound)
            s.hooks.debris_sound(group.pos);
        falling_group* stored;
        {
            std::lock_guard lock(s.falling.mutex);
            stored = locked_list_add(s.falling, group);
        }
        if (!stored)
            falling_group_free(group);  // the list could not grow: the group is lost, not leaked
    });
}

// Turns a point given relative to the pivot into a world position; the angles are in degrees. With
// angle[1] at 90 and angle[0] at 0, the local point (1, 0, 0) lands at pos + (0, 0, -1).
void falling_group_transform(const falling_group& group, const float local[3], float out[3]) {
    constexpr double to_radians = std::numbers::pi / 180.0;
    const double ax = group.angle[0] * to_radians, ay = group.angle[1] * to_radians;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
    // Rotation about y first (it is the innermost), then about x.
    const double x1 = local[0] * cy + local[2] * sy;
    const double y1 = local[1];
    const double z1 = -local[0] * sy + local[2] * cy;
    out[0] = static_cast<float>(group.pos[0] + x1);
    out[1] = static_cast<float>(group.pos[1] + y1 * cx - z1 * sx);
    out[2] = static_cast<float>(group.pos[2] + y1 * sx + z1 * cx);
}

// Advances one group by `dt` seconds and returns true once it has shattered and should be removed.
// Sounds and particles are only collected in `effects`, since the caller holds the list's lock.
bool falling_group_step(falling_group& group, float dt, falling_effects& effects) {
    // Velocity is kept in units of 32 blocks per second, so falling speeds up by 32 blocks per
    // second squared.
    group.velocity[1] -= dt;
    const float move[3] = {group.velocity[0] * 32 * dt, group.velocity[1] * 32 * dt,
                           group.velocity[2] * 32 * dt};
    bool blocked = false;
    for_each_block(group, [&](world_cell c, uint32_t) {
        const float local[3] = {c.x - group.pivot[0] + 0.5f + move[0],
                                c.y - group.pivot[1] + 0.5f + move[1],
                                c.z - group.pivot[2] + 0.5f + move[2]};
        float p[3];
        falling_group_transform(group, local, p);
        // The group's own blocks left the world in collapse_make_group, so they do not block it
        // here. One solid cell is enough to end the walk.
        blocked = world_is_solid(cell_of(p[0]), cell_of(p[1]), cell_of(p[2]));
        return !blocked;
    });

    if (blocked) {
        group.velocity[0] *= 0.85f;
        // Turns the fall into a weaker rise: -2 becomes 1.7. The position is left alone in a
        // blocked step.
        group.velocity[1] *= -0.85f;
        group.velocity[2] *= 0.85f;
        // Steps through the four pairs of turning directions, with 3 going back to 0, so each
        // bounce changes the tumble.
        group.spin = (group.spin + 1) & 3;
        effects.bounces.push_back({group.pos[0], group.pos[1], group.pos[2]});
        // Too slow to go on bouncing: a fall at -0.11 rebounds at 0.0935 and shatters. A group
        // blocked in its very first step shatters too when `dt` is small.
        if (std::fabs(group.velocity[1]) < 0.1f) {
            for_each_block(group, [&](world_cell c, uint32_t colour) {
                const float local[3] = {c.x - group.pivot[0] + 0.5f, c.y - group.pivot[1] + 0.5f,
                                        c.z - group.pivot[2] + 0.5f};
                for (int i = 0; i < 2; i++) {
                    falling_particle particle;
                    falling_group_transform(group, local, particle.pos);
                    random_direction(particle.velocity);
                    for (float& v : particle.velocity)
                        v *= 2.5f;
                    // Sizes run from 0.25 to 0.40.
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
    // 75 degrees per second on each axis. Bit 0 of `spin` picks the direction about x and bit 1
    // the one about y, so spin 1 turns forwards about x and backwards about y.
    group.angle[0] += ((group.spin & 1) ? dt : -dt) * 75;
    group.angle[1] += ((group.spin & 2) ? dt : -dt) * 75;
    return false;
}

// Results are taken first, so a group that has just arrived already moves in this call.
void falling_groups_update(float dt) {
    collapse_take_results();
    collapse_state& s = state();
    falling_effects effects;
    {
        std::lock_guard lock(s.falling.mutex);
        locked_list_sweep(s.falling, [&](falling_group& group) {
            if (!falling_group_step(group, dt, effects))
                return false;
            // Freed before the sweep drops the entry; the free_mesh hook therefore runs with the
            // list locked.
            falling_group_free(group);
            return true;
        });
    }
    // Sounds and particles go to lists with locks of their own: only after this one is let go.
    fire_effects(effects);
}
