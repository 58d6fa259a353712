// Voxel models: the KV6 reader, the catalogue of the 21 models the game draws (players'
// body parts, held items, objectives, tracers, casings) with their scales and size limits,
// and everything the drawing needs that is not OpenGL: the voxels with their colours,
// visible faces and normals, the team colour of black voxels, voxel lookup, and the cube
// faces (one per visible face, or merged) and points filled into plain arrays, and the
// lighting of many cube models on the processor for one draw (on the batch's worker threads,
// which touch nothing but the items and arrays they are given). Uploading and drawing are
// the GL side's, which keeps its meshes in the record. Main thread only otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/tesselator.h"

// Visible-face bits of a voxel, as the file stores them. "y" is the model's horizontal depth
// axis; top and bottom are up and down.
enum kv6_face_bit : uint8_t {
    KV6_FACE_NEG_X = 0x01,
    KV6_FACE_POS_X = 0x02,
    KV6_FACE_NEG_Y = 0x04,
    KV6_FACE_POS_Y = 0x08,
    KV6_FACE_TOP = 0x10,
    KV6_FACE_BOTTOM = 0x20,
};

struct kv6_voxel {
    uint16_t x, y;
    uint16_t height;  // 0 at the bottom of the model
    uint8_t faces;    // kv6_face_bit
    uint32_t colour;  // normal index << 24 | red << 16 | green << 8 | blue
};

// The cube quads grouped by face direction (top, bottom, -y, +y, -x, +x), so that a draw can
// leave out the directions that face away from the eye. Each group's quads keep the voxel
// order; `planes[g]` is the drawing-axis coordinate of the group's face plane nearest to the
// model's inside: the lowest for the directions that point up an axis, the highest for the
// others (no faces: +inf or -inf, which no eye passes).
struct kv6_face_groups {
    uint32_t first[2][6] = {};  // first quad of each group in the mesh [0] and the team mesh [1]
    uint32_t count[2][6] = {};
    float planes[6] = {};
};
// The cube style's quads as the GPU meshes hold them, kept for lighting on the processor:
// 16-bit corners in model coordinates, a normal (3 signed bytes) and a colour (r, g, b, a)
// per corner, grouped as the model's face groups say.
struct kv6_cube_arrays {
    std::vector<int16_t> positions;  // 12 per quad
    std::vector<int8_t> normals;     // 12 per quad
    std::vector<uint8_t> colours;    // 16 per quad
};
struct kv6_model {
    uint16_t xsiz = 0, ysiz = 0, zsiz = 0;
    float pivot[3] = {0, 0, 0};   // x, y, and the vertical pivot measured from the bottom
    uint8_t built = 0;            // the GPU meshes hold the current drawing style
    uint8_t tinted = 0;           // non-black voxels take `tint` (the held block)
    gpu_mesh mesh = {};           // every voxel but the pure black ones
    gpu_mesh team_mesh = {};      // the pure black voxels, drawn in a team's colour
    kv6_face_groups face_groups;  // where each face direction lies in the cube meshes
    kv6_cube_arrays cubes[2];     // the mesh's and the team mesh's quads, while built as cubes
    // File order: ascending x, then y, then descending height; kv6_find relies on it.
    std::vector<kv6_voxel> voxels;
    float scale = 0;            // world units per voxel
    float tint[3] = {1, 1, 1};  // r, g, b in 0..1, set by the caller before drawing
};

// Reads KV6 data into `model` (built and tinted cleared, scale set). Every size in the file is
// checked against its length before anything is read: data that is not KV6 logs "Data not in
// kv6 format", damaged data logs what is wrong, and both leave an empty model (sizes 0, no
// voxels) and return false.
bool kv6_read(kv6_model* model, const uint8_t* data, size_t size, float scale);
// The same from a file; a missing file ends the program like every missing asset.
bool kv6_load(kv6_model* model, const char* path, float scale);
// A model whose largest dimension times its scale passes `limit` (by more than rounding) logs
// "Model dimensions too large" and loses its voxels.
void kv6_check_size(kv6_model* model, float limit);

// The voxel at (x, y, height), or null.
const kv6_voxel* kv6_find(const kv6_model& model, int x, int y, int height);

// Entry `index` of the 256-entry normal table, in the file's axes (z down).
void kv6_normal(int index, float out[3]);
// A voxel's normal in the client's axes (x, -z, y), each component times 128, truncated.
void kv6_normal_bytes(const kv6_voxel& voxel, int8_t out[3]);

// Pure black voxels show the team colour.
inline bool kv6_is_team_voxel(const kv6_voxel& v) {
    return (v.colour & 0xFFFFFF) == 0;
}
// The colour black voxels are drawn in for `team` (0 or 1; anything else is black), from the
// two team colours (red, green, blue bytes): three quarters of the team's colour, as 0..1
// components for the cube style and as truncated bytes for the point style.
void kv6_team_colour(int team, const uint8_t team_colours[2][3], float out[3]);
void kv6_team_colour_bytes(int team, const uint8_t team_colours[2][3], uint8_t out[3]);

