#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

// Body A (record 1): centre at the origin, unit inverse mass and inertia, spinning at 2 rad/s about z, pivot A at
// (1, 0, 0). Body B is the fixed world, pivot B at (1, 0.1, 0.2). A's pivot moves along (r_A x w_A) = (0, -2, 0)
// per second through the spin alone.
using BallSocketRecords = hkpJacobianRecord;

class BallSocketRowsTest : public BaseTestContext {
protected:
    BallSocketRowsTest() : build(0) {
        build.island[1].angularVelocity.set(0.0f, 0.0f, 2.0f);
        pivotA.set(1.0f, 0.0f, 0.0f);
        pivotB.set(1.0f, 0.1f, 0.2f);
    }

    hkpJacobianLinearRow* buildAtom(const hkpBallSocketConstraintAtom& atom) {
        hkUint8* cursor = rows();
        hkTransform frameA, frameB;
        frameA.setIdentity();
        frameB.setIdentity();
        frameA.getTranslation() = pivotA;
        frameB.getTranslation() = pivotB;
        hkpBuildBallSocketAtomRecords(atom, build.input, frameA, frameB, cursor);
        EXPECT_EQ(rows() + 144, cursor);
        return reinterpret_cast<hkpJacobianLinearRow*>(rows());
    }
    hkUint8* rows() { return build.stream.bytes(); }
    hkReal errorFactor() const { return build.input.errorCorrectionFactor; }

    JacobianBuildInput build;
    hkVector4 pivotA;
    hkVector4 pivotB;
};

// A share of the spin added to the target would let the pivots part at the spin's own speed and drag the spin
// back; the rows pull back the pivot gap alone, whatever stabilisation value the atom carries.
TEST_F(BallSocketRowsTest, SpinDoesNotEnterThePivotTarget) {
    const hkReal ef = errorFactor();
    for (const hkUint8 packed : {hkUint8(0), hkUint8(48), hkUint8(255)}) {
        SCOPED_TRACE(int(packed));
        hkpBallSocketConstraintAtom atom;
        atom.stabilizationFactor = packed;
        atom.maxImpulse = std::bit_cast<hkReal>(0x7F7FFFEEu);
        const hkpJacobianLinearRow* out = buildAtom(atom);
        EXPECT_EQ(0.0f, out[0].rhs);
        EXPECT_NEAR(0.1f * ef, out[1].rhs, 1e-5f);
        EXPECT_NEAR(0.2f * ef, out[2].rhs, 1e-5f);
    }
}

TEST_F(BallSocketRowsTest, AtomStepRowsAndTheirImpulseBound) {
    hkpBallSocketConstraintAtom atom;
    atom.stabilizationFactor = 0;
    atom.maxImpulse = std::bit_cast<hkReal>(0x7F7FFFEEu);
    const hkpJacobianLinearRow* out = buildAtom(atom);
    const hkReal ef = errorFactor();
    const hkReal expectedRhs[3] = {0.0f, 0.1f * ef, 0.2f * ef};
    // r_A = (1, 0, 0): r_A x e is 0, (0, 0, 1), (0, -1, 0); B is fixed. K = angular share + A's inverse mass + 2^-23.
    const hkReal expectedK[3] = {1.0f + 1.1920929e-7f, 2.0f + 1.1920929e-7f, 2.0f + 1.1920929e-7f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(BallSocketRecords::JACOBIAN_LINEAR, reinterpret_cast<const hkUint8*>(&out[i])[0]);
        EXPECT_NEAR(expectedRhs[i], out[i].rhs, 1e-6f);
        EXPECT_FLOAT_EQ(expectedK[i], out[i].effMassDenominator);
        EXPECT_FLOAT_EQ(build.input.dampingFactor / expectedK[i], out[i].invEffMass);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(0.0f, out[i].angularB[k]);
    }
    EXPECT_EQ(1.0f, out[1].angularA[2]);
    EXPECT_EQ(-1.0f, out[2].angularA[1]);

    atom.maxImpulse = 1000.0f;
    out = buildAtom(atom);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(BallSocketRecords::JACOBIAN_LINEAR_MAX_IMPULSE, reinterpret_cast<const hkUint8*>(&out[i])[0]);
        EXPECT_EQ(1000.0f, out[i].effMassDenominator);
    }

    // The plain builder writes the same rows.
    alignas(16) hkUint8 copy[144];
    std::memcpy(copy, rows(), sizeof(copy));
    hkUint8* cursor = rows();
    hkpBuildBallSocketRows(pivotA, pivotB, build.input, cursor, 1000.0f);
    EXPECT_EQ(0, std::memcmp(copy, rows(), sizeof(copy)));
}

TEST_F(BallSocketRowsTest, TwoFixedBodiesGiveAFiniteVirtualMass) {
    build.input.accumulatorA = &build.island[0];
    hkpBallSocketConstraintAtom atom;
    atom.maxImpulse = std::bit_cast<hkReal>(0x7F7FFFEEu);
    const hkpJacobianLinearRow* out = buildAtom(atom);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1.1920929e-7f, out[i].effMassDenominator);
        EXPECT_TRUE(std::isfinite(out[i].invEffMass));
    }
}

