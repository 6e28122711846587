// Copies of constraint data: by type (every byte of the atom block, shared motors with a reference each, no user
// data; the bridge kinds rebuilt around their own bridge) and with motors (the kinds that own motors get motors of
// their own).
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/PointToPath/hkpPointToPathConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/TestConstraintPaths.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Instance/hkpConstraintCloneUtil.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// A spring-damper motor that counts the live ones, so a test sees when the last reference went.
class CloneTestMotor : public hkpSpringDamperConstraintMotor {
public:
    CloneTestMotor(hkReal spring, hkReal damping, hkReal maxForce)
        : hkpSpringDamperConstraintMotor(spring, damping, maxForce) {
        ++s_live;
    }
    ~CloneTestMotor() override { --s_live; }
    static inline int s_live = 0;
};

// A kind the copy does not know.
class CloneTestOtherData : public hkpConstraintData {
public:
    explicit CloneTestOtherData(int type) : m_type(type) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return static_cast<ConstraintType>(m_type); }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo&) const override {}
    void getConstraintInfo(hkpConstraintInfo&) const override {}

private:
    int m_type;
};

// One kind of the copy by type: a new source, and where its atom block lies.
struct CloneKindCase {
    const char* name;
    hkpConstraintData::ConstraintType type;
    std::function<hkpConstraintData*()> make;
    std::function<void*(hkpConstraintData*)> atoms;
    int atomBytes; // the native block, sizeof
};

template <class Data> CloneKindCase cloneKind(const char* name, hkpConstraintData::ConstraintType type) {
    return {name, type, [] { return new Data(); },
            [](hkpConstraintData* d) -> void* { return &static_cast<Data*>(d)->atoms; },
            int(sizeof(typename Data::Atoms))};
}

const std::vector<CloneKindCase>& cloneKinds() {
    using D = hkpConstraintData;
    static const std::vector<CloneKindCase> kinds = {
        cloneKind<hkpBallAndSocketConstraintData>("ball-and-socket", D::CONSTRAINT_TYPE_BALLANDSOCKET),
        cloneKind<hkpHingeConstraintData>("hinge", D::CONSTRAINT_TYPE_HINGE),
        cloneKind<hkpLimitedHingeConstraintData>("limited hinge", D::CONSTRAINT_TYPE_LIMITEDHINGE),
        cloneKind<hkpPrismaticConstraintData>("prismatic", D::CONSTRAINT_TYPE_PRISMATIC),
        cloneKind<hkpRagdollConstraintData>("ragdoll", D::CONSTRAINT_TYPE_RAGDOLL),
        cloneKind<hkpStiffSpringConstraintData>("stiff spring", D::CONSTRAINT_TYPE_STIFFSPRING),
        cloneKind<hkpWheelConstraintData>("wheel", D::CONSTRAINT_TYPE_WHEEL),
        cloneKind<hkpPointToPlaneConstraintData>("point-to-plane", D::CONSTRAINT_TYPE_POINTTOPLANE),
        cloneKind<hkpPulleyConstraintData>("pulley", D::CONSTRAINT_TYPE_PULLEY),
        cloneKind<hkpHingeLimitsData>("hinge limits", D::CONSTRAINT_TYPE_HINGE_LIMITS),
        cloneKind<hkpRagdollLimitsData>("ragdoll limits", D::CONSTRAINT_TYPE_RAGDOLL_LIMITS),
    };
    return kinds;
}

// The motor slots of the kinds that own motors, so a test can fill them with live motors.
std::vector<hkpConstraintMotor**> cloneMotorSlots(hkpConstraintData* data) {
    switch (data->getType()) {
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE:
        return {&static_cast<hkpLimitedHingeConstraintData*>(data)->atoms.angMotor.motor};
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC:
        return {&static_cast<hkpPrismaticConstraintData*>(data)->atoms.motor.motor};
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL: {
        auto& motors = static_cast<hkpRagdollConstraintData*>(data)->atoms.ragdollMotors.motors;
        return {&motors[0], &motors[1], &motors[2]};
    }
    default:
        return {};
    }
}

class ConstraintDataCloneTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        CloneTestMotor::s_live = 0;
    }
    void TearDown() override {
        EXPECT_EQ(0, CloneTestMotor::s_live) << "every motor is freed with its last data";
        BaseTestContext::TearDown();
    }
};

// Every byte of the block is copied, padding and all: the source's block is noise (but for live motors in the
// motor slots, the last of a ragdoll's left empty), so a copy that skips or re-initialises any atom shows.
TEST_F(ConstraintDataCloneTest, ByTypeCopiesTheWholeAtomBlockOfEachKind) {
    std::mt19937 random(53);
    for (const CloneKindCase& kind : cloneKinds()) {
        SCOPED_TRACE(kind.name);
        hkpConstraintData* source = kind.make();
        auto* block = static_cast<unsigned char*>(kind.atoms(source));
        for (int i = 0; i < kind.atomBytes; ++i)
            block[i] = static_cast<unsigned char>(random());
        std::vector<hkpConstraintMotor**> slots = cloneMotorSlots(source);
        std::vector<hkpConstraintMotor*> motors;
        for (size_t i = 0; i < slots.size(); ++i) {
            // The ragdoll's last slot stays empty: an empty slot must not be counted.
            *slots[i] = i == 2 ? nullptr : new CloneTestMotor(10.0f * hkReal(i + 1), 1.0f, 100.0f);
            motors.push_back(*slots[i]);
        }
        source->userData = 42;

        hkpConstraintData* copy = hkpCloneConstraintData(source);
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(source, copy);
        EXPECT_EQ(kind.type, copy->getType());
        EXPECT_EQ(1, copy->getReferenceCount());
        EXPECT_EQ(0u, copy->userData) << "only the atom block is copied";
        EXPECT_EQ(0, std::memcmp(kind.atoms(source), kind.atoms(copy), size_t(kind.atomBytes)));
        for (hkpConstraintMotor* motor : motors) {
            if (motor) {
                EXPECT_EQ(2, motor->getReferenceCount()) << "the source's and the copy's";
            }
        }

        source->removeReference();
        for (hkpConstraintMotor* motor : motors) {
            if (motor) {
                EXPECT_EQ(1, motor->getReferenceCount()) << "the copy keeps its own";
            }
        }
        copy->removeReference();
    }
}

// The prismatic the car's wheels hang on, in full: the motor is shared and goes only with the second data.
TEST_F(ConstraintDataCloneTest, ByTypeSharesThePrismaticMotorUntilBothCopiesGo) {
    auto* source = new hkpPrismaticConstraintData();
    auto* motor = new CloneTestMotor(100.0f, 10.0f, 500.0f);
    source->setMotor(motor);
    motor->removeReference();
    source->setMotorEnabled(nullptr, true);
    hkVector4 pivot(0.5f, -0.25f, 1.0f);
    hkVector4 axis(0.0f, 1.0f, 0.0f);
    hkVector4 perp(1.0f, 0.0f, 0.0f);
    source->setFramesInBodySpace(pivot, hkVector4::getZero(), axis, axis, perp, perp);

    auto* copy = static_cast<hkpPrismaticConstraintData*>(hkpCloneConstraintData(source));
    EXPECT_EQ(motor, copy->getMotor());
    EXPECT_EQ(2, motor->getReferenceCount());
    EXPECT_TRUE(copy->isValid());
    hkpConstraintInfo sourceInfo, copyInfo;
    source->getConstraintInfo(sourceInfo);
    copy->getConstraintInfo(copyInfo);
    EXPECT_EQ(sourceInfo.sizeOfSchemas, copyInfo.sizeOfSchemas);
    EXPECT_EQ(sourceInfo.numSolverResults, copyInfo.numSolverResults);
    EXPECT_EQ(&copy->atoms.transforms, copyInfo.atoms) << "the copy's atom list is its own";

    copy->removeReference();
    EXPECT_EQ(1, CloneTestMotor::s_live);
    source->removeReference();
}

