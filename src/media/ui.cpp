/*
 * Runs an immediate-mode user interface: widgets are called anew each frame, react to the mouse
 * and keys gathered since the last one, and append draw commands. Input calls fill the context,
 * ui_begin resets the per-frame stacks, and ui_end joins the windows' command lists from back to
 * front. Between them, a widget takes an id hashed from the id stack, a rectangle from the top
 * layout, and its hover and focus state from update_control. Containers keep position, scroll and
 * content size across frames in a fixed pool, so scrolling and automatic sizing work from the
 * sizes measured in the frame before.
 */
#include "media/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

// Large enough to act as no limit, yet x + w still fits an int. It starts at 0, so whatever lies
// at negative coordinates is cut off.
constexpr ui_rect unclipped = {0, 0, 0x1000000, 0x1000000};
// CLIP_NONE has to stay 0: the draw functions test the result as a plain condition to decide
// whether a clip must be undone.
enum clip_result { CLIP_NONE, CLIP_PART, CLIP_ALL };

// A negative n shrinks the rectangle on all four sides, which is how the padding is taken off a
// body.
ui_rect expand(ui_rect r, int n) {
    return {r.x - n, r.y - n, r.w + n * 2, r.h + n * 2};
}

ui_rect intersect(ui_rect a, ui_rect b) {
    const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that don't overlap give a width or height of 0 instead of a negative one, so
    // contains rejects every point and ui_draw_rect draws nothing.
    x2 = std::max(x2, x1);
    y2 = std::max(y2, y1);
    return {x1, y1, x2 - x1, y2 - y1};
}

// The right and bottom edges are exclusive, so two rectangles that touch never both claim the same
// pixel.
bool contains(ui_rect r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// FNV-1a, chained from the identifier on top of the stack so equal labels in different
// windows, rows or panels stay apart.
constexpr ui_id hash_start = 2166136261u;
ui_id hash(ui_id h, const void* data, int size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size-- > 0)
        h = (h ^ *p++) * 16777619u;
    return h;
}

// The pixel width of the first `length` bytes; the hook reads a length of 0 as "all".
int text_width(ui_context& ctx, const char* text, int length) {
    // A length of -1 goes through to the hook and measures the whole string; an empty string is
    // answered here without calling it.
    if (length == 0 || !*text)
        return 0;
    return ctx.text_width(nullptr, text, length);
}

int text_height(ui_context& ctx) {
    return ctx.text_height(nullptr);
}

// Linear search that gives -1 when the id is not in the pool.
int pool_get(const ui_pool_item* items, int n, ui_id id) {
    for (int i = 0; i < n; i++)
        if (items[i].id == id)
            return i;
    return -1;
}

// The slot unused for longest.
int pool_init(ui_context& ctx, ui_pool_item* items, int n, ui_id id) {
    // Ties go to the lowest index. The slot's former owner loses its entry, so the caller must
    // also reset any data it keeps beside the pool under the same index.
    int best = 0;
    for (int i = 1; i < n; i++)
        if (items[i].last_update < items[best].last_update)
            best = i;
    items[best].id = id;
    items[best].last_update = ctx.frame;
    return best;
}

ui_layout& layout(ui_context& ctx) {
    return ctx.layout_stack.back();
}

ui_command& push_command(ui_context& ctx, ui_command_type type) {
    // Commands outside any window go to the first root (none exist then: dropped into a
    // scratch container that ui_end ignores).
    static ui_container scratch;
    ui_container* root = nullptr;
    // Panels are on the stack too but are not roots. Walking outwards from the innermost container
    // puts a panel's commands into the list of the window around it, in drawing order.
    for (auto it = ctx.container_stack.rbegin(); it != ctx.container_stack.rend(); ++it)
        if ((*it)->root) {
            root = *it;
            break;
        }
    if (!root)
        root = &scratch;
    ui_command& cmd = root->commands.emplace_back();
    cmd.type = type;
    return cmd;
}

void set_clip(ui_context& ctx, ui_rect rect) {
    push_command(ctx, UI_COMMAND_CLIP).rect = rect;
}

// The edge tests are strict, so a rectangle that merely touches the clip counts as CLIP_PART: with
// a clip from 0 to 100, one at x = 100 and 10 wide is not dropped but drawn under a clip command.
clip_result check_clip(ui_context& ctx, ui_rect r) {
    const ui_rect c = ui_get_clip_rect(ctx);
    if (r.x > c.x + c.w || r.x + r.w < c.x || r.y > c.y + c.h || r.y + r.h < c.y)
        return CLIP_ALL;
    if (r.x >= c.x && r.x + r.w <= c.x + c.w && r.y >= c.y && r.y + r.h <= c.y + c.h)
        return CLIP_NONE;
    return CLIP_PART;
}

// Compares with the hover root chosen during the previous frame, since the topmost window under
// the pointer is known only once all windows have begun.
bool in_hover_root(ui_context& ctx) {
    for (auto it = ctx.container_stack.rbegin(); it != ctx.container_stack.rend(); ++it) {
        if (*it == ctx.hover_root)
            return true;
        // Only the nearest root counts: a panel inside another window is not hovered.
        if ((*it)->root)
            break;
    }
    return false;
}

// The clip test keeps a widget that is scrolled out of its container from reacting where it can't
// be seen, and the root test keeps one from reacting through a window on top.
bool mouse_over(ui_context& ctx, ui_rect r) {
    return contains(r, ctx.mouse_x, ctx.mouse_y) && contains(ui_get_clip_rect(ctx), ctx.mouse_x, ctx.mouse_y) &&
           in_hover_root(ctx);
}

void set_focus(ui_context& ctx, ui_id id) {
    ctx.focus = id;
    ctx.updated_focus = true;
}

