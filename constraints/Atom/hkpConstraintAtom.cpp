#include "constraints/Atom/hkpConstraintAtom.h"

#include "constraints/Data/hkpConstraintData.h"

#include <cstdint>

namespace {

void atomBuildThroughBridge(const hkpConstraintData* data, const hkpSolverStepInput& input, hkUint8*& cursor) {
    data->buildJacobian(input, cursor);
}

} // namespace

void hkpBridgeConstraintAtom::init(hkpConstraintData* data) {
    constraintData = data;
    buildJacobianFunc = atomBuildThroughBridge;
}

int hkpGetAtomSize(const hkpConstraintAtom* atom) {
    switch (atom->type) {
    case hkpConstraintAtom::TYPE_BRIDGE:
        return sizeof(hkpBridgeConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        return sizeof(hkpSetLocalTransformsConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        return sizeof(hkpSetLocalTranslationsConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        return sizeof(hkpSetLocalRotationsConstraintAtom);
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
        return sizeof(hkpBallSocketConstraintAtom);
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
        return sizeof(hkpStiffSpringConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN:
        return sizeof(hkpLinConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_SOFT:
        return sizeof(hkpLinSoftConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_LIMIT:
        return sizeof(hkpLinLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_FRICTION:
        return sizeof(hkpLinFrictionConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_MOTOR:
        return sizeof(hkpLinMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_2D_ANG:
        return sizeof(hkp2dAngConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG:
        return sizeof(hkpAngConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_LIMIT:
        return sizeof(hkpAngLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_TWIST_LIMIT:
        return sizeof(hkpTwistLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_CONE_LIMIT:
        return sizeof(hkpConeLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_FRICTION:
        return sizeof(hkpAngFrictionConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_MOTOR:
        return sizeof(hkpAngMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        return sizeof(hkpRagdollMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_PULLEY:
        return sizeof(hkpPulleyConstraintAtom);
    case hkpConstraintAtom::TYPE_OVERWRITE_PIVOT:
        return sizeof(hkpOverwritePivotConstraintAtom);
    default:
        if (atom->type >= hkpConstraintAtom::FIRST_MODIFIER_TYPE && atom->type <= hkpConstraintAtom::LAST_MODIFIER_TYPE)
            return static_cast<const hkpModifierConstraintAtom*>(atom)->modifierAtomSize;
        return 0;
    }
}

const hkpConstraintAtom* hkpGetNextAtom(const hkpConstraintAtom* atom) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(atom);
    if (atom->type == hkpConstraintAtom::TYPE_INVALID) {
        // Stepping over the type first: rounding alone leaves padding on a boundary where it is.
        const std::uintptr_t next = (address + sizeof(hkpConstraintAtom) + 15) & ~std::uintptr_t(15);
        return reinterpret_cast<const hkpConstraintAtom*>(next);
    }
    const int size = hkpGetAtomSize(atom);
    if (size <= 0)
        return nullptr;
    return reinterpret_cast<const hkpConstraintAtom*>(address + size);
}

bool hkpAtomRunsPast(const hkpConstraintAtom* atom, const void* end) {
    if (atom->type < hkpConstraintAtom::TYPE_BRIDGE || atom->type > hkpConstraintAtom::TYPE_OVERWRITE_PIVOT)
        return false;
    return reinterpret_cast<const hkUint8*>(atom) + hkpGetAtomSize(atom) > static_cast<const hkUint8*>(end);
}
