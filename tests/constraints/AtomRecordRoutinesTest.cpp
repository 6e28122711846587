/*
 * Checks that the record writers for single constraint atoms, called directly, give the same bytes
 * as the dispatcher that runs an atom list. The fixture holds two equal build inputs, one for each
 * path, and a shared frames atom from which both paths get their world frames. A table of atoms
 * then goes through both and is compared with memcmp, so a changed order of operations or a lost
 * sign of zero shows. The other tests take up measures that yield no row, a spring whose pivots
 * coincide, and the pair of angular rows against rows built alone.
 */
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpAtomRecordRoutines.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/AtomListBuilder.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {} // namespace

// Two bodies turned and moved apart, so every frame column and pivot takes part.
class AtomRecordRoutinesTest : public BaseTestContext {
protected:
    // Both inputs are filled in one loop because the byte comparison means something only while
    // they agree. The eight inverse masses are all different, so taking another component or the
    // other body's value changes the result. The axes have length 1: for (0.6, 0.8, 0) the squares
    // give 0.36 + 0.64 = 1.
    void SetUp() override {
        BaseTestContext::SetUp();
        for (JacobianBuildInput* in : {&viaDispatcher, &viaRoutine}) {
            in->transformA.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.3f);
            in->transformA.getTranslation().set(0.1f, 0.2f, 0.3f);
            in->transformB.getRotation().setAxisAngle(hkVector4(0.6f, 0.8f, 0.0f), -0.7f);
            in->transformB.getTranslation().set(1.0f, -0.5f, 0.25f);
            in->island[1].invMasses.set(0.5f, 0.7f, 0.9f, 0.4f);
            in->island[2].invMasses.set(0.3f, 0.2f, 0.1f, 0.6f);
            in->island[1].angularVelocity.set(0.2f, -0.1f, 0.4f, 0.0f);
        }
        // The local frames are turned and shifted too, so a routine that used a body's transform
        // where it needs the composed frame would write other numbers.
        local.transformA.getRotation().setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.4f);
        local.transformA.getTranslation().set(0.5f, 0.0f, 0.0f);
        local.transformB.getRotation().setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), 0.2f);
        local.transformB.getTranslation().set(0.0f, -0.5f, 0.0f);
    }

    // The dispatcher's bytes for [frames atom, atom] after its header.
    template <class Atom> std::vector<hkUint8> dispatch(const Atom& atom) {
        // The frames atom has to come first: the atom after it is built from the world frames that
        // the dispatcher gets from this one.
        AtomListBuilder list;
        list.add(local);
        list.add(atom);
        viaDispatcher.setResults(dispatcherResults);
        // The build moves a local cursor, passed by reference, and leaves this method's start
        // untouched, so the distance between the two is the number of bytes written.
        hkUint8* start = viaDispatcher.stream.bytes() + viaDispatcher.stream.offset();
        hkUint8* end = start;
        hkpBuildJacobianRecordsFromAtoms(list.atoms(), list.size(), viaDispatcher.input, end);
        // The dispatcher puts a header in front of the rows and the routines do not, so it is cut
        // off here to make both byte ranges start at the first row.
        return {start + sizeof(hkpJacobianHeaderRecord), end};
    }
    // The routine's bytes, given the frames the routine for the frames atom computes.
    std::vector<hkUint8> routine(const std::function<void(const hkTransform&, const hkTransform&, hkUint8*&)>& write) {
        // The routines get their own input and their own result array, so nothing the dispatcher
        // stored for an atom can be picked up here.
        viaRoutine.setResults(routineResults);
        hkTransform frameA, frameB;
        hkpBuildSetLocalTransforms(local, viaRoutine.input, frameA, frameB);
        hkUint8* start = viaRoutine.stream.bytes() + viaRoutine.stream.offset();
        hkUint8* end = start;
        // The callback moves the cursor past what it writes. One that writes nothing leaves an
        // empty vector, which the size check in the test turns into a failure.
        write(frameA, frameB, end);
        return {start, end};
    }

    hkpSetLocalTransformsConstraintAtom local;
    JacobianBuildInput viaDispatcher;
    JacobianBuildInput viaRoutine;
    hkpSolverResult dispatcherResults[4] = {};
    hkpSolverResult routineResults[4] = {};
};