void update_control(ui_context& ctx, ui_id id, ui_rect rect, int opt) {
    const bool over = mouse_over(ctx, rect);
    // Tells ui_end that the focused control still exists. Focus is dropped at the end of a frame
    // in which no control reports this, as when its window has closed.
    if (ctx.focus == id)
        ctx.updated_focus = true;
    if (opt & UI_OPT_NO_INTERACT)
        return;
    // Hover can't move to a new control while a button is held, so dragging across other widgets
    // doesn't wake them.
    if (over && !ctx.mouse_down)
        ctx.hover = id;
    // Losing focus is settled before gaining it. A click pressed and released between two frames
    // arrives with mouse_down already 0; in the other order the focus just gained would be dropped
    // at once and the widget would miss the click.
    if (ctx.focus == id) {
        if (ctx.mouse_pressed && !over)
            set_focus(ctx, 0);
        if (!ctx.mouse_down && !(opt & UI_OPT_HOLD_FOCUS))
            set_focus(ctx, 0);
    }
    if (ctx.hover == id) {
        // A press keeps the hover for this frame even if the pointer has left; otherwise leaving
        // the rectangle ends it.
        if (ctx.mouse_pressed)
            set_focus(ctx, id);
        else if (!over)
            ctx.hover = 0;
    }
}

void draw_frame(ui_context& ctx, ui_rect rect, int color_id) {
    ui_draw_rect(ctx, rect, ctx.style.colors[color_id]);
    if (color_id == UI_COLOR_SCROLL_BASE || color_id == UI_COLOR_SCROLL_THUMB || color_id == UI_COLOR_TITLE_BG)
        return;
    // The border lies one pixel outside the rectangle, and a border colour with alpha 0 turns it
    // off.
    if (ctx.style.colors[UI_COLOR_BORDER].a)
        ui_draw_box(ctx, expand(rect, 1), ctx.style.colors[UI_COLOR_BORDER]);
}

void draw_control_frame(ui_context& ctx, ui_id id, ui_rect rect, int color_id, int opt) {
    if (opt & UI_OPT_NO_FRAME)
        return;
    // Relies on the order of the colour ids: the hover colour must directly follow the plain one,
    // and the focus colour must follow that. Focus wins over hover.
    color_id += ctx.focus == id ? 2 : ctx.hover == id ? 1 : 0;
    draw_frame(ctx, rect, color_id);
}

void push_layout(ui_context& ctx, ui_rect body, int scroll_x, int scroll_y) {
    ui_layout l;
    // Scrolling is just a shifted origin: with scroll_y at 30 all rows land 30 pixels higher, and
    // the clip hides what leaves the body.
    l.body = {body.x - scroll_x, body.y - scroll_y, body.w, body.h};
    // Starts far below any real coordinate, so the first item placed sets the maximum even when
    // scrolling has moved it to a negative position.
    l.max_x = l.max_y = -0x1000000;
    ctx.layout_stack.push_back(l);
    // Starts with a single column of the style's default width, so a layout can be used before any
    // ui_layout_row call.
    const int width = 0;
    ui_layout_row(ctx, 1, &width, 0);
}

void scrollbar(ui_context& ctx, ui_container& cnt, const ui_rect& body, int content_h) {
    const int max_scroll = content_h - body.h;
    if (max_scroll > 0 && body.h > 0) {
        const ui_id id = ui_get_id(ctx, "!scrollbary");
        ui_rect base = body;
        base.x = body.x + body.w;
        base.w = ctx.style.scrollbar_size;
        update_control(ctx, id, base, 0);
        // The drag is scaled from track to content: with content 400 high and a track of 100,
        // moving the mouse 5 pixels scrolls by 20.
        if (ctx.focus == id && ctx.mouse_down == UI_MOUSE_LEFT)
            cnt.scroll_y += ctx.mouse_delta_y * content_h / base.h;
        // Also brings back into range what ui_end added from the wheel, which it does without a
        // limit, and a position left over from longer content.
        cnt.scroll_y = std::clamp(cnt.scroll_y, 0, max_scroll);
        draw_frame(ctx, base, UI_COLOR_SCROLL_BASE);
        ui_rect thumb = base;
        // The thumb takes the visible share of the track, but at least thumb_size: a body of 100
        // with content of 400 gives 25. At scroll 150 of 300 it then sits 150 * 75 / 300 = 37
        // pixels down.
        thumb.h = std::max(ctx.style.thumb_size, base.h * body.h / content_h);
        thumb.y += cnt.scroll_y * (base.h - thumb.h) / max_scroll;
        draw_frame(ctx, thumb, UI_COLOR_SCROLL_THUMB);
        // The last container to claim the wheel gets it. A panel begins after its window's own
        // body is set up, so the wheel over a scrollable panel moves the panel and not the window.
        if (mouse_over(ctx, body))
            ctx.scroll_target = &cnt;
    } else {
        cnt.scroll_y = 0;
    }
}

void push_container_body(ui_context& ctx, ui_container& cnt, ui_rect body, int opt) {
    if (!(opt & UI_OPT_NO_SCROLL)) {
        // Only a vertical bar: the menus' rows are laid out to the body's width.
        const int content_h = cnt.content_h + ctx.style.padding * 2;
        // Clips to the full body before the width is reduced, because the bar is drawn in the
        // strip that the next step takes away.
        ui_push_clip_rect(ctx, body);
        // Both heights come from the last frame, as this frame's rows have not been placed yet.
        if (content_h > cnt.body.h)
            body.w -= ctx.style.scrollbar_size;
        scrollbar(ctx, cnt, body, content_h);
        ui_pop_clip_rect(ctx);
    } else {
        cnt.scroll_x = cnt.scroll_y = 0;
    }
    push_layout(ctx, expand(body, -ctx.style.padding), cnt.scroll_x, cnt.scroll_y);
    // Stored without the padding inset; the begin functions clip their contents to this rectangle.
    cnt.body = body;
}

// Undoes what a begin function pushed: one container, one layout and one id. The content size must
// be read before the layout is popped.
void pop_container(ui_context& ctx) {
    ui_container* cnt = ui_current_container(ctx);
    const ui_layout& l = layout(ctx);
    // The layout's maximum and origin both include the scroll offset, so it cancels out and the
    // content size doesn't change while scrolling.
    cnt->content_w = l.max_x - l.body.x;
    cnt->content_h = l.max_y - l.body.y;
    ctx.container_stack.pop_back();
    ctx.layout_stack.pop_back();
    ui_pop_id(ctx);
}

