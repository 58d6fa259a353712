// The world pass in OpenGL: projection, the chunk meshes with their
// wrapped copies, the block-damage overlay and the falling block groups.
#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "base/config.h"
#include "base/matrix.h"
#include "game/camera.h"
#include "game/game.h"
#include "media/gpu_mesh.h"
#include "media/tesselator.h"
#include "media/texture.h"
#include "game/map_transfer.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/world.h"
#include "world/world_render.h"
#include "base/log.h"
#include "media/model.h"

namespace {

tesselator overlay;  // scratch geometry of the damage overlay, cleared every frame

int chunk_top_of(int x, int z) {
    return chunk_get(x, z)->top;
}

}  // namespace

void matrix_upload() {
    float model_view[16];
    matrix_multiply(model_view, matrices.view, matrices.model);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(model_view);
}

void world_render_init() {
    tesselator_create(&overlay, TESSELATOR_VERTEX_INT16, false);
}

namespace {

// What the fixed-function lights were last set to, for models lit on the processor.
kv6_lighting model_lights;

}  // namespace

void world_set_model_light(float s) {
    model_lights.level = s;
    const float light[4] = {s, s, s, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
}

void world_apply_model_light(int x, int y, int z) {
    world_set_model_light(world_model_light(x, y, z));
}

void world_model_lighting(kv6_lighting* out) {
    *out = model_lights;
}

kv6_lighting& world_model_lights() {
    return model_lights;
}

void world_render_setup_projection() {
    float aspect = settings.yres > 0 ? static_cast<float>(settings.xres) / settings.yres : 1.0f;
    matrix_perspective(matrices.projection, camera_fov(), aspect, 0.1f, ENV_RENDER_DISTANCE + 64);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrices.projection);
    camera_apply();
    matrix_identity(matrices.model);
    matrix_upload();
    const float light[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_update();
}

namespace {

// GRAVELHORN_NO_OCCLUSION=1 sends every face group that faces the camera and lies in the view,
// hidden or not, as before the horizon culled them: for comparing pictures.
bool env_flag(const char* name) {
    const char* value = getenv(name);
    return value && strcmp(value, "1") == 0;
}

bool occlusion_culling() {
    static const bool on = !env_flag("GRAVELHORN_NO_OCCLUSION");
    return on;
}

// The horizon of the terrain as the uploaded meshes show it, rebuilt when the eye moves or a
// mesh changes.
world_render_horizon horizon;
uint64_t horizon_generation = ~0ull;

int32_t drawn_ground(int32_t x, int32_t z) {
    // Only the copies of the map the pass draws (-reach .. 31 + reach chunks): beyond them
    // a column hides nothing, since nothing is drawn in front of what lies behind it.
    const int32_t reach = static_cast<int32_t>((ENV_RENDER_DISTANCE + 15) / 16 + 1);
    const int32_t i = x >> 4, j = z >> 4;  // floor division
    if (i < -reach || i > chunk_grid_size - 1 + reach || j < -reach || j > chunk_grid_size - 1 + reach)
        return 0;
    const chunk_record& c = *chunk_get(i & (chunk_grid_size - 1), j & (chunk_grid_size - 1));
    return c.mesh_created ? c.ground[z & 15][x & 15] : 0;
}

const world_render_horizon* current_horizon() {
    // While a whole map is being meshed some chunks have no mesh yet, and a ray through one
    // of them would reach the solid inside of the next without crossing a drawn face.
    if (!occlusion_culling() || chunk_rebuild_pending() || camera.y < 0)
        return nullptr;
    const uint64_t generation = chunk_upload_generation();
    if (!horizon.built || generation != horizon_generation || horizon.eye[0] != camera.x ||
        horizon.eye[1] != camera.y || horizon.eye[2] != camera.z) {
        world_render_horizon_build(horizon, camera.x, camera.y, camera.z, static_cast<int32_t>(ENV_RENDER_DISTANCE),
                                   drawn_ground);
        horizon_generation = generation;
    }
    return &horizon;
}

// GRAVELHORN_QUAD_STATS=1: about once a second, before the chunks are drawn, every quad of
// the chunks in view is drawn once more in a colour of its own, and the log gets how many
// quads the pass submits, how many of all show a pixel, and how many of those it left out
// (which must be none). That frame shows no held tool; it is for measuring, not for play.
struct quad_stats {
    bool on = env_flag("GRAVELHORN_QUAD_STATS");
    std::chrono::steady_clock::time_point next{};
    std::vector<int16_t> positions;
    std::vector<uint8_t> colours;
    std::vector<uint8_t> submitted;  // per quad of `positions`
    std::vector<int16_t> mesh_positions;
    std::vector<uint32_t> mesh_indices;
    std::vector<uint8_t> pixels;
};

quad_stats stats;

bool stats_frame_due() {
    if (!stats.on || !gpu_mesh_uses_buffers())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < stats.next)
        return false;
    stats.next = now + std::chrono::seconds(1);
    return true;
}

// Adds the quads of one drawn copy of a chunk; `runs` are those the pass submits of it.
void stats_add_chunk(const chunk_record& c, int offset_x, int offset_z, const std::vector<world_render_run>& runs) {
    const gpu_mesh& m = c.mesh;
    if (!m.buffer || !m.vertex_count)
        return;
    stats.mesh_positions.resize(3 * static_cast<size_t>(m.vertex_count));
    glBindBuffer(GL_ARRAY_BUFFER, m.buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stats.mesh_positions.size() * sizeof(int16_t)),
                       stats.mesh_positions.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const uint32_t quads = m.index_count ? m.index_count / 4 : m.vertex_count / 4;
    stats.mesh_indices.resize(4 * static_cast<size_t>(quads));
    if (m.index_count) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.index_buffer);
        if (m.index_wide) {
            glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m.index_count * 4),
                               stats.mesh_indices.data());
        } else {
            std::vector<uint16_t> narrow(m.index_count);
            glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m.index_count * 2), narrow.data());
            std::copy(narrow.begin(), narrow.end(), stats.mesh_indices.begin());
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        for (uint32_t i = 0; i < 4 * quads; i++)
            stats.mesh_indices[i] = i;
    }
    const size_t first = stats.submitted.size();
    stats.submitted.resize(first + quads, 0);
    for (const world_render_run& r : runs)
        for (uint32_t q = r.first_quad; q < r.first_quad + r.quad_count && q < quads; q++)
            stats.submitted[first + q] = 1;
    const int16_t shift[3] = {static_cast<int16_t>(coords_size_x * offset_x), 0,
                              static_cast<int16_t>(coords_size_z * offset_z)};
    for (uint32_t q = 0; q < quads; q++) {
        const uint32_t id = static_cast<uint32_t>(first + q) + 1;
        for (int i = 0; i < 4; i++) {
            const uint32_t v = std::min(stats.mesh_indices[4 * static_cast<size_t>(q) + i], m.vertex_count - 1);
            const int16_t* p = &stats.mesh_positions[3 * static_cast<size_t>(v)];
            for (int a = 0; a < 3; a++)
                stats.positions.push_back(static_cast<int16_t>(p[a] + shift[a]));
            stats.colours.insert(stats.colours.end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                                       static_cast<uint8_t>(id >> 16), 255});
        }
    }
}

