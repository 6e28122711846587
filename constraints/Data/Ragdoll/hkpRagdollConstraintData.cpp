/*
 * Builds the atoms of a ragdoll joint, sets their frames, limits, friction and motors, and reports
 * their layout. A frame setter belongs first: it overwrites frame B and the motor's target, while
 * the asymmetric cone and both target setters compute from the frames it stores. The limit and
 * frame helpers are free functions that the limits-only constraint calls as well.
 */
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"

#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"
#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"
#include "constraints/Motor/hkpConstraintMotor.h"
#include "constraints/Motor/hkpConstraintMotorSlot.h"

// The motor atom grew with its three pointers; the atoms still lie back to back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hkpRagdollConstraintData::Atoms, ragdollMotors) == 144);
static_assert(offsetof(hkpRagdollConstraintData::Atoms, angFriction) == 240);
static_assert(offsetof(hkpRagdollConstraintData::Atoms, twistLimit) == 252);
static_assert(offsetof(hkpRagdollConstraintData::Atoms, coneLimit) == 272);
static_assert(offsetof(hkpRagdollConstraintData::Atoms, planesLimit) == 292);
static_assert(hkpRagdollConstraintData::Atoms::sizeOfAllAtoms() == 320);
#pragma GCC diagnostic pop

void hkpInitRagdollLimitAtoms(hkpTwistLimitConstraintAtom& twist, hkpConeLimitConstraintAtom& cone,
                              hkpConeLimitConstraintAtom& planes, hkUint8 memOffsetToAngleOffset) {
    twist.isEnabled = 1;
    twist.twistAxis = 0;
    twist.refAxis = 1;
    twist.minAngle = -0.5236f;
    twist.maxAngle = 0.5236f;
    twist.angularLimitsTauFactor = 0.8f;
    cone.isEnabled = 1;
    cone.twistAxisInA = 0;
    cone.refAxisInB = 0;
    cone.angleMeasurementMode = hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_ALIGNED;
    cone.memOffsetToAngleOffset = memOffsetToAngleOffset;
    // The validity check compares this with -100 exactly, so the size of the cone is set through
    // maxAngle alone.
    cone.minAngle = -100.0f;
    cone.maxAngle = 1.0f;
    cone.angularLimitsTauFactor = 0.8f;
    planes.isEnabled = 1;
    planes.twistAxisInA = 0;
    // Measured against B's plane axis, column 1, which is perpendicular to A's twist axis while
    // the two frames coincide; the cone above compares column 0 with column 0 instead.
    planes.refAxisInB = 1;
    planes.angleMeasurementMode = hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
    planes.memOffsetToAngleOffset = 0;
    planes.minAngle = -0.025f;
    planes.maxAngle = 0.025f;
    planes.angularLimitsTauFactor = 0.8f;
}

bool hkpRagdollLimitsAreValid(const hkpTwistLimitConstraintAtom& twist, const hkpConeLimitConstraintAtom& cone,
                              const hkpConeLimitConstraintAtom& planes) {
    // A NaN in any of these angles fails its comparison and so counts as invalid; a planes or
    // twist range of zero width passes.
    return cone.minAngle == -100.0f && cone.maxAngle >= 0.0f && cone.maxAngle < 3.1415927f &&
           planes.maxAngle >= planes.minAngle && twist.maxAngle >= twist.minAngle;
}

// The axes are normalised but not made perpendicular to each other. The caller must pass
// perpendicular ones, or the orthonormal test in isValid rejects the frame.
void hkpSetRagdollFrame(hkRotation& frame, const hkVector4& twistAxis, const hkVector4& planeAxis) {
    hkpConstraintSetFrameColumns(frame, hkpConstraintNormalized(twistAxis), hkpConstraintNormalized(planeAxis));
}

hkpRagdollConstraintData::Atoms::Atoms() {
    transforms.transformA.setIdentity();
    transforms.transformB.setIdentity();
    ragdollMotors.isEnabled = false;
    // The twelve results of 8 bytes fill bytes 0 to 95, so the flags start at 96 and the three
    // 4-byte angles run from 100 up to the cone's word at 112.
    ragdollMotors.initializedOffset = 96;
    ragdollMotors.previousTargetAnglesOffset = 100;
    ragdollMotors.target_bRca.setIdentity();
    // The destructor releases each slot that is not null, so the slots must start as null.
    for (hkpConstraintMotor*& motor : ragdollMotors.motors)
        motor = nullptr;
    angFriction.isEnabled = 1;
    angFriction.firstFrictionAxis = 0;
    angFriction.numFrictionAxes = 3;
    angFriction.maxFrictionTorque = 0.0f;
    hkpInitRagdollLimitAtoms(twistLimit, coneLimit, planesLimit, CONE_ANGLE_OFFSET);
    hkpInitBallSocketAtom(ballSocket);
}

hkpRagdollConstraintData::hkpRagdollConstraintData() {
    setConeLimitStabilization(true);
}

hkpRagdollConstraintData::~hkpRagdollConstraintData() {
    // One reference is dropped per slot, so a motor set in two slots is released twice.
    for (hkpConstraintMotor* motor : atoms.ragdollMotors.motors)
        if (motor)
            motor->removeReference();
}

void hkpRagdollConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                    const hkVector4& planeAxisA, const hkVector4& planeAxisB,
                                                    const hkVector4& twistAxisA, const hkVector4& twistAxisB) {
    atoms.transforms.transformA.getTranslation() = pivotA;
    atoms.transforms.transformB.getTranslation() = pivotB;
    // The helper takes the twist axis first, while this method's parameters list the plane axes
    // first.
    hkpSetRagdollFrame(atoms.transforms.transformA.getRotation(), twistAxisA, planeAxisA);
    hkpSetRagdollFrame(atoms.transforms.transformB.getRotation(), twistAxisB, planeAxisB);
    // Must come after frame B is filled. With this value getTarget gives the identity, so the
    // motors aim at the two frames lining up.
    atoms.ragdollMotors.target_bRca = atoms.transforms.transformB.getRotation();
}

void hkpRagdollConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                               const hkVector4& pivot, const hkVector4& twistAxis,
                                               const hkVector4& planeAxis) {
    hkRotation worldFrame;
    hkpSetRagdollFrame(worldFrame, twistAxis, planeAxis);
    hkpSetTransformsInWorldSpace(atoms.transforms, bodyATransform, bodyBTransform, pivot, worldFrame);
    atoms.ragdollMotors.target_bRca = atoms.transforms.transformB.getRotation();
}

// For a range of -0.2 to 0.8 the twist axis turns by -0.3 about the plane axis and the half angle
// becomes 0.5. The turn starts from frame B as it is now, so a second call adds to the first; set
// the frames again before choosing another range. The motor's target keeps its old value.
void hkpRagdollConstraintData::setAsymmetricConeAngle(hkReal minAngle, hkReal maxAngle) {
    hkRotation& frameB = atoms.transforms.transformB.getRotation();
    hkQuaternion turn;
    turn.setAxisAngle(frameB.getColumn(1), -0.5f * (minAngle + maxAngle));
    hkVector4 twist;
    twist.setRotatedDir(turn, frameB.getColumn(0));
    frameB.getColumn(0) = twist;
    // Column 1 is the axis of the turn and stays as it is; column 2 has to be rebuilt from the new
    // column 0 to keep the frame orthonormal.
    frameB.getColumn(2).setCross(frameB.getColumn(0), frameB.getColumn(1));
    frameB.getColumn(2)(3) = 0.0f;
    atoms.coneLimit.maxAngle = 0.5f * (maxAngle - minAngle);
}

void hkpRagdollConstraintData::setMaxFrictionTorque(hkReal torque) {
    atoms.angFriction.maxFrictionTorque = torque;
}

void hkpRagdollConstraintData::setConeLimitStabilization(bool enabled) {
    atoms.coneLimit.memOffsetToAngleOffset = enabled ? CONE_ANGLE_OFFSET : hkUint8(0);
}

void hkpRagdollConstraintData::setTarget(const hkMatrix3& target) {
    // The target is stored as A's frame seen from body B, so a target between the frames is
    // multiplied by frame B first. getTarget undoes this with the transpose, which is the inverse
    // only while frame B is orthonormal.
    atoms.ragdollMotors.target_bRca.setMul(atoms.transforms.transformB.getRotation(), target);
}

void hkpRagdollConstraintData::setTargetRelativeOrientationOfBodies(const hkMatrix3& bRa) {
    // Gives the same stored form directly, since bRa takes frame A from body A's space to body
    // B's.
    atoms.ragdollMotors.target_bRca.setMul(bRa, atoms.transforms.transformA.getRotation());
}

void hkpRagdollConstraintData::getTarget(hkMatrix3& out) const {
    out.setTransposeMul(atoms.transforms.transformB.getRotation(), atoms.ragdollMotors.target_bRca);
}

hkpConstraintMotor* hkpRagdollConstraintData::getMotor(int index) const {
    return index >= 0 && index < 3 ? atoms.ragdollMotors.motors[index] : nullptr;
}

void hkpRagdollConstraintData::setMotor(int index, hkpConstraintMotor* motor) {
    if (index < 0 || index >= 3)
        return;
    hkpReplaceConstraintMotor(atoms.ragdollMotors.motors[index], motor);
}

void hkpRagdollConstraintData::setMotorsActive(hkpConstraintInstance* instance, bool enabled) {
    atoms.ragdollMotors.isEnabled = enabled;
    atoms.angFriction.isEnabled = !enabled;
    // Six counts the three motor rows and the three friction rows; the rows of the limits and the
    // ball socket are not among them.
    hkpClearConstraintSolverResults(instance, 6);
}

void hkpRagdollConstraintData::setMaximumLinearImpulse(hkReal maxImpulse) {
    atoms.ballSocket.maxImpulse = maxImpulse;
}

hkReal hkpRagdollConstraintData::getMaximumLinearImpulse() const {
    return atoms.ballSocket.maxImpulse;
}

void hkpRagdollConstraintData::setBodyToNotify(int bodyIndex) {
    hkpBallSocketSetBodyToNotify(atoms.ballSocket, bodyIndex);
}

hkUint8 hkpRagdollConstraintData::getNotifiedBodyIndex() const {
    return hkpBallSocketGetNotifiedBodyIndex(atoms.ballSocket);
}

bool hkpRagdollConstraintData::isValid() const {
    return atoms.transforms.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.transforms.transformB.getRotation().isOrthonormal(0.001f) &&
           hkpRagdollLimitsAreValid(atoms.twistLimit, atoms.coneLimit, atoms.planesLimit);
}

hkpConstraintData::ConstraintType hkpRagdollConstraintData::getType() const {
    return CONSTRAINT_TYPE_RAGDOLL;
}

void hkpRagdollConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    infoOut.sizeOfRuntime = RUNTIME_SIZE;
    infoOut.numSolverResults = NUM_SOLVER_RESULTS;
}

void hkpRagdollConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, Atoms::sizeOfAllAtoms(), infoOut);
}
