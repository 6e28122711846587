/*
 * Fills and reports the atoms of a plain hinge: two local frames, a row pair that keeps the axes
 * aligned, and a ball-and-socket that joins the pivots. The setters write only the frames, from
 * body-space axes or from one world axis, and isValid then judges their rotations. The atoms are
 * handed on as one run of bytes that starts at the transforms, so their order and packing matter.
 */
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"

#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"
#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

// The size ends with the last atom, at 156 bytes; sizeof(Atoms) would also count the padding up to
// the 16-byte alignment, giving 160.
static_assert(hkpHingeConstraintData::Atoms::sizeOfAllAtoms() == 156);

hkpHingeConstraintData::Atoms::Atoms() {
    transforms.transformA.setIdentity();
    transforms.transformB.setIdentity();
    ang2d.freeRotationAxis = 0;
    hkpInitBallSocketAtom(ballSocket);
}

namespace {

// Expects a unit axis: the perpendicular comes back normalised, but the axis goes into column 0 as
// it is and scales column 2.
void hingeSetAxisFrame(hkRotation& frame, const hkVector4& axis) {
    hkpConstraintSetFrameColumns(frame, axis, hkpConstraintPerpendicular(axis));
}

} // namespace

void hkpHingeConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                  const hkVector4& axisA, const hkVector4& axisB) {
    atoms.transforms.transformA.getTranslation() = pivotA;
    atoms.transforms.transformB.getTranslation() = pivotB;
    hingeSetAxisFrame(atoms.transforms.transformA.getRotation(), hkpConstraintNormalized(axisA));
    hingeSetAxisFrame(atoms.transforms.transformB.getRotation(), hkpConstraintNormalized(axisB));
}

void hkpHingeConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                             const hkVector4& pivot, const hkVector4& axis) {
    hkRotation worldFrame;
    // The axis is not normalised here, unlike in setFramesInBodySpace. An axis of length 2 gives
    // columns 0 and 2 of length 2, which carry over into both body frames.
    hingeSetAxisFrame(worldFrame, axis);
    hkpSetTransformsInWorldSpace(atoms.transforms, bodyATransform, bodyBTransform, pivot, worldFrame);
}

void hkpHingeConstraintData::setMaximumLinearImpulse(hkReal maxImpulse) {
    atoms.ballSocket.maxImpulse = maxImpulse;
}

hkReal hkpHingeConstraintData::getMaximumLinearImpulse() const {
    return atoms.ballSocket.maxImpulse;
}

void hkpHingeConstraintData::setBodyToNotify(int bodyIndex) {
    hkpBallSocketSetBodyToNotify(atoms.ballSocket, bodyIndex);
}

hkUint8 hkpHingeConstraintData::getNotifiedBodyIndex() const {
    return hkpBallSocketGetNotifiedBodyIndex(atoms.ballSocket);
}

bool hkpHingeConstraintData::isValid() const {
    return atoms.transforms.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.transforms.transformB.getRotation().isOrthonormal(0.001f);
}

hkpConstraintData::ConstraintType hkpHingeConstraintData::getType() const {
    return CONSTRAINT_TYPE_HINGE;
}

void hkpHingeConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    // Five results of 8 bytes each make 40: two for the angular rows and three for the
    // ball-and-socket. The runtime is optional because it holds nothing but results.
    infoOut.sizeOfRuntime = wantRuntime ? 40 : 0;
    infoOut.numSolverResults = wantRuntime ? 5 : 0;
}

void hkpHingeConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, Atoms::sizeOfAllAtoms(), infoOut);
}
