/*
 * Turns window events and gamepad polls into binding ids, held flags, UI input and calls to the
 * current screen's handlers. A key is looked up in the binding table, then each id goes through
 * keys() first and the screen's keyboard handler second; pad buttons join at the same two steps.
 * Mouse buttons, pointer motion and pad clicks share mouse_button and pointer_moved, with the
 * pad's offset in `input.virtual_cursor` added to the cursor. Event functions need a current
 * screen: only active_ui copes with none.
 */
#include "game/input.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/config.h"
#include "base/keycodes.h"
#include "base/log.h"
#include "base/platform.h"
#include "game/demo_record_key.h"
#include "game/screenshot.h"
#include "game/screen.h"
#include "media/ui.h"

input_state input;

namespace {

// Null without a current screen or when that screen has no UI; callers then skip the UI part.
ui_context* active_ui() {
    return screens.current ? screens.current->ctx : nullptr;
}

// 0 means the binding has no UI key, and keys() tests for it.
int ui_key_bit(int id) {
    switch (id) {
    case BINDING_ENTER: return UI_KEY_RETURN;
    case BINDING_BACKSPACE: return UI_KEY_BACKSPACE;
    case BINDING_SHIFT: return UI_KEY_SHIFT;
    default: return 0;
    }
}

void screen_keyboard(int id, int action) {
    if (screens.current->keyboard)
        screens.current->keyboard(id, action, 0, 0);
}

// `button` indexes `bits` and must be 0..2: left, middle, right.
void mouse_button(double x, double y, int button, int released, int ctrl) {
    if (screens.current->mouse_button)
        screens.current->mouse_button(x, y, button, released, ctrl);
    // Looked up after the handler ran, so if the handler changed the screen, the new screen's UI
    // gets the click.
    if (ui_context* ui = active_ui()) {
        static const int bits[3] = {UI_MOUSE_LEFT, UI_MOUSE_MIDDLE, UI_MOUSE_RIGHT};
        if (released)
            ui_input_mouseup(*ui, static_cast<int>(x), static_cast<int>(y), bits[button]);
        else
            ui_input_mousedown(*ui, static_cast<int>(x), static_cast<int>(y), bits[button]);
    }
}

void pointer_moved(double x, double y) {
    if (screens.current->mouse_move)
        screens.current->mouse_move(x, y);
    if (ui_context* ui = active_ui())
        ui_input_mousemove(*ui, static_cast<int>(x), static_cast<int>(y));
}

struct pad_binding {
    int button;
    int id;
};
const pad_binding pad_bindings[] = {
    {GAMEPAD_DPAD_UP, BINDING_SPADE},     {GAMEPAD_DPAD_DOWN, BINDING_GUN},      {GAMEPAD_DPAD_LEFT, BINDING_GRENADE},
    {GAMEPAD_DPAD_RIGHT, BINDING_BLOCK},  {GAMEPAD_START, BINDING_QUIT},         {GAMEPAD_RIGHT_BUMPER, BINDING_JUMP},
    {GAMEPAD_LEFT_THUMB, BINDING_CROUCH}, {GAMEPAD_LEFT_BUMPER, BINDING_SPRINT}, {GAMEPAD_X, BINDING_RELOAD},
};

// Pad buttons that act as mouse buttons, in mouse_button's numbering, not the window library's,
// where right is 1.
struct pad_click {
    int button;
    int mouse;  // 0 left, 2 right
};
const pad_click pad_clicks[] = {{GAMEPAD_A, 0}, {GAMEPAD_B, 2}};

// Buttons and clicks edge-triggered against `gamepad_previous`; the left stick's movement.
void gamepad_buttons(const gamepad_state& now) {
    // Only a change against the previous poll acts, so holding a button neither repeats it nor
    // flips a toggle again.
    for (const pad_binding& m : pad_bindings) {
        bool was = input.gamepad_previous.buttons[m.button];
        bool is = now.buttons[m.button];
        if (is && !was) {
            keys(m.id, KEY_STATE_PRESSED, 0);
            screen_keyboard(m.id, INPUT_PRESS);
        } else if (!is && was) {
            keys(m.id, KEY_STATE_RELEASED, 0);
            screen_keyboard(m.id, INPUT_RELEASE);
        }
    }
    // Levels, not edges: at -0.3 the stick holds forward, at -0.2 it lets go. These four go
    // straight to `key_held`, bypassing keys() and the screen's keyboard handler.
    config.key_held[BINDING_FORWARD] = now.axes[GAMEPAD_LEFT_Y] < -GAMEPAD_MOVE_THRESHOLD;
    config.key_held[BINDING_BACKWARD] = now.axes[GAMEPAD_LEFT_Y] > GAMEPAD_MOVE_THRESHOLD;
    config.key_held[BINDING_LEFT] = now.axes[GAMEPAD_LEFT_X] < -GAMEPAD_MOVE_THRESHOLD;
    config.key_held[BINDING_RIGHT] = now.axes[GAMEPAD_LEFT_X] > GAMEPAD_MOVE_THRESHOLD;
}

void gamepad_clicks(const gamepad_state& now) {
    double x, y;
    input_pointer_position(&x, &y);
    for (const pad_click& c : pad_clicks) {
        bool was = input.gamepad_previous.buttons[c.button];
        bool is = now.buttons[c.button];
        if (is != was)
            mouse_button(x, y, c.mouse, !is, 0);
    }
}

}  // namespace

