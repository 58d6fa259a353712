// GPU meshes, the OpenGL half of the tesselator: uploads into vertex buffers or display
// lists and the draw calls for both, plus drawing straight from client arrays.
#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "config.h"
#include "log.h"
#include "gpu_mesh.h"

namespace {

// Decided in gpu_mesh_init and false before that, which means display lists. It must not change
// while meshes exist: a mesh holds either a buffer or a list, and release looks only at the kind
// chosen here.
bool use_buffers = false;

GLenum position_type(int32_t mode) {
    return mode == GPU_MESH_INT16_QUADS ? GL_SHORT : GL_FLOAT;
}

GLenum primitive(int32_t mode) {
    return mode == GPU_MESH_FLOAT_POINTS ? GL_POINTS : GL_QUADS;
}

// Drivers without buffer objects have no entry point to call; there nothing can be bound.
void bind(GLuint buffer) {
    if (glBindBuffer)
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

// OpenGL takes offsets into a bound buffer through its pointer parameters. The result is only such
// an offset and must not be dereferenced.
const void* at(size_t offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

// Sets up the arrays, draws `count` vertices and disables the arrays again. With buffer 0 the
// pointers are client memory, otherwise offsets into that buffer.
void draw_arrays(GLuint buffer, uint32_t count, int32_t mode, const void* vertices, const void* colours,
                 const void* normals, bool with_colours, bool with_normals) {
    bind(buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, position_type(mode), 0, vertices);
    if (with_colours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    }
    if (with_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, normals);
    }
    // The gl*Pointer calls have already recorded the buffer they refer to, so it can be unbound
    // before the draw.
    bind(0);
    glDrawArrays(primitive(mode), 0, static_cast<GLsizei>(count));
    // An array left enabled would make a later draw without normals or colours read through an old
    // pointer.
    if (with_normals)
        glDisableClientState(GL_NORMAL_ARRAY);
    if (with_colours)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// One index buffer serves every quad range: the quads are drawn in batches of at most this
// many, each with the vertex pointers moved to its first quad, so 16-bit indices suffice.
constexpr uint32_t index_batch_quads = 16384;
GLuint quad_indices = 0;

bool bind_quad_indices() {
    // The indices are built on first use; later calls only bind them.
    if (quad_indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_indices);
        return true;
    }
    std::vector<uint16_t> indices(6 * static_cast<size_t>(index_batch_quads));
    for (uint32_t q = 0; q < index_batch_quads; q++) {
        // Each quad becomes the triangles (a, a+1, a+3) and (a+1, a+2, a+3), which keep its
        // winding. Quad 1 gives 4 5 7 and 5 6 7. The last quad, 16383, starts at 65532 and ends at
        // index 65535, the largest that 16 bits hold.
        const uint16_t a = static_cast<uint16_t>(4 * q);
        const uint16_t quad[6] = {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 3),
                                  static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2),
                                  static_cast<uint16_t>(a + 3)};
        std::copy(quad, quad + 6, indices.begin() + 6 * static_cast<ptrdiff_t>(q));
    }
    glGenBuffers(1, &quad_indices);
    if (!quad_indices)
        return false;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    return true;
}

}  // namespace

void gpu_mesh_init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Needs a current context with GLEW initialised: until then the entry points are null, and
    // they stay null where the driver lacks them. If one is missing, display lists are used
    // whatever the version says.
    use_buffers = gpu_mesh_buffers_wanted(gpu_mesh_parse_version(version), settings.force_displaylist) &&
                  glGenBuffers && glBindBuffer &&
                  glBufferData && glBufferSubData && glDeleteBuffers;
    log_info("Meshes are drawn from %s", use_buffers ? "vertex buffers" : "display lists");
}

bool gpu_mesh_uses_buffers() {
    return use_buffers;
}

void gpu_mesh_create(gpu_mesh* mesh) {
    if (use_buffers) {
        // An existing name is kept, so a mesh can be uploaded again without leaking its buffer.
        // Capacity 0 makes the first upload with vertices allocate storage.
        if (!mesh->buffer) {
            GLuint name = 0;
            glGenBuffers(1, &name);
            mesh->buffer = name;
            mesh->buffer_capacity = 0;
        }
    } else if (!mesh->list) {
        mesh->list = glGenLists(1);
    }
}

