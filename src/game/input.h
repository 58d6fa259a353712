// Every keyboard, mouse and gamepad event enters here: keys become binding ids through the
// binding table, `config.key_held` tracks held and toggled bindings, `keys` runs the global actions
// (fullscreen, screenshot, save map, the menus' UI keys), and every event is forwarded to
// the active screen. Also the gamepad: connection, translation into bindings, pointer
// motion and clicks. The in-game meaning of the events is the controls module's. Main
// thread only; the window library is reached through the platform module.
#pragma once
#include <cstdint>

#include "base/keycodes.h"

// Window-library actions, as the window library numbers them.
constexpr int INPUT_RELEASE = GH_RELEASE;
constexpr int INPUT_PRESS = GH_PRESS;
constexpr int INPUT_REPEAT = GH_REPEAT;
constexpr int INPUT_MOD_CONTROL = GH_MOD_CONTROL;

// Key event states of the dispatch: pressed, released, repeated.
constexpr int KEY_STATE_PRESSED = 0;
constexpr int KEY_STATE_RELEASED = 1;
constexpr int KEY_STATE_REPEATED = 2;

constexpr int CHAT_INPUT_SIZE = 128;

// The gamepad as the window library reports it.
struct gamepad_state {
    unsigned char buttons[15];
    float axes[6];
};

// The input state, one record owned by this module: the in-game part (chat, prompts, menus,
// mouse look) and the gamepad. Reset by assignment (input_reset) when a game starts.
struct input_state {
    int chat_mode;  // 0 not typing, 1 global, 2 team
    char chat_input[CHAT_INPUT_SIZE];
    int quit_prompt;
    int selection_menu;  // 0 none, 1 team, 2 weapon
    int selected_team;
    // The key whose release a selection menu took: the other bindings of that key (the
    // number keys also select tools) sit this release out. 0 or -1 for none.
    int menu_key;
    // The pointer position of the last mouse-look step.
    double previous_x, previous_y;
    int joystick_present;
    int joystick_id;
    gamepad_state gamepad_previous;
    // How far the right stick has moved the pointer away from the real cursor. The screens see
    // the cursor plus this offset, so the mouse and a pad can be used together without the
    // pointer jumping between the two.
    float virtual_cursor[2];
};

extern input_state input;


enum gamepad_button {
    GAMEPAD_A = 0,
    GAMEPAD_B = 1,
    GAMEPAD_X = 2,
    GAMEPAD_Y = 3,
    GAMEPAD_LEFT_BUMPER = 4,
    GAMEPAD_RIGHT_BUMPER = 5,
    GAMEPAD_BACK = 6,
    GAMEPAD_START = 7,
    GAMEPAD_GUIDE = 8,
    GAMEPAD_LEFT_THUMB = 9,
    GAMEPAD_RIGHT_THUMB = 10,
    GAMEPAD_DPAD_UP = 11,
    GAMEPAD_DPAD_RIGHT = 12,
    GAMEPAD_DPAD_DOWN = 13,
    GAMEPAD_DPAD_LEFT = 14,
};
enum gamepad_axis { GAMEPAD_LEFT_X = 0, GAMEPAD_LEFT_Y = 1, GAMEPAD_RIGHT_X = 2, GAMEPAD_RIGHT_Y = 3 };

// The left stick holds a movement binding past this deflection.
constexpr float GAMEPAD_MOVE_THRESHOLD = 0.25f;
// The right stick does nothing inside this radius, so a resting stick does not drift.
constexpr float GAMEPAD_DEAD_ZONE = 0.2f;
// Pointer speed at full right-stick deflection, window pixels per second.
constexpr float GAMEPAD_POINTER_SPEED = 900.0f;

// Window events.
void input_key_event(int key, int action, int mods);
void input_char_event(unsigned int codepoint);
void input_cursor_event(double x, double y);
void input_mouse_button_event(int button, int action, int mods);
void input_scroll_event(double x, double y);

// The pointer as the screens see it: the platform cursor plus the gamepad's offset.
void input_pointer_position(double* x, double* y);

// A joystick appeared (also for those already plugged in at start-up) or went away. Pulling
// the pad out releases everything it held, as if every button and the sticks were let go.
void input_joystick_connected(int id, const char* name);
void input_joystick_disconnected(int id, const char* name);
// One gamepad poll, `dt` seconds after the previous frame: translate `now` against
// `gamepad_previous`, then remember it.
void input_gamepad(const gamepad_state& now, float dt);
// The right stick's pointer motion for one poll: no motion inside the dead zone, then
// rising smoothly from 0 to full speed, scaled by the frame time.
void input_gamepad_pointer_step(float stick_x, float stick_y, float dt, float* dx, float* dy);

// The global action of one binding id (fullscreen, screenshot, save map, UI keys).
void keys(int id, int state, int ctrl);

void input_reset();
