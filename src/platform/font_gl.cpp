// Text, the OpenGL half: atlas textures (single 8-bit alpha channel) and the one draw call per
// string. The core lays the glyphs out; this file only binds, draws and restores state.
#include <GL/glew.h>

#include "media/font.h"

namespace {

uint32_t upload_atlas(const unsigned char* alpha, int width, int height) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void release_atlas(uint32_t id) {
    GLuint name = id;
    glDeleteTextures(1, &name);
}

const font_backend gl_backend = {upload_atlas, release_atlas};

// The executable links this file directly, so the hooks are in place before main runs;
// the unit tests never link it and bake atlases without textures.
[[maybe_unused]] const bool backend_installed = font_set_backend(&gl_backend);

}  // namespace

void font_draw_mesh(const font_mesh& mesh) {
    if (!mesh.atlas || mesh.vertex_count == 0)
        return;

    GLint matrix_mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f / FONT_TEXCOORD_ONE, 1.0f / FONT_TEXCOORD_ONE, 1.0f);

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mesh.atlas->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Client arrays are read through a bound vertex buffer as offsets; make sure none is.
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, mesh.positions);
    glTexCoordPointer(2, GL_SHORT, 0, mesh.texcoords);
    glDrawArrays(GL_TRIANGLES, 0, mesh.vertex_count);
    // Left enabled, the arrays would point into our buffers for the next untextured draw.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);

    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLoadIdentity();
    glMatrixMode(static_cast<GLenum>(matrix_mode));
}

void font_render(const char* text, float x, float y_top, float size) {
    font_draw_mesh(font_layout(text, x, y_top, size));
}
