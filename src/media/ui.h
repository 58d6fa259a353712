// The menus' immediate-mode UI kit. The screens describe their widgets every frame; the kit
// keeps only what must outlive a frame (window positions and order, scroll offsets, open
// popups, collapsed headers, the focused control) and turns each frame into a list of
// drawing commands (clip, rectangle, text, icon) in window pixels with y growing downward.
// It knows nothing of OpenGL: ui_draw replays the list through the 2D quad list. The
// context also holds the input that the window callbacks feed (mouse, keys, text).
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum ui_mouse_bits { UI_MOUSE_LEFT = 1, UI_MOUSE_RIGHT = 2, UI_MOUSE_MIDDLE = 4 };
enum ui_key_bits { UI_KEY_SHIFT = 1, UI_KEY_CTRL = 2, UI_KEY_ALT = 4, UI_KEY_BACKSPACE = 8, UI_KEY_RETURN = 16 };

// Widget and container options.
enum ui_option : int {
    UI_OPT_ALIGN_CENTER = 1 << 0,
    UI_OPT_ALIGN_RIGHT = 1 << 1,
    UI_OPT_NO_INTERACT = 1 << 2,
    UI_OPT_NO_FRAME = 1 << 3,
    UI_OPT_NO_RESIZE = 1 << 4,
    UI_OPT_NO_SCROLL = 1 << 5,
    UI_OPT_NO_CLOSE = 1 << 6,
    UI_OPT_NO_TITLE = 1 << 7,
    UI_OPT_HOLD_FOCUS = 1 << 8,
    UI_OPT_AUTO_SIZE = 1 << 9,
    UI_OPT_POPUP = 1 << 10,
    UI_OPT_CLOSED = 1 << 11,
    UI_OPT_EXPANDED = 1 << 12,
};

// What a widget reports for this frame.
enum ui_result : int { UI_RES_ACTIVE = 1, UI_RES_SUBMIT = 2, UI_RES_CHANGE = 4 };

enum ui_icon : int { UI_ICON_CLOSE = 1, UI_ICON_CHECK = 2, UI_ICON_COLLAPSED = 3, UI_ICON_EXPANDED = 4 };

enum ui_color_id : int {
    UI_COLOR_TEXT,
    UI_COLOR_BORDER,
    UI_COLOR_WINDOW_BG,
    UI_COLOR_TITLE_BG,
    UI_COLOR_TITLE_TEXT,
    UI_COLOR_PANEL_BG,
    UI_COLOR_BUTTON,
    UI_COLOR_BUTTON_HOVER,
    UI_COLOR_BUTTON_FOCUS,
    UI_COLOR_BASE,
    UI_COLOR_BASE_HOVER,
    UI_COLOR_BASE_FOCUS,
    UI_COLOR_SCROLL_BASE,
    UI_COLOR_SCROLL_THUMB,
    UI_COLOR_COUNT,
};

constexpr int UI_INPUT_TEXT_SIZE = 32;
constexpr int UI_MAX_WIDTHS = 16;
constexpr int UI_CONTAINER_POOL = 48;
constexpr int UI_TREENODE_POOL = 48;

using ui_id = uint32_t;

