// The effects drawn as models in the world pass (effects_models_gl.cpp): grenades, tracers
// and casings, and the game mode's objects. Main thread only.
#pragma once

void effects_render_models();
// The game mode's intels and tents.
void effects_render_objects();
