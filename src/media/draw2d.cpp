/*
 * Records overlay drawing as data: draw calls append commands stamped with the list's current
 * colour, and nothing is drawn until draw2d_submit passes the list to the installed replay
 * function. Text is laid out while recording, and its characters and vertices are copied into
 * arrays shared by the whole list, with the command holding offsets into them. Colour therefore
 * has to be set before the draws it applies to, and a text command is meaningful only together
 * with its list, up to the next draw2d_clear.
 */
#include "media/draw2d.h"

#include <cmath>
#include <cstring>

#include "media/font.h"

namespace {

// Constant-initialised, so a replay installed by another file's load-time initialiser is not
// overwritten afterwards.
void (*replay_backend)(const draw2d_list&) = nullptr;

// The reference points into the vector and may dangle after the next push, so callers finish
// filling one command before adding another.
draw2d_command& push(draw2d_list& list, draw2d_kind kind) {
    draw2d_command& cmd = list.commands.emplace_back();
    cmd.kind = kind;
    std::memcpy(cmd.color, list.color, sizeof cmd.color);
    return cmd;
}

// `top` lands in y unchanged, whatever the kind takes it for: the clip passes a bottom edge here
// and the rotated quad its centre.
draw2d_command& push_rect(draw2d_list& list, draw2d_kind kind, float x, float top, float w, float h) {
    draw2d_command& cmd = push(list, kind);
    cmd.x = x;
    cmd.y = top;
    cmd.w = w;
    cmd.h = h;
    return cmd;
}

}  // namespace

void draw2d_clear(draw2d_list& list) {
    list.commands.clear();
    list.text.clear();
    list.positions.clear();
    list.texcoords.clear();
    draw2d_color(list, 1, 1, 1, 1);
}

void draw2d_color(draw2d_list& list, float r, float g, float b, float a) {
    list.color[0] = r;
    list.color[1] = g;
    list.color[2] = b;
    list.color[3] = a;
}

void draw2d_color_bytes(draw2d_list& list, int r, int g, int b) {
    // A byte of 51 becomes 0.2. Alpha is reset to 1, so a translucent colour has to come from
    // draw2d_color.
    draw2d_color(list, r / 255.0f, g / 255.0f, b / 255.0f, 1);
}