// Filling the table runs the dispatcher on the twelve atoms in the order of the braces; the loop
// then runs the routines in that same order on the other input. A new atom needs its settings
// before the table, since dispatch() reads them while the table is being built.
TEST_F(AtomRecordRoutinesTest, EachRoutineWritesWhatTheDispatcherWritesForItsAtom) {
    const hkpSolverStepInput& in = viaRoutine.input;
    hkpStiffSpringConstraintAtom spring;
    spring.length = 0.8f;
    hkpLinConstraintAtom lin;
    lin.axisIndex = 2;
    hkpLinSoftConstraintAtom linSoft;
    linSoft.axisIndex = 1;
    linSoft.tau = 0.3f;
    linSoft.damping = 0.7f;
    hkpLinLimitConstraintAtom linLimit;
    linLimit.min = -0.2f;
    linLimit.max = 0.4f;
    hkpLinFrictionConstraintAtom linFriction;
    linFriction.isEnabled = 1;
    linFriction.frictionAxis = 1;
    linFriction.maxFrictionForce = 5.0f;
    hkp2dAngConstraintAtom ang2d;
    ang2d.freeRotationAxis = 1;
    hkpAngConstraintAtom ang;
    ang.firstConstrainedAxis = 0;
    ang.numConstrainedAxes = 3;
    hkpAngFrictionConstraintAtom angFriction;
    angFriction.isEnabled = 1;
    angFriction.numFrictionAxes = 2;
    angFriction.maxFrictionTorque = 2.0f;
    hkpAngLimitConstraintAtom angLimit;
    angLimit.isEnabled = 1;
    angLimit.limitAxis = 2;
    angLimit.minAngle = -0.1f;
    angLimit.maxAngle = 0.2f;
    hkpTwistLimitConstraintAtom twist;
    twist.twistAxis = 0;
    twist.refAxis = 1;
    twist.minAngle = -0.3f;
    twist.maxAngle = 0.3f;
    hkpConeLimitConstraintAtom cone;
    cone.twistAxisInA = 0;
    cone.refAxisInB = 1;
    cone.angleMeasurementMode = hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
    cone.maxAngle = 0.5f;
    hkpPulleyConstraintAtom pulley;
    pulley.fixedPivotAinWorld.set(0.0f, 3.0f, 0.0f);
    pulley.fixedPivotBinWorld.set(2.0f, 3.0f, 0.0f);
    pulley.ropeLength = 4.0f;
    pulley.leverageOnBodyB = 2.0f;

    using Write = std::function<void(const hkTransform&, const hkTransform&, hkUint8*&)>;
    // Limits take two steps: a measure fills the parameters for its kind of atom, and one writer
    // shared by the angular, twist and cone limits turns them into a record.
    auto limit = [&in](const hkpConstraintLimitParameters& p, hkUint8*& c) { hkpWriteAngLimitRecord(p, in, c); };
    struct Case {
        const char* name;
        std::vector<hkUint8> expected;
        // The routines take the frames, atom, input and cursor in different orders, so each is
        // wrapped to fit one signature. The wrappers hold the atoms by reference, which works
        // because the atoms live until the test ends.
        Write write;
    };
    const Case cases[] = {
        {"stiff spring", dispatch(spring),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuildStiffSpringAtomRecords(a, b, spring, in, c);
         }},
        {"lin", dispatch(lin),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) { hkpBuildLinAtomRecords(a, b, lin, in, c); }},
        {"lin soft", dispatch(linSoft),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuildLinSoftAtomRecords(a, b, linSoft, in, c);
         }},
        {"lin limit", dispatch(linLimit),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuildLinLimitAtomRecords(a, b, linLimit, in, c);
         }},
        {"lin friction", dispatch(linFriction),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuildLinFrictionAtomRecords(linFriction, a, b, in, c);
         }},
        {"2d ang", dispatch(ang2d),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuild2dAngAtomRecords(ang2d, in, a, b, c);
         }},
        {"ang", dispatch(ang),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) { hkpBuildAngAtomRecords(ang, in, a, b, c); }},
        {"ang friction", dispatch(angFriction),
         [&](const hkTransform& a, const hkTransform&, hkUint8*& c) {
             // This routine needs the frame of A alone, hence the unnamed second parameter of the
             // wrapper.
             hkpBuildAngFrictionAtomRecords(angFriction, c, a, in);
         }},
        {"ang limit", dispatch(angLimit),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpConstraintLimitParameters p;
             // A result of 0 means that there is a row to write. ASSERT_EQ leaves just the
             // wrapper, not the test; the cursor has not moved then, so the size check in the loop
             // fails as well.
             ASSERT_EQ(0, hkpMeasureAngLimit(angLimit, in, a, b, p));
             limit(p, c);
         }},
        {"twist limit", dispatch(twist),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpConstraintLimitParameters p;
             hkpMeasureTwistLimit(twist, in, a, b, p);
             limit(p, c);
         }},
        {"cone limit", dispatch(cone),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpConstraintLimitParameters p;
             ASSERT_EQ(0, hkpMeasureConeLimit(cone, in, a, b, p));
             limit(p, c);
         }},
        {"pulley", dispatch(pulley),
         [&](const hkTransform& a, const hkTransform& b, hkUint8*& c) {
             hkpBuildPulleyAtomRecords(a, b, pulley, in, c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<hkUint8> written = routine(c.write);
        // Without this, two paths that both wrote nothing would count as equal.
        ASSERT_FALSE(c.expected.empty());
        // This must stop the test on a mismatch, because memcmp reads the same number of bytes
        // from both vectors.
        ASSERT_EQ(c.expected.size(), written.size());
        EXPECT_EQ(0, std::memcmp(c.expected.data(), written.data(), written.size()));
    }
}

TEST_F(AtomRecordRoutinesTest, MeasuresWithoutARowLeaveTheParametersAlone) {
    hkTransform frameA, frameB;
    hkpBuildSetLocalTransforms(local, viaRoutine.input, frameA, frameB);
    viaRoutine.setResults(routineResults);
    hkpConstraintLimitParameters untouched;
    // A byte pattern fills the whole structure, so a store to any field shows in the memcmp unless
    // it happens to write the same bytes.
    std::memset(&untouched, 0x5A, sizeof(untouched));

    hkpAngLimitConstraintAtom disabled;
    disabled.isEnabled = 0;
    hkpConstraintLimitParameters p = untouched;
    EXPECT_EQ(1, hkpMeasureAngLimit(disabled, viaRoutine.input, frameA, frameB, p));
    EXPECT_EQ(0, std::memcmp(&untouched, &p, sizeof(p)));

    // Twist axis of A along reference axis of B: parallel, in either measurement mode and either form.
    hkTransform same = frameA;
    hkpConeLimitConstraintAtom cone;
    // Axis 0 is taken from two equal frames, so the two vectors are the same. Their cross product
    // is zero and leaves no axis for a row to turn about.
    cone.twistAxisInA = 0;
    cone.refAxisInB = 0;
    cone.memOffsetToAngleOffset = 0;
    for (auto mode : {hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_ALIGNED,
                      hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR}) {
        cone.angleMeasurementMode = mode;
        // The parameters are reset for each mode, and the one comparison below covers both calls
        // that follow.
        p = untouched;
        EXPECT_EQ(1, hkpMeasureConeLimit(cone, viaRoutine.input, frameA, same, p));
        EXPECT_EQ(1, hkpMeasureConeLimit(cone, viaRoutine.input, frameA, same, p, HK_KEEP_CONE_ANGLE_OFFSET));
        EXPECT_EQ(0, std::memcmp(&untouched, &p, sizeof(p))) << int(mode);
    }
}

// The difference of the pivots is the zero vector, which cannot be normalised, so the builder has
// to choose a direction itself. The distance is 0 and the rest length 1.5, which makes the error
// the full 1.5.
TEST_F(AtomRecordRoutinesTest, AStiffSpringWithCoincidingPivotsPullsAlongXByItsLength) {
    hkTransform frame;
    frame.setIdentity();
    frame.getTranslation().set(0.3f, 0.4f, 0.5f);
    viaRoutine.transformA = frame;
    viaRoutine.transformB = frame;
    // With the centres of mass on the pivots the lever arms are zero as well, so the spring has
    // neither a distance nor a lever to work with.
    viaRoutine.island[1].centerOfMass = frame.getTranslation();
    viaRoutine.island[2].centerOfMass = frame.getTranslation();
    viaRoutine.setResults(routineResults);
    hkpStiffSpringConstraintAtom spring;
    spring.length = 1.5f;
    hkUint8* start = viaRoutine.stream.bytes() + viaRoutine.stream.offset();
    hkUint8* cursor = start;
    hkpBuildStiffSpringAtomRecords(frame, frame, spring, viaRoutine.input, cursor);
    ASSERT_EQ(sizeof(hkpJacobianLinearRow), size_t(cursor - start));
    hkpJacobianLinearRow row;
    std::memcpy(&row, start, sizeof(row));
    EXPECT_NEAR(1.0f, row.direction[0], 1e-4f); // the type sits in the low byte
    EXPECT_EQ(0.0f, row.direction[1]);
    EXPECT_EQ(0.0f, row.direction[2]);
    // The row corrects the whole rest length.
    EXPECT_FLOAT_EQ(1.5f * viaRoutine.input.errorCorrectionFactor, row.rhs);
}

// The 2d-ang atom's two rows are worked out side by side; each must have the bits of the angular row built alone:
// row 0 about B_(free+2) with error A_free . B_(free+1), row 1 about -B_(free+1) with error A_free . B_(free+2).
TEST_F(AtomRecordRoutinesTest, TwoDimensionalAngularRowsHaveTheBitsOfRowsBuiltOneByOne) {
    viaRoutine.island[1].worldToLocal.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), 0.9f);
    viaRoutine.island[2].worldToLocal.setAxisAngle(hkVector4(0.0f, 0.8f, -0.6f), -2.1f);
    hkTransform frameA, frameB;
    frameA.setMul(viaRoutine.transformA, local.transformA);
    frameB.setMul(viaRoutine.transformB, local.transformB);
    // A second pair whose columns hold signed zeros: axes along the world's.
    hkTransform alignedA = hkTransform::getIdentity(), alignedB = hkTransform::getIdentity();
    // B is a quarter turn about z: its x axis is (0, 1, 0) and its y axis (-1, 0, 0), with some
    // zeros negative. The two zeros compare equal as floats but differ in their bits, and negating
    // a column swaps them.
    alignedB.getRotation().getColumn(0).set(-0.0f, 1.0f, 0.0f);
    alignedB.getRotation().getColumn(1).set(-1.0f, -0.0f, 0.0f);
    const struct {
        const hkTransform* a;
        const hkTransform* b;
    } framePairs[] = {{&frameA, &frameB}, {&alignedA, &alignedB}};
    for (const auto& frames : framePairs) {
        // The other two columns wrap around: with free = 2, free + 1 gives column 0 and free + 2
        // gives column 1.
        for (int free = 0; free < 3; ++free) {
            SCOPED_TRACE(free);
            hkp2dAngConstraintAtom atom;
            atom.freeRotationAxis = hkUint8(free);
            const hkRotation& ra = frames.a->getRotation();
            const hkRotation& rb = frames.b->getRotation();
            hkVector4 negated;
            negated.setNeg4(rb.getColumn((free + 1) % 3));
            // Two angular rows of 32 bytes fill the 64 bytes exactly, so the memcmp covers no
            // bytes left unwritten.
            alignas(16) hkUint8 alone[64], together[64];
            hkUint8* cursor = alone;
            // The second vector is the axis the row turns about, and the third is the one whose
            // dot product with the first gives the error.
            hkpBuildAngularRow({ra.getColumn(free), rb.getColumn((free + 2) % 3), rb.getColumn((free + 1) % 3)},
                               viaRoutine.input, cursor);
            hkpBuildAngularRow({ra.getColumn(free), negated, rb.getColumn((free + 2) % 3)}, viaRoutine.input, cursor);
            cursor = together;
            hkpBuild2dAngAtomRecords(atom, viaRoutine.input, *frames.a, *frames.b, cursor);
            EXPECT_EQ(together + sizeof(together), cursor);
            EXPECT_EQ(0, std::memcmp(alone, together, sizeof(alone)));
        }
    }
}
