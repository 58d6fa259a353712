// The immediate 2D quad list of the in-game overlay: rectangles (plain, textured, with a
// texture window), rotated quads, text laid out by the font module, and the two depth-buffer
// steps that frame the statistics graph. Building the list needs no OpenGL, so the overlay is
// testable as data; draw2d_gl.cpp replays it in the frame's 2D pass. Coordinates are window
// pixels with the origin at the bottom-left, y growing upward. Main thread only.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct texture;
struct font_atlas;

enum draw2d_kind : uint8_t {
    // x, top, w, h: covers x..x+w and top-h..top. With a texture: texturing and alpha
    // blending on around the draw, texture window u..u+du left to right, v..v+dv top down.
    DRAW2D_RECT,
    // w x h centred at (x, y), corners turned counter-clockwise by `angle` radians; texture
    // coordinates (0, 0) at the unturned top-left to (1, 1) at the bottom-right.
    DRAW2D_ROTATED_QUAD,
    // Glyph triangles [first_vertex, first_vertex + vertex_count) of the list's text arrays.
    DRAW2D_TEXT,
    // The rect only writes depth (colour writes off, depth test on, passing everywhere).
    DRAW2D_DEPTH_MARK,
    // The rect is coloured only where the depth differs from the mark, then the depth test
    // is back to less-or-equal and off: what remains is a frame around the marked area.
    DRAW2D_DEPTH_FRAME,
    // Scissor box x, y (bottom edge), w, h for the following draws; w < 0 switches it off.
    DRAW2D_CLIP,
};

struct draw2d_command {
    draw2d_kind kind = DRAW2D_RECT;
    uint8_t blend = 0;             // untextured draws only: alpha blending around the draw
    int8_t font = 0;               // text: the font type it was laid out with
    const texture* tex = nullptr;  // null: untextured; a texture with id 0 draws untextured
    float color[4] = {1, 1, 1, 1};
    float x = 0, y = 0, w = 0, h = 0;  // rects: left and top; rotated quads: the centre
    float u = 0, v = 0, du = 1, dv = 1;
    float angle = 0;
    float size = 0;                             // text size as requested
    uint32_t text_offset = 0, text_length = 0;  // into draw2d_list::text
    uint32_t first_vertex = 0, vertex_count = 0;
    const font_atlas* atlas = nullptr;
};

struct draw2d_list {
    std::vector<draw2d_command> commands;
    std::vector<char> text;          // every drawn string, for inspection
    std::vector<int16_t> positions;  // glyph vertices: x, y pairs
    std::vector<int16_t> texcoords;  // s, t pairs in FONT_TEXCOORD_ONE units
    float color[4] = {1, 1, 1, 1};   // applies to every following command
};

// Empties the list (keeping its storage) and resets the colour to opaque white.
void draw2d_clear(draw2d_list& list);

// The current colour: fractions, or bytes divided by 255.
void draw2d_color(draw2d_list& list, float r, float g, float b, float a = 1);
void draw2d_color_bytes(draw2d_list& list, int r, int g, int b);
// A 0x00BBGGRR colour, red in the low byte.
void draw2d_color_packed(draw2d_list& list, uint32_t bbggrr);

// Untextured rect in the current colour; `blend` turns alpha blending on around it.
void draw2d_rect(draw2d_list& list, float x, float top, float w, float h, bool blend = false);
// Textured rect showing the whole texture.
void draw2d_texture(draw2d_list& list, const texture& tex, float x, float top, float w, float h);
// Textured rect showing the window u..u+du, v..v+dv of the texture.
void draw2d_texture_rect(draw2d_list& list, const texture& tex, float x, float top, float w, float h, float u, float v,
                         float du, float dv);
// Rotated quad, textured when `tex` is not null (texturing and blending on around it).
void draw2d_rotated_quad(draw2d_list& list, const texture* tex, float cx, float cy, float w, float h, float angle);
void draw2d_depth_mark(draw2d_list& list, float x, float top, float w, float h);
void draw2d_depth_frame(draw2d_list& list, float x, float top, float w, float h);
// Following draws only touch x..x+w, bottom..bottom+h (the menus' clipping); _off ends it.
void draw2d_clip(draw2d_list& list, float x, float bottom, float w, float h);
void draw2d_clip_off(draw2d_list& list);

// Text with the current font_type at `size`, top edge at y_top, in the current colour. An
// unsupported font type adds nothing; longer text than the font's buffers hold is cut.
void draw2d_text(draw2d_list& list, const char* text, float x, float y_top, float size);
// The same, horizontally centred at cx or ending at rx (font_text_width).
void draw2d_text_centred(draw2d_list& list, const char* text, float cx, float y_top, float size);
void draw2d_text_right(draw2d_list& list, const char* text, float rx, float y_top, float size);

std::string_view draw2d_command_text(const draw2d_list& list, const draw2d_command& cmd);

// The four corners of a rect or rotated quad, counter-clockwise from the bottom-left (x, y
// pairs), and their texture coordinates. Text and unknown kinds give nothing (false).
bool draw2d_corners(const draw2d_command& cmd, float positions[8], float texcoords[8]);

// Replays the list with OpenGL 1.x client arrays (draw2d_gl.cpp). Leaves texturing and
// blending off, no texture bound, colour writes on and the depth test off.
void draw2d_replay(const draw2d_list& list);

// The replay the program installs (draw2d_gl.cpp does so when it is linked in; the unit
// tests have none). Returns true so it can run at load time.
bool draw2d_set_backend(void (*replay)(const draw2d_list&));
// Hands a finished list to the installed replay; without one nothing is drawn.
void draw2d_submit(const draw2d_list& list);
