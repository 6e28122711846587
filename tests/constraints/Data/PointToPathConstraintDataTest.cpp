#include "TestConstraintPaths.h"

#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "scenes/JointScenes.h"
#include "support/JacobianBuildInput.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

class PointToPathConstraintDataTest : public PhysicsTestContext {};

namespace {

using PathRecord = hkpJacobianRecord;

hkVector4 pathTestColumn(const hkTransform& t, int i) {
    return t.getRotation().getColumn(i);
}

// Builds the data through its atom list, as the solver set-up does, into a runtime of its own.
struct PathTestBuild {
    PathTestBuild() { input.setResults(reinterpret_cast<hkpSolverResult*>(&runtime)); }
    explicit PathTestBuild(const hkpConstraintData& data) : PathTestBuild() { build(data); }
    // Each build opens a new entry in the constraint table.
    void build(const hkpConstraintData& data) {
        hkpConstraintInfo info;
        data.getConstraintInfo(info);
        begin = input.stream.bytes() + input.stream.offset();
        cursor = begin;
        hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, input.input, cursor);
    }
    std::vector<int> types() const { return recordTypesBetween(begin, cursor); }

    JacobianBuildInput input;
    hkpPointToPathConstraintData::Runtime runtime{};
    hkUint8* begin = nullptr;
    hkUint8* cursor = nullptr;
};

} // namespace

TEST_F(PointToPathConstraintDataTest, ValidOnlyWithAPathAndAnOrientationMode) {
    hkpPointToPathConstraintData data;
    EXPECT_FALSE(data.isValid());
    EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_POINTTOPATH, data.getType());
    EXPECT_EQ(1, data.orientationMode);
    EXPECT_EQ(0.0f, data.maxFrictionForce);
    TestCirclePath circle(1.0f);
    data.setPath(&circle);
    EXPECT_TRUE(data.isValid());
    data.orientationMode = hkpPointToPathConstraintData::ORIENTATION_INVALID;
    EXPECT_FALSE(data.isValid());
    data.setPath(nullptr);
}

TEST_F(PointToPathConstraintDataTest, HoldsOneReferenceToItsPath) {
    auto* first = new TestCirclePath(1.0f);
    auto* second = new TestCirclePath(2.0f);
    {
        hkpPointToPathConstraintData data;
        data.setPath(first);
        EXPECT_EQ(2, first->getReferenceCount());
        data.setPath(first);
        EXPECT_EQ(2, first->getReferenceCount());
        data.setInBodySpace(hkVector4(1.0f, 2.0f, 3.0f), hkVector4(4.0f, 5.0f, 6.0f), second);
        EXPECT_EQ(1, first->getReferenceCount());
        EXPECT_EQ(2, second->getReferenceCount());
        EXPECT_EQ(2.0f, data.transformA.getTranslation()(1));
        EXPECT_EQ(6.0f, data.transformB.getTranslation()(2));
        EXPECT_TRUE(data.transformA.getRotation().isApproximatelyEqual(hkRotation::getIdentity(), 0.0f));
    }
    EXPECT_EQ(1, second->getReferenceCount());
    first->removeReference();
    second->removeReference();
}

TEST_F(PointToPathConstraintDataTest, AsksForItsRuntimeAndFiguresWhateverTheInstanceWants) {
    hkpPointToPathConstraintData data;
    for (bool want : {true, false}) {
        hkpConstraintRuntimeInfo runtime;
        data.getRuntimeInfo(want, runtime);
        EXPECT_EQ(60, runtime.sizeOfRuntime) << want;
        EXPECT_EQ(7, runtime.numSolverResults) << want;
    }
    hkpConstraintInfo info;
    data.getConstraintInfo(info);
    EXPECT_EQ(0, info.maxSizeOfSchema);
    EXPECT_EQ(384, info.sizeOfSchemas);
    EXPECT_EQ(7, info.numSolverResults);
    EXPECT_EQ(8, info.numSolverElemTemps);
    EXPECT_EQ(&data.atoms.bridgeAtom, info.atoms);
    EXPECT_EQ(int(sizeof(hkpBridgeAtoms)), info.sizeOfAllAtoms);
    EXPECT_EQ(&data, data.atoms.bridgeAtom.constraintData);
}

