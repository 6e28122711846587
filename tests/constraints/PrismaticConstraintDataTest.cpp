/*
 * Checks a prismatic constraint's data object and the spring-damper motor it can hold: starting
 * values, frame building, validity, motor switching and loading. Many checks read the public atoms
 * directly, because the setters write their results there: frames in transforms, limits in
 * linLimit, and the two enabled flags in motor and friction. Reference counts show who owns the
 * motor, and a hand-made runtime buffer shows which solver state a switch clears. The last test
 * copies live objects as raw bytes and finishes the copies in place, as a loader would.
 */
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

class PrismaticConstraintDataTest : public BaseTestContext {};

namespace {

// Compares w as well as x, y and z, so an expected vector must carry the right w too.
void prismaticExpectVector(const hkVector4& expected, const hkVector4& actual, const char* what) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected(i), actual(i), 1e-6f) << what << " [" << i << "]";
}

} // namespace

TEST_F(PrismaticConstraintDataTest, NewDataIsValidWithOpenLimitsAndFrictionOn) {
    hkpPrismaticConstraintData data;
    EXPECT_TRUE(data.isValid());
    EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC, data.getType());
    // The limits are compared as bits because they are finite values 17 representable steps short
    // of the largest float, a gap that a rounded decimal would hide. The two patterns differ only
    // in the sign bit.
    EXPECT_EQ(0xFF7FFFEEu, std::bit_cast<hkUint32>(data.atoms.linLimit.min));
    EXPECT_EQ(0x7F7FFFEEu, std::bit_cast<hkUint32>(data.atoms.linLimit.max));
    EXPECT_EQ(1, data.atoms.friction.isEnabled);
    EXPECT_EQ(0.0f, data.atoms.friction.maxFrictionForce);
    EXPECT_FALSE(data.atoms.motor.isEnabled);
    // Eight solver results of 8 bytes fill bytes 0 to 63 of the runtime. The motor's initialized
    // flag follows at 64 and its previous target at 68, which ends the block at the 72 bytes
    // checked below.
    EXPECT_EQ(64, data.atoms.motor.initializedOffset);
    EXPECT_EQ(68, data.atoms.motor.previousTargetPositionOffset);
    // All three rotations are locked, and so is sliding along axes 1 and 2. That leaves axis 0,
    // column 0 of the frames, as the one free direction.
    EXPECT_EQ(3, data.atoms.ang.numConstrainedAxes);
    EXPECT_EQ(1, data.atoms.lin0.axisIndex);
    EXPECT_EQ(2, data.atoms.lin1.axisIndex);

    // The sizes must be the same whether or not the caller asks for a runtime.
    for (bool wantRuntime : {false, true}) {
        hkpConstraintRuntimeInfo runtime;
        data.getRuntimeInfo(wantRuntime, runtime);
        EXPECT_EQ(72, runtime.sizeOfRuntime);
        EXPECT_EQ(8, runtime.numSolverResults);
    }
    hkpConstraintInfo info;
    data.getConstraintInfo(info);
    EXPECT_EQ(464, info.sizeOfSchemas);
    EXPECT_EQ(8, info.numSolverResults);
    EXPECT_EQ(11, info.numSolverElemTemps);
    // The info points into the data instead of holding a copy, so the data must outlive it.
    EXPECT_EQ(&data.atoms.transforms, info.atoms);
}

TEST_F(PrismaticConstraintDataTest, FramesInBodySpace) {
    hkpPrismaticConstraintData data;
    const hkVector4 pivotA(1.0f, 2.0f, 3.0f, 7.0f);
    // The arguments come in A, B pairs: pivots, axes, then perpendiculars. The lengths 2 and 3
    // show that the directions are normalized.
    data.setFramesInBodySpace(pivotA, hkVector4(0, 0, 1), hkVector4(0, 2, 0), hkVector4(0, 0, 3), hkVector4(2, 0, 0),
                              hkVector4(1, 0, 0));
    prismaticExpectVector(pivotA, data.atoms.transforms.transformA.getTranslation(), "pivot, w copied");
    // This is a reference into the data, so the checks after the second call below read the new
    // frame.
    const hkRotation& a = data.atoms.transforms.transformA.getRotation();
    prismaticExpectVector(hkVector4(0, 1, 0), a.getColumn(0), "unit axis");
    prismaticExpectVector(hkVector4(1, 0, 0), a.getColumn(1), "unit perpendicular");
    // (0,1,0) x (1,0,0) = (0,0,-1), which keeps the frame right-handed.
    prismaticExpectVector(hkVector4(0, 0, -1), a.getColumn(2), "axis x perpendicular");
    EXPECT_TRUE(data.isValid());

    // A zero axis gives zero columns 0 and 2, which no rotation has.
    data.setFramesInBodySpace(pivotA, pivotA, hkVector4(0, 0, 0), hkVector4(0, 0, 1), hkVector4(1, 0, 0),
                              hkVector4(1, 0, 0));
    prismaticExpectVector(hkVector4(0, 0, 0), a.getColumn(0), "zero axis");
    prismaticExpectVector(hkVector4(0, 0, 0), a.getColumn(2), "zero cross product");
    EXPECT_FALSE(data.isValid());

    // Only a minimum above the maximum makes the limits invalid: 0.5 with 0.25 fails, while 0.5
    // with 0.5 passes and pins the slide to one position.
    hkpPrismaticConstraintData limited;
    limited.atoms.linLimit.min = 0.5f;
    limited.atoms.linLimit.max = 0.25f;
    EXPECT_FALSE(limited.isValid());
    limited.atoms.linLimit.max = 0.5f;
    EXPECT_TRUE(limited.isValid());
}

