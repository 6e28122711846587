/*
 * Pins down the conventions of the float matrices, vectors and colours by worked values. Matrices
 * are stored row by row and a Matrix4 takes points as row vectors, so a translation sits in its
 * elements 12 to 14. The three-argument multiply writes to its first argument and computes the
 * third times the second, so the third acts first. Results from small whole numbers are compared
 * exactly, while many of those that go through roots, sines or an inverse are given a tolerance.
 */
#include "framework/Math/Color.h"
#include "framework/Math/Matrix3.h"
#include "framework/Math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Game::Color;
using Game::Matrix3;
using Game::Matrix4;
using Game::Vector3;
using Game::Vector4;

constexpr float pi = 3.14159265358979f;

// Values are given row by row. The count is not checked, so a caller passes exactly sixteen.
Matrix4 matrixOf(std::initializer_list<float> values) {
    Matrix4 m;
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

// The row vector (x, y, z, 1) times the matrix.
Vector4 transformPoint(const Vector3& p, const Matrix4& m) {
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[4] = {};
    // Element 4 * k + c is row k, column c. For c = 0 the sum ends with 1 * m[12], the x
    // translation.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += in[k] * m.m[4 * k + c];
    return Vector4(out[0], out[1], out[2], out[3]);
}

void expectFloatMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// EXPECT_EQ takes -0 and 0 as equal, so the sign of a zero does not fail a test.
void expectMatrixEq(const Matrix4& actual, const Matrix4& expected) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

// Not symmetric, and with a determinant of 72, so a transposed index shows up and an inverse
// exists.
const Matrix4 sample = matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2});

TEST(Matrix4Test, IdentityOnEitherSideReturnsTheOtherOperand) {
    Matrix4 result;
    Matrix4::multiply(result, Matrix4::identity(), sample);
    expectMatrixEq(result, sample);
    Matrix4::multiply(result, sample, Matrix4::identity());
    expectMatrixEq(result, sample);
}

TEST(Matrix4Test, MultiplyAppliesTheInnerMatrixFirst) {
    const Matrix4 translate = matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    const Matrix4 scale = matrixOf({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    Matrix4 translateThenScale;
    // (1, 2, 3) moves to (11, 22, 33) and then doubles to (22, 44, 66). The other order would give
    // (12, 24, 36).
    Matrix4::multiply(translateThenScale, scale, translate);
    const Vector4 p = transformPoint(Vector3(1, 2, 3), translateThenScale);
    EXPECT_EQ(p.x, 22.0f);
    EXPECT_EQ(p.y, 44.0f);
    EXPECT_EQ(p.z, 66.0f);
    EXPECT_EQ(p.w, 1.0f);

    Matrix4 inPlace = translate;
    Matrix4::multiplyInPlace(inPlace, scale); // translate x scale: translate first
    expectMatrixEq(inPlace, translateThenScale);

    // Row by column, element by element, against a worked product.
    Matrix4 product;
    Matrix4::multiply(product, sample, sample);
    // The first element is row 0 times column 0: 1 * 1 + 2 * 5 + 3 * 2 + 4 * 3 = 29.
    expectMatrixEq(product, matrixOf({29, 36, 33, 52, 73, 96, 93, 140, 64, 72, 72, 104, 16, 20, 22, 32}));
}

TEST(Matrix4Test, TransposeDeterminantAndInverse) {
    Matrix4 transposed;
    Matrix4::transpose(transposed, sample);
    expectMatrixEq(transposed, matrixOf({1, 5, 2, 3, 2, 6, 6, 1, 3, 7, 4, 1, 4, 8, 8, 2}));
    EXPECT_EQ(Matrix4::determinant(sample), 72.0f);
    // A diagonal matrix has the product of its diagonal as determinant: 2 * 3 * 4 * 5 = 120.
    EXPECT_EQ(Matrix4::determinant(matrixOf({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5})), 120.0f);

    Matrix4 inverse;
    // The source comes first here and the result second, the reverse of multiply and transpose.
    Matrix4::inverse(sample, inverse);
    Matrix4 product;
    Matrix4::multiply(product, inverse, sample);
    expectFloatMatrixNear(product, Matrix4::identity(), 1e-5f);

    // A singular matrix is not tested for: its inverse is not finite.
    Matrix4 singular = sample;
    // Row 3 becomes a copy of row 0, and two equal rows make the determinant zero.
    for (int c = 0; c < 4; ++c)
        singular.m[12 + c] = singular.m[c];
    Matrix4::inverse(singular, inverse);
    EXPECT_FALSE(std::isfinite(inverse.m[0]));
}

TEST(Matrix4Test, LookAtAlongTheZAxisIsATranslation) {
    // The z axis points from the target to the eye, so it is (0, 0, 1) here and the axes stay
    // those of the world. The eye's distance along z, 5, goes in negated at element 14.
    const Matrix4 view = Matrix4::lookAt(Vector3(0, 0, 5), Vector3(0, 0, 0), Vector3(0, 1, 0));
    expectMatrixEq(view, matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}));
}