// The pivot at the origin of both bodies: on the segment from (-1, 0, 0) to (1, 0, 0) and, with pathToBodyB moved
// by (-1, 0, 0), on the circle of radius 1. Rows that are left out are skipped in the results, so each row kind
// keeps its slot of the runtime (friction 0, linear 1-2, angular 3-5, limit 6) when friction or the mode changes.
TEST_F(PointToPathConstraintDataTest, WritesTheRowsOfItsModeFrictionAndEnds) {
    constexpr int H = PathRecord::JACOBIAN_HEADER, L = PathRecord::JACOBIAN_LINEAR,
                  F = PathRecord::JACOBIAN_LINEAR_FRICTION, A = PathRecord::JACOBIAN_ANGULAR,
                  LL = PathRecord::JACOBIAN_LINEAR_LIMIT, C = PathRecord::JACOBIAN_CONTINUE;
    struct Case {
        const char* name;
        bool circle;
        hkUint8 mode;
        hkReal friction;
        std::vector<int> types;
        std::vector<int> slots; // of the rows, in order
    };
    const Case cases[] = {
        {"segment, position only", false, 1, 0.0f, {H, C, L, L, C, LL}, {1, 2, 6}},
        {"segment, frame, friction", false, 3, 5.0f, {H, F, L, L, A, A, A, LL}, {0, 1, 2, 3, 4, 5, 6}},
        {"segment, axis", false, 2, 0.0f, {H, C, L, L, A, A, C, LL}, {1, 2, 3, 4, 6}},
        {"segment, axis, friction", false, 2, 5.0f, {H, F, L, L, A, A, C, LL}, {0, 1, 2, 3, 4, 6}},
        {"circle, position only", true, 1, 0.0f, {H, C, L, L}, {1, 2}},
        {"circle, frame, friction", true, 3, 5.0f, {H, F, L, L, A, A, A}, {0, 1, 2, 3, 4, 5}},
    };
    TestSegmentPath segment(hkVector4(-1.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f));
    TestCirclePath circle(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpPointToPathConstraintData data;
        data.setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(c.circle ? -1.0f : 0.0f, 0.0f, 0.0f),
                            c.circle ? static_cast<hkpConstraintPath*>(&circle) : &segment);
        data.orientationMode = c.mode;
        data.maxFrictionForce = c.friction;
        PathTestBuild build(data);
        EXPECT_EQ(c.types, build.types());
        // Each row takes the next result; a skip record passes over as many as it names.
        std::vector<int> slots;
        int slot = 0;
        for (const hkUint8* p = build.begin; p < build.cursor; p += PathRecord::s_sizes[*p]) {
            if (*p == C)
                slot += readRecordField<hkpJacobianContinueRecord>(p, 0).numResultsToSkip;
            else if (*p != H)
                slots.push_back(slot++);
        }
        EXPECT_EQ(c.slots, slots);
        int bytes = 0;
        for (int type : c.types)
            bytes += PathRecord::s_sizes[type];
        EXPECT_EQ(bytes, build.cursor - build.begin);
        EXPECT_LE(bytes, 384);
        // The header's stride and results: the instance's runtime, one result per row.
        const auto header = readRecordField<hkpJacobianHeaderRecord>(build.begin, 0);
        EXPECT_EQ(8, header.resultStride);
        const hkpSolverConstraintTable::Entry* entry = build.input.table.fromHandle(header.resultsHandle);
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(reinterpret_cast<hkpSolverResult*>(&build.runtime), entry->results);
        EXPECT_EQ(1, build.input.table.getSize());
        data.setPath(nullptr);
    }
}

// Each search starts where the one before ended: going past the circle's half turn keeps counting up.
TEST_F(PointToPathConstraintDataTest, EachSearchStartsFromTheParameterTheLastOneFound) {
    TestCirclePath circle(1.0f);
    hkpPointToPathConstraintData data;
    data.setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), &circle);
    PathTestBuild build;
    build.input.transformA.getTranslation().set(std::cos(3.0f), std::sin(3.0f), 0.0f);
    build.build(data);
    EXPECT_EQ(0.0f, circle.lastSearchStart);
    EXPECT_NEAR(3.0f, build.runtime.parameter, 1e-5f);

    build.input.transformA.getTranslation().set(std::cos(-3.0f), std::sin(-3.0f), 0.0f);
    build.build(data);
    EXPECT_NEAR(3.0f, circle.lastSearchStart, 1e-5f);
    EXPECT_NEAR(TestCirclePath::TWO_PI - 3.0f, build.runtime.parameter, 1e-5f);
    data.setPath(nullptr);
}

