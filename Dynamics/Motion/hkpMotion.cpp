/*
 * Holds the state and rules that the motion classes have in common: construction, mass,
 * velocities, forces turned into impulses, deactivation stamps, the packed gravity factor and
 * copying into raw storage. Pose changes are handed to the motion state functions, while impulses
 * act on the velocities directly. Forces and torques are multiplied by the time step; those that
 * can turn the body then go through the virtual impulse methods, so the derived class decides how
 * inertia enters. The type field must agree with the real class, because the in-place copy casts
 * by it.
 */
#include "Dynamics/Motion/hkpMotion.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Motion/Rigid/hkpBoxMotion.h"
#include "Dynamics/Motion/Rigid/hkpKeyframedRigidMotion.h"
#include "Dynamics/Motion/Rigid/hkpSphereMotion.h"

#include <bit>
#include <cmath>
#include <climits>
#include <new>

// Motions are rebuilt in place inside an entity's storage, so every class must fit it.
static_assert(sizeof(hkpSphereMotion) <= sizeof(hkpMaxSizeMotion) && sizeof(hkpBoxMotion) <= sizeof(hkpMaxSizeMotion));
static_assert(sizeof(hkpThinBoxMotion) <= sizeof(hkpMaxSizeMotion));
static_assert(sizeof(hkpCharacterMotion) <= sizeof(hkpMaxSizeMotion));
static_assert(sizeof(hkpKeyframedRigidMotion) <= sizeof(hkpMaxSizeMotion));
static_assert(sizeof(hkpFixedRigidMotion) <= sizeof(hkpMaxSizeMotion));
// The motion base class is declared with 16-byte alignment, so storage for any of these classes
// needs it too.
static_assert(alignof(hkpMaxSizeMotion) == 16);

// Converting a float outside the int range, or a NaN, is undefined behaviour in C++, so those
// cases are answered before the cast.
int hkpMotionTruncateToInt(hkReal x) {
    if (std::isnan(x))
        return 0;
    // The bound is 2^31, which a float holds exactly; INT_MAX itself has no float representation.
    // The next float below, 2147483520, still converts.
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}

hkpMotion::hkpMotion(const hkVector4& position, const hkQuaternion& rotation, bool wantDeactivation) {
    linearVelocity.setZero4();
    angularVelocity.setZero4();
    motionState.init(position, rotation);
    motionState.linearDamping = 0.0f;
    motionState.angularDamping = 0.0f;
    type = MOTION_INVALID;
    // The low four bits give a start value from 0 to 15, so it cannot meet the 255 that means off.
    // An x of 37.9 gives 37 & 15 = 5, and -1.5 gives -1 & 15 = 15.
    deactivationIntegrateCounter =
        wantDeactivation ? static_cast<hkUint8>(hkpMotionTruncateToInt(position(0)) & 15) : hkUint8(255);
    deactivationNumInactiveFrames[0] = deactivationNumInactiveFrames[1] = 0;
    deactivationRefPosition[0].setZero4();
    deactivationRefPosition[1].setZero4();
    deactivationRefOrientation[0] = deactivationRefOrientation[1] = 0;
    // Not part of the base state, but a motion rebuilt in place must not read what the last one left.
    inertiaAndMassInv.setZero4();
    savedMotion = nullptr;
    savedQualityTypeIndex = 0;
    gravityFactor = 0x3F80;
}

