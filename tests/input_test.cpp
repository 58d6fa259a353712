/*
 * Feeds made-up key, character, mouse and gamepad events into the game's input code and checks
 * what comes out in global state: held bindings, chat text, camera, tools, menus and saved images.
 * The platform is replaced by callbacks over a few file-level variables, so a test can set the
 * cursor or clipboard and see whether the cursor was captured. Events travel either to the game's
 * own screen or to a stand-alone menu screen whose keyboard callback logs its calls. Because all
 * of this state is global, the fixture puts it back before a test body runs, and a test picks its
 * screen before sending events.
 */
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "base/config.h"
#include "base/keycodes.h"
#include "base/platform.h"
#include "game/camera.h"
#include "game/chat.h"
#include "game/controls.h"
#include "game/game.h"
#include "game/input.h"
#include "game/match.h"
#include "game/player.h"
#include "game/screenshot.h"
#include "test_util.h"
#include "ui/hud.h"
#include "media/ui.h"
#include "world/world.h"

namespace {

// One call of the screen's keyboard callback, with fields in argument order. The defaulted
// comparison lets a test check a whole call with one EXPECT_EQ.
struct recorded_key {
    int id, action, ctrl, key;
    bool operator==(const recorded_key&) const = default;
};

// Calls in arrival order. Tests index into it and check its size, so a leftover entry from an
// earlier test would shift everything.
std::vector<recorded_key> screen_keys;
// Written and read by the fake backend, so the input code sees its own capture requests take
// effect.
bool captured = true;
int fullscreen_toggles = 0;
// Where the platform's cursor is; the window library starts a captured cursor wherever the
// pointer was, not at (0, 0).
double cursor_x = 0, cursor_y = 0;
// Read when a paste asks for it, so a test may change it after SetUp. A null pointer plays a
// clipboard that holds no text.
const char* clipboard_text = "pasted text";

void record_key(int id, int action, int ctrl, int key) {
    screen_keys.push_back({id, action, ctrl, key});
}

// A screen that is not the game, used to see what a menu receives. It starts with no mouse
// callback; tests that care about clicks install one.
hud menu_screen = {};
ui_context menu_ui;

struct InputTest : ::testing::Test {
    void SetUp() override {
        config_reset_for_tests();
        hud_install();
        input_reset();
        camera = camera_state{};
        match = {};
        screen_keys.clear();
        captured = true;
        fullscreen_toggles = 0;
        cursor_x = cursor_y = 0;
        clipboard_text = "pasted text";
        platform_backend backend;
        backend.clipboard = [] { return clipboard_text; };
        backend.set_cursor_captured = [](bool c) { captured = c; };
        backend.cursor_captured = [] { return captured; };
        backend.cursor_position = [](double* x, double* y) {
            *x = cursor_x;
            *y = cursor_y;
        };
        backend.toggle_fullscreen = [] { fullscreen_toggles++; };
        platform_set_backend(backend);
        // Wiping the screen also drops a mouse_button callback left by an earlier test, which may
        // write through a pointer to that test's finished local vector.
        menu_screen = {};
        menu_screen.keyboard = record_key;
        menu_screen.ctx = &menu_ui;
        ui_init(menu_ui, nullptr, nullptr);
        // Set directly rather than through hud_change, which would also clear toggles and deal
        // with the cursor.
        screens.current = &screens.game;
    }
    // Replaces the fakes with an empty backend, so nothing outside this fixture keeps calling into
    // its variables.
    void TearDown() override { platform_set_backend({}); }
    void press(int key, int mods = 0) { input_key_event(key, INPUT_PRESS, mods); }
    void release(int key, int mods = 0) { input_key_event(key, INPUT_RELEASE, mods); }
    // Some actions fire on the press (the map toggle) and others on the release (opening chat). A
    // tap covers both edges, so use press or release alone where the edge itself matters.
    void tap(int key, int mods = 0) {
        press(key, mods);
        release(key, mods);
    }
};

}  // namespace

// One physical key drives two binding ids, 7 and 42, so a press and a release give the screen four
// calls: two presses, then two releases.
TEST_F(InputTest, ShiftHoldsSprintAndTheUiShiftBit) {
    screens.current = &menu_screen;
    press(GH_KEY_LEFT_SHIFT);
    EXPECT_EQ(config.key_held[7], 1);
    EXPECT_EQ(config.key_held[42], 1);
    EXPECT_TRUE(menu_ui.key_down & UI_KEY_SHIFT);
    EXPECT_TRUE(menu_ui.key_pressed & UI_KEY_SHIFT);
    release(GH_KEY_LEFT_SHIFT);
    EXPECT_EQ(config.key_held[7], 0);
    EXPECT_EQ(config.key_held[42], 0);
    EXPECT_FALSE(menu_ui.key_down & UI_KEY_SHIFT);
    // The screen saw both ids, in table order, with the window library's action.
    ASSERT_EQ(screen_keys.size(), 4u);
    EXPECT_EQ(screen_keys[0].action, INPUT_PRESS);
    EXPECT_EQ(screen_keys[2].action, INPUT_RELEASE);
    // Sorted so that the check does not depend on which of the two ids is reported first.
    std::vector<int> ids = {screen_keys[0].id, screen_keys[1].id};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{7, 42}));
}

