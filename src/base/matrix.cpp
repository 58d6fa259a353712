/*
 * Builds and combines column-major 4 x 4 matrices, keeps a small stack of saved ones, and tests
 * boxes against the view frustum. The transform helpers each build a matrix of their own and
 * multiply it onto the right of the caller's, so the last one applied acts first on a vertex.
 * frustum_update combines the shared projection, view and model matrices into six planes, which
 * frustum_box_visible then reads; it has to run again after any of the three changes, or the test
 * uses old planes.
 */
#include "base/matrix.h"

#include <cmath>
#include <cstring>

#include "base/log.h"

matrix_state matrices;

namespace {

float stack[8][16];
// Number of saved matrices and also the index of the next free slot, kept within 0 to 8.
int stack_depth = 0;

}  // namespace

void matrix_identity(float m[16]) {
    memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1;
}

// memmove rather than memcpy, so copying a matrix onto itself is allowed.
void matrix_copy(float out[16], const float m[16]) {
    memmove(out, m, sizeof(float) * 16);
}

void matrix_multiply(float out[16], const float a[16], const float b[16]) {
    // Results collect in a local array because out may be a or b; writing directly would overwrite
    // inputs that later sums still need.
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    matrix_copy(out, r);
}

// Because the translation goes on the right, the offset is measured along m's own axes: after a
// scale by 2, translating x by 3 moves the result by 6.
void matrix_translate(float m[16], float x, float y, float z) {
    float t[16];
    matrix_identity(t);
    t[12] = x;
    t[13] = y;
    t[14] = z;
    matrix_multiply(m, m, t);
}

void matrix_rotate(float m[16], float angle, float x, float y, float z) {
    float length = sqrtf(x * x + y * y + z * z);
    // A zero axis has no direction to normalise, so m is left as it was instead of filling with
    // NaN.
    if (length == 0)
        return;
    x /= length;
    y /= length;
    z /= length;
    float s = sinf(angle), c = cosf(angle), k = 1 - c;
    // Axis-angle rotation written column by column. A quarter turn about z has s = 1, c = 0, k =
    // 0, so the first column is (0, 1, 0) and the x axis turns onto y.
    float r[16] = {
        x * x * k + c,
        y * x * k + z * s,
        x * z * k - y * s,
        0,
        x * y * k - z * s,
        y * y * k + c,
        y * z * k + x * s,
        0,
        x * z * k + y * s,
        y * z * k - x * s,
        z * z * k + c,
        0,
        0,
        0,
        0,
        1,
    };
    matrix_multiply(m, m, r);
}

void matrix_scale(float m[16], float x, float y, float z) {
    float s[16];
    matrix_identity(s);
    s[0] = x;
    s[5] = y;
    s[10] = z;
    matrix_multiply(m, m, s);
}

void matrix_perspective(float m[16], float fov_y, float aspect, float near, float far) {
    // Cotangent of half the vertical angle: a 90-degree fov_y gives 1, and a narrower angle gives
    // a larger factor and so a bigger image.
    float f = 1.0f / tanf(fov_y / 2);
    memset(m, 0, sizeof(float) * 16);
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + near) / (near - far);
    // Puts -z into clip w, so the later divide shrinks distant things. With near 1 and far 3,
    // m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    m[11] = -1;
    m[14] = 2 * far * near / (near - far);
}

// Maps each range onto -1 to 1 and leaves w at 1. With left 0 and right 800, m[0] is 1/400 and
// m[12] is -1, so x = 0 lands on -1 and x = 800 on 1. Each pair of bounds must differ, since their
// difference is a divisor.
void matrix_ortho(float m[16], float left, float right, float bottom, float top, float near, float far) {
    matrix_identity(m);
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    m[10] = -2 / (far - near);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far + near) / (far - near);
}

