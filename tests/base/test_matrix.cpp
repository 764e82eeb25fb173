// The matrix stack: composition order, the one shared stack, edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/matrix.h"

namespace {

// Checks the matrix functions by comparing their results, element by element or through a
// transformed point, with values worked out by hand or by a plain product. The functions act on
// shared global state: the matrix chosen by matrix_select, reached through current_matrix, and one
// stack. The fixture therefore empties the stack and starts a test body on an identity model
// matrix. Matrices are column-major, element 4 * column + row, so a translation sits in elements
// 12 to 14.
void expect_matrix(const float* actual, const float* expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A matrix with distinct values everywhere, to catch transposed indices.
void fill_distinct(float* m) {
    for (int i = 0; i < 16; i++)
        m[i] = (float)(i * 3 % 7) + 0.5f * i;
}

// Plain column-major product r = a * b.
void multiply(const float* a, const float* b, float* r) {
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += a[4 * k + row] * b[4 * c + k];
            // r must not overlap a or b, because elements are stored while later ones still have
            // to read both inputs.
            r[4 * c + row] = s;
        }
}

class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stack is global, so matrices left on it by an earlier test would still be there. A
        // pop writes into the selected matrix, which is why the identity is loaded after the stack
        // is empty.
        while (matrix_stack_depth() > 0)
            matrix_pop();
        matrix_select(model_matrix);
        matrix_identity();
    }
};

TEST_F(MatrixTest, StackIsSharedAndBounded) {
    float saved[9][16];
    for (int i = 0; i < 8; i++) {
        matrix_identity();
        matrix_translate((float)i, 2.0f * i, 0);
        memcpy(saved[i], current_matrix, sizeof saved[i]);
        matrix_push();
    }
    EXPECT_EQ(matrix_stack_depth(), 8);
    // The first pop after the refused push must bring back saved[7], the translation (7, 14, 0),
    // and not this identity.
    matrix_identity();
    matrix_push(); // ninth: refused
    EXPECT_EQ(matrix_stack_depth(), 8);
    for (int i = 7; i >= 0; i--) {
        matrix_pop();
        expect_matrix(current_matrix, saved[i]);
    }
    float before[16];
    memcpy(before, current_matrix, sizeof before);
    matrix_pop(); // underflow: nothing changes
    EXPECT_EQ(matrix_stack_depth(), 0);
    expect_matrix(current_matrix, before);

    // One stack for all three: a projection pushed comes back into the model.
    matrix_select(projection_matrix);
    matrix_identity();
    matrix_perspective(70, 4.0f / 3.0f, 0.1f, 192);
    matrix_push();
    matrix_select(model_matrix);
    matrix_identity();
    matrix_pop();
    expect_matrix(model_matrix, projection_matrix);
}

TEST_F(MatrixTest, MultiplyActsFromTheLeftTranslateFromTheRight) {
    float a[16], t[16], expected[16];
    fill_distinct(a);
    matrix_multiply(a); // on the identity
    expect_matrix(current_matrix, a);

    matrix_identity();
    matrix_translate(1, 2, 3);
    memcpy(t, current_matrix, sizeof t);
    // The argument goes to the left of the current matrix. Element 12 tells the order: A * T gives
    // 0 * 1 + 7 * 2 + 7 * 3 + 7 = 42, while T * A gives 7 + 10.5 = 17.5.
    matrix_multiply(a); // A * T
    multiply(a, t, expected);
    expect_matrix(current_matrix, expected);

    matrix_load(a);
    matrix_translate(1, 2, 3); // A * T as well, by post-multiplication
    expect_matrix(current_matrix, expected);

    // T * A differs: translate on T then multiply is not commutative.
    matrix_load(t);
    float ta[16];
    multiply(t, a, ta);
    matrix_multiply(a);
    // Element 3 is 3.5 in both products, so element 12 carries the difference.
    EXPECT_GT(std::fabs(current_matrix[12] - ta[12]) + std::fabs(current_matrix[3] - ta[3]), 1e-3f);
}