// Draws the collected quads in their colours over the depth the frame has so far, counts the
// quads that show, and clears the frame again for the real pass.
void stats_report(uint64_t submitted_quads) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT | GL_FOG_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    matrix_identity(matrices.model);
    matrix_upload();
    if (!stats.positions.empty()) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_SHORT, 0, stats.positions.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, stats.colours.data());
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(stats.positions.size() / 3));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    stats.pixels.resize(static_cast<size_t>(viewport[2]) * viewport[3] * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, stats.pixels.data());
    std::unordered_set<uint32_t> seen;
    for (size_t i = 0; i + 3 < stats.pixels.size(); i += 4) {
        const uint32_t id = stats.pixels[i] | stats.pixels[i + 1] << 8 | stats.pixels[i + 2] << 16;
        if (id && id <= stats.submitted.size())
            seen.insert(id);
    }
    uint64_t left_out = 0;
    for (uint32_t id : seen)
        if (!stats.submitted[id - 1])
            left_out++;
    glPopAttrib();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    log_info("Chunk quads: %llu submitted, %llu show a pixel, %llu of those not submitted",
             static_cast<unsigned long long>(submitted_quads), static_cast<unsigned long long>(seen.size()),
             static_cast<unsigned long long>(left_out));
    stats.positions.clear();
    stats.colours.clear();
    stats.submitted.clear();
}