// Without Ctrl the key just holds its two bindings, 5 and 35, and the text box stays empty. Menus
// paste on the press, unlike chat, which pastes on the release.
TEST_F(InputTest, CtrlVPastesIntoAMenuTextBoxOnlyWithCtrl) {
    screens.current = &menu_screen;
    press(GH_KEY_V);
    EXPECT_STREQ(menu_ui.input_text, "");
    EXPECT_EQ(config.key_held[5], 1);
    EXPECT_EQ(config.key_held[35], 1);
    release(GH_KEY_V);
    press(GH_KEY_V, INPUT_MOD_CONTROL);
    EXPECT_STREQ(menu_ui.input_text, "pasted text");
    // A paste is cut to what fits in the 32-byte input.
    clipboard_text = "0123456789012345678901234567890123456789";
    // A fresh context, so that the first paste cannot mix with the second one.
    ui_init(menu_ui, nullptr, nullptr);
    press(GH_KEY_V, INPUT_MOD_CONTROL);
    // The clipboard holds 40 characters; 31 of them fit beside the terminating zero.
    EXPECT_EQ(std::string(menu_ui.input_text), "0123456789012345678901234567890");
}

// Binding 32 is a toggle: a press flips it and the release leaves it alone, so it stays 1 after a
// whole tap.
TEST_F(InputTest, MapViewTogglesOnPressButNotWhileChatting) {
    tap(GH_KEY_M);
    EXPECT_EQ(config.key_held[32], 1);
    tap(GH_KEY_M);
    EXPECT_EQ(config.key_held[32], 0);
    input.chat_mode = 1;
    tap(GH_KEY_M);
    EXPECT_EQ(config.key_held[32], 0);
}

// W gets no release here, so its binding must survive the change of screen; a key that is still
// down would otherwise stop counting as held. The map toggle has no finger on it and is cleared.
TEST_F(InputTest, ScreenChangesClearTogglesOnly) {
    tap(GH_KEY_M);
    press(GH_KEY_W);
    ASSERT_EQ(config.key_held[32], 1);
    hud_change(&menu_screen);
    EXPECT_EQ(config.key_held[32], 0);
    EXPECT_EQ(config.key_held[1], 1);
}

TEST_F(InputTest, ChatOpensOnReleaseSoTheTypedTDoesNotAppear) {
    press(GH_KEY_T);
    // The character event comes between press and release, while chat_mode is still 0, and is
    // dropped. If the press opened the chat, the line would begin with a stray "t".
    input_char_event('t');
    EXPECT_EQ(input.chat_mode, 0);
    release(GH_KEY_T);
    EXPECT_EQ(input.chat_mode, 1);
    EXPECT_STREQ(input.chat_input, "");
    for (char c : std::string("hey"))
        input_char_event(static_cast<unsigned char>(c));
    EXPECT_STREQ(input.chat_input, "hey");
    // Holding backspace erases one character per repeat; the press itself does nothing.
    press(GH_KEY_BACKSPACE);
    EXPECT_STREQ(input.chat_input, "hey");
    input_key_event(GH_KEY_BACKSPACE, INPUT_REPEAT, 0);
    EXPECT_STREQ(input.chat_input, "he");
    input_key_event(GH_KEY_BACKSPACE, INPUT_REPEAT, 0);
    EXPECT_STREQ(input.chat_input, "h");
    // Escape also acts on its release. With the chat open it closes the chat; with it closed the
    // same key brings up the quit prompt, as YOpensTeamChatOrConfirmsQuit shows.
    release(GH_KEY_ESCAPE);
    EXPECT_EQ(input.chat_mode, 0);
}

// Slash opens the chat with the slash already typed. Of the 200 characters sent after it 126 are
// kept, which makes 127 and leaves one byte for the terminating zero.
TEST_F(InputTest, ChatInputKeepsWithin128Bytes) {
    release(GH_KEY_SLASH);
    EXPECT_EQ(input.chat_mode, 1);
    EXPECT_STREQ(input.chat_input, "/");
    for (int i = 0; i < 200; i++)
        input_char_event('a');
    EXPECT_EQ(strlen(input.chat_input), 127u);
    // The line is already full, so none of the 11 characters on the clipboard may be added.
    input_key_event(GH_KEY_V, INPUT_RELEASE, INPUT_MOD_CONTROL);
    EXPECT_EQ(strlen(input.chat_input), 127u);
}

