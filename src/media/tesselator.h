// Tesselator: growable arrays of coloured quads laid out for client vertex arrays, and the
// record of a GPU mesh those arrays are moved into. Every piece of voxel geometry (chunk
// meshes, falling groups, models, particles, the damage overlay) is collected here.
//
// A tesselator is plain data owned by one thread at a time: a worker may fill it and hand
// the arrays to the main thread, which uploads and frees them. Nothing here touches OpenGL;
// the upload and drawing live in gpu_mesh_gl.cpp behind gpu_mesh.h.
#pragma once
#include <cstdint>

enum tesselator_vertex_type : int32_t {
    TESSELATOR_VERTEX_INT16 = 0,  // 3 x 16-bit signed per vertex: whole-cell geometry
    TESSELATOR_VERTEX_FLOAT = 1,  // 3 x float per vertex: geometry with fractional positions
};

constexpr uint32_t tesselator_initial_capacity = 128;  // quads

enum tesselator_face : int32_t {
    TESSELATOR_FACE_NEG_X = 0,
    TESSELATOR_FACE_POS_X = 1,
    TESSELATOR_FACE_NEG_Y = 2,  // bottom
    TESSELATOR_FACE_POS_Y = 3,  // top
    TESSELATOR_FACE_NEG_Z = 4,
    TESSELATOR_FACE_POS_Z = 5,
};

// Trivially copyable on purpose: results carrying one travel through byte-copying queues.
struct tesselator {
    void* vertices;    // 4 vertices x 3 coordinates per quad, of the vertex type
    int8_t* normals;   // 4 x 3 signed bytes per quad, or null without normals
    uint8_t* colours;  // 4 x (r, g, b, a) per quad
    uint32_t quad_count;
    uint32_t capacity;  // quads each array holds
    int32_t has_normals;
    uint32_t colour;      // current colour, 0xAABBGGRR (bytes r, g, b, a in memory)
    int8_t normal[3];     // current normal
    int32_t vertex_type;  // tesselator_vertex_type
};

// Corner offsets of a unit cube face, counter-clockwise seen from outside: corner i of face f
// is (x, y, z) + tesselator_face_corners[f][i] scaled by the box size.
extern const int8_t tesselator_face_corners[6][4][3];

// Empty tesselator with room for 128 quads. Allocation failure ends the program.
void tesselator_create(tesselator* t, int32_t vertex_type, bool with_normals);
// Doubles the storage when full, keeping every stored quad. Failure ends the program.
void tesselator_check_space(tesselator* t);
// Forgets the quads but keeps the storage for the next fill.
void tesselator_clear(tesselator* t);
void tesselator_free(tesselator* t);

void tesselator_set_colour(tesselator* t, uint32_t colour);
void tesselator_set_normal(tesselator* t, int8_t x, int8_t y, int8_t z);

// One quad in the current colour (and normal). The twelve coordinates are taken as given for
// a tesselator of the same type and converted otherwise (floats truncate to 16 bits).
void tesselator_add_quad(tesselator* t, const int16_t coordinates[12]);
void tesselator_add_quad(tesselator* t, const float coordinates[12]);
// One quad with a colour per corner (0xAABBGGRR) and, if the tesselator has normals, a
// normal per corner (12 signed bytes; null keeps the current normal).
void tesselator_add(tesselator* t, const int16_t coordinates[12], const uint32_t colours[4], const int8_t* normals);
void tesselator_add(tesselator* t, const float coordinates[12], const uint32_t colours[4], const int8_t* normals);
// One face (tesselator_face) of the box [x, x + sx] x [y, y + sy] x [z, z + sz], in the
// current colour and normal. A face number outside 0..5 adds nothing.
void tesselator_add_cube_face(tesselator* t, int32_t face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                              int16_t sz);
// The same for the cube [x, x + size]^3 with float corners.
void tesselator_add_cube_face(tesselator* t, int32_t face, float x, float y, float z, float size);

// ---- GPU mesh record -------------------------------------------------------------------

enum gpu_mesh_mode : int32_t {
    GPU_MESH_INT16_QUADS = 0,
    GPU_MESH_FLOAT_QUADS = 1,
    GPU_MESH_FLOAT_POINTS = 2,
};

// What one upload left in OpenGL. Names are 0 until the owner creates them.
struct gpu_mesh {
    uint32_t list;    // display-list path
    uint32_t buffer;  // vertex-buffer path
    uint32_t vertex_count;
    uint32_t buffer_capacity;  // vertices the buffer storage was last sized for
    uint8_t has_normals;
    uint8_t has_colours;
    // An indexed upload (gpu_mesh_upload_indexed): its element buffer and index count.
    uint32_t index_buffer;
    uint32_t index_count;
    uint8_t index_wide;  // 32-bit indices
};

// 16-bit quads over shared corners: four indices a quad, its corners in their order, quads in
// the mesh's order. Trivially copyable; the arrays are malloc'd and owned by whoever holds it
// (indexed_mesh_free).
struct indexed_mesh {
    int16_t* positions;  // 3 per vertex
    uint8_t* colours;    // 4 per vertex (r, g, b, a)
    void* indices;       // 4 per quad, 16-bit, or 32-bit when `wide`
    uint32_t vertex_count;
    uint32_t quad_count;
    uint8_t wide;
};
void indexed_mesh_free(indexed_mesh* mesh);

// Bytes per vertex position for a geometry mode (6 for 16-bit quads, else 12).
uint32_t gpu_mesh_vertex_size(int32_t mode);
// The leading decimal integer of an OpenGL version string ("4.5 (Compatibility...)" -> 4);
// 0 for none or null.
int gpu_mesh_parse_version(const char* version);
// Whether meshes go into vertex buffers rather than display lists.
bool gpu_mesh_buffers_wanted(int version_major, int force_displaylist);
// Whether an OpenGL renderer string names a rasteriser that runs on the CPU (Mesa's llvmpipe
// and softpipe, or one that calls itself a software rasteriser); false for null.
bool gpu_mesh_software_renderer(const char* renderer);
