/*
 * Fills and reports the two atoms of a constraint that holds two pivots a set distance apart. The
 * length starts at zero, so the constraint is invalid until setInBodySpace or a direct write to
 * the atom gives a positive one.
 */
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"

static_assert(hkpStiffSpringConstraintData::Atoms::sizeOfAllAtoms() == 56);

hkpStiffSpringConstraintData::Atoms::Atoms() {
    pivots.translationA.setZero4();
    pivots.translationB.setZero4();
    spring.length = 0.0f;
}

void hkpStiffSpringConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal length) {
    atoms.pivots.translationA = pivotA;
    atoms.pivots.translationB = pivotB;
    // The length is taken as given, not measured from the pivots, which lie in the spaces of two
    // different bodies.
    atoms.spring.length = length;
}

bool hkpStiffSpringConstraintData::isValid() const {
    return atoms.spring.length > 0.0f;
}

hkpConstraintData::ConstraintType hkpStiffSpringConstraintData::getType() const {
    return CONSTRAINT_TYPE_STIFFSPRING;
}

void hkpStiffSpringConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    infoOut.sizeOfRuntime = wantRuntime ? 8 : 0;
    infoOut.numSolverResults = wantRuntime ? 1 : 0;
}

void hkpStiffSpringConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.pivots, Atoms::sizeOfAllAtoms(), infoOut);
}
