#pragma once
// Ties a pivot of body A and a pivot of body B by a rope over two fixed world points: the length from A's pivot to
// its fixed point plus the leverage times the length from B's fixed point to B's pivot stays the rope length. The
// owner sets the atom's fields directly.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpPulleyConstraintData : public hkpConstraintData {
public:
    struct alignas(16) Atoms {
        Atoms();
        static constexpr int sizeOfAllAtoms();

        hkpSetLocalTranslationsConstraintAtom pivots;
        hkpPulleyConstraintAtom pulley;
    };

    hkpPulleyConstraintData() = default;
    hkpPulleyConstraintData(const hkpPulleyConstraintData&) = delete;
    hkpPulleyConstraintData& operator=(const hkpPulleyConstraintData&) = delete;

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    Atoms atoms;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int hkpPulleyConstraintData::Atoms::sizeOfAllAtoms() {
    return int(offsetof(Atoms, pulley) + sizeof(hkpPulleyConstraintAtom));
}
#pragma GCC diagnostic pop
