// Every keyboard, mouse and gamepad event enters here: keys become binding ids through the
// binding table, `key_held` tracks held and toggled bindings, `keys` runs the global actions,
// and every event is forwarded to the active screen. Also the in-game screen's keyboard,
// mouse-look and scroll handlers. Main thread only. Window-library specifics (fullscreen,
// framebuffer reads, clipboard, cursor) are reached through `input_platform`.
#pragma once
#include <cstdint>

// Window-library actions, as the window library numbers them.
constexpr int INPUT_RELEASE = 0;
constexpr int INPUT_PRESS = 1;
constexpr int INPUT_REPEAT = 2;
constexpr int INPUT_MOD_CONTROL = 2;

// Key event states of the dispatch: pressed, released, repeated.
constexpr int KEY_STATE_PRESSED = 0;
constexpr int KEY_STATE_RELEASED = 1;
constexpr int KEY_STATE_REPEATED = 2;

constexpr int CHAT_INPUT_SIZE = 128;

struct input_state {
    int chat_mode;  // 0 not typing, 1 global, 2 team
    char chat_input[CHAT_INPUT_SIZE];
    int quit_prompt;
    int selection_menu;  // 0 none, 1 team, 2 weapon
    int selected_team;
    // The key whose release a selection menu took: the other bindings of that key (the
    // number keys also select tools) sit this release out. 0 or -1 for none.
    int menu_key;
    double previous_x, previous_y;
};

extern input_state input;

// The gamepad as the window library reports it.
struct gamepad_state {
    unsigned char buttons[15];
    float axes[6];
};

enum gamepad_button {
    GAMEPAD_A = 0, GAMEPAD_B = 1, GAMEPAD_X = 2, GAMEPAD_Y = 3, GAMEPAD_LEFT_BUMPER = 4,
    GAMEPAD_RIGHT_BUMPER = 5, GAMEPAD_BACK = 6, GAMEPAD_START = 7, GAMEPAD_GUIDE = 8,
    GAMEPAD_LEFT_THUMB = 9, GAMEPAD_RIGHT_THUMB = 10, GAMEPAD_DPAD_UP = 11, GAMEPAD_DPAD_RIGHT = 12,
    GAMEPAD_DPAD_DOWN = 13, GAMEPAD_DPAD_LEFT = 14,
};
enum gamepad_axis { GAMEPAD_LEFT_X = 0, GAMEPAD_LEFT_Y = 1, GAMEPAD_RIGHT_X = 2, GAMEPAD_RIGHT_Y = 3 };

extern int joystick_present;
extern int joystick_id;
extern gamepad_state gamepad_previous;
extern float virtual_cursor[2];

struct input_platform_hooks {
    void (*toggle_fullscreen)();
    // Reads the framebuffer (xres x yres RGBA, bottom row first) into `pixels`.
    bool (*read_framebuffer)(int width, int height, unsigned char* pixels);
    const char* (*clipboard)();
    void (*set_cursor_captured)(bool captured);
    bool (*cursor_captured)();
    void (*cursor_position)(double* x, double* y);
    // Writes the current map as VXL under the map's read lock.
    bool (*save_map)(const char* path);
    void (*set_listener_gain)(float gain);
};

extern input_platform_hooks input_platform;

// Tab completion of the chat input's last word; null when no candidate.
extern const char* (*input_chat_complete)(const char* word);

// Window events.
void input_key_event(int key, int action, int mods);
void input_char_event(unsigned int codepoint);
void input_cursor_event(double x, double y);
void input_mouse_button_event(int button, int action, int mods);
void input_scroll_event(double x, double y);
// One gamepad poll: translate `now` against `gamepad_previous`, then remember it.
void input_gamepad(const gamepad_state& now);

// The global action of one binding id (fullscreen, screenshot, save map, UI keys).
void keys(int id, int state, int ctrl);

// Screenshot of the framebuffer into "screenshots/<time>.png"; returns false when encoding
// or writing fails. `pixels` is bottom row first, as read from the framebuffer.
bool input_save_screenshot(const unsigned char* pixels, int width, int height, long stamp);
// Flips rows and sets every alpha to 255.
void input_flip_rgba(const unsigned char* pixels, int width, int height, unsigned char* out);

// The in-game screen's slots.
void input_game_init();
void input_game_keyboard(int id, int action, int ctrl, int key);
void input_game_mouse_move(double x, double y);
void input_game_scroll(double y);
// Mouse buttons in game. In the spectator cameras they choose whom to watch: left the
// previous player, right the next, middle (orbit only) the nearest.
void input_game_mouse_button(double x, double y, int button, int released, int ctrl);

void input_reset();