TEST_F(InputTest, TabCompletesTheLastWord) {
    // The hook is handed the word after the last space, "Gr", not the whole line. Its result
    // replaces that word and leaves "hi " in place; a null result means there is no match.
    controls_chat_complete = [](const char* word) -> const char* {
        return std::string(word) == "Gr" ? "Gravel" : nullptr;
    };
    release(GH_KEY_T);
    for (char c : std::string("hi Gr"))
        input_char_event(static_cast<unsigned char>(c));
    tap(GH_KEY_TAB);
    EXPECT_STREQ(input.chat_input, "hi Gravel");
    // SetUp does not restore this hook, so the test must. The checks above are EXPECT and not
    // ASSERT so that a failure still reaches this line.
    controls_chat_complete = chat_complete;
}

TEST_F(InputTest, YOpensTeamChatOrConfirmsQuit) {
    release(GH_KEY_Y);
    EXPECT_EQ(input.chat_mode, 2);
    release(GH_KEY_ESCAPE);
    EXPECT_EQ(input.chat_mode, 0);

    // With no chat open, Escape raises the quit prompt and frees the cursor. N withdraws the
    // prompt and captures the cursor again.
    release(GH_KEY_ESCAPE);
    EXPECT_EQ(input.quit_prompt, 1);
    EXPECT_FALSE(captured);
    release(GH_KEY_N);
    EXPECT_EQ(input.quit_prompt, 0);
    EXPECT_TRUE(captured);
    release(GH_KEY_ESCAPE);
    // The prompt is confirmed with Z in this step, and the current screen becomes the server list.
    release(GH_KEY_Z);
    EXPECT_EQ(screens.current, &hud_menus.serverlist);
    EXPECT_FALSE(captured) << "the menus get a free cursor";
}

// A key code without a binding is still passed on: the id is 0 and the raw code in the last field
// tells the screen which key it was.
TEST_F(InputTest, UnboundKeysReachTheScreenWithIdZero) {
    screens.current = &menu_screen;
    press(GH_KEY_F11 + 100);
    ASSERT_EQ(screen_keys.size(), 1u);
    EXPECT_EQ(screen_keys[0], (recorded_key{0, INPUT_PRESS, 0, GH_KEY_F11 + 100}));
}

TEST_F(InputTest, GlobalActionsOnEveryScreen) {
    temp_dir dir(true);
    std::filesystem::create_directory("vxl");
    world_init();
    // A menu is current, not the game, to show that fullscreen and map saving do not depend on the
    // game screen.
    screens.current = &menu_screen;
    press(GH_KEY_F11);
    EXPECT_EQ(fullscreen_toggles, 1);
    // Two saves within one second: the second gets a name of its own.
    tap(GH_KEY_F9);
    // Copied into a string because the next save writes its message into the same slot of the log.
    std::string first = match.message_log[0].text[1];
    tap(GH_KEY_F9);
    std::string second = match.message_log[0].text[1];
    EXPECT_TRUE(test_matches(first, "Saved map as vxl/#*.vxl")) << first;
    EXPECT_TRUE(test_matches(second, "Saved map as vxl/#*.vxl")) << second;
    EXPECT_NE(first, second);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator("vxl")) {
        EXPECT_GT(std::filesystem::file_size(e.path()), 0u) << e.path();
        files++;
    }
    EXPECT_EQ(files, 2);
}

// F2 to F4 are written as offsets from F1, which relies on those key codes being consecutive.
TEST_F(InputTest, FunctionKeysChooseTheCameraWhenNotConnected) {
    struct {
        int key;
        int mode;
    } cases[] = {{GH_KEY_F1, 0}, {GH_KEY_F1 + 1, 1}, {GH_KEY_F1 + 2, 2}, {GH_KEY_F1 + 3, 3}};
    for (auto& c : cases) {
        tap(c.key);
        EXPECT_EQ(camera.mode, c.mode);
    }
}

// A key press at either end leaves the volume as it is, yet at 10 the message is still shown. From
// 0 a single step up gives 1.
TEST_F(InputTest, VolumeKeysStayWithin0To10) {
    settings.volume = 10;
    tap(GH_KEY_KP_ADD);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_STREQ(match.message_log[0].text[1], "Volume: 10");
    settings.volume = 0;
    tap(GH_KEY_KP_SUBTRACT);
    EXPECT_EQ(settings.volume, 0);
    tap(GH_KEY_KP_ADD);
    EXPECT_EQ(settings.volume, 1);
    EXPECT_STREQ(match.message_log[0].text[1], "Volume: 1");
}