void tesselator_upload(gpu_mesh* mesh, uint32_t vertex_count, int32_t mode, const uint8_t* colours,
                       const void* vertices, const int8_t* normals) {
    gpu_mesh_create(mesh);
    // Nothing to read from: store an empty mesh rather than dereference null arrays.
    if (!vertices)
        vertex_count = 0;
    mesh->vertex_count = vertex_count;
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
        // Storage is allocated only when the vertex count outgrows it: after 400 vertices, an
        // upload of 300 reuses the same storage. The null pointer reserves space without filling
        // it.
        if (vertex_count > mesh->buffer_capacity) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * (vertex_size + colour_size + normal_size)),
                         nullptr, GL_STATIC_DRAW);
            mesh->buffer_capacity = vertex_count;
        }
        if (count) {
            // The arrays lie one behind the other: positions, colours, normals. For 100 vertices
            // of 12 bytes the colours start at 1200 and the normals at 1600. gpu_mesh_draw works
            // out the same offsets from vertex_count, so both must change together.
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
    // GL_COMPILE records without drawing, and the client arrays are read while recording, so the
    // caller may free them afterwards. With no vertices the old content is replaced by an empty
    // list.
    glNewList(mesh->list, GL_COMPILE);
    if (count)
        draw_arrays(0, vertex_count, mode, vertices, colours, normals, colours != nullptr, normals != nullptr);
    glEndList();
}

void tesselator_upload(gpu_mesh* mesh, const tesselator* t) {
    tesselator_upload(mesh, 4 * t->quad_count, t->vertex_type, t->colours, t->vertices,
                      t->has_normals ? t->normals : nullptr);
}

void gpu_mesh_draw(const gpu_mesh* mesh, int32_t mode) {
    // The list already contains its primitive type and arrays, so the mode matters only for
    // buffers.
    if (!use_buffers) {
        if (mesh->list)
            glCallList(mesh->list);
        return;
    }
    if (!mesh->buffer || !mesh->vertex_count)
        return;
    const size_t count = mesh->vertex_count;
    const size_t vertex_size = gpu_mesh_vertex_size(mode);
    const size_t colour_size = mesh->has_colours ? 4 : 0;
    // The offsets for colours and normals are passed even when the mesh has none; the two flags
    // keep draw_arrays from using them.
    draw_arrays(mesh->buffer, mesh->vertex_count, mode, at(0), at(count * vertex_size), at(count * (vertex_size + colour_size)),
                mesh->has_colours, mesh->has_normals);
}

// Draws part of a mesh of int16 quads with colours and ignores its normals. A display list can
// only be called whole, so without buffers nothing is drawn.
void gpu_mesh_draw_quad_range(const gpu_mesh* mesh, uint32_t first_quad, uint32_t quad_count) {
    if (!use_buffers || !mesh->buffer || !mesh->has_colours || !quad_count)
        return;
    const uint32_t total_quads = mesh->vertex_count / 4;
    // Checked before the subtraction below, which would wrap around in unsigned arithmetic. From
    // quad 90 of 100, a request for 20 is cut to 10.
    if (first_quad >= total_quads)
        return;
    quad_count = std::min(quad_count, total_quads - first_quad);
    if (!bind_quad_indices())
        return;
    const size_t count = mesh->vertex_count;
    const size_t vertex_size = gpu_mesh_vertex_size(GPU_MESH_INT16_QUADS);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // 20000 quads take two passes, of 16384 and 3616. In the second the pointers start 65536
    // vertices further on, so the indices begin at 0 again.
    for (uint32_t done = 0; done < quad_count; done += index_batch_quads) {
        const size_t first_vertex = 4 * static_cast<size_t>(first_quad + done);
        const uint32_t quads = std::min(index_batch_quads, quad_count - done);
        glVertexPointer(3, GL_SHORT, 0, at(first_vertex * vertex_size));
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, at(count * vertex_size + first_vertex * 4));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * quads), GL_UNSIGNED_SHORT, at(0));
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // With a buffer left bound, later draws from client memory would have their pointers taken as
    // offsets, and their indices likewise.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void tesselator_draw(const tesselator* t) {
    if (!t->quad_count || !t->vertices)
        return;
    draw_arrays(0, 4 * t->quad_count, t->vertex_type, t->vertices, t->colours, t->normals, t->colours != nullptr,
                t->has_normals && t->normals);
}

// The mesh is cleared at the end, so a second release finds no name to delete and the next upload
// creates a new one.
void gpu_mesh_release(gpu_mesh* mesh) {
    if (use_buffers) {
        if (mesh->buffer) {
            GLuint name = mesh->buffer;
            glDeleteBuffers(1, &name);
        }
    } else if (mesh->list) {
        glDeleteLists(mesh->list, 1);
    }
    *mesh = {};
}
