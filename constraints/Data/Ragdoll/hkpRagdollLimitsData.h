#pragma once
// The three angular limits of a ragdoll alone (twist, cone and planes), without joining the pivots or any motor.
// Columns: 0 the twist axis, 1 the plane axis, 2 their cross product.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpRagdollLimitsData : public hkpConstraintData {
public:
    // From the cone's result (byte 8) to its kept angle offset at byte 24 of the 28-byte runtime.
    static constexpr hkUint8 CONE_ANGLE_OFFSET = 16;

    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalRotationsConstraintAtom rotations;
        hkpTwistLimitConstraintAtom twistLimit;
        hkpConeLimitConstraintAtom coneLimit;
        hkpConeLimitConstraintAtom planesLimit;
    };

    hkpRagdollLimitsData();
    hkpRagdollLimitsData(const hkpRagdollLimitsData&) = delete;
    hkpRagdollLimitsData& operator=(const hkpRagdollLimitsData&) = delete;

    void setInBodySpace(const hkVector4& planeAxisA, const hkVector4& planeAxisB, const hkVector4& twistAxisA,
                        const hkVector4& twistAxisB);
    void setInWorldSpace(const hkRotation& bodyARotation, const hkRotation& bodyBRotation, const hkVector4& twistAxis,
                         const hkVector4& planeAxis);
    void setConeLimitStabilization(bool enabled);

    hkRotation getRotationA() const { return atoms.rotations.rotationA; }
    hkRotation getRotationB() const { return atoms.rotations.rotationB; }

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpRagdollLimitsData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, planesLimit) + sizeof(hkpConeLimitConstraintAtom));
}
#pragma GCC diagnostic pop