// The cube style's geometry in model coordinates (x, height, y), 16-bit corners, with
// normals: every visible face, shaded per direction (top 1.0, bottom 0.6, -y 0.95, +y 0.9,
// -x 0.85, +x 0.8), white for black voxels and for every voxel of a tinted model. Black voxels
// go to `team`, the others to `mesh`; both must be created as TESSELATOR_VERTEX_INT16 with
// normals. With `merge`, equal-coloured neighbouring faces become one rectangle.
void kv6_build_cubes(const kv6_model& model, bool merge, tesselator* mesh, tesselator* team);

// Builds the cubes as kv6_build_cubes does, grouped as kv6_face_groups tells.
void kv6_build_cubes_grouped(const kv6_model& model, bool merge, tesselator* mesh, tesselator* team,
                             kv6_face_groups* groups);
// Bit g set for every group that has a face the eye (in the model's drawing axes: x, height,
// y in voxels, before the scale and pivot) may see from the front: a face points at the eye
// exactly when the eye lies beyond its plane.
uint8_t kv6_facing_groups(const kv6_face_groups& groups, const float eye[3]);
// The same for the eye of a perspective `projection` (moved on screen or not) looking at the
// model through `model_view` (the model's scale and pivot applied). All six where that
// cannot be told: orthographic projections, mirror images (their faces wind the other way
// round) and matrices without an inverse.
uint8_t kv6_groups_facing_eye(const kv6_face_groups& groups, const float projection[16], const float model_view[16]);

// The point style's geometry: one point per voxel at its centre, in world units relative to
// the pivot, with the normal bytes and the colour (red, green, blue, 255).
struct kv6_points {
    std::vector<float> vertices;   // 3 per point
    std::vector<int8_t> normals;   // 3 per point
    std::vector<uint8_t> colours;  // 4 per point
    uint32_t count = 0;
};
void kv6_build_points(const kv6_model& model, kv6_points* mesh, kv6_points* team);

// The point style's point size in pixels, so that a point roughly covers a voxel on screen:
// the window height over 2 tan(fov / 2) (read from the projection's vertical scale), times
// the summed lengths of the model matrix's first three rows, times 1.414 x scale / 3.
float kv6_point_size(const float model_matrix[16], const float projection[16], int window_height, float scale);

// ---- Many cube models in one draw ------------------------------------------------------
//
// What the fixed-function pipeline does to a cube model, done on the processor: every corner
// transformed by the model's matrix, its normal by the inverse transpose and normalised, lit
// with colour material (ambient and diffuse) by the light model's ambient, the first light
// (directional) and, under the lit fog, the second (a spotlight), clamped, and multiplied by
// the texture environment's constant colour (team colour, tint) where the draw would be.
// The results of many models go to the driver as one array of pre-lit quads.

// The lights a model is drawn under, in the space its matrix maps to (the world, or the
// overlay's eye space), whose view onto the screen must be a rotation so that directions
// and angles are those the pipeline sees.
struct kv6_lighting {
    float ambient[3] = {0.2f, 0.2f, 0.2f};  // the light model's
    float direction[3] = {0, -1, 1};        // towards the first light (normalised when used)
    float level = 1;                        // the first light's ambient and diffuse, (s, s, s)
    bool spot = false;                      // the second light is on
    float spot_position[3] = {};
    float spot_direction[3] = {0, -1, 0};
    float spot_cos_cutoff = 1, spot_exponent = 0;
    float spot_ambient[3] = {}, spot_diffuse[3] = {};
};

struct kv6_batch_item {
    const kv6_model* model = nullptr;
    float matrix[16] = {};  // model coordinates to the lit space, the scale and pivot applied
    // Per mesh (0 the model's colours, 1 the team voxels): the constant colour the lit colour
    // is multiplied by, if `modulate`.
    float constant[2][3] = {};
    bool modulate[2] = {};
    uint8_t facing = 0x3F;  // the face groups drawn (kv6_groups_facing_eye)
    kv6_lighting light;
    uint32_t first_vertex = 0;  // where its corners go in the batch's arrays
};

