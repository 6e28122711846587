/*
 * Describes a pulley joint to the solver as two atoms, the pivots and then the rope, and reports
 * the runtime it needs. It is not valid as constructed, since the rope length starts at zero.
 */
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"

static_assert(hkpPulleyConstraintData::Atoms::sizeOfAllAtoms() == 112);

hkpPulleyConstraintData::Atoms::Atoms() {
    pivots.translationA.setZero4();
    pivots.translationB.setZero4();
    pulley.fixedPivotAinWorld.setZero4();
    pulley.fixedPivotBinWorld.setZero4();
    pulley.ropeLength = 0.0f;
    pulley.leverageOnBodyB = 1.0f;
}

bool hkpPulleyConstraintData::isValid() const {
    return atoms.pulley.ropeLength > 0.0f && atoms.pulley.leverageOnBodyB > 0.0f;
}

hkpConstraintData::ConstraintType hkpPulleyConstraintData::getType() const {
    return CONSTRAINT_TYPE_PULLEY;
}

void hkpPulleyConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    // The one result takes all 8 bytes; a caller that wants no runtime gets zero for both.
    infoOut.sizeOfRuntime = wantRuntime ? 8 : 0;
    infoOut.numSolverResults = wantRuntime ? 1 : 0;
}

void hkpPulleyConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.pivots, Atoms::sizeOfAllAtoms(), infoOut);
}