TEST_F(InputTest, MouseLookTurnsClampsAndFreezesInTheQuitPrompt) {
    settings.mouse_sensitivity = 5;  // one pixel turns 0.002 rad
    camera.rot_x = 1;
    camera.rot_y = 1.5f;
    // Positions are absolute, so the first call sets the point that the next one is measured from.
    // The step is then 10 right and 20 up: 10 * 0.002 = 0.02 off rot_x and 20 * 0.002 = 0.04 off
    // rot_y.
    controls_game_mouse_move(0, 0);
    controls_game_mouse_move(10, -20);
    EXPECT_NEAR(camera.rot_x, 1 - 0.02f, 1e-5);
    EXPECT_NEAR(camera.rot_y, 1.5f - 0.04f, 1e-5);
    settings.inverty = 1;
    // Ten pixels further up now add 0.02 instead of taking it away, so rot_y goes from 1.46 to
    // 1.48. The x position is unchanged and gives no turn.
    controls_game_mouse_move(10, -30);
    EXPECT_NEAR(camera.rot_y, 1.5f - 0.02f, 1e-5);
    controls_game_mouse_move(10, -100000);
    EXPECT_FLOAT_EQ(camera.rot_y, 3.14f);
    // A turn past a full circle wraps back into [0, 6.283).
    float start = camera.rot_x;
    // 3000 pixels to the left add 6.0 rad: 0.98 + 6.0 = 6.98, and taking off 6.283 leaves about
    // 0.697.
    controls_game_mouse_move(10 - 3000, -100000);
    EXPECT_NEAR(camera.rot_x, start + 6.0f - 6.283f, 1e-4);
    input.quit_prompt = 1;
    float before = camera.rot_x;
    controls_game_mouse_move(500, 500);
    EXPECT_EQ(camera.rot_x, before);
}

// Clicks are logged as button * 10 + released, so 0 is a left press and 1 a left release. Stick
// directions set held bindings without calling the screen, while pad buttons do both.
TEST_F(InputTest, GamepadSticksAndButtonsBecomeBindingsAndClicks) {
    std::vector<int> clicks;
    // The callback captures nothing, so it reaches the local vector through this static pointer,
    // which has to be set again on every run.
    static std::vector<int>* sink;
    sink = &clicks;
    screens.current = &menu_screen;
    menu_screen.mouse_button = [](double, double, int button, int released, int) {
        sink->push_back(button * 10 + released);
    };
    config.key_held[1] = 1;  // keyboard forward, overridden by the stick
    gamepad_state pad = {};
    pad.axes[GAMEPAD_LEFT_X] = 0.5f;
    pad.buttons[GAMEPAD_RIGHT_BUMPER] = 1;
    pad.buttons[GAMEPAD_A] = 1;
    input_gamepad(pad, 1 / 60.0f);
    EXPECT_EQ(config.key_held[1], 0);
    EXPECT_EQ(config.key_held[4], 1);
    EXPECT_EQ(config.key_held[8], 1);
    ASSERT_EQ(screen_keys.size(), 1u);
    EXPECT_EQ(screen_keys[0], (recorded_key{8, INPUT_PRESS, 0, 0}));
    // Buttons report changes, not state: the same pad reading twice in a row must not repeat the
    // press.
    input_gamepad(pad, 1 / 60.0f);  // nothing changed: no new events
    EXPECT_EQ(screen_keys.size(), 1u);
    pad.buttons[GAMEPAD_RIGHT_BUMPER] = 0;
    pad.buttons[GAMEPAD_A] = 0;
    pad.axes[GAMEPAD_RIGHT_X] = 1;
    input_gamepad(pad, 1 / 60.0f);
    EXPECT_EQ(config.key_held[8], 0);
    EXPECT_EQ(screen_keys.back(), (recorded_key{8, INPUT_RELEASE, 0, 0}));
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
    // Full deflection moves 900 pixels a second, so 1/60 s moves 15. The menu's pointer follows
    // the virtual cursor.
    EXPECT_FLOAT_EQ(input.virtual_cursor[0], 15);
    EXPECT_EQ(menu_ui.mouse_x, 15);
    // A pad does not switch the mouse off: on a menu (free cursor) the pointer goes back to
    // where the real cursor is.
    input.joystick_present = 1;
    captured = false;
    input_cursor_event(300, 200);
    EXPECT_EQ(menu_ui.mouse_x, 300);
    EXPECT_EQ(menu_ui.mouse_y, 200);
}

