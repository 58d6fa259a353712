// Chunks, the OpenGL half: the slots through which finished meshes reach their GPU meshes
// and minimap tiles reach the minimap texture.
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

void minimap(int32_t x, int32_t y, const uint32_t* tile) {
    texture_minimap_update(x, y, mesher_chunk_size, mesher_chunk_size, tile);
}

}  // namespace

void chunk_platform_install_gl() {
    chunk_set_platform({gpu_mesh_create, upload, minimap});
}
