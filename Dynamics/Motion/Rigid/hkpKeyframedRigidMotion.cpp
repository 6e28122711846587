/*
 * Implements bodies that respond to no impulse or force. Their inverse mass and inertia are set to
 * 0 at construction, and the mass and inertia setters are empty so that they stay 0. The saved
 * motion is reference counted: setStoredMotion takes and drops the references and the destructor
 * drops the last one held. The fixed variant also ignores its velocity setters.
 */
#include "Dynamics/Motion/Rigid/hkpKeyframedRigidMotion.h"

hkpKeyframedRigidMotion::hkpKeyframedRigidMotion(const hkVector4& position, const hkQuaternion& rotation)
    : hkpMotion(position, rotation) {
    type = MOTION_KEYFRAMED;
    savedMotion = nullptr;
    savedQualityTypeIndex = 0;
    inertiaAndMassInv.setZero4();
}

hkpKeyframedRigidMotion::hkpKeyframedRigidMotion(hkFinishLoadedObjectFlag flag) : hkpMotion(flag) {}

hkpKeyframedRigidMotion::~hkpKeyframedRigidMotion() {
    if (savedMotion)
        hkpSavedMotionObject(savedMotion)->removeReference();
}

void hkpKeyframedRigidMotion::setMass(hkReal) {}
void hkpKeyframedRigidMotion::setMassInv(hkReal) {}

// Zero here means infinite inertia, the same convention hkpBoxMotion::setInertiaLocal reads, where
// an entry of 0 becomes an inverse of 0.
void hkpKeyframedRigidMotion::getInertiaLocal(hkMatrix3& inertiaOut) const {
    inertiaOut.setZero();
}

void hkpKeyframedRigidMotion::getInertiaWorld(hkMatrix3& inertiaOut) const {
    inertiaOut.setZero();
}

void hkpKeyframedRigidMotion::setInertiaLocal(const hkMatrix3&) {}
void hkpKeyframedRigidMotion::setInertiaInvLocal(const hkMatrix3&) {}

void hkpKeyframedRigidMotion::getInertiaInvLocal(hkMatrix3& inertiaInvOut) const {
    inertiaInvOut.setZero();
}

void hkpKeyframedRigidMotion::getInertiaInvWorld(hkMatrix3& inertiaInvOut) const {
    inertiaInvOut.setZero();
}

void hkpKeyframedRigidMotion::getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                                        hkReal& invVirtMassOut) const {
    hkVector4 rCrossN;
    velOut = calcProjectedVelocity(point, normal, rCrossN);
    // The point velocity is real, since a keyframed body can be moving, but no impulse can alter
    // it, so the response is 0.
    invVirtMassOut = 0.0f;
}

void hkpKeyframedRigidMotion::applyLinearImpulse(const hkVector4&) {}
void hkpKeyframedRigidMotion::applyPointImpulse(const hkVector4&, const hkVector4&) {}
void hkpKeyframedRigidMotion::applyAngularImpulse(const hkVector4&) {}
void hkpKeyframedRigidMotion::applyForceAtPoint(hkReal, const hkVector4&, const hkVector4&) {}
void hkpKeyframedRigidMotion::applyForce(hkReal, const hkVector4&) {}
void hkpKeyframedRigidMotion::applyTorque(hkReal, const hkVector4&) {}
void hkpKeyframedRigidMotion::setStepPosition(hkReal, hkReal) {}

// The new motion is counted before the old one is released: storing the same motion again takes a
// count of 1 to 2 and back, where the reverse order would reach 0 first. Null just drops the old
// one.
void hkpKeyframedRigidMotion::setStoredMotion(hkpMaxSizeMotion* motion) {
    if (motion)
        hkpSavedMotionObject(motion)->addReference();
    if (savedMotion)
        hkpSavedMotionObject(savedMotion)->removeReference();
    savedMotion = motion;
}

hkpFixedRigidMotion::hkpFixedRigidMotion(const hkVector4& position, const hkQuaternion& rotation)
    : hkpKeyframedRigidMotion(position, rotation) {
    type = MOTION_FIXED;
}

hkpFixedRigidMotion::hkpFixedRigidMotion(hkFinishLoadedObjectFlag flag) : hkpKeyframedRigidMotion(flag) {}

void hkpFixedRigidMotion::setLinearVelocity(const hkVector4&) {}
void hkpFixedRigidMotion::setAngularVelocity(const hkVector4&) {}

void hkpFixedRigidMotion::getMotionStateAndZeroVelocities(hkpMotion* motionOut) const {
    // Held across the copy so that the target's own counter survives it. The velocities are
    // cleared after the copy, which could otherwise overwrite the zeros.
    const hkUint8 counter = motionOut->deactivationIntegrateCounter;
    getMotionStateAndVelocitiesAndDeactivationType(motionOut);
    motionOut->deactivationIntegrateCounter = counter;
    motionOut->linearVelocity.setZero4();
    motionOut->angularVelocity.setZero4();
}