// The wheel's steering turns its axle from two vectors outside the atom block: a copy steers as the source does.
TEST_F(ConstraintDataCloneTest, AWheelCopyKeepsItsInitialAxleAndSteeringAxis) {
    auto* source = new hkpWheelConstraintData();
    source->setFramesInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, -0.5f, 1.5f), hkVector4(1.0f, 0.0f, 0.0f),
                                 hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
    auto* copy = static_cast<hkpWheelConstraintData*>(hkpCloneConstraintData(source));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(source->initialAxleInB(k), copy->initialAxleInB(k));
        EXPECT_EQ(source->initialSteeringAxisInB(k), copy->initialSteeringAxisInB(k));
    }
    source->setSteeringAngle(0.3f);
    copy->setSteeringAngle(0.3f);
    EXPECT_EQ(0, std::memcmp(&source->atoms, &copy->atoms, sizeof(hkpWheelConstraintData::Atoms)));
    EXPECT_GT(std::fabs(copy->atoms.steeringBase.rotationB.getColumn(0)(2)), 0.2f) << "the axle turned";
    copy->removeReference();
    source->removeReference();
}

// The kinds that own motors get clones of them: same settings, one reference each, alive after the source went.
TEST_F(ConstraintDataCloneTest, WithMotorsTheMotorKindsGetMotorsOfTheirOwn) {
    for (const CloneKindCase& kind : cloneKinds()) {
        hkpConstraintData* source = kind.make();
        std::vector<hkpConstraintMotor**> slots = cloneMotorSlots(source);
        if (slots.empty()) {
            source->removeReference();
            continue;
        }
        SCOPED_TRACE(kind.name);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (i == 1)
                continue; // an empty slot stays empty
            *slots[i] = new CloneTestMotor(10.0f * hkReal(i + 1), 2.0f + hkReal(i), 300.0f);
        }
        source->userData = 7;

        hkpConstraintData* copy = hkpCloneConstraintDataWithMotors(source);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(kind.type, copy->getType());
        EXPECT_EQ(1, copy->getReferenceCount());
        EXPECT_EQ(7u, copy->userData);
        std::vector<hkpConstraintMotor**> copySlots = cloneMotorSlots(copy);
        // Apart from the motor pointers the blocks are equal.
        std::vector<unsigned char> expected(size_t(kind.atomBytes));
        std::memcpy(expected.data(), kind.atoms(source), expected.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            const auto offset =
                reinterpret_cast<unsigned char*>(slots[i]) - static_cast<unsigned char*>(kind.atoms(source));
            std::memcpy(expected.data() + offset, copySlots[i], sizeof(hkpConstraintMotor*));
        }
        EXPECT_EQ(0, std::memcmp(expected.data(), kind.atoms(copy), expected.size()));

        std::vector<hkpConstraintMotor*> sourceMotors;
        for (hkpConstraintMotor** slot : slots)
            sourceMotors.push_back(*slot);
        source->removeReference();
        EXPECT_EQ(0, CloneTestMotor::s_live) << "the source's motors went with it";
        for (size_t i = 0; i < copySlots.size(); ++i) {
            auto* motor = static_cast<hkpSpringDamperConstraintMotor*>(*copySlots[i]);
            if (i == 1) {
                EXPECT_EQ(nullptr, motor);
                continue;
            }
            ASSERT_NE(nullptr, motor);
            EXPECT_NE(sourceMotors[i], static_cast<hkpConstraintMotor*>(motor));
            EXPECT_EQ(1, motor->getReferenceCount());
            EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, motor->type);
            EXPECT_EQ(10.0f * hkReal(i + 1), motor->springConstant);
            EXPECT_EQ(2.0f + hkReal(i), motor->springDamping);
            EXPECT_EQ(-300.0f, motor->minForce);
            EXPECT_EQ(300.0f, motor->maxForce);
        }
        copy->removeReference();
    }
}

// The data a bridge atom hands its building to.
const hkpConstraintData* cloneBridgeTarget(const hkpConstraintData* data) {
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    if (!info.atoms || info.atoms->type != hkpConstraintAtom::TYPE_BRIDGE)
        return nullptr;
    return static_cast<const hkpBridgeConstraintAtom*>(info.atoms)->constraintData;
}

