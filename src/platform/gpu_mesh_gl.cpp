// GPU meshes, the OpenGL half of the tesselator: uploads into vertex buffers or display
// lists and the draw calls for both, plus drawing straight from client arrays.
#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "media/gpu_mesh.h"

namespace {

// Chosen once by gpu_mesh_init and read by the create, upload, draw and release paths. It must not
// change while meshes exist, because gpu_mesh_release frees only the kind of object this flag
// names.
bool use_buffers = false;
bool software_rasteriser = false;

// Modes other than GPU_MESH_INT16_QUADS, points included, read their positions as floats.
GLenum position_type(int32_t mode) {
    return mode == GPU_MESH_INT16_QUADS ? GL_SHORT : GL_FLOAT;
}

// Modes other than points are drawn as quads, so four consecutive vertices form one face and a
// leftover of one to three vertices draws nothing.
GLenum primitive(int32_t mode) {
    return mode == GPU_MESH_FLOAT_POINTS ? GL_POINTS : GL_QUADS;
}

// Drivers without buffer objects have no entry point to call; there nothing can be bound.
void bind(GLuint buffer) {
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

// The OpenGL pointer calls take a pointer parameter even when a buffer is bound and the value is
// really a byte offset. This makes that cast in one place.
const void* at(size_t offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

// Enables and points the arrays. With buffer 0 the pointers are client memory, otherwise
// offsets into that buffer.
void enable_arrays(GLuint buffer, int32_t mode, const void* vertices, const void* colours, const void* normals,
                   bool with_colours, bool with_normals) {
    // Each gl*Pointer call records the buffer bound at that moment, so the binding has to come
    // before them.
    bind(buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Stride 0 means tightly packed, so positions, colours and normals each form their own
    // contiguous block instead of being interleaved.
    glVertexPointer(3, position_type(mode), 0, vertices);
    if (with_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    }
    if (with_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, normals);
    }
    // The recorded pointers keep their buffer after this, so the draw still works. A binding left
    // here would turn later client memory pointers into offsets.
    bind(0);
}

// Takes the same flags as the matching enable_arrays call. An array left enabled would be read by
// the next draw, with whatever pointer it last had.
void disable_arrays(bool with_colours, bool with_normals) {
    if (with_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (with_colours)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Sets up the arrays, draws `count` vertices and disables the arrays again.
void draw_arrays(GLuint buffer, uint32_t first, uint32_t count, int32_t mode, const void* vertices, const void* colours,
                 const void* normals, bool with_colours, bool with_normals) {
    enable_arrays(buffer, mode, vertices, colours, normals, with_colours, with_normals);
    glDrawArrays(primitive(mode), static_cast<GLint>(first), static_cast<GLsizei>(count));
    disable_arrays(with_colours, with_normals);
}

}  // namespace

// Needs a current context with its entry points already loaded, since it reads the driver's
// strings and tests function pointers. It has to run before the first mesh is created, as it
// decides which kind of object a mesh gets.
void gpu_mesh_init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The version and the setting must agree to buffers, and all five entry points must exist.
    // That is why code behind use_buffers calls them without testing again.
    use_buffers = gpu_mesh_buffers_wanted(gpu_mesh_parse_version(version), settings.force_displaylist) &&
                  glGenBuffers && glBindBuffer && glBufferData && glBufferSubData && glDeleteBuffers;
    log_info("Meshes are drawn from %s", use_buffers ? "vertex buffers" : "display lists");
    software_rasteriser = gpu_mesh_software_renderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (software_rasteriser)
        log_info("The renderer runs on the processor: frames are handed over in parts");
}

// On a software renderer the commands issued so far are submitted early, so work on them can begin
// while the rest of the frame is prepared. Elsewhere this does nothing.
void gpu_mesh_flush_part() {
    if (software_rasteriser)
        glFlush();
}

bool gpu_mesh_uses_buffers() {
    return use_buffers;
}

// Makes only the object name, and only if the mesh has none yet, so the upload functions can call
// it each time. The name can still be 0 if the driver fails to give one, which the uploads check.
void gpu_mesh_create(gpu_mesh* mesh) {
    if (use_buffers) {
        if (!mesh->buffer) {
            GLuint name = 0;
            glGenBuffers(1, &name);
            mesh->buffer = name;
            // A new name has no storage. Capacity 0 makes the first non-empty tesselator_upload
            // allocate it.
            mesh->buffer_capacity = 0;
        }
    } else if (!mesh->list) {
        mesh->list = glGenLists(1);
    }
}

// Stores all positions first, then all colours, then all normals. With a vertex size of 12 and 100
// vertices that have both extras, colours start at byte 1200 and normals at 1600, and the data
// ends at 1900. The draw functions recompute these offsets from vertex_count and the has_ flags,
// so those must describe the last upload.
void tesselator_upload(gpu_mesh* mesh, uint32_t vertex_count, int32_t mode, const uint8_t* colours,
                       const void* vertices, const int8_t* normals) {
    gpu_mesh_create(mesh);
    // Nothing to read from: store an empty mesh rather than dereference null arrays.
    if (!vertices)
        vertex_count = 0;
    mesh->vertex_count = vertex_count;
    // A mesh that held indexed data before must now be drawn as plain vertices; gpu_mesh_draw
    // picks its path by this count.
    mesh->index_count = 0;
    mesh->has_colours = colours != nullptr;
    mesh->has_normals = normals != nullptr;
    const size_t count = vertex_count;
    const size_t vertex_size = gpu_mesh_vertex_size(mode);
    const size_t colour_size = colours ? 4 : 0;
    const size_t normal_size = normals ? 3 : 0;

    if (use_buffers) {
        if (!mesh->buffer)
            return;
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
        if (vertex_count > mesh->buffer_capacity) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * (vertex_size + colour_size + normal_size)),
                         nullptr, GL_STATIC_DRAW);
            mesh->buffer_capacity = vertex_count;
        }
        if (count) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * vertex_size), vertices);
            if (colours)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(count * vertex_size),
                                static_cast<GLsizeiptr>(count * colour_size), colours);
            if (normals)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(count * (vertex_size + colour_size)),
                                static_cast<GLsizeiptr>(count * normal_size), normals);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    if (!mesh->list)
        return;
    // GL_COMPILE records without drawing. The client arrays are read while the list is compiled,
    // so the caller may free them once this returns.
    glNewList(mesh->list, GL_COMPILE);
    // With no vertices the list is still replaced by an empty one, so the old contents stop being
    // drawn.
    if (count)
        draw_arrays(0, 0, vertex_count, mode, vertices, colours, normals, colours != nullptr, normals != nullptr);
    glEndList();
}

