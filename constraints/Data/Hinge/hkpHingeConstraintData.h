#pragma once
// Joins the two bodies at a pivot and keeps their hinge axes aligned; they turn freely about the axis. Frame
// columns: 0 the hinge axis, 1 a perpendicular reference axis, 2 their cross product; the translations are the
// pivots.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpHingeConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTransformsConstraintAtom transforms;
        hkp2dAngConstraintAtom ang2d;
        hkpBallSocketConstraintAtom ballSocket;
    };

    hkpHingeConstraintData() = default;
    hkpHingeConstraintData(const hkpHingeConstraintData&) = delete;
    hkpHingeConstraintData& operator=(const hkpHingeConstraintData&) = delete;

    // Each frame from its normalised axis and that axis's perpendicular.
    void setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, const hkVector4& axisA,
                              const hkVector4& axisB);
    // The world frame from the axis as given (isValid reports one that is not of unit length).
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                         const hkVector4& axis);

    void setMaximumLinearImpulse(hkReal maxImpulse) override;
    hkReal getMaximumLinearImpulse() const override;
    void setBodyToNotify(int bodyIndex) override;
    hkUint8 getNotifiedBodyIndex() const override;
    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpHingeConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ballSocket) + sizeof(hkpBallSocketConstraintAtom));
}
#pragma GCC diagnostic pop
