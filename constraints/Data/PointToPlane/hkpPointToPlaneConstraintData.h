#pragma once
// Keeps pivot A on the plane through pivot B whose normal is column `axisIndex` of frame B; A slides freely in the
// plane and turns freely.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpPointToPlaneConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom transforms;
        hkpLinConstraintAtom lin;
    };

    hkpPointToPlaneConstraintData() = default;
    hkpPointToPlaneConstraintData(const hkpPointToPlaneConstraintData&) = delete;
    hkpPointToPlaneConstraintData& operator=(const hkpPointToPlaneConstraintData&) = delete;

    // Frame B: column a (the lin atom's axis) = the normal as given, column a + 1 its perpendicular, column a + 2
    // their cross product (columns modulo 3); frame A's rotation is the identity.
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& planeNormalB);
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& planeNormal);

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpPointToPlaneConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, lin) + sizeof(hkpLinConstraintAtom));
}
#pragma GCC diagnostic pop