// Deflection counts from the edge of the dead zone at 0.2 up to 1, scaled to 900 pixels a second.
// For 0.6 over one second that is (0.6 - 0.2) / 0.8 * 900 = 450.
TEST_F(InputTest, RightStickHasADeadZoneAndMovesByTimeNotByFrames) {
    struct {
        float x, y, dt;
        float dx, dy;
    } cases[] = {
        {0.0f, 0.0f, 1 / 60.0f, 0, 0},  {0.15f, -0.1f, 1 / 60.0f, 0, 0},  // a resting stick that does not quite centre
        {0.2f, 0.0f, 1 / 60.0f, 0, 0},                                    // the edge of the dead zone
        {1.0f, 0.0f, 1 / 60.0f, 15, 0}, {1.0f, 0.0f, 1 / 30.0f, 30, 0},   // half the frame rate, twice the step
        {0.0f, -1.0f, 0.5f, 0, -450},   {0.6f, 0.0f, 1.0f, 450, 0},       // half way between the dead zone and full
        {0.0f, 1.0f, 0.0f, 0, 0},                                         // no time, no motion
    };
    for (const auto& c : cases) {
        float dx, dy;
        input_gamepad_pointer_step(c.x, c.y, c.dt, &dx, &dy);
        EXPECT_NEAR(dx, c.dx, 1e-3) << c.x << "," << c.y << " dt " << c.dt;
        EXPECT_NEAR(dy, c.dy, 1e-3) << c.x << "," << c.y << " dt " << c.dt;
    }

    // In game the turn over one second is the same at 30 and at 120 frames per second.
    settings.mouse_sensitivity = 5;
    // Plays one second as fps frames of 1 / fps each and returns the turn. Starting from 3 keeps
    // the result inside [0, 6.283), so no wrap upsets the difference.
    auto turn = [&](int fps) {
        input_reset();
        camera.rot_x = 3;
        hud_change(&screens.game);
        gamepad_state pad = {};
        pad.axes[GAMEPAD_RIGHT_X] = 0.8f;
        for (int i = 0; i < fps; i++)
            input_gamepad(pad, 1.0f / fps);
        return camera.rot_x - 3;
    };
    float slow = turn(30), fast = turn(120);
    EXPECT_NEAR(slow, fast, 1e-4);
    // A stick at 0.8 is 0.75 of the way past the dead zone: 0.75 * 900 = 675 pixels, or 1.35 rad.
    EXPECT_NEAR(slow, -0.75f * 900 * 0.002f, 1e-3);
}

TEST_F(InputTest, UnpluggingThePadReleasesWhatItHeld) {
    static std::vector<int> clicks;
    clicks.clear();
    screens.current = &menu_screen;
    menu_screen.mouse_button = [](double, double, int button, int released, int) {
        clicks.push_back(button * 10 + released);
    };
    input_joystick_connected(2, "pad");
    EXPECT_EQ(input.joystick_present, 1);
    EXPECT_EQ(input.joystick_id, 2);
    gamepad_state pad = {};
    pad.axes[GAMEPAD_LEFT_Y] = -1;  // forward
    pad.axes[GAMEPAD_LEFT_X] = 1;   // and right
    pad.buttons[GAMEPAD_LEFT_BUMPER] = 1;
    pad.buttons[GAMEPAD_B] = 1;
    input_gamepad(pad, 1 / 60.0f);
    // These must hold before unplugging, or the later checks for 0 would prove nothing.
    ASSERT_EQ(config.key_held[BINDING_FORWARD], 1);
    ASSERT_EQ(config.key_held[BINDING_RIGHT], 1);
    ASSERT_EQ(config.key_held[BINDING_SPRINT], 1);

    input_joystick_disconnected(5, "another pad");  // not the one in use: nothing happens
    EXPECT_EQ(input.joystick_present, 1);
    EXPECT_EQ(config.key_held[BINDING_FORWARD], 1);

    input_joystick_disconnected(2, "pad");
    EXPECT_EQ(input.joystick_present, 0);
    for (int id : {BINDING_FORWARD, BINDING_BACKWARD, BINDING_LEFT, BINDING_RIGHT, BINDING_SPRINT})
        EXPECT_EQ(config.key_held[id], 0) << "binding " << id;
    // The bumper's release goes to the screen like a real one, so a menu or the game does not go
    // on treating it as held.
    EXPECT_EQ(screen_keys.back(), (recorded_key{BINDING_SPRINT, INPUT_RELEASE, 0, 0}));
    EXPECT_EQ(clicks, (std::vector<int>{20, 21})) << "the right button was let go";

    // Plugged in again, the pad starts from rest: nothing it held before fires again.
    screen_keys.clear();
    input_joystick_connected(2, "pad");
    // A pad at rest is compared with the remembered state. Had the old buttons been kept after
    // unplugging, this frame would report their releases a second time.
    input_gamepad(gamepad_state{}, 1 / 60.0f);
    EXPECT_TRUE(screen_keys.empty());
}

TEST_F(InputTest, MouseAndPadTurnTheViewTogether) {
    settings.mouse_sensitivity = 5;  // one pixel turns 0.002 rad
    cursor_x = 400;
    cursor_y = 300;
    camera.rot_x = 3;
    input_joystick_connected(0, "pad");
    hud_change(&screens.game);
    input_cursor_event(410, 300);
    EXPECT_NEAR(camera.rot_x, 3 - 0.02f, 1e-5) << "the mouse still turns with a pad connected";
    // Moves the fake platform cursor along with the event, so that both agree on where the real
    // pointer is.
    cursor_x = 410;
    gamepad_state pad = {};
    pad.axes[GAMEPAD_RIGHT_X] = 1;
    input_gamepad(pad, 1 / 60.0f);  // 15 pixels
    EXPECT_NEAR(camera.rot_x, 3 - 0.05f, 1e-5);
    // The next mouse step turns by itself only: the pad's motion is not undone.
    input_cursor_event(411, 300);
    EXPECT_NEAR(camera.rot_x, 3 - 0.052f, 1e-5);
}

