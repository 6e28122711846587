#pragma once
// The dynamic state of one entity: pose over the step, inverse mass and inertia, velocities and the deactivation
// bookkeeping. The class decides how mass and inertia are kept and how impulses and forces change the velocities;
// an entity holds its motion inline and rebuilds it in place, as another class, when its motion type changes.
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpMaxSizeMotion;

// Reported when a motion is given a gravity factor that is not finite; it keeps the one it had.
inline constexpr int HK_MOTION_INVALID_GRAVITY_FACTOR_ERROR = 0x2E7C9B42;

// Saved motions and motions built outside an entity come from thread memory in this class.
inline constexpr HK_MEMORY_CLASS hkpMotionMemoryClass = static_cast<HK_MEMORY_CLASS>(46);

class alignas(16) hkpMotion : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(hkpMotionMemoryClass)

    enum MotionType : hkUint8 {
        MOTION_INVALID = 0,
        MOTION_DYNAMIC = 1,
        MOTION_SPHERE_INERTIA = 2,
        MOTION_BOX_INERTIA = 3,
        MOTION_KEYFRAMED = 4,
        MOTION_FIXED = 5,
        MOTION_THIN_BOX_INERTIA = 6,
        MOTION_CHARACTER = 7,
        MOTION_MAX_ID = 8,
    };

    // Velocities 0, the motion state at the pose, no damping, type 0. With wantDeactivation the integrate counter
    // is spread by the integer part of position.x (saturated), else deactivation is off (255).
    hkpMotion(const hkVector4& position, const hkQuaternion& rotation, bool wantDeactivation = false);
    // Keeps every loaded field; a finishing load resets the gravity factor to 1.
    explicit hkpMotion(hkFinishLoadedObjectFlag flag);
    hkpMotion(const hkpMotion&) = default;

    virtual void setMass(hkReal mass);
    virtual void setMassInv(hkReal massInv);
    virtual void getInertiaLocal(hkMatrix3& inertiaOut) const = 0;
    virtual void getInertiaWorld(hkMatrix3& inertiaOut) const = 0;
    virtual void setInertiaLocal(const hkMatrix3& inertia) = 0;
    virtual void setInertiaInvLocal(const hkMatrix3& inertiaInv) = 0;
    virtual void getInertiaInvLocal(hkMatrix3& inertiaInvOut) const = 0;
    virtual void getInertiaInvWorld(hkMatrix3& inertiaInvOut) const = 0;
    virtual void setCenterOfMassInLocal(const hkVector4& centerOfMass);
    virtual void setPosition(const hkVector4& position);
    virtual void setRotation(const hkQuaternion& rotation);
    virtual void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
    virtual void setTransform(const hkTransform& transform);
    virtual void setLinearVelocity(const hkVector4& velocity);
    virtual void setAngularVelocity(const hkVector4& velocity);
    // The velocity of the body point p along the normal n, (v + w x r).n with r = p - centre of mass, and the
    // inverse of the mass the point shows along n.
    virtual void getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                           hkReal& invVirtMassOut) const = 0;
    virtual void applyLinearImpulse(const hkVector4& impulse);
    virtual void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) = 0;
    virtual void applyAngularImpulse(const hkVector4& impulse) = 0;
    // deltaTime (s), force (N), torque (N m)
    // The impulse of the force over deltaTime, through the class's impulse rules (every dynamic kind alike).
    virtual void applyForceAtPoint(hkReal deltaTime, const hkVector4& force, const hkVector4& point);
    virtual void applyForce(hkReal deltaTime, const hkVector4& force);
    virtual void applyTorque(hkReal deltaTime, const hkVector4& torque);
    // Copies the motion state, both velocities and the integrate counter into another motion.
    virtual void getMotionStateAndVelocitiesAndDeactivationType(hkpMotion* motionOut) const;

    // 0 for an infinite mass (kg).
    hkReal getMass() const;
    hkReal getMassInv() const { return inertiaAndMassInv(3); }
    MotionType getType() const { return static_cast<MotionType>(type); }
    void setDeactivationClass(int deactivationClass);
    // The pose at a time (s) within the step.
    void approxTransformAt(hkReal time, hkTransform& transformOut) const;
    // Stamps the select bits of both inactive-frame words from the world's select flags and frame counter.
    void setDeactivationSelectBits(int selectFlag0, int selectFlag1, hkUint32 frameCounter);
    // The gravity factor kept as the upper half of a float (the lower 16 bits of the mantissa are dropped); one that
    // is not finite is refused.
    hkReal getGravityFactor() const;
    void setGravityFactor(hkReal factor);

    const hkVector4& getLinearVelocity() const { return linearVelocity; }
    const hkVector4& getAngularVelocity() const { return angularVelocity; }
    const hkVector4& getCenterOfMassInWorld() const { return motionState.sweptTransform.centerOfMass1; }
    const hkTransform& getTransform() const { return motionState.transform; }

    hkUint8 type;
    // 255: deactivation is off for this motion.
    hkUint8 deactivationIntegrateCounter;
    // [0] high-frequency, [1] low-frequency check: bits 0-6 count, 7-13 previous count, 14-15 select bits.
    hkUint16 deactivationNumInactiveFrames[2];
    hkMotionState motionState;
    // x, y, z: inverse principal inertia in body axes (1/(kg m^2)); w: inverse mass (1/kg).
    hkVector4 inertiaAndMassInv;
    hkVector4 linearVelocity;  // (m/s), world axes
    hkVector4 angularVelocity; // (rad/s), world axes
    // Per check: the reference centre of mass (m) in x, y, z and the largest motion energy since in w.
    hkVector4 deactivationRefPosition[2];
    // Per check: the reference rotation, one packed byte per quaternion component.
    hkUint32 deactivationRefOrientation[2];
    // Keyframed and fixed motions: the dynamic motion kept from before the change (counted reference).
    hkpMaxSizeMotion* savedMotion;
    hkUint16 savedQualityTypeIndex;
    // Upper 16 bits of the float; 1.0 is 0x3F80.
    hkUint16 gravityFactor;

protected:
    // n.v + w.(r x n) with r = point - end-of-step centre of mass; r x n is handed back for the virtual mass.
    hkReal calcProjectedVelocity(const hkVector4& point, const hkVector4& normal, hkVector4& rCrossNOut) const;
};

// Builds a copy of motion, as an object of its own class (chosen by its type), in storage of at least
// sizeof(hkpMaxSizeMotion) bytes aligned to 16. The copy's saved motion pointer is the source's, uncounted.
hkpMotion* hkpCopyMotionInPlace(const hkpMotion& motion, void* storage);
// A saved motion is of whichever class it was built as, under the declared storage type: read it as a motion.
inline hkpMotion* hkpSavedMotionObject(hkpMaxSizeMotion* saved) {
    return reinterpret_cast<hkpMotion*>(saved);
}
inline const hkpMotion* hkpSavedMotionObject(const hkpMaxSizeMotion* saved) {
    return reinterpret_cast<const hkpMotion*>(saved);
}
// The saturating integer part of x: the int range's ends beyond it, 0 for a NaN.
int hkpMotionTruncateToInt(hkReal x);