// The records a data's atom list builds, for a fresh zeroed runtime and an emptied table, so two builds compare.
std::vector<hkUint8> cloneBuildRecords(const hkpConstraintData& data) {
    JacobianBuildInput build;
    build.transformA.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.3f);
    build.transformA.getTranslation().set(0.1f, -0.2f, 0.05f);
    build.transformB.getTranslation().set(-0.1f, 0.1f, 0.0f);
    build.island[1].invMasses.set(2.0f, 3.0f, 4.0f, 0.5f);
    build.island[2].invMasses.set(1.0f, 1.5f, 0.5f, 0.25f);
    alignas(16) hkUint8 runtime[256] = {};
    build.setResults(reinterpret_cast<hkpSolverResult*>(runtime));
    hkpConstraintInfo info;
    data.getConstraintInfo(info);
    hkUint8* begin = build.stream.bytes() + build.stream.offset();
    hkUint8* cursor = begin;
    hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, build.input, cursor);
    return std::vector<hkUint8>(begin, cursor);
}

hkpHingeConstraintData* cloneTestHinge() {
    auto* hinge = new hkpHingeConstraintData();
    hinge->setFramesInBodySpace(hkVector4(0.5f, 0.0f, 0.25f), hkVector4(-0.5f, 1.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f),
                                hkVector4(0.0f, 1.0f, 0.0f));
    return hinge;
}

// The kinds that write their records through a bridge atom. Copying the atom block would leave the copy's bridge
// naming the source, so each level is built anew; what it then takes from the source is the kind's own.
struct CloneBridgeCase {
    const char* name;
    std::function<hkpConstraintData*()> make;
    // What the copy takes from the source; called while both live.
    std::function<void(const hkpConstraintData* source, const hkpConstraintData* copy)> check;
    // A data the copy must build exactly as (new, the caller's reference).
    std::function<hkpConstraintData*(const hkpConstraintData* source)> twin;
};

hkpConstraintData* cloneTwinIsSource(const hkpConstraintData* source) {
    source->addReference();
    return const_cast<hkpConstraintData*>(source);
}

// A point-to-path over a segment, with frames and settings away from the constructor's.
hkpPointToPathConstraintData* cloneTestPointToPath() {
    auto* data = new hkpPointToPathConstraintData();
    auto* path =
        new TestSegmentPath(hkVector4(-1.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f));
    data->setInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(0.25f, 0.0f, 0.0f), path);
    path->removeReference();
    data->maxFrictionForce = 5.0f;
    data->orientationMode = hkpPointToPathConstraintData::ORIENTATION_ALIGN_FRAME;
    data->userData = 9;
    return data;
}

void cloneExpectPathShared(const hkpPointToPathConstraintData* source, const hkpPointToPathConstraintData* copy) {
    EXPECT_EQ(source->getPath(), copy->getPath());
    EXPECT_EQ(2, copy->getPath()->getReferenceCount()) << "the source's and the copy's";
    EXPECT_EQ(5.0f, copy->maxFrictionForce);
    EXPECT_EQ(hkpPointToPathConstraintData::ORIENTATION_ALIGN_FRAME, copy->orientationMode);
    EXPECT_EQ(0, std::memcmp(&source->transformA, &copy->transformA, sizeof(hkTransform)));
    EXPECT_EQ(0, std::memcmp(&source->transformB, &copy->transformB, sizeof(hkTransform)));
    EXPECT_EQ(9u, copy->userData);
}