// Both ways into captured play must take the cursor's present position as the reference for the
// next move. A reference left at x = 400 would turn the second case by 601 pixels, about 1.2 rad,
// instead of one.
TEST_F(InputTest, TheFirstMouseMoveInGameTurnsOnlyByItself) {
    settings.mouse_sensitivity = 5;
    struct {
        const char* how;
        void (*enter)();
    } cases[] = {
        {"entering the game", [] { hud_change(&screens.game); }},
        {"leaving the quit prompt",
         [] {
             hud_change(&screens.game);
             input_key_event(GH_KEY_ESCAPE, INPUT_PRESS, 0);
             input_key_event(GH_KEY_ESCAPE, INPUT_RELEASE, 0);
             // The window library puts a captured cursor somewhere of its own choosing.
             cursor_x = 1000;
             cursor_y = -40;
             input_key_event(GH_KEY_N, INPUT_PRESS, 0);
             input_key_event(GH_KEY_N, INPUT_RELEASE, 0);
         }},
    };
    for (const auto& c : cases) {
        input_reset();
        // Starts free, so the check after enter() shows that entering captured the cursor and not
        // that it already was.
        captured = false;
        cursor_x = 400;  // the middle of an 800 x 600 window
        cursor_y = 300;
        camera.rot_x = 3;
        camera.rot_y = 1.5f;
        c.enter();
        ASSERT_TRUE(captured) << c.how;
        ASSERT_EQ(input.quit_prompt, 0) << c.how;
        input_cursor_event(cursor_x + 1, cursor_y);
        EXPECT_NEAR(camera.rot_x, 3 - 0.002f, 1e-5) << c.how;
        EXPECT_NEAR(camera.rot_y, 1.5f, 1e-5) << c.how;
    }
}

// Covers both paste paths, the menu's on the press and the chat's on the release. The "a" typed
// first shows that existing chat text is left alone as well.
TEST_F(InputTest, PastingWithoutClipboardTextDoesNothing) {
    clipboard_text = nullptr;
    screens.current = &menu_screen;
    press(GH_KEY_V, INPUT_MOD_CONTROL);
    EXPECT_STREQ(menu_ui.input_text, "");
    screens.current = &screens.game;
    release(GH_KEY_T);
    input_char_event('a');
    input_key_event(GH_KEY_V, INPUT_RELEASE, INPUT_MOD_CONTROL);
    EXPECT_STREQ(input.chat_input, "a");
}

// The window library counts left, right, middle as 0, 1, 2; screens get left, middle, right. So a
// right press arrives as 20 and a middle release as 11, while the repeat adds nothing.
TEST_F(InputTest, MouseButtonsAreRenumberedAndOnlyPressAndReleaseCount) {
    static std::vector<int> got;
    got.clear();
    screens.current = &menu_screen;
    menu_screen.mouse_button = [](double, double, int button, int released, int) {
        got.push_back(button * 10 + released);
    };
    input_mouse_button_event(0, INPUT_PRESS, 0);    // left
    input_mouse_button_event(1, INPUT_PRESS, 0);    // right in the window library
    input_mouse_button_event(2, INPUT_RELEASE, 0);  // middle
    input_mouse_button_event(0, INPUT_REPEAT, 0);
    EXPECT_EQ(got, (std::vector<int>{0, 20, 11}));
    // Left and right were pressed and not released, so both bits remain set.
    EXPECT_EQ(menu_ui.mouse_down, UI_MOUSE_LEFT | UI_MOUSE_RIGHT);
}

