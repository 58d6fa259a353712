// Tesselator: quad arrays, their growth and the face helpers. See tesselator.h.
#include "media/tesselator.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"

namespace {

// Vertex counts are 32-bit (4 per quad), so the storage never passes this many quads.
constexpr uint32_t max_capacity = 1u << 29;

// One quad is 4 vertices of 3 coordinates, so 48 bytes as float and 24 as int16. Allocation,
// growth and append all take their size from here and must agree on it. Any type other than float
// counts as int16.
size_t vertex_bytes_per_quad(int32_t vertex_type) {
    return vertex_type == TESSELATOR_VERTEX_FLOAT ? 4 * 3 * sizeof(float) : 4 * 3 * sizeof(int16_t);
}
constexpr size_t colour_bytes_per_quad = 4 * 4;
constexpr size_t normal_bytes_per_quad = 4 * 3;

// The next free quad's slots; space has been checked.
void append(tesselator* t, const void* coordinates, const uint32_t colours[4], const int8_t* normals) {
    // The caller must have run tesselator_check_space first, because nothing here tests quad_count
    // against capacity. The coordinates must already be in the tesselator's own vertex type, since
    // they are copied as raw bytes.
    const size_t stride = vertex_bytes_per_quad(t->vertex_type);
    memcpy(static_cast<uint8_t*>(t->vertices) + stride * t->quad_count, coordinates, stride);
    memcpy(t->colours + colour_bytes_per_quad * t->quad_count, colours, colour_bytes_per_quad);
    // Without a normals array, normals passed in by the caller are silently dropped.
    if (t->has_normals) {
        int8_t* out = t->normals + normal_bytes_per_quad * t->quad_count;
        if (normals) {
            memcpy(out, normals, normal_bytes_per_quad);
        } else {
            // No per-corner normals were given, so the current normal is repeated for the four
            // corners.
            for (int i = 0; i < 4; i++)
                memcpy(out + 3 * i, t->normal, 3);
        }
    }
    // Raised last, because the three offsets above all use the old count as the index of the new
    // quad.
    t->quad_count++;
}

void add_int16(tesselator* t, const int16_t c[12], const uint32_t colours[4], const int8_t* normals) {
    // Room is made before the append, and this may move the arrays, so pointers into them taken
    // earlier do not survive adding a quad.
    tesselator_check_space(t);
    if (t->vertex_type == TESSELATOR_VERTEX_FLOAT) {
        // Every int16 value has an exact float form, so this widening loses nothing.
        float f[12];
        for (int i = 0; i < 12; i++)
            f[i] = c[i];
        append(t, f, colours, normals);
    } else {
        append(t, c, colours, normals);
    }
}

void add_float(tesselator* t, const float c[12], const uint32_t colours[4], const int8_t* normals) {
    tesselator_check_space(t);
    if (t->vertex_type == TESSELATOR_VERTEX_FLOAT) {
        append(t, c, colours, normals);
    } else {
        // The cast drops the fraction towards zero, so 2.9 becomes 2 and -2.9 becomes -2. The
        // truncated value has to fit in 16 bits.
        int16_t s[12];
        for (int i = 0; i < 12; i++)
            s[i] = static_cast<int16_t>(c[i]);
        append(t, s, colours, normals);
    }
}

}  // namespace

// Rows are indexed by tesselator_face, so their order must follow that enum. Each entry is 0 or 1
// and acts as a multiplier that picks the near or far side of the box on that axis.
const int8_t tesselator_face_corners[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // -x
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},  // +x
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // -y
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},  // +y
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},  // -z
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // +z
};

// The record is overwritten without freeing anything, so it must be new or already passed to
// tesselator_free, or its old arrays leak.
void tesselator_create(tesselator* t, int32_t vertex_type, bool with_normals) {
    *t = {};
    t->vertex_type = vertex_type == TESSELATOR_VERTEX_FLOAT ? TESSELATOR_VERTEX_FLOAT : TESSELATOR_VERTEX_INT16;
    t->capacity = tesselator_initial_capacity;
    t->has_normals = with_normals ? 1 : 0;
    t->vertices = malloc(vertex_bytes_per_quad(t->vertex_type) * t->capacity);
    t->colours = static_cast<uint8_t*>(malloc(colour_bytes_per_quad * t->capacity));
    if (with_normals)
        t->normals = static_cast<int8_t*>(malloc(normal_bytes_per_quad * t->capacity));
    // A null normals pointer is a failure only when normals were requested.
    if (!t->vertices || !t->colours || (with_normals && !t->normals))
        FATAL_ALLOC("tesselator_create");
}

void tesselator_check_space(tesselator* t) {
    if (t->quad_count < t->capacity)
        return;
    // Capacities double from 128 (2^7), so they land exactly on 2^29 and this stops the next
    // doubling.
    if (t->capacity >= max_capacity)
        FATAL_ALLOC("tesselator_check_space");
    // A freed tesselator has capacity 0 and restarts at 128. Its null arrays are fine here, as
    // realloc of null behaves like malloc.
    const uint32_t grown = t->capacity ? t->capacity * 2 : tesselator_initial_capacity;
    // Each array is replaced only once its reallocation succeeded, so a failure leaves the
    // record consistent for the fatal report.
    void* vertices = realloc(t->vertices, vertex_bytes_per_quad(t->vertex_type) * grown);
    if (!vertices)
        FATAL_ALLOC("tesselator_check_space");
    t->vertices = vertices;
    void* colours = realloc(t->colours, colour_bytes_per_quad * grown);
    if (!colours)
        FATAL_ALLOC("tesselator_check_space");
    t->colours = static_cast<uint8_t*>(colours);
    if (t->has_normals) {
        void* normals = realloc(t->normals, normal_bytes_per_quad * grown);
        if (!normals)
            FATAL_ALLOC("tesselator_check_space");
        t->normals = static_cast<int8_t*>(normals);
    }
    // Updated only after every array has grown, so capacity never claims more room than the
    // smallest array has.
    t->capacity = grown;
}