TEST_F(MatrixTest, RotateAxes) {
    matrix_rotate(90, 0, 0, 0); // zero axis: unchanged
    expect_matrix(current_matrix, IDENTITY);

    matrix_rotate(90, 0, 0, 2); // normalised: same as (0, 0, 1)
    float p[4] = {1, 0, 0, 1};
    matrix_transform_point(p);
    EXPECT_NEAR(p[0], 0, 1e-6f);
    EXPECT_NEAR(p[1], 1, 1e-6f); // +x onto +y, counter-clockwise about +z
    EXPECT_NEAR(p[3], 1, 1e-6f);
}

TEST_F(MatrixTest, FaceTurnsXOntoTheDirection) {
    struct Case {
        float dx, dy, dz;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {3, 4, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        matrix_identity();
        matrix_face(c.dx, c.dy, c.dz);
        // The expected point is the unit direction: (3, 4, 0) has length 5, so (1, 0, 0) must land
        // on (0.6, 0.8, 0).
        float len = std::sqrt(c.dx * c.dx + c.dy * c.dy + c.dz * c.dz);
        float p[4] = {1, 0, 0, 1};
        matrix_transform_point(p);
        EXPECT_NEAR(p[0], c.dx / len, 1e-5f);
        EXPECT_NEAR(p[1], c.dy / len, 1e-5f);
        EXPECT_NEAR(p[2], c.dz / len, 1e-5f);
    }
    matrix_identity();
    matrix_face(1, 0, 0);
    // One transformed point leaves the roll about the direction open; comparing the whole matrix
    // settles it for +x.
    expect_matrix(current_matrix, IDENTITY);
}

TEST_F(MatrixTest, ProjectionsMapTheirVolumes) {
    matrix_ortho(0, 800, 0, 600, -1, 1);
    float corner[4] = {800, 600, 0, 1};
    matrix_transform_point(corner);
    EXPECT_NEAR(corner[0], 1, 1e-6f);
    EXPECT_NEAR(corner[1], 1, 1e-6f);

    matrix_identity();
    matrix_perspective(90, 2, 1, 100);
    // The far point has z = 100 and w = 100 before the division, so reading 1 below shows that
    // matrix_transform_point divides by w. The near point has w = 1 and could not show it.
    float near_point[4] = {0, 1, -1, 1}, far_point[4] = {0, 0, -100, 1};
    matrix_transform_point(near_point);
    matrix_transform_point(far_point);
    EXPECT_NEAR(near_point[1], 1, 1e-5f); // top edge of a 90 degree view
    EXPECT_NEAR(near_point[2], -1, 1e-5f);
    EXPECT_NEAR(far_point[2], 1, 1e-4f);
    EXPECT_NEAR(near_point[3], 1, 1e-6f); // w keeps the undivided value
}

TEST_F(MatrixTest, LookAtPutsTheTargetAhead) {
    matrix_look_at(10, 5, 10, 20, 5, 10, 0, 1, 0);
    float target[4] = {20, 5, 10, 1}, eye[4] = {10, 5, 10, 1};
    matrix_transform_point(target);
    matrix_transform_point(eye);
    EXPECT_NEAR(target[0], 0, 1e-5f);
    EXPECT_NEAR(target[1], 0, 1e-5f);
    // The view looks along -z, so a target 20 - 10 = 10 units away lands at z = -10.
    EXPECT_NEAR(target[2], -10, 1e-5f);
    EXPECT_NEAR(eye[2], 0, 1e-5f);
    // Identical eye and target must not produce NaN.
    matrix_identity();
    // The view direction has length zero here, and normalising it unguarded would divide zero by
    // zero.
    matrix_look_at(1, 1, 1, 1, 1, 1, 0, 1, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_FALSE(std::isnan(current_matrix[i]));
}

TEST_F(MatrixTest, ScaleColumns) {
    matrix_translate(1, 2, 3);
    matrix_scale(2, 3, 4);
    EXPECT_FLOAT_EQ(current_matrix[0], 2);
    EXPECT_FLOAT_EQ(current_matrix[5], 3);
    EXPECT_FLOAT_EQ(current_matrix[10], 4);
    // Scaling multiplies from the right and so reaches columns 0 to 2; from the left it would have
    // made this element 2.
    EXPECT_FLOAT_EQ(current_matrix[12], 1); // translation untouched
    matrix_scale_uniform(0.5f);
    EXPECT_FLOAT_EQ(current_matrix[0], 1);
    EXPECT_FLOAT_EQ(current_matrix[14], 3);
}

} // namespace
