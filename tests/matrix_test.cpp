/*
 * Checks the matrix stack, the composing and inverting of transforms, the look-at view and the
 * frustum test for boxes. The stack and the projection, view and model matrices are shared state,
 * so the stack test resets the stack first and the frustum test sets all three matrices itself.
 * The frustum is worked out from them by frustum_update, which has to run again after each change
 * before boxes are tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "base/log.h"
#include "base/matrix.h"
#include "test_util.h"

namespace {

std::string captured_log(const std::function<void()>& action) {
    log_capture log;
    action();
    return log.text();
}

void expect_vector(const float m[16], const float in[4], const float expected[4]) {
    float out[4];
    matrix_vector(out, m, in);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(out[i], expected[i], 1e-4) << i;
}

}  // namespace

TEST(MatrixTest, StackOverflowAndUnderflowAreLoggedAndSkipped) {
    matrix_stack_reset();
    float m[16];
    matrix_identity(m);
    for (int i = 0; i < 8; i++) {
        // Each pushed matrix carries its own number in the x translation, so the pops below prove
        // last in, first out.
        m[12] = static_cast<float>(i);
        matrix_push(m);
    }
    EXPECT_EQ(matrix_stack_depth(), 8);
    std::string log = captured_log([&] { matrix_push(m); });
    EXPECT_NE(log.find("FATAL matrix.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("Matrix stack overflow!"), std::string::npos);
    EXPECT_EQ(matrix_stack_depth(), 8);
    for (int i = 7; i >= 0; i--) {
        matrix_pop(m);
        EXPECT_EQ(m[12], static_cast<float>(i));
    }
    // 42 was never pushed, so finding it afterwards shows that a pop from the empty stack does not
    // write to m.
    m[12] = 42;
    log = captured_log([&] { matrix_pop(m); });
    EXPECT_NE(log.find("Matrix stack underflow!"), std::string::npos);
    EXPECT_EQ(m[12], 42);
    EXPECT_EQ(matrix_stack_depth(), 0);
}

TEST(MatrixTest, TransformsComposeInOrder) {
    float m[16];
    matrix_identity(m);
    matrix_translate(m, 1, 2, 3);
    // The call made last acts on the point first: (1, 0, 0) is scaled to (2, 0, 0), turned to (0,
    // 0, -2), then moved by (1, 2, 3) to (1, 2, 1).
    matrix_rotate(m, static_cast<float>(M_PI / 2), 0, 1, 0);  // x -> -z
    matrix_scale(m, 2, 2, 2);
    const float p[4] = {1, 0, 0, 1};
    const float expected[4] = {1, 2, 1, 1};
    expect_vector(m, p, expected);
    float inverse[16];
    ASSERT_TRUE(matrix_invert(inverse, m));
    const float back[4] = {1, 0, 0, 1};
    float out[4];
    matrix_vector(out, m, p);
    expect_vector(inverse, out, back);
    // A zero axis leaves the matrix alone.
    float before[16];
    matrix_copy(before, m);
    matrix_rotate(m, 1, 0, 0, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], before[i]);
}

TEST(MatrixTest, LookAtPutsTheCentreOnTheNegativeZAxis) {
    float v[16];
    // The eye is 10 units from the centre along z, so the centre lands at depth -10 in view space.
    matrix_look_at(v, 10, 5, 10, 10, 5, 20, 0, 1, 0);
    const float centre[4] = {10, 5, 20, 1};
    const float expected[4] = {0, 0, -10, 1};
    expect_vector(v, centre, expected);
}

TEST(MatrixTest, FrustumKeepsBoxesInFrontAndDropsBoxesBehind) {
    matrix_perspective(matrices.projection, 70 * static_cast<float>(M_PI) / 180, 4.0f / 3, 0.1f, 192);
    matrix_look_at(matrices.view, 256, 40, 256, 256, 40, 300, 0, 1, 0);  // looking along +z
    matrix_identity(matrices.model);
    frustum_update();
    EXPECT_TRUE(frustum_box_visible(256, 0, 300, 8, 64));
    EXPECT_FALSE(frustum_box_visible(256, 0, 200, 8, 64));        // behind the camera
    EXPECT_FALSE(frustum_box_visible(256, 0, 256 + 300, 8, 64));  // beyond the far plane
    EXPECT_FALSE(frustum_box_visible(256 + 400, 0, 300, 8, 64));  // far off to the side
    // A box crossing the near plane still counts.
    EXPECT_TRUE(frustum_box_visible(256, 32, 256, 8, 64));
    // The box reaches from y - h to y + e: a chunk whose top is in view is kept even when its
    // base lies below the bottom plane.
    matrix_look_at(matrices.view, 256, 100, 256, 256, 100, 300, 0, 1, 0);
    // Without this call the boxes would be tested against the planes of the earlier camera at y
    // 40.
    frustum_update();
    // With the eye at y 100, looking level, a box that ends at y 8 stays far below the view, while
    // one that ends at y 100 reaches eye height.
    EXPECT_FALSE(frustum_box_visible(256, 0, 280, 8, 8));
    EXPECT_TRUE(frustum_box_visible(256, 0, 280, 8, 100));
}