ui_container* get_container(ui_context& ctx, ui_id id, int opt) {
    const int found = pool_get(ctx.container_pool, UI_CONTAINER_POOL, id);
    if (found >= 0) {
        // A closed container that is merely asked about with UI_OPT_CLOSED is not refreshed, so
        // its slot ages and can be given to another.
        if (ctx.containers[found].open || !(opt & UI_OPT_CLOSED))
            ctx.container_pool[found].last_update = ctx.frame;
        return &ctx.containers[found];
    }
    // Asking for a closed container that has no slot must not use one up; callers passing this
    // option have to handle null.
    if (opt & UI_OPT_CLOSED)
        return nullptr;
    const int slot = pool_init(ctx, ctx.container_pool, UI_CONTAINER_POOL, id);
    ui_container& cnt = ctx.containers[slot];
    // The slot may have belonged to another container, so its state is wiped. The zero width also
    // tells ui_begin_window to take the caller's rectangle.
    cnt.rect = cnt.body = {};
    cnt.content_w = cnt.content_h = cnt.scroll_x = cnt.scroll_y = 0;
    cnt.commands.clear();
    cnt.open = true;
    ui_bring_to_front(ctx, &cnt);
    return &cnt;
}

void begin_root_container(ui_context& ctx, ui_container* cnt) {
    cnt->root = true;
    cnt->commands.clear();
    ctx.container_stack.push_back(cnt);
    ctx.root_list.push_back(cnt);
    // Collects the topmost window under the pointer as the windows begin; ui_begin makes it the
    // hover root of the next frame.
    if (contains(cnt->rect, ctx.mouse_x, ctx.mouse_y) &&
        (!ctx.next_hover_root || cnt->zindex > ctx.next_hover_root->zindex))
        ctx.next_hover_root = cnt;
    // Pushed directly and not through ui_push_clip_rect, which would cut it to the current clip: a
    // popup begun inside a window must be able to reach beyond that window.
    ctx.clip_stack.push_back(unclipped);
}

void end_root_container(ui_context& ctx) {
    ui_pop_clip_rect(ctx);
    pop_container(ctx);
}

// Shift and a click turn a slider or number box into a text box until Enter or a click
// elsewhere; true while it is one. The old number stands selected, so typing replaces it.
// `stored` is set when a typed number was written to `value`.
bool number_textbox(ui_context& ctx, float* value, ui_rect r, ui_id id, bool* stored = nullptr) {
    if (ctx.mouse_pressed == UI_MOUSE_LEFT && (ctx.key_down & UI_KEY_SHIFT) && ctx.hover == id) {
        ctx.number_edit = id;
        ctx.number_edit_selected = true;
        snprintf(ctx.number_edit_buffer, sizeof ctx.number_edit_buffer, "%.6g", static_cast<double>(*value));
    }
    if (ctx.number_edit != id)
        return false;
    // The first character or backspace after opening empties the box; later input edits what is
    // there.
    if (ctx.number_edit_selected && (ctx.input_text[0] || (ctx.key_pressed & UI_KEY_BACKSPACE))) {
        ctx.number_edit_buffer[0] = 0;
        ctx.number_edit_selected = false;
        // The backspace that replaced the selection has done its work.
        ctx.key_pressed &= ~UI_KEY_BACKSPACE;
    }
    // The text box shares the control's id, so the click that opened the edit also gives it focus
    // here. Without that, the focus test below would end the edit in its first frame.
    const int res = ui_textbox_raw(ctx, ctx.number_edit_buffer, sizeof ctx.number_edit_buffer, id, r, 0);
    if (ctx.number_edit_selected && ctx.focus == id) {
        // A see-through mark over the selected text, where the text box drew it.
        const int tw = text_width(ctx, ctx.number_edit_buffer, -1);
        const int th = text_height(ctx);
        // Must match the text position in ui_textbox_raw, or the mark slides off the digits.
        const int x = r.x + std::min(r.w - ctx.style.padding - tw - 1, ctx.style.padding);
        ui_color mark = ctx.style.colors[UI_COLOR_BUTTON_HOVER];
        mark.a = 128;
        ui_draw_rect(ctx, {x, r.y + (r.h - th) / 2, tw, th}, mark);
    }
    if ((res & UI_RES_SUBMIT) || ctx.focus != id) {
        char* end = nullptr;
        const float v = strtof(ctx.number_edit_buffer, &end);
        // Nothing is stored when no number could be read, as with an empty box, or when the result
        // is not a number (NaN differs from itself). The old value then stays.
        if (end != ctx.number_edit_buffer && v == v) {
            *value = v;
            if (stored)
                *stored = true;
        }
        ctx.number_edit = 0;
        ctx.number_edit_selected = false;
        // Returning false in the frame that ends the edit lets the caller draw its normal control
        // at once, already with the new value.
        return false;
    }
    return true;
}

}  // namespace

ui_style ui_default_style() {
    ui_style s;
    // The entries follow the order of the colour ids, so a new id needs its colour inserted at the
    // same place.
    const ui_color colors[UI_COLOR_COUNT] = {
        {230, 230, 230, 255}, {25, 25, 25, 255}, {50, 50, 50, 255}, {25, 25, 25, 255},    {240, 240, 240, 255},
        {0, 0, 0, 0},         {75, 75, 75, 255}, {95, 95, 95, 255}, {115, 115, 115, 255}, {30, 30, 30, 255},
        {35, 35, 35, 255},    {40, 40, 40, 255}, {43, 43, 43, 255}, {30, 30, 30, 255},
    };
    std::copy(std::begin(colors), std::end(colors), s.colors);
    return s;
}

// Sizes scale with the screen height, 600 being the base: there padding is 5, spacing 4 and the
// title 24; at 1200 they are 15, 12 and 72. Padding, spacing and title reach 0 at 300 and go
// negative below it, because of the fixed part subtracted.
void ui_scale_style(ui_style& style, int height) {
    const float sy = height / 600.0f;
    style.padding = static_cast<int>(10 * sy - 5);
    style.spacing = static_cast<int>(8 * sy - 4);
    style.title_height = static_cast<int>(48 * sy - 24);
    style.scrollbar_size = static_cast<int>(12 * sy);
    style.thumb_size = static_cast<int>(8 * sy);
}

