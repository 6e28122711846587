#pragma once
// Keeps a pivot of body A at a fixed distance from a pivot of body B.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpStiffSpringConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTranslationsConstraintAtom pivots;
        hkpStiffSpringConstraintAtom spring;
    };

    hkpStiffSpringConstraintData() = default;
    hkpStiffSpringConstraintData(const hkpStiffSpringConstraintData&) = delete;
    hkpStiffSpringConstraintData& operator=(const hkpStiffSpringConstraintData&) = delete;

    // Pivots in body space and the distance between them (m).
    void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal length);

    // Only a positive length: a zero length has no direction to hold the pivots along.
    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpStiffSpringConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, spring) + sizeof(hkpStiffSpringConstraintAtom));
}
#pragma GCC diagnostic pop