// Forgets the pad and its pointer offset too, but leaves `config.key_held` alone.
void input_reset() {
    input = input_state{};
}

// Works in three stages: UI keys and paste, then the held flag, then the global actions. Releases
// and repeats leave before the actions, so those run once per press.
void keys(int id, int state, int ctrl) {
    ui_context* ui = active_ui();
    if (ui && ui_key_bit(id)) {
        int bit = ui_key_bit(id);
        if (state == KEY_STATE_RELEASED) {
            ui_input_keyup(*ui, bit);
        } else {
            ui_input_keydown(*ui, bit);
            if (state == KEY_STATE_REPEATED)
                return;
        }
    } else if (ui && state == KEY_STATE_PRESSED && id == BINDING_PASTE && ctrl) {
        ui_input_text(*ui, platform_clipboard());
    }

    if (state == KEY_STATE_RELEASED) {
        // Letting go of a toggle leaves its state alone; only its next press changes it.
        const key_binding* b = config_binding_for_id(id);
        if (b && !b->toggle)
            config.key_held[id] = 0;
        return;
    }
    // Repeats must stop here, or holding a toggle's key would flip it over and over.
    if (state == KEY_STATE_REPEATED)
        return;

    const key_binding* b = config_binding_for_id(id);
    if (b && b->toggle) {
        // Typing in the chat must not flip toggles such as those bound to letter keys.
        if (!input.chat_mode)
            config.key_held[id] = !config.key_held[id];
    } else {
        config.key_held[id] = 1;
    }

    switch (id) {
    case BINDING_FULLSCREEN: platform_toggle_fullscreen(); break;
    case BINDING_SCREENSHOT: screenshot_take(); break;
    case BINDING_SAVE_MAP: screenshot_save_map(); break;
    case BINDING_RECORD_DEMO:
        if (screens.current == &screens.game)
            demo_record_key_pressed();
        break;
    default: break;
    }
}

void input_key_event(int key, int action, int mods) {
    int state;
    switch (action) {
    case INPUT_RELEASE: state = KEY_STATE_RELEASED; break;
    case INPUT_PRESS: state = KEY_STATE_PRESSED; break;
    case INPUT_REPEAT: state = KEY_STATE_REPEATED; break;
    default: return;
    }
    int ctrl = mods & INPUT_MOD_CONTROL;
    // A key may carry every entry of the table, never more.
    std::vector<int> ids(config_key_bindings().count + 1);
    // The spare slot keeps the buffer non-empty even when the table has no entries.
    int n = config_bindings_for_key(key, ids.data(), static_cast<int>(ids.size()));
    // An unbound key skips keys() but still reaches the screen, which gets the raw key code with
    // BINDING_NONE.
    if (n == 0) {
        if (screens.current->keyboard)
            screens.current->keyboard(BINDING_NONE, action, ctrl, key);
        return;
    }
    // A key with two bindings runs both, and the screen hears of each separately, after keys() has
    // updated the held flag.
    for (int i = 0; i < n; i++) {
        keys(ids[i], state, ctrl);
        // A screen change inside keys() makes the new screen receive the rest.
        if (screens.current->keyboard)
            screens.current->keyboard(ids[i], action, ctrl, key);
    }
}

void input_char_event(unsigned int codepoint) {
    // Only the low 8 bits are kept, as a single byte: U+00E9 becomes 0xE9, not a UTF-8 pair.
    char text[2] = {static_cast<char>(codepoint & 0xFF), 0};
    if (ui_context* ui = active_ui())
        ui_input_text(*ui, text);
    if (input.chat_mode) {
        size_t used = strlen(input.chat_input);
        // Stops at 127 characters: the last one goes to index 126 and the terminator to 127.
        // Further typing is dropped.
        if (used < CHAT_INPUT_SIZE - 1) {
            input.chat_input[used] = text[0];
            input.chat_input[used + 1] = 0;
        }
    }
}

void input_pointer_position(double* x, double* y) {
    platform_cursor_position(x, y);
    *x += input.virtual_cursor[0];
    *y += input.virtual_cursor[1];
}

