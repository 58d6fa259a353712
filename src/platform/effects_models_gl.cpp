// Drawing the effects that are models, in the world pass: thrown grenades in their thrower's
// colour, tracers along their flight, and spent casings near the camera. Each list is read
// under its own lock, one at a time.
#include <GL/glew.h>

#include <cmath>
#include <mutex>

#include "base/config.h"
#include "base/matrix.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game.h"
#include "game/match.h"
#include "game/player_render.h"
#include "media/model.h"
#include "platform/effects_models_gl.h"
#include "world/world_render.h"

namespace {

// Sets the light for the model drawn next, so it has to run before each draw call.
void light_at(const float pos[3]) {
    int32_t cell[3];
    effects_light_cell(pos, cell);
    world_apply_model_light(cell[0], cell[1], cell[2]);
}

// Draws one model with `m` in place of the current model matrix. An index outside the model table
// is skipped, so callers may pass on a pose function's result unchecked. The pop restores the
// matrix stack but does not upload, which is left to the caller after its last model.
void draw(int model, const float m[16], int team) {
    if (model < 0 || model >= MODEL_COUNT)
        return;
    matrix_push(matrices.model);
    matrix_copy(matrices.model, m);
    matrix_upload();
    kv6_render(&kv6_models[model], team);
    matrix_pop(matrices.model);
}

}  // namespace

void effects_render_objects() {
    render_parts parts;
    player_render_objects(&parts);
    for (int i = 0; i < parts.count; i++) {
        const render_part& part = parts.part[i];
        // Elements 12 to 14 of the column-major matrix are its translation, so a part is lit by
        // where its origin lies.
        const float cell[3] = {part.matrix[12], part.matrix[13], part.matrix[14]};
        light_at(cell);
        draw(part.model, part.matrix, part.team);
    }
    matrix_upload();
}

void effects_render_models() {
    const double now = game_now();
    float m[16];
    {
        // Held while drawing, since `g` refers into the list's own storage; the block's end
        // releases it before the next list is locked.
        std::lock_guard lock(match.grenades.mutex);
        for (uint32_t i = 0; i < match.grenades.count; i++) {
            const grenade& g = match.grenades.data[i];
            render_grenade_pose(g, now, m);
            light_at(g.pos);
            draw(MODEL_GRENADE, m, g.team);
        }
    }
    {
        std::lock_guard lock(match.tracers.mutex);
        for (uint32_t i = 0; i < match.tracers.count; i++) {
            const tracer& t = match.tracers.data[i];
            int model = render_tracer_pose(t, m);
            light_at(t.pos);
            draw(model, m, -1);
        }
    }
    {
        const float reach = ENV_RENDER_DISTANCE;
        std::lock_guard lock(match.particles.mutex);
        for (uint32_t i = 0; i < match.particles.count; i++) {
            const particle& p = match.particles.data[i];
            const float dx = p.pos[0] - camera.x, dz = p.pos[2] - camera.z;
            // Compares squared horizontal distance, ignoring height: offsets 3 and 4 give 25
            // against reach squared. Written negated so that a NaN position is skipped too.
            if (!(dx * dx + dz * dz <= reach * reach))
                continue;
            int model = render_casing_pose(p, now, m);
            if (model < 0)
                continue;
            light_at(p.pos);
            draw(model, m, -1);
        }
    }
    // Puts the restored model matrix back in force for whatever is drawn next.
    matrix_upload();
}