// A data whose path was taken away holds nothing: its header alone, no search.
TEST_F(PointToPathConstraintDataTest, WithoutAPathOnlyTheHeaderIsWritten) {
    hkpPointToPathConstraintData data;
    PathTestBuild build(data);
    EXPECT_EQ(std::vector<int>{PathRecord::JACOBIAN_HEADER}, build.types());
}

// The frame A it computes, seen in the world, is the path's frame at the pivot's nearest point.
TEST_F(PointToPathConstraintDataTest, InWorldSpaceFrameAIsThePathFrameAtTheNearestPoint) {
    hkTransform bodyA, bodyB, pathToBodyB;
    bodyA.getRotation().setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), 1.5707964f);
    bodyA.getTranslation().set(1.0f, 2.0f, 3.0f);
    bodyB.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.5f);
    bodyB.getTranslation().set(-1.0f, 0.0f, 0.0f);
    pathToBodyB.getRotation().setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.3f);
    pathToBodyB.getTranslation().set(0.0f, 1.0f, 0.0f);
    hkTransform pathToWorld;
    pathToWorld.setMul(bodyB, pathToBodyB);
    // 2.5 from the centre at angle 1, a little off the circle's plane: it projects to angle 1 on the circle.
    hkVector4 pivotInPath(2.5f * std::cos(1.0f), 2.5f * std::sin(1.0f), 0.4f), pivot;
    pivot.setTransformedPos(pathToWorld, pivotInPath);

    auto* circle = new TestCirclePath(2.0f);
    hkpPointToPathConstraintData data;
    data.setInWorldSpace(bodyA, bodyB, pivot, circle, pathToBodyB);
    circle->removeReference();
    EXPECT_TRUE(data.transformB.isApproximatelyEqual(pathToBodyB, 0.0f));

    hkTransform frameInWorld;
    frameInWorld.setMul(bodyA, data.transformA);
    hkVector4 nearest(2.0f * std::cos(1.0f), 2.0f * std::sin(1.0f), 0.0f), tangent, binormal, expected;
    expected.setTransformedPos(pathToWorld, nearest);
    hkVector4 worldPivot;
    data.getPivotAInWorld(bodyA, worldPivot);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(expected(k), frameInWorld.getTranslation()(k), 1e-5f) << k;
        EXPECT_NEAR(expected(k), worldPivot(k), 1e-5f) << k;
    }
    tangent.setRotatedDir(pathToWorld.getRotation(), hkVector4(-std::sin(1.0f), std::cos(1.0f), 0.0f));
    binormal.setRotatedDir(pathToWorld.getRotation(), hkVector4(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(1.0f, pathTestColumn(frameInWorld, 0).dot3(tangent), 1e-5f);
    EXPECT_NEAR(1.0f, pathTestColumn(frameInWorld, 1).dot3(binormal), 1e-5f);
}

namespace {

// A bead (sphere, radius 0.1 m, 1 kg) whose centre rides a path fixed in the world, in a world of default values
// stepped at 1/60 s.
struct PathTestBead {
    PathTestBead(const hkVector4& position, hkpConstraintPath* path, hkReal friction = 0.0f, hkUint8 mode = 1,
                 const hkVector4& halfExtents = hkVector4(0.0f, 0.0f, 0.0f))
        : scene([&] {
              JointSceneDescription d;
              d.bodies.push_back(
                  {halfExtents, halfExtents(0) > 0.0f ? 0.0f : 0.1f, 1.0f, position, hkQuaternion::getIdentity()});
              return d;
          }()) {
        auto* data = new hkpPointToPathConstraintData();
        hkTransform identity;
        identity.setIdentity();
        data->setInWorldSpace(scene.bodies[0]->getTransform(), identity, position, path, identity);
        data->maxFrictionForce = friction;
        data->orientationMode = mode;
        instance = scene.addConstraint(0, -1, data);
        data->removeReference();
    }
    const hkVector4& position() const { return scene.bodies[0]->getTransform().getTranslation(); }
    hkpPointToPathConstraintData::Runtime& runtime() const {
        return *static_cast<hkpPointToPathConstraintData::Runtime*>(instance->getInternal()->runtime);
    }

    JointSceneInWorld scene;
    hkpConstraintInstance* instance;
};

} // namespace

TEST_F(PointToPathConstraintDataTest, ABeadPushedAtTheTopKeepsToTheCircle) {
    auto* circle = new TestCirclePath(2.0f);
    PathTestBead bead(hkVector4(0.0f, 2.0f, 0.0f), circle);
    circle->removeReference();
    EXPECT_EQ(0.0f, bead.runtime().parameter);
    bead.scene.bodies[0]->setLinearVelocity(hkVector4(-1.0f, 0.0f, 0.0f));
    hkReal worst = 0.0f, largestChange = 0.0f, highest = 0.0f;
    hkReal lastParameter = bead.runtime().parameter;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(bead.scene.step());
        const hkVector4& p = bead.position();
        const hkReal off = std::hypot(std::sqrt(p(0) * p(0) + p(1) * p(1)) - 2.0f, p(2));
        worst = std::fmax(worst, off);
        // The first search starts at 0, a quarter turn from the bead.
        if (i > 0)
            largestChange = std::fmax(largestChange, std::fabs(bead.runtime().parameter - lastParameter));
        lastParameter = bead.runtime().parameter;
        highest = std::fmax(highest, lastParameter);
    }
    EXPECT_LT(worst, 0.01f);
    // Past the first full turn and back, the parameter never jumped by a turn: each search went on from the last.
    EXPECT_GT(highest, TestCirclePath::TWO_PI);
    EXPECT_LT(largestChange, 0.5f);
}

