#pragma once
// A body with one inverse inertia about every axis (the largest principal inertia's), so its angular response
// does not depend on its orientation; the wheels use it.
#include "Dynamics/Motion/hkpMotion.h"

class alignas(16) hkpSphereMotion : public hkpMotion {
public:
    hkpSphereMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpSphereMotion(hkFinishLoadedObjectFlag flag);
    hkpSphereMotion(const hkpSphereMotion&) = default;

    void getInertiaLocal(hkMatrix3& inertiaOut) const override;
    void getInertiaWorld(hkMatrix3& inertiaOut) const override;
    // The inverse of the largest diagonal entry, 0 when that is not positive.
    void setInertiaLocal(const hkMatrix3& inertia) override;
    // The smallest diagonal entry.
    void setInertiaInvLocal(const hkMatrix3& inertiaInv) override;
    void getInertiaInvLocal(hkMatrix3& inertiaInvOut) const override;
    void getInertiaInvWorld(hkMatrix3& inertiaInvOut) const override;
    void getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                   hkReal& invVirtMassOut) const override;
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) override;
    void applyAngularImpulse(const hkVector4& impulse) override;
};

// The sphere's mass and impulse rules with an unclamped inertia read-back and the plain inverse mass as the
// virtual mass: a character's angular terms are not part of its contact response.
class alignas(16) hkpCharacterMotion : public hkpMotion {
public:
    hkpCharacterMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpCharacterMotion(hkFinishLoadedObjectFlag flag);
    hkpCharacterMotion(const hkpCharacterMotion&) = default;

    void getInertiaLocal(hkMatrix3& inertiaOut) const override;
    void getInertiaWorld(hkMatrix3& inertiaOut) const override;
    void setInertiaLocal(const hkMatrix3& inertia) override;
    void setInertiaInvLocal(const hkMatrix3& inertiaInv) override;
    void getInertiaInvLocal(hkMatrix3& inertiaInvOut) const override;
    void getInertiaInvWorld(hkMatrix3& inertiaInvOut) const override;
    void getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                   hkReal& invVirtMassOut) const override;
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) override;
    void applyAngularImpulse(const hkVector4& impulse) override;
};
