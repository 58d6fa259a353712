// Text: the two TrueType fonts, their glyph atlases baked once per (font, pixel size) and
// cached until the window is resized, text measurement and the vertex layout of drawn text.
// Everything here runs without OpenGL; atlas textures are made through the backend hooks,
// which font_gl.cpp installs in the program (in tests they stay empty and atlases get id 0).
// Drawing (font_render) lives in font_gl.cpp. Main thread only.
#pragma once
#include <stb_truetype.h>

#include <cstdint>
#include <span>

constexpr int FONT_FIXEDSYS = 0;
constexpr int FONT_TERMINAL = 1;

// Selects the font of every following font call; callers that change it set it back to 0.
// Any other value makes text calls draw nothing and measure 0.
void font_select(int type);
int font_selected();

constexpr int FONT_FIRST_CHAR = 31;
constexpr int FONT_CHAR_COUNT = 224;  // codes 31..254 are baked; only 31..127 are drawn
// Two vertex buffers of 8192 bytes of 16-bit values; a glyph takes 12 values in each.
constexpr int FONT_BUFFER_VALUES = 8192 / 2;
constexpr int FONT_MAX_GLYPHS = FONT_BUFFER_VALUES / 12;  // 341; later glyphs are cut off
// Texture coordinates are fixed point in these units; the renderer scales them back.
constexpr int FONT_TEXCOORD_ONE = 8192;

struct font_atlas {
    stbtt_bakedchar* glyphs;  // FONT_CHAR_COUNT records, owned by the cache entry
    uint32_t id;              // single-channel alpha texture; 0 without a backend
    int32_t width;
    int32_t height;
};

// Cache key, compared byte by byte: the size is the glyph pixel height actually baked
// (already 1.5 times the requested size for Terminal).
struct font_key {
    int32_t type;
    float size;
};

struct font_backend {
    // Creates the alpha texture of a baked atlas (width x height bytes); returns its name.
    uint32_t (*upload)(const unsigned char* alpha, int width, int height);
    void (*release)(uint32_t id);
};
// Installs the texture hooks (null removes them). Returns true so it can run at load time.
bool font_set_backend(const font_backend* backend);

// Allocates the vertex buffers, loads both font files whole (a missing file ends the
// program) and creates the cache. A file that font_check refuses is logged as
// "Could not read font '<path>': <reason>" and left out: its text measures 0 and draws
// nothing. Calling it again replaces the fonts and empties the cache.
void font_init(const char* fixedsys_path = "fonts/Fixedsys.ttf", const char* terminal_path = "fonts/Terminal.ttf");

// The atlas for the current font_type at `size` pixels, baked on first use; null for an
// unsupported font type. Valid until font_cache_clear.
const font_atlas* font_find(float size);
// Width in pixels of a zero-terminated string; newlines start new lines and the widest
// counts. Always adds size / 8 of margin (0 for an unsupported font type).
float font_text_width(const char* text, float size);
// Deletes every atlas and its texture and shrinks the cache back to 8 buckets.
void font_cache_clear();
uint32_t font_cache_count();
uint32_t font_cache_buckets();

// Lays out a string as triangles: x is the left edge and y_top the top edge, in window pixels
// with y growing upward. Writes 12 position values (x, y pairs) and 12 texture-coordinate
// values (s, t pairs in FONT_TEXCOORD_ONE units) per glyph and returns the vertex count
// (6 per glyph). Stops when either span is full.
int font_build_vertices(const font_atlas& atlas, const char* text, float x, float y_top, float size,
                        std::span<int16_t> positions, std::span<int16_t> texcoords);

struct font_mesh {
    const font_atlas* atlas;  // null: nothing to draw
    const int16_t* positions;
    const int16_t* texcoords;
    int vertex_count;
};
// font_find and font_build_vertices into the module's two buffers, which the next call reuses.
font_mesh font_layout(const char* text, float x, float y_top, float size);

// Draws a string with the current OpenGL colour (font_gl.cpp); see font_build_vertices.
void font_render(const char* text, float x, float y_top, float size);
// Draws laid-out text (its own vertices, or a font_layout result) the same way.
void font_draw_mesh(const font_mesh& mesh);

// Text-measure hooks of the menus' UI kit. The menu text size is the window height / 600 x 16
// rounded to the nearest whole number; the font argument is ignored (font_type applies).
int ui_text_height(const void* font);
// Measures the first `length` bytes of `text` when length > 0, else the whole string, at the
// menu text size, rounded up to a whole number.
int ui_text_width(const void* font, const char* text, int length);
