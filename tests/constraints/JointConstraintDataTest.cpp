/*
 * Checks constraint data objects on their own, without stepping a world: what a new one holds,
 * what its setters write into its atoms, and how the solver-facing figures and validity follow
 * from that. Tables of cases build each kind through a factory, then read the result through the
 * base class or by casting down to the concrete atoms. Setters are often judged by the raw atom
 * fields, so a change of layout or default shows up here even if the getters still agree. Order
 * matters in several tests, because each step starts from the values the step before left behind.
 */
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

class JointConstraintDataTest : public BaseTestContext {};

namespace {

// A new data object starts with one reference, owned by its creator. Giving that reference back,
// rather than calling delete, lets the reference count decide when the object dies.
struct JointDataReleaser {
    void operator()(hkpConstraintData* data) const { data->removeReference(); }
};
using JointDataPtr = std::unique_ptr<hkpConstraintData, JointDataReleaser>;

// Compares x, y and z only, so whatever a setter leaves in the fourth component goes unnoticed.
// The tolerance is absolute and applies to each component separately.
void jointExpectVector(const hkVector4& expected, const hkVector4& actual, const char* what, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(expected(i), actual(i), tolerance) << what << " [" << i << "]";
}

// One row of expected figures for a kind. Rows are filled by position, so the order of the fields
// is part of the table: a runtime pair reads as size in bytes, then number of solver results.
struct JointKindCase {
    const char* name;
    std::function<hkpConstraintData*()> make;
    hkpConstraintData::ConstraintType type;
    int sizeOfAllAtoms;
    hkpConstraintRuntimeInfo wanted;
    // What the kind asks for when the caller does not want a runtime. Zeros mean it can do without
    // one, while a repeat of the wanted pair means it needs the memory regardless.
    hkpConstraintRuntimeInfo notWanted;
    int sizeOfSchemas;
    int numSolverElemTemps;
    // False for the stiff spring and the pulley, which become valid only after a length has been
    // given.
    bool validWhenNew;
};

// The cast to Data is unchecked, so the caller must name the object's real type. The address check
// uses EXPECT because the function returns a value, and the ASSERT macros compile only in
// functions returning void.
template <class Data> int jointAtomBlockSize(const hkpConstraintData& data) {
    hkpConstraintInfo info;
    data.getConstraintInfo(info);
    EXPECT_EQ(static_cast<const void*>(&static_cast<const Data&>(data).atoms), info.atoms);
    return info.sizeOfAllAtoms;
}

} // namespace

