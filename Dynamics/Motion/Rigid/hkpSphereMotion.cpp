/*
 * Answers mass, inertia and impulse requests for motions that keep one inverse inertia for the
 * three axes. The setters reduce a matrix to a single number held in x, y and z of
 * inertiaAndMassInv, beside the inverse mass in w, and the getters build a diagonal matrix back
 * from x. The impulse methods scale by that same vector and change the velocities at once. Both
 * classes go through the shared helpers and differ in the inverse virtual mass they report.
 */
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"

#include <algorithm>

namespace {

constexpr hkReal sphereMotionEpsilon = 1.1920929e-7f;

void sphereMotionSetDiagonal(hkMatrix3& m, hkReal d) {
    m.setZero();
    m(0, 0) = m(1, 1) = m(2, 2) = d;
}

void sphereMotionSetInertiaLocal(hkpMotion& motion, const hkMatrix3& inertia) {
    // The largest moment gives the smallest inverse, so the body turns no more easily about an
    // axis than the diagonal allows: 2, 4, 5 stores 1 / 5 = 0.2 three times. Off-diagonal entries
    // are ignored.
    const hkReal largest = std::max(std::max(inertia(0, 0), inertia(1, 1)), inertia(2, 2));
    const hkReal inverse = largest > 0.0f ? 1.0f / largest : 0.0f;
    motion.inertiaAndMassInv(0) = motion.inertiaAndMassInv(1) = motion.inertiaAndMassInv(2) = inverse;
}

void sphereMotionSetInertiaInvLocal(hkpMotion& motion, const hkMatrix3& inertiaInv) {
    // The same choice seen from the inverse side: 0.5, 0.25, 0.2 stores 0.2. A single zero entry
    // therefore stops the body from turning about any axis.
    const hkReal smallest = std::min(std::min(inertiaInv(0, 0), inertiaInv(1, 1)), inertiaInv(2, 2));
    motion.inertiaAndMassInv(0) = motion.inertiaAndMassInv(1) = motion.inertiaAndMassInv(2) = smallest;
}

// v += m^-1 J; w.xyz += I^-1 (r x J), r from the end-of-step centre of mass.
void sphereMotionApplyPointImpulse(hkpMotion& motion, const hkVector4& impulse, const hkVector4& point) {
    hkVector4 r;
    r.setSub4(point, motion.motionState.sweptTransform.centerOfMass1);
    hkVector4 angular;
    angular.setCross(r, impulse);
    angular.mul4(motion.inertiaAndMassInv);
    // The four-component product also scaled w by the inverse mass; clearing it leaves the w of
    // angularVelocity as it was.
    angular(3) = 0.0f;
    motion.linearVelocity.addMul4(motion.inertiaAndMassInv(3), impulse);
    motion.angularVelocity.add4(angular);
}

// w += (I^-1, m^-1) L over four components.
void sphereMotionApplyAngularImpulse(hkpMotion& motion, const hkVector4& impulse) {
    motion.angularVelocity.addMul4(motion.inertiaAndMassInv, impulse);
}

} // namespace

hkpSphereMotion::hkpSphereMotion(const hkVector4& position, const hkQuaternion& rotation)
    : hkpMotion(position, rotation) {
    // The base constructor leaves MOTION_INVALID. The type has to name this class, because
    // hkpCopyMotionInPlace chooses the class to build from it.
    type = MOTION_SPHERE_INERTIA;
}

hkpSphereMotion::hkpSphereMotion(hkFinishLoadedObjectFlag flag) : hkpMotion(flag) {}

void hkpSphereMotion::getInertiaLocal(hkMatrix3& inertiaOut) const {
    // The floor avoids a division by zero: an inverse of 0 reads back as 1 / epsilon, about
    // 8388608, so larger inertias do not survive a set and get.
    sphereMotionSetDiagonal(inertiaOut, 1.0f / std::max(inertiaAndMassInv(0), sphereMotionEpsilon));
}

