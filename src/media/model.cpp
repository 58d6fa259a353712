// Voxel models: reading, checking, lookup and the geometry the drawing uploads. See model.h.
#include "media/model.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/matrix.h"

kv6_model kv6_models[MODEL_COUNT];

namespace {

constexpr size_t header_size = 32;
constexpr size_t voxel_size = 8;
// Cube corners are 16-bit signed: a dimension must leave room for the far corner.
constexpr uint32_t max_dimension = 32767;

uint32_t read_u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

float read_f32(const uint8_t* p) {
    const uint32_t bits = read_u32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void make_empty(kv6_model* m) {
    m->xsiz = m->ysiz = m->zsiz = 0;
    m->pivot[0] = m->pivot[1] = m->pivot[2] = 0;
    m->voxels.clear();
}

bool damaged(kv6_model* m, const char* what) {
    log_error("Damaged kv6 data: %s", what);
    make_empty(m);
    return false;
}

// File order: x ascending, then y ascending, then height descending.
bool voxel_before(const kv6_voxel& v, int x, int y, int height) {
    if (v.x != x)
        return v.x < x;
    if (v.y != y)
        return v.y < y;
    return v.height > height;
}

size_t find_index(const kv6_model& m, int x, int y, int height) {
    if (x < 0 || y < 0 || height < 0 || x >= m.xsiz || y >= m.ysiz || height >= m.zsiz)
        return SIZE_MAX;
    auto it = std::lower_bound(m.voxels.begin(), m.voxels.end(), 0,
                               [&](const kv6_voxel& v, int) { return voxel_before(v, x, y, height); });
    if (it == m.voxels.end() || it->x != x || it->y != y || it->height != height)
        return SIZE_MAX;
    return static_cast<size_t>(it - m.voxels.begin());
}

// One face direction of the cube style, in drawing order. The rectangle a merge grows has an
// inner axis (its width) and an outer axis (its rows), as steps in (x, y, height).
struct face_info {
    uint8_t bit;
    int32_t tesselator_face;  // in model drawing axes (x, height, y)
    float shade;
    int inner[3];
    int outer[3];
};
const face_info faces[6] = {
    {KV6_FACE_TOP, TESSELATOR_FACE_POS_Y, 1.0f, {0, 1, 0}, {1, 0, 0}},
    {KV6_FACE_BOTTOM, TESSELATOR_FACE_NEG_Y, 0.6f, {0, 1, 0}, {1, 0, 0}},
    {KV6_FACE_NEG_Y, TESSELATOR_FACE_NEG_Z, 0.95f, {0, 0, -1}, {1, 0, 0}},
    {KV6_FACE_POS_Y, TESSELATOR_FACE_POS_Z, 0.9f, {0, 0, -1}, {1, 0, 0}},
    {KV6_FACE_NEG_X, TESSELATOR_FACE_NEG_X, 0.85f, {0, 1, 0}, {0, 0, -1}},
    {KV6_FACE_POS_X, TESSELATOR_FACE_POS_X, 0.8f, {0, 1, 0}, {0, 0, -1}},
};

// How far a rectangle may reach along a step from `start` before leaving the model.
int reach(const kv6_model& m, const kv6_voxel& start, const int step[3]) {
    if (step[0] > 0)
        return m.xsiz - start.x;
    if (step[1] > 0)
        return m.ysiz - start.y;
    return start.height + 1;  // downwards
}

// Grows the rectangle of one face from the voxel at `start`, marking the faces it takes in
// `used`. Returns rows (outer) and width (inner).
void merge_face(const kv6_model& m, std::vector<uint8_t>& used, size_t start, const face_info& f, int* rows_out,
                int* width_out) {
    const kv6_voxel& s = m.voxels[start];
    const uint32_t colour = s.colour & 0xFFFFFF;
    const int max_rows = reach(m, s, f.outer), max_width = reach(m, s, f.inner);
    int rows = 0, width = 0;
    std::vector<size_t> row;
    for (int r = 0; r < max_rows; r++) {
        row.clear();
        const int limit = r == 0 ? max_width : width;
        for (int c = 0; c < limit; c++) {
            const int x = s.x + r * f.outer[0] + c * f.inner[0];
            const int y = s.y + r * f.outer[1] + c * f.inner[1];
            const int h = s.height + r * f.outer[2] + c * f.inner[2];
            const size_t i = find_index(m, x, y, h);
            if (i == SIZE_MAX)
                break;
            const kv6_voxel& v = m.voxels[i];
            if (!(v.faces & f.bit) || (v.colour & 0xFFFFFF) != colour || (used[i] & f.bit))
                break;
            used[i] |= f.bit;
            row.push_back(i);
        }
        if (r == 0) {
            width = static_cast<int>(row.size());
        } else if (static_cast<int>(row.size()) < width) {
            for (size_t i : row)
                used[i] &= static_cast<uint8_t>(~f.bit);
            break;
        }
        rows++;
    }
    *rows_out = rows;
    *width_out = width;
}

}  // namespace

bool kv6_read(kv6_model* m, const uint8_t* data, size_t size, float scale) {
    m->built = 0;
    m->tinted = 0;
    m->scale = scale;
    if (size < 4 || memcmp(data, "Kvxl", 4) != 0) {
        log_error("Data not in kv6 format");
        make_empty(m);
        return false;
    }
    if (size < header_size)
        return damaged(m, "the header is cut short");
    const uint32_t xs = read_u32(data + 4) & 0xFFFF;
    const uint32_t ys = read_u32(data + 8) & 0xFFFF;
    const uint32_t zs = read_u32(data + 12) & 0xFFFF;
    if (xs > max_dimension || ys > max_dimension || zs > max_dimension)
        return damaged(m, "dimensions above 32767");
    const uint64_t count = read_u32(data + 28);
    const uint64_t columns = uint64_t{xs} * ys;
    const uint64_t voxels_end = header_size + voxel_size * count;
    const uint64_t columns_start = voxels_end + 4 * uint64_t{xs};
    if (columns_start + 2 * columns > size)
        return damaged(m, "shorter than its sizes say");

    m->xsiz = static_cast<uint16_t>(xs);
    m->ysiz = static_cast<uint16_t>(ys);
    m->zsiz = static_cast<uint16_t>(zs);
    m->pivot[0] = read_f32(data + 16);
    m->pivot[1] = read_f32(data + 20);
    m->pivot[2] = static_cast<float>(zs) - read_f32(data + 24);
    try {
        m->voxels.assign(static_cast<size_t>(count), kv6_voxel{});
    } catch (const std::bad_alloc&) {
        FATAL_ALLOC("kv6_load");
    }
    for (size_t i = 0; i < count; i++) {
        const uint8_t* v = data + header_size + voxel_size * i;
        const uint32_t z = v[4] | v[5] << 8;
        if (z >= zs)
            return damaged(m, "a voxel lies below the model");
        kv6_voxel& out = m->voxels[i];
        out.height = static_cast<uint16_t>(zs - z - 1);
        out.faces = v[6];
        out.colour = static_cast<uint32_t>(v[7]) << 24 | v[2] << 16 | v[1] << 8 | v[0];
    }
    // The per-x counts are redundant with the column counts and are not read.
    const uint8_t* column = data + columns_start;
    uint64_t next = 0;
    for (uint32_t x = 0; x < xs; x++) {
        for (uint32_t y = 0; y < ys; y++, column += 2) {
            const uint32_t n = column[0] | column[1] << 8;
            if (n > count - next)
                return damaged(m, "column counts exceed the voxel count");
            for (uint32_t k = 0; k < n; k++, next++) {
                kv6_voxel& v = m->voxels[next];
                // Lookups binary-search the file order: heights fall strictly in a column.
                if (k > 0 && v.height >= m->voxels[next - 1].height)
                    return damaged(m, "a column's voxels are out of order");
                v.x = static_cast<uint16_t>(x);
                v.y = static_cast<uint16_t>(y);
            }
        }
    }
    if (next != count)
        return damaged(m, "column counts fall short of the voxel count");
    return true;
}

bool kv6_load(kv6_model* model, const char* path, float scale) {
    size_t size = 0;
    char* data = file_load(path, &size);
    const bool ok = kv6_read(model, reinterpret_cast<const uint8_t*>(data), size, scale);
    free(data);
    if (!ok)
        log_error("Model %s left empty", path);
    return ok;
}

void kv6_check_size(kv6_model* model, float limit) {
    const float largest = std::max({model->xsiz, model->ysiz, model->zsiz});
    // Neither the scales nor the limits are exact in binary: 18 x 0.1 comes out above 1.8.
    // A model at its limit is kept; one voxel more is far beyond this margin.
    if (largest * model->scale > limit * (1 + 1e-5f)) {
        log_error("Model dimensions too large");
        model->voxels.clear();
    }
}

const kv6_voxel* kv6_find(const kv6_model& model, int x, int y, int height) {
    const size_t i = find_index(model, x, y, height);
    return i == SIZE_MAX ? nullptr : &model.voxels[i];
}

void kv6_normal(int index, float out[3]) {
    index &= 0xFF;
    if (index == 255) {
        out[0] = out[1] = 0;
        out[2] = 1;
        return;
    }
    const double golden = M_PI * (3 - std::sqrt(5.0));
    const double z = (2.0 * index - 254) / 255;
    const double r = std::sqrt(1 - z * z);
    out[0] = static_cast<float>(r * std::cos(index * golden));
    out[1] = static_cast<float>(r * std::sin(index * golden));
    out[2] = static_cast<float>(z);
}

void kv6_normal_bytes(const kv6_voxel& voxel, int8_t out[3]) {
    float n[3];
    kv6_normal(static_cast<int>(voxel.colour >> 24), n);
    const float client[3] = {n[0], -n[2], n[1]};
    for (int a = 0; a < 3; a++)
        out[a] = static_cast<int8_t>(std::clamp(static_cast<int>(client[a] * 128), -128, 127));
}

void kv6_team_colour(int team, const uint8_t team_colours[2][3], float out[3]) {
    for (int a = 0; a < 3; a++)
        out[a] = team == 0 || team == 1 ? team_colours[team][a] * 0.75f / 255 : 0;
}

void kv6_team_colour_bytes(int team, const uint8_t team_colours[2][3], uint8_t out[3]) {
    for (int a = 0; a < 3; a++)
        out[a] = team == 0 || team == 1 ? static_cast<uint8_t>(team_colours[team][a] * 0.75f) : 0;
}

namespace {

// The drawing axis (0 x, 1 height, 2 y) a face direction is normal to, and its sign.
struct face_axis {
    int axis;
    bool positive;
};
face_axis axis_of(int32_t tesselator_face) {
    switch (tesselator_face) {
    case TESSELATOR_FACE_NEG_X: return {0, false};
    case TESSELATOR_FACE_POS_X: return {0, true};
    case TESSELATOR_FACE_NEG_Y: return {1, false};
    case TESSELATOR_FACE_POS_Y: return {1, true};
    case TESSELATOR_FACE_NEG_Z: return {2, false};
    default: return {2, true};
    }
}

// Builds the quads of voxel i's face f; gives the face's plane coordinate on its axis.
float emit_face(const kv6_model& model, bool merge, std::vector<uint8_t>& used, size_t i, const face_info& f,
                tesselator* mesh, tesselator* team) {
    const kv6_voxel& v = model.voxels[i];
    const bool black = kv6_is_team_voxel(v);
    tesselator* t = black ? team : mesh;
    const bool white = black || model.tinted;
    const int base[3] = {white ? 255 : static_cast<int>(v.colour >> 16 & 0xFF),
                         white ? 255 : static_cast<int>(v.colour >> 8 & 0xFF),
                         white ? 255 : static_cast<int>(v.colour & 0xFF)};
    int8_t normal[3];
    kv6_normal_bytes(v, normal);
    tesselator_set_normal(t, normal[0], normal[1], normal[2]);
    int rows = 1, width = 1;
    if (merge)
        merge_face(model, used, i, f, &rows, &width);
    uint32_t colour = 0xFF000000u;
    for (int a = 0; a < 3; a++)
        colour |= static_cast<uint32_t>(static_cast<int>(base[a] * f.shade)) << (8 * a);
    tesselator_set_colour(t, colour);
    // The rectangle spans `rows` along the outer axis and `width` along the inner one;
    // downward steps grow it below the starting voxel.
    int size[3] = {1, 1, 1};  // x, y, height
    int origin[3] = {v.x, v.y, v.height};
    for (int a = 0; a < 3; a++) {
        const int extent = f.outer[a] != 0 ? rows : f.inner[a] != 0 ? width : 1;
        size[a] = extent;
        if (f.outer[a] < 0 || f.inner[a] < 0)
            origin[a] -= extent - 1;
    }
    tesselator_add_cube_face(t, f.tesselator_face, static_cast<int16_t>(origin[0]), static_cast<int16_t>(origin[2]),
                             static_cast<int16_t>(origin[1]), static_cast<int16_t>(size[0]),
                             static_cast<int16_t>(size[2]), static_cast<int16_t>(size[1]));
    const face_axis fa = axis_of(f.tesselator_face);
    const int drawn[3] = {v.x, v.height, v.y};
    return static_cast<float>(drawn[fa.axis] + (fa.positive ? 1 : 0));
}

}  // namespace

void kv6_build_cubes(const kv6_model& model, bool merge, tesselator* mesh, tesselator* team) {
    std::vector<uint8_t> used(merge ? model.voxels.size() : 0, 0);
    for (size_t i = 0; i < model.voxels.size(); i++)
        for (const face_info& f : faces)
            if ((model.voxels[i].faces & f.bit) && !(merge && (used[i] & f.bit)))
                emit_face(model, merge, used, i, f, mesh, team);
}

void kv6_build_cubes_grouped(const kv6_model& model, bool merge, tesselator* mesh, tesselator* team,
                             kv6_face_groups* groups) {
    // A face's merge marks only touch its own direction, so direction after direction gives
    // the very rectangles of the voxel-after-voxel order.
    std::vector<uint8_t> used(merge ? model.voxels.size() : 0, 0);
    for (int g = 0; g < 6; g++) {
        const face_info& f = faces[g];
        const bool positive = axis_of(f.tesselator_face).positive;
        float plane = positive ? INFINITY : -INFINITY;
        groups->first[0][g] = mesh->quad_count;
        groups->first[1][g] = team->quad_count;
        for (size_t i = 0; i < model.voxels.size(); i++) {
            if (!(model.voxels[i].faces & f.bit) || (merge && (used[i] & f.bit)))
                continue;
            const float at = emit_face(model, merge, used, i, f, mesh, team);
            plane = positive ? std::min(plane, at) : std::max(plane, at);
        }
        groups->count[0][g] = mesh->quad_count - groups->first[0][g];
        groups->count[1][g] = team->quad_count - groups->first[1][g];
        groups->planes[g] = plane;
    }
}

uint8_t kv6_facing_groups(const kv6_face_groups& groups, const float eye[3]) {
    uint8_t mask = 0;
    for (int g = 0; g < 6; g++) {
        const face_axis fa = axis_of(faces[g].tesselator_face);
        if (fa.positive ? eye[fa.axis] > groups.planes[g] : eye[fa.axis] < groups.planes[g])
            mask |= static_cast<uint8_t>(1u << g);
    }
    return mask;
}

uint8_t kv6_groups_facing_eye(const kv6_face_groups& groups, const float projection[16], const float model_view[16]) {
    constexpr uint8_t all = 0x3F;
    if (projection[11] != -1 || projection[15] != 0)
        return all;
    const float* m = model_view;
    const float det =
        m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
    float inverse_projection[16], inverse_model_view[16];
    if (!(det > 0) || !matrix_invert(inverse_projection, projection) || !matrix_invert(inverse_model_view, model_view))
        return all;
    // The eye is the one point a perspective projection sends to infinity straight ahead. A
    // projection moved on screen (the view model's is shifted down) has its eye elsewhere
    // than the origin of eye space, so it is taken from the projection itself.
    const float ahead[4] = {0, 0, 1, 0};
    float in_eye_space[4], eye[4];
    matrix_vector(in_eye_space, inverse_projection, ahead);
    matrix_vector(eye, inverse_model_view, in_eye_space);
    if (!(std::fabs(eye[3]) > 0))
        return all;
    const float at[3] = {eye[0] / eye[3], eye[1] / eye[3], eye[2] / eye[3]};
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(at[2]))
        return all;
    return kv6_facing_groups(groups, at);
}

