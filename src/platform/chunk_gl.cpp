// Chunks, the OpenGL half: the slots through which finished meshes reach their GPU meshes
// and minimap tiles reach the minimap texture.
#include <GL/glew.h>

#include "media/gpu_mesh.h"
#include "media/texture.h"
#include "world/chunk.h"
#include "world/mesher.h"

namespace {

// Flat-shaded grouped meshes go to the driver as indexed quads over shared corners, about
// 1.2 vertices a quad instead of 4: fewer to transform and to store. Corner-shaded meshes
// share too little to pay for the indices, and whole meshes are kept as they were; both go
// as the plain quads they are.
void upload(gpu_mesh* mesh, const tesselator* t, bool smooth) {
    if (chunk_whole_meshes() || smooth) {
        tesselator_upload(mesh, t);
        return;
    }
    indexed_mesh indexed{};
    mesher_index_quads(t, !smooth, &indexed);
    gpu_mesh_upload_indexed(mesh, &indexed);
    indexed_mesh_free(&indexed);
}

// Merged faces: every corner keeps its own texel coordinates (they sit where the colours
// would), and the atlas goes into the chunk's own texture, sampled nearest so that each
// pixel takes exactly one block face's texel.
void textured_upload(chunk_record* chunk, const tesselator* t, const uint32_t* atlas) {
    indexed_mesh indexed{};
    mesher_index_quads(t, false, &indexed);
    gpu_mesh_upload_indexed(&chunk->mesh, &indexed);
    indexed_mesh_free(&indexed);
    if (!chunk->atlas_texture) {
        GLuint name = 0;
        glGenTextures(1, &name);
        chunk->atlas_texture = name;
    }
    glBindTexture(GL_TEXTURE_2D, chunk->atlas_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, chunk->atlas_width, chunk->atlas_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 atlas);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void minimap(int32_t x, int32_t y, const uint32_t* tile) {
    texture_minimap_update(x, y, mesher_chunk_size, mesher_chunk_size, tile);
}

}  // namespace

void chunk_platform_install_gl() {
    chunk_set_platform({gpu_mesh_create, upload, minimap, textured_upload});
    chunk_set_merged_faces_possible(gpu_mesh_uses_buffers());
}
