// The effects' part of the world pass (platform).
#pragma once

// Draws the cube particles near the camera; the world pass calls it with its fog and
// model matrix in place.
void effects_render();
