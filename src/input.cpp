/*
 * Turns the platform's key, character, mouse, scroll and gamepad events into held-key flags, UI
 * input and calls to the current screen's handlers; the input_game functions are those handlers
 * during play. A key is looked up in the binding table, and each id found goes through keys(),
 * which updates key_held and the UI, and then to hud_current. The gamepad feeds the same two steps
 * with fixed ids. In play, chat, the quit prompt and the team or weapon menu are modes in the
 * shared `input` state that decide which keys get through. The platform is reached through hooks,
 * each of which may be null.
 */
#include "input.h"

#include <lodepng.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "game.h"
#include "hud.h"
#include "log.h"
#include "network.h"
#include "packets.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "ui.h"

input_state input;
int joystick_present = 0;
int joystick_id = 0;
// The pad as the last input_gamepad call saw it. Comparing with it turns a held button into one
// press and one release.
gamepad_state gamepad_previous = {};
// The pointer moved by the right stick, summed up without limits. In play only the difference
// between two positions matters.
float virtual_cursor[2] = {0, 0};
input_platform_hooks input_platform = {};
const char* (*input_chat_complete)(const char* word) = chat_complete;

namespace {

// Binding ids that the handlers here give a meaning.
enum binding_id {
    // Several handlers count on consecutive ids: colours 9 to 12, tools 18 to 21, cameras 24 to 27
    // and menu choices 44 to 46. BIND_GUN - BIND_SPADE, for example, is 2, and that number is
    // handed to select_tool as the tool.
    BIND_FORWARD = 1, BIND_BACKWARD = 2, BIND_LEFT = 3, BIND_RIGHT = 4, BIND_SNEAK = 5, BIND_CROUCH = 6,
    BIND_SPRINT = 7, BIND_JUMP = 8, BIND_COLOR_UP = 9, BIND_COLOR_DOWN = 10, BIND_COLOR_LEFT = 11,
    BIND_COLOR_RIGHT = 12, BIND_SCORE = 13, BIND_QUIT = 14, BIND_YES = 15, BIND_NO = 16, BIND_RELOAD = 17,
    BIND_SPADE = 18, BIND_BLOCK = 19, BIND_GUN = 20, BIND_GRENADE = 21, BIND_PICK_COLOR = 22, BIND_CHAT = 23,
    BIND_CAMERA_0 = 24, BIND_CAMERA_3 = 27, BIND_CHANGE_TEAM = 28, BIND_CHANGE_WEAPON = 29, BIND_ENTER = 30,
    BIND_BACKSPACE = 31, BIND_MAP = 32, BIND_VOLUME_UP = 33, BIND_VOLUME_DOWN = 34, BIND_PASTE = 35,
    BIND_FULLSCREEN = 36, BIND_SCREENSHOT = 37, BIND_COMMAND = 38, BIND_HIDE_HUD = 39, BIND_LAST_TOOL = 40,
    BIND_NETWORK_STATS = 41, BIND_SHIFT = 42, BIND_SAVE_MAP = 43, BIND_CHOICE_1 = 44, BIND_CHOICE_3 = 46,
};

// Null for a screen without a UI context, such as the game screen, so callers must check the
// result.
ui_context* active_ui() {
    return hud_current ? hud_current->ctx : nullptr;
}

void set_cursor_captured(bool captured) {
    if (input_platform.set_cursor_captured)
        input_platform.set_cursor_captured(captured);
}

// Without a hook the cursor counts as captured, so callers do not try to capture it.
bool cursor_captured() {
    return input_platform.cursor_captured ? input_platform.cursor_captured() : true;
}

// Returns 0 for ids that mean nothing to the UI; keys() uses that as its test.
int ui_key_bit(int id) {
    switch (id) {
    case BIND_ENTER: return UI_KEY_RETURN;
    case BIND_BACKSPACE: return UI_KEY_BACKSPACE;
    case BIND_SHIFT: return UI_KEY_SHIFT;
    default: return 0;
    }
}

void take_screenshot() {
    if (!input_platform.read_framebuffer)
        return;
    int w = settings.xres, h = settings.yres;
    if (w <= 0 || h <= 0)
        return;
    // Four bytes per pixel. The cast comes first so that the whole product is computed as size_t.
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    if (!input_platform.read_framebuffer(w, h, pixels.data()))
        return;
    long stamp = static_cast<long>(time(nullptr));
    if (input_save_screenshot(pixels.data(), w, h, stamp))
        message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Saved screenshot as screenshots/%ld.png", stamp);
}

void save_map() {
    if (!input_platform.save_map)
        return;
    char path[64];
    long stamp = static_cast<long>(time(nullptr));
    snprintf(path, sizeof path, "vxl/%ld.vxl", stamp);
    if (input_platform.save_map(path))
        message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Saved map as %s", path);
    else
        log_warn("Could not save map as %s", path);
}

void chat_append(const char* text) {
    size_t used = strlen(input.chat_input);
    size_t n = strlen(text);
    // What does not fit is cut off, and one byte stays free for the terminator: with room for 10
    // more bytes, a pasted text of 30 loses its last 20. The input must already be terminated
    // within its array.
    if (n > CHAT_INPUT_SIZE - 1 - used)
        n = CHAT_INPUT_SIZE - 1 - used;
    memcpy(input.chat_input + used, text, n);
    input.chat_input[used + n] = 0;
}

void chat_complete_word() {
    if (!input_chat_complete || !input.chat_input[0])
        return;
    // Only the text after the last space is completed: "hello wo" looks up "wo", while an input
    // without spaces is looked up whole.
    char* last_space = strrchr(input.chat_input, ' ');
    char* word = last_space ? last_space + 1 : input.chat_input;
    const char* candidate = input_chat_complete(word);
    if (!candidate)
        return;
    if (strlen(candidate) + strlen(input.chat_input) > CHAT_INPUT_SIZE - 1)
        return;
    // The room check above covers the whole input, so the candidate always fits.
    snprintf(word, CHAT_INPUT_SIZE - (word - input.chat_input), "%s", candidate);
}

void change_volume(int delta) {
    int volume = settings.volume;
    // The value is clamped before the step, so the result stays within 0 to 10 even from a setting
    // outside that range: 10 turned up gives 9 + 1 = 10, and 0 turned down gives 1 - 1 = 0.
    volume = delta > 0 ? (volume < 9 ? volume : 9) + 1 : (volume > 1 ? volume : 1) - 1;
    settings.volume = volume;
    if (input_platform.set_listener_gain)
        input_platform.set_listener_gain(volume / 10.0f);
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Volume: %i", volume);
}

void game_keyboard_chatting(int id, int action, int ctrl) {
    // The score key completes a word while chatting, on release only, so holding it down does not
    // complete again and again.
    if (id == BIND_SCORE && action == INPUT_RELEASE) {
        chat_complete_word();
        return;
    }
    // Only presses are dropped, so repeats count: holding backspace deletes one character per
    // repeat and one more on release.
    if (action == INPUT_PRESS)
        return;
    if (id == BIND_PASTE && ctrl) {
        if (input_platform.clipboard)
            if (const char* text = input_platform.clipboard())
                chat_append(text);
        return;
    }
    switch (id) {
    case BIND_QUIT:
        input.chat_mode = 0;
        break;
    case BIND_ENTER:
        // Mode 1, from the chat and command keys, is sent with 0, and mode 2, from the yes key,
        // with 1. An empty line or a lost connection closes the chat without sending.
        if (input.chat_input[0] && network_connected)
            network_send_chat(input.chat_mode == 1 ? 0 : 1, input.chat_input);
        input.chat_mode = 0;
        break;
    case BIND_BACKSPACE: {
        size_t n = strlen(input.chat_input);
        if (n)
            input.chat_input[n - 1] = 0;
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Clears the typed text, the menus and the gamepad memory. The platform hooks and the completion
// function stay as they were set.
void input_reset() {
    input = input_state{};
    joystick_present = 0;
    joystick_id = 0;
    gamepad_previous = {};
    virtual_cursor[0] = virtual_cursor[1] = 0;
}

void input_flip_rgba(const unsigned char* pixels, int width, int height, unsigned char* out) {
    size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; y++) {
        // The rows are written in reverse order: with height 3, output row 0 comes from source row
        // 2. `out` needs width * height * 4 bytes and must not overlap `pixels`, since the rows
        // are copied with memcpy.
        const unsigned char* src = pixels + row * (height - 1 - y);
        unsigned char* dst = out + row * y;
        memcpy(dst, src, row);
        // Alpha is forced to opaque, so whatever the source holds there does not show through in
        // the picture.
        for (int x = 0; x < width; x++)
            dst[x * 4 + 3] = 255;
    }
}

bool input_save_screenshot(const unsigned char* pixels, int width, int height, long stamp) {
    std::vector<unsigned char> flipped(static_cast<size_t>(width) * height * 4);
    input_flip_rgba(pixels, width, height, flipped.data());
    // Always 8-bit RGBA, whatever the picture would compress to.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, flipped, static_cast<unsigned>(width), static_cast<unsigned>(height), state);
    if (error) {
        log_warn("Could not encode screenshot (%u): %s", error, lodepng_error_text(error));
        return false;
    }
    char path[64];
    snprintf(path, sizeof path, "screenshots/%ld.png", stamp);
    // Saving does not create the screenshots directory; without it this fails and only a warning
    // is logged.
    if (lodepng::save_file(png, path) != 0) {
        log_warn("Could not write %s", path);
        return false;
    }
    return true;
}

// Handles one binding id in three steps: the UI gets it first, then key_held is updated, then a
// fresh press runs the actions that work on any screen. Repeats reach the UI only.
void keys(int id, int state, int ctrl) {
    ui_context* ui = active_ui();
    bool ui_handled_release = false;
    if (ui && ui_key_bit(id)) {
        int bit = ui_key_bit(id);
        if (state == KEY_STATE_RELEASED) {
            ui_input_keyup(*ui, bit);
            ui_handled_release = true;
        } else {
            ui_input_keydown(*ui, bit);
            if (state == KEY_STATE_REPEATED)
                return;
        }
    } else if (ui && state == KEY_STATE_PRESSED && id == BIND_PASTE && ctrl) {
        // Serves the text fields of UI screens; the chat line has its own paste in
        // game_keyboard_chatting.
        if (input_platform.clipboard)
            if (const char* text = input_platform.clipboard())
                ui_input_text(*ui, text);
    }
    (void)ui_handled_release;

    if (state == KEY_STATE_RELEASED) {
        // A toggle binding ignores the release and keeps its state until the next press, or until
        // hud_change clears it.
        const key_binding* b = config_binding_for_id(id);
        if (b && !b->toggle)
            key_held[id] = 0;
        return;
    }
    if (state == KEY_STATE_REPEATED)
        return;

    const key_binding* b = config_binding_for_id(id);
    if (b && b->toggle) {
        // While chat is open toggles do not flip, so typing a letter that is bound to one leaves
        // it alone.
        if (!input.chat_mode)
            key_held[id] = !key_held[id];
    } else {
        key_held[id] = 1;
    }

    switch (id) {
    case BIND_FULLSCREEN:
        if (input_platform.toggle_fullscreen)
            input_platform.toggle_fullscreen();
        break;
    case BIND_SCREENSHOT:
        take_screenshot();
        break;
    case BIND_SAVE_MAP:
        save_map();
        break;
    default:
        break;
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
    int n = config_bindings_for_key(key, ids.data(), static_cast<int>(ids.size()));
    // An unbound key skips keys() but still reaches the screen, with id 0 and its raw key code.
    if (n == 0) {
        if (hud_current->keyboard)
            hud_current->keyboard(0, action, ctrl, key);
        return;
    }
    // One key may carry several bindings; each id is handled in full before the next, and the
    // handler is called once for each.
    for (int i = 0; i < n; i++) {
        keys(ids[i], state, ctrl);
        // A screen change inside keys() makes the new screen receive the rest.
        if (hud_current->keyboard)
            hud_current->keyboard(ids[i], action, ctrl, key);
    }
}

void input_char_event(unsigned int codepoint) {
    // Text is handled as single bytes, so U+00E9 is passed on as the byte E9.
    char text[2] = {static_cast<char>(codepoint & 0xFF), 0};
    if (ui_context* ui = active_ui())
        ui_input_text(*ui, text);
    // The character is added only if it and the terminator still fit; a full line ignores further
    // typing.
    if (input.chat_mode && strlen(input.chat_input) <= CHAT_INPUT_SIZE - 1 - 1)
        chat_append(text);
}

void input_cursor_event(double x, double y) {
    // With a gamepad the pointer comes from input_gamepad. Taking both would make the view jump
    // between two unrelated positions.
    if (joystick_present)
        return;
    if (hud_current->mouse_move)
        hud_current->mouse_move(x, y);
    if (ui_context* ui = active_ui())
        ui_input_mousemove(*ui, static_cast<int>(x), static_cast<int>(y));
}

// `button` is an index into `bits` below, so it must be 0, 1 or 2 for left, middle and right. The
// UI context is read after the screen's handler has run, so if that changes the screen, the new
// one gets the UI event.
static void mouse_button(double x, double y, int button, int released, int ctrl) {
    if (hud_current->mouse_button)
        hud_current->mouse_button(x, y, button, released, ctrl);
    if (ui_context* ui = active_ui()) {
        static const int bits[3] = {UI_MOUSE_LEFT, UI_MOUSE_MIDDLE, UI_MOUSE_RIGHT};
        if (released)
            ui_input_mouseup(*ui, static_cast<int>(x), static_cast<int>(y), bits[button]);
        else
            ui_input_mousedown(*ui, static_cast<int>(x), static_cast<int>(y), bits[button]);
    }
}

void input_mouse_button_event(int button, int action, int mods) {
    if (action != INPUT_PRESS && action != INPUT_RELEASE)
        return;
    // Left, right and middle as the window library numbers them (0, 1, 2) become 0, 2, 1.
    int mapped;
    switch (button) {
    case 0: mapped = 0; break;
    case 1: mapped = 2; break;
    case 2: mapped = 1; break;
    default: return;
    }
    double x = 0, y = 0;
    // Without the hook the click is reported at (0, 0).
    if (input_platform.cursor_position)
        input_platform.cursor_position(&x, &y);
    mouse_button(x, y, mapped, action == INPUT_RELEASE, mods & INPUT_MOD_CONTROL);
}

void input_scroll_event(double x, double y) {
    if (hud_current->scroll)
        hud_current->scroll(y);
    // One notch of the wheel becomes 50 units with the sign turned round; the cast drops
    // fractions, so 0.01 gives 0.
    if (ui_context* ui = active_ui())
        ui_input_scroll(*ui, static_cast<int>(x * -50), static_cast<int>(y * -50));
}

void input_gamepad(const gamepad_state& now) {
    static const struct {
        int button;
        int id;
    } mapping[] = {
        {GAMEPAD_DPAD_UP, BIND_SPADE}, {GAMEPAD_DPAD_DOWN, BIND_GUN},     {GAMEPAD_DPAD_LEFT, BIND_GRENADE},
        {GAMEPAD_DPAD_RIGHT, BIND_BLOCK}, {GAMEPAD_START, BIND_QUIT},     {GAMEPAD_RIGHT_BUMPER, BIND_JUMP},
        {GAMEPAD_LEFT_THUMB, BIND_CROUCH}, {GAMEPAD_LEFT_BUMPER, BIND_SPRINT}, {GAMEPAD_X, BIND_RELOAD},
    };
    for (auto& m : mapping) {
        // Only a change since the last call produces an event, so a held button sends no repeats.
        // The key code passed on is 0, because no keyboard key is involved.
        bool was = gamepad_previous.buttons[m.button];
        bool is = now.buttons[m.button];
        if (is && !was) {
            keys(m.id, KEY_STATE_PRESSED, 0);
            if (hud_current->keyboard)
                hud_current->keyboard(m.id, INPUT_PRESS, 0, 0);
        } else if (!is && was) {
            keys(m.id, KEY_STATE_RELEASED, 0);
            if (hud_current->keyboard)
                hud_current->keyboard(m.id, INPUT_RELEASE, 0, 0);
        }
    }

    // Written on each call, so a polled pad overrides the movement keys of the keyboard.
    // Deflections up to 0.25 count as rest, which keeps a stick slightly off centre from walking
    // the player; a negative y is forward.
    key_held[BIND_FORWARD] = now.axes[GAMEPAD_LEFT_Y] < -0.25f;
    key_held[BIND_BACKWARD] = now.axes[GAMEPAD_LEFT_Y] > 0.25f;
    key_held[BIND_LEFT] = now.axes[GAMEPAD_LEFT_X] < -0.25f;
    key_held[BIND_RIGHT] = now.axes[GAMEPAD_LEFT_X] > 0.25f;

    // Full deflection moves the pointer 15 units per call, so the turning speed depends on how
    // often this is called.
    virtual_cursor[0] += 15 * now.axes[GAMEPAD_RIGHT_X];
    virtual_cursor[1] += 15 * now.axes[GAMEPAD_RIGHT_Y];
    if (hud_current->mouse_move)
        hud_current->mouse_move(virtual_cursor[0], virtual_cursor[1]);
    if (ui_context* ui = active_ui())
        ui_input_mousemove(*ui, static_cast<int>(virtual_cursor[0]), static_cast<int>(virtual_cursor[1]));

    static const struct {
        int button;
        int mouse;
    } clicks[] = {{GAMEPAD_A, 0}, {GAMEPAD_B, 2}};
    for (auto& c : clicks) {
        bool was = gamepad_previous.buttons[c.button];
        bool is = now.buttons[c.button];
        if (is != was)
            mouse_button(virtual_cursor[0], virtual_cursor[1], c.mouse, !is, 0);
    }
    // Stored last, because both loops above still compare with the old state.
    gamepad_previous = now;
}

// ---- Team and weapon selection ------------------------------------------------------

namespace {

// The join request with the local colour and the configured name (gun held, no kills).
void send_join(uint8_t team, uint8_t weapon) {
    const Player& me = local_player();
    PacketExistingPlayer join = {};
    join.player_id = static_cast<uint8_t>(local_player_id);
    join.team = team;
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    // The packet takes the three colour bytes in the opposite order to block_color.
    join.color = PacketColor{me.block_color[2], me.block_color[1], me.block_color[0]};
    // A name longer than the packet field is cut, and still terminated.
    snprintf(join.name, sizeof join.name, "%s", settings.name);
    network_send_record(PACKET_EXISTING_PLAYER, join, write_PacketExistingPlayer);
}

// ---- Tools and block colour ----------------------------------------------------------

// Shows the tool bar and makes the gun wait, as every tool change does.
void tool_changed(Player& me) {
    float now = game_now();
    // weapon_trigger fires no sooner than 0.5 s after this time.
    me.tool_ready_time = now;
    me.toolbar_time = now;
    me.toolbar_shown = 1;
}

void select_tool(int tool) {
    Player& me = local_player();
    // Choosing the tool already held changes nothing; otherwise previous_tool would become the
    // current tool and the last-tool key would have nowhere to go back to.
    if (me.tool == tool)
        return;
    local.previous_tool = me.tool;
    me.tool = static_cast<uint8_t>(tool);
    sound_play_local(SOUND_SWITCH);
    tool_changed(me);
}

// Steps through the palette from the held colour: left/right change the shade, up/down the
// hue, each wrapping within 0..7. A colour that is not in the palette becomes grey 6F6F6F.
void step_block_colour(int id) {
    Player& me = local_player();
    // Packs the bytes with element 0 lowest, the layout texture_block_color is compared in.
    uint32_t held = me.block_color[0] | me.block_color[1] << 8 | me.block_color[2] << 16;
    uint32_t next = 0x6F6F6F;
    bool found = false;
    for (int hue = 0; hue < 8 && !found; hue++)
        for (int shade = 0; shade < 8 && !found; shade++) {
            // Only the colour is stored, not its place in the palette, so the place is searched
            // for each time and the first match counts.
            if (texture_block_color(shade, hue) != held)
                continue;
            found = true;
            int s2 = shade, h2 = hue;
            // Adding 7 modulo 8 steps back by one without going negative: 0 becomes 7 and 3
            // becomes 2.
            if (id == BIND_COLOR_LEFT)
                s2 = (shade + 7) % 8;
            else if (id == BIND_COLOR_RIGHT)
                s2 = (shade + 1) % 8;
            else if (id == BIND_COLOR_UP)
                h2 = (hue + 7) % 8;
            else
                h2 = (hue + 1) % 8;
            next = texture_block_color(s2, h2);
        }
    me.block_color[0] = next & 0xFF;
    me.block_color[1] = next >> 8 & 0xFF;
    me.block_color[2] = next >> 16 & 0xFF;
    PacketSetColor packet{static_cast<uint8_t>(local_player_id),
                          PacketColor{me.block_color[2], me.block_color[1], me.block_color[0]}};
    network_send_record(PACKET_SET_COLOR, packet, write_PacketSetColor);
}

// The scroll wheel's next tool: down walks spade, block, gun, grenade skipping what is out
// of stock; up walks back. Ammunition counts the magazine and the reserve.
int scroll_tool(int tool, double y) {
    bool blocks = local.blocks > 0, ammo = local.ammo + local.ammo_reserve > 0, grenades = local.grenades > 0;
    if (y < 0) {
        switch (tool) {
        // Takes the first tool in the walk that is in stock: without blocks and ammunition but
        // with a grenade, the spade leads straight to the grenade. With nothing in stock the spade
        // stays.
        case TOOL_SPADE: return blocks ? TOOL_BLOCK : ammo ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK: return ammo ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN: return grenades ? TOOL_GRENADE : TOOL_SPADE;
        default: return TOOL_SPADE;
        }
    }
    switch (tool) {
    case TOOL_SPADE: return grenades ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK: return TOOL_SPADE;
    case TOOL_GUN: return blocks ? TOOL_BLOCK : TOOL_SPADE;
    default: return ammo ? TOOL_GUN : TOOL_BLOCK;
    }
}

// `choice` 0..2 is menu key 1..3: teams 0, 1 or spectator; rifle, SMG or shotgun. Joined
// players send a team or weapon change; before joining, a team opens the weapon menu and
// the weapon (or the spectator team) sends the join request.
void selection_choose(int choice) {
    if (choice < 0 || choice > 2)
        return;
    const uint8_t id = static_cast<uint8_t>(local_player_id);
    if (input.selection_menu == 1) {
        const uint8_t team = choice == 2 ? TEAM_SPECTATOR : static_cast<uint8_t>(choice);
        // A joined player's choice is only a request here: nothing local changes except that the
        // menu closes.
        if (network_logged_in) {
            network_send_record(PACKET_CHANGE_TEAM, PacketChangeTeam{id, team}, write_PacketChangeTeam);
            input.selection_menu = 0;
        } else if (team == TEAM_SPECTATOR) {
            send_join(team, 0);
            input.selection_menu = 0;
        } else {
            // Nothing is sent yet. The team waits in `input` until the weapon is picked, and both
            // then go out in one join request.
            input.selected_team = team;
            input.selection_menu = 2;
        }
    } else if (input.selection_menu == 2) {
        const uint8_t weapon = static_cast<uint8_t>(choice);
        if (network_logged_in)
            network_send_record(PACKET_CHANGE_WEAPON, PacketChangeWeapon{id, weapon}, write_PacketChangeWeapon);
        else
            send_join(static_cast<uint8_t>(input.selected_team), weapon);
        input.selection_menu = 0;
    }
}

}  // namespace

// Run by hud_change through the init slot of hud_game, so play begins without chat or quit prompt
// left from before.
void input_game_init() {
    input.chat_mode = 0;
    input.quit_prompt = 0;
    if (!cursor_captured())
        set_cursor_captured(true);
}

// The order of the tests matters. Open chat takes all keys; then come the keys that also work with
// a selection menu open, such as volume and chat; then the menu itself, which holds back the rest;
// and last the tools and the keys that open menus. Outside chat, actions happen on release.
void input_game_keyboard(int id, int action, int ctrl, int key) {
    if (input.chat_mode) {
        game_keyboard_chatting(id, action, ctrl);
        return;
    }
    if (action == INPUT_PRESS)
        input.menu_key = -1;
    if (action != INPUT_RELEASE)
        return;
    // A key with several bindings arrives here once for each id on the same release. When one id
    // has been used by the selection menu, the others are dropped: with choice 1 and the spade on
    // one key, choosing a team does not also take out the spade. The next press clears the mark.
    // Key 0, as the gamepad sends, is exempt.
    if (key != 0 && key == input.menu_key)
        return;

    if (!network_connected) {
        if (id >= BIND_CAMERA_0 && id <= BIND_CAMERA_3) {
            // Ids 24 to 27 become camera modes 0 to 3.
            camera.mode = id - BIND_CAMERA_0;
            return;
        }
        if (id == BIND_SNEAK) {
            log_debug("%f,%f,%f,%f,%f", camera.x, camera.y, camera.z, camera.rot_x, camera.rot_y);
            Player& me = local_player();
            // Without a connection there is no server to place the player, so this puts both
            // position and eye at (256, 63, 256).
            me.pos[0] = me.eye[0] = 256;
            me.pos[1] = me.eye[1] = 63;
            me.pos[2] = me.eye[2] = 256;
        }
        if (id == BIND_CROUCH)
            local_player().alive = !local_player().alive;
    }

    Player& me = local_player();
    switch (id) {
    case BIND_LAST_TOOL: {
        // The two tools change places, so a second press goes back to the first.
        int previous = local.previous_tool;
        local.previous_tool = me.tool;
        me.tool = static_cast<uint8_t>(previous);
        tool_changed(me);
        return;
    }
    case BIND_VOLUME_UP:
        change_volume(1);
        return;
    case BIND_VOLUME_DOWN:
        change_volume(-1);
        return;
    case BIND_COMMAND:
        input.chat_mode = 1;
        // The command key opens the same chat as the chat key, with the slash already typed.
        snprintf(input.chat_input, sizeof input.chat_input, "/");
        return;
    case BIND_CHAT:
        input.chat_mode = 1;
        input.chat_input[0] = 0;
        return;
    case BIND_NO:
        if (input.quit_prompt) {
            input.quit_prompt = 0;
            if (!cursor_captured())
                set_cursor_captured(true);
        }
        return;
    case BIND_YES:
        // The same key confirms quitting while the prompt is up and otherwise opens chat in mode
        // 2. Changing to the server list runs session_leave as that screen's init, which leaves
        // the game.
        if (input.quit_prompt) {
            hud_change(&hud_serverlist);
        } else {
            input.chat_mode = 2;
            input.chat_input[0] = 0;
        }
        return;
    default:
        break;
    }

    if (id >= BIND_COLOR_UP && id <= BIND_COLOR_RIGHT && camera.mode == CAMERA_FIRST_PERSON && me.tool == TOOL_BLOCK)
        step_block_colour(id);
    if (id == BIND_SNEAK && (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_ORBIT))
        camera.follow = !camera.follow;

    if (input.selection_menu) {
        if (id >= BIND_CHOICE_1 && id <= BIND_CHOICE_3) {
            selection_choose(id - BIND_CHOICE_1);
            // Marks the key as used, so its other bindings do nothing on this same release.
            input.menu_key = key;
            return;
        }
        if (id == BIND_QUIT || (input.selection_menu == 1 && id == BIND_CHANGE_TEAM) ||
            (input.selection_menu == 2 && id == BIND_CHANGE_WEAPON)) {
            // Before joining there is nothing to go back to: Escape asks to quit instead.
            if (!(network_connected && !network_logged_in && id == BIND_QUIT)) {
                input.selection_menu = 0;
                input.menu_key = key;
                return;
            }
        } else {
            // Other keys stop here while a menu is open, so tools cannot be changed behind it.
            return;
        }
    }

    // Ids 18 to 21 become tools 0 to 3, so the tool constants must keep the order of the bindings.
    if (camera.mode == CAMERA_FIRST_PERSON && id >= BIND_SPADE && id <= BIND_GRENADE)
        select_tool(id - BIND_SPADE);

    switch (id) {
    case BIND_CHANGE_TEAM:
        input.selection_menu = 1;
        break;
    case BIND_CHANGE_WEAPON:
        input.selection_menu = 2;
        break;
    case BIND_QUIT:
        input.quit_prompt = !input.quit_prompt;
        // The cursor is free while the prompt is up and captured again when it closes.
        set_cursor_captured(!input.quit_prompt);
        break;
    default:
        break;
    }
}

void input_game_mouse_move(double x, double y) {
    // The position is followed even though the view stands still; otherwise the first move after
    // the prompt closes would turn the view by the whole distance covered meanwhile.
    if (input.quit_prompt) {
        input.previous_x = x;
        input.previous_y = y;
        return;
    }
    float dx = static_cast<float>(x - input.previous_x);
    float dy = static_cast<float>(y - input.previous_y);
    input.previous_x = x;
    input.previous_y = y;
    const Player& me = local_player();
    // Aiming the gun halves the turning speed.
    float factor = camera.mode == CAMERA_FIRST_PERSON && me.tool == TOOL_GUN && (me.fire_input & FIRE_SECONDARY) ? 0.5f : 1.0f;
    if (settings.inverty)
        dy = -dy;
    // At sensitivity 5 one unit of movement turns the view by 0.002 radians, so 100 units give
    // 0.2, or 0.1 while aiming. The clamp afterwards brings both angles back into range.
    camera.rot_x -= factor * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera.rot_y += factor * dy * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
}

void input_game_scroll(double y) {
    if (camera.mode != CAMERA_FIRST_PERSON || y == 0)
        return;
    Player& me = local_player();
    // Remembered only on the first notch, while the tool bar is hidden. Later notches keep it, so
    // the last-tool key returns to the tool held before scrolling and not to one passed on the
    // way.
    if (!me.toolbar_shown)
        local.previous_tool = me.tool;
    me.tool = static_cast<uint8_t>(scroll_tool(me.tool, y));
    // The sound plays even when the tool stayed the same.
    sound_play_local(SOUND_SWITCH);
    tool_changed(me);
}

void input_game_mouse_button(double, double, int button, int released, int) {
    if (released || input.quit_prompt)
        return;
    // In play this handler serves only the two watching modes: a press of the left button goes to
    // the previous target, the right to the next and the middle to the nearest.
    if (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_ORBIT)
        return;
    switch (button) {
    case 0: camera_previous_target(); break;
    case 2: camera_next_target(); break;
    case 1: camera_nearest_target(); break;
    default: break;
    }
}
