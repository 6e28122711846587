/*
 * Swaps counted motor pointers in place and wipes solver results at the start of an instance's
 * runtime.
 */
#include "constraints/Motor/hkpConstraintMotorSlot.h"

#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpConstraintMotor.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstring>

void hkpReplaceConstraintMotor(hkpConstraintMotor*& slot, hkpConstraintMotor* motor) {
    if (motor)
        motor->addReference();
    if (slot)
        slot->removeReference();
    slot = motor;
}

// A null instance, or one without runtime, is left alone. `numResults` must not be negative or
// exceed what the runtime holds, as nothing here checks it.
void hkpClearConstraintSolverResults(hkpConstraintInstance* instance, int numResults) {
    if (instance && instance->getInternal() && instance->getInternal()->runtime)
        std::memset(instance->getInternal()->runtime, 0, std::size_t(numResults) * sizeof(hkpSolverResult));
}