// One table over the ten kinds: type, atom block, runtime with and without wanting one, and the solver figures of
// their atom lists (the results count must match the runtime's, or the rows would write past it).
TEST_F(JointConstraintDataTest, KindsTypesRuntimesAndAtomFigures) {
    using T = hkpConstraintData;
    // A result takes eight bytes, so the wheel's six need 48. Four kinds ask for more: the ragdoll
    // has 12 * 8 = 96 of its 128 bytes in results, the limited hinge 64 of 80, and the two limits
    // kinds 24 of 28. Those same four ask for their runtime even when none is wanted, as the extra
    // bytes hold state besides the results.
    const JointKindCase cases[] = {
        {"wheel", [] { return new hkpWheelConstraintData(); }, T::CONSTRAINT_TYPE_WHEEL, 292, {48, 6}, {0, 0}, 336, 6,
         true},
        {"ragdoll", [] { return new hkpRagdollConstraintData(); }, T::CONSTRAINT_TYPE_RAGDOLL, 320, {128, 12},
         {128, 12}, 640, 21, true},
        {"ragdoll limits", [] { return new hkpRagdollLimitsData(); }, T::CONSTRAINT_TYPE_RAGDOLL_LIMITS, 172, {28, 3},
         {28, 3}, 160, 3, true},
        {"hinge", [] { return new hkpHingeConstraintData(); }, T::CONSTRAINT_TYPE_HINGE, 156, {40, 5}, {0, 0}, 256, 5,
         true},
        {"limited hinge", [] { return new hkpLimitedHingeConstraintData(); }, T::CONSTRAINT_TYPE_LIMITEDHINGE, 216,
         {80, 8}, {80, 8}, 416, 11, true},
        {"hinge limits", [] { return new hkpHingeLimitsData(); }, T::CONSTRAINT_TYPE_HINGE_LIMITS, 132, {28, 3},
         {28, 3}, 160, 3, true},
        {"ball-and-socket", [] { return new hkpBallAndSocketConstraintData(); }, T::CONSTRAINT_TYPE_BALLANDSOCKET, 56,
         {24, 3}, {0, 0}, 160, 3, true},
        {"point-to-plane", [] { return new hkpPointToPlaneConstraintData(); }, T::CONSTRAINT_TYPE_POINTTOPLANE, 148,
         {8, 1}, {0, 0}, 64, 1, true},
        {"stiff spring", [] { return new hkpStiffSpringConstraintData(); }, T::CONSTRAINT_TYPE_STIFFSPRING, 56, {8, 1},
         {0, 0}, 64, 1, false},
        {"pulley", [] { return new hkpPulleyConstraintData(); }, T::CONSTRAINT_TYPE_PULLEY, 112, {8, 1}, {0, 0}, 80, 1,
         false},
    };
    for (const JointKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        JointDataPtr data(c.make());
        EXPECT_EQ(1, data->getReferenceCount());
        EXPECT_EQ(0u, data->userData);
        EXPECT_EQ(c.type, data->getType());
        EXPECT_EQ(c.validWhenNew, data->isValid());
        hkpConstraintRuntimeInfo runtime;
        data->getRuntimeInfo(true, runtime);
        EXPECT_EQ(c.wanted.sizeOfRuntime, runtime.sizeOfRuntime);
        EXPECT_EQ(c.wanted.numSolverResults, runtime.numSolverResults);
        // The same struct is passed again, still holding the wanted figures, so a kind needing no
        // runtime must write its zeros explicitly.
        data->getRuntimeInfo(false, runtime);
        EXPECT_EQ(c.notWanted.sizeOfRuntime, runtime.sizeOfRuntime);
        EXPECT_EQ(c.notWanted.numSolverResults, runtime.numSolverResults);

        hkpConstraintInfo info;
        data->getConstraintInfo(info);
        EXPECT_EQ(c.sizeOfAllAtoms, info.sizeOfAllAtoms);
        EXPECT_EQ(c.sizeOfSchemas, info.sizeOfSchemas);
        // The atom list is compared with the wanted count even for kinds that can go without a
        // runtime, since its figures do not depend on that choice.
        EXPECT_EQ(c.wanted.numSolverResults, info.numSolverResults);
        EXPECT_EQ(c.numSolverElemTemps, info.numSolverElemTemps);
        EXPECT_EQ(0, info.maxSizeOfSchema);
    }
    // The atom list starts at the data's own atoms, not a copy.
    hkpHingeConstraintData hinge;
    EXPECT_EQ(156, jointAtomBlockSize<hkpHingeConstraintData>(hinge));
}