void hkpSphereMotion::getInertiaWorld(hkMatrix3& inertiaOut) const {
    // A multiple of the identity is unchanged by rotation, so the local matrix is also the world
    // one.
    getInertiaLocal(inertiaOut);
}

void hkpSphereMotion::setInertiaLocal(const hkMatrix3& inertia) {
    sphereMotionSetInertiaLocal(*this, inertia);
}

void hkpSphereMotion::setInertiaInvLocal(const hkMatrix3& inertiaInv) {
    sphereMotionSetInertiaInvLocal(*this, inertiaInv);
}

void hkpSphereMotion::getInertiaInvLocal(hkMatrix3& inertiaInvOut) const {
    sphereMotionSetDiagonal(inertiaInvOut, inertiaAndMassInv(0));
}

void hkpSphereMotion::getInertiaInvWorld(hkMatrix3& inertiaInvOut) const {
    getInertiaInvLocal(inertiaInvOut);
}

void hkpSphereMotion::getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                                hkReal& invVirtMassOut) const {
    hkVector4 rCrossN;
    velOut = calcProjectedVelocity(point, normal, rCrossN);
    // Inverse mass plus inverse inertia times |r x n|^2. With 0.5, 2 and a unit arm at right
    // angles to the normal this is 0.5 + 2 * 1 = 2.5; an arm along the normal leaves 0.5.
    invVirtMassOut = inertiaAndMassInv(3) + inertiaAndMassInv(0) * rCrossN.lengthSquared3();
}

void hkpSphereMotion::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    sphereMotionApplyPointImpulse(*this, impulse, point);
}

void hkpSphereMotion::applyAngularImpulse(const hkVector4& impulse) {
    sphereMotionApplyAngularImpulse(*this, impulse);
}

hkpCharacterMotion::hkpCharacterMotion(const hkVector4& position, const hkQuaternion& rotation)
    : hkpMotion(position, rotation) {
    type = MOTION_CHARACTER;
}

hkpCharacterMotion::hkpCharacterMotion(hkFinishLoadedObjectFlag flag) : hkpMotion(flag) {}

void hkpCharacterMotion::getInertiaLocal(hkMatrix3& inertiaOut) const {
    // A zero inverse (a character that must not turn) is an infinite inertia: the largest finite one the sphere
    // motion also answers, 1 / epsilon, stands for it.
    sphereMotionSetDiagonal(inertiaOut, 1.0f / std::max(inertiaAndMassInv(0), sphereMotionEpsilon));
}

void hkpCharacterMotion::getInertiaWorld(hkMatrix3& inertiaOut) const {
    getInertiaLocal(inertiaOut);
}

void hkpCharacterMotion::setInertiaLocal(const hkMatrix3& inertia) {
    sphereMotionSetInertiaLocal(*this, inertia);
}

void hkpCharacterMotion::setInertiaInvLocal(const hkMatrix3& inertiaInv) {
    sphereMotionSetInertiaInvLocal(*this, inertiaInv);
}

void hkpCharacterMotion::getInertiaInvLocal(hkMatrix3& inertiaInvOut) const {
    sphereMotionSetDiagonal(inertiaInvOut, inertiaAndMassInv(0));
}

void hkpCharacterMotion::getInertiaInvWorld(hkMatrix3& inertiaInvOut) const {
    getInertiaInvLocal(inertiaInvOut);
}

void hkpCharacterMotion::getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                                   hkReal& invVirtMassOut) const {
    hkVector4 rCrossN;
    velOut = calcProjectedVelocity(point, normal, rCrossN);
    // Spin still counts in velOut through calcProjectedVelocity, but rCrossN is left out here, so
    // the answer does not depend on where the point lies.
    invVirtMassOut = inertiaAndMassInv(3);
}

void hkpCharacterMotion::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
    sphereMotionApplyPointImpulse(*this, impulse, point);
}

void hkpCharacterMotion::applyAngularImpulse(const hkVector4& impulse) {
    sphereMotionApplyAngularImpulse(*this, impulse);
}