void tesselator_upload(gpu_mesh* mesh, const tesselator* t) {
    // Four vertices per quad. The normals are passed only when the flag is set, whatever the
    // pointer holds.
    tesselator_upload(mesh, 4 * t->quad_count, t->vertex_type, t->colours, t->vertices,
                      t->has_normals ? t->normals : nullptr);
}

// With display lists the mode is ignored, as the primitive was fixed at compile time. With buffers
// it must be the mode of the upload, because the vertex size sets where colours and normals begin.
void gpu_mesh_draw(const gpu_mesh* mesh, int32_t mode) {
    if (!use_buffers) {
        if (mesh->list)
            glCallList(mesh->list);
        return;
    }
    if (!mesh->buffer || !mesh->vertex_count)
        return;
    if (mesh->index_count) {
        // One range covering the whole mesh, counted in quads: 400 indices give {0, 100}.
        const gpu_mesh_range all = {0, mesh->index_count / 4};
        gpu_mesh_draw_quads(mesh, {&all, 1});
        return;
    }
    const size_t count = mesh->vertex_count;
    const size_t vertex_size = gpu_mesh_vertex_size(mode);
    const size_t colour_size = mesh->has_colours ? 4 : 0;
    draw_arrays(mesh->buffer, 0, mesh->vertex_count, mode, at(0), at(count * vertex_size),
                at(count * (vertex_size + colour_size)), mesh->has_colours, mesh->has_normals);
}

namespace {

// The ranges clipped to what the mesh holds, empty ones left out, as the arrays a multi-draw
// takes: first element and count per range. Main thread only, like every GL call.
struct draw_list {
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;  // byte offsets of the firsts into an element buffer

