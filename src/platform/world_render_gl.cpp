// The world pass in OpenGL: projection, the chunk meshes with their
// wrapped copies, the block-damage overlay and the falling block groups.
#include <GL/glew.h>

#include <cmath>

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

namespace {

tesselator overlay;  // scratch geometry of the damage overlay, cleared every frame

int chunk_top_of(int x, int z) {
    return chunk_get(x, z)->top;
}

}  // namespace

void matrix_upload() {
    float model_view[16];
    matrix_multiply(model_view, matrix_view, matrix_model);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(model_view);
}

void world_render_init() {
    tesselator_create(&overlay, TESSELATOR_VERTEX_INT16, false);
}

void world_apply_model_light(int x, int y, int z) {
    float s = world_model_light(x, y, z);
    const float light[4] = {s, s, s, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
}

void world_render_setup_projection() {
    float aspect = settings.yres > 0 ? static_cast<float>(settings.xres) / settings.yres : 1.0f;
    matrix_perspective(matrix_projection, camera_fov(), aspect, 0.1f, ENV_RENDER_DISTANCE + 64);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(matrix_projection);
    camera_apply();
    matrix_identity(matrix_model);
    matrix_upload();
    const float light[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    frustum_update();
}

namespace {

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
    uint32_t quads_since_flush = 0, flush_at = chunk_quads_first_flush;
    for (const world_render_entry& e : entries) {
        chunk_record& c = *chunk_get(e.chunk_x, e.chunk_z);
        if (!c.mesh_created)
            continue;
        if (by_groups) {
            runs.clear();
            world_render_chunk_runs(c.groups, e.offset_x, e.offset_z, camera.x, camera.y, camera.z, runs);
            if (runs.empty())
                continue;
        }
        matrix_push(matrix_model);
        matrix_translate(matrix_model, static_cast<float>(coords_size_x * e.offset_x), 0,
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
            gpu_mesh_draw_quads(&c.mesh, ranges);
        } else {
            gpu_mesh_draw(&c.mesh, GPU_MESH_INT16_QUADS);
            quads_since_flush += c.mesh.index_count ? c.mesh.index_count / 4 : c.mesh.vertex_count / 4;
        }
        matrix_pop(matrix_model);
        if (quads_since_flush >= flush_at) {
            gpu_mesh_flush_part();
            quads_since_flush = 0;
            flush_at = chunk_quads_per_flush;
        }
    }
    // Drawing with a colour array leaves the current colour undefined (the driver keeps the
    // last vertex's): what is drawn next without colours of its own must not depend on which
    // chunk came last.
    glColor4f(1, 1, 1, 1);
    matrix_upload();
    env_apply(env, ENV_PASS_MODELS);
    glShadeModel(GL_FLAT);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
}

void world_render_damage_overlay() {
    matrix_identity(matrix_model);
    matrix_upload();
    glDepthFunc(GL_EQUAL);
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
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}

void world_render_falling_groups() {
    // Groups that shattered since the last frame leave their meshes here.
    for (gpu_mesh& mesh : collapse_take_released_meshes())
        gpu_mesh_release(&mesh);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    matrix_push(matrix_model);
    locked_list<falling_group>& groups = collapse_falling();
    {
        std::lock_guard lock(groups.mutex);
        for (uint32_t i = 0; i < groups.count; i++) {
            falling_group& g = groups.data[i];
            matrix_identity(matrix_model);
            matrix_translate(matrix_model, g.pos[0], g.pos[1], g.pos[2]);
            matrix_rotate(matrix_model, g.angle[0] * static_cast<float>(M_PI) / 180, 1, 0, 0);
            matrix_rotate(matrix_model, g.angle[1] * static_cast<float>(M_PI) / 180, 0, 1, 0);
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
    matrix_pop(matrix_model);
    matrix_upload();
    glDisable(GL_BLEND);
}