// The chunks go to a rasteriser on the processor in parts (gpu_mesh_flush_part), so that its
// threads draw the first ones while this thread is still sending the rest. About a thousand
// quads a part keeps the parts few; the first part is smaller, so that the drawing starts
// sooner.
constexpr uint32_t chunk_quads_first_flush = 250;
constexpr uint32_t chunk_quads_per_flush = 1000;

}  // namespace

void world_render_chunks() {
    const bool whole = chunk_whole_meshes();
    GLenum shading = settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT;
    glShadeModel(shading);
    matrix_upload();
    std::vector<world_render_entry> entries = world_render_visible_chunks(camera.x, camera.z, chunk_top_of);
    // Display lists hold a chunk whole; with buffers only the groups that can show are sent.
    const bool by_groups = gpu_mesh_uses_buffers() && !whole;
    static std::vector<world_render_run> runs;
    static std::vector<gpu_mesh_range> ranges;
    const world_render_horizon* hidden_by = by_groups ? current_horizon() : nullptr;
    const bool measure = by_groups && stats_frame_due();
    if (measure) {
        // Every quad of the chunks in view, and which of them the pass submits.
        uint64_t submitted = 0;
        for (const world_render_entry& e : entries) {
            const chunk_record& c = *chunk_get(e.chunk_x, e.chunk_z);
            if (!c.mesh_created)
                continue;
            runs.clear();
            world_render_chunk_runs(c.groups, e.offset_x, e.offset_z, camera.x, camera.y, camera.z, runs, hidden_by);
            for (const world_render_run& r : runs)
                submitted += r.quad_count;
            stats_add_chunk(c, e.offset_x, e.offset_z, runs);
        }
        stats_report(submitted);
        matrix_upload();
    }
    uint32_t quads_since_flush = 0, flush_at = chunk_quads_first_flush;
    bool atlas_on = false;
    auto atlas_off = [] {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    };
    for (const world_render_entry& e : entries) {
        chunk_record& c = *chunk_get(e.chunk_x, e.chunk_z);
        if (!c.mesh_created)
            continue;
        if (by_groups) {
            runs.clear();
            world_render_chunk_runs(c.groups, e.offset_x, e.offset_z, camera.x, camera.y, camera.z, runs, hidden_by);
            if (runs.empty())
                continue;
        }
        matrix_push(matrices.model);
        matrix_translate(matrices.model, static_cast<float>(coords_size_x * e.offset_x), 0,
                         static_cast<float>(coords_size_z * e.offset_z));
        matrix_upload();
        // Shared corners carry the colour of one of their quads only: a mesh is drawn with the
        // shading it was made for, whatever the setting says until it is meshed again.
        if (!whole && shading != (c.smooth ? GL_SMOOTH : GL_FLAT)) {
            shading = c.smooth ? GL_SMOOTH : GL_FLAT;
            glShadeModel(shading);
        }
        if (by_groups) {
            ranges.clear();
            for (const world_render_run& run : runs) {
                ranges.push_back({run.first_quad, run.quad_count});
                quads_since_flush += run.quad_count;
            }
            if (c.textured) {
                if (!atlas_on) {
                    glEnable(GL_TEXTURE_2D);
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                    atlas_on = true;
                }
                // White times the texel is the texel.
                glColor4f(1, 1, 1, 1);
                glBindTexture(GL_TEXTURE_2D, c.atlas_texture);
                glMatrixMode(GL_TEXTURE);
                glLoadIdentity();
                glScalef(1.0f / static_cast<float>(c.atlas_width), 1.0f / static_cast<float>(c.atlas_height), 1);
                glMatrixMode(GL_MODELVIEW);
                gpu_mesh_draw_textured_quads(&c.mesh, ranges);
            } else {
                if (atlas_on) {
                    atlas_off();
                    atlas_on = false;
                }
                gpu_mesh_draw_quads(&c.mesh, ranges);
            }
        } else {
            gpu_mesh_draw(&c.mesh, GPU_MESH_INT16_QUADS);
            quads_since_flush += c.mesh.index_count ? c.mesh.index_count / 4 : c.mesh.vertex_count / 4;
        }
        matrix_pop(matrices.model);
        if (quads_since_flush >= flush_at) {
            gpu_mesh_flush_part();
            quads_since_flush = 0;
            flush_at = chunk_quads_per_flush;
        }
    }
    if (atlas_on)
        atlas_off();
    // Drawing with a colour array leaves the current colour undefined (the driver keeps the
    // last vertex's): what is drawn next without colours of its own must not depend on which
    // chunk came last.
    glColor4f(1, 1, 1, 1);
    matrix_upload();
    env_apply(env, ENV_PASS_MODELS);
    glShadeModel(GL_FLAT);
    world_set_model_light(0.5f);
}