    // The ranges and total share one unit, and unit scales the result to elements. With total 10
    // and unit 4, the range {8, 5} is cut to 2 and stored as first 32, count 8, while {10, 1} is
    // dropped. Returns false when nothing is left to draw.
    bool fill(std::span<const gpu_mesh_range> ranges, uint32_t total, uint32_t unit) {
        firsts.clear();
        counts.clear();
        for (const gpu_mesh_range& r : ranges) {
            if (r.first >= total)
                continue;
            // The skip above guarantees r.first < total, so the subtraction cannot wrap. Adding
            // first and count instead could overflow.
            const uint32_t count = std::min(r.count, total - r.first);
            if (!count)
                continue;
            firsts.push_back(static_cast<GLint>(unit * r.first));
            counts.push_back(static_cast<GLsizei>(unit * count));
        }
        return !firsts.empty();
    }

    // The ranges from the arrays in force, in one call where the driver has one.
    void draw_arrays(GLenum primitive_type) const {
        const GLsizei draws = static_cast<GLsizei>(firsts.size());
        // The loop serves both a single range and drivers without the multi-draw entry point.
        if (draws == 1 || !glMultiDrawArrays) {
            for (GLsizei i = 0; i < draws; i++)
                glDrawArrays(primitive_type, firsts[i], counts[i]);
        } else {
            glMultiDrawArrays(primitive_type, firsts.data(), counts.data(), draws);
        }
    }
};

// Shared by the range draws so the vectors keep their memory between calls. The contents last only
// until the next fill.
draw_list scratch;

}  // namespace

// Ranges count vertices here, not quads. Display lists cannot be drawn in part, so without buffers
// nothing is drawn, and indexed meshes belong to gpu_mesh_draw_quads.
void gpu_mesh_draw_ranges(const gpu_mesh* mesh, int32_t mode, std::span<const gpu_mesh_range> ranges) {
    if (!use_buffers || !mesh->buffer || mesh->index_count || !scratch.fill(ranges, mesh->vertex_count, 1))
        return;
    const size_t count = mesh->vertex_count;
    const size_t vertex_size = gpu_mesh_vertex_size(mode);
    const size_t colour_size = mesh->has_colours ? 4 : 0;
    enable_arrays(mesh->buffer, mode, at(0), at(count * vertex_size), at(count * (vertex_size + colour_size)),
                  mesh->has_colours, mesh->has_normals);
    scratch.draw_arrays(primitive(mode));
    disable_arrays(mesh->has_colours, mesh->has_normals);
}

void gpu_mesh_upload_indexed(gpu_mesh* mesh, const indexed_mesh* m) {
    gpu_mesh_create(mesh);
    // One missing array or a zero quad count makes the whole mesh empty. Both counts then become
    // 0, which the draw functions skip.
    const bool empty = !m->positions || !m->colours || !m->indices || !m->quad_count;
    const size_t vertices = empty ? 0 : m->vertex_count;
    // Four indices per quad: 50 quads give 200 indices, taking 400 bytes at 16 bits or 800 when
    // wide.
    const size_t indices = empty ? 0 : 4 * static_cast<size_t>(m->quad_count);
    const size_t index_size = m->wide ? 4 : 2;
    mesh->vertex_count = static_cast<uint32_t>(vertices);
    mesh->index_count = static_cast<uint32_t>(indices);
    mesh->index_wide = m->wide;
    mesh->has_colours = 1;
    mesh->has_normals = 0;
    const size_t position_bytes = vertices * gpu_mesh_vertex_size(GPU_MESH_INT16_QUADS);
    if (!use_buffers) {
        if (!mesh->list)
            return;
        glNewList(mesh->list, GL_COMPILE);
        if (indices) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            glVertexPointer(3, GL_SHORT, 0, m->positions);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, m->colours);
            glDrawElements(GL_QUADS, static_cast<GLsizei>(indices), m->wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           m->indices);
            glDisableClientState(GL_COLOR_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        glEndList();
        return;
    }
    if (!mesh->buffer)
        return;
    if (!mesh->index_buffer) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        mesh->index_buffer = name;
    }
    // Sized to fit every time: a chunk's mesh rarely changes size much, and spare room would
    // be held for every chunk of the map.
    glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * (gpu_mesh_vertex_size(GPU_MESH_INT16_QUADS) + 4)),
                 nullptr, GL_STATIC_DRAW);
    mesh->buffer_capacity = static_cast<uint32_t>(vertices);
    if (vertices) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(position_bytes), m->positions);
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(position_bytes), static_cast<GLsizeiptr>(vertices * 4),
                        m->colours);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Bound only for the upload. Left bound, it would make a later indexed draw from client memory
    // treat its index pointer as an offset.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices * index_size), indices ? m->indices : nullptr,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

