// The menus' immediate-mode UI kit. The context holds the input state that the window
// callbacks feed (mouse, keys, text) in the kit's own bit conventions; the screens build
// their widgets from it every frame.
#pragma once
#include <cstdint>

enum ui_mouse_bits { UI_MOUSE_LEFT = 1, UI_MOUSE_RIGHT = 2, UI_MOUSE_MIDDLE = 4 };
enum ui_key_bits { UI_KEY_SHIFT = 1, UI_KEY_CTRL = 2, UI_KEY_ALT = 4, UI_KEY_BACKSPACE = 8, UI_KEY_RETURN = 16 };

constexpr int UI_INPUT_TEXT_SIZE = 32;

struct ui_context;
using ui_text_width_fn = int (*)(const void* font, const char* text, int length);
using ui_text_height_fn = int (*)(const void* font);

struct ui_context {
    ui_text_width_fn text_width = nullptr;
    ui_text_height_fn text_height = nullptr;
    // Input of the current frame.
    int mouse_x = 0, mouse_y = 0;
    int last_mouse_x = 0, last_mouse_y = 0;
    int scroll_x = 0, scroll_y = 0;
    int mouse_down = 0, mouse_pressed = 0;
    int key_down = 0, key_pressed = 0;
    char input_text[UI_INPUT_TEXT_SIZE] = {};
};

// Clears everything, then installs the text-measure hooks.
void ui_init(ui_context& ctx, ui_text_width_fn width, ui_text_height_fn height);

void ui_input_mousemove(ui_context& ctx, int x, int y);
void ui_input_mousedown(ui_context& ctx, int x, int y, int button);
void ui_input_mouseup(ui_context& ctx, int x, int y, int button);
void ui_input_scroll(ui_context& ctx, int x, int y);
void ui_input_keydown(ui_context& ctx, int key);
void ui_input_keyup(ui_context& ctx, int key);
// Appends as much of `text` as fits in the 32-byte input buffer (terminator included).
void ui_input_text(ui_context& ctx, const char* text);
// Called at the end of a UI frame: pressed bits, text and scroll last one frame.
void ui_input_frame_done(ui_context& ctx);