struct ui_rect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct ui_color {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct ui_style {
    int size_x = 68, size_y = 10;  // control size
    int padding = 5;               // inner margin
    int spacing = 4;
    int indent = 24;
    int title_height = 24;
    int scrollbar_size = 12;
    int thumb_size = 8;
    ui_color colors[UI_COLOR_COUNT];
};
// The kit's default style: the values above and its default colours.
ui_style ui_default_style();

enum ui_command_type : uint8_t { UI_COMMAND_CLIP, UI_COMMAND_RECT, UI_COMMAND_TEXT, UI_COMMAND_ICON };

struct ui_command {
    ui_command_type type = UI_COMMAND_RECT;
    ui_rect rect;  // text: x, y of the top-left
    ui_color color;
    int icon = 0;
    uint32_t text = 0;  // offset of the zero-terminated text in ui_context::text_store
};

struct ui_layout {
    ui_rect body, next;
    int position_x = 0, position_y = 0;
    int size_x = 0, size_y = 0;
    int max_x = 0, max_y = 0;
    int widths[UI_MAX_WIDTHS] = {};
    int items = 0, item_index = 0, next_row = 0, indent = 0;
};

struct ui_container {
    ui_rect rect, body;
    int content_w = 0, content_h = 0;
    int scroll_x = 0, scroll_y = 0;
    int zindex = 0;
    bool open = false;
    bool root = false;
    std::vector<ui_command> commands;  // root containers: this frame's commands
};

struct ui_pool_item {
    ui_id id = 0;
    int last_update = 0;
};

struct ui_context;
using ui_text_width_fn = int (*)(const void* font, const char* text, int length);
using ui_text_height_fn = int (*)(const void* font);

struct ui_context {
    ui_text_width_fn text_width = nullptr;
    ui_text_height_fn text_height = nullptr;
    ui_style style = ui_default_style();
    // Persistent state.
    ui_id hover = 0, focus = 0, last_id = 0;
    bool updated_focus = false;
    int frame = 0;
    int last_zindex = 0;
    ui_container* hover_root = nullptr;
    ui_container* next_hover_root = nullptr;
    ui_container* scroll_target = nullptr;
    ui_id number_edit = 0;
    char number_edit_buffer[127] = {};
    // The edit has just started and its text stands selected: what is typed first replaces
    // it instead of being added to the old number.
    bool number_edit_selected = false;
    ui_pool_item container_pool[UI_CONTAINER_POOL];
    ui_container containers[UI_CONTAINER_POOL];
    ui_pool_item treenode_pool[UI_TREENODE_POOL];
    // Stacks of the frame being built.
    std::vector<ui_container*> root_list, container_stack;
    std::vector<ui_rect> clip_stack;
    std::vector<ui_id> id_stack;
    std::vector<ui_layout> layout_stack;
    // The finished frame: commands of every root container, back to front.
    std::vector<ui_command> commands;
    std::string text_store;
    // Input of the current frame.
    int mouse_x = 0, mouse_y = 0;
    int last_mouse_x = 0, last_mouse_y = 0;
    int mouse_delta_x = 0, mouse_delta_y = 0;
    int scroll_x = 0, scroll_y = 0;
    int mouse_down = 0, mouse_pressed = 0;
    int key_down = 0, key_pressed = 0;
    char input_text[UI_INPUT_TEXT_SIZE] = {};
};

// Clears everything but the pointer position, then installs the text-measure hooks.
void ui_init(ui_context& ctx, ui_text_width_fn width, ui_text_height_fn height);

// The style for a window `height` pixels high: margins, spacing, title, scroll bar and thumb
// grow with it (the defaults at 600); indent, control size and colours stay.
void ui_scale_style(ui_style& style, int height);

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

// A frame. Without both text-measure hooks ui_begin ends the program with a message.
void ui_begin(ui_context& ctx);
void ui_end(ui_context& ctx);

ui_id ui_get_id(ui_context& ctx, const void* data, int size);
ui_id ui_get_id(ui_context& ctx, const char* text);
void ui_push_id(ui_context& ctx, const void* data, int size);
void ui_push_id(ui_context& ctx, const char* text);
void ui_pop_id(ui_context& ctx);

void ui_push_clip_rect(ui_context& ctx, ui_rect rect);
void ui_pop_clip_rect(ui_context& ctx);
ui_rect ui_get_clip_rect(ui_context& ctx);

// The container of a window or popup by name (created open when new), and the innermost one
// being built.
ui_container* ui_get_container(ui_context& ctx, const char* name);
ui_container* ui_current_container(ui_context& ctx);
void ui_bring_to_front(ui_context& ctx, ui_container* cnt);

// Rows: `items` cells of the given widths (0: the control size, negative: up to that many
// pixels from the right edge, -1 filling the rest) and `height` (same rules). With no items
// every cell follows the previous one on the same line.
void ui_layout_row(ui_context& ctx, int items, const int* widths, int height);
void ui_layout_width(ui_context& ctx, int width);
void ui_layout_height(ui_context& ctx, int height);
void ui_layout_begin_column(ui_context& ctx);
void ui_layout_end_column(ui_context& ctx);
ui_rect ui_layout_next(ui_context& ctx);

void ui_draw_rect(ui_context& ctx, ui_rect rect, ui_color color);
void ui_draw_box(ui_context& ctx, ui_rect rect, ui_color color);
void ui_draw_text(ui_context& ctx, const char* text, int length, int x, int y, ui_color color);
void ui_draw_icon(ui_context& ctx, int id, ui_rect rect, ui_color color);
void ui_draw_control_text(ui_context& ctx, const char* text, ui_rect rect, int color_id, int opt);

int ui_begin_window(ui_context& ctx, const char* title, ui_rect rect, int opt = 0);
void ui_end_window(ui_context& ctx);
void ui_open_popup(ui_context& ctx, const char* name);
int ui_begin_popup(ui_context& ctx, const char* name);
void ui_end_popup(ui_context& ctx);
void ui_begin_panel(ui_context& ctx, const char* name, int opt = 0);
void ui_end_panel(ui_context& ctx);
int ui_header(ui_context& ctx, const char* label, int opt = 0);

// Word-wrapped text filling the row's width, one line per text height.
void ui_text(ui_context& ctx, const char* text);
void ui_label(ui_context& ctx, const char* text);
int ui_button(ui_context& ctx, const char* label, int icon = 0, int opt = UI_OPT_ALIGN_CENTER);
int ui_checkbox(ui_context& ctx, const char* label, int* state);
// Edits `buffer` of `size` bytes; Enter submits.
int ui_textbox(ui_context& ctx, char* buffer, int size, int opt = 0);
int ui_textbox_raw(ui_context& ctx, char* buffer, int size, ui_id id, ui_rect rect, int opt);
// A value between low and high, dragged; shift and a click edit it as text.
int ui_slider(ui_context& ctx, float* value, float low, float high, float step, const char* format,
              int opt = UI_OPT_ALIGN_CENTER);
int ui_number(ui_context& ctx, float* value, float step, const char* format, int opt = UI_OPT_ALIGN_CENTER);
// A slider whose position stands for another number (a slider over a list of presets): shift
// and a click edit `*typed` as text instead of the position, and UI_RES_SUBMIT reports that a
// typed number was stored there.
int ui_slider_typed(ui_context& ctx, float* value, float low, float high, float step, const char* format,
                    float* typed, int opt = UI_OPT_ALIGN_CENTER);

// The text of a text command.
const char* ui_command_text(const ui_context& ctx, const ui_command& cmd);
