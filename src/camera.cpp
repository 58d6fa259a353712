/*
 * Holds the shared camera and turns its two angles into a view direction.
 */
#include "camera.h"

#include <cmath>

camera_state camera;

void camera_direction(float out[3]) {
    out[0] = sinf(camera.rot_x) * sinf(camera.rot_y);
    out[1] = cosf(camera.rot_y);
    out[2] = cosf(camera.rot_x) * sinf(camera.rot_y);
}

void camera_clamp_angles() {
    if (camera.rot_y < 0.005f)
        camera.rot_y = 0.005f;
    if (camera.rot_y > 3.14f)
        camera.rot_y = 3.14f;
    // One turn is taken off per call: 6.5 becomes 0.217.
    if (camera.rot_x > 6.283f)
        camera.rot_x -= 6.283f;
    if (camera.rot_x < 0.0f)
        camera.rot_x += 6.283f;
}
