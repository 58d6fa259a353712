// The 2D quad list, the OpenGL half: every command becomes one small draw from client-side
// arrays (GL 1.x), with texturing, blending and the depth tricks switched around it only.
#include <GL/glew.h>

#include "media/draw2d.h"
#include "media/font.h"
#include "media/texture.h"

namespace {

void draw_quad(const draw2d_command& cmd, bool with_texcoords) {
    float corners[8], uv[8];
    if (!draw2d_corners(cmd, corners, uv))
        return;
    // Two triangles: bottom-left, bottom-right, top-right and bottom-left, top-right, top-left.
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    float positions[12], texcoords[12];
    for (int i = 0; i < 6; i++) {
        positions[2 * i] = corners[2 * order[i]];
        positions[2 * i + 1] = corners[2 * order[i] + 1];
        texcoords[2 * i] = uv[2 * order[i]];
        texcoords[2 * i + 1] = uv[2 * order[i] + 1];
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    if (with_texcoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    }
    glDrawArrays(GL_TRIANGLES, 0, 6);
    if (with_texcoords)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void draw_shape(const draw2d_command& cmd) {
    const bool textured = cmd.tex && cmd.tex->id != 0;
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, cmd.tex->id);
    }
    const bool blend = cmd.tex || cmd.blend;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    draw_quad(cmd, textured);
    if (textured) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    if (blend)
        glDisable(GL_BLEND);
}

void draw_text(const draw2d_list& list, const draw2d_command& cmd) {
    if (!cmd.atlas || cmd.vertex_count == 0)
        return;
    const size_t first = static_cast<size_t>(cmd.first_vertex) * 2;
    if (first + static_cast<size_t>(cmd.vertex_count) * 2 > list.positions.size())
        return;

    font_mesh mesh = {cmd.atlas, list.positions.data() + first, list.texcoords.data() + first,
                      static_cast<int>(cmd.vertex_count)};
    font_draw_mesh(mesh);
}

}  // namespace

void draw2d_replay(const draw2d_list& list) {
    // Client arrays are read through a bound vertex buffer as offsets; make sure none is.
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (const draw2d_command& cmd : list.commands) {
        glColor4f(cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]);
        switch (cmd.kind) {
        case DRAW2D_RECT:
        case DRAW2D_ROTATED_QUAD: draw_shape(cmd); break;
        case DRAW2D_TEXT: draw_text(list, cmd); break;
        case DRAW2D_DEPTH_MARK:
            // Passing everywhere, so whatever the 3D pass left in the depth buffer, the
            // whole rect holds the same marked value.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            draw_quad(cmd, false);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthFunc(GL_LEQUAL);
            break;
        case DRAW2D_DEPTH_FRAME:
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_NOTEQUAL);
            draw_quad(cmd, false);
            glDepthFunc(GL_LEQUAL);
            glDisable(GL_DEPTH_TEST);
            break;
        case DRAW2D_CLIP:
            if (cmd.w < 0) {
                glDisable(GL_SCISSOR_TEST);
            } else {
                glEnable(GL_SCISSOR_TEST);
                glScissor(static_cast<GLint>(cmd.x), static_cast<GLint>(cmd.y), static_cast<GLsizei>(cmd.w),
                          static_cast<GLsizei>(cmd.h));
            }
            break;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glColor4f(1, 1, 1, 1);
}

namespace {
// The executable links this file directly, so the replay is in place before main runs.
[[maybe_unused]] const bool backend_installed = draw2d_set_backend(draw2d_replay);
}  // namespace
