/*
 * Sets up a wheel joint from two separate pairs of frames: the suspension transforms, followed by
 * the linear atoms, and the steering rotations, followed by the angular atom. Either frame setter
 * fills both pairs and also keeps the axle and the steering axis in body B's space.
 * setSteeringAngle computes from those kept axes, so a frame setter has to run first; until then
 * they are zero and would give a zero axle.
 */
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"

#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"

#include <cmath>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hkpWheelConstraintData::Atoms, steeringBase) == 176);
static_assert(hkpWheelConstraintData::Atoms::sizeOfAllAtoms() == 292);
#pragma GCC diagnostic pop

hkpWheelConstraintData::Atoms::Atoms() {
    suspensionBase.transformA.setIdentity();
    suspensionBase.transformB.setIdentity();
    lin0Limit.axisIndex = 0;
    lin0Limit.min = -0.5f;
    lin0Limit.max = 0.5f;
    lin0Soft.axisIndex = 0;
    lin0Soft.tau = 0.0f;
    lin0Soft.damping = 0.0f;
    lin1.axisIndex = 1;
    lin2.axisIndex = 2;
    steeringBase.rotationA.setIdentity();
    steeringBase.rotationB.setIdentity();
    ang2d.freeRotationAxis = 0;
}

hkpWheelConstraintData::hkpWheelConstraintData() {
    initialAxleInB.setZero4();
    initialSteeringAxisInB.setZero4();
}

namespace {

void wheelSetSuspensionFrame(hkRotation& frame, const hkVector4& suspensionAxis) {
    // Any perpendicular direction will do for column 1, as the wheel is held along both directions
    // across the suspension axis.
    hkpConstraintSetFrameColumns(frame, suspensionAxis, hkpConstraintPerpendicular(suspensionAxis));
}

} // namespace

void hkpWheelConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                  const hkVector4& axleA, const hkVector4& axleB,
                                                  const hkVector4& suspensionAxisB, const hkVector4& steeringAxisB) {
    atoms.suspensionBase.transformA.setIdentity();
    atoms.suspensionBase.transformA.getTranslation() = pivotA;
    atoms.suspensionBase.transformB.getTranslation() = pivotB;
    wheelSetSuspensionFrame(atoms.suspensionBase.transformB.getRotation(), suspensionAxisB);

    const hkVector4 axleInA = hkpConstraintNormalized(axleA);
    // The wheel spins freely about its axle, so only column 0 matters here and column 1 can be any
    // perpendicular.
    hkpConstraintSetFrameColumns(atoms.steeringBase.rotationA, axleInA, hkpConstraintPerpendicular(axleInA));
    initialAxleInB = hkpConstraintNormalized(axleB);
    initialSteeringAxisInB = hkpConstraintNormalized(steeringAxisB);
    // The axle and the steering axis must be perpendicular to each other, or isValid rejects this
    // frame.
    hkpConstraintSetFrameColumns(atoms.steeringBase.rotationB, initialAxleInB, initialSteeringAxisInB);
}

void hkpWheelConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                             const hkVector4& pivot, const hkVector4& axle,
                                             const hkVector4& suspensionAxis, const hkVector4& steeringAxis) {
    atoms.suspensionBase.transformA.getRotation().setIdentity();
    atoms.suspensionBase.transformA.getTranslation().setTransformedInversePos(bodyATransform, pivot);
    atoms.suspensionBase.transformB.getTranslation().setTransformedInversePos(bodyBTransform, pivot);
    hkVector4 suspensionInB;
    suspensionInB.setRotatedByTranspose(bodyBTransform.getRotation(), suspensionAxis);
    wheelSetSuspensionFrame(atoms.suspensionBase.transformB.getRotation(), suspensionInB);

    hkRotation worldFrame;
    hkpConstraintSetFrameColumns(worldFrame, hkpConstraintNormalized(axle), hkpConstraintNormalized(steeringAxis));
    atoms.steeringBase.rotationA.setTransposeMul(bodyATransform.getRotation(), worldFrame);
    atoms.steeringBase.rotationB.setTransposeMul(bodyBTransform.getRotation(), worldFrame);
    // Read back from frame B, so that a steering angle of zero gives the same axle as the one set
    // here.
    initialAxleInB = atoms.steeringBase.rotationB.getColumn(0);
    initialSteeringAxisInB = atoms.steeringBase.rotationB.getColumn(1);
}

// Each call starts from the kept initial axle, so angles do not add up. With p = (1, 0, 0), q =
// (0, 0, 1) and a quarter turn, q x p is (0, 1, 0); the axle becomes (0, 1, 0) and column 2
// becomes (1, 0, 0).
void hkpWheelConstraintData::setSteeringAngle(hkReal angle) {
    const hkReal s = std::sin(angle);
    // The cosine of the angle itself: the root of 1 - s^2 is never negative and would steer past a quarter turn
    // as the mirror angle.
    const hkReal c = std::cos(angle);
    const hkVector4& p = initialAxleInB;
    const hkVector4& q = initialSteeringAxisInB;
    hkVector4 qCrossP;
    qCrossP.setCross(q, p);
    hkVector4& axle = atoms.steeringBase.rotationB.getColumn(0);
    // This is the rotation of p about q for perpendicular unit vectors, where the term along q
    // drops out.
    for (int k = 0; k < 3; ++k)
        axle(k) = s * qCrossP(k) + c * p(k);
    axle(3) = c * p(3);
    hkVector4& third = atoms.steeringBase.rotationB.getColumn(2);
    // Column 1 stays the steering axis, so only column 2 has to follow the new axle to keep the
    // frame orthonormal.
    third.setCross(axle, q);
    third(3) = 0.0f;
}

bool hkpWheelConstraintData::isValid() const {
    return atoms.suspensionBase.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.suspensionBase.transformB.getRotation().isOrthonormal(0.001f) &&
           atoms.steeringBase.rotationA.isOrthonormal(0.001f) && atoms.steeringBase.rotationB.isOrthonormal(0.001f) &&
           atoms.lin0Limit.max >= atoms.lin0Limit.min;
}

hkpConstraintData::ConstraintType hkpWheelConstraintData::getType() const {
    return CONSTRAINT_TYPE_WHEEL;
}

void hkpWheelConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    // Six results of 8 bytes: the limit, the spring and the two held directions take one each, the
    // angular atom two.
    infoOut.sizeOfRuntime = wantRuntime ? 48 : 0;
    infoOut.numSolverResults = wantRuntime ? 6 : 0;
}

void hkpWheelConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.suspensionBase, Atoms::sizeOfAllAtoms(), infoOut);
}