namespace {

// The quad ranges of a 16-bit mesh, its four bytes a vertex either as colours or as two
// 16-bit texture coordinates.
void draw_quads(const gpu_mesh* mesh, std::span<const gpu_mesh_range> ranges, bool texel_coordinates) {
    if (!use_buffers || !mesh->buffer || !mesh->has_colours)
        return;
    // Both kinds of mesh are measured in quads, so ranges mean the same with or without indices.
    // The unit of 4 then yields index positions or vertex positions respectively.
    const uint32_t total = mesh->index_count ? mesh->index_count / 4 : mesh->vertex_count / 4;
    if (!scratch.fill(ranges, total, 4))
        return;
    const size_t positions = static_cast<size_t>(mesh->vertex_count) * gpu_mesh_vertex_size(GPU_MESH_INT16_QUADS);
    if (texel_coordinates) {
        enable_arrays(mesh->buffer, GPU_MESH_INT16_QUADS, at(0), nullptr, nullptr, false, false);
        // enable_arrays has already unbound the buffer, so it is bound again for the texture
        // coordinate pointer to be taken as an offset.
        glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Two 16-bit values fill the same four bytes a colour would, so the block starts at the
        // same offset. The colour array stays off and the current colour applies.
        glTexCoordPointer(2, GL_SHORT, 0, at(positions));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        enable_arrays(mesh->buffer, GPU_MESH_INT16_QUADS, at(0), at(positions), nullptr, true, false);
    }
    if (mesh->index_count) {
        const GLsizei draws = static_cast<GLsizei>(scratch.firsts.size());
        const size_t index_size = mesh->index_wide ? 4 : 2;
        const GLenum type = mesh->index_wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // The element binding is read at draw time, unlike the vertex pointers, so it must stay
        // until the draws are done.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->index_buffer);
        if (draws == 1 || !glMultiDrawElements) {
            for (GLsizei i = 0; i < draws; i++)
                glDrawElements(GL_QUADS, scratch.counts[i], type,
                               at(static_cast<size_t>(scratch.firsts[i]) * index_size));
        } else {
            // fill leaves offsets alone, so they are rebuilt here. Quad 10 starts at index 40,
            // which is byte 80 with 16-bit indices and byte 160 with wide ones.
            scratch.offsets.clear();
            for (GLint first : scratch.firsts)
                scratch.offsets.push_back(at(static_cast<size_t>(first) * index_size));
            glMultiDrawElements(GL_QUADS, scratch.counts.data(), type, scratch.offsets.data(), draws);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        scratch.draw_arrays(GL_QUADS);
    }
    if (texel_coordinates) {
        // disable_arrays does not know about this array, so it is switched off separately.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        disable_arrays(false, false);
    } else {
        disable_arrays(true, false);
    }
}

}  // namespace

void gpu_mesh_draw_quads(const gpu_mesh* mesh, std::span<const gpu_mesh_range> ranges) {
    draw_quads(mesh, ranges, false);
}

void gpu_mesh_draw_textured_quads(const gpu_mesh* mesh, std::span<const gpu_mesh_range> ranges) {
    draw_quads(mesh, ranges, true);
}

// Draws straight from the tesselator's own memory with no mesh involved; buffer 0 makes the
// pointers plain addresses.
void tesselator_draw(const tesselator* t) {
    if (!t->quad_count || !t->vertices)
        return;
    draw_arrays(0, 0, 4 * t->quad_count, t->vertex_type, t->vertices, t->colours, t->normals, t->colours != nullptr,
                t->has_normals && t->normals);
}

// Needs the context still alive. The mesh is cleared afterwards, so a second release does nothing
// and a later upload creates new objects.
void gpu_mesh_release(gpu_mesh* mesh) {
    if (use_buffers) {
        if (mesh->buffer) {
            GLuint name = mesh->buffer;
            glDeleteBuffers(1, &name);
        }
        if (mesh->index_buffer) {
            GLuint name = mesh->index_buffer;
            glDeleteBuffers(1, &name);
        }
    } else if (mesh->list) {
        glDeleteLists(mesh->list, 1);
    }
    *mesh = {};
}
