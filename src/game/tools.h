// Tools: the local player's spade, blocks and grenades, the per-frame tool logic that also
// drives the gun (weapon.h), every player's spade swings, and what the mouse buttons do in
// play. The local player's actions take effect at once where they can be seen or heard and
// go to the server as requests; blocks appear when the server's block actions return.
// Main thread only.
#pragma once
#include <cstdint>

#include "world/world.h"

// The local tool state that the shared local counters (`local` in player.h) do not hold.
struct tools_local_state {
    // The mouse buttons held in play: the control step reads them into the weapon-input bits.
    bool primary_held;
    bool secondary_held;
    // Pressed since the last frame's tool logic: a click quicker than a frame still reads as
    // held for that one frame, so it fires, digs or builds once.
    bool primary_clicked;
    bool drag_active;       // a line of blocks is being dragged
    world_cell drag_start;  // world cell where the drag began
    // The held grenade was dropped for being held too long: the release that ends this press
    // throws nothing.
    bool grenade_dropped;
};

// Once per frame for the local player in first-person view: the tool bar's time-out, the
// reload's progress, and (unless a team or weapon menu is open) the gun's trigger,
// single-block placement while the button is held and the grenade held too long.
void tools_update();
// Once per frame: tools_update, the spade of every connected player on a team, and the fire
// effects of every remote player; a click of the frame has then been read.
void tools_frame();

// Ends a line-of-blocks drag without building it: a drag held through another tool would
// otherwise build from its old start later. The tool keys call it; tools_frame ends the
// drag once the block is no longer in hand, whatever took it away.
void tools_end_drag();

// The in-game mouse buttons for the tools (0 left: primary, 2 right: secondary; others do
// nothing here). Every press stamps primary_time or secondary_time, whatever the tool; the
// tool actions happen in first-person view without a menu open.
void tools_mouse_button(int button, bool pressed);

// Every connected player on a team, once per frame: the spade's hits (every 0.2 s with the
// primary input) and digs (every second with the secondary input, after a first second of
// winding up), with their sounds and particles; for the local player also the block damage,
// its destroy requests, the block each request gives back, and PacketHit for a player hit.
void spade_update(int player);

// The cell where a block would go: the free cell in front of the first solid cell under the
// crosshair, at world height 2 or more, with its corner less than 5 from the camera. A single
// block may not go into the camera's own cell or the one below it (`single`); the ends of a
// line may. False when there is no such cell.
bool tools_placement_cell(bool single, world_cell* out);

// What the world pass outlines for a block holder: the placement cell, or while a drag is
// under way with the secondary input held (`dragging`) every cell of the line from the drag
// start. White when `blocks` (the blocks in hand, 50 when following another player) cover
// the cells, red when they do not. Nothing (count 0) without a valid cell.
struct tools_outline {
    int count = 0;
    world_cell cells[block_line_max]{};  // world coordinates, from the drag start on
    uint32_t colour = 0;                 // 0xBBGGRR: white when every cell is covered
    // The cells the blocks in hand cover, from the start of the line: these are drawn white,
    // the rest of a line too long for the hand red.
    int covered = 0;
};
tools_outline tools_block_outline(int blocks, bool dragging);
// The outline the world pass draws this frame, for the watched player holding the block
// tool and not sprinting: the local player in first-person view (its blocks, its drag), or
// the player looked through in a spectator mode, along that player's view with 50 blocks.
tools_outline tools_frame_outline();
constexpr uint32_t TOOLS_OUTLINE_WHITE = 0xFFFFFF;
constexpr uint32_t TOOLS_OUTLINE_RED = 0x0000FF;

// The pick-colour key with the block held: the colour under the crosshair becomes the block
// colour (a damaged block darkened as it is drawn, a player's block colour, or the fog where
// nothing is hit) and is sent.
void tools_pick_colour();
// Sends the local block colour (PacketSetColor): the colour pick and the palette keys.
void tools_send_colour();
