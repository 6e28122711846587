/*
 * Implements a rigid motion whose inertia is diagonal in body axes. The state is one vector,
 * inertiaAndMassInv: x, y, z hold the inverse inertias and w the inverse mass, with 0 standing for
 * infinite. World-space queries and angular impulses go through the body's rotation, and a point
 * impulse splits into a linear part and an angular part handled by addAngularImpulseWorld.
 */
#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"

#include "Common/Base/Math/Matrix/hkRotation.h"

#include <algorithm>

namespace {

constexpr hkReal boxMotionEpsilon = 1.1920929e-7f;

// A zero entry stands for an infinite value: its inverse is 0 rather than an infinity.
hkReal boxMotionInverseOrZero(hkReal x) {
    return x == 0.0f ? 0.0f : 1.0f / x;
}

void boxMotionSetDiagonal(hkMatrix3& m, hkReal x, hkReal y, hkReal z) {
    m.setZero();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
}

// R^T v in x, y, z; w 0.
void boxMotionToBody(const hkRotation& r, const hkVector4& v, hkVector4& out) {
    out.set(r.getColumn(0).dot3(v), r.getColumn(1).dot3(v), r.getColumn(2).dot3(v), 0.0f);
}

} // namespace

hkpBoxMotion::hkpBoxMotion(const hkVector4& position, const hkQuaternion& rotation) : hkpMotion(position, rotation) {
    type = MOTION_BOX_INERTIA;
    inertiaAndMassInv.set(1.0f, 1.0f, 1.0f, 1.0f);
}

hkpBoxMotion::hkpBoxMotion(hkFinishLoadedObjectFlag flag) : hkpMotion(flag) {}

void hkpBoxMotion::setMass(hkReal mass) {
    setMassInv(boxMotionInverseOrZero(mass));
}

// The clamp keeps an inverse of 0 from dividing by zero: it reads back as about 8.4 million, not
// as the 0 that setInertiaLocal accepts for it.
void hkpBoxMotion::getInertiaLocal(hkMatrix3& inertiaOut) const {
    boxMotionSetDiagonal(inertiaOut, 1.0f / std::max(inertiaAndMassInv(0), boxMotionEpsilon),
                         1.0f / std::max(inertiaAndMassInv(1), boxMotionEpsilon),
                         1.0f / std::max(inertiaAndMassInv(2), boxMotionEpsilon));
}

void hkpBoxMotion::getInertiaWorld(hkMatrix3& inertiaOut) const {
    getInertiaLocal(inertiaOut);
    inertiaOut.changeBasis(motionState.transform.getRotation());
}

// Off-diagonal entries are ignored, so the tensor must already be in its principal axes. The
// inverse mass in w is untouched.
void hkpBoxMotion::setInertiaLocal(const hkMatrix3& inertia) {
    inertiaAndMassInv(0) = boxMotionInverseOrZero(inertia(0, 0));
    inertiaAndMassInv(1) = boxMotionInverseOrZero(inertia(1, 1));
    inertiaAndMassInv(2) = boxMotionInverseOrZero(inertia(2, 2));
}

void hkpBoxMotion::setInertiaInvLocal(const hkMatrix3& inertiaInv) {
    inertiaAndMassInv(0) = inertiaInv(0, 0);
    inertiaAndMassInv(1) = inertiaInv(1, 1);
    inertiaAndMassInv(2) = inertiaInv(2, 2);
}

void hkpBoxMotion::getInertiaInvLocal(hkMatrix3& inertiaInvOut) const {
    boxMotionSetDiagonal(inertiaInvOut, inertiaAndMassInv(0), inertiaAndMassInv(1), inertiaAndMassInv(2));
}

void hkpBoxMotion::getInertiaInvWorld(hkMatrix3& inertiaInvOut) const {
    const hkRotation& r = motionState.transform.getRotation();
    // Builds R D R^T by scaling the columns of R by the inverse inertias. Nothing is clamped here,
    // so a locked axis keeps an exact 0.
    hkMatrix3 scaled;
    for (int c = 0; c < 3; ++c)
        scaled.getColumn(c).setMul4(inertiaAndMassInv(c), r.getColumn(c));
    inertiaInvOut.setMulByTranspose(scaled, r);
}

void hkpBoxMotion::getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                             hkReal& invVirtMassOut) const {
    hkVector4 rCrossN;
    velOut = calcProjectedVelocity(point, normal, rCrossN);
    hkVector4 body;
    boxMotionToBody(motionState.transform.getRotation(), rCrossN, body);
    // The velocity change along the normal per unit impulse along it, for a unit normal. With the
    // constructor's inverses of 1 and a cross product of length 1 this is 1 + 1 = 2.
    invVirtMassOut = inertiaAndMassInv(3) + inertiaAndMassInv(0) * body(0) * body(0) +
                     inertiaAndMassInv(1) * body(1) * body(1) + inertiaAndMassInv(2) * body(2) * body(2);
}

// The inverse inertias apply only in body axes, so the impulse is turned in, scaled and turned
// back. Without rotation, inverses (1, 0.5, 0.25) turn (2, 2, 2) into a change of (2, 1, 0.5).
void hkpBoxMotion::addAngularImpulseWorld(const hkVector4& angularImpulse) {
    const hkRotation& r = motionState.transform.getRotation();
    hkVector4 body;
    boxMotionToBody(r, angularImpulse, body);
    body.mul4(inertiaAndMassInv);
    // mul4 also multiplied w by the inverse mass, which has no place in an angular velocity.
    body(3) = 0.0f;
    hkVector4 world;
    world.setRotatedDir(r, body);
    angularVelocity.add4(world);
}

void hkpBoxMotion::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    hkVector4 r;
    // The arm starts at the centre of mass, so an impulse whose line passes through it changes
    // only the linear velocity.
    r.setSub4(point, motionState.sweptTransform.centerOfMass1);
    hkVector4 angular;
    angular.setCross(r, impulse);
    linearVelocity.addMul4(inertiaAndMassInv(3), impulse);
    addAngularImpulseWorld(angular);
}

void hkpBoxMotion::applyAngularImpulse(const hkVector4& impulse) {
    addAngularImpulseWorld(impulse);
}




hkpThinBoxMotion::hkpThinBoxMotion(const hkVector4& position, const hkQuaternion& rotation)
    : hkpBoxMotion(position, rotation) {
    // Runs after the base constructor, which has already written the plain box type.
    type = MOTION_THIN_BOX_INERTIA;
}

hkpThinBoxMotion::hkpThinBoxMotion(hkFinishLoadedObjectFlag flag) : hkpBoxMotion(flag) {}