void matrix_look_at(float m[16], float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
                    float uz) {
    float f[3] = {cx - ex, cy - ey, cz - ez};
    float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // The length checks here and below keep a zero vector at zero instead of dividing it into NaN:
    // f is zero when eye and centre coincide, s when up is parallel to the view direction.
    if (fl > 0)
        for (float& v : f)
            v /= fl;
    // s = f x up, u = s x f
    float s[3] = {f[1] * uz - f[2] * uy, f[2] * ux - f[0] * uz, f[0] * uy - f[1] * ux};
    float sl = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (sl > 0)
        for (float& v : s)
            v /= sl;
    // Needs no normalising: s and f are already unit length and at right angles to each other.
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    matrix_identity(m);
    m[0] = s[0];
    m[4] = s[1];
    m[8] = s[2];
    m[1] = u[0];
    m[5] = u[1];
    m[9] = u[2];
    m[2] = -f[0];
    m[6] = -f[1];
    m[10] = -f[2];
    // The last column is the rotation applied to the negated eye position, which brings the eye to
    // the origin. The third entry is positive because its row already holds -f.
    m[12] = -(s[0] * ex + s[1] * ey + s[2] * ez);
    m[13] = -(u[0] * ex + u[1] * ey + u[2] * ez);
    m[14] = f[0] * ex + f[1] * ey + f[2] * ez;
}

void matrix_vector(float out[4], const float m[16], const float v[4]) {
    float r[4];
    for (int row = 0; row < 4; row++)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    memcpy(out, r, sizeof r);
}

bool matrix_invert(float out[16], const float m[16]) {
    // Filled with the transposed cofactors and divided by the determinant at the end. Being local,
    // it lets out be the same matrix as m.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // First column of m times the first row of the cofactor result. For a scale by 2 on all three
    // axes, inv[0] is 4 and det is 8, which gives 0.5 in the inverse.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero is refused, and out is then left untouched, so callers must check the
    // result before using it.
    if (det == 0)
        return false;
    for (int i = 0; i < 16; i++)
        out[i] = inv[i] / det;
    return true;
}

void matrix_push(const float m[16]) {
    if (stack_depth >= 8) {
        log_fatal("Matrix stack overflow!");
        return;
    }
    matrix_copy(stack[stack_depth++], m);
}

void matrix_pop(float m[16]) {
    if (stack_depth <= 0) {
        log_fatal("Matrix stack underflow!");
        return;
    }
    matrix_copy(m, stack[--stack_depth]);
}

int matrix_stack_depth() {
    return stack_depth;
}

// Only the depth is cleared; the slots keep their old values until pushes overwrite them.
void matrix_stack_reset() {
    stack_depth = 0;
}

void frustum_from_matrix(const float c[16]) {
    // Each plane is the clip matrix's fourth row plus or minus one of the other rows.
    static const struct {
        int axis;
        float sign;
    } planes[6] = {{0, -1}, {0, 1}, {1, 1}, {1, -1}, {2, -1}, {2, 1}};  // right, left, bottom, top, far, near
    for (int p = 0; p < 6; p++) {
        for (int k = 0; k < 4; k++)
            matrices.frustum[p][k] = c[k * 4 + 3] + planes[p].sign * c[k * 4 + planes[p].axis];
        // Dividing all four values by the length of the normal makes the plane equation give a
        // true distance, positive on the inside. An identity matrix gives (-1, 0, 0, 1) for the
        // right plane, so points with x below 1 are inside.
        float length =
            sqrtf(matrices.frustum[p][0] * matrices.frustum[p][0] + matrices.frustum[p][1] * matrices.frustum[p][1] + matrices.frustum[p][2] * matrices.frustum[p][2]);
        if (length > 0)
            for (float& v : matrices.frustum[p])
                v /= length;
    }
}

void frustum_update() {
    float clip[16];
    matrix_multiply(clip, matrices.projection, matrices.view);
    // With the model matrix included, the planes are in model space, so boxes must be tested in
    // the coordinates they have before that matrix is applied.
    matrix_multiply(clip, clip, matrices.model);
    frustum_from_matrix(clip);
}

bool frustum_box_visible(float x, float y, float z, float h, float e) {
    float xs[2] = {x - h, x + h}, ys[2] = {y - h, y + e}, zs[2] = {z - h, z + h};
    for (auto& plane : matrices.frustum) {
        bool any_in_front = false;
        for (int i = 0; i < 8 && !any_in_front; i++) {
            // The three bits of i choose the corner: i = 5 is binary 101, giving x + h, y - h, z +
            // h.
            float px = xs[i & 1], py = ys[(i >> 1) & 1], pz = zs[(i >> 2) & 1];
            if (plane[0] * px + plane[1] * py + plane[2] * pz + plane[3] > 0)
                any_in_front = true;
        }
        // One plane with all eight corners behind or on it is enough to reject. The reverse is not
        // exact: a box outside near a frustum corner may be behind no single plane and still count
        // as visible.
        if (!any_in_front)
            return false;
    }
    return true;
}