void ui_init(ui_context& ctx, ui_text_width_fn width, ui_text_height_fn height) {
    // The pointer stays where it is: a screen entered under it sees it there at once, so a
    // click in its first frame lands.
    const int x = ctx.mouse_x, y = ctx.mouse_y;
    // Drops open windows, focus, ids and the style as well, so a scaled or changed style has to be
    // set again afterwards.
    ctx = ui_context{};
    // The last position is set too, so the first frame sees no movement.
    ctx.mouse_x = ctx.last_mouse_x = x;
    ctx.mouse_y = ctx.last_mouse_y = y;
    ctx.text_width = width;
    ctx.text_height = height;
}

void ui_input_mousemove(ui_context& ctx, int x, int y) {
    ctx.mouse_x = x;
    ctx.mouse_y = y;
}

// mouse_down follows the button while mouse_pressed stays set until the frame is done, so a click
// that is released before the next frame is still noticed.
void ui_input_mousedown(ui_context& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down |= button;
    ctx.mouse_pressed |= button;
}

void ui_input_mouseup(ui_context& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down &= ~button;
}

// Wheel steps add up until ui_end hands them to the scroll target.
void ui_input_scroll(ui_context& ctx, int x, int y) {
    ctx.scroll_x += x;
    ctx.scroll_y += y;
}

void ui_input_keydown(ui_context& ctx, int key) {
    ctx.key_pressed |= key;
    ctx.key_down |= key;
}

void ui_input_keyup(ui_context& ctx, int key) {
    ctx.key_down &= ~key;
}

// Appends to the text gathered this frame. What doesn't fit is cut off, with one byte kept for the
// terminator.
void ui_input_text(ui_context& ctx, const char* text) {
    size_t used = strlen(ctx.input_text);
    size_t room = UI_INPUT_TEXT_SIZE - 1 - used;
    size_t n = strlen(text);
    if (n > room)
        n = room;
    memcpy(ctx.input_text + used, text, n);
    ctx.input_text[used + n] = 0;
}

// Clears what happened during the frame but leaves held buttons and keys alone, since those end
// with their own release calls.
void ui_input_frame_done(ui_context& ctx) {
    ctx.key_pressed = 0;
    ctx.mouse_pressed = 0;
    ctx.input_text[0] = 0;
    ctx.scroll_x = ctx.scroll_y = 0;
    ctx.last_mouse_x = ctx.mouse_x;
    ctx.last_mouse_y = ctx.mouse_y;
}

void ui_begin(ui_context& ctx) {
    if (!ctx.text_width || !ctx.text_height)
        FATAL("ui_begin: the text-measure hooks are not set");
    ctx.commands.clear();
    ctx.text_store.clear();
    ctx.root_list.clear();
    ctx.container_stack.clear();
    ctx.clip_stack.clear();
    ctx.id_stack.clear();
    ctx.layout_stack.clear();
    ctx.scroll_target = nullptr;
    // Widgets this frame test against the winner of the last frame, while a new one is collected
    // from scratch.
    ctx.hover_root = ctx.next_hover_root;
    ctx.next_hover_root = nullptr;
    // Movement since the end of the previous frame, which the drags of title bars, scrollbars and
    // number boxes use.
    ctx.mouse_delta_x = ctx.mouse_x - ctx.last_mouse_x;
    ctx.mouse_delta_y = ctx.mouse_y - ctx.last_mouse_y;
    ctx.frame++;
}

void ui_end(ui_context& ctx) {
    if (ctx.scroll_target) {
        ctx.scroll_target->scroll_x += ctx.scroll_x;
        ctx.scroll_target->scroll_y += ctx.scroll_y;
    }
    // No control claimed the focus this frame, so its owner was not drawn and must not keep it.
    if (!ctx.updated_focus)
        ctx.focus = 0;
    ctx.updated_focus = false;
    // A window with a negative zindex is left where it is, so it stays behind the others when
    // clicked. This has to come before ui_input_frame_done, which clears the press.
    if (ctx.mouse_pressed && ctx.next_hover_root && ctx.next_hover_root->zindex < ctx.last_zindex &&
        ctx.next_hover_root->zindex >= 0)
        ui_bring_to_front(ctx, ctx.next_hover_root);
    ui_input_frame_done(ctx);
    // Sorting lowest first makes the topmost window draw last. Windows with equal zindex keep the
    // order in which they began.
    std::stable_sort(ctx.root_list.begin(), ctx.root_list.end(),
                     [](const ui_container* a, const ui_container* b) { return a->zindex < b->zindex; });
    for (const ui_container* root : ctx.root_list)
        ctx.commands.insert(ctx.commands.end(), root->commands.begin(), root->commands.end());
}

ui_id ui_get_id(ui_context& ctx, const void* data, int size) {
    const ui_id id = hash(ctx.id_stack.empty() ? hash_start : ctx.id_stack.back(), data, size);
    // ui_begin_panel reads this to get the id it has just pushed without hashing again.
    ctx.last_id = id;
    return id;
}

ui_id ui_get_id(ui_context& ctx, const char* text) {
    return ui_get_id(ctx, text, static_cast<int>(strlen(text)));
}

void ui_push_id(ui_context& ctx, const void* data, int size) {
    ctx.id_stack.push_back(ui_get_id(ctx, data, size));
}

void ui_push_id(ui_context& ctx, const char* text) {
    ctx.id_stack.push_back(ui_get_id(ctx, text));
}

void ui_pop_id(ui_context& ctx) {
    if (!ctx.id_stack.empty())
        ctx.id_stack.pop_back();
}

void ui_push_clip_rect(ui_context& ctx, ui_rect rect) {
    // A nested clip can shrink the current one but not widen it.
    ctx.clip_stack.push_back(intersect(rect, ui_get_clip_rect(ctx)));
}

void ui_pop_clip_rect(ui_context& ctx) {
    if (!ctx.clip_stack.empty())
        ctx.clip_stack.pop_back();
}

ui_rect ui_get_clip_rect(ui_context& ctx) {
    return ctx.clip_stack.empty() ? unclipped : ctx.clip_stack.back();
}