// Without error correction (tau 0) nothing pulls the gap back: the rows hold the pivots with a zero target, even
// for a body that spins.
TEST_F(BallSocketRowsTest, ZeroErrorFactorGivesFiniteRows) {
    build.input.errorCorrectionFactor = 0.0f;
    hkpBallSocketConstraintAtom atom;
    atom.stabilizationFactor = 48;
    atom.maxImpulse = std::bit_cast<hkReal>(0x7F7FFFEEu);
    const hkpJacobianLinearRow* out = buildAtom(atom);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0.0f, out[i].rhs) << i;
}

TEST_F(BallSocketRowsTest, LimitedArrayShortensTheLeversOnlyBeyondTheMaximumDistance) {
    hkpJacobianLinearRow plain[3], limited[3];
    hkpBuildBallSocketRowArray(pivotA, pivotB, build.input, plain);
    // The error is |(0, 0.1, 0.2)| = 0.2236 m.
    hkpBuildBallSocketRowArrayLimited(pivotA, pivotB, 0.3f, build.input, limited);
    EXPECT_EQ(0, std::memcmp(plain, limited, sizeof(plain))) << "below the maximum: the plain rows, bit for bit";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(errorFactor() * (i == 0 ? 0.0f : i == 1 ? 0.1f : 0.2f), plain[i].rhs, 1e-6f);

    const hkReal maxDistance = 0.05f;
    hkpBuildBallSocketRowArrayLimited(pivotA, pivotB, maxDistance, build.input, limited);
    const hkReal f = std::pow(maxDistance / std::sqrt(0.05f), 0.25f);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(f * plain[i].rhs, limited[i].rhs, 1e-5f);
        // Body A's lever arm, and so its angular part, shrinks by f; B (fixed, centre at the origin) likewise.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(f * plain[i].angularA[k], limited[i].angularA[k], 1e-5f);
        EXPECT_GT(plain[i].effMassDenominator + 1e-6f, limited[i].effMassDenominator);
    }
    EXPECT_LT(f, 1.0f);
}

// The atom's three rows are worked out side by side; each must have the bits of the row built alone (the array
// form builds them one by one), signed zeros included, whatever the levers, frames and masses. A row taking another
// row's lane or an operand in another order shows here.
TEST_F(BallSocketRowsTest, AtomRowsHaveTheBitsOfRowsBuiltOneByOne) {
    struct Case {
        const char* name;
        hkVector4 pivotA, pivotB, centreA, centreB;
        hkReal turnA, turnB; // about (0.6, 0, 0.8) and (0, 1, 0) (rad)
        hkVector4 invMassesA, invMassesB;
    };
    const hkVector4 unit(1.0f, 1.0f, 1.0f, 1.0f);
    const Case cases[] = {
        {"turned and apart", hkVector4(1.0f, 0.5f, -0.25f), hkVector4(1.1f, 0.4f, -0.2f), hkVector4(0.1f, 0.2f, 0.3f),
         hkVector4(2.0f, -1.0f, 0.5f), 0.7f, -1.3f, hkVector4(0.5f, 0.7f, 0.9f, 0.4f),
         hkVector4(0.3f, 0.2f, 0.1f, 0.6f)},
        {"levers along one axis, signed zeros", hkVector4(-0.0f, 1.0f, 0.0f), hkVector4(0.0f, -0.0f, -0.0f),
         hkVector4(0.0f, 0.0f, -0.0f), hkVector4(-0.0f, -0.0f, 0.0f), 0.0f, 0.0f, unit, unit},
        {"negative levers", hkVector4(-1.0f, -2.0f, -3.0f), hkVector4(-1.0f, -2.0f, -3.0f), hkVector4(0.5f, 0.5f, 0.5f),
         hkVector4(-0.5f, 0.5f, -0.5f), 2.0f, 3.0f, unit, hkVector4(0.0f, 0.0f, 0.0f, 0.0f)},
        {"far from the origin, tiny levers", hkVector4(1.0e5f, -2.0e5f, 3.0e5f), hkVector4(1.0e5f, -2.0e5f, 3.0e5f),
         hkVector4(1.0e5f, -2.0e5f, 3.000001e5f), hkVector4(0.99999e5f, -2.0e5f, 3.0e5f), -0.4f, 0.9f,
         hkVector4(1.0e-3f, 2.0e3f, 7.0f, 1.0e-4f), unit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpVelocityAccumulator& a = build.island[1];
        hkpVelocityAccumulator& b = build.island[2];
        a.centerOfMass = c.centreA;
        b.centerOfMass = c.centreB;
        a.worldToLocal.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), c.turnA);
        b.worldToLocal.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), c.turnB);
        a.invMasses = c.invMassesA;
        b.invMasses = c.invMassesB;
        hkpJacobianLinearRow alone[3];
        hkpBuildBallSocketRowArray(c.pivotA, c.pivotB, build.input, alone);
        hkUint8* cursor = rows();
        hkpBuildBallSocketRows(c.pivotA, c.pivotB, build.input, cursor, std::bit_cast<hkReal>(0x7F7FFFEEu));
        const auto* atomRows = reinterpret_cast<const hkpJacobianLinearRow*>(rows());
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(BallSocketRecords::JACOBIAN_LINEAR, rows()[i * sizeof(hkpJacobianLinearRow)]);
            EXPECT_EQ(0, std::memcmp(atomRows[i].direction + 1, alone[i].direction + 1, 2 * sizeof(hkReal)));
            // Offset 12 onwards: rhs, both angular parts, the virtual mass and D.
            EXPECT_EQ(0, std::memcmp(&atomRows[i].rhs, &alone[i].rhs, sizeof(hkpJacobianLinearRow) - 12));
        }
    }
}