TEST(Matrix4Test, LookAtFromTheSide) {
    // z = (1, 0, 0), x = up x z = (0, 0, -1), y = z x x = (0, 1, 0); columns x, y, z.
    const Matrix4 view = Matrix4::lookAt(Vector3(5, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 0));
    // The last row is minus the eye's dot product with each axis: 0, 0 and -5.
    expectMatrixEq(view, matrixOf({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1}));
}

TEST(Matrix4Test, LookAtMapsTheEyeToTheOriginAndTheTargetDownNegativeZ) {
    const Vector3 eye(3, 4, 5), target(1, 2, 0);
    const Matrix4 view = Matrix4::lookAt(eye, target, Vector3(0, 1, 0));
    const Vector4 e = transformPoint(eye, view);
    EXPECT_NEAR(e.x, 0.0f, 1e-5f);
    EXPECT_NEAR(e.y, 0.0f, 1e-5f);
    EXPECT_NEAR(e.z, 0.0f, 1e-5f);
    const Vector4 t = transformPoint(target, view);
    EXPECT_NEAR(t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.y, 0.0f, 1e-5f);
    // The offset from target to eye is (2, 2, 5), of length sqrt(33), about 5.745. The view looks
    // down -z, so the target lands at minus that.
    EXPECT_NEAR(t.z, -std::sqrt(4.0f + 4.0f + 25.0f), 1e-5f);
    // The rotation part is orthonormal and keeps handedness.
    Matrix4 rotation = view;
    // With the translation cleared only the axes remain. A mirrored set of axes would give -1.
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    EXPECT_NEAR(Matrix4::determinant(rotation), 1.0f, 1e-5f);
}

TEST(Matrix4Test, LookAtWithTheEyeOnTheTargetGivesZeroAxes) {
    // The view direction has zero length here. The axes have to come out as zeros, not as the NaNs
    // that dividing by that length would give.
    const Matrix4 view = Matrix4::lookAt(Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(0, 1, 0));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(view.m[4 * row + column], 0.0f);
    EXPECT_EQ(view.m[12], 0.0f);
    EXPECT_EQ(view.m[15], 1.0f);
}

TEST(Matrix3Test, AxisAngleRotation) {
    // A quarter turn about z, the axis given unnormalised.
    const Matrix3 m = Matrix3::fromAxisAngle(Vector3(0, 0, 2), pi / 2);
    // Multiplied as a column, (1, 0, 0) goes to (0, 1, 0) by this matrix; multiplied as a row it
    // would go to (0, -1, 0).
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << "element " << i;

    const Matrix3 zeroAxis = Matrix3::fromAxisAngle(Vector3(0, 0, 0), 0.5f);
    // With a zero axis the terms that contain it vanish and cos(0.5), about 0.8776, is left on the
    // diagonal, at elements 0, 4 and 8. The result is therefore not the identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(zeroAxis.m[i], i % 4 == 0 ? std::cos(0.5f) : 0.0f) << "element " << i;
}

