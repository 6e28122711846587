#pragma once
// Motions of infinite mass: a keyframed body moves only as it is told and ignores impulses and forces; a fixed
// body does not move at all. Both keep the dynamic motion a body had before it was made keyframed or fixed.
#include "Dynamics/Motion/hkpMotion.h"

class alignas(16) hkpKeyframedRigidMotion : public hkpMotion {
public:
    // No saved motion, inverse mass and inertia 0.
    hkpKeyframedRigidMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpKeyframedRigidMotion(hkFinishLoadedObjectFlag flag);
    hkpKeyframedRigidMotion(const hkpKeyframedRigidMotion&) = default;
    // Releases the saved motion.
    ~hkpKeyframedRigidMotion() override;

    void setMass(hkReal mass) override;
    void setMassInv(hkReal massInv) override;
    void getInertiaLocal(hkMatrix3& inertiaOut) const override;
    void getInertiaWorld(hkMatrix3& inertiaOut) const override;
    void setInertiaLocal(const hkMatrix3& inertia) override;
    void setInertiaInvLocal(const hkMatrix3& inertiaInv) override;
    void getInertiaInvLocal(hkMatrix3& inertiaInvOut) const override;
    void getInertiaInvWorld(hkMatrix3& inertiaInvOut) const override;
    void getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                   hkReal& invVirtMassOut) const override;
    void applyLinearImpulse(const hkVector4& impulse) override;
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) override;
    void applyAngularImpulse(const hkVector4& impulse) override;
    void applyForceAtPoint(hkReal deltaTime, const hkVector4& force, const hkVector4& point) override;
    void applyForce(hkReal deltaTime, const hkVector4& force) override;
    void applyTorque(hkReal deltaTime, const hkVector4& torque) override;

    virtual void setStepPosition(hkReal position, hkReal timestep);
    // Counts the new motion (when not null), releases the old one.
    virtual void setStoredMotion(hkpMaxSizeMotion* motion);
};

class alignas(16) hkpFixedRigidMotion : public hkpKeyframedRigidMotion {
public:
    hkpFixedRigidMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpFixedRigidMotion(hkFinishLoadedObjectFlag flag);
    hkpFixedRigidMotion(const hkpFixedRigidMotion&) = default;

    void setLinearVelocity(const hkVector4& velocity) override;
    void setAngularVelocity(const hkVector4& velocity) override;
    // The motion state into another motion, whose velocities become 0 (its integrate counter is kept).
    virtual void getMotionStateAndZeroVelocities(hkpMotion* motionOut) const;
};

// The declared type of an entity's inline motion storage and of saved motions: large enough for every motion
// class, which is rebuilt in place there. On its own it behaves as a keyframed motion.
class alignas(16) hkpMaxSizeMotion : public hkpKeyframedRigidMotion {
public:
    hkpMaxSizeMotion(const hkVector4& position, const hkQuaternion& rotation)
        : hkpKeyframedRigidMotion(position, rotation) {}
    explicit hkpMaxSizeMotion(hkFinishLoadedObjectFlag flag) : hkpKeyframedRigidMotion(flag) {}
    hkpMaxSizeMotion(const hkpMaxSizeMotion&) = default;
};
