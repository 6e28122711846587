#pragma once
// Joins a pivot of body A to a pivot of body B; the bodies turn freely about it.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpBallAndSocketConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTranslationsConstraintAtom pivots;
        hkpBallSocketConstraintAtom ballSocket;
    };

    hkpBallAndSocketConstraintData() = default;
    hkpBallAndSocketConstraintData(const hkpBallAndSocketConstraintData&) = delete;
    hkpBallAndSocketConstraintData& operator=(const hkpBallAndSocketConstraintData&) = delete;

    // The pivots in body space (m), all four components copied.
    void setPivotsInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB);
    // The world pivot taken into each body's space.
    void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot);

    void setMaximumLinearImpulse(hkReal maxImpulse) override;
    hkReal getMaximumLinearImpulse() const override;
    void setBodyToNotify(int bodyIndex) override;
    hkUint8 getNotifiedBodyIndex() const override;
    bool isValid() const override;
    ConstraintType getType() const override;
    // A bounded impulse needs the rows' results, so such a joint keeps a runtime even when none is wanted.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpBallAndSocketConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, ballSocket) + sizeof(hkpBallSocketConstraintAtom));
}
#pragma GCC diagnostic pop