void kv6_build_points(const kv6_model& model, kv6_points* mesh, kv6_points* team) {
    for (kv6_points* p : {mesh, team}) {
        p->vertices.clear();
        p->normals.clear();
        p->colours.clear();
        p->count = 0;
    }
    for (const kv6_voxel& v : model.voxels) {
        kv6_points* p = kv6_is_team_voxel(v) ? team : mesh;
        p->vertices.push_back((v.x - model.pivot[0] + 0.5f) * model.scale);
        p->vertices.push_back((v.height - model.pivot[2] + 0.5f) * model.scale);
        p->vertices.push_back((v.y - model.pivot[1] + 0.5f) * model.scale);
        int8_t n[3];
        kv6_normal_bytes(v, n);
        p->normals.insert(p->normals.end(), n, n + 3);
        const uint8_t c[4] = {static_cast<uint8_t>(v.colour >> 16), static_cast<uint8_t>(v.colour >> 8),
                              static_cast<uint8_t>(v.colour), 255};
        p->colours.insert(p->colours.end(), c, c + 4);
        p->count++;
    }
}

float kv6_point_size(const float m[16], const float projection[16], int window_height, float scale) {
    const float f = window_height * projection[5] / 2;
    float s = 0;
    for (int row = 0; row < 3; row++)
        s += std::sqrt(m[row] * m[row] + m[4 + row] * m[4 + row] + m[8 + row] * m[8 + row]);
    return s * f * 1.414f * scale / 3;
}

