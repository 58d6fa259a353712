// The tools' part of the world pass (platform): the block placement outline.
#pragma once

// Draws the outline of the cells a block or a line of blocks would fill, through walls and
// over the terrain, for the watched block holder (tools_frame_outline). Expects the world
// pass's view in place; leaves the model matrix at identity.
void tools_render_outline();
