#include "constraints/Instance/hkpResponseModifier.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstring>
#include <new>

int hkpGetModifierInfo(const hkpModifierConstraintAtom* modifier, hkpConstraintInfo& info) {
    switch (modifier->type) {
    case hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT:
    case hkpConstraintAtom::TYPE_MODIFIER_VISCOUS_SURFACE:
        return hkpConstraintAtom::CALLBACK_REQUEST_SETUP_PPU_ONLY;
    case hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER:
    case hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE:
        info.sizeOfSchemas += 80;
        return 0;
    case hkpConstraintAtom::TYPE_MODIFIER_CENTER_OF_MASS_CHANGER:
        info.sizeOfSchemas += 208;
        return hkpConstraintAtom::CALLBACK_REQUEST_SETUP_PPU_ONLY;
    case hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT: {
        const hkpModifierConstraintAtom* last = modifier;
        while (last->child && last->child->isModifierType())
            last = static_cast<const hkpModifierConstraintAtom*>(last->child);
        const hkpConstraintAtom* atoms = last->child;
        // Contacts and bridges count their own records while they build them.
        if (!atoms || atoms->type == hkpConstraintAtom::TYPE_CONTACT || atoms->type == hkpConstraintAtom::TYPE_BRIDGE)
            return 0;
        hkpConstraintInfo child;
        hkpGetConstraintInfoFromAtoms(atoms, last->childSize, child);
        info.sizeOfSchemas -= child.sizeOfSchemas;
        info.numSolverResults -= child.numSolverResults;
        info.numSolverElemTemps -= child.numSolverElemTemps;
        return 0;
    }
    default:
        return 0;
    }
}

int hkpGetModifierChainInfo(const hkpModifierConstraintAtom* first, hkpConstraintInfo& info) {
    int request = 0;
    const hkpConstraintAtom* atom = first;
    while (atom && atom->isModifierType()) {
        const auto* modifier = static_cast<const hkpModifierConstraintAtom*>(atom);
        request |= hkpGetModifierInfo(modifier, info);
        atom = modifier->child;
    }
    return request;
}

void hkpDisableConstraint(hkpConstraintInstance* instance, hkpConstraintOwner* owner) {
    HK_TIMER_BEGIN("DsblConstr");
    if (!hkpFindModifier(instance, hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT)) {
        void* memory = hkThreadMemory::getInstance().allocateChunk(sizeof(hkpIgnoreModifierConstraintAtom),
                                                                   HK_MEMORY_CLASS_CONSTRAINT);
        hkpAddModifier(instance, owner, new (memory) hkpIgnoreModifierConstraintAtom());
    }
    HK_TIMER_END();
}

void hkpEnableConstraint(hkpConstraintInstance* instance, hkpConstraintOwner* owner) {
    HK_TIMER_BEGIN("EnblConstr");
    hkpRemoveModifier(instance, owner, hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT);
    const hkpConstraintInternal* internal = instance->internal;
    if (internal && internal->runtime) {
        hkpConstraintRuntimeInfo runtime;
        instance->data->getRuntimeInfo(true, runtime);
        std::memset(internal->runtime, 0, static_cast<size_t>(runtime.numSolverResults) * sizeof(hkpSolverResult));
    }
    HK_TIMER_END();
}

void hkpAddConstraintInfoToOwner(hkpConstraintInstance* instance, const hkpConstraintInfo& info, int sign) {
    if (!instance->internal || !instance->owner)
        return;
    auto* island = static_cast<hkpSimulationIsland*>(instance->owner);
    if (sign < 0) {
        island->subtractConstraintInfo(instance, info);
        return;
    }
    const hkpConstraintOwnerInfo figures = {info.maxSizeOfSchema, info.sizeOfSchemas, info.numSolverResults,
                                            info.numSolverElemTemps};
    hkpSimulationIsland::addConstraintInfo(island, instance->internal, figures);
}
