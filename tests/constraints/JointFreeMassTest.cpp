// The row a slider leaves free along its travel, against rigid-body dynamics: the slider holds every turn of one body
// against the other and every slide across the axis, so a push along the free row slides the bodies along the axis
// and turns neither, and what gives way to it is the two bodies' masses alone (the world's being infinite), however
// far the pivot lies from their centres.
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Jacobian/hkpJointFreeMass.h"
#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FreeMassBody {
    hkReal invMass;
    hkVector4 invInertia; // principal, x y z
    hkVector4 centre;     // world
    hkReal turn;          // principal frame turned about (1, 2, 3) against the world (rad)
};

void freeMassPlace(hkpVelocityAccumulator& record, const FreeMassBody& body) {
    record.invMasses = body.invInertia;
    record.invMasses(3) = body.invMass;
    record.centerOfMass = body.centre;
    hkVector4 axis(1.0f, 2.0f, 3.0f);
    axis.normalize3();
    record.worldToLocal.setAxisAngle(axis, body.turn);
}

} // namespace

TEST(JointFreeMassTest, ASliderLeavesASlideOfTheBodiesMassesAlongItsAxis) {
    struct Case {
        const char* name;
        FreeMassBody a, b;
        double want;
    };
    const FreeMassBody world{0.0f, hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.0f};
    const Case cases[] = {
        // The lever from the centre to the pivot would let the box turn away from the push, were it not held.
        {"a box on the world, pivot off its centre",
         {0.5f, hkVector4(150.0f, 90.0f, 40.0f), hkVector4(0.3f, -0.4f, 0.2f), 0.7f},
         world,
         0.5},
        {"the world on a box",
         world,
         {0.25f, hkVector4(12.0f, 30.0f, 7.0f), hkVector4(-1.0f, 0.6f, 0.0f), -0.4f},
         0.25},
        // Through both centres a push along the axis turns neither, held or not: the reduced mass.
        {"two boxes, the axis through both centres",
         {1.0f, hkVector4(150.0f, 150.0f, 150.0f), hkVector4(0.5f, 0.0f, 0.0f), 0.3f},
         {1.0f / 3.0f, hkVector4(20.0f, 60.0f, 10.0f), hkVector4(-1.0f, 0.0f, 0.0f), 1.1f},
         1.0 + 1.0 / 3.0},
        // A 0.2 m cube of 1 kg whose pivot lies 100 and 10,000 across the axis: its own row is 1 + 150 L^2, of which
        // the slide keeps 1 however long the lever.
        {"a small cube on the world, lever 100",
         {1.0f, hkVector4(150.0f, 150.0f, 150.0f), hkVector4(0.0f, -100.0f, 0.0f), 0.0f},
         world,
         1.0},
        {"a small cube on the world, lever 10000, turned",
         {1.0f, hkVector4(150.0f, 150.0f, 150.0f), hkVector4(0.0f, -1.0e4f, 0.0f), 0.9f},
         world,
         1.0},
    };
    hkpPrismaticConstraintData slider;
    hkTransform frame;
    frame.setIdentity(); // the travel along x through the origin
    const auto* end = reinterpret_cast<const hkUint8*>(&slider.atoms.transforms) +
                      hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms();
    const hkpJointHeldMotions held = hkpFindJointHeldMotions(&slider.atoms.motor, end, frame, frame);
    ASSERT_EQ(5, held.count) << "three turns and two slides across";
    for (const Case& c : cases) {
        TestIsland island(2);
        freeMassPlace(island[1], c.a);
        freeMassPlace(island[2], c.b);
        hkpSolverStepInput input{};
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[2];
        const hkpJointFreeRow row =
            hkpJointFreeLinearRow(frame.getRotation().getColumn(0), frame.getTranslation(), held, input);
        EXPECT_NEAR(c.want, double(row.invMass), 1.0e-5 * c.want) << c.name;
        // A unit push along the row: A's velocity change is M^-1 J^T, B's the opposite; turns are in the principal
        // frames, so no body may turn at all and the relative slide is the free inverse mass, along x alone.
        const FreeMassBody* bodies[2] = {&c.a, &c.b};
        const hkVector4* angular[2] = {&row.angularA, &row.angularB};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(0.0, double(bodies[i]->invInertia(j) * (*angular[i])(j)), 1.0e-5) << c.name << " turns";
        const double slide = double(c.a.invMass + c.b.invMass);
        EXPECT_NEAR(c.want, slide * double(row.linear(0)), 1.0e-5 * c.want) << c.name;
        EXPECT_NEAR(0.0, slide * double(row.linear(1)), 1.0e-5) << c.name << " slides across";
        EXPECT_NEAR(0.0, slide * double(row.linear(2)), 1.0e-5) << c.name << " slides across";
    }
}

// Where the held motions take the whole row, nothing but rounding is left free: a row along that would push without
// bound, so the row comes back as built on its own. A rigid row along the motor's own axis, and a ball and socket
// (which holds every slide) under a slanted axis with the pivot 10,000 from a small cube's centre, where the rounding
// left of the row's turn is larger than a short lever's whole row.
TEST(JointFreeMassTest, ARowTheJointHoldsEntirelyComesBackWhole) {
    struct Case {
        const char* name;
        bool ballSocket; // otherwise the slider and a rigid row along its axis
        hkVector4 axis;
        FreeMassBody a;
    };
    hkVector4 slanted(1.0f, 2.0f, 3.0f);
    slanted.normalize3();
    const Case cases[] = {
        {"a rigid row along the slider's axis", false, hkVector4(1.0f, 0.0f, 0.0f),
         {0.5f, hkVector4(150.0f, 90.0f, 40.0f), hkVector4(0.3f, -0.4f, 0.2f), 0.7f}},
        {"a ball and socket, lever 10000", true, slanted,
         {1.0f, hkVector4(150.0f, 150.0f, 150.0f), hkVector4(0.0f, -1.0e4f, 0.0f), 0.9f}},
    };
    hkpPrismaticConstraintData slider;
    hkTransform frame;
    frame.setIdentity();
    const auto* end = reinterpret_cast<const hkUint8*>(&slider.atoms.transforms) +
                      hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpJointHeldMotions held;
        if (!c.ballSocket)
            held = hkpFindJointHeldMotions(&slider.atoms.motor, end, frame, frame);
        for (int i = 0; i < (c.ballSocket ? 3 : 1); ++i) {
            held.linear[held.count] = c.ballSocket ? frame.getRotation().getColumn(i) : c.axis;
            held.angular[held.count].setZero4();
            ++held.count;
        }
        TestIsland island(2);
        freeMassPlace(island[1], c.a);
        freeMassPlace(island[2], {0.0f, hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.0f});
        hkpSolverStepInput input{};
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[2];
        const hkpJointFreeRow row = hkpJointFreeLinearRow(c.axis, frame.getTranslation(), held, input);
        // Own inverse mass by hand, in double: 1 / m plus the turn the lever r x axis gives, in the principal frame.
        hkVector4 lever, cross, local;
        lever.setSub4(frame.getTranslation(), c.a.centre);
        cross.setCross(lever, c.axis);
        local.setRotatedDir(island[1].worldToLocal, cross);
        double own = double(c.a.invMass);
        for (int i = 0; i < 3; ++i)
            own += double(c.a.invInertia(i)) * double(local(i)) * double(local(i));
        EXPECT_NEAR(own, double(row.invMass), 1.0e-5 * own);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(c.axis(i), row.linear(i));
            EXPECT_NEAR(local(i), row.angularA(i), 1.0e-6f * (1.0f + std::fabs(local(i))));
        }
    }
}
