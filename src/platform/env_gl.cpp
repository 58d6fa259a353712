// The fog in OpenGL: the clear colour, both fading techniques of the world pass (fixed-function
// lights and GL fog when the settings ask for smooth fog, a radial gradient texture on the
// second unit otherwise) and the colour the voxel models' point program fades to.
#include <GL/glew.h>

#include <cmath>

#include "base/config.h"
#include "media/model.h"
#include "media/texture.h"
#include "world/env.h"
#include "world/world_render.h"

namespace {

void world_begin(const float fog[4], const env_target& target) {
    if (settings.smooth_fog) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, fog);
        const float position[4] = {target.camera_x, ENV_RENDER_DISTANCE * 4, target.camera_z, 1};
        const float direction[3] = {0, -1, 0};
        const float diffuse[4] = {1, 1, 1, 1};
        const float ambient[4] = {-fog[0], -fog[1], -fog[2], 1};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128);
        glNormal3f(0, 1, 0);
        // Models lit on the processor see the same lights.
        kv6_lighting& l = world_model_lights();
        for (int i = 0; i < 3; i++) {
            l.ambient[i] = fog[i];
            l.spot_position[i] = position[i];
            l.spot_direction[i] = direction[i];
            l.spot_ambient[i] = ambient[i];
            l.spot_diffuse[i] = diffuse[i];
        }
        l.spot = true;
        l.spot_cos_cutoff = std::cos(14.6304455f * static_cast<float>(M_PI) / 180);
        l.spot_exponent = 128;
    } else {
        float r = ENV_RENDER_DISTANCE;
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures.gradient.id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fog);
        const float s_plane[4] = {0, 0, 1 / (2 * r), -target.camera_z / (2 * r) + 0.5f};
        const float t_plane[4] = {1 / (2 * r), 0, 0, -target.camera_x / (2 * r) + 0.5f};
        // Eye-linear planes are taken through the model-view matrix in force: the view with an
        // identity model, so they act in world x and z.
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
        glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
    }
}

void world_end() {
    if (settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glDisable(GL_FOG);
        kv6_lighting& l = world_model_lights();
        l.spot = false;
        for (float& a : l.ambient)
            a = 0.2f;
    } else {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTexture(GL_TEXTURE0);
    }
}

}  // namespace

void env_apply(const env_state& e, env_pass pass, const env_target& target) {
    const float fog[4] = {e.fog[0], e.fog[1], e.fog[2], 1};
    switch (pass) {
    case ENV_PASS_CLEAR:
        glClearColor(fog[0], fog[1], fog[2], 1);
        break;
    case ENV_PASS_WORLD_BEGIN:
        world_begin(fog, target);
        break;
    case ENV_PASS_MODELS:
        // The chunks fade through the lights; the models drawn after them through GL fog.
        if (settings.smooth_fog) {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_EXP2);
            glFogf(GL_FOG_DENSITY, 0.015f);
            glFogfv(GL_FOG_COLOR, fog);
        }
        break;
    case ENV_PASS_WORLD_END:
        world_end();
        break;
    case ENV_PASS_POINTS:
        glUniform3f(glGetUniformLocation(target.program, "fog"), fog[0], fog[1], fog[2]);
        break;
    }
}
