// GPU meshes: moving tesselator arrays into OpenGL (vertex buffers or display lists) and
// drawing them. Implemented in gpu_mesh_gl.cpp; main thread only, once the context exists.
//
// The path is chosen once, by gpu_mesh_init: vertex buffers when the driver's version string
// starts with a number above 1 and `force_displaylist` is off, display lists otherwise. Every
// mesh is then created, filled, drawn and deleted on that same path, so changing the setting
// during play takes effect at the next start instead of mixing the two kinds of names.
#pragma once
#include <cstdint>
#include <span>

#include "media/tesselator.h"

// Reads the version and renderer strings and the setting. Before it runs, display lists are
// used.
void gpu_mesh_init();
bool gpu_mesh_uses_buffers();
// A rasteriser on the CPU starts drawing only when commands are flushed to it; until then it
// just sorts triangles into tiles on this thread. Called between parts of a frame, this
// hands the part over to such a rasteriser, so that its threads draw while this one goes on
// sending; on a graphics card, which needs no such help, it does nothing. No pixel changes.
void gpu_mesh_flush_part();

// Generates the mesh's name for the active path (buffer capacity 0). Already created: nothing.
void gpu_mesh_create(gpu_mesh* mesh);
// Stores `vertex_count` vertices of geometry `mode` (gpu_mesh_mode). Colours (4 bytes per
// vertex) and normals (3 signed bytes per vertex) are optional. Buffer storage grows only
// when the count passes the largest one it held; display lists are recompiled (empty for 0).
// Creates the mesh's name if the owner has not.
void tesselator_upload(gpu_mesh* mesh, uint32_t vertex_count, int32_t mode, const uint8_t* colours,
                       const void* vertices, const int8_t* normals);
// The whole tesselator, drawn as quads of its vertex type.
void tesselator_upload(gpu_mesh* mesh, const tesselator* t);
// Draws what the last upload stored; a mesh never created draws nothing.
void gpu_mesh_draw(const gpu_mesh* mesh, int32_t mode);
// A stretch of a mesh: vertices for gpu_mesh_draw_ranges, quads for gpu_mesh_draw_quads.
struct gpu_mesh_range {
    uint32_t first = 0, count = 0;
};
// Vertex-buffer path, unindexed meshes only: the vertex ranges of what the last upload stored,
// in their order, in one call (whole primitives are the caller's care). Each call costs the
// driver a set-up of its own, so a few ranges of one mesh go together.
void gpu_mesh_draw_ranges(const gpu_mesh* mesh, int32_t mode, std::span<const gpu_mesh_range> ranges);
// Stores an indexed mesh: positions and colours in the vertex buffer, the indices in an
// element buffer of their own (storage sized to fit each time). On the display-list path the
// list is compiled from the same quads.
void gpu_mesh_upload_indexed(gpu_mesh* mesh, const indexed_mesh* m);
// Vertex-buffer path only: the quad ranges of a 16-bit mesh with colours, indexed or not, in
// their order, in one call. The driver splits indexed quads as it splits quads from arrays,
// so the pixels are those of the same quads drawn unindexed.
void gpu_mesh_draw_quads(const gpu_mesh* mesh, std::span<const gpu_mesh_range> ranges);
// The same for a mesh of merged faces, whose corners carry texel coordinates (two 16-bit
// numbers) where the colours would be: drawn with those as texture coordinates and no
// colours, for the caller's texture and texture matrix.
void gpu_mesh_draw_textured_quads(const gpu_mesh* mesh, std::span<const gpu_mesh_range> ranges);
// Draws the arrays straight from client memory as quads.
void tesselator_draw(const tesselator* t);
// Deletes the mesh's name; the record reads as never created afterwards.
void gpu_mesh_release(gpu_mesh* mesh);
