/*
 * Gathers window events into the context between frames. Down bits follow the button or key
 * itself, while pressed bits, text and scroll pile up until ui_input_frame_done clears them, so
 * that call belongs after the frame's widgets have read them.
 */
#include "ui.h"

#include <cstring>

void ui_init(ui_context& ctx, ui_text_width_fn width, ui_text_height_fn height) {
    ctx = ui_context{};
    ctx.text_width = width;
    ctx.text_height = height;
}

void ui_input_mousemove(ui_context& ctx, int x, int y) {
    ctx.mouse_x = x;
    ctx.mouse_y = y;
}

void ui_input_mousedown(ui_context& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down |= button;
    // Releasing the button leaves this bit set, so a click that starts and ends within one frame
    // is still seen.
    ctx.mouse_pressed |= button;
}

void ui_input_mouseup(ui_context& ctx, int x, int y, int button) {
    ui_input_mousemove(ctx, x, y);
    ctx.mouse_down &= ~button;
}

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

void ui_input_text(ui_context& ctx, const char* text) {
    size_t used = strlen(ctx.input_text);
    // Keeps one byte for the terminator: with 30 characters held, "abc" adds only "a".
    size_t room = UI_INPUT_TEXT_SIZE - 1 - used;
    size_t n = strlen(text);
    if (n > room)
        n = room;
    memcpy(ctx.input_text + used, text, n);
    ctx.input_text[used + n] = 0;
}

void ui_input_frame_done(ui_context& ctx) {
    ctx.key_pressed = 0;
    ctx.mouse_pressed = 0;
    ctx.input_text[0] = 0;
    ctx.scroll_x = ctx.scroll_y = 0;
    ctx.last_mouse_x = ctx.mouse_x;
    ctx.last_mouse_y = ctx.mouse_y;
}
