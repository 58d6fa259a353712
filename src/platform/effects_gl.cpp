// Drawing the effects in the world pass: the cube particles as one batch straight from
// client memory each frame (they move every tick, so there is nothing to keep on the GPU).
#include <GL/glew.h>

#include "base/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "media/gpu_mesh.h"
#include "media/tesselator.h"
#include "platform/effects_gl.h"
#include "world/env.h"

namespace {
tesselator particle_batch;
bool batch_made = false;
}  // namespace

void effects_render() {
    if (!batch_made) {
        tesselator_create(&particle_batch, TESSELATOR_VERTEX_FLOAT, false);
        batch_made = true;
    }
    const float eye[3] = {camera.x, camera.y, camera.z};
    if (effects_particle_batch(&particle_batch, eye, ENV_RENDER_DISTANCE, game_now()) > 0)
        tesselator_draw(&particle_batch);
}
