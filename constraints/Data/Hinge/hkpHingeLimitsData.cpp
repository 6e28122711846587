/*
 * Sets up the angular half of a limited hinge: a limit on the angle about column 0, and two rows
 * that keep the axes aligned. Only rotations are stored, so the setters take no pivots. Either
 * setter replaces both frames, and isValid checks them afterwards.
 */
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"

#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

static_assert(hkpHingeLimitsData::Atoms::sizeOfAllAtoms() == 132);

hkpHingeLimitsData::Atoms::Atoms() {
    rotations.rotationA.setIdentity();
    rotations.rotationB.setIdentity();
    // The limit is enabled from the start, but its range of minus pi to pi spans a full turn until
    // a narrower one is set.
    angLimit.isEnabled = 1;
    angLimit.limitAxis = 0;
    angLimit.minAngle = -3.1415927f;
    angLimit.maxAngle = 3.1415927f;
    angLimit.angularLimitsTauFactor = 1.0f;
    ang2d.freeRotationAxis = 0;
}

namespace {

void hingeLimitsSetFrame(hkRotation& frame, const hkVector4& axis, const hkVector4& perp) {
    frame.getColumn(0) = hkpConstraintNormalized(axis);
    frame.getColumn(1) = hkpConstraintNormalized(perp);
    // The cross product uses the raw arguments, not the normalised columns. An axis of length 2
    // with a unit perpendicular at right angles to it gives a unit column 0 but a column 2 of
    // length 2.
    frame.getColumn(2).setCross(axis, perp);
    frame.getColumn(2)(3) = 0.0f;
}

} // namespace

void hkpHingeLimitsData::setInBodySpace(const hkVector4& axisA, const hkVector4& axisB, const hkVector4& axisAPerp,
                                        const hkVector4& axisBPerp) {
    hingeLimitsSetFrame(atoms.rotations.rotationA, axisA, axisAPerp);
    hingeLimitsSetFrame(atoms.rotations.rotationB, axisB, axisBPerp);
}

void hkpHingeLimitsData::setInWorldSpace(const hkRotation& bodyARotation, const hkRotation& bodyBRotation,
                                         const hkVector4& axis) {
    hkRotation worldFrame;
    hkpConstraintSetFrameColumns(worldFrame, axis, hkpConstraintPerpendicular(axis));
    atoms.rotations.rotationA.setTransposeMul(bodyARotation, worldFrame);
    atoms.rotations.rotationB.setTransposeMul(bodyBRotation, worldFrame);
}

bool hkpHingeLimitsData::isValid() const {
    return atoms.rotations.rotationA.isOrthonormal(0.001f) && atoms.rotations.rotationB.isOrthonormal(0.001f);
}

hkpConstraintData::ConstraintType hkpHingeLimitsData::getType() const {
    return CONSTRAINT_TYPE_HINGE_LIMITS;
}

void hkpHingeLimitsData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    // The request flag is ignored, so a runtime is reported even when none is wanted. The three
    // results, one for the limit and two for the aligned axes, take 24 of the 28 bytes.
    infoOut.sizeOfRuntime = 28;
    infoOut.numSolverResults = 3;
}

void hkpHingeLimitsData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.rotations, Atoms::sizeOfAllAtoms(), infoOut);
}
