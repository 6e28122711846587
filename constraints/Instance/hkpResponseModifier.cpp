/*
 * Counts what modifier atoms add to a constraint's solver figures and request bits, and edits an
 * instance's modifier chain for callers that switch a constraint off or tune a contact. The set
 * functions share one path: take the manager's instance, hold the world's critical-operation lock,
 * find or create the modifier of the wanted type, then write its values. Linking and unlinking go
 * through hkpAddModifier and hkpRemoveModifier, so the chain on the instance is the state they
 * share. Switching a constraint back on also clears its solver results in the runtime.
 */
#include "constraints/Instance/hkpResponseModifier.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstring>
#include <new>

// Soft contact and viscous surface only ask for the setup callback, mass changer and moving
// surface only add bytes, and the centre of mass changer does both. Figures are added to what info
// already holds, so the caller sets the start values.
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
        // The data's own atoms hang behind the last modifier, not behind this one. With an ignore
        // modifier followed by a mass changer, the walk stops at the mass changer and takes its
        // child and childSize.
        while (last->child && last->child->isModifierType())
            last = static_cast<const hkpModifierConstraintAtom*>(last->child);
        const hkpConstraintAtom* atoms = last->child;
        // Contacts and bridges count their own records while they build them.
        if (!atoms || atoms->type == hkpConstraintAtom::TYPE_CONTACT || atoms->type == hkpConstraintAtom::TYPE_BRIDGE)
            return 0;
        hkpConstraintInfo child;
        hkpGetConstraintInfoFromAtoms(atoms, last->childSize, child);
        // Atoms worth 160 bytes and 2 solver results change info by -160 and -2, which cancels the
        // same amounts counted for the data itself. maxSizeOfSchema is left alone.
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
        // Bits are merged while bytes add up: a soft contact followed by a mass changer gives the
        // setup request and 80 bytes. A null first atom gives 0 and leaves info as it was.
        request |= hkpGetModifierInfo(modifier, info);
        atom = modifier->child;
    }
    return request;
}