ui_container* ui_get_container(ui_context& ctx, const char* name) {
    // Creates the container when it has no slot, so the result is not null. The name is hashed
    // with the current id stack: the same name under another id is another container.
    return get_container(ctx, ui_get_id(ctx, name), 0);
}

ui_container* ui_current_container(ui_context& ctx) {
    return ctx.container_stack.empty() ? nullptr : ctx.container_stack.back();
}

void ui_bring_to_front(ui_context& ctx, ui_container* cnt) {
    cnt->zindex = ++ctx.last_zindex;
}

// Needs a layout on the stack. Null widths keep the previous ones, which is how a full row repeats
// itself; a count of 0 makes items use the width set by ui_layout_width.
void ui_layout_row(ui_context& ctx, int items, const int* widths, int height) {
    ui_layout& l = layout(ctx);
    items = std::clamp(items, 0, UI_MAX_WIDTHS);
    if (widths)
        std::copy(widths, widths + items, l.widths);
    l.items = items;
    l.position_x = l.indent;
    l.position_y = l.next_row;
    l.size_y = height;
    l.item_index = 0;
}

void ui_layout_width(ui_context& ctx, int width) {
    layout(ctx).size_x = width;
}

void ui_layout_height(ui_context& ctx, int height) {
    layout(ctx).size_y = height;
}

void ui_layout_begin_column(ui_context& ctx) {
    // The cell is taken from the outer layout before the new one is pushed, and becomes the
    // column's body.
    push_layout(ctx, ui_layout_next(ctx), 0, 0);
}

void ui_layout_end_column(ui_context& ctx) {
    // Copied because the pop destroys the original.
    const ui_layout b = layout(ctx);
    ctx.layout_stack.pop_back();
    ui_layout& a = layout(ctx);
    // Positions are relative to their own body, so they are moved into the parent's terms: a
    // column body at x = 110 in a parent at 10 turns position 50 into 150. max_x and max_y are
    // already absolute.
    a.position_x = std::max(a.position_x, b.position_x + b.body.x - a.body.x);
    a.next_row = std::max(a.next_row, b.next_row + b.body.y - a.body.y);
    a.max_x = std::max(a.max_x, b.max_x);
    a.max_y = std::max(a.max_y, b.max_y);
}

ui_rect ui_layout_next(ui_context& ctx) {
    ui_layout& l = layout(ctx);
    const ui_style& style = ctx.style;
    // The row is full, so the next one starts with the same widths and height.
    if (l.items > 0 && l.item_index == l.items)
        ui_layout_row(ctx, l.items, nullptr, l.size_y);
    ui_rect r;
    r.x = l.position_x;
    r.y = l.position_y;
    r.w = l.items > 0 ? l.widths[l.item_index] : l.size_x;
    r.h = l.size_y;
    // A size of 0 means the style's default plus padding on both sides.
    if (r.w == 0)
        r.w = style.size_x + style.padding * 2;
    if (r.h == 0)
        r.h = style.size_y + style.padding * 2;
    // A negative width counts from the right edge of the body: at x = 50 in a body 200 wide, -1
    // gives 150 and reaches the edge, -11 gives 140. Heights work the same way from the bottom.
    if (r.w < 0)
        r.w += l.body.w - r.x + 1;
    if (r.h < 0)
        r.h += l.body.h - r.y + 1;
    l.item_index++;
    l.position_x += r.w + style.spacing;
    // The tallest item in the row decides where the next row starts.
    l.next_row = std::max(l.next_row, r.y + r.h + style.spacing);
    // From here the rectangle is absolute. The steps above need it relative to the body, so the
    // order matters.
    r.x += l.body.x;
    r.y += l.body.y;
    l.max_x = std::max(l.max_x, r.x + r.w);
    l.max_y = std::max(l.max_y, r.y + r.h);
    l.next = r;
    return r;
}

void ui_draw_rect(ui_context& ctx, ui_rect rect, ui_color color) {
    // Rectangles are cut here, so they need no clip commands around them.
    rect = intersect(rect, ui_get_clip_rect(ctx));
    if (rect.w > 0 && rect.h > 0) {
        ui_command& cmd = push_command(ctx, UI_COMMAND_RECT);
        cmd.rect = rect;
        cmd.color = color;
    }
}

void ui_draw_box(ui_context& ctx, ui_rect r, ui_color color) {
    // The horizontal edges leave out the corners, which the vertical ones cover; a translucent
    // colour would otherwise be darker there.
    ui_draw_rect(ctx, {r.x + 1, r.y, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x + 1, r.y + r.h - 1, r.w - 2, 1}, color);
    ui_draw_rect(ctx, {r.x, r.y, 1, r.h}, color);
    ui_draw_rect(ctx, {r.x + r.w - 1, r.y, 1, r.h}, color);
}

void ui_draw_text(ui_context& ctx, const char* text, int length, int x, int y, ui_color color) {
    if (length < 0)
        length = static_cast<int>(strlen(text));
    const ui_rect r = {x, y, text_width(ctx, text, length), text_height(ctx)};
    const clip_result clipped = check_clip(ctx, r);
    if (clipped == CLIP_ALL)
        return;
    // Text can't be cut like a rectangle, so a partly visible one is put between two clip
    // commands, and fully visible text costs a single command.
    if (clipped == CLIP_PART)
        set_clip(ctx, ui_get_clip_rect(ctx));
    ui_command& cmd = push_command(ctx, UI_COMMAND_TEXT);
    cmd.rect = r;
    cmd.color = color;
    // An offset and not a pointer, because the store may move as it grows. The zero added after
    // the text lets ui_command_text return it as a C string.
    cmd.text = static_cast<uint32_t>(ctx.text_store.size());
    ctx.text_store.append(text, static_cast<size_t>(length));
    ctx.text_store.push_back(0);
    if (clipped)
        set_clip(ctx, unclipped);
}

void ui_draw_icon(ui_context& ctx, int id, ui_rect rect, ui_color color) {
    const clip_result clipped = check_clip(ctx, rect);
    if (clipped == CLIP_ALL)
        return;
    if (clipped == CLIP_PART)
        set_clip(ctx, ui_get_clip_rect(ctx));
    ui_command& cmd = push_command(ctx, UI_COMMAND_ICON);
    cmd.icon = id;
    cmd.rect = rect;
    cmd.color = color;
    if (clipped)
        set_clip(ctx, unclipped);
}

