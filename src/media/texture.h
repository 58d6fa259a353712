// Textures: every 2D image the client draws, the texture catalogue loaded at start-up, the
// block colour palette and the procedural images. The decoding, resampling and image
// builders here are pure and testable; creating OpenGL textures (texture_init, texture_load,
// texture_create, texture_filter_linear, texture_minimap_update) lives in texture_gl.cpp and
// may only be called on the main thread once the GL context exists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One image known to OpenGL. Pixels are RGBA bytes in memory order R, G, B, A (so a word
// reads 0xAABBGGRR on this little-endian target), rows top first; once uploaded they are
// freed (the driver holds the image), so a record with an id has no pixels. id 0 means the texture failed to load: drawing binds nothing.
struct texture {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t id = 0;
    std::vector<uint32_t> pixels;
};

// What the driver accepts; the GL side fills it once at texture_init. Until then the values
// are a conservative guess, which is what the unit tests see.
struct texture_driver {
    int max_size = 1024;
    bool npot = false;  // "ARB_texture_non_power_of_two" is in the extension string
};

void texture_set_driver(const texture_driver& driver);
const texture_driver& texture_get_driver();

// Every texture of the program, one record owned by this module. The files are the
// catalogue, in load order; every file must exist (missing files end the program).
struct texture_set {
    texture splash, health, block, grenade;
    texture ammo_semi, ammo_smg, ammo_shotgun;
    texture zoom_semi, zoom_smg, zoom_shotgun;
    texture white, target, indicator, player;
    texture medical, intel, command, tracer;
    texture ui_wait, ui_join, ui_reload, ui_bg;
    texture ui_input, ui_box_empty, ui_box_check;
    texture ui_collapsed, ui_expanded, ui_flags, ui_alert;
    // Built at start-up after the files.
    texture color_selection;  // block palette, 64 x 64
    texture minimap;          // map overview canvas, 512 x 512, filled per chunk
    texture gradient;         // radial fog lookup, 512 x 512
    texture dummy;            // 1 x 1 transparent black
};
extern texture_set textures;

struct texture_catalogue_entry {
    texture* global;
    const char* file;
    bool linear;  // texture_filter_linear after loading; otherwise nearest-texel sampling
};
std::span<const texture_catalogue_entry> texture_catalogue();

// Palette colour of cell (shade 0..7 dark to light, hue 0..7) as 0x00BBGGRR; 0 outside that
// range. Colour keys and the HUD compare block colours against these values for equality.
uint32_t texture_block_color(int shade, int hue);

constexpr int TEXTURE_PALETTE_SIZE = 64;
constexpr int TEXTURE_GRADIENT_SIZE = 512;
constexpr int TEXTURE_MINIMAP_SIZE = 512;
// The palette picture: 8 x 8 cells of 8 x 8 pixels, hue rows from the top, shade columns from
// the left, each cell a 6 x 6 opaque square at its top-left on transparent black.
std::vector<uint32_t> texture_palette_image();
// Grey rising with the distance from the centre, opaque white from 256 pixels out.
std::vector<uint32_t> texture_gradient_image();

// Decodes PNG bytes to 8-bit RGBA into `t` (width, height, pixels). Returns the decoder's
// error code, 0 on success; on failure `t` is left untouched. Does not log.
unsigned texture_decode_png_memory(texture& t, const unsigned char* data, size_t size);
// Loads and decodes a PNG file (a missing file ends the program). A file that does not decode
// logs "Could not load texture (%u): %s, in '<path>'" and leaves `t` empty; returns false then.
bool texture_decode_png(texture& t, const char* path);

// Resamples the pixels (bilinear, no half-pixel offset) so the driver accepts the size: the
// limit is the larger of `driver_max_size` and `requested`; with non-power-of-two support
// only sides beyond the limit shrink to it, otherwise each side is raised to a power of two
// and then limited. Logs the change at INFO. A record without pixels is left alone.
void texture_resize_pow2(texture& t, int requested, int driver_max_size, bool has_npot_extension);
// The same with the driver filled in by texture_init.
void texture_resize_pow2(texture& t, int requested);

// --- OpenGL side (texture_gl.cpp, main thread only) ---

// Queries the driver, loads the catalogue in order and builds the four procedural textures.
void texture_init();
// Decodes a PNG file into `t` and creates its texture (nearest filtering, repeat wrapping).
void texture_load(texture& t, const char* path);
// Creates a texture from memory; the record takes the pixels. Empty pixels upload an
// uninitialised image of width x height.
void texture_create(texture& t, int width, int height, std::vector<uint32_t> pixels);
void texture_filter_linear(uint32_t id);
// Copies a block of RGBA pixels into textures.minimap at texel (x, y); a region outside the
// canvas is ignored.
void texture_minimap_update(int x, int y, int width, int height, const uint32_t* pixels);