const std::vector<CloneBridgeCase>& cloneBridgeKinds() {
    static const std::vector<CloneBridgeCase> kinds = {
        {"point-to-path", [] { return cloneTestPointToPath(); },
         [](const hkpConstraintData* source, const hkpConstraintData* copy) {
             cloneExpectPathShared(static_cast<const hkpPointToPathConstraintData*>(source),
                                   static_cast<const hkpPointToPathConstraintData*>(copy));
         },
         cloneTwinIsSource},
        {"breakable hinge",
         [] {
             hkpHingeConstraintData* hinge = cloneTestHinge();
             auto* data = new hkpBreakableConstraintData(hinge);
             hinge->removeReference();
             data->solverResultLimit = 25.0f;
             data->removeWhenBroken = true;
             data->revertBackVelocityOnBreak = true;
             data->userData = 11;
             return data;
         },
         [](const hkpConstraintData* s, const hkpConstraintData* c) {
             const auto* source = static_cast<const hkpBreakableConstraintData*>(s);
             const auto* copy = static_cast<const hkpBreakableConstraintData*>(c);
             EXPECT_EQ(25.0f, copy->solverResultLimit);
             EXPECT_TRUE(copy->removeWhenBroken);
             EXPECT_TRUE(copy->revertBackVelocityOnBreak);
             EXPECT_EQ(11u, copy->userData);
             EXPECT_EQ(source->childRuntimeSize, copy->childRuntimeSize);
             EXPECT_EQ(source->childNumSolverResults, copy->childNumSolverResults);
             const auto* hinge = static_cast<const hkpHingeConstraintData*>(source->getWrappedConstraintData());
             const auto* copied = static_cast<const hkpHingeConstraintData*>(copy->getWrappedConstraintData());
             EXPECT_NE(hinge, copied);
             EXPECT_EQ(1, copied->getReferenceCount()) << "the copy's creator reference was released";
             EXPECT_EQ(0, std::memcmp(&hinge->atoms, &copied->atoms, sizeof(hinge->atoms)));
         },
         cloneTwinIsSource},
        {"malleable of a malleable of a hinge",
         [] {
             hkpHingeConstraintData* hinge = cloneTestHinge();
             auto* inner = new hkpMalleableConstraintData(hinge);
             hinge->removeReference();
             inner->setStrength(0.7f);
             auto* outer = new hkpMalleableConstraintData(inner);
             inner->removeReference();
             outer->setStrength(0.3f);
             outer->userData = 12;
             return outer;
         },
         [](const hkpConstraintData* s, const hkpConstraintData* c) {
             const auto* source = static_cast<const hkpMalleableConstraintData*>(s);
             const auto* copy = static_cast<const hkpMalleableConstraintData*>(c);
             EXPECT_EQ(0.3f, copy->getStrength());
             EXPECT_EQ(12u, copy->userData);
             const auto* sourceInner =
                 static_cast<const hkpMalleableConstraintData*>(source->getWrappedConstraintData());
             const auto* inner = static_cast<const hkpMalleableConstraintData*>(copy->getWrappedConstraintData());
             ASSERT_EQ(hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE, inner->getType());
             EXPECT_NE(sourceInner, inner);
             EXPECT_EQ(1, inner->getReferenceCount());
             EXPECT_EQ(inner, cloneBridgeTarget(inner)) << "the inner level's bridge names it";
             EXPECT_EQ(0.7f, inner->getStrength());
             const auto* hinge = static_cast<const hkpHingeConstraintData*>(sourceInner->getWrappedConstraintData());
             const auto* copied = static_cast<const hkpHingeConstraintData*>(inner->getWrappedConstraintData());
             EXPECT_NE(hinge, copied);
             EXPECT_EQ(0, std::memcmp(&hinge->atoms, &copied->atoms, sizeof(hinge->atoms)));
         },
         cloneTwinIsSource},
        {"breakable point-to-path",
         [] {
             hkpPointToPathConstraintData* inner = cloneTestPointToPath();
             auto* data = new hkpBreakableConstraintData(inner);
             inner->removeReference();
             return data;
         },
         [](const hkpConstraintData* s, const hkpConstraintData* c) {
             const auto* source = static_cast<const hkpBreakableConstraintData*>(s);
             const auto* copy = static_cast<const hkpBreakableConstraintData*>(c);
             EXPECT_EQ(10.0f, copy->solverResultLimit);
             EXPECT_FALSE(copy->removeWhenBroken);
             EXPECT_FALSE(copy->revertBackVelocityOnBreak);
             const auto* inner = static_cast<const hkpPointToPathConstraintData*>(copy->getWrappedConstraintData());
             EXPECT_EQ(inner, cloneBridgeTarget(inner));
             cloneExpectPathShared(static_cast<const hkpPointToPathConstraintData*>(source->getWrappedConstraintData()),
                                   inner);
         },
         [](const hkpConstraintData* source) -> hkpConstraintData* {
             hkpConstraintData* inner =
                 cloneTwinIsSource(static_cast<const hkpBreakableConstraintData*>(source)->getWrappedConstraintData());
             auto* twin = new hkpBreakableConstraintData(inner);
             inner->removeReference();
             return twin;
         }},
    };
    return kinds;
}

