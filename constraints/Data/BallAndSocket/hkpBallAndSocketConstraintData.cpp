/*
 * Holds a ball-and-socket joint as two atoms, one with a pivot for each body and one with the
 * joint's settings, and answers queries straight from them. The setters only change the atoms. The
 * impulse bound also affects memory, because getRuntimeInfo reads it to decide whether solver
 * results are kept.
 */
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"

#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"

// Counts from the first atom to the end of the second, leaving out the padding that rounds the
// 16-byte aligned struct up to 64.
static_assert(hkpBallAndSocketConstraintData::Atoms::sizeOfAllAtoms() == 56);

hkpBallAndSocketConstraintData::Atoms::Atoms() {
    pivots.translationA.setZero4();
    pivots.translationB.setZero4();
    hkpInitBallSocketAtom(ballSocket);
}

void hkpBallAndSocketConstraintData::setPivotsInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB) {
    atoms.pivots.translationA = pivotA;
    atoms.pivots.translationB = pivotB;
}

void hkpBallAndSocketConstraintData::setInWorldSpace(const hkTransform& bodyATransform,
                                                     const hkTransform& bodyBTransform, const hkVector4& pivot) {
    // With body A unrotated at (2, 0, 0), a world pivot of (5, 0, 0) is stored as (3, 0, 0).
    atoms.pivots.translationA.setTransformedInversePos(bodyATransform, pivot);
    atoms.pivots.translationB.setTransformedInversePos(bodyBTransform, pivot);
}

void hkpBallAndSocketConstraintData::setMaximumLinearImpulse(hkReal maxImpulse) {
    atoms.ballSocket.maxImpulse = maxImpulse;
}

hkReal hkpBallAndSocketConstraintData::getMaximumLinearImpulse() const {
    return atoms.ballSocket.maxImpulse;
}

void hkpBallAndSocketConstraintData::setBodyToNotify(int bodyIndex) {
    hkpBallSocketSetBodyToNotify(atoms.ballSocket, bodyIndex);
}

hkUint8 hkpBallAndSocketConstraintData::getNotifiedBodyIndex() const {
    return hkpBallSocketGetNotifiedBodyIndex(atoms.ballSocket);
}

bool hkpBallAndSocketConstraintData::isValid() const {
    return true;
}

hkpConstraintData::ConstraintType hkpBallAndSocketConstraintData::getType() const {
    return CONSTRAINT_TYPE_BALLANDSOCKET;
}

void hkpBallAndSocketConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    // After setMaximumLinearImpulse(50) this is true even when wantRuntime is false, giving three
    // results of 8 bytes each.
    const bool keep = wantRuntime || hkpBallSocketHasMaxImpulse(atoms.ballSocket);
    infoOut.sizeOfRuntime = keep ? 24 : 0;
    infoOut.numSolverResults = keep ? 3 : 0;
}

void hkpBallAndSocketConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.pivots, Atoms::sizeOfAllAtoms(), infoOut);
}
