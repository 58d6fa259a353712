// Drawing the block placement outline: every outlined cell as the twelve edges of its unit
// cube, with the depth test and depth writes off so the outline shows through whatever stands
// in front of it, white where the blocks in hand reach and red beyond.
#include <GL/glew.h>

#include <cstdint>

#include "base/matrix.h"
#include "game/tools.h"
#include "platform/tools_gl.h"
#include "world/world_render.h"

namespace {

// The twelve edges of the unit cube as pairs of corners (bit 0: x, bit 1: y, bit 2: z).
constexpr uint8_t cube_edges[24] = {
    0, 1, 2, 3, 4, 5, 6, 7,  // along x
    0, 2, 1, 3, 4, 6, 5, 7,  // along y
    0, 4, 1, 5, 2, 6, 3, 7,  // along z
};

void add_cell_edges(world_cell c, int16_t* out) {
    for (int i = 0; i < 24; i++) {
        const int corner = cube_edges[i];
        out[3 * i + 0] = static_cast<int16_t>(c.x + (corner & 1));
        out[3 * i + 1] = static_cast<int16_t>(c.y + (corner >> 1 & 1));
        out[3 * i + 2] = static_cast<int16_t>(c.z + (corner >> 2 & 1));
    }
}

void set_colour(uint32_t bgr) {
    glColor3ub(static_cast<GLubyte>(bgr & 0xFF), static_cast<GLubyte>(bgr >> 8 & 0xFF),
               static_cast<GLubyte>(bgr >> 16 & 0xFF));
}

}  // namespace

void tools_render_outline() {
    const tools_outline outline = tools_frame_outline();
    if (outline.count <= 0)
        return;
    matrix_identity(matrices.model);
    matrix_upload();
    // Lighting would shade the lines like terrain; they keep their plain colour instead.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glLineWidth(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);  // the vertices come from client memory
    glEnableClientState(GL_VERTEX_ARRAY);
    int16_t vertices[24 * 3];
    glVertexPointer(3, GL_SHORT, 0, vertices);
    // Last to first, so the start of a long line is drawn over its end.
    for (int i = outline.count - 1; i >= 0; i--) {
        add_cell_edges(outline.cells[i], vertices);
        set_colour(i < outline.covered ? TOOLS_OUTLINE_WHITE : TOOLS_OUTLINE_RED);
        glDrawArrays(GL_LINES, 0, 24);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}