// Keeps the cube quads just built (kv6_build_cubes_grouped) in the model for lighting on the
// processor; arrays that do not fit together leave nothing kept.
void kv6_keep_cube_arrays(kv6_model* model, const tesselator& mesh, const tesselator& team);
// Corners the item adds: four a quad of its facing groups, of both meshes.
uint32_t kv6_batch_vertex_count(const kv6_batch_item& item);
// The item's corners from first_vertex on: 3 floats of position and 4 of colour (r, g, b, a
// in 0..1) each, in the order the two draws of the one-model path would send them (mesh then
// team mesh, each group in order).
void kv6_batch_light(const kv6_batch_item& item, float* positions, float* colours);
// All items, on the batch's worker threads and the calling one; returns when all are done.
void kv6_batch_light_all(const kv6_batch_item* items, size_t count, float* positions, float* colours);
// The same, handing on the work as it gets done: the items are cut into consecutive slices
// of at least `slice_vertices` corners (the last one may be smaller), and `ready(first, end)`
// is called on the calling thread for each slice in order as soon as its items are lit,
// while the workers go on with the next ones.
void kv6_batch_light_all(const kv6_batch_item* items, size_t count, float* positions, float* colours,
                         uint32_t slice_vertices, const std::function<void(size_t first, size_t end)>& ready);

// ---- The catalogue ------------------------------------------------------------------------

enum kv6_model_id {
    MODEL_PLAYERDEAD,
    MODEL_PLAYERHEAD,
    MODEL_PLAYERTORSO,
    MODEL_PLAYERTORSOC,
    MODEL_PLAYERARMS,
    MODEL_PLAYERLEG,
    MODEL_PLAYERLEGC,
    MODEL_INTEL,
    MODEL_CP,
    MODEL_SEMI,
    MODEL_SMG,
    MODEL_SHOTGUN,
    MODEL_SPADE,
    MODEL_BLOCK,
    MODEL_GRENADE,
    MODEL_SEMITRACER,
    MODEL_SMGTRACER,
    MODEL_SHOTGUNTRACER,
    MODEL_SEMICASING,
    MODEL_SMGCASING,
    MODEL_SHOTGUNCASING,
    MODEL_COUNT
};

struct kv6_catalogue_entry {
    const char* path;
    float scale;
    float limit;  // largest dimension in world units; 0: none
};
// Indexed by kv6_model_id; also the load order.
inline constexpr kv6_catalogue_entry kv6_catalogue[MODEL_COUNT] = {
    {"kv6/playerdead.kv6", 0.1f, 0},      {"kv6/playerhead.kv6", 0.1f, 1.2f}, {"kv6/playertorso.kv6", 0.1f, 1.8f},
    {"kv6/playertorsoc.kv6", 0.1f, 1.6f}, {"kv6/playerarms.kv6", 0.1f, 2},    {"kv6/playerleg.kv6", 0.1f, 2},
    {"kv6/playerlegc.kv6", 0.1f, 1.6f},   {"kv6/intel.kv6", 0.2f, 0},         {"kv6/cp.kv6", 0.278f, 0},
    {"kv6/semi.kv6", 0.05f, 2.25f},       {"kv6/smg.kv6", 0.05f, 2.25f},      {"kv6/shotgun.kv6", 0.05f, 2.25f},
    {"kv6/spade.kv6", 0.05f, 2.25f},      {"kv6/block.kv6", 0.05f, 2.25f},    {"kv6/grenade.kv6", 0.05f, 2.25f},
    {"kv6/semitracer.kv6", 0.05f, 0},     {"kv6/smgtracer.kv6", 0.05f, 0},    {"kv6/shotguntracer.kv6", 0.05f, 0},
    {"kv6/semicasing.kv6", 0.0125f, 0},   {"kv6/smgcasing.kv6", 0.0125f, 0},  {"kv6/shotguncasing.kv6", 0.0125f, 0},
};
// Loaded once at start-up, kept until exit.
extern kv6_model kv6_models[MODEL_COUNT];

// Start-up: every catalogue model from the run folder, the held block tinted, each checked
// against its limit.
void kv6_init();

// ---- Drawing (model_gl.cpp, the executable's) ------------------------------------------

// Draws the model under the current model matrix (the scale and pivot are applied here) in
// the style of `voxlap_models`, black voxels in `team`'s colour (0 or 1; anything else
// black). Builds the GPU meshes on first use. The caller lights it first
// (world_apply_model_light) and, for the tinted model, writes `tint`.
void kv6_render(kv6_model* model, int team);
// Forgets the GPU meshes so that the next draw builds them again, in the current style.
void kv6_release_meshes(kv6_model* model);
// The same for every catalogue model (after the drawing settings change).
void kv6_release_all_meshes();
// Whether models are being drawn in the world pass: the point style fades them into the fog
// there, and not in the overlays. Set around the world pass.
void kv6_set_world_pass(bool in_world_pass);

// Between begin and end, cube-style kv6_render calls only collect their models (with the
// matrices, colours and lights in force), and end draws them all, lit and transformed on
// worker threads, in a few calls that each go to the driver as soon as their part is lit;
// the point style draws at once as always. The lights are taken from world_model_lighting().
// GRAVELHORN_MODELS_ONE_BY_ONE=1 in the environment draws every model by itself, as before,
// for comparing pictures.
void kv6_batch_begin();
void kv6_batch_end();
// Whether kv6_render only collects now (between begin and end, in the cube style).
bool kv6_batch_collecting();