// The four kinds with a ball-and-socket atom: its values after construction, and the four operations on it.
TEST_F(JointConstraintDataTest, BallSocketAtomAndItsOperations) {
    struct Case {
        const char* name;
        std::function<hkpConstraintData*()> make;
        // Reaches the atom inside the concrete type. Each accessor casts without a check, so it
        // must stay paired with the factory in its own row.
        std::function<const hkpBallSocketConstraintAtom&(const hkpConstraintData&)> atom;
    };
    const Case cases[] = {
        {"ball-and-socket", [] { return new hkpBallAndSocketConstraintData(); },
         [](const hkpConstraintData& d) -> const hkpBallSocketConstraintAtom& {
             return static_cast<const hkpBallAndSocketConstraintData&>(d).atoms.ballSocket;
         }},
        {"hinge", [] { return new hkpHingeConstraintData(); },
         [](const hkpConstraintData& d) -> const hkpBallSocketConstraintAtom& {
             return static_cast<const hkpHingeConstraintData&>(d).atoms.ballSocket;
         }},
        {"limited hinge", [] { return new hkpLimitedHingeConstraintData(); },
         [](const hkpConstraintData& d) -> const hkpBallSocketConstraintAtom& {
             return static_cast<const hkpLimitedHingeConstraintData&>(d).atoms.ballSocket;
         }},
        {"ragdoll", [] { return new hkpRagdollConstraintData(); },
         [](const hkpConstraintData& d) -> const hkpBallSocketConstraintAtom& {
             return static_cast<const hkpRagdollConstraintData&>(d).atoms.ballSocket;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointDataPtr data(c.make());
        // A reference into the data itself, so the checks below see each setter's write directly.
        // It is usable only while the data is alive.
        const hkpBallSocketConstraintAtom& atom = c.atom(*data);
        EXPECT_EQ(0, atom.bodiesToNotify);
        // 1.0 packed: the first code at or above it.
        EXPECT_EQ(48, atom.stabilizationFactor);
        EXPECT_EQ(1.067f, hkUnpackUint8ToReal(atom.stabilizationFactor));
        // The default bound is compared by its bits because this exact pattern is the marker for
        // an impulse without a bound. A nearby large float would not count as the marker.
        EXPECT_EQ(0x7F7FFFEEu, std::bit_cast<hkUint32>(atom.maxImpulse));
        // With no bit set the index still reads 0, the same answer as when body 0 is chosen. Only
        // the atom's byte tells the two apart.
        EXPECT_EQ(0, data->getNotifiedBodyIndex());

        // The index becomes a bit: body 1 is stored as 1 << 1 = 2 and body 0 as 1. The order 1
        // then 0 matters, since a setter that merged bits would leave 3 here instead of 1.
        data->setBodyToNotify(1);
        EXPECT_EQ(2, atom.bodiesToNotify);
        EXPECT_EQ(1, data->getNotifiedBodyIndex());
        data->setBodyToNotify(0);
        EXPECT_EQ(1, atom.bodiesToNotify) << "an assignment, not an OR";
        EXPECT_EQ(0, data->getNotifiedBodyIndex());
        data->setBodyToNotify(40);
        EXPECT_EQ(0, atom.bodiesToNotify) << "an index beyond the byte tells no body";

        data->setMaximumLinearImpulse(1000.0f);
        EXPECT_EQ(1000.0f, atom.maxImpulse);
        EXPECT_EQ(1000.0f, data->getMaximumLinearImpulse());
    }
    // The kinds without one keep the base's answers.
    hkpWheelConstraintData wheel;
    // The call has no effect on a wheel, whose index stays 255. That differs from the 0 which
    // kinds with the atom report when no body is chosen.
    wheel.setBodyToNotify(1);
    EXPECT_EQ(255, wheel.getNotifiedBodyIndex());
    EXPECT_EQ(0x7F7FFFEEu, std::bit_cast<hkUint32>(wheel.getMaximumLinearImpulse()));
}

// An impulse bound makes the joint ask for its 24 bytes even when the caller wants none. The
// answer follows the bound's current value, so writing the marker back drops the runtime to zero
// again.
TEST_F(JointConstraintDataTest, BallAndSocketWithAnImpulseBoundKeepsItsRuntime) {
    hkpBallAndSocketConstraintData data;
    hkpConstraintRuntimeInfo runtime;
    data.setMaximumLinearImpulse(1000.0f);
    data.getRuntimeInfo(false, runtime);
    EXPECT_EQ(24, runtime.sizeOfRuntime);
    EXPECT_EQ(3, runtime.numSolverResults);
    // Compared bit for bit: the next float below the marker is a bound.
    data.setMaximumLinearImpulse(std::bit_cast<hkReal>(0x7F7FFFEDu));
    data.getRuntimeInfo(false, runtime);
    EXPECT_EQ(24, runtime.sizeOfRuntime);
    data.setMaximumLinearImpulse(std::bit_cast<hkReal>(0x7F7FFFEEu));
    data.getRuntimeInfo(false, runtime);
    EXPECT_EQ(0, runtime.sizeOfRuntime);

    hkTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.getTranslation().set(1.0f, 0.0f, 0.0f);
    b.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 1.5707964f);
    // The world pivot (1, 1, 0) less A's position (1, 0, 0) gives (0, 1, 0) in A. B sits at the
    // origin turned a quarter about z, and undoing that turn takes the pivot to (1, -1, 0).
    data.setInWorldSpace(a, b, hkVector4(1.0f, 1.0f, 0.0f));
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), data.atoms.pivots.translationA, "pivot in A");
    jointExpectVector(hkVector4(1.0f, -1.0f, 0.0f), data.atoms.pivots.translationB, "pivot in B");
}

