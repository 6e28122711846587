/*
 * Checks the solver rows that the row builders write into a Jacobian stream, by calling them on a
 * small island and reading the bytes back as floats. A fixture supplies the two bodies, the step
 * input and the stream; a builder writes at the cursor and moves it past its record, so calls made
 * in sequence lay their records end to end. The expected values are worked out from the fixture's
 * numbers, and the checks on the final cursor fix the record sizes that later offsets depend on.
 */
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// This is 2 to the power -23, so its inverse is exactly 8388608, the number the fixed-body test
// expects.
constexpr hkReal rowBuilderEpsilon = 1.1920929e-07f;

// Body 1 of the island: inverse inertia (2, 3, 4), inverse mass 0.5, centre of mass (1, 2, 3), and a frame whose
// world-to-local rotation takes z to y, x to z and y to x; body 0 is the fixed world.
struct RowBuilderFixture {
    // The three inverse inertias differ, so a result shows which local axis was used. The error
    // factor is 0.6 x 240 = 144, and tests that want body 1 as B, or on both sides, change the
    // accumulator pointers afterwards.
    RowBuilderFixture() {
        hkpVelocityAccumulator& body = island[1];
        body.invMasses.set(2.0f, 3.0f, 4.0f, 0.5f);
        body.centerOfMass.set(1.0f, 2.0f, 3.0f);
        body.worldToLocal.setCols(hkVector4(0, 0, 1), hkVector4(1, 0, 0), hkVector4(0, 1, 0));
        input.subStepDeltaTime = 1.0f / 240.0f;
        input.microStepDeltaTime = 1.0f / 960.0f;
        input.subStepInvDeltaTime = 240.0f;
        input.errorCorrectionFactor = 0.6f * 240.0f;
        input.dampingFactor = 0.8f;
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[0];
    }
    // The offset is in bytes but the result is indexed in floats: floats(48)[3] is byte 60 of the
    // stream.
    const hkReal* floats(int offset = 0) { return reinterpret_cast<const hkReal*>(stream.bytes() + offset); }

    TestIsland island{1};
    hkpSolverStepInput input{};
    JacobianStreamBuilder stream;
};

// Along y at one unit of x from body 1's centre: the lever arm x the direction is z, which the frame takes to y.
hkpLinearRowInput rowBuilderRowAtBody() {
    // The second pivot is 0.5 further along the direction, which gives the gap that the error term
    // is built from.
    return {hkVector4(2.0f, 2.0f, 3.0f), hkVector4(2.0f, 2.5f, 3.0f), hkVector4(0.0f, 1.0f, 0.0f)};
}

} // namespace

TEST(ConstraintRowBuildersTest, RowAgainstTheWorldTakesOnlyTheBodysTerms) {
    RowBuilderFixture f;
    hkUint8* cursor = f.stream.bytes();
    hkpBuildLinearRow(rowBuilderRowAtBody(), f.input, cursor);
    EXPECT_EQ(f.stream.bytes() + 48, cursor);
    const hkReal* r = f.floats();
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_LINEAR, f.stream.bytes()[0]);
    EXPECT_EQ(1.0f, r[1]);
    EXPECT_EQ(0.6f * 240.0f * 0.5f, r[3]) << "error factor x gap";
    EXPECT_EQ(0.0f, r[4]);
    EXPECT_EQ(1.0f, r[5]) << "the lever arm's cross product in the body's frame";
    EXPECT_EQ(0.0f, r[6]);
    // The angular part is 1 x 1 x 3, from local y with inverse inertia 3, the linear part is body
    // 1's inverse mass 0.5, and the world adds nothing, so d is about 3.5.
    const hkReal d = 1.0f * 3.0f + 0.5f + rowBuilderEpsilon;
    EXPECT_EQ(d, r[11]);
    EXPECT_EQ(0.8f / d, r[7]);
    EXPECT_EQ(0.0f, r[8] * r[8] + r[9] * r[9] + r[10] * r[10]) << "the world's frame is zero";
}

TEST(ConstraintRowBuildersTest, RowBetweenFixedBodiesStaysFinite) {
    RowBuilderFixture f;
    // With the world on both sides the inverse masses and inertias are zero, so the epsilon is the
    // whole denominator; without it the division would be by zero.
    f.input.accumulatorA = &f.island[0];
    hkUint8* cursor = f.stream.bytes();
    hkpBuildLinearRow(rowBuilderRowAtBody(), f.input, cursor);
    hkpBuildAngularRow({hkVector4(1, 0, 0), hkVector4(0, 0, 1), hkVector4(0, 1, 0)}, f.input, cursor);
    EXPECT_EQ(rowBuilderEpsilon, f.floats()[11]);
    EXPECT_EQ(0.8f * 8388608.0f, f.floats()[7]);
    EXPECT_EQ(0.8f * 8388608.0f, f.floats(48)[3]) << "angular row";
}

