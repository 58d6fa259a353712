// The UI kit's drawing: a finished UI frame becomes the 2D quad list (rectangles, text,
// icons, country flags and scissor clipping), in window pixels with the origin at the
// bottom-left, so the kit's y (growing downward) becomes H - y. Also the country flags'
// lookup on the flag sheet. No OpenGL here; draw2d_submit replays the list.
#pragma once
#include "media/flag_codes.h"
#include "media/ui.h"

struct draw2d_list;
struct texture;

// A screen's icon lookup: the texture for an icon id and whether it is drawn square (side =
// the smaller side of the icon's rectangle); null for none.
using ui_icon_fn = texture* (*)(int id, int* square);

constexpr int UI_ICON_FLAG_UNKNOWN = 63;
constexpr int UI_ICON_FLAG_FIRST = 64;
constexpr int UI_FLAG_COUNT = FLAG_CODE_COUNT;
constexpr int UI_FLAG_LAN = 126;

// The position of a country code on the flag sheet (codes in ascending byte order), or -1.
int ui_flag_index(const char* code);
// The icon of a country: 64 + its position, or 63 for a code the sheet does not have.
int ui_flag_icon(const char* code);
// The texture window of a flag icon (id 63 and up) on the sheet: u, v of the top-left and
// the cell's size.
void ui_flag_cell(int icon, float* u, float* v, float* du, float* dv);

// Appends the frame's commands to `list` for a window `height` pixels high; the text goes at
// `text_size` pixels with the current font type.
void ui_draw_frame(draw2d_list& list, const ui_context& ctx, int height, float text_size, ui_icon_fn icon);