// Centres the text vertically and clips it to the rectangle. With UI_OPT_ALIGN_CENTER, text 40
// wide in a rectangle at x = 10 and 100 wide starts at 10 + 30 = 40.
void ui_draw_control_text(ui_context& ctx, const char* text, ui_rect rect, int color_id, int opt) {
    const int tw = text_width(ctx, text, -1);
    ui_push_clip_rect(ctx, rect);
    const int y = rect.y + (rect.h - text_height(ctx)) / 2;
    int x;
    if (opt & UI_OPT_ALIGN_CENTER)
        x = rect.x + (rect.w - tw) / 2;
    else if (opt & UI_OPT_ALIGN_RIGHT)
        x = rect.x + rect.w - tw - ctx.style.padding;
    else
        x = rect.x + ctx.style.padding;
    ui_draw_text(ctx, text, -1, x, y, ctx.style.colors[color_id]);
    ui_pop_clip_rect(ctx);
}

int ui_begin_window(ui_context& ctx, const char* title, ui_rect rect, int opt) {
    const ui_id id = ui_get_id(ctx, title);
    ui_container* cnt = get_container(ctx, id, opt);
    // Nothing has been pushed yet, so ui_end_window may be called only after a nonzero result.
    if (!cnt || !cnt->open)
        return 0;
    ctx.id_stack.push_back(id);
    // The caller's rectangle counts only while the container has no width; later frames keep what
    // the user moved or resized.
    if (cnt->rect.w == 0)
        cnt->rect = rect;
    begin_root_container(ctx, cnt);
    ui_rect body = cnt->rect;
    rect = body;
    if (!(opt & UI_OPT_NO_FRAME))
        draw_frame(ctx, rect, UI_COLOR_WINDOW_BG);
    if (!(opt & UI_OPT_NO_TITLE)) {
        ui_rect tr = rect;
        tr.h = ctx.style.title_height;
        draw_frame(ctx, tr, UI_COLOR_TITLE_BG);
        const ui_id title_id = ui_get_id(ctx, "!title");
        update_control(ctx, title_id, tr, opt);
        ui_draw_control_text(ctx, title, tr, UI_COLOR_TITLE_TEXT, opt);
        if (title_id == ctx.focus && ctx.mouse_down == UI_MOUSE_LEFT) {
            // The frame is drawn from the copy taken above, so the move shows in the next frame.
            cnt->rect.x += ctx.mouse_delta_x;
            cnt->rect.y += ctx.mouse_delta_y;
        }
        body.y += tr.h;
        body.h -= tr.h;
        if (!(opt & UI_OPT_NO_CLOSE)) {
            const ui_id close_id = ui_get_id(ctx, "!close");
            const ui_rect r = {tr.x + tr.w - tr.h, tr.y, tr.h, tr.h};
            ui_draw_icon(ctx, UI_ICON_CLOSE, r, ctx.style.colors[UI_COLOR_TITLE_TEXT]);
            // Runs after the title bar, which it overlaps: the later control takes over the hover,
            // so a press here closes the window and doesn't start a drag.
            update_control(ctx, close_id, r, opt);
            // This frame's contents are still built; the next ui_begin_window returns 0.
            if (ctx.mouse_pressed == UI_MOUSE_LEFT && close_id == ctx.focus)
                cnt->open = false;
        }
    }
    push_container_body(ctx, *cnt, body, opt);
    if (!(opt & UI_OPT_NO_RESIZE)) {
        // The resize grip is an invisible square in the bottom right corner, and the window can't
        // be dragged smaller than 96 by 64.
        const int sz = ctx.style.title_height;
        const ui_id resize_id = ui_get_id(ctx, "!resize");
        const ui_rect r = {rect.x + rect.w - sz, rect.y + rect.h - sz, sz, sz};
        update_control(ctx, resize_id, r, opt);
        if (resize_id == ctx.focus && ctx.mouse_down == UI_MOUSE_LEFT) {
            cnt->rect.w = std::max(96, cnt->rect.w + ctx.mouse_delta_x);
            cnt->rect.h = std::max(64, cnt->rect.h + ctx.mouse_delta_y);
        }
    }
    // Adds the frame around the layout to the content size of the last frame. A popup starting 1
    // wide with padding 5 has a layout width of -9, so the frame is 10 and content of 80 gives a
    // width of 90.
    if (opt & UI_OPT_AUTO_SIZE) {
        const ui_rect r = layout(ctx).body;
        cnt->rect.w = cnt->content_w + (cnt->rect.w - r.w);
        cnt->rect.h = cnt->content_h + (cnt->rect.h - r.h);
    }
    // A press anywhere but in the popup closes it.
    if ((opt & UI_OPT_POPUP) && ctx.mouse_pressed && ctx.hover_root != cnt)
        cnt->open = false;
    ui_push_clip_rect(ctx, cnt->body);
    return UI_RES_ACTIVE;
}

void ui_end_window(ui_context& ctx) {
    // Clips come off in reverse: first the body's, then the root's in end_root_container.
    ui_pop_clip_rect(ctx);
    end_root_container(ctx);
}

void ui_open_popup(ui_context& ctx, const char* name) {
    ui_container* cnt = ui_get_container(ctx, name);
    // Made the hover root at once, so the click that opens the popup is not taken for a click
    // outside it, which would close it again.
    ctx.hover_root = ctx.next_hover_root = cnt;
    // The width must not be 0, or ui_begin_window would replace the position with the empty
    // rectangle it is given. Automatic sizing then grows it from here.
    cnt->rect = {ctx.mouse_x, ctx.mouse_y, 1, 1};
    cnt->open = true;
    ui_bring_to_front(ctx, cnt);
}

int ui_begin_popup(ui_context& ctx, const char* name) {
    // UI_OPT_CLOSED makes a popup that was never opened return 0 without taking up a container.
    const int opt =
        UI_OPT_POPUP | UI_OPT_AUTO_SIZE | UI_OPT_NO_RESIZE | UI_OPT_NO_SCROLL | UI_OPT_NO_TITLE | UI_OPT_CLOSED;
    return ui_begin_window(ctx, name, {}, opt);
}