TEST_F(JointConstraintDataTest, WheelFramesLimitsAndValidity) {
    hkpWheelConstraintData data;
    EXPECT_EQ(-0.5f, data.atoms.lin0Limit.min);
    EXPECT_EQ(0.5f, data.atoms.lin0Limit.max);
    EXPECT_EQ(0.0f, data.atoms.lin0Soft.tau);
    EXPECT_EQ(0.0f, data.atoms.lin0Soft.damping);
    EXPECT_EQ(1, data.atoms.lin1.axisIndex);
    EXPECT_EQ(2, data.atoms.lin2.axisIndex);
    jointExpectVector(hkVector4(0.0f, 0.0f, 0.0f), data.initialAxleInB, "axle before any setter");
    jointExpectVector(hkVector4(0.0f, 0.0f, 0.0f), data.initialSteeringAxisInB, "steering before any setter");

    // The axles and the steering axis are passed with lengths 3, 2 and 5 to show that they are
    // normalised. The suspension axis is already of unit length, which the later case depends on.
    data.setFramesInBodySpace(hkVector4(0.1f, 0.2f, 0.3f), hkVector4(1.0f, -0.5f, 0.0f), hkVector4(3.0f, 0.0f, 0.0f),
                              hkVector4(2.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 5.0f, 0.0f));
    EXPECT_TRUE(data.isValid());
    jointExpectVector(hkVector4(1.0f, 0.0f, 0.0f), data.initialAxleInB, "normalised axle");
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), data.initialSteeringAxisInB, "normalised steering axis");
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), data.atoms.suspensionBase.transformB.getRotation().getColumn(0),
                      "suspension axis");
    jointExpectVector(hkVector4(1.0f, -0.5f, 0.0f), data.atoms.suspensionBase.transformB.getTranslation(), "pivot B");

    data.atoms.lin0Limit.min = 0.6f;
    EXPECT_FALSE(data.isValid()) << "an empty travel";
    // The travel is restored first so that the next failure can come only from the suspension
    // axis, given there with length 2.
    data.atoms.lin0Limit.min = -0.5f;
    data.setFramesInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                              hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 2.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
    EXPECT_FALSE(data.isValid()) << "the suspension axis is kept as given";

    // In world space: body B turned a quarter about z, so world y is body B's -x.
    hkTransform bodyA, bodyB;
    bodyA.setIdentity();
    bodyB.setIdentity();
    bodyB.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 1.5707964f);
    // Undoing B's quarter turn takes world (0, 1, 0) to (1, 0, 0), which is why both the
    // suspension and steering axes are expected along B's x. The axle lies along the turning axis,
    // so it keeps its direction and only its length of 2 is reduced to 1.
    data.setInWorldSpace(bodyA, bodyB, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 2.0f),
                         hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(data.isValid());
    jointExpectVector(hkVector4(1.0f, 0.0f, 0.0f), data.atoms.suspensionBase.transformB.getRotation().getColumn(0),
                      "suspension in B", 1e-6f);
    jointExpectVector(hkVector4(0.0f, 0.0f, 1.0f), data.initialAxleInB, "axle in B");
    jointExpectVector(hkVector4(1.0f, 0.0f, 0.0f), data.initialSteeringAxisInB, "steering axis in B");
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), data.atoms.steeringBase.rotationA.getColumn(1),
                      "A's column 1 is the steering axis");
}

// P = x, Q = y, so Q x P = -z: the axle turns by the angle about Q, also beyond a quarter turn either way.
TEST_F(JointConstraintDataTest, WheelSteeringTurnsTheChassisAxle) {
    struct Case {
        hkReal angle;
        hkReal expectedAngle; // of the axle from P towards Q x P
    };
    // Angles beyond a quarter turn catch a cosine whose sign was lost: at 2.0 the axle's x must be
    // about -0.416, not 0.416.
    const Case cases[] = {{0.0f, 0.0f},  {0.3f, 0.3f},   {1.5707964f, 1.5707964f}, {2.0f, 2.0f},
                          {-0.4f, -0.4f}, {-2.5f, -2.5f}, {3.1415927f, 3.1415927f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        hkpWheelConstraintData data;
        data.setFramesInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                                  hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
        // Steering acts on a fresh object each time, so no angle is added to an earlier one. The
        // frames have to be set first, as they supply the axle and the steering axis that the turn
        // starts from.
        data.setSteeringAngle(c.angle);
        const hkRotation& r = data.atoms.steeringBase.rotationB;
        // For 0.3 the axle becomes about (0.955, 0, -0.296). The tolerance is 2e-4, wider than the
        // default used for the untouched steering axis.
        jointExpectVector(hkVector4(std::cos(c.expectedAngle), 0.0f, -std::sin(c.expectedAngle)), r.getColumn(0),
                          "axle", 2e-4f);
        jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), r.getColumn(1), "steering axis untouched");
        hkVector4 third;
        third.setCross(r.getColumn(0), r.getColumn(1));
        jointExpectVector(third, r.getColumn(2), "column 2 = axle x steering axis");
        EXPECT_TRUE(data.isValid());
    }
}