// The remaining fields are given no values here on purpose: the object is constructed over loaded
// data, and an initialiser would overwrite it.
hkpMotion::hkpMotion(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {
    if (flag.m_finishing)
        gravityFactor = 0x3F80;
}

void hkpMotion::setMass(hkReal mass) {
    // Zero stands for an infinite mass in both directions, mass and inverse. The call is virtual,
    // so a class that overrides setMassInv also governs setMass.
    setMassInv(mass == 0.0f ? 0.0f : 1.0f / mass);
}

void hkpMotion::setMassInv(hkReal massInv) {
    // Only w changes. The inverse inertia in x, y and z is not rescaled, so a caller who changes
    // the mass has to set the inertia separately.
    inertiaAndMassInv(3) = massInv;
}

void hkpMotion::setCenterOfMassInLocal(const hkVector4& centerOfMass) {
    hkMotionStateSetCenterOfMassLocal(centerOfMass, motionState);
}

void hkpMotion::setPosition(const hkVector4& position) {
    hkMotionStateSetPosition(position, motionState);
}

void hkpMotion::setRotation(const hkQuaternion& rotation) {
    hkMotionStateSetRotation(rotation, motionState);
}

void hkpMotion::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
    hkMotionStateSetPositionAndRotation(position, rotation, motionState);
}

void hkpMotion::setTransform(const hkTransform& transform) {
    hkMotionStateSetTransform(transform, motionState);
}

void hkpMotion::setLinearVelocity(const hkVector4& velocity) {
    linearVelocity = velocity;
}

void hkpMotion::setAngularVelocity(const hkVector4& velocity) {
    angularVelocity = velocity;
}

void hkpMotion::applyLinearImpulse(const hkVector4& impulse) {
    // The impulse acts at the centre of mass and so adds no spin; with an inverse mass of 0 the
    // velocity stays as it is.
    linearVelocity.addMul4(inertiaAndMassInv(3), impulse);
}

void hkpMotion::applyForceAtPoint(hkReal deltaTime, const hkVector4& force, const hkVector4& point) {
    hkVector4 impulse;
    impulse.setMul4(deltaTime, force);
    applyPointImpulse(impulse, point);
}

void hkpMotion::applyForce(hkReal deltaTime, const hkVector4& force) {
    hkVector4 impulse;
    impulse.setMul4(deltaTime, force);
    // Written straight to the velocity, not through the virtual applyLinearImpulse: a class that
    // overrides that method must override this one as well to change both.
    linearVelocity.addMul4(inertiaAndMassInv(3), impulse);
}

void hkpMotion::applyTorque(hkReal deltaTime, const hkVector4& torque) {
    hkVector4 impulse;
    impulse.setMul4(deltaTime, torque);
    applyAngularImpulse(impulse);
}

hkReal hkpMotion::calcProjectedVelocity(const hkVector4& point, const hkVector4& normal, hkVector4& rCrossNOut) const {
    hkVector4 r;
    r.setSub4(point, motionState.sweptTransform.centerOfMass1);
    rCrossNOut.setCross(r, normal);
    // Uses (w x r).n = w.(r x n), so one cross product serves both the velocity and the virtual
    // mass. For v = 0, w = (0, 0, 2), r = (1, 0, 0) and n = (0, 1, 0), r x n is (0, 0, 1) and the
    // result is 2.
    return normal.dot3(linearVelocity) + angularVelocity.dot3(rCrossNOut);
}

void hkpMotion::getMotionStateAndVelocitiesAndDeactivationType(hkpMotion* motionOut) const {
    // The target keeps its own type, inverse mass and inertia, inactive-frame counts, reference
    // poses, saved motion and gravity factor, so it may be of another class.
    hkMotionState& out = motionOut->motionState;
    out.transform = motionState.transform;
    out.sweptTransform = motionState.sweptTransform;
    out.deltaAngle = motionState.deltaAngle;
    out.objectRadius = motionState.objectRadius;
    out.linearDamping = motionState.linearDamping;
    out.angularDamping = motionState.angularDamping;
    out.maxLinearVelocity = motionState.maxLinearVelocity;
    out.maxAngularVelocity = motionState.maxAngularVelocity;
    out.deactivationClass = motionState.deactivationClass;
    motionOut->linearVelocity = linearVelocity;
    motionOut->angularVelocity = angularVelocity;
    motionOut->deactivationIntegrateCounter = deactivationIntegrateCounter;
}

hkReal hkpMotion::getMass() const {
    const hkReal massInv = inertiaAndMassInv(3);
    return massInv == 0.0f ? 0.0f : 1.0f / massInv;
}