void world_render_damage_overlay() {
    matrix_identity(matrices.model);
    matrix_upload();
    // On the faces of the chunks, which may be merged faces whose depth at a pixel differs
    // from a unit face's in the last bits: pulled a little towards the eye instead of an
    // equal-depth test.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -4);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    tesselator_clear(&overlay);
    static const int face_order[6] = {4, 5, 0, 1, 3, 2};
    world_damage_sweep(game_now(), [&](const world_cell& cell, const world_damage& entry) {
        uint32_t alpha = static_cast<uint32_t>(world_render_damage_alpha(entry.damage)) & 0xFF;
        tesselator_set_colour(&overlay, alpha << 24);
        for (int face : face_order)
            tesselator_add_cube_face(&overlay, face, static_cast<int16_t>(cell.x), static_cast<int16_t>(cell.y),
                                     static_cast<int16_t>(cell.z), 1, 1, 1);
    });
    tesselator_draw(&overlay);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, 0);
    glDisable(GL_BLEND);
}

void world_render_falling_groups() {
    // Groups that shattered since the last frame leave their meshes here.
    for (gpu_mesh& mesh : collapse_take_released_meshes())
        gpu_mesh_release(&mesh);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_push(matrices.model);
    locked_list<falling_group>& groups = collapse_falling();
    {
        std::lock_guard lock(groups.mutex);
        for (uint32_t i = 0; i < groups.count; i++) {
            falling_group& g = groups.data[i];
            matrix_identity(matrices.model);
            matrix_translate(matrices.model, g.pos[0], g.pos[1], g.pos[2]);
            matrix_rotate(matrices.model, g.angle[0] * static_cast<float>(M_PI) / 180, 1, 0, 0);
            matrix_rotate(matrices.model, g.angle[1] * static_cast<float>(M_PI) / 180, 0, 1, 0);
            matrix_upload();
            if (!g.mesh_uploaded) {
                // First draw: into a GPU mesh, then the worker's arrays are no longer needed.
                gpu_mesh_create(&g.mesh);
                tesselator_upload(&g.mesh, &g.faces);
                tesselator_free(&g.faces);
                g.mesh_uploaded = true;
            }
            gpu_mesh* mesh = &g.mesh;
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            gpu_mesh_draw(mesh, GPU_MESH_FLOAT_QUADS);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gpu_mesh_draw(mesh, GPU_MESH_FLOAT_QUADS);
        }
    }
    matrix_pop(matrices.model);
    matrix_upload();
    glDisable(GL_BLEND);
}