TEST_F(JointConstraintDataTest, RagdollValidityOverItsLimits) {
    struct Case {
        const char* name;
        // Takes the three limit atoms rather than a constraint, so one change can be applied to
        // both the full ragdoll and the limits-only kind, which must agree on validity.
        std::function<void(hkpTwistLimitConstraintAtom&, hkpConeLimitConstraintAtom&, hkpConeLimitConstraintAtom&)>
            change;
        bool valid;
    };
    using Twist = hkpTwistLimitConstraintAtom;
    using Cone = hkpConeLimitConstraintAtom;
    // The cone is bounded by its maximum alone, and its minimum has to keep the marker -100. The
    // maximum may be neither negative nor pi: 3.1415925f and 3.1415927f are neighbouring floats,
    // so the pair fixes the upper end as excluded. The twist row puts the maximum, -0.6, below the
    // default minimum of -0.5236.
    const Case cases[] = {
        {"new", [](Twist&, Cone&, Cone&) {}, true},
        {"cone marker changed", [](Twist&, Cone& c, Cone&) { c.minAngle = -99.0f; }, false},
        {"cone angle pi", [](Twist&, Cone& c, Cone&) { c.maxAngle = 3.1415927f; }, false},
        {"cone angle just below pi", [](Twist&, Cone& c, Cone&) { c.maxAngle = 3.1415925f; }, true},
        {"cone angle negative", [](Twist&, Cone& c, Cone&) { c.maxAngle = -0.01f; }, false},
        {"planes empty", [](Twist&, Cone&, Cone& p) { p.minAngle = 0.1f; }, false},
        {"twist empty", [](Twist& t, Cone&, Cone&) { t.maxAngle = -0.6f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpRagdollConstraintData ragdoll;
        c.change(ragdoll.atoms.twistLimit, ragdoll.atoms.coneLimit, ragdoll.atoms.planesLimit);
        EXPECT_EQ(c.valid, ragdoll.isValid());
        hkpRagdollLimitsData limits;
        c.change(limits.atoms.twistLimit, limits.atoms.coneLimit, limits.atoms.planesLimit);
        EXPECT_EQ(c.valid, limits.isValid());
    }
    hkpRagdollConstraintData ragdoll;
    EXPECT_EQ(-0.5236f, ragdoll.atoms.twistLimit.minAngle);
    EXPECT_EQ(0.5236f, ragdoll.atoms.twistLimit.maxAngle);
    EXPECT_EQ(-100.0f, ragdoll.atoms.coneLimit.minAngle);
    // 96 equals the ragdoll's twelve results at eight bytes each, and both offsets lie within its
    // runtime of 128 bytes.
    EXPECT_EQ(96, ragdoll.atoms.ragdollMotors.initializedOffset);
    EXPECT_EQ(100, ragdoll.atoms.ragdollMotors.previousTargetAnglesOffset);
    EXPECT_EQ(3, ragdoll.atoms.angFriction.numFrictionAxes);
}

// The offset doubles as the switch, with zero meaning off. Zero is free for that because the
// offset counts from the cone's own result, where the kept angle can never lie. Switching back on
// must bring back the figure belonging to the kind, 56 or 16.
TEST_F(JointConstraintDataTest, ConeStabilisationStoresItsOffsetOrZero) {
    hkpRagdollConstraintData ragdoll;
    hkpRagdollLimitsData limits;
    EXPECT_EQ(56, ragdoll.atoms.coneLimit.memOffsetToAngleOffset);
    EXPECT_EQ(16, limits.atoms.coneLimit.memOffsetToAngleOffset);
    ragdoll.setConeLimitStabilization(false);
    limits.setConeLimitStabilization(false);
    EXPECT_EQ(0, ragdoll.atoms.coneLimit.memOffsetToAngleOffset);
    EXPECT_EQ(0, limits.atoms.coneLimit.memOffsetToAngleOffset);
    ragdoll.setConeLimitStabilization(true);
    limits.setConeLimitStabilization(true);
    EXPECT_EQ(56, ragdoll.atoms.coneLimit.memOffsetToAngleOffset);
    EXPECT_EQ(16, limits.atoms.coneLimit.memOffsetToAngleOffset);
    // The kept offset is a float inside each kind's runtime, after the cone's own result.
    hkpConstraintRuntimeInfo runtime;
    ragdoll.getRuntimeInfo(false, runtime);
    // Seven results come before the cone's, so the float starts at 7 * 8 + 56 = 112 and ends at
    // 116, inside the 128 bytes. In the limits kind one result comes before, and 8 + 16 + 4 = 28
    // uses the runtime to its last byte.
    EXPECT_LE(7 * 8 + 56 + 4, runtime.sizeOfRuntime);
    limits.getRuntimeInfo(false, runtime);
    EXPECT_LE(1 * 8 + 16 + 4, runtime.sizeOfRuntime);
}

TEST_F(JointConstraintDataTest, RagdollAsymmetricConeAndTargets) {
    hkpRagdollConstraintData data;
    // The range -0.2 to 0.6 becomes a symmetric cone: its half width is (0.6 + 0.2) / 2 = 0.4 and
    // its centre lies (0.6 - 0.2) / 2 = 0.2 off the old axis. Frame B is turned by that centre, so
    // the stored limit needs just one angle.
    data.setAsymmetricConeAngle(-0.2f, 0.6f);
    EXPECT_FLOAT_EQ(0.4f, data.atoms.coneLimit.maxAngle);
    // Twist axis x turned by -0.2 about the plane axis y.
    const hkRotation& b = data.atoms.transforms.transformB.getRotation();
    jointExpectVector(hkVector4(std::cos(0.2f), 0.0f, std::sin(0.2f)), b.getColumn(0), "twist axis");
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), b.getColumn(1), "plane axis");
    EXPECT_TRUE(b.isOrthonormal(1e-5f));
    jointExpectVector(hkVector4(1.0f, 0.0f, 0.0f), data.atoms.transforms.transformA.getRotation().getColumn(0),
                      "frame A untouched");

    // The target round-trips through frame B.
    hkpRagdollConstraintData frames;
    // The axes have lengths 2 and 3 and the last two point opposite ways, so the frames must be
    // normalised to be valid, and the target passes through a frame B that differs from A's.
    frames.setFramesInBodySpace(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f), hkVector4(0.0f, 0.0f, 2.0f),
                                hkVector4(0.0f, 0.0f, 1.0f), hkVector4(0.0f, 3.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f));
    EXPECT_TRUE(frames.isValid());
    hkRotation target;
    target.setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.7f);
    frames.setTarget(target);
    hkMatrix3 back;
    frames.getTarget(back);
    for (int i = 0; i < 3; ++i)
        jointExpectVector(target.getColumn(i), back.getColumn(i), "target", 1e-6f);
    // The same frames are set again, yet the target of 0.7 is lost and reads back as the identity.
    // A caller must therefore set the frames first and the target afterwards.
    frames.setFramesInBodySpace(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f), hkVector4(0.0f, 0.0f, 2.0f),
                                hkVector4(0.0f, 0.0f, 1.0f), hkVector4(0.0f, 3.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f));
    frames.getTarget(back);
    for (int i = 0; i < 3; ++i) {
        hkVector4 unit;
        unit.setZero4();
        unit(i) = 1.0f;
        jointExpectVector(unit, back.getColumn(i), "setting frames resets the target", 1e-6f);
    }
}