void hkpDisableConstraint(hkpConstraintInstance* instance, hkpConstraintOwner* owner) {
    HK_TIMER_BEGIN("DsblConstr");
    // One ignore modifier is enough, and hkpRemoveModifier takes out only the first of its type,
    // so a second one would keep the constraint off after hkpEnableConstraint.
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
    // Clearing does not depend on whether a modifier was found, so a call on a constraint that is
    // already on also drops its solver results. Without a record or a runtime block there is
    // nothing to clear.
    if (internal && internal->runtime) {
        hkpConstraintRuntimeInfo runtime;
        instance->data->getRuntimeInfo(true, runtime);
        // Only the results at the start of the block are zeroed; what lies behind them keeps its
        // values.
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

namespace {

// Holds the world's critical-operation lock and the monitor timer over one utility.
class ResponseModifierScope {
public:
    ResponseModifierScope(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner, const char* timer)
        : m_world(manager->world) {
        // A manager without a world takes no lock. With one, the lock comes before the owner's
        // access check and is given back last.
        if (m_world)
            m_world->lockCriticalOperations();
        if (owner)
            owner->checkAccessRw();
        hkMonitorStream::timerCommand(timer);
    }
    ~ResponseModifierScope() {
        HK_TIMER_END();
        if (m_world)
            m_world->unlockCriticalOperations();
    }
    ResponseModifierScope(const ResponseModifierScope&) = delete;
    ResponseModifierScope& operator=(const ResponseModifierScope&) = delete;

private:
    hkpWorld* m_world;
};

template <class Modifier>
Modifier* responseModifierFindOrAdd(hkpConstraintInstance* instance, hkpConstraintOwner* owner, bool& created,
                                    void (*initialise)(Modifier&)) {
    // This temporary only supplies the type value its constructor sets, so the search below and
    // the cast of its result agree with the template argument.
    Modifier atom;
    auto* modifier = static_cast<Modifier*>(hkpFindModifier(instance, hkpConstraintAtom::AtomType(atom.type)));
    created = modifier == nullptr;
    if (created) {
        void* memory = hkThreadMemory::getInstance().allocateChunk(sizeof(Modifier), HK_MEMORY_CLASS_CONSTRAINT);
        modifier = new (memory) Modifier();
        // Start values go in before the atom is linked, so they are in place when hkpAddModifier
        // gets it.
        if (initialise)
            initialise(*modifier);
        hkpAddModifier(instance, owner, modifier);
    }
    return modifier;
}

bool responseModifierIsSideA(const hkpConstraintInstance* instance, const hkpEntity* entity) {
    // Any entity other than A counts as side B, even one that the instance does not hold.
    return instance->getEntityA() == entity;
}

// Runs change(modifier, instance, created) on the manager's constraint's modifier of the type, made when missing.
template <class Modifier, class Change>
void responseModifierSet(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner, const char* timer, Change change,
                         void (*initialise)(Modifier&) = nullptr) {
    hkpConstraintInstance* instance = manager->getConstraintInstance();
    if (!instance)
        return;
    // Taken only once an instance is known, and held over both the linking and the change, so both
    // happen under the same lock.
    ResponseModifierScope scope(manager, owner, timer);
    bool created;
    Modifier* modifier = responseModifierFindOrAdd<Modifier>(instance, owner, created, initialise);
    change(*modifier, *instance, created);
}

} // namespace

void hkpSetMassChangerModifier(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpEntity*, hkpConstraintOwner* owner,
                               const hkVector4& factor, const hkVector4& factorOther) {
    responseModifierSet<hkpMassChangerModifierConstraintAtom>(
        manager, owner, "TtSetMassChang",
        [&](hkpMassChangerModifierConstraintAtom& changer, const hkpConstraintInstance& instance, bool) {
            const bool sideA = responseModifierIsSideA(&instance, entity);
            changer.factorA = sideA ? factor : factorOther;
            changer.factorB = sideA ? factorOther : factor;
        });
}

void hkpSetMassChangerFactor(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpConstraintOwner* owner,
                             const hkVector4& factor) {
    responseModifierSet<hkpMassChangerModifierConstraintAtom>(
        manager, owner, "TtSetMassChang",
        [&](hkpMassChangerModifierConstraintAtom& changer, const hkpConstraintInstance& instance, bool created) {
            const bool sideA = responseModifierIsSideA(&instance, entity);
            (sideA ? changer.factorA : changer.factorB) = factor;
            if (created) {
                (sideA ? changer.factorB : changer.factorA).setAll(1.0f);
            } else if (changer.factorA(3) == 0.0f && changer.factorB(3) == 0.0f) {
                // Setting w to 0 for A on a new modifier leaves A at 0 and B at 1; setting it for
                // B next finds both at 0 and puts both back to 1. The x, y and z components keep
                // what was given.
                changer.factorA(3) = 1.0f;
                changer.factorB(3) = 1.0f;
            }
        });
}

void hkpSetCenterOfMassChangerModifier(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpEntity*,
                                       hkpConstraintOwner* owner, const hkVector4& displacement,
                                       const hkVector4& displacementOther) {
    responseModifierSet<hkpCenterOfMassChangerModifierConstraintAtom>(
        manager, owner, "TtSetMassChang",
        [&](hkpCenterOfMassChangerModifierConstraintAtom& changer, const hkpConstraintInstance& instance, bool) {
            const bool sideA = responseModifierIsSideA(&instance, entity);
            changer.displacementA = sideA ? displacement : displacementOther;
            changer.displacementB = sideA ? displacementOther : displacement;
        });
}

void hkpSetSoftContactModifier(hkpDynamicsContactMgr* manager, hkpEntity*, hkpEntity*, hkpConstraintOwner* owner,
                               hkReal tau, hkReal maxAcceleration) {
    responseModifierSet<hkpSoftContactModifierConstraintAtom>(
        manager, owner, "TtSetSoftContact",
        [&](hkpSoftContactModifierConstraintAtom& soft, const hkpConstraintInstance&, bool) {
            soft.tau = tau;
            soft.maxAcceleration = maxAcceleration;
        },
        [](hkpSoftContactModifierConstraintAtom& fresh) {
            fresh.tau = 0.1f;
            fresh.maxAcceleration = 20.0f;
        });
}

void hkpSetSurfaceVelocity(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpConstraintOwner* owner,
                           const hkVector4& velocity) {
    // The instance holds one velocity for both surfaces, so a call for the second entity replaces
    // what the first one set. (1, 0, 0) given for A is stored as (-1, 0, 0).
    responseModifierSet<hkpMovingSurfaceModifierConstraintAtom>(
        manager, owner, "TtSetSurfVel",
        [&](hkpMovingSurfaceModifierConstraintAtom& surface, const hkpConstraintInstance& instance, bool) {
            // Kept as the motion of B's surface against A's: a surface on A's side is the same motion seen the
            // other way.
            if (responseModifierIsSideA(&instance, entity))
                surface.velocity.setNeg4(velocity);
            else
                surface.velocity = velocity;
        });
}

void hkpClearSurfaceVelocity(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner) {
    // Does not go through responseModifierSet, which would create a missing modifier. The whole
    // atom goes, whichever entity's surface it was set for.
    hkpConstraintInstance* instance = manager->getConstraintInstance();
    if (!instance)
        return;
    ResponseModifierScope scope(manager, owner, "TtClrSurfVel");
    hkpRemoveModifier(instance, owner, hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE);
}

void hkpSetSurfaceViscous(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner) {
    // The presence of the atom is the whole setting, so there is no value to write and a repeated
    // call changes nothing.
    responseModifierSet<hkpViscousSurfaceModifierConstraintAtom>(
        manager, owner, "TtSetSurfVisc",
        [](hkpViscousSurfaceModifierConstraintAtom&, const hkpConstraintInstance&, bool) {});
}
