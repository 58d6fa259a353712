// Chunks: the 32 x 32 table of chunk meshes, the request and result queues, the mesh
// workers, the order a whole map is queued in, the hand-over of the dirty chunk set, and
// applying finished meshes and minimap tiles on the main thread.
//
// Threads: workers take jobs, copy what they mesh under the map lock for reading, mesh
// without any lock and push results. Everything else here, the chunk records' fields
// included, belongs to the main thread. OpenGL is reached only through the platform slots
// (chunk_gl.cpp fills them), so the logic runs in tests without a context.
//
// Every job carries a sequence number given when it was queued; a result is shown only if
// its job is newer than the one whose mesh the chunk shows. A mesh made before a block change
// that finishes after the mesh made after it is therefore never shown over it.
#pragma once
#include <cstdint>

#include "base/queue.h"
#include "media/tesselator.h"
#include "world/mesher.h"

constexpr int32_t chunk_grid_size = 32;
constexpr int32_t chunk_count = chunk_grid_size * chunk_grid_size;
constexpr int32_t chunk_rebuild_all_jobs = 1088;  // ring corners are queued twice

struct chunk_record {
    gpu_mesh mesh;         // has colours, no normals
    int32_t top;           // world y of the top of the highest block at the last meshing; 1 before
    uint8_t mesh_created;  // the mesh has a name and was uploaded at least once
    int32_t chunk_x, chunk_z;
    uint64_t shown_job;         // sequence number of the job whose mesh is uploaded; 0 for none
    mesher_face_groups groups;  // where the uploaded mesh's face groups lie in it
    uint8_t smooth;             // the uploaded mesh has corner shading (ambient occlusion)
    // The solid run from the bottom of each column when the uploaded mesh was made
    // (mesher_ground): what may hide the chunks behind it, as the meshes on screen show it.
    uint8_t ground[mesher_chunk_size][mesher_chunk_size];
    // The uploaded mesh is made of merged faces whose colours are texels of the chunk's atlas
    // texture (mesher_merged); their corners' colour words are texel coordinates.
    uint8_t textured;
    uint32_t atlas_texture;  // the texture's name, kept for the next atlas; 0 before the first
    int32_t atlas_width, atlas_height;
};

struct chunk_job {
    int32_t chunk_x, chunk_z;
    chunk_record* chunk;  // null: the worker taking this job ends
    uint64_t sequence;
    // The meshing settings when the job was queued, so workers never read `settings`.
    uint8_t greedy;
    uint8_t ambient_occlusion;
    uint8_t merged;  // the per-block shading as merged faces over a colour atlas
};

struct chunk_result {
    chunk_record* chunk;
    int32_t top;
    tesselator mesh;  // 16-bit vertices, no normals, quads in face-group order
    mesher_face_groups groups;
    uint32_t* minimap;  // mesher_tile_texels RGBA texels
    uint64_t sequence;
    uint8_t smooth;  // meshed with ambient occlusion: drawn with smooth shading
    uint8_t ground[mesher_chunk_size][mesher_chunk_size];
    // Merged faces: the atlas (malloc'd, width x height RGBA texels), else null.
    uint32_t* atlas;
    int32_t atlas_width, atlas_height;
};

// What applying results needs from OpenGL. Unset slots are skipped.
struct chunk_platform {
    void (*mesh_create)(gpu_mesh* mesh);
    // `smooth`: the mesh is drawn with smooth shading, so every corner keeps its own colour.
    void (*mesh_upload)(gpu_mesh* mesh, const tesselator* t, bool smooth);
    // A 16 x 16 tile into the minimap at texel (x, y).
    void (*minimap_update)(int32_t x, int32_t y, const uint32_t* tile);
    // A mesh of merged faces and its atlas, into the chunk's mesh and atlas texture.
    void (*textured_upload)(chunk_record* chunk, const tesselator* t, const uint32_t* atlas);
};

// Half the processors, 1 for fewer than 4, 16 for more than 31.
int chunk_worker_count(int processors);
// The processors this process may run on (its affinity mask), not all that are online.
int chunk_usable_processors();

// Start-up: the table (top 1, no mesh), the queues, and the workers for this machine; logs
// the worker count.
void chunk_init();
// The same with an explicit worker count (0: nobody takes jobs). Workers already running are
// stopped first.
void chunk_start(int workers);
// Lets the workers finish the jobs queued so far, ends them and waits for them, then drops
// every result not yet applied.
void chunk_stop();
int chunk_running_workers();
// Whole meshes: the quads stay in the meshers' order and the world pass draws every chunk
// whole. Off by default; `chunk_init` turns it on when GRAVELHORN_WHOLE_CHUNKS=1 is in the
// environment. Set it only while no worker runs.
void chunk_set_whole_meshes(bool whole);
bool chunk_whole_meshes();
// Whether the platform can draw merged faces over a colour atlas (vertex buffers); off until
// the platform says so. GRAVELHORN_PER_BLOCK_FACES=1 in the environment keeps them off.
void chunk_set_merged_faces_possible(bool possible);
// Whether jobs queued now are meshed as merged faces: possible, and the settings ask for the
// flat per-block shading (no greedy meshing, no ambient occlusion) and the texture fog (the
// lit fog colours each vertex, which a texel cannot stand in for).
bool chunk_merged_faces();

void chunk_set_platform(const chunk_platform& platform);
// Points the slots at gpu_mesh and the minimap texture (chunk_gl.cpp, main thread).
void chunk_platform_install_gl();

// The record of chunk (chunk_x, chunk_z); null outside the grid.
chunk_record* chunk_get(int32_t chunk_x, int32_t chunk_z);

// Drops every pending job and queues all chunks in rings from the map centre outwards.
void chunk_rebuild_all();
// Turns the dirty chunk set into jobs and empties it. Once per frame.
void chunk_flush_dirty();
// Uploads the finished meshes: of several results for a chunk only the newest job's is used;
// every result is freed. Never blocks. Returns the number of meshes uploaded. Once every job
// of the last full rebuild has come back, the freed mesh memory is returned to the system.
int chunk_apply_results();

// Counts the uploads: changes whenever some chunk's mesh, and so its ground, changed.
uint64_t chunk_upload_generation();

// Whether results of the last full rebuild are still to come (none was queued: false).
bool chunk_rebuild_pending();

// One job's work, as a worker does it: the chunk's copy under the map lock (into `scratch`,
// whose memory is reused), the mesher the job asks for, and the minimap tile.
chunk_result chunk_mesh(const chunk_job& job, mesher_region* scratch);
void chunk_result_free(chunk_result* result);

queue<chunk_job>& chunk_requests();
queue<chunk_result>& chunk_results();
