/*
 * Holds the three ragdoll limits and a rotation frame for each body, and leaves the default
 * values, the frame building and the limit checks to the free functions of the full ragdoll
 * constraint. The frames are set from body or world axes; the atoms and a runtime of fixed size
 * are then reported.
 */
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"

#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"

static_assert(hkpRagdollLimitsData::Atoms::sizeOfAllAtoms() == 172);

hkpRagdollLimitsData::Atoms::Atoms() {
    rotations.rotationA.setIdentity();
    rotations.rotationB.setIdentity();
    hkpInitRagdollLimitAtoms(twistLimit, coneLimit, planesLimit, CONE_ANGLE_OFFSET);
}

hkpRagdollLimitsData::hkpRagdollLimitsData() {
    setConeLimitStabilization(true);
}

void hkpRagdollLimitsData::setInBodySpace(const hkVector4& planeAxisA, const hkVector4& planeAxisB,
                                          const hkVector4& twistAxisA, const hkVector4& twistAxisB) {
    hkpSetRagdollFrame(atoms.rotations.rotationA, twistAxisA, planeAxisA);
    hkpSetRagdollFrame(atoms.rotations.rotationB, twistAxisB, planeAxisB);
}

void hkpRagdollLimitsData::setInWorldSpace(const hkRotation& bodyARotation, const hkRotation& bodyBRotation,
                                           const hkVector4& twistAxis, const hkVector4& planeAxis) {
    hkRotation worldFrame;
    hkpSetRagdollFrame(worldFrame, twistAxis, planeAxis);
    // Taking one world frame into both bodies makes the two frames coincide in the bodies' present
    // pose, so the twist, cone and planes angles are all zero there.
    atoms.rotations.rotationA.setTransposeMul(bodyARotation, worldFrame);
    atoms.rotations.rotationB.setTransposeMul(bodyBRotation, worldFrame);
}

void hkpRagdollLimitsData::setConeLimitStabilization(bool enabled) {
    atoms.coneLimit.memOffsetToAngleOffset = enabled ? CONE_ANGLE_OFFSET : hkUint8(0);
}

bool hkpRagdollLimitsData::isValid() const {
    return atoms.rotations.rotationA.isOrthonormal(0.001f) && atoms.rotations.rotationB.isOrthonormal(0.001f) &&
           hkpRagdollLimitsAreValid(atoms.twistLimit, atoms.coneLimit, atoms.planesLimit);
}

hkpConstraintData::ConstraintType hkpRagdollLimitsData::getType() const {
    return CONSTRAINT_TYPE_RAGDOLL_LIMITS;
}

void hkpRagdollLimitsData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    // Three results of 8 bytes come first, then the cone's 4-byte kept angle offset at byte 24.
    // The flag is ignored, so room for that word is always reported.
    infoOut.sizeOfRuntime = 28;
    infoOut.numSolverResults = 3;
}

void hkpRagdollLimitsData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.rotations, Atoms::sizeOfAllAtoms(), infoOut);
}