void kv6_init() {
    for (int i = 0; i < MODEL_COUNT; i++) {
        kv6_load(&kv6_models[i], kv6_catalogue[i].path, kv6_catalogue[i].scale);
        if (kv6_catalogue[i].limit > 0)
            kv6_check_size(&kv6_models[i], kv6_catalogue[i].limit);
    }
    kv6_models[MODEL_BLOCK].tinted = 1;
}

// ---- Many cube models in one draw ----------------------------------------------------------

namespace {

// Whether the kept arrays hold the group's quads (a model built in the other style has none).
bool group_kept(const kv6_model& model, int which, int group) {
    const size_t end = static_cast<size_t>(model.face_groups.first[which][group]) + model.face_groups.count[which][group];
    const kv6_cube_arrays& a = model.cubes[which];
    return 12 * end <= a.positions.size() && 12 * end <= a.normals.size() && 16 * end <= a.colours.size();
}

void normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= length;
}

float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The lit colour of one corner, as the pipeline computes it. Kept as floats: the fog is
// blended in after it, and rounding to bytes before that would round twice.
void light_corner(const kv6_batch_item& item, const float cof[3][3], float sign, const float towards_light[3],
                  const float world[3], const int8_t* nb, const uint8_t* cb, float* out, int which) {
    const kv6_lighting& l = item.light;
    // Signed bytes as the pipeline reads them: c / 127, at least -1.
    const float n[3] = {std::max(nb[0] / 127.0f, -1.0f), std::max(nb[1] / 127.0f, -1.0f),
                        std::max(nb[2] / 127.0f, -1.0f)};
    float normal[3];
    for (int r = 0; r < 3; r++)
        normal[r] = sign * (cof[r][0] * n[0] + cof[r][1] * n[1] + cof[r][2] * n[2]);
    normalise(normal);
    const float base[3] = {cb[0] / 255.0f, cb[1] / 255.0f, cb[2] / 255.0f};
    const float diffuse = std::max(dot3(normal, towards_light), 0.0f);
    float lit[3];
    for (int i = 0; i < 3; i++)
        lit[i] = l.ambient[i] * base[i] + (l.level * base[i] + diffuse * l.level * base[i]);
    if (l.spot) {
        float to_light[3] = {l.spot_position[0] - world[0], l.spot_position[1] - world[1],
                             l.spot_position[2] - world[2]};
        normalise(to_light);
        const float from_light[3] = {-to_light[0], -to_light[1], -to_light[2]};
        const float cone = dot3(from_light, l.spot_direction);
        if (cone >= l.spot_cos_cutoff) {
            const float spot = std::pow(std::max(cone, 0.0f), l.spot_exponent);
            const float spot_diffuse = std::max(dot3(normal, to_light), 0.0f);
            for (int i = 0; i < 3; i++)
                lit[i] += spot * (l.spot_ambient[i] * base[i] + spot_diffuse * l.spot_diffuse[i] * base[i]);
        }
    }
    for (int i = 0; i < 3; i++) {
        float v = std::clamp(lit[i], 0.0f, 1.0f);
        if (item.modulate[which])
            v *= item.constant[which][i];
        out[i] = v;
    }
    out[3] = cb[3] / 255.0f;
}

}  // namespace

