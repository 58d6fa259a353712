// Drawing KV6 models: their two GPU meshes (built on first use in the chosen style), the
// shaded-cube path with team colour and tint through the texture environment's constant
// colour, and the point path with its small GLSL program that sizes points by distance.
#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "base/matrix.h"
#include "game/camera.h"
#include "game/game.h"
#include "game/match.h"
#include "media/gpu_mesh.h"
#include "media/model.h"
#include "media/texture.h"
#include "game/map_transfer.h"
#include "world/world_render.h"

namespace {

bool in_world_pass = false;  // see kv6_set_world_pass

const char* const point_vertex_source =
    "uniform float dist_factor;\n"
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "void main() {\n"
    "    vec4 world = model * gl_Vertex;\n"
    "    float dist = length(world.xz - camera.xz) * dist_factor;\n"
    "    vec3 n = normalize((model * vec4(gl_Normal, 0.0)).xyz);\n"
    "    vec3 l = normalize(vec3(0.0, -1.0, 1.0));\n"
    "    float d = clamp(dot(n, l), 0.0, 1.0) * 0.5 + 0.5;\n"
    "    gl_FrontColor = mix(vec4(d * gl_Color.rgb, gl_Color.a), vec4(fog, 1.0), min(dist, 1.0));\n"
    "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "    gl_PointSize = size / gl_Position.w;\n"
    "}\n";

const char* const point_fragment_source =
    "void main() {\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

// 0: not tried yet; the program name once made; failure leaves the fixed-function points.
GLuint point_program = 0;
bool point_program_tried = false;

bool has_shaders() {
    return glCreateShader && glShaderSource && glCompileShader && glCreateProgram && glAttachShader && glLinkProgram &&
           glUseProgram && glGetUniformLocation && glUniform1f && glUniform3f && glUniformMatrix4fv;
}

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[512] = "";
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        log_error("Model point shader does not compile: %s", text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint the_point_program() {
    if (point_program_tried)
        return point_program;
    point_program_tried = true;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (gpu_mesh_parse_version(version) < 2 || !has_shaders())
        return 0;
    GLuint vertex = compile(GL_VERTEX_SHADER, point_vertex_source);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, point_fragment_source);
    if (!vertex || !fragment)
        return 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        log_error("Model point shader does not link");
        glDeleteProgram(program);
        return 0;
    }
    point_program = program;
    return program;
}

void build(kv6_model* model) {
    if (settings.voxlap_models) {
        kv6_points mesh, team;
        kv6_build_points(*model, &mesh, &team);
        tesselator_upload(&model->mesh, mesh.count, GPU_MESH_FLOAT_POINTS,
                          model->tinted ? nullptr : mesh.colours.data(), mesh.vertices.data(), mesh.normals.data());
        tesselator_upload(&model->team_mesh, team.count, GPU_MESH_FLOAT_POINTS, nullptr, team.vertices.data(),
                          team.normals.data());
    } else {
        tesselator mesh, team;
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
        tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
        kv6_build_cubes_grouped(*model, settings.greedy_meshing != 0, &mesh, &team, &model->face_groups);
        tesselator_upload(&model->mesh, &mesh);
        tesselator_upload(&model->team_mesh, &team);
        // A copy for lighting on the processor.
        kv6_keep_cube_arrays(model, mesh, team);
        tesselator_free(&mesh);
        tesselator_free(&team);
    }
    model->built = 1;
}

// The face groups that may face the eye under the current matrices (the model's scale and
// pivot already applied), the eye taken from the projection in use: the view-model pass
// shifts it, which moves the eye off the origin of eye space.
uint8_t groups_facing_eye(const kv6_model& model) {
    float model_view[16];
    matrix_multiply(model_view, matrices.view, matrices.model);
    return kv6_groups_facing_eye(model.face_groups, matrices.projection, model_view);
}