TEST_F(InputTest, ScreenshotIsFlippedOpaqueRgba) {
    temp_dir dir(true);
    std::filesystem::create_directory("screenshots");
    // Two rows, bottom row first as the framebuffer reads: bottom red, top blue.
    std::vector<unsigned char> pixels = {255, 0, 0, 7, 255, 0, 0, 7, 0, 0, 255, 9, 0, 0, 255, 9};
    char path[64];
    ASSERT_TRUE(screenshot_save(pixels.data(), 2, 2, 1234, path, sizeof path));
    EXPECT_STREQ(path, "screenshots/1234.png");
    std::vector<unsigned char> decoded;
    unsigned w, h;
    // Zero means success. Asking for 8-bit RGBA fixes the layout of the bytes compared below,
    // where the blue row comes first and the alpha values 7 and 9 have become 255.
    ASSERT_EQ(lodepng::decode(decoded, w, h, "screenshots/1234.png", LCT_RGBA, 8), 0u);
    EXPECT_EQ(decoded, (std::vector<unsigned char>{0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
    // No folder to write into: reported as failure.
    std::filesystem::remove_all("screenshots");
    // A new timestamp, so the failure comes from the absent folder and not from a name already
    // taken.
    EXPECT_FALSE(screenshot_save(pixels.data(), 2, 2, 1235, path, sizeof path));
}

// The first file has the plain timestamp and later ones count from -2. Three different colours
// show which shot ended up in which file.
TEST_F(InputTest, ShotsInTheSameSecondNeverReplaceOneAnother) {
    temp_dir dir(true);
    std::filesystem::create_directory("screenshots");
    std::vector<unsigned char> red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    char path[64];
    ASSERT_TRUE(screenshot_save(red.data(), 1, 1, 1766400000, path, sizeof path));
    EXPECT_STREQ(path, "screenshots/1766400000.png");
    ASSERT_TRUE(screenshot_save(green.data(), 1, 1, 1766400000, path, sizeof path));
    EXPECT_STREQ(path, "screenshots/1766400000-2.png");
    ASSERT_TRUE(screenshot_save(blue.data(), 1, 1, 1766400000, path, sizeof path));
    EXPECT_STREQ(path, "screenshots/1766400000-3.png");
    std::vector<unsigned char> decoded;
    unsigned w, h;
    ASSERT_EQ(lodepng::decode(decoded, w, h, "screenshots/1766400000.png", LCT_RGBA, 8), 0u);
    EXPECT_EQ(decoded, red) << "the first shot was replaced";
    // lodepng::decode appends to the vector, so the red pixel has to go before the next image is
    // read.
    decoded.clear();
    ASSERT_EQ(lodepng::decode(decoded, w, h, "screenshots/1766400000-2.png", LCT_RGBA, 8), 0u);
    EXPECT_EQ(decoded, green);

    // A name is free only when nothing of that name exists, whatever kind of file it is.
    std::filesystem::create_directory("vxl");
    test_write_text("vxl/7.vxl", "");
    EXPECT_TRUE(screenshot_unique_path("vxl", 7, "vxl", path, sizeof path));
    EXPECT_STREQ(path, "vxl/7-2.vxl");
    // A name that does not fit the buffer is refused rather than cut.
    char tiny[8];
    // "vxl/1766400000.vxl" needs 18 characters and a terminating zero, far more than 8 bytes.
    EXPECT_FALSE(screenshot_unique_path("vxl", 1766400000, "vxl", tiny, sizeof tiny));
}

TEST_F(InputTest, ToolKeysSwitchAndRememberThePreviousTool) {
    camera.mode = CAMERA_FIRST_PERSON;
    Player& me = local_player();
    me.tool = TOOL_GUN;
    me.toolbar_shown = 0;
    tap(GH_KEY_1);
    EXPECT_EQ(me.tool, TOOL_SPADE);
    EXPECT_EQ(match.local.previous_tool, TOOL_GUN);
    EXPECT_EQ(me.toolbar_shown, 1);
    // If choosing the held tool again counted as a switch, previous_tool would become the spade
    // and Q could no longer get back to the gun.
    tap(GH_KEY_1);  // the tool already held: nothing changes
    EXPECT_EQ(match.local.previous_tool, TOOL_GUN);
    tap(GH_KEY_Q);  // last tool swaps the two
    EXPECT_EQ(me.tool, TOOL_GUN);
    EXPECT_EQ(match.local.previous_tool, TOOL_SPADE);
    // Outside first person the keys select nothing.
    camera.mode = CAMERA_SPECTATOR;
    tap(GH_KEY_4);
    EXPECT_EQ(me.tool, TOOL_GUN);
}

// Scrolling by -1 goes spade, block, gun, grenade and round to the spade; +1 goes the other way.
// With no blocks and no ammunition, -1 from the spade passes both and lands on the grenade.
TEST_F(InputTest, ScrollCyclesToolsSkippingWhatIsOutOfStock) {
    camera.mode = CAMERA_FIRST_PERSON;
    Player& me = local_player();
    struct {
        int tool, blocks, ammo, grenades;
        double y;
        int expected;
    } cases[] = {
        {TOOL_SPADE, 50, 10, 3, -1, TOOL_BLOCK},   {TOOL_SPADE, 0, 10, 3, -1, TOOL_GUN},
        {TOOL_SPADE, 0, 0, 3, -1, TOOL_GRENADE},   {TOOL_SPADE, 0, 0, 0, -1, TOOL_SPADE},
        {TOOL_BLOCK, 50, 0, 0, -1, TOOL_SPADE},    {TOOL_GUN, 50, 10, 0, -1, TOOL_SPADE},
        {TOOL_GRENADE, 50, 10, 3, -1, TOOL_SPADE}, {TOOL_SPADE, 50, 0, 0, 1, TOOL_GUN},
        {TOOL_SPADE, 50, 10, 3, 1, TOOL_GRENADE},  {TOOL_BLOCK, 50, 10, 3, 1, TOOL_SPADE},
        {TOOL_GUN, 0, 10, 3, 1, TOOL_SPADE},       {TOOL_GRENADE, 50, 0, 3, 1, TOOL_BLOCK},
    };
    for (auto& c : cases) {
        me.tool = static_cast<uint8_t>(c.tool);
        match.local.blocks = static_cast<uint8_t>(c.blocks);
        match.local.ammo = static_cast<uint8_t>(c.ammo);
        // Emptied so that the ammo column alone decides the gun's stock.
        match.local.ammo_reserve = 0;
        match.local.grenades = static_cast<uint8_t>(c.grenades);
        controls_game_scroll(c.y);
        EXPECT_EQ(me.tool, c.expected) << c.tool << " " << c.y;
    }
}

TEST_F(InputTest, ColourKeysWalkThePaletteAndWrap) {
    camera.mode = CAMERA_FIRST_PERSON;
    Player& me = local_player();
    me.tool = TOOL_BLOCK;
    // Packs the three bytes into one number, read afresh on each call, so that a mismatch prints
    // as a single colour value.
    auto held = [&] { return me.block_color[0] << 16 | me.block_color[1] << 8 | me.block_color[2]; };  // RRGGBB
    me.block_color[0] = 0x0F;
    me.block_color[1] = 0x0F;
    me.block_color[2] = 0x0F;  // grey, shade 0
    // Left and right change the shade, up and down the colour. Grey shades lie 0x20 apart, so
    // shade 7 is 0x0F + 7 * 0x20 = 0xEF.
    tap(GH_KEY_LEFT);
    EXPECT_EQ(held(), 0xEFEFEF);  // wraps to shade 7
    tap(GH_KEY_DOWN);
    EXPECT_EQ(held(), 0xFFDFDF);  // red, shade 7
    tap(GH_KEY_UP);
    tap(GH_KEY_UP);
    EXPECT_EQ(held(), 0xFFDFFF);  // wraps to magenta
    me.block_color[0] = 1;        // not a palette colour
    // A colour that is not in the palette has no place to step from; the result is a middle grey,
    // shade 3.
    tap(GH_KEY_RIGHT);
    EXPECT_EQ(held(), 0x6F6F6F);
}

// With no server connection, left Ctrl kills the local player and V moves them to a fixed spot.
// The position is set to 1 beforehand so that the move shows.
TEST_F(InputTest, DebugKeysWhenNotConnected) {
    Player& me = local_player();
    me.alive = 1;
    tap(GH_KEY_LEFT_CONTROL);
    EXPECT_EQ(me.alive, 0);
    me.pos[0] = 1;
    tap(GH_KEY_V);
    EXPECT_EQ(me.pos[0], 256);
    EXPECT_EQ(me.pos[1], 63);
}

TEST_F(InputTest, SpectatorMouseButtonsChooseWhomToWatch) {
    // Players 4 and 9 become the sole living team members, so next and previous each have one
    // other player to go to.
    for (Player& p : match.players)
        p = Player{};
    match.local_player_id = 0;
    match.players[0].connected = 1;
    match.players[0].team = TEAM_SPECTATOR;
    for (int id : {4, 9}) {
        match.players[id].connected = 1;
        match.players[id].alive = 1;
        match.players[id].team = 1;
    }
    match.players[9].pos[0] = camera.x + 1;
    camera.mode = CAMERA_SPECTATOR;
    camera.target = 4;
    controls_game_mouse_button(0, 0, 2, 0, 0);  // right: the next one
    EXPECT_EQ(camera.target, 9);
    EXPECT_EQ(camera.follow, 1) << "the free camera starts following";
    controls_game_mouse_button(0, 0, 0, 0, 0);  // left: the previous one
    EXPECT_EQ(camera.target, 4);
    controls_game_mouse_button(0, 0, 0, 1, 0);  // releases do nothing
    EXPECT_EQ(camera.target, 4);
    camera.mode = CAMERA_ORBIT;
    controls_game_mouse_button(0, 0, 1, 0, 0);  // middle: the nearest other player
    EXPECT_EQ(camera.target, 9);
    camera.mode = CAMERA_FIRST_PERSON;
    // In first person the buttons belong to play, so the watched player stays the same.
    controls_game_mouse_button(0, 0, 2, 0, 0);
    EXPECT_EQ(camera.target, 9);
}

// A tap has two edges. Once one of them has answered the menu, the other must not be taken as a
// tool key, so the gun stays in hand through both choices.
TEST_F(InputTest, AMenuChoiceByNumberKeyDoesNotAlsoPickATool) {
    camera.mode = CAMERA_FIRST_PERSON;
    Player& me = local_player();
    me.tool = TOOL_GUN;
    input.selection_menu = 1;
    tap(GH_KEY_1);  // the first team; the weapon menu opens
    EXPECT_EQ(input.selection_menu, 2);
    EXPECT_EQ(me.tool, TOOL_GUN);
    tap(GH_KEY_2);  // the SMG; the menu closes
    EXPECT_EQ(input.selection_menu, 0);
    EXPECT_EQ(me.tool, TOOL_GUN);
    tap(GH_KEY_2);  // with no menu open the same key selects the block
    EXPECT_EQ(me.tool, TOOL_BLOCK);
}