void kv6_keep_cube_arrays(kv6_model* model, const tesselator& mesh, const tesselator& team) {
    const tesselator* built[2] = {&mesh, &team};
    for (int which = 0; which < 2; which++) {
        const tesselator& t = *built[which];
        kv6_cube_arrays& a = model->cubes[which];
        a = {};
        if (!t.vertices || !t.normals || !t.colours || t.vertex_type != TESSELATOR_VERTEX_INT16)
            continue;
        const size_t quads = t.quad_count;
        const int16_t* v = static_cast<const int16_t*>(t.vertices);
        a.positions.assign(v, v + 12 * quads);
        a.normals.assign(t.normals, t.normals + 12 * quads);
        a.colours.assign(t.colours, t.colours + 16 * quads);
    }
}

uint32_t kv6_batch_vertex_count(const kv6_batch_item& item) {
    uint32_t quads = 0;
    for (int which = 0; which < 2; which++)
        for (int g = 0; g < 6; g++)
            if ((item.facing >> g & 1) && group_kept(*item.model, which, g))
                quads += item.model->face_groups.count[which][g];
    return 4 * quads;
}

void kv6_batch_light(const kv6_batch_item& item, float* positions, float* colours) {
    const kv6_model& model = *item.model;
    const float* m = item.matrix;  // column-major
    // Normals go through the inverse transpose of the upper 3 x 3: its cofactors over the
    // determinant (the sign matters, the size not, as they are normalised).
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], k = m[10];
    const float cof[3][3] = {{e * k - f * h, f * g - d * k, d * h - e * g},
                             {c * h - b * k, a * k - c * g, b * g - a * h},
                             {b * f - c * e, c * d - a * f, a * e - b * d}};
    const float det = a * cof[0][0] + b * cof[0][1] + c * cof[0][2];
    const float sign = det < 0 ? -1.0f : 1.0f;
    float towards_light[3] = {item.light.direction[0], item.light.direction[1], item.light.direction[2]};
    normalise(towards_light);
    float* pos = positions + 3 * static_cast<size_t>(item.first_vertex);
    float* col = colours + 4 * static_cast<size_t>(item.first_vertex);
    float lit[4] = {};
    for (int which = 0; which < 2; which++) {
        const kv6_cube_arrays& arrays = model.cubes[which];
        for (int group = 0; group < 6; group++) {
            if (!(item.facing >> group & 1) || !group_kept(model, which, group))
                continue;
            const uint32_t first = model.face_groups.first[which][group];
            const uint32_t count = model.face_groups.count[which][group];
            for (uint32_t q = first; q < first + count; q++) {
                for (int corner = 0; corner < 4; corner++) {
                    const size_t v = 4 * static_cast<size_t>(q) + static_cast<size_t>(corner);
                    const int16_t* p = &arrays.positions[3 * v];
                    const float x = p[0], y = p[1], z = p[2];
                    float pos_here[3];
                    for (int r = 0; r < 3; r++)
                        pos_here[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
                    memcpy(pos, pos_here, sizeof pos_here);
                    const int8_t* nb = &arrays.normals[3 * v];
                    const uint8_t* cb = &arrays.colours[4 * v];
                    // The corners of a face share their normal and colour, and so their light,
                    // except under the spotlight, which depends on where a corner is. The
                    // output is only written: it may be the driver's memory, slow to read.
                    if (!(corner > 0 && !item.light.spot && memcmp(nb, nb - 3, 3) == 0 && memcmp(cb, cb - 4, 4) == 0))
                        light_corner(item, cof, sign, towards_light, pos_here, nb, cb, lit, which);
                    memcpy(col, lit, sizeof lit);
                    pos += 3;
                    col += 4;
                }
            }
        }
    }
}

