#pragma once
// A body with three principal inverse inertias in body axes; the car's chassis uses it.
#include "Dynamics/Motion/hkpMotion.h"

class alignas(16) hkpBoxMotion : public hkpMotion {
public:
    // Inverse inertia and inverse mass 1.
    hkpBoxMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpBoxMotion(hkFinishLoadedObjectFlag flag);
    hkpBoxMotion(const hkpBoxMotion&) = default;

    // A mass of 0 is an infinite mass (inverse 0), as for the other kinds.
    void setMass(hkReal mass) override;
    void getInertiaLocal(hkMatrix3& inertiaOut) const override;
    void getInertiaWorld(hkMatrix3& inertiaOut) const override;
    // The inverse of each diagonal entry; an entry of 0 gives an inverse of 0 (no turning about that axis).
    void setInertiaLocal(const hkMatrix3& inertia) override;
    void setInertiaInvLocal(const hkMatrix3& inertiaInv) override;
    void getInertiaInvLocal(hkMatrix3& inertiaInvOut) const override;
    void getInertiaInvWorld(hkMatrix3& inertiaInvOut) const override;
    void getProjectedPointVelocity(const hkVector4& point, const hkVector4& normal, hkReal& velOut,
                                   hkReal& invVirtMassOut) const override;
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point) override;
    void applyAngularImpulse(const hkVector4& impulse) override;

protected:
    // The world-axis angular velocity change of a body-axis inverse inertia applied to a world-axis impulse.
    void addAngularImpulseWorld(const hkVector4& angularImpulse);
};

// The box with a thin axis; the integration keeps its angular momentum across the rotation.
class alignas(16) hkpThinBoxMotion : public hkpBoxMotion {
public:
    hkpThinBoxMotion(const hkVector4& position, const hkQuaternion& rotation);
    explicit hkpThinBoxMotion(hkFinishLoadedObjectFlag flag);
    hkpThinBoxMotion(const hkpThinBoxMotion&) = default;
};
