/*
 * Turns keyboard, mouse and scroll events on the game screen into chat, tool, camera and menu
 * actions. The handlers are installed as callbacks and share the input state: an open chat takes
 * every key first, then come the keys for being offline, the general bindings, an open selection
 * menu, and last the tool and menu keys. The selection menus send join or change requests to the
 * server and do not alter the player here. Tool changes share one path that ends a drag and
 * restarts the gun's wait.
 */
#include "game/controls.h"

#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/log.h"
#include "base/platform.h"
#include "game/camera.h"
#include "game/chat.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/reconnect.h"
#include "game/tools.h"
#include "game/weapon.h"
#include "media/sound.h"
#include "media/texture.h"
#include "game/network.h"
#include "net/packets.h"
#include "game/screen.h"
#include "world/coords.h"

// Completion goes through this pointer so that it can be replaced; null turns it off.
const char* (*controls_chat_complete)(const char* word) = chat_complete;

namespace {

void chat_append(const char* text) {
    size_t used = strlen(input.chat_input);
    size_t n = strlen(text);
    // Text that does not fit is cut so that one byte stays free for the terminator. This relies on
    // the input already being terminated within its size.
    if (n > CHAT_INPUT_SIZE - 1 - used)
        n = CHAT_INPUT_SIZE - 1 - used;
    memcpy(input.chat_input + used, text, n);
    input.chat_input[used + n] = 0;
}

void chat_complete_word() {
    if (!controls_chat_complete || !input.chat_input[0])
        return;
    // Only the part after the last space is replaced: "hi /me" becomes "hi /medkit". Without a
    // space the whole input is the word.
    char* last_space = strrchr(input.chat_input, ' ');
    char* word = last_space ? last_space + 1 : input.chat_input;
    const char* candidate = controls_chat_complete(word);
    if (!candidate)
        return;
    if (strlen(candidate) + strlen(input.chat_input) > CHAT_INPUT_SIZE - 1)
        return;
    // The room check above covers the whole input, so the candidate always fits.
    snprintf(word, CHAT_INPUT_SIZE - (word - input.chat_input), "%s", candidate);
}

void change_volume(int delta) {
    int volume = settings.volume;
    // Bounds the value before stepping, which keeps the result within 0..10: up from 10 gives 9 +
    // 1 = 10, down from 0 gives 1 - 1 = 0.
    volume = delta > 0 ? (volume < 9 ? volume : 9) + 1 : (volume > 1 ? volume : 1) - 1;
    settings.volume = volume;
    sound_set_volume(volume);
    message_log_addf(MESSAGE_AREA_CHAT, COLOR_WHITE, "Volume: %i", volume);
}

void game_keyboard_chatting(int id, int action, int ctrl) {
    if (id == BINDING_SCORE && action == INPUT_RELEASE) {
        chat_complete_word();
        return;
    }
    if (action == INPUT_PRESS)
        return;
    if (id == BINDING_PASTE && ctrl) {
        chat_append(platform_clipboard());
        return;
    }
    switch (id) {
    case BINDING_QUIT: input.chat_mode = 0; break;
    case BINDING_ENTER:
        // Chat mode 1 is sent as type 0 and mode 2 as type 1. An empty line or a missing
        // connection sends nothing, yet the chat still closes.
        if (input.chat_input[0] && connection.connected)
            network_send_chat(input.chat_mode == 1 ? 0 : 1, input.chat_input);
        input.chat_mode = 0;
        break;
    case BINDING_BACKSPACE: {
        size_t n = strlen(input.chat_input);
        if (n)
            input.chat_input[n - 1] = 0;
        break;
    }
    default: break;
    }
}

// ---- Team and weapon selection ------------------------------------------------------

// The join request with the local colour and the configured name (gun held, no kills).
void send_join(uint8_t team, uint8_t weapon) {
    const Player& me = local_player();
    PacketExistingPlayer join = {};
    join.player_id = static_cast<uint8_t>(match.local_player_id);
    join.team = team;
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    // The packet colour takes the components in the opposite order to block_color, whose first
    // entry is the lowest byte of a palette colour.
    join.color = PacketColor{me.block_color[2], me.block_color[1], me.block_color[0]};
    snprintf(join.name, sizeof join.name, "%s", settings.name);
    network_send_record(PACKET_EXISTING_PLAYER, join, write_PacketExistingPlayer);
}

// ---- Tools and block colour ----------------------------------------------------------

// Shows the tool bar and makes the gun wait, as every tool change does.
void tool_changed(Player& me) {
    // The drag is ended first, since it belongs to the tool being put away.
    tools_end_drag();
    double now = game_now();
    me.tool_ready_time = now;
    me.toolbar_time = now;
    me.toolbar_shown = 1;
}

void select_tool(int tool) {
    Player& me = local_player();
    // Choosing the held tool again must do nothing, or the previous tool would become the current
    // one and the last-tool key would have nothing to switch back to.
    if (me.tool == tool)
        return;
    match.local.previous_tool = me.tool;
    me.tool = static_cast<uint8_t>(tool);
    sound_play_local(SOUND_SWITCH);
    tool_changed(me);
}

// Steps through the palette from the held colour: left/right change the shade, up/down the
// hue, each wrapping within 0..7. A colour that is not in the palette becomes grey 6F6F6F.
void step_block_colour(int id) {
    Player& me = local_player();
    // Packed with entry 0 in the lowest byte, so that it can be compared directly with the palette
    // values.
    uint32_t held = me.block_color[0] | me.block_color[1] << 8 | me.block_color[2] << 16;
    uint32_t next = 0x6F6F6F;
    bool found = false;
    for (int hue = 0; hue < 8 && !found; hue++)
        for (int shade = 0; shade < 8 && !found; shade++) {
            if (texture_block_color(shade, hue) != held)
                continue;
            found = true;
            int s2 = shade, h2 = hue;
            if (id == BINDING_COLOR_LEFT)
                s2 = (shade + 7) % 8;
            else if (id == BINDING_COLOR_RIGHT)
                s2 = (shade + 1) % 8;
            else if (id == BINDING_COLOR_UP)
                h2 = (hue + 7) % 8;
            else
                h2 = (hue + 1) % 8;
            next = texture_block_color(s2, h2);
        }
    me.block_color[0] = next & 0xFF;
    me.block_color[1] = next >> 8 & 0xFF;
    me.block_color[2] = next >> 16 & 0xFF;
    tools_send_colour();
}

// The scroll wheel's next tool: down walks spade, block, gun, grenade skipping what is out
// of stock; up walks back. Ammunition counts the magazine and the reserve.
int scroll_tool(int tool, double y) {
    bool blocks = match.local.blocks > 0, ammo = match.local.ammo + match.local.ammo_reserve > 0, grenades = match.local.grenades > 0;
    if (y < 0) {
        switch (tool) {
        // Takes the first tool in stock: with no blocks and an empty magazine but some reserve,
        // the spade is followed by the gun. With nothing in stock the spade stays.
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

// `choice` 0..2 is menu key 1..3: teams 0, 1 or spectator; a row of the weapon table. Joined
// players send a team or weapon change; before joining, a team opens the weapon menu and
// the weapon (or the spectator team) sends the join request.
void selection_choose(int choice) {
    // The range depends on which menu is open, so a key beyond the end of the weapon table is
    // ignored.
    const int choices = input.selection_menu == 2 ? WEAPON_COUNT : 3;
    if (choice < 0 || choice >= choices)
        return;
    const uint8_t id = static_cast<uint8_t>(match.local_player_id);
    if (input.selection_menu == 1) {
        // The third choice is mapped by name, because the spectator team's value need not be 2.
        const uint8_t team = choice == 2 ? TEAM_SPECTATOR : static_cast<uint8_t>(choice);
        if (connection.logged_in) {
            network_send_record(PACKET_CHANGE_TEAM, PacketChangeTeam{id, team}, write_PacketChangeTeam);
            input.selection_menu = 0;
        } else if (team == TEAM_SPECTATOR) {
            send_join(team, 0);
            input.selection_menu = 0;
        } else {
            // The team is only remembered here; the join request needs the weapon too and goes out
            // once that is chosen.
            input.selected_team = team;
            input.selection_menu = 2;
        }
    } else if (input.selection_menu == 2) {
        const uint8_t weapon = static_cast<uint8_t>(choice);
        if (connection.logged_in)
            network_send_record(PACKET_CHANGE_WEAPON, PacketChangeWeapon{id, weapon}, write_PacketChangeWeapon);
        else
            send_join(static_cast<uint8_t>(input.selected_team), weapon);
        input.selection_menu = 0;
    }
}

}  // namespace

void controls_capture_cursor() {
    if (!platform_cursor_captured())
        platform_set_cursor_captured(true);
    // Mouse look works on differences from the stored position. Taking it afresh after the capture
    // keeps the next movement from including a jump made while the cursor was free.
    input_pointer_position(&input.previous_x, &input.previous_y);
}

void controls_send_join(uint8_t team, uint8_t weapon) {
    send_join(team, weapon);
}

void controls_game_init() {
    input.chat_mode = 0;
    input.quit_prompt = 0;
    controls_capture_cursor();
}

// Outside chat, actions run on INPUT_RELEASE events and INPUT_PRESS only resets the remembered
// menu key. The order of the checks decides who gets a key, so a new binding must go before or
// after the menu block depending on whether it should work while a menu is open.
void controls_game_keyboard(int id, int action, int ctrl, int key) {
    if (input.chat_mode) {
        game_keyboard_chatting(id, action, ctrl);
        return;
    }
    if (action == INPUT_PRESS)
        input.menu_key = -1;
    if (action != INPUT_RELEASE)
        return;
    // A key that has just worked a menu is dropped until an INPUT_PRESS event clears it. Otherwise
    // choosing a team, which opens the weapon menu, could be followed by a repeated event of the
    // same key choosing a weapon as well.
    if (key != 0 && key == input.menu_key)
        return;
    if (id == BINDING_QUIT && reconnect_escape())
        return;

    if (!connection.connected) {
        if (id >= BINDING_CAMERA_0 && id <= BINDING_CAMERA_3) {
            // Relies on the four camera bindings being consecutive and in the order of camera
            // modes 0 to 3. The death flight cannot be chosen this way.
            camera.mode = id - BINDING_CAMERA_0;
            return;
        }
        if (id == BINDING_SNEAK) {
            log_debug("%f,%f,%f,%f,%f", camera.x, camera.y, camera.z, camera.rot_x, camera.rot_y);
            Player& me = local_player();
            me.pos[0] = me.eye[0] = 256;
            me.pos[1] = me.eye[1] = coords_top;
            me.pos[2] = me.eye[2] = 256;
        }
        if (id == BINDING_CROUCH)
            local_player().alive = !local_player().alive;
    }

    Player& me = local_player();
    switch (id) {
    case BINDING_LAST_TOOL: {
        // Swaps the two tools, so pressing the key twice returns to the first one.
        int previous = match.local.previous_tool;
        match.local.previous_tool = me.tool;
        me.tool = static_cast<uint8_t>(previous);
        tool_changed(me);
        return;
    }
    case BINDING_VOLUME_UP: change_volume(1); return;
    case BINDING_VOLUME_DOWN: change_volume(-1); return;
    case BINDING_COMMAND:
        input.chat_mode = 1;
        snprintf(input.chat_input, sizeof input.chat_input, "/");
        return;
    case BINDING_CHAT:
        input.chat_mode = 1;
        input.chat_input[0] = 0;
        return;
    case BINDING_NO:
        if (input.quit_prompt) {
            input.quit_prompt = 0;
            controls_capture_cursor();
        }
        return;
    case BINDING_YES:
        // The same key confirms quitting while the prompt is shown and otherwise opens chat mode 2
        // with an empty line.
        if (input.quit_prompt) {
            hud_change(screens.leave_target);
        } else {
            input.chat_mode = 2;
            input.chat_input[0] = 0;
        }
        return;
    default: break;
    }

    if (id >= BINDING_COLOR_UP && id <= BINDING_COLOR_RIGHT && camera.mode == CAMERA_FIRST_PERSON &&
        me.tool == TOOL_BLOCK)
        step_block_colour(id);
    if (id == BINDING_RELOAD && camera.mode == CAMERA_FIRST_PERSON && me.tool == TOOL_GUN)
        weapon_reload();
    if (id == BINDING_SNEAK && (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_ORBIT))
        camera.follow = !camera.follow;

    // While a menu is open, keys that neither choose nor close stop here, so the number keys
    // cannot also change the tool.
    if (input.selection_menu) {
        if (id >= BINDING_CHOICE_1 && id <= BINDING_CHOICE_3) {
            selection_choose(id - BINDING_CHOICE_1);
            input.menu_key = key;
            return;
        }
        if (id == BINDING_QUIT || (input.selection_menu == 1 && id == BINDING_CHANGE_TEAM) ||
            (input.selection_menu == 2 && id == BINDING_CHANGE_WEAPON)) {
            // Before joining there is nothing to go back to: Escape asks to quit instead.
            if (!(connection.connected && !connection.logged_in && id == BINDING_QUIT)) {
                input.selection_menu = 0;
                input.menu_key = key;
                return;
            }
        } else {
            return;
        }
    }

    // The binding's offset is used as the tool number, so the bindings from spade to grenade must
    // stay in the order of the tool values.
    if (camera.mode == CAMERA_FIRST_PERSON && id >= BINDING_SPADE && id <= BINDING_GRENADE)
        select_tool(id - BINDING_SPADE);

    switch (id) {
    case BINDING_CHANGE_TEAM: input.selection_menu = 1; break;
    case BINDING_CHANGE_WEAPON: input.selection_menu = 2; break;
    case BINDING_QUIT:
        input.quit_prompt = !input.quit_prompt;
        // The cursor is freed while the prompt is shown and captured again when it closes.
        if (input.quit_prompt)
            platform_set_cursor_captured(false);
        else
            controls_capture_cursor();
        break;
    case BINDING_PICK_COLOR:
        if (me.tool == TOOL_BLOCK)
            tools_pick_colour();
        break;
    default: break;
    }
}

void controls_game_mouse_move(double x, double y) {
    // The position is still tracked behind the prompt, so the view does not turn by the whole
    // distance afterwards.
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
    float factor =
        camera.mode == CAMERA_FIRST_PERSON && me.tool == TOOL_GUN && (me.fire_input & FIRE_SECONDARY) ? 0.5f : 1.0f;
    if (settings.inverty)
        dy = -dy;
    float before_x = camera.rot_x, before_y = camera.rot_y;
    // A sensitivity of 5 gives 0.002 radians per unit of movement, so 100 units turn the view by
    // 0.2. The horizontal angle grows to the left, hence the minus; the vertical one grows
    // downwards from straight up.
    camera.rot_x -= factor * dx * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera.rot_y += factor * dy * settings.mouse_sensitivity / 5.0f * 0.002f;
    camera_clamp_angles();
    if (log_get_level() <= LOG_DEBUG)
        log_debug("Mouse look by %.1f,%.1f: view %.5f,%.5f -> %.5f,%.5f", dx, dy, before_x, before_y, camera.rot_x,
                  camera.rot_y);
}

void controls_game_scroll(double y) {
    if (camera.mode != CAMERA_FIRST_PERSON || y == 0)
        return;
    Player& me = local_player();
    // Only the first step of a scroll records the previous tool. Going from spade through block to
    // gun while the bar is shown therefore lets the last-tool key return to the spade.
    if (!me.toolbar_shown)
        match.local.previous_tool = me.tool;
    me.tool = static_cast<uint8_t>(scroll_tool(me.tool, y));
    // The sound plays even when the tool stayed the same.
    sound_play_local(SOUND_SWITCH);
    tool_changed(me);
}

void controls_game_mouse_button(double, double, int button, int released, int) {
    // A release always reaches the tools, so no button stays held behind the quit prompt.
    if (released || !input.quit_prompt)
        tools_mouse_button(button, !released);
    if (released || input.quit_prompt)
        return;
    // The remaining presses choose whom to watch, which has a meaning only in the two spectator
    // modes.
    if (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_ORBIT)
        return;
    switch (button) {
    case 0: camera_previous_target(); break;
    case 2: camera_next_target(); break;
    case 1: camera_nearest_target(); break;
    default: break;
    }
}

// Connects the handlers above to the game screen; the other fields of the screen are left as they
// are.
void controls_install_screen() {
    screens.game.init = controls_game_init;
    screens.game.keyboard = controls_game_keyboard;
    screens.game.mouse_move = controls_game_mouse_move;
    screens.game.mouse_button = controls_game_mouse_button;
    screens.game.scroll = controls_game_scroll;
}
