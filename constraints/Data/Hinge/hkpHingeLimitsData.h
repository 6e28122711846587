#pragma once
// The angular part of a limited hinge alone: the axes kept aligned and the angle about them limited; the pivots are
// not joined. Columns: 0 the axis, 1 the reference axis, 2 their cross product.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpHingeLimitsData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalRotationsConstraintAtom rotations;
        hkpAngLimitConstraintAtom angLimit;
        hkp2dAngConstraintAtom ang2d;
    };

    hkpHingeLimitsData() = default;
    hkpHingeLimitsData(const hkpHingeLimitsData&) = delete;
    hkpHingeLimitsData& operator=(const hkpHingeLimitsData&) = delete;

    // Columns 0 and 1 the normalised axis and perpendicular; column 2 the cross product of the arguments as given,
    // so an axis that is not of unit length leaves a frame isValid rejects.
    void setInBodySpace(const hkVector4& axisA, const hkVector4& axisB, const hkVector4& axisAPerp,
                        const hkVector4& axisBPerp);
    // The world frame from the axis as given and its perpendicular.
    void setInWorldSpace(const hkRotation& bodyARotation, const hkRotation& bodyBRotation, const hkVector4& axis);

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpHingeLimitsData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ang2d) + sizeof(hkp2dAngConstraintAtom));
}
#pragma GCC diagnostic pop
