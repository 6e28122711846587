/*
 * Raises a spring-damper row's inverse mass to account for the other spring-damper rows that push
 * the same two bodies. For each body the row can move, the code goes through the constraints
 * attached to it, unwraps their data, walks their atoms and counts the enabled spring-damper
 * motors. Each such row beyond the first adds that body's share once more to the inverse mass.
 * Nothing is cached, so every call counts again from the bodies' current constraint lists and
 * motor settings.
 */
#include "constraints/Jacobian/hkpSpringRowSharing.h"

#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"

namespace {

bool springRowSharingIsSpring(const hkpConstraintMotor* motor) {
    return motor && motor->type == hkpConstraintMotor::TYPE_SPRING_DAMPER;
}

// The data whose atoms hold the rows: breakable and malleable wrappers list a bridge to themselves, so the data
// they wrap is read instead (wrappers may wrap wrappers).
const hkpConstraintData* springRowSharingRowData(const hkpConstraintData* data) {
    // Each pass strips one wrapper, so nested wrappers end at the innermost data; a wrapper around
    // null ends the loop and its constraint counts as zero rows.
    while (data) {
        if (data->getType() == hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE)
            data = static_cast<const hkpMalleableConstraintData*>(data)->getWrappedConstraintData();
        else if (data->getType() == hkpConstraintData::CONSTRAINT_TYPE_BREAKABLE)
            data = static_cast<const hkpBreakableConstraintData*>(data)->getWrappedConstraintData();
        else
            return data;
    }
    return nullptr;
}

// The enabled spring-damper motors in the constraint's atom list.
int springRowSharingCount(const hkpConstraintInstance* instance) {
    const hkpConstraintData* data = springRowSharingRowData(instance ? instance->getData() : nullptr);
    if (!data)
        return 0;
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    if (!info.atoms)
        return 0;
    const void* end = reinterpret_cast<const hkUint8*>(info.atoms) + info.sizeOfAllAtoms;
    int count = 0;
    // The order of the tests matters: the atom's type is read only after the atom is known to
    // start before the end and not to run past it.
    for (const hkpConstraintAtom* atom = info.atoms;
         atom && static_cast<const void*>(atom) < end && !hkpAtomRunsPast(atom, end) &&
         atom->type != hkpConstraintAtom::TYPE_INVALID;
         atom = hkpGetNextAtom(atom)) {
        switch (atom->type) {
        case hkpConstraintAtom::TYPE_LIN_MOTOR: {
            const auto* motor = static_cast<const hkpLinMotorConstraintAtom*>(atom);
            count += motor->isEnabled && springRowSharingIsSpring(motor->motor) ? 1 : 0;
            break;
        }
        case hkpConstraintAtom::TYPE_ANG_MOTOR: {
            const auto* motor = static_cast<const hkpAngMotorConstraintAtom*>(atom);
            count += motor->isEnabled && springRowSharingIsSpring(motor->motor) ? 1 : 0;
            break;
        }
        case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR: {
            const auto* motor = static_cast<const hkpRagdollMotorConstraintAtom*>(atom);
            // Each of the three motors is a row of its own, so one enabled ragdoll atom with three
            // springs counts as 3.
            for (const hkpConstraintMotor* m : motor->motors)
                count += motor->isEnabled && springRowSharingIsSpring(m) ? 1 : 0;
            break;
        }
        default:
            break;
        }
    }
    return count;
}

// The enabled spring-damper rows on the body.
int springRowSharingOnBody(const hkpEntity* entity) {
    if (!entity)
        return 0;
    int count = 0;
    for (const hkpConstraintInternal& internal : entity->getConstraintMasters())
        count += springRowSharingCount(internal.constraint);
    for (const hkpConstraintInstance* slave : entity->getConstraintSlaves())
        count += springRowSharingCount(slave);
    return count;
}

// The other spring-damper rows on a body whose part of the row is `share`; none for a body the row cannot move.
hkReal springRowSharingOthers(hkReal share, const hkpEntity* entity) {
    // Written as a negated test so that a NaN share is turned away along with zero and negative
    // ones.
    if (!(share > 0.0f))
        return 0.0f;
    // The count includes the row being built, hence the minus one; a count of 0 gives -1, which
    // the next line turns into 0.
    const int others = springRowSharingOnBody(entity) - 1;
    return others > 0 ? hkReal(others) : 0.0f;
}

} // namespace

hkReal hkpSpringRowSharedInvMass(hkReal invMass, hkReal shareA, hkReal shareB, const hkpSolverStepInput& input) {
    const hkpConstraintInstance* instance = input.constraintInstance;
    if (!instance)
        return invMass;
    const hkReal othersA = springRowSharingOthers(shareA, instance->getEntityA());
    const hkReal othersB = springRowSharingOthers(shareB, instance->getEntityB());
    if (othersA == 0.0f && othersB == 0.0f)
        return invMass;
    // With invMass 3, shares 1 and 2, three spring rows on A and one on B, this gives 3 + 2 * 1 +
    // 0 * 2 = 5.
    return invMass + othersA * shareA + othersB * shareB;
}