TEST(Matrix3Test, QuaternionFormIsTheTransposeOfTheAxisAngleForm) {
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 50; ++round) {
        Vector3 axis(unit(random), unit(random), unit(random));
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        // Only a unit axis makes the half-angle quaternion below a unit one.
        axis = Vector3(axis.x / length, axis.y / length, axis.z / length);
        const float angle = unit(random) * pi;
        const float s = std::sin(angle / 2);
        const Matrix3 fromQuaternion =
            Matrix3::fromQuaternion(Vector4(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)));
        const Matrix3 fromAxisAngle = Matrix3::fromAxisAngle(axis, angle);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(fromQuaternion.m[3 * r + c], fromAxisAngle.m[3 * c + r], 1e-5f);
    }
    // Not normalised first: the quaternion (0, 0, 0, 2) still gives the identity, (1, 0, 0, 0) a half turn.
    const Matrix3 halfTurn = Matrix3::fromQuaternion(Vector4(1, 0, 0, 0));
    // With x = 1 and the rest 0 the diagonal is 1 - 2(yy + zz) = 1, then 1 - 2(xx + zz) = -1 and 1
    // - 2(xx + yy) = -1.
    const float expected[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(halfTurn.m[i], expected[i]);
}

TEST(Matrix3Test, MultiplyAppliesTheInnerMatrixFirst) {
    const Matrix3 quarterZ = Matrix3::fromAxisAngle(Vector3(0, 0, 1), pi / 2);
    const Matrix3 scale{{2, 0, 0, 0, 3, 0, 0, 0, 4}};
    Matrix3 product;
    Matrix3::multiply(product, scale, quarterZ); // quarterZ x scale
    // The scale multiplies the columns of quarterZ: -1 * 3 = -3 and 1 * 2 = 2. The other order
    // would scale the rows and give -2 and 3.
    const float expected[9] = {0, -3, 0, 2, 0, 0, 0, 0, 4};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product.m[i], expected[i], 1e-6f) << "element " << i;
    Matrix3 aliased = quarterZ;
    // The result is also the third operand, so multiply must not overwrite elements that it has
    // still to read.
    Matrix3::multiply(aliased, scale, aliased);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(aliased.m[i], product.m[i]);
}

TEST(FloatMathTest, FiniteTests) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    // The largest float has to pass, so a check by squared length would not do: the square
    // overflows to infinity.
    EXPECT_TRUE(Vector3(largest, -largest, 0).isFinite());
    EXPECT_FALSE(Vector3(0, nan, 0).isFinite());
    EXPECT_FALSE(Vector3(0, 0, -infinity).isFinite());
    EXPECT_TRUE(Vector4(1, 2, 3, largest).isFinite());
    EXPECT_FALSE(Vector4(1, 2, 3, infinity).isFinite());
    EXPECT_FALSE(Vector4(nan, 2, 3, 4).isFinite());
    Matrix3 m = Matrix3::fromAxisAngle(Vector3(1, 0, 0), 1.0f);
    EXPECT_TRUE(Game::isFiniteMatrix3x3(m));
    // This is the last element, so a check that stops short of all nine would miss it.
    m.m[8] = nan;
    EXPECT_FALSE(Game::isFiniteMatrix3x3(m));
    EXPECT_EQ(Vector3().x, 0.0f);
}

TEST(ColorTest, ToArgbClampsAndTruncates) {
    // Each channel is clamped to 0..1, multiplied by 255 and cut off: 0.5 gives 127.5 and so 7F,
    // 0.999 gives 254.7 and so FE. Alpha is the fourth argument but the top byte. NaN counts as 0,
    // and the infinities clamp like other values out of range.
    const struct {
        Color color;
        std::uint32_t argb;
    } cases[] = {
        {Color(1, 0.5f, 0, 2), 0xFFFF7F00u},
        {Color(-1, 0, 0, 0), 0x00000000u},
        {Color(1, 1, 1, 1), 0xFFFFFFFFu},
        {Color(0.999f, 0, 0, 1), 0xFFFE0000u},
        {Color(0, 0, 1, 0.5f), 0x7F0000FFu},
        {Color(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1), 0xFF000000u},
        {Color(std::numeric_limits<float>::infinity(), 0, 0, -std::numeric_limits<float>::infinity()), 0x00FF0000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.color.toArgb(), c.argb) << std::hex << c.argb;
}

} // namespace