namespace {

// Workers for kv6_batch_light_all, started on first use and never stopped (like the chunk
// workers): the calling thread takes items too, so one core alone still gets through.
struct batch_pool {
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    uint64_t round = 0;
    int running = 0;
    const kv6_batch_item* items = nullptr;
    size_t count = 0;
    float* positions = nullptr;
    float* colours = nullptr;
    std::atomic<size_t> next{0};
    // Per item its slice, per slice the items not yet lit: the caller hands a slice on as soon
    // as its count reaches 0.
    std::vector<uint32_t> slice_of;
    std::unique_ptr<std::atomic<uint32_t>[]> left;
    size_t slices_room = 0;

    // Lights one item from the queue; false when the queue is empty.
    bool take_one() {
        const size_t i = next.fetch_add(1);
        if (i >= count)
            return false;
        kv6_batch_light(items[i], positions, colours);
        std::atomic<uint32_t>& l = left[slice_of[i]];
        if (l.fetch_sub(1, std::memory_order_acq_rel) == 1)
            l.notify_all();
        return true;
    }
    void work() {
        while (take_one()) {
        }
    }
    void loop() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return round != seen; });
                seen = round;
            }
            work();
            std::lock_guard lock(mutex);
            if (--running == 0)
                finished.notify_all();
        }
    }
};

