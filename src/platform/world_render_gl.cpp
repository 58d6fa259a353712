// The world pass in OpenGL: projection, both fog techniques, the chunk meshes with their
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

void world_render_fog_begin() {
    const float fog[4] = {env.fog[0], env.fog[1], env.fog[2], 1};
    if (settings.smooth_fog) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, fog);
        const float position[4] = {camera.x, ENV_RENDER_DISTANCE * 4, camera.z, 1};
        const float direction[3] = {0, -1, 0};
        const float diffuse[4] = {1, 1, 1, 1};
        const float ambient[4] = {-fog[0], -fog[1], -fog[2], 1};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128);
        glNormal3f(0, 1, 0);
    } else {
        float r = ENV_RENDER_DISTANCE;
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures.gradient.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fog);
        const float s_plane[4] = {0, 0, 1 / (2 * r), -camera.z / (2 * r) + 0.5f};
        const float t_plane[4] = {1 / (2 * r), 0, 0, -camera.x / (2 * r) + 0.5f};
        // Eye-linear planes are taken through the model-view matrix in force: the view with an
        // identity model, so they act in world x and z.
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
        glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
    }
}

void world_render_fog_end() {
    if (settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glDisable(GL_FOG);
    } else {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTexture(GL_TEXTURE0);
    }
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
    if (settings.smooth_fog) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        const float fog[4] = {env.fog[0], env.fog[1], env.fog[2], 1};
        glFogfv(GL_FOG_COLOR, fog);
    }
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