// The mesh (0) or team mesh (1) of a cube model: on the vertex-buffer path only the face
// groups in `facing`, which leaves out what face culling would throw away anyway.
void draw_cube_mesh(const kv6_model& model, int which, uint8_t facing) {
    const gpu_mesh& mesh = which ? model.team_mesh : model.mesh;
    if (!gpu_mesh_uses_buffers() || facing == 0x3F) {
        gpu_mesh_draw(&mesh, GPU_MESH_INT16_QUADS);
        return;
    }
    const kv6_face_groups& g = model.face_groups;
    gpu_mesh_range ranges[6];
    size_t n = 0;
    for (int group = 0; group < 6; group++) {
        if (!(facing >> group & 1) || !g.count[which][group])
            continue;
        const uint32_t first = 4 * g.first[which][group], count = 4 * g.count[which][group];
        if (n && ranges[n - 1].first + ranges[n - 1].count == first)
            ranges[n - 1].count += count;
        else
            ranges[n++] = {first, count};
    }
    gpu_mesh_draw_ranges(&mesh, GPU_MESH_INT16_QUADS, {ranges, n});
}

void draw_cubes(kv6_model* model, int team) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glBindTexture(GL_TEXTURE_2D, textures.dummy.id);
    // The constant colour of the environment multiplies the lit vertex colour: that is how
    // white voxels take the team colour or the tint without another mesh.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    if (model->tinted) {
        glEnable(GL_TEXTURE_2D);
        const float tint[4] = {model->tint[0], model->tint[1], model->tint[2], 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, tint);
    }
    matrix_push(matrices.model);
    matrix_scale(matrices.model, model->scale, model->scale, model->scale);
    matrix_translate(matrices.model, -model->pivot[0], -model->pivot[2], -model->pivot[1]);
    matrix_upload();
    const uint8_t facing = groups_facing_eye(*model);
    draw_cube_mesh(*model, 0, facing);
    if (!model->tinted)
        glEnable(GL_TEXTURE_2D);
    float colour[4] = {0, 0, 0, 1};
    kv6_team_colour(team, match.game_state.team_color, colour);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    if (model->team_mesh.vertex_count > 0)  // most parts have no team colour at all
        draw_cube_mesh(*model, 1, facing);
    matrix_pop(matrices.model);
    matrix_upload();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void draw_points(kv6_model* model, int team) {
    const float size = kv6_point_size(matrices.model, matrices.projection, settings.yres, model->scale);
    matrix_upload();
    GLuint program = the_point_program();
    if (program) {
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(program);
        glUniform1f(glGetUniformLocation(program, "dist_factor"), in_world_pass ? 1 / ENV_RENDER_DISTANCE : 0);
        glUniform1f(glGetUniformLocation(program, "size"), size);
        env_apply(env, ENV_PASS_POINTS, {.program = program});
        glUniform3f(glGetUniformLocation(program, "camera"), camera.x, camera.y, camera.z);
        glUniformMatrix4fv(glGetUniformLocation(program, "model"), 1, GL_FALSE, matrices.model);
    } else {
        const float attenuation[3] = {0, 0, 1};
        if (glPointParameterfv)
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        glPointSize(size);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
    }
    if (settings.multisamples > 0)
        glDisable(GL_MULTISAMPLE);
    if (model->tinted)
        glColor3f(model->tint[0], model->tint[1], model->tint[2]);
    gpu_mesh_draw(&model->mesh, GPU_MESH_FLOAT_POINTS);
    uint8_t colour[3];
    kv6_team_colour_bytes(team, match.game_state.team_color, colour);
    glColor3ub(colour[0], colour[1], colour[2]);
    gpu_mesh_draw(&model->team_mesh, GPU_MESH_FLOAT_POINTS);
    glColor3f(1, 1, 1);
    if (settings.multisamples > 0)
        glEnable(GL_MULTISAMPLE);
    if (program) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        glDisable(GL_NORMALIZE);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
}

}  // namespace

void kv6_set_world_pass(bool value) {
    in_world_pass = value;
}

// ---- One draw for many models --------------------------------------------------------------