batch_pool& pool() {
    static batch_pool* p = [] {
        batch_pool* made = new batch_pool();
        cpu_set_t set;
        CPU_ZERO(&set);
        int processors = 1;
        if (sched_getaffinity(0, sizeof(set), &set) == 0)
            processors = std::max(1, CPU_COUNT(&set));
        // One thread fewer than the cores this process may use (the caller is one), at most 3.
        const int workers = std::clamp(processors - 1, 0, 3);
        for (int i = 0; i < workers; i++)
            made->threads.emplace_back([made] { made->loop(); });
        return made;
    }();
    return *p;
}

}  // namespace

void kv6_batch_light_all(const kv6_batch_item* items, size_t count, float* positions, float* colours) {
    kv6_batch_light_all(items, count, positions, colours, 0, {});
}

void kv6_batch_light_all(const kv6_batch_item* items, size_t count, float* positions, float* colours,
                         uint32_t slice_vertices, const std::function<void(size_t, size_t)>& ready) {
    batch_pool& p = pool();
    // A few models are not worth waking anyone for.
    if (p.threads.empty() || count < 4) {
        for (size_t i = 0; i < count; i++)
            kv6_batch_light(items[i], positions, colours);
        if (ready && count)
            ready(0, count);
        return;
    }
    // Consecutive items of about slice_vertices corners each (all in one without a `ready`).
    std::vector<size_t> ends;
    {
        std::lock_guard lock(p.mutex);
        p.slice_of.resize(count);
        uint32_t slice = 0, from = items[0].first_vertex;
        for (size_t i = 0; i < count; i++) {
            if (ready && slice_vertices && items[i].first_vertex - from >= slice_vertices) {
                ends.push_back(i);
                from = items[i].first_vertex;
                slice++;
            }
            p.slice_of[i] = slice;
        }
        ends.push_back(count);
        if (ends.size() > p.slices_room) {
            p.slices_room = std::max<size_t>(ends.size(), 2 * p.slices_room);
            p.left = std::make_unique<std::atomic<uint32_t>[]>(p.slices_room);
        }
        size_t begin = 0;
        for (size_t s = 0; s < ends.size(); s++) {
            p.left[s].store(static_cast<uint32_t>(ends[s] - begin), std::memory_order_relaxed);
            begin = ends[s];
        }
        p.items = items;
        p.count = count;
        p.positions = positions;
        p.colours = colours;
        p.next = 0;
        p.running = static_cast<int>(p.threads.size());
        p.round++;
    }
    p.wake.notify_all();
    // Each slice goes on as soon as it is lit, while the workers light the next ones; the
    // caller lights too whenever it would otherwise wait.
    size_t begin = 0;
    for (size_t s = 0; s < ends.size(); s++) {
        std::atomic<uint32_t>& l = p.left[s];
        for (uint32_t v; (v = l.load(std::memory_order_acquire)) > 0;)
            if (!p.take_one())
                l.wait(v, std::memory_order_acquire);
        if (ready)
            ready(begin, ends[s]);
        begin = ends[s];
    }
    std::unique_lock lock(p.mutex);
    p.finished.wait(lock, [&] { return p.running == 0; });
}