TEST_F(PrismaticConstraintDataTest, FramesInWorldSpace) {
    hkpPrismaticConstraintData data;
    const hkTransform identity = hkTransform::getIdentity();
    // |x| equals |y|, so the perpendicular is built from y and z.
    data.setInWorldSpace(identity, identity, hkVector4(0, 0, 0), hkVector4(0, 0, 1));
    // Both bodies sit at the identity, so their local frames must equal the same world frame.
    for (const hkTransform* t : {&data.atoms.transforms.transformA, &data.atoms.transforms.transformB}) {
        prismaticExpectVector(hkVector4(0, 0, 1), t->getRotation().getColumn(0), "axis");
        prismaticExpectVector(hkVector4(0, 1, 0), t->getRotation().getColumn(1), "perpendicular");
        prismaticExpectVector(hkVector4(-1, 0, 0), t->getRotation().getColumn(2), "cross");
    }

    // Body A turned and moved: its frame, taken back to the world, is the world frame and the pivot.
    hkTransform bodyA;
    bodyA.getRotation().setAxisAngle(hkVector4(0, 0, 1), 0.7f);
    bodyA.getTranslation().set(3.0f, -1.0f, 2.0f);
    const hkVector4 pivot(1.0f, 1.0f, 1.0f);
    data.setInWorldSpace(bodyA, identity, pivot, hkVector4(3, 0, 4));
    hkTransform world;
    // transformA maps constraint space to body A, so multiplying by the body's transform on the
    // left gives the frame in the world. The axis (3,0,4) has length 5 and comes back as (0.6, 0,
    // 0.8).
    world.setMul(bodyA, data.atoms.transforms.transformA);
    prismaticExpectVector(hkVector4(0.6f, 0, 0.8f), world.getRotation().getColumn(0), "axis in the world");
    // Body B is at the identity, so its stored frame is already in world space and can serve as
    // the reference.
    prismaticExpectVector(data.atoms.transforms.transformB.getRotation().getColumn(1), world.getRotation().getColumn(1),
                          "same perpendicular as body B's");
    prismaticExpectVector(pivot, world.getTranslation(), "pivot in the world");
    EXPECT_TRUE(data.isValid());
}

TEST_F(PrismaticConstraintDataTest, MotorReferencesAndSwitching) {
    auto* data = new hkpPrismaticConstraintData();
    auto* motor = new hkpSpringDamperConstraintMotor(100.0f, 10.0f, 500.0f);
    // The constructor takes one force limit and mirrors it: 500 gives the range -500 to 500.
    EXPECT_EQ(-500.0f, motor->minForce);
    EXPECT_EQ(500.0f, motor->maxForce);
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, motor->type);

    data->setMotor(motor);
    // One reference belongs to this test from new, the other to the data.
    EXPECT_EQ(2, motor->getReferenceCount());
    data->setMotor(motor);
    EXPECT_EQ(2, motor->getReferenceCount()) << "setting the same motor again";

    auto* clone = static_cast<hkpSpringDamperConstraintMotor*>(motor->clone());
    // The clone starts with its own single reference instead of copying the original's count of 2.
    EXPECT_EQ(1, clone->getReferenceCount());
    EXPECT_EQ(motor->type, clone->type);
    EXPECT_EQ(motor->minForce, clone->minForce);
    EXPECT_EQ(motor->maxForce, clone->maxForce);
    EXPECT_EQ(motor->springConstant, clone->springConstant);
    EXPECT_EQ(motor->springDamping, clone->springDamping);
    clone->removeReference();

    // Without an instance only the flags change.
    data->setMotorEnabled(nullptr, true);
    EXPECT_TRUE(data->atoms.motor.isEnabled);
    // Motor and friction exclude each other: switching one on switches the other off.
    EXPECT_EQ(0, data->atoms.friction.isEnabled);

    // With an instance in a world exactly the motor's and the friction's results are cleared.
    alignas(16) hkUint8 runtime[80];
    // The fill makes untouched bytes recognizable, and the 8 bytes beyond the 72-byte runtime
    // would reveal a write past its end.
    std::memset(runtime, 0xAB, sizeof(runtime));
    hkpConstraintInternal internal{};
    internal.runtime = runtime;
    hkpConstraintInstance instance(hkpConstraintInstance::PRIORITY_TOI_HIGHER);
    instance.internal = &internal;
    data->setMotorEnabled(&instance, false);
    EXPECT_FALSE(data->atoms.motor.isEnabled);
    EXPECT_EQ(1, data->atoms.friction.isEnabled);
    // Two results of 8 bytes make up the 16 cleared bytes. The motor's initialized flag and
    // previous target, at 64 and 68, must keep the fill.
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(i < 16 ? 0 : 0xAB, runtime[i]) << i;
    // Detaches the stack-held internal before the instance is destroyed at the end of the test.
    instance.internal = nullptr;

    data->setMotor(nullptr);
    EXPECT_EQ(1, motor->getReferenceCount()) << "released";
    data->setMotor(motor);
    // This drops the data's last reference and destroys it, so data must not be used afterwards.
    // The motor survives on the test's own reference.
    data->removeReference();
    EXPECT_EQ(1, motor->getReferenceCount()) << "the data's destruction releases its motor";
    motor->removeReference();
}