TEST_F(JointConstraintDataTest, MotorsSwitchWithFrictionAndClearTheirResults) {
    struct Case {
        const char* name;
        std::function<hkpConstraintData*()> make;
        // Hides the different setter names of the two kinds. The instance may be null, in which
        // case there is no runtime to clear.
        std::function<void(hkpConstraintData&, hkpConstraintInstance*, bool)> setActive;
        std::function<bool(const hkpConstraintData&)> motorOn;
        std::function<bool(const hkpConstraintData&)> frictionOn;
        int runtimeSize;
        // The leading bytes that switching the motors must zero: 48 is six results of eight bytes,
        // 16 is two. The rest of the runtime has to stay as it was.
        int clearedBytes;
    };
    const Case cases[] = {
        {"ragdoll", [] { return new hkpRagdollConstraintData(); },
         [](hkpConstraintData& d, hkpConstraintInstance* i, bool on) {
             static_cast<hkpRagdollConstraintData&>(d).setMotorsActive(i, on);
         },
         [](const hkpConstraintData& d) { return bool(static_cast<const hkpRagdollConstraintData&>(d).getMotorsActive()); },
         [](const hkpConstraintData& d) {
             return static_cast<const hkpRagdollConstraintData&>(d).atoms.angFriction.isEnabled != 0;
         },
         128, 48},
        {"limited hinge", [] { return new hkpLimitedHingeConstraintData(); },
         [](hkpConstraintData& d, hkpConstraintInstance* i, bool on) {
             static_cast<hkpLimitedHingeConstraintData&>(d).setMotorEnabled(i, on);
         },
         [](const hkpConstraintData& d) {
             return bool(static_cast<const hkpLimitedHingeConstraintData&>(d).atoms.angMotor.isEnabled);
         },
         [](const hkpConstraintData& d) {
             return static_cast<const hkpLimitedHingeConstraintData&>(d).atoms.angFriction.isEnabled != 0;
         },
         80, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointDataPtr data(c.make());
        // Motors and friction exclude each other: a new joint has friction on and motors off, and
        // each switch below must flip both flags.
        EXPECT_FALSE(c.motorOn(*data));
        EXPECT_TRUE(c.frictionOn(*data));

        // Sized for the larger of the two runtimes. The non-zero fill makes a cleared byte
        // distinguishable from an untouched one.
        alignas(16) hkUint8 runtime[128];
        std::memset(runtime, 0xAB, sizeof(runtime));
        hkpConstraintInternal internal{};
        internal.runtime = runtime;
        hkpConstraintInstance instance(hkpConstraintInstance::PRIORITY_TOI_HIGHER);
        instance.internal = &internal;
        c.setActive(*data, &instance, true);
        // The internal block and the runtime are locals that the instance does not own, so they
        // are detached before the instance is destroyed.
        instance.internal = nullptr;
        EXPECT_TRUE(c.motorOn(*data));
        EXPECT_FALSE(c.frictionOn(*data));

        // Without an instance only the flags change.
        c.setActive(*data, nullptr, false);
        EXPECT_FALSE(c.motorOn(*data));
        EXPECT_TRUE(c.frictionOn(*data));
        // Checked after both switches, so it also shows that the second one, made without an
        // instance, left the memory alone. Bytes past the kind's own runtime size are not looked
        // at.
        for (int i = 0; i < c.runtimeSize; ++i)
            ASSERT_EQ(i < c.clearedBytes ? 0 : 0xAB, runtime[i]) << i;
    }
}

TEST_F(JointConstraintDataTest, MotorsAreHeldByReference) {
    // The test keeps this first reference throughout, so every count below is one more than the
    // number of motor slots held by joints.
    auto* motor = new hkpSpringDamperConstraintMotor(1.0f, 1.0f, 1.0f);
    {
        auto* ragdoll = new hkpRagdollConstraintData();
        ragdoll->setMotor(1, motor);
        EXPECT_EQ(2, motor->getReferenceCount());
        // Setting the same motor again must take and release one reference, leaving the count at
        // 2. A setter that forgot to release the old motor would give 3.
        ragdoll->setMotor(1, motor);
        EXPECT_EQ(2, motor->getReferenceCount()) << "replaced by itself";
        EXPECT_EQ(motor, ragdoll->getMotor(1));
        EXPECT_EQ(nullptr, ragdoll->getMotor(0));
        ragdoll->setMotor(2, motor);
        EXPECT_EQ(3, motor->getReferenceCount());
        // Slots run from 0 to 2. An index outside them is ignored by the setter, so no reference
        // is taken that nobody would release, and gives null from the getter.
        ragdoll->setMotor(3, motor);
        EXPECT_EQ(3, motor->getReferenceCount()) << "no fourth motor";
        EXPECT_EQ(nullptr, ragdoll->getMotor(-1));
        ragdoll->removeReference();
        EXPECT_EQ(1, motor->getReferenceCount()) << "the destructor releases both";
    }
    {
        auto* hinge = new hkpLimitedHingeConstraintData();
        hinge->setMotor(motor);
        hinge->setMotor(motor);
        EXPECT_EQ(2, motor->getReferenceCount());
        hinge->removeReference();
        EXPECT_EQ(1, motor->getReferenceCount());
    }
    motor->removeReference();
}

TEST_F(JointConstraintDataTest, HingeKindsFramesAndValidity) {
    hkpLimitedHingeConstraintData limited;
    EXPECT_TRUE(limited.isValid());
    // The flag is written directly, not through the setter, so only the motor and limit flags
    // change between these checks. A motor is accepted only while the limit is enabled.
    limited.atoms.angMotor.isEnabled = true;
    EXPECT_TRUE(limited.isValid());
    limited.atoms.angLimit.isEnabled = 0;
    EXPECT_FALSE(limited.isValid()) << "a motor on a disabled limit";
    limited.atoms.angMotor.isEnabled = false;
    EXPECT_TRUE(limited.isValid());
    EXPECT_EQ(-3.1415927f, limited.atoms.angLimit.minAngle);
    EXPECT_EQ(16, limited.atoms.angMotor.correspondingAngLimitSolverResultOffset);

    hkpHingeLimitsData limits;
    // Column 0 is normalised, but column 2 comes from the axis as given: (2, 0, 0) x (0, 1, 0) has
    // length 2. The basis is then not orthonormal and the data reports itself invalid, so callers
    // of this setter must pass unit axes.
    limits.setInBodySpace(hkVector4(2.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f),
                          hkVector4(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(2.0f, limits.atoms.rotations.rotationA.getColumn(2).length3());
    jointExpectVector(hkVector4(1.0f, 0.0f, 0.0f), limits.atoms.rotations.rotationA.getColumn(0), "axis normalised");
    EXPECT_FALSE(limits.isValid());

    // Hinge frames: the axis, its perpendicular and their cross product, at the pivots.
    hkpHingeConstraintData hinge;
    hinge.setFramesInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(0.0f, -0.5f, 0.0f), hkVector4(0.0f, 0.0f, 4.0f),
                               hkVector4(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(hinge.isValid());
    const hkRotation& a = hinge.atoms.transforms.transformA.getRotation();
    jointExpectVector(hkVector4(0.0f, 0.0f, 1.0f), a.getColumn(0), "axis");
    // The setter picks the perpendicular itself, so only its right angle to the axis is checked,
    // not its direction.
    EXPECT_NEAR(0.0f, a.getColumn(0).dot3(a.getColumn(1)), 1e-6f);
    hkTransform bodyB;
    bodyB.setIdentity();
    bodyB.getTranslation().set(0.0f, 2.0f, 0.0f);
    // The same axis of length 2 goes to both kinds, and only the limited hinge turns it into a
    // valid frame. The pivot in A is (0, 3, 0) - (0, 2, 0) = (0, 1, 0).
    hinge.setInWorldSpace(bodyB, bodyB, hkVector4(0.0f, 3.0f, 0.0f), hkVector4(0.0f, 0.0f, 2.0f));
    EXPECT_FALSE(hinge.isValid()) << "the world axis is taken as given";
    limited.setInWorldSpace(bodyB, bodyB, hkVector4(0.0f, 3.0f, 0.0f), hkVector4(0.0f, 0.0f, 2.0f));
    EXPECT_TRUE(limited.isValid()) << "the limited hinge normalises it";
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), limited.atoms.transforms.transformA.getTranslation(), "pivot in A");
}

TEST_F(JointConstraintDataTest, SmallKindsValidityAndFrames) {
    hkpStiffSpringConstraintData spring;
    EXPECT_FALSE(spring.isValid());
    spring.setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_TRUE(spring.isValid());
    // Every ordered comparison with NaN is false, so a validity check that merely rejected lengths
    // below a bound would let this one through.
    spring.atoms.spring.length = std::nanf("");
    EXPECT_FALSE(spring.isValid());

    hkpPulleyConstraintData pulley;
    EXPECT_EQ(1.0f, pulley.atoms.pulley.leverageOnBodyB);
    EXPECT_FALSE(pulley.isValid());
    pulley.atoms.pulley.ropeLength = 3.0f;
    EXPECT_TRUE(pulley.isValid());
    pulley.atoms.pulley.leverageOnBodyB = 0.0f;
    EXPECT_FALSE(pulley.isValid());

    // The normal in column axisIndex, its perpendicular in the next column (modulo 3).
    hkpPointToPlaneConstraintData plane;
    // The index has to be set before the frames, because it decides which column receives the
    // normal. With 2, the perpendicular goes to column (2 + 1) % 3 = 0 and the cross product to
    // column 1, which keeps the basis right-handed.
    plane.atoms.lin.axisIndex = 2;
    plane.setFramesInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
    const hkRotation& b = plane.atoms.transforms.transformB.getRotation();
    jointExpectVector(hkVector4(0.0f, 1.0f, 0.0f), b.getColumn(2), "normal");
    jointExpectVector(hkVector4(0.0f, 0.0f, -1.0f), b.getColumn(0), "perpendicular");
    hkVector4 third;
    third.setCross(b.getColumn(2), b.getColumn(0));
    jointExpectVector(third, b.getColumn(1), "cross product");
    EXPECT_TRUE(plane.isValid());
}