void ui_end_popup(ui_context& ctx) {
    ui_end_window(ctx);
}

void ui_begin_panel(ui_context& ctx, const char* name, int opt) {
    ui_push_id(ctx, name);
    // UI_OPT_CLOSED is removed so that a container is always returned, as it is used without a
    // null check.
    ui_container* cnt = get_container(ctx, ctx.last_id, opt & ~UI_OPT_CLOSED);
    cnt->root = false;
    // A panel's place comes from the surrounding layout every frame; only its scroll and content
    // size last.
    cnt->rect = ui_layout_next(ctx);
    if (!(opt & UI_OPT_NO_FRAME))
        draw_frame(ctx, cnt->rect, UI_COLOR_PANEL_BG);
    ctx.container_stack.push_back(cnt);
    push_container_body(ctx, *cnt, cnt->rect, opt);
    ui_push_clip_rect(ctx, cnt->body);
}

void ui_end_panel(ui_context& ctx) {
    ui_pop_clip_rect(ctx);
    pop_container(ctx);
}

int ui_header(ui_context& ctx, const char* label, int opt) {
    const ui_id id = ui_get_id(ctx, label);
    const int found = pool_get(ctx.treenode_pool, UI_TREENODE_POOL, id);
    const int width = -1;
    ui_layout_row(ctx, 1, &width, 0);
    // A pool entry marks a header whose state differs from its start (expanded or not).
    bool active = found >= 0;
    ui_rect r = ui_layout_next(ctx);
    update_control(ctx, id, r, 0);
    // A click flips the state, and the pool is then brought into line: still active refreshes the
    // entry, no longer active clears it, newly active takes a slot.
    active ^= ctx.mouse_pressed == UI_MOUSE_LEFT && ctx.focus == id;
    if (found >= 0) {
        if (active)
            ctx.treenode_pool[found].last_update = ctx.frame;
        else
            ctx.treenode_pool[found] = {};
    } else if (active) {
        pool_init(ctx, ctx.treenode_pool, UI_TREENODE_POOL, id);
    }
    // A header that starts expanded has no entry while open; the first click adds one, which here
    // means collapsed.
    const bool expanded = (opt & UI_OPT_EXPANDED) ? !active : active;
    draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, 0);
    ui_draw_icon(ctx, expanded ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, {r.x, r.y, r.h, r.h},
                 ctx.style.colors[UI_COLOR_TEXT]);
    // The text starts right after the square icon: the padding is taken off here because
    // ui_draw_control_text adds it again.
    r.x += r.h - ctx.style.padding;
    r.w -= r.h - ctx.style.padding;
    ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    return expanded ? UI_RES_ACTIVE : 0;
}

// Breaks the text into lines at spaces and newlines, one layout row per line. `end` marks the last
// place where the line may stop, and w is the width so far.
void ui_text(ui_context& ctx, const char* text) {
    const ui_color color = ctx.style.colors[UI_COLOR_TEXT];
    const int width = -1;
    ui_layout_begin_column(ctx);
    ui_layout_row(ctx, 1, &width, text_height(ctx));
    const char* p = text;
    const char* end;
    do {
        const ui_rect r = ui_layout_next(ctx);
        int w = 0;
        const char* start = p;
        end = p;
        do {
            const char* word = p;
            while (*p && *p != ' ' && *p != '\n')
                p++;
            w += text_width(ctx, word, static_cast<int>(p - word));
            // The first word is accepted even if it is wider than the row; otherwise the line
            // would stay empty and the loop would not advance.
            if (w > r.w && end != start)
                break;
            if (*p)
                w += text_width(ctx, p, 1);
            end = p++;
        } while (*end && *end != '\n');
        ui_draw_text(ctx, start, static_cast<int>(end - start), r.x, r.y, color);
        // Skips the space or newline that ended the line: \"one two three\" with room for two
        // words draws \"one two\" and goes on at \"three\".
        p = end + 1;
    } while (*end);
    ui_layout_end_column(ctx);
}

void ui_label(ui_context& ctx, const char* text) {
    ui_draw_control_text(ctx, text, ui_layout_next(ctx), UI_COLOR_TEXT, 0);
}

int ui_button(ui_context& ctx, const char* label, int icon, int opt) {
    int res = 0;
    // Two buttons with the same label under the same id stack share hover and focus; push an id
    // around repeated rows to keep them apart.
    const ui_id id = label ? ui_get_id(ctx, label) : ui_get_id(ctx, &icon, sizeof icon);
    const ui_rect r = ui_layout_next(ctx);
    update_control(ctx, id, r, opt);
    // Reacts to the press, not the release.
    if (ctx.mouse_pressed == UI_MOUSE_LEFT && ctx.focus == id)
        res |= UI_RES_SUBMIT;
    draw_control_frame(ctx, id, r, UI_COLOR_BUTTON, opt);
    if (label)
        ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, opt);
    if (icon)
        ui_draw_icon(ctx, icon, r, ctx.style.colors[UI_COLOR_TEXT]);
    return res;
}

int ui_checkbox(ui_context& ctx, const char* label, int* state) {
    int res = 0;
    // Hashes the address of the state, not the label, so the variable must stay in one place
    // between frames. The whole row takes the click, not just the box.
    const ui_id id = ui_get_id(ctx, &state, sizeof state);
    ui_rect r = ui_layout_next(ctx);
    const ui_rect box = {r.x, r.y, r.h, r.h};
    update_control(ctx, id, r, 0);
    if (ctx.mouse_pressed == UI_MOUSE_LEFT && ctx.focus == id) {
        res |= UI_RES_CHANGE;
        *state = !*state;
    }
    draw_control_frame(ctx, id, box, UI_COLOR_BASE, 0);
    if (*state)
        ui_draw_icon(ctx, UI_ICON_CHECK, box, ctx.style.colors[UI_COLOR_TEXT]);
    r = {r.x + box.w, r.y, r.w - box.w, r.h};
    ui_draw_control_text(ctx, label, r, UI_COLOR_TEXT, 0);
    return res;
}

