// Textures, the OpenGL half: the driver query, uploads of decoded and built images, filter
// changes and the minimap's partial updates. Main thread only, after the context exists.
#include <GL/glew.h>

#include <cstring>

#include "media/texture.h"

namespace {

bool has_extension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (all)
        return strstr(all, name) != nullptr;
    // Core-style contexts give no joined string; walk the indexed list instead.
    if (!glGetStringi)
        return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; i++) {
        const char* one = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (one && strstr(one, name))
            return true;
    }
    return false;
}

void query_driver() {
    texture_driver caps;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Every OpenGL implementation accepts at least 64; a smaller answer is a broken query.
    caps.max_size = max_size >= 64 ? max_size : 64;
    caps.npot = has_extension("ARB_texture_non_power_of_two");
    texture_set_driver(caps);
}

// Uploads the record's pixels (or an uninitialised image) into the bound name, with the
// default nearest filtering and repeat wrapping. The driver keeps its own copy and nothing
// reads the pixels afterwards, so they are given back here.
void upload(texture& t) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.pixels.empty() ? nullptr : t.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint32_t>().swap(t.pixels);
}

}  // namespace

void texture_load(texture& t, const char* path) {
    if (!texture_decode_png(t, path))
        return;
    texture_resize_pow2(t, 0);
    GLuint id = 0;
    glGenTextures(1, &id);
    t.id = id;
    upload(t);
}

void texture_create(texture& t, int width, int height, std::vector<uint32_t> pixels) {
    GLuint id = 0;
    glGenTextures(1, &id);
    t.id = id;
    t.width = width;
    t.height = height;
    t.pixels = std::move(pixels);
    texture_resize_pow2(t, width > height ? width : height);
    upload(t);
}

void texture_filter_linear(uint32_t id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_init() {
    query_driver();
    for (const texture_catalogue_entry& entry : texture_catalogue()) {
        texture_load(*entry.global, entry.file);
        if (entry.linear && entry.global->id)
            texture_filter_linear(entry.global->id);
    }
    texture_create(textures.color_selection, TEXTURE_PALETTE_SIZE, TEXTURE_PALETTE_SIZE, texture_palette_image());
    texture_create(textures.minimap, TEXTURE_MINIMAP_SIZE, TEXTURE_MINIMAP_SIZE, {});
    texture_create(textures.gradient, TEXTURE_GRADIENT_SIZE, TEXTURE_GRADIENT_SIZE, texture_gradient_image());
    texture_filter_linear(textures.gradient.id);
    texture_create(textures.dummy, 1, 1, std::vector<uint32_t>(1, 0u));
}

void texture_minimap_update(int x, int y, int width, int height, const uint32_t* pixels) {
    if (!textures.minimap.id || !pixels || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > textures.minimap.width || y + height > textures.minimap.height)
        return;
    glBindTexture(GL_TEXTURE_2D, textures.minimap.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
}
