// Chunks, the OpenGL half: the slots through which finished meshes reach their GPU meshes
// and minimap tiles reach the minimap texture.
#include "chunk.h"
#include "gpu_mesh.h"
#include "texture.h"

namespace {

void upload(gpu_mesh* mesh, const tesselator* t) {
    tesselator_upload(mesh, t);
}

void minimap(int32_t x, int32_t y, const uint32_t* tile) {
    texture_minimap_update(x, y, mesher_chunk_size, mesher_chunk_size, tile);
}

}  // namespace

void chunk_platform_install_gl() {
    chunk_set_platform({gpu_mesh_create, upload, minimap});
}