void hkpMotion::setDeactivationClass(int deactivationClass) {
    motionState.deactivationClass = static_cast<hkUint8>(deactivationClass);
}

void hkpMotion::approxTransformAt(hkReal time, hkTransform& transformOut) const {
    motionState.sweptTransform.calcTransformAtTime(time, transformOut);
}

void hkpMotion::setDeactivationSelectBits(int selectFlag0, int selectFlag1, hkUint32 frameCounter) {
    const hkUint32 counter = deactivationIntegrateCounter;
    hkUint32 x = static_cast<hkUint32>(selectFlag0);
    hkUint32 y = static_cast<hkUint32>(selectFlag1);
    // The first flag is compared on the low two bits of the counters, the second on their whole
    // values. With counter 5, frame 4 and both flags 1, 0 < 1 and 4 < 5 hold, so both are inverted
    // and their low two bits become 2.
    if ((frameCounter & 3) < (counter & 3))
        x = ~x;
    if (frameCounter < counter)
        y = ~y;
    // The mask keeps the two 7-bit counts in bits 0 to 13 and replaces only the top two; a select
    // value of 2 is stored as 0x8000.
    deactivationNumInactiveFrames[0] = static_cast<hkUint16>((deactivationNumInactiveFrames[0] & 0x3FFF) | ((x & 3) << 14));
    deactivationNumInactiveFrames[1] = static_cast<hkUint16>((deactivationNumInactiveFrames[1] & 0x3FFF) | ((y & 3) << 14));
}

hkReal hkpMotion::getGravityFactor() const {
    return std::bit_cast<hkReal>(static_cast<hkUint32>(gravityFactor) << 16);
}

void hkpMotion::setGravityFactor(hkReal factor) {
    // Gravity times a NaN or an infinity would fail the body's velocity in every solve.
    if (!std::isfinite(factor)) {
        HK_ERROR(HK_MOTION_INVALID_GRAVITY_FACTOR_ERROR, "Gravity factor " << factor << " not set: it is not finite");
        return;
    }
    // Dropping the low half rounds toward zero: 0.1 is 0x3DCCCCCD, is kept as 0x3DCC and reads
    // back as 0.099609375. Values such as 1, 0.5 or -2 survive exactly.
    gravityFactor = static_cast<hkUint16>(std::bit_cast<hkUint32>(factor) >> 16);
}

hkpMotion* hkpCopyMotionInPlace(const hkpMotion& motion, void* storage) {
    // The casts are unchecked, so a type that does not match the real class would read the wrong
    // object. No destructor is run on what the storage held before; that is up to the caller.
    switch (motion.type) {
    case hkpMotion::MOTION_SPHERE_INERTIA:
        return new (storage) hkpSphereMotion(static_cast<const hkpSphereMotion&>(motion));
    case hkpMotion::MOTION_BOX_INERTIA:
        return new (storage) hkpBoxMotion(static_cast<const hkpBoxMotion&>(motion));
    case hkpMotion::MOTION_KEYFRAMED:
        return new (storage) hkpKeyframedRigidMotion(static_cast<const hkpKeyframedRigidMotion&>(motion));
    case hkpMotion::MOTION_FIXED:
        return new (storage) hkpFixedRigidMotion(static_cast<const hkpFixedRigidMotion&>(motion));
    case hkpMotion::MOTION_THIN_BOX_INERTIA:
        return new (storage) hkpThinBoxMotion(static_cast<const hkpThinBoxMotion&>(motion));
    case hkpMotion::MOTION_CHARACTER:
        return new (storage) hkpCharacterMotion(static_cast<const hkpCharacterMotion&>(motion));
    default:
        // Types without a case of their own, among them MOTION_INVALID and MOTION_DYNAMIC, are
        // copied as the full-size storage class.
        return new (storage) hkpMaxSizeMotion(static_cast<const hkpMaxSizeMotion&>(motion));
    }
}