void tesselator_clear(tesselator* t) {
    t->quad_count = 0;
}

// The vertex type, has_normals and the current colour and normal are kept, so adding a quad
// afterwards allocates again in the same layout. Nulling the pointers makes a second call
// harmless.
void tesselator_free(tesselator* t) {
    free(t->vertices);
    free(t->colours);
    free(t->normals);
    t->vertices = nullptr;
    t->colours = nullptr;
    t->normals = nullptr;
    t->quad_count = 0;
    t->capacity = 0;
}

void tesselator_set_colour(tesselator* t, uint32_t colour) {
    t->colour = colour;
}

void tesselator_set_normal(tesselator* t, int8_t x, int8_t y, int8_t z) {
    t->normal[0] = x;
    t->normal[1] = y;
    t->normal[2] = z;
}

void tesselator_add_quad(tesselator* t, const int16_t coordinates[12]) {
    const uint32_t colours[4] = {t->colour, t->colour, t->colour, t->colour};
    // The null normals make append fall back to the current normal.
    add_int16(t, coordinates, colours, nullptr);
}

void tesselator_add_quad(tesselator* t, const float coordinates[12]) {
    const uint32_t colours[4] = {t->colour, t->colour, t->colour, t->colour};
    add_float(t, coordinates, colours, nullptr);
}

void tesselator_add(tesselator* t, const int16_t coordinates[12], const uint32_t colours[4], const int8_t* normals) {
    add_int16(t, coordinates, colours, normals);
}

void tesselator_add(tesselator* t, const float coordinates[12], const uint32_t colours[4], const int8_t* normals) {
    add_float(t, coordinates, colours, normals);
}

void tesselator_add_cube_face(tesselator* t, int32_t face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                              int16_t sz) {
    if (face < 0 || face > 5)
        return;
    // Widened to 32 bits so that origin plus size is computed without overflow before it is
    // narrowed back to int16.
    const int32_t origin[3] = {x, y, z}, size[3] = {sx, sy, sz};
    int16_t c[12];
    // For face 3 (+y) of a box at (10, 20, 30) sized (2, 3, 4), the corners come out as (10, 23,
    // 30), (10, 23, 34), (12, 23, 34) and (12, 23, 30).
    for (int i = 0; i < 4; i++)
        for (int a = 0; a < 3; a++)
            c[3 * i + a] = static_cast<int16_t>(origin[a] + tesselator_face_corners[face][i][a] * size[a]);
    tesselator_add_quad(t, c);
}

void tesselator_add_cube_face(tesselator* t, int32_t face, float x, float y, float z, float size) {
    if (face < 0 || face > 5)
        return;
    const float origin[3] = {x, y, z};
    float c[12];
    for (int i = 0; i < 4; i++)
        for (int a = 0; a < 3; a++)
            c[3 * i + a] = origin[a] + tesselator_face_corners[face][i][a] * size;
    tesselator_add_quad(t, c);
}

// ---- GPU mesh helpers ------------------------------------------------------------------

uint32_t gpu_mesh_vertex_size(int32_t mode) {
    // This is per vertex, a quarter of what vertex_bytes_per_quad gives for the same coordinate
    // type. Float points share the float size.
    return mode == GPU_MESH_INT16_QUADS ? 3 * sizeof(int16_t) : 3 * sizeof(float);
}

int gpu_mesh_parse_version(const char* version) {
    if (!version)
        return 0;
    int major = 0;
    // Digits are gathered until the first other character: "10.2" goes 1, then 10, and stops at
    // the dot. A string that starts with a letter gives 0.
    for (const char* p = version; *p >= '0' && *p <= '9'; p++) {
        major = major * 10 + (*p - '0');
        if (major > 1000)  // no real driver says so; stop before it can overflow
            return 1000;
    }
    return major;
}

bool gpu_mesh_buffers_wanted(int version_major, int force_displaylist) {
    // A version that could not be parsed arrives as 0 and therefore selects display lists, as does
    // major version 1.
    return version_major > 1 && force_displaylist == 0;
}

bool gpu_mesh_software_renderer(const char* renderer) {
    if (!renderer)
        return false;
    std::string lower(renderer);
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The names are matched as substrings of the lowered text, so they must be written in lower
    // case here. Extra text around the name does not prevent a match.
    for (const char* name : {"llvmpipe", "softpipe", "software rasterizer"})
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

// Resetting the whole record also zeroes the counts, so a second call only frees null pointers.
void indexed_mesh_free(indexed_mesh* mesh) {
    free(mesh->positions);
    free(mesh->colours);
    free(mesh->indices);
    *mesh = {};
}
