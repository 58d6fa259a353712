// The three matrices of the frame (projection, view, model), the model matrix stack, and
// the view frustum. Column-major 4 x 4 floats: element (row r, column c) is m[c * 4 + r].
// Main thread only. Loading them into the GL pipeline is the renderer's job.
#pragma once

using mat4 = float[16];

// The frame's matrices and the frustum planes taken from them: one record, for the
// program's lifetime.
struct matrix_state {
    mat4 projection, view, model;
    // Planes (a, b, c, d) of projection * view * model: right, left, bottom, top, far, near.
    float frustum[6][4];
};
extern matrix_state matrices;

void matrix_identity(float m[16]);
void matrix_copy(float out[16], const float m[16]);
// out = a * b (out may alias either).
void matrix_multiply(float out[16], const float a[16], const float b[16]);
// m = m * translation / rotation / scale.
void matrix_translate(float m[16], float x, float y, float z);
void matrix_rotate(float m[16], float angle_radians, float x, float y, float z);
void matrix_scale(float m[16], float x, float y, float z);
void matrix_perspective(float m[16], float fov_y, float aspect, float near, float far);
void matrix_ortho(float m[16], float left, float right, float bottom, float top, float near, float far);
void matrix_look_at(float m[16], float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z,
                    float up_x, float up_y, float up_z);
// out = m * v for a 4-vector.
void matrix_vector(float out[4], const float m[16], const float v[4]);
bool matrix_invert(float out[16], const float m[16]);

// The 8-slot stack: push and pop log a fatal-level message on overflow or underflow and then
// do nothing; drawing goes on.
void matrix_push(const float m[16]);
void matrix_pop(float m[16]);
int matrix_stack_depth();
void matrix_stack_reset();

// matrices.frustum from the three matrices.
void frustum_update();
void frustum_from_matrix(const float clip[16]);
// Whether the box [x - h, x + h] x [y - h, y + e] x [z - h, z + h] is not entirely behind any
// plane.
bool frustum_box_visible(float x, float y, float z, float h, float e);