int ui_textbox_raw(ui_context& ctx, char* buffer, int size, ui_id id, ui_rect r, int opt) {
    int res = 0;
    // Holds the focus after the button is released, so typing goes on without the mouse.
    update_control(ctx, id, r, opt | UI_OPT_HOLD_FOCUS);
    if (ctx.focus == id) {
        int length = static_cast<int>(strlen(buffer));
        // One byte is kept for the terminator: a buffer of 8 holding 5 characters takes 2 more,
        // and the rest is dropped.
        const int n = std::min(size - length - 1, static_cast<int>(strlen(ctx.input_text)));
        if (n > 0) {
            memcpy(buffer + length, ctx.input_text, static_cast<size_t>(n));
            length += n;
            buffer[length] = 0;
            res |= UI_RES_CHANGE;
        }
        if ((ctx.key_pressed & UI_KEY_BACKSPACE) && length > 0) {
            // A whole UTF-8 sequence goes at once.
            do
                length--;
            while (length > 0 && (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80);
            buffer[length] = 0;
            res |= UI_RES_CHANGE;
        }
        if (ctx.key_pressed & UI_KEY_RETURN) {
            // Released before the drawing below, so the box already appears without a caret in
            // this frame.
            set_focus(ctx, 0);
            res |= UI_RES_SUBMIT;
        }
    }
    draw_control_frame(ctx, id, r, UI_COLOR_BASE, opt);
    if (ctx.focus == id) {
        const ui_color color = ctx.style.colors[UI_COLOR_TEXT];
        const int tw = text_width(ctx, buffer, -1);
        const int th = text_height(ctx);
        // Short text starts at the padding; long text shifts left so that the caret stays visible.
        // In a box 100 wide with padding 5, text of 120 starts at -26 and the caret stands at 94.
        const int x = r.x + std::min(r.w - ctx.style.padding - tw - 1, ctx.style.padding);
        const int y = r.y + (r.h - th) / 2;
        ui_push_clip_rect(ctx, r);
        ui_draw_text(ctx, buffer, -1, x, y, color);
        ui_draw_rect(ctx, {x + tw, y, 1, th}, color);
        ui_pop_clip_rect(ctx);
    } else {
        ui_draw_control_text(ctx, buffer, r, UI_COLOR_TEXT, opt);
    }
    return res;
}

int ui_textbox(ui_context& ctx, char* buffer, int size, int opt) {
    const ui_id id = ui_get_id(ctx, &buffer, sizeof buffer);
    const ui_rect r = ui_layout_next(ctx);
    return ui_textbox_raw(ctx, buffer, size, id, r, opt);
}

int ui_slider(ui_context& ctx, float* value, float low, float high, float step, const char* format, int opt) {
    return ui_slider_typed(ctx, value, low, high, step, format, nullptr, opt);
}

int ui_slider_typed(ui_context& ctx, float* value, float low, float high, float step, const char* format,
                    float* typed, int opt) {
    int res = 0;
    float v = *value;
    const float last = v;
    const ui_id id = ui_get_id(ctx, &value, sizeof value);
    const ui_rect base = ui_layout_next(ctx);
    bool stored = false;
    // With `typed`, the entered number goes there unclamped and the slider's own value is left
    // alone; without it, the number goes into v and is clamped below. `typed` must be separate
    // storage, as v is written back over *value, and it supplies the number shown when the box
    // opens.
    const bool editing = number_textbox(ctx, typed ? typed : &v, base, id, &stored);
    if (typed && stored)
        res |= UI_RES_SUBMIT;
    if (editing)
        return res;
    update_control(ctx, id, base, opt);
    // Including mouse_pressed lets a click that was released before this frame still move the
    // slider.
    if (ctx.focus == id && (ctx.mouse_down | ctx.mouse_pressed) == UI_MOUSE_LEFT && base.w > 0) {
        // For a range of 0 to 10 over 200 pixels, a pointer 57 pixels in gives 2.85; with a step
        // of 0.5 that becomes 6 steps, so 3.0.
        v = low + static_cast<float>(ctx.mouse_x - base.x) * (high - low) / static_cast<float>(base.w);
        if (step != 0)
            v = static_cast<float>(static_cast<long long>((v + step / 2) / step)) * step;
    }
    // The pointer may be outside the slider during a drag. The bounds are ordered first because
    // low may be greater than high, and a value that came in out of range is corrected and
    // reported as a change.
    v = std::clamp(v, std::min(low, high), std::max(low, high));
    *value = v;
    if (last != v)
        res |= UI_RES_CHANGE;
    draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    const int w = ctx.style.thumb_size;
    // The thumb travels the width less its own size, so it stays inside; an empty range would
    // divide by zero and puts it at the left.
    const int x = high != low ? static_cast<int>((v - low) * static_cast<float>(base.w - w) / (high - low)) : 0;
    draw_control_frame(ctx, id, {base.x + x, base.y, w, base.h}, UI_COLOR_BUTTON, opt);
    char text[64];
    snprintf(text, sizeof text, format, static_cast<double>(v));
    ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, opt);
    return res;
}

int ui_number(ui_context& ctx, float* value, float step, const char* format, int opt) {
    int res = 0;
    const ui_id id = ui_get_id(ctx, &value, sizeof value);
    const ui_rect base = ui_layout_next(ctx);
    // Read before the text box runs, so a number typed there is reported as a change too.
    const float last = *value;
    if (number_textbox(ctx, value, base, id))
        return res;
    update_control(ctx, id, base, opt);
    // Each pixel of horizontal movement adds one step, with no limits on the value.
    if (ctx.focus == id && ctx.mouse_down == UI_MOUSE_LEFT)
        *value += static_cast<float>(ctx.mouse_delta_x) * step;
    if (*value != last)
        res |= UI_RES_CHANGE;
    draw_control_frame(ctx, id, base, UI_COLOR_BASE, opt);
    char text[64];
    snprintf(text, sizeof text, format, static_cast<double>(*value));
    ui_draw_control_text(ctx, text, base, UI_COLOR_TEXT, opt);
    return res;
}

// The pointer goes into the text store, so it holds only until more text is drawn or ui_begin
// clears the store.
const char* ui_command_text(const ui_context& ctx, const ui_command& cmd) {
    return ctx.text_store.c_str() + cmd.text;
}