namespace {

struct model_batch {
    bool collecting = false;
    std::vector<kv6_batch_item> items;
    uint32_t vertices = 0;
    std::vector<float> positions, colours;
};

model_batch batch;

bool one_by_one() {
    static const bool set = [] {
        const char* value = getenv("GRAVELHORN_MODELS_ONE_BY_ONE");
        return value && value[0] == '1';
    }();
    return set;
}

void collect(const kv6_model& model, int team) {
    kv6_batch_item item;
    item.model = &model;
    matrix_copy(item.matrix, matrices.model);
    matrix_scale(item.matrix, model.scale, model.scale, model.scale);
    matrix_translate(item.matrix, -model.pivot[0], -model.pivot[2], -model.pivot[1]);
    float model_view[16];
    matrix_multiply(model_view, matrices.view, item.matrix);
    item.facing = kv6_groups_facing_eye(model.face_groups, matrices.projection, model_view);
    // The one-model path's texture environment: the tint multiplies a tinted model's mesh,
    // the team colour every team mesh; an untinted mesh is drawn without texturing.
    item.modulate[0] = model.tinted != 0;
    for (int i = 0; i < 3; i++)
        item.constant[0][i] = model.tint[i];
    item.modulate[1] = true;
    kv6_team_colour(team, match.game_state.team_color, item.constant[1]);
    world_model_lighting(&item.light);
    item.first_vertex = batch.vertices;
    const uint32_t n = kv6_batch_vertex_count(item);
    if (!n)
        return;
    batch.vertices += n;
    batch.items.push_back(item);
}

}  // namespace

void kv6_batch_begin() {
    batch.collecting = !one_by_one();
    batch.items.clear();
    batch.vertices = 0;
}

namespace {

// The batch's corners go to the driver through a ring in one buffer object that stays
// allocated: handed over as plain arrays, a software renderer copies them into memory of its
// own that it allocates (and the kernel maps in) again every frame. Where the buffer can
// stay mapped while it is drawn from, the workers light straight into it; elsewhere each
// lit slice is copied in. Each batch takes the next free part of the ring. A fence, set once
// a quarter of the ring has been written since the last one, tells when the draws that read
// those parts are done (a software renderer starts drawing at each fence, so not one a
// batch); writes wait for it and skip the driver's own wait for earlier draws, which never
// read the parts written.
struct batch_ring {
    GLuint buffer = 0;
    size_t capacity = 0;
    size_t offset = 0;
    size_t fenced = 0;       // where the part written since the last fence begins
    char* mapped = nullptr;  // the whole buffer, mapped for good
    bool keep_mapped = true;  // until mapping for good fails once
    struct in_use {
        size_t begin, end;
        GLsync fence;
    };
    std::vector<in_use> used;
};

batch_ring ring;

bool ring_possible() {
    static const bool possible = gpu_mesh_uses_buffers() && glMapBufferRange && glUnmapBuffer && glFenceSync &&
                                 glClientWaitSync && glDeleteSync;
    return possible;
}

void ring_forget_fences() {
    for (const batch_ring::in_use& u : ring.used)
        glDeleteSync(u.fence);
    ring.used.clear();
}

// A new buffer of `capacity` bytes, mapped for good where that works.
void ring_make(size_t capacity) {
    if (ring.buffer) {
        if (ring.mapped) {
            glBindBuffer(GL_ARRAY_BUFFER, ring.buffer);
            glUnmapBuffer(GL_ARRAY_BUFFER);
            ring.mapped = nullptr;
        }
        glDeleteBuffers(1, &ring.buffer);
    }
    glGenBuffers(1, &ring.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, ring.buffer);
    ring.capacity = capacity;
    if (ring.keep_mapped && glBufferStorage) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glBufferStorage(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, flags);
        ring.mapped = static_cast<char*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(capacity), flags));
        if (ring.mapped)
            return;
        ring.keep_mapped = false;
        glDeleteBuffers(1, &ring.buffer);
        glGenBuffers(1, &ring.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, ring.buffer);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
}