TEST_F(PrismaticConstraintDataTest, DefaultSpringDamper) {
    hkpSpringDamperConstraintMotor motor;
    EXPECT_EQ(-1.0e6f, motor.minForce);
    EXPECT_EQ(1.0e6f, motor.maxForce);
    EXPECT_EQ(0.0f, motor.springConstant);
    EXPECT_EQ(0.0f, motor.springDamping);
}

namespace {

// What a loader does: the object's bytes are in place, then its finishing constructor runs over them. Called through
// a pointer so the copy is not taken for a store the constructor overwrites anyway.
template <class T> void prismaticFinishImage(void* image) {
    // The volatile pointer has to be read at run time, which stops the compiler from seeing
    // through the call.
    void (*volatile finish)(void*, int) = hkFinishVirtualObject<T>;
    finish(image, 1);
}

} // namespace

// Finishing a loaded object keeps what was loaded: the motor's kind, forces, spring and damping, and the data's user
// data and every atom (frames, target, limits, switches).
TEST_F(PrismaticConstraintDataTest, FinishingKeepsTheLoadedFields) {
    {
        // These values differ from the default motor's, so a finishing constructor that reset a
        // field would be caught.
        hkpSpringDamperConstraintMotor original(2000.0f, 50.0f, 500.0f);
        alignas(hkpSpringDamperConstraintMotor) unsigned char image[sizeof(original)];
        // The copy takes the whole object, hidden virtual table pointer included. The image is a
        // plain byte array, so no destructor runs on it.
        std::memcpy(image, static_cast<const void*>(&original), sizeof(image));
        prismaticFinishImage<hkpSpringDamperConstraintMotor>(image);
        const auto& loaded = *reinterpret_cast<const hkpSpringDamperConstraintMotor*>(image);
        EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, loaded.type);
        EXPECT_EQ(-500.0f, loaded.minForce);
        EXPECT_EQ(500.0f, loaded.maxForce);
        EXPECT_EQ(2000.0f, loaded.springConstant);
        EXPECT_EQ(50.0f, loaded.springDamping);
    }
    {
        auto* original = new hkpPrismaticConstraintData();
        original->userData = 77;
        original->setFramesInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                                       hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f),
                                       hkVector4(1.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f));
        // This also turns friction off, so both flags differ from those of new data and a reset
        // would show.
        original->setMotorEnabled(nullptr, true);
        original->atoms.motor.targetPosition = -0.125f;
        original->atoms.linLimit.min = -0.25f;
        original->atoms.linLimit.max = 0.0f;
        alignas(hkpPrismaticConstraintData) unsigned char image[sizeof(hkpPrismaticConstraintData)];
        std::memcpy(image, static_cast<const void*>(original), sizeof(image));
        prismaticFinishImage<hkpPrismaticConstraintData>(image);
        const auto& loaded = *reinterpret_cast<const hkpPrismaticConstraintData*>(image);
        // A bytewise comparison covers padding too, which works because the image began as an
        // exact copy.
        EXPECT_EQ(0, std::memcmp(&loaded.atoms, &original->atoms, sizeof(loaded.atoms)));
        EXPECT_EQ(77u, loaded.userData);
        EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC, loaded.getType());
        // Released only now, since the comparison above still reads its atoms.
        original->removeReference();
    }
}
