/*
 * Turns each command of a finished UI frame, in order, into an entry of the 2D draw list, flipping
 * y from downward to upward on the way. Clip, rectangle and text commands map straight across,
 * while an icon comes either from the shared flag sheet or from the screen's own lookup. A country
 * code becomes an icon id by binary search when the UI is built, and ui_flag_cell turns that id
 * back into a window on the sheet when it is drawn.
 */
#include "ui/ui_draw.h"

#include <algorithm>
#include <cstring>

#include "media/draw2d.h"
#include "media/flag_codes.h"
#include "media/texture.h"

namespace {

// Fractions of the sheet: 14 columns fill 0.984375 of its width, and 20 rows end at 0.9375, where
// the unknown flag sits.
constexpr float flag_cell_w = 0.0703125f, flag_cell_h = 0.046875f;

void set_color(draw2d_list& list, ui_color c) {
    draw2d_color(list, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

}  // namespace

int ui_flag_index(const char* code) {
    if (!code)
        return -1;
    const auto* end = flag_codes + FLAG_CODE_COUNT;
    // The search works only while flag_codes is sorted in strcmp order. It finds the first code
    // not below the wanted one, so equality is still checked.
    const auto* it =
        std::lower_bound(flag_codes, end, code, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    return it != end && strcmp(*it, code) == 0 ? static_cast<int>(it - flag_codes) : -1;
}

int ui_flag_icon(const char* code) {
    const int k = ui_flag_index(code);
    return k < 0 ? UI_ICON_FLAG_UNKNOWN : UI_ICON_FLAG_FIRST + k;
}

void ui_flag_cell(int icon, float* u, float* v, float* du, float* dv) {
    *du = flag_cell_w;
    *dv = flag_cell_h;
    // Icon 94 gives k = 30, so column 2, row 2: u 0.140625, v 0.09375. Icon 63 gives -1 and takes
    // the unknown flag's cell.
    const int k = icon - UI_ICON_FLAG_FIRST;
    if (k < 0 || k >= UI_FLAG_COUNT) {
        *u = 0;
        *v = 0.9375f;
        return;
    }
    *u = flag_cell_w * static_cast<float>(k % 14);
    *v = flag_cell_h * static_cast<float>(k / 14);
}

void ui_draw_frame(draw2d_list& list, const ui_context& ctx, int height, float text_size, ui_icon_fn icon) {
    const float H = static_cast<float>(height);
    for (const ui_command& cmd : ctx.commands) {
        const float x = static_cast<float>(cmd.rect.x), y = static_cast<float>(cmd.rect.y);
        const float w = static_cast<float>(cmd.rect.w), h = static_cast<float>(cmd.rect.h);
        switch (cmd.type) {
        case UI_COMMAND_CLIP:
            // A huge width means no clipping. A clip box is given by its bottom edge, H - y - h,
            // whereas the other draws pass their top edge, H - y.
            if (cmd.rect.w >= 0x1000000)
                draw2d_clip_off(list);
            else
                draw2d_clip(list, x, H - y - h, w, h);
            break;
        case UI_COMMAND_RECT:
            set_color(list, cmd.color);
            draw2d_rect(list, x, H - y, w, h, true);
            break;
        case UI_COMMAND_TEXT:
            set_color(list, cmd.color);
            draw2d_text(list, ui_command_text(ctx, cmd), x, H - y, text_size);
            break;
        case UI_COMMAND_ICON: {
            set_color(list, cmd.color);
            if (cmd.icon >= UI_ICON_FLAG_UNKNOWN) {
                const float s = std::min(w, h);
                float u, v, du, dv;
                ui_flag_cell(cmd.icon, &u, &v, &du, &dv);
                // The flag is two thirds as high as wide and is lowered by a sixth to centre it:
                // with s = 30 it starts 5 pixels down and is 20 high.
                draw2d_texture_rect(list, textures.ui_flags, x, H - y - 0.167f * s, s, 0.667f * s, u, v, du, dv);
                break;
            }
            int square = 0;
            const texture* t = icon ? icon(cmd.icon, &square) : nullptr;
            if (!t)
                break;
            if (square) {
                const float s = std::min(w, h);
                draw2d_texture(list, *t, x, H - y, s, s);
            } else {
                draw2d_texture(list, *t, x, H - y, w, h);
            }
            break;
        }
        }
    }
    // A clip left on by the last command would also cut whatever is appended to the list after
    // this frame.
    draw2d_clip_off(list);
}