// Where in the ring a batch of `bytes` goes, once the draws that read that part are done;
// the buffer grows to hold a few batches of the largest size seen.
size_t ring_take(size_t bytes) {
    if (bytes > ring.capacity / 3) {
        ring_forget_fences();
        ring_make(std::max<size_t>(4 * bytes, 1 << 20));
        ring.offset = ring.fenced = 0;
    }
    const bool wrap = ring.offset + bytes > ring.capacity;
    if (ring.offset > ring.fenced && (wrap || ring.offset - ring.fenced >= ring.capacity / 4)) {
        ring.used.push_back({ring.fenced, ring.offset, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)});
        ring.fenced = ring.offset;
    }
    if (wrap)
        ring.offset = ring.fenced = 0;
    const size_t begin = ring.offset, end = begin + bytes;
    for (size_t i = 0; i < ring.used.size();) {
        const batch_ring::in_use& u = ring.used[i];
        if (u.begin < end && begin < u.end) {
            glClientWaitSync(u.fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
            glDeleteSync(u.fence);
            ring.used.erase(ring.used.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            i++;
        }
    }
    ring.offset = end;
    return begin;
}

void ring_write(size_t at, const void* data, size_t bytes) {
    void* to = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!to) {
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
        return;
    }
    memcpy(to, data, bytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
}

// Corners of the slices handed on at a time: small enough that the first draw starts soon
// after the lighting, large enough that a draw's fixed cost stays small.
constexpr uint32_t slice_vertices = 8192;

}  // namespace

bool kv6_batch_collecting() {
    return batch.collecting && !settings.voxlap_models;
}

void kv6_batch_end() {
    if (!batch.collecting)
        return;
    batch.collecting = false;
    if (batch.items.empty())
        return;
    const size_t vertices = batch.vertices;
    // The corners are lit and in the world already: the view alone, no lights, no texture.
    const bool lighting = glIsEnabled(GL_LIGHTING);
    if (lighting)
        glDisable(GL_LIGHTING);
    float saved_model[16];
    matrix_copy(saved_model, matrices.model);
    matrix_identity(matrices.model);
    matrix_upload();
    const bool buffered = ring_possible();
    const size_t position_bytes = 3 * sizeof(float) * vertices, colour_bytes = 4 * sizeof(float) * vertices;
    size_t at = 0;
    if (buffered) {
        at = ring_take(position_bytes + colour_bytes);
        glBindBuffer(GL_ARRAY_BUFFER, ring.buffer);
    }
    const bool direct = buffered && ring.mapped;
    float* positions = direct ? reinterpret_cast<float*>(ring.mapped + at) : nullptr;
    float* colours = direct ? reinterpret_cast<float*>(ring.mapped + at + position_bytes) : nullptr;
    if (!direct) {
        batch.positions.resize(3 * vertices);
        batch.colours.resize(4 * vertices);
        positions = batch.positions.data();
        colours = batch.colours.data();
    }
    const char* offset = nullptr;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, buffered ? offset + at : reinterpret_cast<const char*>(positions));
    glColorPointer(4, GL_FLOAT, 0, buffered ? offset + at + position_bytes : reinterpret_cast<const char*>(colours));
    // Each slice is drawn while the workers light the next ones.
    kv6_batch_light_all(batch.items.data(), batch.items.size(), positions, colours, slice_vertices,
                        [&](size_t first, size_t end) {
                            const uint32_t from = batch.items[first].first_vertex;
                            const uint32_t to = end < batch.items.size() ? batch.items[end].first_vertex
                                                                         : batch.vertices;
                            if (buffered && !direct) {
                                ring_write(at + 3 * sizeof(float) * from, &positions[3 * size_t{from}],
                                           3 * sizeof(float) * (to - from));
                                ring_write(at + position_bytes + 4 * sizeof(float) * from,
                                           &colours[4 * size_t{from}], 4 * sizeof(float) * (to - from));
                            }
                            glDrawArrays(GL_QUADS, static_cast<GLint>(from), static_cast<GLsizei>(to - from));
                        });
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (buffered)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glColor4f(1, 1, 1, 1);
    matrix_copy(matrices.model, saved_model);
    matrix_upload();
    if (lighting)
        glEnable(GL_LIGHTING);
    batch.items.clear();
    batch.vertices = 0;
}

void kv6_render(kv6_model* model, int team) {
    if (!model || model->voxels.empty())
        return;
    if (!model->built)
        build(model);
    if (settings.voxlap_models)
        draw_points(model, team);
    else if (batch.collecting)
        collect(*model, team);
    else
        draw_cubes(model, team);
}

void kv6_release_meshes(kv6_model* model) {
    gpu_mesh_release(&model->mesh);
    gpu_mesh_release(&model->team_mesh);
    model->cubes[0] = model->cubes[1] = {};
    model->built = 0;
}

void kv6_release_all_meshes() {
    for (kv6_model& m : kv6_models)
        if (m.built)
            kv6_release_meshes(&m);
}