void input_cursor_event(double x, double y) {
    // A free cursor is where the player sees it: the pad's offset would only make clicks
    // land beside it. A captured cursor keeps the offset so that the view does not jump.
    if (!platform_cursor_captured())
        input.virtual_cursor[0] = input.virtual_cursor[1] = 0;
    pointer_moved(x + input.virtual_cursor[0], y + input.virtual_cursor[1]);
}

void input_mouse_button_event(int button, int action, int mods) {
    if (action != INPUT_PRESS && action != INPUT_RELEASE)
        return;
    // Every button but the left one, which clicks the menus and fires, also counts as a key
    // for the bindings, so it can be bound to an action (and bound on the controls screen).
    if (button > 0 && button <= GH_MOUSE_BUTTON_LAST - GH_MOUSE_BUTTON_1)
        input_key_event(GH_MOUSE_BUTTON_1 + button, action, mods);
    // Left, right and middle as the window library numbers them (0, 1, 2) become 0, 2, 1.
    int mapped;
    // Higher buttons end here, having acted only as keys. The right button does both: a key event
    // above, then click 2.
    switch (button) {
    case 0: mapped = 0; break;
    case 1: mapped = 2; break;
    case 2: mapped = 1; break;
    default: return;
    }
    double x, y;
    input_pointer_position(&x, &y);
    mouse_button(x, y, mapped, action == INPUT_RELEASE, mods & INPUT_MOD_CONTROL);
}

void input_scroll_event(double x, double y) {
    if (screens.current->scroll)
        screens.current->scroll(y);
    // The sign is inverted and one step becomes 50 units: y = 1 gives -50, y = 0.5 gives -25.
    // Fractions of a unit are cut off.
    if (ui_context* ui = active_ui())
        ui_input_scroll(*ui, static_cast<int>(x * -50), static_cast<int>(y * -50));
}

void input_joystick_connected(int id, const char* name) {
    // One pad is tracked at a time. Another one replaces it, after everything the old pad held is
    // released.
    if (input.joystick_present && input.joystick_id != id)
        input_joystick_disconnected(input.joystick_id, nullptr);
    input.joystick_present = 1;
    input.joystick_id = id;
    // Starting from an empty state, a button already down when the pad appears counts as pressed
    // at the first poll.
    input.gamepad_previous = {};
    log_info("Joystick detected: %s", name ? name : "");
}

void input_joystick_disconnected(int id, const char* name) {
    if (!input.joystick_present || id != input.joystick_id)
        return;
    // Let go of everything the pad held: a poll of a pad at rest does exactly that.
    gamepad_state rest = {};
    gamepad_buttons(rest);
    gamepad_clicks(rest);
    // Only after both calls above: they find what to release by comparing with the old state.
    input.gamepad_previous = rest;
    input.joystick_present = 0;
    log_info("Joystick removed: %s", name ? name : "");
}

void input_gamepad_pointer_step(float stick_x, float stick_y, float dt, float* dx, float* dy) {
    *dx = *dy = 0;
    float length = std::sqrt(stick_x * stick_x + stick_y * stick_y);
    // Written as negated comparisons so that a NaN stick or frame time also gives no motion and
    // cannot stick in the pointer offset.
    if (!(length > GAMEPAD_DEAD_ZONE) || !(dt > 0))
        return;
    // Rescaled so the motion starts at zero at the dead zone's edge instead of jumping.
    float strength = std::fmin((length - GAMEPAD_DEAD_ZONE) / (1 - GAMEPAD_DEAD_ZONE), 1.0f);
    // Dividing by the length leaves only the direction, so a diagonal is no faster. Stick (0.6,
    // 0): strength 0.4 / 0.8 = 0.5, hence 450 pixels per second, or 4.5 in a frame of 0.01 s.
    float scale = strength / length * GAMEPAD_POINTER_SPEED * dt;
    *dx = stick_x * scale;
    *dy = stick_y * scale;
}

void input_gamepad(const gamepad_state& now, float dt) {
    gamepad_buttons(now);

    float dx, dy;
    input_gamepad_pointer_step(now.axes[GAMEPAD_RIGHT_X], now.axes[GAMEPAD_RIGHT_Y], dt, &dx, &dy);
    if (dx != 0 || dy != 0) {
        input.virtual_cursor[0] += dx;
        input.virtual_cursor[1] += dy;
        double x, y;
        input_pointer_position(&x, &y);
        pointer_moved(x, y);
    }

    // After the pointer step, so a click lands where this poll moved the pointer.
    // `gamepad_previous` is replaced last because both translations compare against it.
    gamepad_clicks(now);
    input.gamepad_previous = now;
}
