#include "constraints/Data/hkpConstraintData.h"

#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <bit>
#include <cstring>

void hkpConstraintData::setMaximumLinearImpulse(hkReal) {}

hkReal hkpConstraintData::getMaximumLinearImpulse() const { return std::bit_cast<hkReal>(0x7F7FFFEEu); }

void hkpConstraintData::setBodyToNotify(int) {}

hkUint8 hkpConstraintData::getNotifiedBodyIndex() const { return 255; }

hkpSolverResult* hkpConstraintData::getSolverResults(void* runtime) const {
    return static_cast<hkpSolverResult*>(runtime);
}

void hkpConstraintData::initRuntime(hkpConstraintInstance*, void* runtime, int runtimeSize) const {
    if (runtime)
        std::memset(runtime, 0, static_cast<std::size_t>(runtimeSize));
}

void hkpConstraintData::buildJacobian(const hkpSolverStepInput&, hkUint8*&) const {}

bool hkpConstraintData::wantsSetupCallback() const { return false; }

void hkpConstraintData::setupCallback(const hkpSolverStepInput&) {}