// Down a 2 m segment tilted 30 degrees, from its middle: the bead comes to rest at the lower end; friction above
// m g sin 30 (4.9 N) holds it where it is.
TEST_F(PointToPathConstraintDataTest, ABeadSlidesDownATiltedSegmentToItsEndUnlessFrictionHoldsIt) {
    const hkReal c = std::cos(0.52359878f), s = std::sin(0.52359878f);
    const hkVector4 top(0.0f, 0.0f, 0.0f), bottom(2.0f * c, -2.0f * s, 0.0f), middle(c, -s, 0.0f);
    for (hkReal friction : {0.0f, 100.0f}) {
        SCOPED_TRACE(friction);
        auto* segment = new TestSegmentPath(top, bottom, hkVector4(0.0f, 0.0f, 1.0f));
        PathTestBead bead(middle, segment, friction);
        segment->removeReference();
        const hkVector4 expected = friction > 0.0f ? middle : bottom;
        const hkReal tolerance = friction > 0.0f ? 0.001f : 0.01f;
        ASSERT_TRUE(bead.scene.step(180));
        hkVector4 d;
        d.setSub4(bead.position(), expected);
        EXPECT_LT(d.length3(), tolerance);
    }
}

// Aligned with the path's frame, a box riding the circle turns with it: its x axis along the tangent, its y axis
// along the binormal.
TEST_F(PointToPathConstraintDataTest, ABoxAlignedWithTheFrameTurnsWithThePath) {
    auto* circle = new TestCirclePath(2.0f);
    PathTestBead box(hkVector4(0.0f, 2.0f, 0.0f), circle, 0.0f, hkpPointToPathConstraintData::ORIENTATION_ALIGN_FRAME,
                     hkVector4(0.1f, 0.05f, 0.05f));
    circle->removeReference();
    box.scene.bodies[0]->setLinearVelocity(hkVector4(-1.0f, 0.0f, 0.0f));
    hkReal worstTangent = 1.0f, worstBinormal = 1.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(box.scene.step());
        const hkVector4& p = box.position();
        const hkReal angle = std::atan2(p(1), p(0));
        const hkVector4 tangent(-std::sin(angle), std::cos(angle), 0.0f);
        // The data's frame A starts as the path frame at the top (tangent -x, binormal z) in the box's space.
        const auto* data = static_cast<const hkpPointToPathConstraintData*>(box.instance->getData());
        hkTransform frame;
        frame.setMul(box.scene.bodies[0]->getTransform(), data->transformA);
        worstTangent = std::fmin(worstTangent, pathTestColumn(frame, 0).dot3(tangent));
        worstBinormal = std::fmin(worstBinormal, pathTestColumn(frame, 1)(2));
    }
    // Within a few degrees: the rows correct at the velocity level, a step behind the turning path.
    EXPECT_GT(worstTangent, 0.99f);
    EXPECT_GT(worstBinormal, 0.99f);
}
