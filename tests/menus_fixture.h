// What the menu screen tests share: finding a text of the menus' last frame and clicking the
// control it labels through the UI kit's input, a frame at a time as the program does.
#pragma once
#include <string>

#include "media/draw2d.h"
#include "media/ui.h"
#include "ui/menus.h"

// The `nth` text command of the menus' last frame that reads `wanted`; null when none.
inline const draw2d_command* menus_test_text(const std::string& wanted, int nth = 0) {
    const draw2d_list& list = menus_last_frame();
    for (const draw2d_command& c : list.commands)
        if (c.kind == DRAW2D_TEXT && draw2d_command_text(list, c) == wanted && nth-- == 0)
            return &c;
    return nullptr;
}

// Window pixels (y from the top) inside the control a text command labels, at 800 x 600.
inline void menus_test_point(const draw2d_command& c, int* x, int* y) {
    *x = static_cast<int>(c.x) + 2;
    *y = 600 - static_cast<int>(c.y) + 4;
}

// Moves to (x, y), presses and releases the left button, each in a frame of its own;
// `frame` draws one frame of the screen under test.
template <typename Frame>
void menus_test_click_at(ui_context& ctx, Frame&& frame, int x, int y) {
    ui_input_mousemove(ctx, x, y);
    frame();
    frame();
    ui_input_mousedown(ctx, x, y, UI_MOUSE_LEFT);
    frame();
    ui_input_mouseup(ctx, x, y, UI_MOUSE_LEFT);
    frame();
}

// Clicks the control labelled `label` (the `nth` such text); false when none is drawn.
template <typename Frame>
bool menus_test_click(ui_context& ctx, Frame&& frame, const std::string& label, int nth = 0) {
    const draw2d_command* c = menus_test_text(label, nth);
    if (!c)
        return false;
    int x = 0, y = 0;
    menus_test_point(*c, &x, &y);
    menus_test_click_at(ctx, frame, x, y);
    return true;
}