// The linear row and the stiff spring take both lever arms at pivot A; the soft and the limit rows take B's at
// pivot B.
TEST(ConstraintRowBuildersTest, LeverArmOfBodyBComesFromTheRowsPivot) {
    struct Case {
        int type;
        bool dependsOnPivotB;
    };
    // The sign is just a tag for the branches below: 5 picks the linear row and -5 the stiff
    // spring, which share the expectation that pivot B does not matter.
    for (const Case c : {Case{5, false}, Case{7, true}, Case{8, true}, Case{-5, false}}) {
        hkReal angularB[2][3];
        for (int k = 0; k < 2; ++k) {
            // A new fixture for each pass, so the second row is not compared against bytes left by
            // the first.
            RowBuilderFixture f;
            // Body 1 as body B this time, the world as A.
            f.input.accumulatorA = &f.island[0];
            f.input.accumulatorB = &f.island[1];
            hkpLinearLimitRowInput limit{};
            static_cast<hkpLinearRowInput&>(limit) = rowBuilderRowAtBody();
            // The second pass moves pivot B by (1, 0, 1). For a row that uses it, the arm from the
            // centre goes from (1, 0.5, 0) to (2, 0.5, 1), and its cross product with y from (0,
            // 0, 1) to (-1, 0, 2). The gap along y stays 0.5.
            limit.pivotB.set(2.0f + k, 2.5f, 3.0f + k);
            hkpSoftLinearRowInput soft{};
            static_cast<hkpLinearRowInput&>(soft) = limit;
            hkUint8* cursor = f.stream.bytes();
            if (c.type == 5)
                hkpBuildLinearRow(limit, f.input, cursor);
            else if (c.type == -5)
                hkpBuildStiffSpringRow(limit, f.input, cursor, 0.0f);
            else if (c.type == 7)
                hkpBuildSoftLinearRow(soft, f.input, cursor);
            else
                hkpBuildLinearLimitRow(limit, f.input, cursor);
            // Byte 32 is float 8, where body B's angular part starts.
            std::memcpy(angularB[k], f.floats(32), sizeof(angularB[k]));
        }
        EXPECT_EQ(c.dependsOnPivotB, std::memcmp(angularB[0], angularB[1], sizeof(angularB[0])) != 0) << c.type;
    }
}

TEST(ConstraintRowBuildersTest, LimitAndFrictionRowsStoreTheirBounds) {
    RowBuilderFixture f;
    hkUint8* cursor = f.stream.bytes();
    hkpLinearLimitRowInput limit{};
    static_cast<hkpLinearRowInput&>(limit) = rowBuilderRowAtBody();
    // The first limit row keeps the zero bounds of its initialiser. The second, 64 bytes on, has
    // -0.25 and 0.5, which the builder stores as 36 and -72: scaled by 144 and negated.
    hkpBuildLinearLimitRow(limit, f.input, cursor);
    limit.min = -0.25f;
    limit.max = 0.5f;
    hkpBuildLinearLimitRow(limit, f.input, cursor);
    const hkpSolverResult fresh{};
    hkpLinearFrictionRowInput friction{};
    static_cast<hkpLinearRowInput&>(friction) = rowBuilderRowAtBody();
    friction.maxFrictionForce = 96.0f;
    friction.results = &fresh;
    hkpBuildLinearFrictionRow(friction, f.input, cursor);
    ASSERT_EQ(f.stream.bytes() + 192, cursor);

    EXPECT_EQ(0.0f, f.floats()[12]);
    EXPECT_EQ(0.0f, f.floats()[13]);
    const hkReal errorFactor = 0.6f * 240.0f;
    EXPECT_EQ(-errorFactor * -0.25f, f.floats(64)[12]);
    EXPECT_EQ(-errorFactor * 0.5f, f.floats(64)[13]);
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION, f.stream.bytes()[128]);
    // The pivots are still 0.5 apart, yet this term is zero: the friction row takes it from the
    // previous results and not from the gap.
    EXPECT_EQ(0.0f, f.floats(128)[3]) << "a fresh runtime has no drift";
    // The force becomes an impulse over one micro step: 96 / 960 = 0.1.
    EXPECT_EQ(96.0f * (1.0f / 960.0f), f.floats(128)[12]);
}

TEST(ConstraintRowBuildersTest, AngularRowsTakeTheAxisInBothFrames) {
    RowBuilderFixture f;
    // Body 1 is on both sides, so its inertia enters each denominator twice.
    f.input.accumulatorB = &f.island[1];
    hkUint8* cursor = f.stream.bytes();
    hkpBuildAngularRow({hkVector4(0.5f, 0, 0), hkVector4(0, 0, 1), hkVector4(0.25f, 1.0f, 0)}, f.input, cursor);
    const hkpSolverResult results[2] = {{0.0f, 0.5f}, {0.0f, -0.25f}};
    const hkVector4 axes[2] = {hkVector4(0, 0, 1), hkVector4(1, 0, 0)};
    hkpBuildAngularFrictionRows({axes, results, 48.0f, 2}, f.input, cursor);
    ASSERT_EQ(f.stream.bytes() + 32 + 2 * 48, cursor);

    const hkReal* angular = f.floats();
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_ANGULAR, f.stream.bytes()[0]);
    EXPECT_EQ(1.0f, angular[1]);
    EXPECT_EQ(-1.0f, angular[5]) << "body B's part is of the negated axis";
    const hkReal d = 3.0f + 3.0f + rowBuilderEpsilon;
    EXPECT_EQ(0.8f / d, angular[3]);
    // The first and third vectors have the dot product 0.5 x 0.25 + 0 x 1 = 0.125, which is
    // negated and scaled by 144 to give -18.
    EXPECT_EQ(-0.125f * (0.6f * 240.0f), angular[7]);

    for (int j = 0; j < 2; ++j) {
        const hkReal* row = f.floats(32 + 48 * j);
        EXPECT_EQ(hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION, f.stream.bytes()[32 + 48 * j]);
        // The frame takes the first axis, z, to local y with inverse inertia 3, and the second, x,
        // to local z with 4. Unlike the angular row above, the friction rows store the plain
        // inverse without the 0.8 damping.
        const hkReal inertia = j == 0 ? 3.0f : 4.0f;
        EXPECT_EQ(1.0f / (inertia + inertia + rowBuilderEpsilon), row[3]) << j;
        EXPECT_EQ(results[j].internalSolverData * 240.0f, row[7]) << j;
        EXPECT_EQ(48.0f * (1.0f / 960.0f), row[8]) << j;
    }
}