void draw2d_color_packed(draw2d_list& list, uint32_t bbggrr) {
    // 0x00FF8000 splits into r 0, g 128, b 255; the top byte is ignored.
    draw2d_color_bytes(list, bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

void draw2d_rect(draw2d_list& list, float x, float top, float w, float h, bool blend) {
    push_rect(list, DRAW2D_RECT, x, top, w, h).blend = blend;
}

void draw2d_texture(draw2d_list& list, const texture& tex, float x, float top, float w, float h) {
    draw2d_texture_rect(list, tex, x, top, w, h, 0, 0, 1, 1);
}

void draw2d_texture_rect(draw2d_list& list, const texture& tex, float x, float top, float w, float h, float u, float v,
                         float du, float dv) {
    draw2d_command& cmd = push_rect(list, DRAW2D_RECT, x, top, w, h);
    // The address alone is kept, so the texture has to outlive the list's last replay.
    cmd.tex = &tex;
    cmd.u = u;
    cmd.v = v;
    cmd.du = du;
    cmd.dv = dv;
}

void draw2d_rotated_quad(draw2d_list& list, const texture* tex, float cx, float cy, float w, float h, float angle) {
    draw2d_command& cmd = push_rect(list, DRAW2D_ROTATED_QUAD, cx, cy, w, h);
    cmd.tex = tex;
    cmd.angle = angle;
}

void draw2d_clip(draw2d_list& list, float x, float bottom, float w, float h) {
    push_rect(list, DRAW2D_CLIP, x, bottom, w, h);
}

void draw2d_clip_off(draw2d_list& list) {
    push_rect(list, DRAW2D_CLIP, 0, 0, -1, -1);
}

void draw2d_depth_mark(draw2d_list& list, float x, float top, float w, float h) {
    push_rect(list, DRAW2D_DEPTH_MARK, x, top, w, h);
}

void draw2d_depth_frame(draw2d_list& list, float x, float top, float w, float h) {
    push_rect(list, DRAW2D_DEPTH_FRAME, x, top, w, h);
}

void draw2d_text(draw2d_list& list, const char* text, float x, float y_top, float size) {
    if (!text)
        return;
    // Laid out before the push, so that a refused font leaves no half-filled command behind.
    font_mesh mesh = font_layout(text, x, y_top, size);
    if (!mesh.atlas)
        return;
    draw2d_command& cmd = push(list, DRAW2D_TEXT);
    cmd.font = static_cast<int8_t>(font_selected());
    cmd.x = x;
    cmd.y = y_top;
    cmd.size = size;
    cmd.atlas = mesh.atlas;
    // The whole string is stored even when the layout was cut short, so text_length can exceed
    // vertex_count / 6.
    const size_t length = std::strlen(text);
    cmd.text_offset = static_cast<uint32_t>(list.text.size());
    cmd.text_length = static_cast<uint32_t>(length);
    list.text.insert(list.text.end(), text, text + length);
    // Taken before the insert below: with 24 values already stored, which is 12 vertices, this
    // text starts at vertex 12.
    cmd.first_vertex = static_cast<uint32_t>(list.positions.size() / 2);
    cmd.vertex_count = static_cast<uint32_t>(mesh.vertex_count);
    const size_t values = static_cast<size_t>(mesh.vertex_count) * 2;
    list.positions.insert(list.positions.end(), mesh.positions, mesh.positions + values);
    list.texcoords.insert(list.texcoords.end(), mesh.texcoords, mesh.texcoords + values);
}

void draw2d_text_centred(draw2d_list& list, const char* text, float cx, float y_top, float size) {
    draw2d_text(list, text, cx - font_text_width(text, size) / 2, y_top, size);
}

void draw2d_text_right(draw2d_list& list, const char* text, float rx, float y_top, float size) {
    // The measured width includes a margin of size / 8, so at size 16 the last pen position is 2
    // pixels left of rx.
    draw2d_text(list, text, rx - font_text_width(text, size), y_top, size);
}

// The view points into list.text, so adding text or clearing the list can invalidate it.
std::string_view draw2d_command_text(const draw2d_list& list, const draw2d_command& cmd) {
    if (cmd.kind != DRAW2D_TEXT || cmd.text_offset + cmd.text_length > list.text.size())
        return {};
    return std::string_view(list.text.data() + cmd.text_offset, cmd.text_length);
}

bool draw2d_corners(const draw2d_command& cmd, float positions[8], float texcoords[8]) {
    if (cmd.kind == DRAW2D_TEXT)
        return false;
    // Corner order: bottom-left, bottom-right, top-right, top-left. Texture rows run from the
    // top (v) down to the bottom (v + dv).
    const float u0 = cmd.u, u1 = cmd.u + cmd.du, v0 = cmd.v, v1 = cmd.v + cmd.dv;
    const float uv[8] = {u0, v1, u1, v1, u1, v0, u0, v0};
    std::memcpy(texcoords, uv, sizeof uv);
    // A clip command ends in the default branch, with texcoords already written and positions left
    // untouched.
    switch (cmd.kind) {
    case DRAW2D_RECT:
    case DRAW2D_DEPTH_MARK:
    case DRAW2D_DEPTH_FRAME: {
        const float left = cmd.x, right = cmd.x + cmd.w, top = cmd.y, bottom = cmd.y - cmd.h;
        const float p[8] = {left, bottom, right, bottom, right, top, left, top};
        std::memcpy(positions, p, sizeof p);
        return true;
    }
    case DRAW2D_ROTATED_QUAD: {
        const float c = std::cos(cmd.angle), s = std::sin(cmd.angle);
        const float hw = cmd.w / 2, hh = cmd.h / 2;
        const float local[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
        for (int i = 0; i < 4; i++) {
            const float lx = local[2 * i], ly = local[2 * i + 1];
            // With w 4, h 2 and a quarter turn, the bottom-right corner (2, -1) moves to (1, 2)
            // from the centre.
            positions[2 * i] = cmd.x + lx * c - ly * s;
            positions[2 * i + 1] = cmd.y + lx * s + ly * c;
        }
        return true;
    }
    default: return false;
    }
}

bool draw2d_set_backend(void (*replay)(const draw2d_list&)) {
    replay_backend = replay;
    return true;
}

void draw2d_submit(const draw2d_list& list) {
    if (replay_backend)
        replay_backend(list);
}
