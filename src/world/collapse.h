// Collapse of unsupported blocks and the falling block groups it produces.
//
// Owns the collapse worker (one thread that takes cells next to removed blocks from the
// world's collapse request queue and searches each for a face-connected path to the ground),
// the removal of unsupported groups from the map, the falling block group record and its
// creation, the result queue that hands finished groups to the main thread, the falling-block
// list the main thread keeps them in, and the motion of a group: fall, bounce, shatter.
//
// Ownership: a group belongs to the worker until it is pushed onto the result queue and to
// the main thread afterwards; the main thread frees it when it shatters. The worker shares
// only the map (through the world's lock, one query or change at a time) and the two queues.
// All collapse work is of one map generation: requests, searches and groups of a map that has
// been replaced since are dropped, so nothing of them reaches the new map.
//
// What falling groups make heard and seen is handed back to the caller (the world knows no
// sound or particle); the GPU
// meshes of shattered groups are handed back to the renderer, which releases them.
//
// Heights 0 and 1 are the ground. Only the six face-neighbours connect blocks: contact along
// an edge or at a corner carries nothing.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "base/hashmap.h"
#include "base/locked_list.h"
#include "base/queue.h"
#include "media/tesselator.h"
#include "world/world.h"

struct falling_group {
    // Packed world block key (world_block_key) -> game-order colour. Owned by the group.
    hashmap<uint32_t, uint32_t>* blocks;
    float velocity[3];  // world units per 1/32 s
    float pos[3];       // world position of the pivot
    float pivot[3];     // the centroid of the blocks where they broke away; fixed
    float angle[2];     // degrees: about the x axis, then about the y axis
    uint32_t count;
    uint8_t spin;  // bit 0: sense of the x turn, bit 1: of the y turn
    // Set by the renderer once it has uploaded `faces` into `mesh` (main thread, GL).
    bool mesh_uploaded;
    gpu_mesh mesh;
    // The outer faces only (none between two blocks of the group), as unit boxes around the
    // pivot in float vertices, shaded per direction and translucent (alpha 0xCC). Filled by
    // the worker.
    tesselator faces;
    // The map generation the group broke away from; a group of a replaced map never falls.
    uint32_t generation;
    // Each block's centre relative to the pivot, `count` of them (new[], owned): what every
    // tick turns and tests against the map, without walking the block set.
    float (*centres)[3];
};

struct falling_particle {
    float pos[3];
    float velocity[3];
    float size;
    uint32_t colour;  // game order
};
// What the falling groups did in one tick, handed back for the game to make heard and seen
// (after the falling-block list's lock is released: those modules have locks of their own).
struct falling_effects {
    std::vector<std::array<float, 3>> arrivals;  // new groups, announced by "wav/debris.wav"
    std::vector<std::array<float, 3>> bounces;  // positions of "wav/bounce.wav"
    std::vector<falling_particle> particles;
};

// Start-up: the result queue and the falling-block list (empty). Also the way tests start
// afresh; the worker must not be running then.
void collapse_init();
// Starts the worker thread. It runs until collapse_stop.
void collapse_start();
// Ends the worker and waits for it; pending requests stay queued. Nothing if not running.
void collapse_stop();
// The thread body: collapse_process for every request, forever (until stopped).
void collapse_worker();

enum collapse_outcome {
    collapse_dropped,    // ground level, outside the map, or already air
    collapse_supported,  // a path to the ground exists
    collapse_fell,       // the group was removed and queued as a falling group
    collapse_stale,      // the map was replaced: the request or the search was of the old one
};
// Tests one requested world cell, queued against the map of `generation`, and, when it has no
// support, removes its group from the map and pushes the falling group onto the result queue.
// Whenever the map turns out to be of another generation (before, during or after the
// search) the work stops there: nothing of the new map is removed.
collapse_outcome collapse_process(world_cell cell, uint32_t generation);
// The same for a request of the map as it is now.
collapse_outcome collapse_process(world_cell cell);

enum collapse_search_result {
    collapse_search_supported,    // the ground was reached
    collapse_search_unsupported,  // `visited` is the whole group
    collapse_search_stale,        // the map is no longer of the generation searched
};
// The best-first search towards the ground from a solid world cell of the map of
// `generation`. Fills `visited` (packed key -> game colour, integer hash) with every cell
// looked at.
collapse_search_result collapse_search(world_cell start, uint32_t generation, hashmap<uint32_t, uint32_t>& visited);
// The search on the map as it is now: true when the ground was reached (or nothing is there),
// false when `visited` is the whole unsupported group.
bool collapse_find_support(world_cell start, hashmap<uint32_t, uint32_t>& visited);
// Removes the blocks of an unsupported group from the map of `generation` and builds its
// falling group into `group`, which takes ownership of `blocks` (allocated with new). False
// when the map was replaced meanwhile: `blocks` is freed, the new map keeps every cell.
bool collapse_make_group(hashmap<uint32_t, uint32_t>* blocks, uint8_t spin, uint32_t generation, falling_group* group);
void falling_group_free(falling_group& group);
// Every collapse request of a world of its own (a server's), at once on this thread: the
// groups without support leave its map, with nothing to fall or show. Generation marks and
// cells no longer solid are dropped.
void collapse_settle(world_store& w);

queue<falling_group>& collapse_results();
locked_list<falling_group>& collapse_falling();

// Main thread, once per render tick: moves the finished groups to the falling-block list
// without blocking; each one's position is handed back in `arrivals`. Groups of a replaced
// map are freed instead.
falling_effects collapse_take_results();
// Meshes of groups freed after their first draw, for the GL side to release (main thread).
std::vector<gpu_mesh> collapse_take_released_meshes();

// Where a point given relative to the pivot is in the world with the group's current
// position and rotation: translate(pos) * rotate_x(angle[0]) * rotate_y(angle[1]).
void falling_group_transform(const falling_group& group, const float local[3], float out[3]);
// One render tick of a group: gravity, the ground test of every block, bounce, shatter, turn.
// The rotation is worked out once and the map is read in one hold of its lock for all the
// blocks. Bounce sounds and shatter particles are added to `effects`. True when the group
// shattered; the caller then frees and drops it.
bool falling_group_step(falling_group& group, float dt, falling_effects& effects);
// One render tick of all groups: take over the finished ones, then step each under the
// list's lock, freeing those that shatter. Hands back the arrivals, the bounces and the
// cube particles of every shattered group.
falling_effects falling_groups_update(float dt);
