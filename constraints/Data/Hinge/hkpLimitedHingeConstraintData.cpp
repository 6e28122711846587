/*
 * Sets up a hinge with an angle limit and either friction or a motor about the same axis. The
 * atoms lie in the order of their solver results, and the motor atom holds fixed byte offsets into
 * the runtime, so atom order, result count and offsets must change together. The data holds a
 * reference to its motor from setMotor until the motor is replaced or the data is destroyed.
 * Switching between motor and friction also touches the results an instance has kept.
 */
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"

#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"
#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"
#include "constraints/Motor/hkpConstraintMotor.h"
#include "constraints/Motor/hkpConstraintMotorSlot.h"

// The motor atom grew with its pointer; the atoms still lie back to back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hkpLimitedHingeConstraintData::Atoms, angMotor) == 144);
// These offsets pin the packing, since the atoms are passed on as one run of bytes. A gap or a
// grown atom shows up here at compile time.
static_assert(offsetof(hkpLimitedHingeConstraintData::Atoms, angFriction) == 176);
static_assert(offsetof(hkpLimitedHingeConstraintData::Atoms, angLimit) == 188);
static_assert(offsetof(hkpLimitedHingeConstraintData::Atoms, ang2d) == 204);
static_assert(hkpLimitedHingeConstraintData::Atoms::sizeOfAllAtoms() == 216);
#pragma GCC diagnostic pop

hkpLimitedHingeConstraintData::Atoms::Atoms() {
    transforms.transformA.setIdentity();
    transforms.transformB.setIdentity();
    angMotor.isEnabled = false;
    angMotor.motorAxis = 0;
    // Offsets in bytes from the start of the runtime: eight results of 8 bytes end at 64, where
    // the motor's flag lies, and its previous target angle follows at 68.
    angMotor.initializedOffset = 64;
    angMotor.previousTargetAngleOffset = 68;
    // The limit's result is the third, after motor and friction, so it starts at 2 x 8 = 16.
    angMotor.correspondingAngLimitSolverResultOffset = 16;
    angMotor.targetAngle = 0.0f;
    angMotor.motor = nullptr;
    // Friction starts enabled because the motor starts disabled, but with a maximum torque of zero
    // it holds nothing back until that is raised.
    angFriction.isEnabled = 1;
    angFriction.firstFrictionAxis = 0;
    angFriction.numFrictionAxes = 1;
    angFriction.maxFrictionTorque = 0.0f;
    angLimit.isEnabled = 1;
    angLimit.limitAxis = 0;
    angLimit.minAngle = -3.1415927f;
    angLimit.maxAngle = 3.1415927f;
    angLimit.angularLimitsTauFactor = 1.0f;
    ang2d.freeRotationAxis = 0;
    hkpInitBallSocketAtom(ballSocket);
}

hkpLimitedHingeConstraintData::~hkpLimitedHingeConstraintData() {
    // The slot is null until a motor is set, and setMotor may set it back to null.
    if (atoms.angMotor.motor)
        atoms.angMotor.motor->removeReference();
}

void hkpLimitedHingeConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                         const hkVector4& axisA, const hkVector4& axisB,
                                                         const hkVector4& axisAPerp, const hkVector4& axisBPerp) {
    hkpSetAxisFramesInBodySpace(atoms.transforms, pivotA, pivotB, axisA, axisB, axisAPerp, axisBPerp);
}

void hkpLimitedHingeConstraintData::setInWorldSpace(const hkTransform& bodyATransform,
                                                    const hkTransform& bodyBTransform, const hkVector4& pivot,
                                                    const hkVector4& axis) {
    // The axis may have any length but zero. The plain hinge, by contrast, uses its world axis as
    // given.
    const hkVector4 n = hkpConstraintNormalized(axis);
    hkRotation worldFrame;
    hkpConstraintSetFrameColumns(worldFrame, n, hkpConstraintPerpendicular(n));
    hkpSetTransformsInWorldSpace(atoms.transforms, bodyATransform, bodyBTransform, pivot, worldFrame);
}

void hkpLimitedHingeConstraintData::setMotor(hkpConstraintMotor* motor) {
    hkpReplaceConstraintMotor(atoms.angMotor.motor, motor);
}

void hkpLimitedHingeConstraintData::setMotorEnabled(hkpConstraintInstance* instance, bool enabled) {
    atoms.angMotor.isEnabled = enabled;
    atoms.angFriction.isEnabled = !enabled;
    // Clears the first two results, those of motor and friction. The limit's result and the ones
    // after it are kept, so those rows do not lose their values when the motor is switched.
    hkpClearConstraintSolverResults(instance, 2);
}

void hkpLimitedHingeConstraintData::setMaximumLinearImpulse(hkReal maxImpulse) {
    atoms.ballSocket.maxImpulse = maxImpulse;
}

hkReal hkpLimitedHingeConstraintData::getMaximumLinearImpulse() const {
    return atoms.ballSocket.maxImpulse;
}

void hkpLimitedHingeConstraintData::setBodyToNotify(int bodyIndex) {
    hkpBallSocketSetBodyToNotify(atoms.ballSocket, bodyIndex);
}

hkUint8 hkpLimitedHingeConstraintData::getNotifiedBodyIndex() const {
    return hkpBallSocketGetNotifiedBodyIndex(atoms.ballSocket);
}

bool hkpLimitedHingeConstraintData::isValid() const {
    return atoms.transforms.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.transforms.transformB.getRotation().isOrthonormal(0.001f) &&
           !(atoms.angMotor.isEnabled && !atoms.angLimit.isEnabled);
}

hkpConstraintData::ConstraintType hkpLimitedHingeConstraintData::getType() const {
    return CONSTRAINT_TYPE_LIMITEDHINGE;
}

void hkpLimitedHingeConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    // The motor's two words end at byte 72, within the 80 bytes reported. The flag is ignored
    // because the motor needs them even when no results are wanted.
    infoOut.sizeOfRuntime = RUNTIME_SIZE;
    infoOut.numSolverResults = NUM_SOLVER_RESULTS;
}

void hkpLimitedHingeConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, Atoms::sizeOfAllAtoms(), infoOut);
}