// Every level of a copy is new and builds through its own bridge, so the copy builds its records unchanged after
// the source is gone (a bridge left naming the source would build from freed memory).
TEST_F(ConstraintDataCloneTest, ByTypeRebuildsTheBridgeKindsAroundTheirOwnBridge) {
    for (const CloneBridgeCase& kind : cloneBridgeKinds()) {
        SCOPED_TRACE(kind.name);
        hkpConstraintData* source = kind.make();
        hkpConstraintData* copy = hkpCloneConstraintData(source);
        ASSERT_NE(nullptr, copy);
        EXPECT_NE(source, copy);
        EXPECT_EQ(source->getType(), copy->getType());
        EXPECT_EQ(1, copy->getReferenceCount());
        EXPECT_EQ(copy, cloneBridgeTarget(copy));
        EXPECT_TRUE(copy->isValid());
        EXPECT_EQ(nullptr, hkpCloneConstraintDataWithMotors(source)) << "it owns no motors";
        kind.check(source, copy);

        hkpConstraintData* twin = kind.twin(source);
        const std::vector<hkUint8> expected = cloneBuildRecords(*twin);
        twin->removeReference();
        source->removeReference();
        const std::vector<hkUint8> built = cloneBuildRecords(*copy);
        EXPECT_GT(built.size(), 16u) << "more than a header";
        EXPECT_EQ(expected, built);
        // A copy of the copy is as good: nothing of the first source is left to name.
        hkpConstraintData* again = hkpCloneConstraintData(copy);
        copy->removeReference();
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(expected, cloneBuildRecords(*again));
        again->removeReference();
    }
}

// A wrapper copies only what its wrapped data can: a kind without a copy, at any depth, leaves nothing behind.
TEST_F(ConstraintDataCloneTest, AWrapperAroundAKindWithoutACopyGivesNull) {
    auto* contact = new CloneTestOtherData(hkpConstraintData::CONSTRAINT_TYPE_CONTACT);
    auto* breakable = new hkpBreakableConstraintData(contact);
    auto* malleable = new hkpMalleableConstraintData(breakable);
    EXPECT_EQ(nullptr, hkpCloneConstraintData(breakable));
    EXPECT_EQ(nullptr, hkpCloneConstraintData(malleable));
    EXPECT_EQ(2, contact->getReferenceCount()) << "the test's and the breakable's: no copy kept one";
    EXPECT_EQ(2, breakable->getReferenceCount());
    malleable->removeReference();
    breakable->removeReference();
    contact->removeReference();
    EXPECT_EQ(nullptr, hkpCloneConstraintData(nullptr));
}

TEST_F(ConstraintDataCloneTest, KindsWithoutACopyGiveNull) {
    // Generic, contact, rotational, custom, the chains, and types that name no kind.
    for (const int type : {4, 5, 10, 11, 16, 17, 20, 100, 101, 102}) {
        SCOPED_TRACE(type);
        CloneTestOtherData data(type);
        EXPECT_EQ(nullptr, hkpCloneConstraintData(&data));
        EXPECT_EQ(nullptr, hkpCloneConstraintDataWithMotors(&data));
    }
    // Kinds without motors have nothing of their own to copy with motors: a cloned instance shares them.
    for (const CloneKindCase& kind : cloneKinds()) {
        SCOPED_TRACE(kind.name);
        hkpConstraintData* source = kind.make();
        if (cloneMotorSlots(source).empty()) {
            EXPECT_EQ(nullptr, hkpCloneConstraintDataWithMotors(source));
        }
        source->removeReference();
    }
}

} // namespace
