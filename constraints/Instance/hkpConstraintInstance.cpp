/*
 * Binds two entities to a constraint data, holds references on them, and keeps a chain of modifier
 * atoms in front of the data's own atoms. constraintModifiers names the first modifier, child
 * links lead on, and the last child is the data's atom list. While the instance has an internal
 * record, its atoms pointer must name the same first atom, so adding, removing and relinking keep
 * the two in step and report changed solver sizes to the owner. Listeners are called from the back
 * of an array whose slots are nulled on removal and compacted after the round.
 */
#include "constraints/Instance/hkpConstraintInstance.h"

#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintOwner.h"
#include "Dynamics/Constraint/hkpConstraintUtils.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintCloneUtil.h"
#include "constraints/Instance/hkpResponseModifier.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// The modifier types are the upper end of the type numbers, so one comparison tells a modifier
// from the data's own atoms. The chain walks below rely on it to know where the modifiers stop.
bool constraintInstanceIsModifier(const hkpConstraintAtom* atom) {
    return atom->type >= hkpConstraintAtom::FIRST_MODIFIER_TYPE;
}

void constraintInstanceFreeModifier(hkpModifierConstraintAtom* modifier) {
    // The chunk goes back by the size stored in the atom, so modifierAtomSize must equal the size
    // it was allocated with, and the atom must come from the same thread memory and memory class.
    // No destructor is run.
    hkThreadMemory::getInstance().deallocateChunk(modifier, modifier->modifierAtomSize, HK_MEMORY_CLASS_CONSTRAINT);
}

// The island (or a deferring owner) vets access first; an instance outside a world has no owner to ask.
void constraintInstanceCheckOwner(hkpConstraintOwner* owner) {
    if (owner)
        owner->checkAccessRw();
}

template <typename Call>
void constraintInstanceFire(hkSmallArray<hkpConstraintListener*>& listeners, const char* timer, Call call) {
    // Going down by index lets a listener remove itself or another during the call: removal only
    // nulls a slot, so the remaining indices stay valid. A listener appended during the round lies
    // behind the index and waits for the next event.
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        if (!listeners[i])
            continue;
        hkMonitorStream::timerCommand(timer);
        call(listeners[i]);
        HK_TIMER_END();
    }
    // Touches the list after the last callback, so the instance that holds it must outlive the
    // whole round.
    hkpCompactConstraintListeners(listeners);
}

} // namespace

// The stored members of a loaded image, read before any member is constructed over them.
struct hkpConstraintInstance::LoadedBinding {
    hkpConstraintData* data;
    hkpModifierConstraintAtom* constraintModifiers;
    hkpEntity* entities[2];
    hkUint8 priority;
    hkUint8 wantRuntime; // read as a byte: a stored flag may hold any nonzero value
    hkUint8 destructionRemapInfo;
    const char* name;
    hkUlong userData;
};

namespace {

// Copies bytes instead of reading a member, because no object of the class has been constructed
// over the image yet.
template <typename T> void constraintInstanceRead(const void* image, size_t offset, T& out) {
    std::memcpy(static_cast<void*>(&out), static_cast<const hkUint8*>(image) + offset, sizeof(T));
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The lambda is an argument of the delegated constructor, so it runs before the base and the
// members are initialized. Reading the fields any later could find them already overwritten by
// their initializers.
hkpConstraintInstance::hkpConstraintInstance(hkFinishLoadedObjectFlag flag)
    : hkpConstraintInstance(flag, [this] {
          LoadedBinding b;
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, data), b.data);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, constraintModifiers), b.constraintModifiers);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, entities), b.entities);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, priority), b.priority);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, wantRuntime), b.wantRuntime);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, destructionRemapInfo), b.destructionRemapInfo);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, name), b.name);
          constraintInstanceRead(this, offsetof(hkpConstraintInstance, userData), b.userData);
          return b;
      }()) {}
#pragma GCC diagnostic pop

// The pointers are taken over as stored and no references are added here. The owner, the internal
// record and the listeners are not read from the image.
hkpConstraintInstance::hkpConstraintInstance(hkFinishLoadedObjectFlag flag, const LoadedBinding& loaded)
    : hkReferencedObject(flag), data(loaded.data), constraintModifiers(loaded.constraintModifiers),
      priority(loaded.priority), wantRuntime(loaded.wantRuntime != 0), destructionRemapInfo(loaded.destructionRemapInfo),
      name(loaded.name), userData(loaded.userData) {
    entities[0] = loaded.entities[0];
    entities[1] = loaded.entities[1];
}

namespace {

bool constraintInstanceTypeInfoFill() {
    hkpConstraintInstanceTypeInfo.m_finishLoadedObjectFunction = hkFinishVirtualObject<hkpConstraintInstance>;
    hkpConstraintInstanceTypeInfo.m_cleanupLoadedObjectFunction = hkCleanupVirtualObject<hkpConstraintInstance>;
    hkpConstraintInstanceTypeInfo.m_vtable = hkGetVirtualTable<hkpConstraintInstance>();
    return true;
}

} // namespace

// Exists for its initializer: the call fills the type record during static initialization. The
// extern linkage gives the constant a symbol other files can name, which a plain namespace-scope
// const would not have.
extern "C" const bool hkpConstraintInstanceTypeInfoFilled = constraintInstanceTypeInfoFill();

// entityA and the data must not be null, since both are referenced unconditionally. entityB may be
// null; setNullEntitiesToFixedBody can fill that slot later.
hkpConstraintInstance::hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* d,
                                             ConstraintPriority p)
    : data(d), priority(p) {
    entities[0] = entityA;
    entities[1] = entityB;
    // One lock spans all the increments, which is why the unlocked variants are used inside it.
    hkReferencedObject::lockAll();
    entityA->addReferenceUnlocked();
    if (entityB)
        entityB->addReferenceUnlocked();
    d->addReferenceUnlocked();
    hkReferencedObject::unlockAll();
}

// The order matters. Listeners hear of the deletion while entities, modifiers and data are still
// in place. The modifiers go before the data's reference, because the walk reads the type of the
// last child, which lies in the data's atoms and could be gone with the data.
hkpConstraintInstance::~hkpConstraintInstance() {
    hkpFireInstanceConstraintDeleted(this);
    for (hkpEntity* entity : entities) {
        if (entity)
            entity->removeReference();
    }
    hkpConstraintAtom* atom = constraintModifiers;
    while (atom && constraintInstanceIsModifier(atom)) {
        auto* modifier = static_cast<hkpModifierConstraintAtom*>(atom);
        // The link is read before the atom that holds it is freed.
        atom = modifier->child;
        constraintInstanceFreeModifier(modifier);
    }
    if (data)
        data->removeReference();
}

// The new instance gets the given entities, the data and the priority; modifiers, listeners, name
// and userData are not carried over. With CLONE_INSTANCES_ONLY the data is shared, otherwise kinds
// that own motors get a data of their own.
hkpConstraintInstance* hkpConstraintInstance::clone(hkpEntity* entityA, hkpEntity* entityB, CloningMode mode) const {
    auto p = static_cast<ConstraintPriority>(priority);
    if (mode == CLONE_INSTANCES_ONLY)
        return new hkpConstraintInstance(entityA, entityB, data, p);
    hkpConstraintData* copy = hkpCloneConstraintDataWithMotors(data);
    if (!copy) {
        copy = data;
        // Puts the shared data on the same footing as a fresh copy, so the one removeReference
        // below suits both. A fresh copy goes 1, 2, 1 and is then held by the instance alone; a
        // shared data ends one higher than before.
        copy->addReference();
    }
    auto* instance = new hkpConstraintInstance(entityA, entityB, copy, p);
    copy->removeReference();
    return instance;
}

void hkpConstraintInstance::setPriority(ConstraintPriority p) {
    priority = p;
    // The internal record has its own copy of the priority, which would go stale if only the
    // member changed.
    if (internal)
        internal->priority = p;
}

void hkpConstraintInstance::replaceEntity(hkpEntity* oldEntity, hkpEntity* newEntity) {
    // Whatever is not in slot 0 is taken to be in slot 1, so oldEntity must be one of the two
    // current entries. A null is allowed and names an empty slot.
    const int slot = oldEntity == entities[0] ? 0 : 1;
    // The new reference comes first: if both arguments are the same entity, its count cannot fall
    // to zero in between.
    newEntity->addReference();
    if (oldEntity)
        oldEntity->removeReference();
    entities[slot] = newEntity;
}

bool hkpConstraintInstance::isEnabled() const {
    // There is no separate flag; being disabled means having an ignore modifier in the chain.
    return hkpFindModifier(this, hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT) == nullptr;
}

void hkpConstraintInstance::enable() {
    hkpEnableConstraint(this, owner);
}

void hkpConstraintInstance::disable() {
    hkpDisableConstraint(this, owner);
}

void hkpConstraintInstance::setEnabled(bool enabled) {
    if (enabled)
        enable();
    else
        disable();
}

void hkpConstraintInstance::setMassChangerFactors(const hkVector4& factorA, const hkVector4& factorB) {
    auto* changer = static_cast<hkpMassChangerModifierConstraintAtom*>(
        hkpFindModifier(this, hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER));
    // An existing changer is updated in place. Its size and its position in the chain stay the
    // same, so there is nothing to relink or to report to the owner.
    if (changer) {
        changer->factorA = factorA;
        changer->factorB = factorB;
        return;
    }
    // Allocated the way constraintInstanceFreeModifier gives it back. From hkpAddModifier on, the
    // chain owns the atom, and hkpRemoveModifier or the destructor frees it.
    void* memory = hkThreadMemory::getInstance().allocateChunk(sizeof(hkpMassChangerModifierConstraintAtom),
                                                               HK_MEMORY_CLASS_CONSTRAINT);
    changer = new (memory) hkpMassChangerModifierConstraintAtom();
    changer->factorA = factorA;
    changer->factorB = factorB;
    hkpAddModifier(this, owner, changer);
}

hkpSimulationIsland* hkpConstraintInstance::getSimulationIsland() const {
    // A fixed first body does not decide the island, so the second one is asked instead. Both
    // slots must be filled when the first is fixed.
    if (entities[0]->getMotion()->type == hkpMotion::MOTION_FIXED)
        return entities[1]->simulationIsland;
    return entities[0]->simulationIsland;
}

void hkpConstraintInstance::getPivotsInWorld(hkVector4& pivotAOut, hkVector4& pivotBOut) const {
    // The pivots are stored in each body's local space and moved by its current transform. Both
    // entities must be set, so an empty slot has to be filled beforehand.
    pivotAOut.setTransformedPos(entities[0]->getMotion()->getTransform(), *hkpGetConstraintPivotA(data));
    pivotBOut.setTransformedPos(entities[1]->getMotion()->getTransform(), *hkpGetConstraintPivotB(data));
}

void hkpConstraintInstance::addConstraintListener(hkpConstraintListener* listener) {
    // A slot nulled by an earlier removal is reused before the array grows. Duplicates are not
    // looked for: a listener added twice is called twice.
    for (hkpConstraintListener*& slot : listeners) {
        if (!slot) {
            slot = listener;
            return;
        }
    }
    listeners.pushBack(listener);
}

int hkpConstraintInstance::removeConstraintListener(hkpConstraintListener* listener) {
    for (int i = 0; i < listeners.getSize(); ++i) {
        if (listeners[i] == listener) {
            // Nulled, not erased, so that a round in progress keeps its indices. With A, B, C and
            // C removing B while it is called, slot 1 is skipped, A is still called, and the
            // compaction leaves A, C. Only the first match is cleared.
            listeners[i] = nullptr;
            return i;
        }
    }
    return -1;
}

void hkpConstraintInstance::setNullEntitiesToFixedBody() {
    for (int i = 0; i < 2; ++i) {
        hkpEntity* other = entities[1 - i];
        // The world is found through the other entity, so a slot stays null when that one is
        // missing too or is not in a world.
        if (entities[i] || !other || !other->world)
            continue;
        entities[i] = other->world->fixedRigidBody;
        // This reference is given back by releaseFixedBodyEntities, or by the destructor if the
        // slot is still filled then.
        entities[i]->addReference();
    }
}

void hkpConstraintInstance::releaseFixedBodyEntities(hkpWorld* world) {
    for (hkpEntity*& entity : entities) {
        if (entity && entity == world->fixedRigidBody) {
            entity->removeReference();
            // Cleared so that the destructor does not release the same reference again, and so
            // that setNullEntitiesToFixedBody can fill the slot in another world.
            entity = nullptr;
        }
    }
}

void hkpConstraintInstance::entityRemovedCallback(hkpEntity* entity) {
    // Without an owner the instance is in no world, and there is nothing to take it out of.
    if (!owner)
        return;
    // The world may hold the last reference; keep this alive until the fixed body is given back, so that the
    // instance never keeps the fixed body of a world it has left.
    hkpWorld* world = entity->world;
    addReference();
    hkpRemoveConstraintImmediately(world, this, true);
    releaseFixedBodyEntities(world);
    removeReference();
}

hkpModifierConstraintAtom* hkpFindModifier(const hkpConstraintInstance* instance, hkpConstraintAtom::AtomType type) {
    hkpConstraintAtom* atom = instance->constraintModifiers;
    while (atom && constraintInstanceIsModifier(atom)) {
        auto* modifier = static_cast<hkpModifierConstraintAtom*>(atom);
        // Returns the first match from the front; hkpRemoveModifier takes out the same one.
        if (atom->type == type)
            return modifier;
        atom = modifier->child;
    }
    return nullptr;
}

hkpModifierConstraintAtom* hkpFindLastModifier(const hkpConstraintInstance* instance) {
    hkpModifierConstraintAtom* modifier = instance->constraintModifiers;
    if (!modifier)
        return nullptr;
    // The last modifier is the one whose child is no longer a modifier but the data's own list.
    while (modifier->child && constraintInstanceIsModifier(modifier->child))
        modifier = static_cast<hkpModifierConstraintAtom*>(modifier->child);
    return modifier;
}

// Takes ownership of the modifier and picks its place. A moving surface goes behind the last
// modifier, next to the data's atoms. Other types go to the front, except that an ignore atom at
// the head stays first: adding a mass changer to ignore, data gives ignore, mass changer, data.
// With an empty chain the new modifier becomes the head.
void hkpAddModifier(hkpConstraintInstance* instance, hkpConstraintOwner* owner, hkpModifierConstraintAtom* modifier) {
    constraintInstanceCheckOwner(owner);
    hkpModifierConstraintAtom* head = instance->constraintModifiers;
    hkpModifierConstraintAtom* after = nullptr;
    if (modifier->type == hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE && head)
        after = hkpFindLastModifier(instance);
    else if (head && head->type == hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT)
        after = head;

    hkpConstraintInternal* internal = instance->internal;
    if (after) {
        // Spliced in behind an existing modifier, the new one inherits that link and its size. The
        // head is unchanged, so neither constraintModifiers nor internal->atoms has to move.
        modifier->child = after->child;
        modifier->childSize = after->childSize;
        after->child = modifier;
        after->childSize = modifier->modifierAtomSize;
    } else if (!internal) {
        if (head) {
            modifier->child = head;
            modifier->childSize = head->modifierAtomSize;
        } else {
            // With no modifier and no internal record, only the data can say where its atoms are.
            // The size is kept in 16 bits, so the list must be shorter than 65536 bytes.
            hkpConstraintInfo info;
            instance->data->getConstraintInfo(info);
            modifier->child = const_cast<hkpConstraintAtom*>(info.atoms);
            modifier->childSize = static_cast<hkUint16>(info.sizeOfAllAtoms);
        }
        instance->constraintModifiers = modifier;
        return;
    } else {
        // internal->atoms already names the first atom, be it a modifier or the data's own, so one
        // path serves an empty and a filled chain.
        modifier->child = const_cast<hkpConstraintAtom*>(internal->atoms);
        modifier->childSize = internal->atomsSize;
        internal->atoms = modifier;
        internal->atomsSize = modifier->modifierAtomSize;
        instance->constraintModifiers = modifier;
    }
    // Reached without an internal record only after a splice; no sizes are accounted for then.
    if (!internal)
        return;
    hkpConstraintInfo info;
    // Asked after linking, when the modifier already names its child. hkpRemoveModifier later
    // takes the figures off with the factor -1.
    const int request = hkpGetModifierInfo(modifier, info);
    hkpAddConstraintInfoToOwner(instance, info, 1);
    // Joined by OR, so that requests made earlier are kept.
    internal->callbackRequest = static_cast<hkUint8>(internal->callbackRequest | request);
}

void hkpRemoveModifier(hkpConstraintInstance* instance, hkpConstraintOwner* owner, hkpConstraintAtom::AtomType type) {
    constraintInstanceCheckOwner(owner);
    hkpModifierConstraintAtom* head = instance->constraintModifiers;
    if (!head)
        return;
    hkpConstraintInternal* internal = instance->internal;
    hkpModifierConstraintAtom* removed = nullptr;
    if (head->type == type) {
        removed = head;
        if (internal) {
            // The internal record must skip the head before it is freed, and the size has to
            // follow the pointer because it describes the atom pointed to.
            internal->atoms = head->child;
            internal->atomsSize = head->childSize;
        }
        // constraintModifiers may name only modifiers. When the removed one was the last, its
        // child is the data's list and the member becomes null.
        instance->constraintModifiers = head->child && constraintInstanceIsModifier(head->child)
                                            ? static_cast<hkpModifierConstraintAtom*>(head->child)
                                            : nullptr;
    } else {
        // Keeps the predecessor at hand, since its link must be redirected: removing B from A, B,
        // C makes A name C and take over the size B held for it.
        hkpModifierConstraintAtom* previous = head;
        while (previous->child && constraintInstanceIsModifier(previous->child)) {
            auto* next = static_cast<hkpModifierConstraintAtom*>(previous->child);
            if (next->type == type) {
                removed = next;
                previous->child = next->child;
                previous->childSize = next->childSize;
                break;
            }
            previous = next;
        }
        if (!removed)
            return;
    }
    if (internal) {
        hkpConstraintInfo info;
        // The figures are asked while the removed modifier still names its child.
        hkpGetModifierInfo(removed, info);
        hkpAddConstraintInfoToOwner(instance, info, -1);
    }
    // Freed last, because its child and sizes are still read above.
    constraintInstanceFreeModifier(removed);
}

// Puts newAtoms where oldAtoms was linked. If a modifier names the old atoms, only that link
// changes, since the internal record still starts at the same head. If the old atoms came first,
// the instance's own pointers change instead. If the chain does not contain them, nothing happens.
void hkpRelinkConstraintAtoms(hkpConstraintInstance* instance, const hkpConstraintAtom* oldAtoms,
                              hkpConstraintAtom* newAtoms, int newSize) {
    hkpModifierConstraintAtom* head = instance->constraintModifiers;
    if (head && head != oldAtoms) {
        for (hkpModifierConstraintAtom* m = head;;) {
            if (m->child == oldAtoms) {
                m->child = newAtoms;
                m->childSize = static_cast<hkUint16>(newSize);
                return;
            }
            if (!m->child || !constraintInstanceIsModifier(m->child))
                return;
            m = static_cast<hkpModifierConstraintAtom*>(m->child);
        }
    }
    // A head that gets here is oldAtoms itself, so newAtoms must be a modifier for this cast to
    // hold. Without a head the member stays null and only the internal record is updated.
    if (head)
        instance->constraintModifiers = static_cast<hkpModifierConstraintAtom*>(newAtoms);
    if (instance->internal) {
        instance->internal->atoms = newAtoms;
        instance->internal->atomsSize = static_cast<hkUint16>(newSize);
    }
}

void hkpFireInstanceConstraintAdded(hkpConstraintInstance* instance) {
    constraintInstanceFire(instance->listeners, "TtconAddCb",
                           [&](hkpConstraintListener* l) { l->constraintAdded(instance); });
}

void hkpFireInstanceConstraintRemoved(hkpConstraintInstance* instance) {
    constraintInstanceFire(instance->listeners, "TtconRemCb",
                           [&](hkpConstraintListener* l) { l->constraintRemoved(instance); });
}

// The destructor calls this first, so the instance can still be read in full, but a listener must
// not keep the pointer: taking a reference no longer stops the deletion.
void hkpFireInstanceConstraintDeleted(hkpConstraintInstance* instance) {
    constraintInstanceFire(instance->listeners, "TtconDeletedCb",
                           [&](hkpConstraintListener* l) { l->constraintDeleted(instance); });
}

void hkpFireInstanceConstraintBroken(const hkpConstraintBrokenEvent& event) {
    // The list comes from the instance named in the event, which must therefore be set.
    constraintInstanceFire(event.constraintInstance->listeners, "TtconBrokenCb",
                           [&](hkpConstraintListener* l) { l->constraintBroken(event); });
}

void hkpFireInstanceConstraintRepaired(const hkpConstraintBrokenEvent& event) {
    constraintInstanceFire(event.constraintInstance->listeners, "TtconRepairedCb",
                           [&](hkpConstraintListener* l) { l->constraintRepaired(event); });
}

void hkpCompactConstraintListeners(hkSmallArray<hkpConstraintListener*>& listeners) {
    // Runs from the back, so that a removal moves only entries already tested. A, null, C, null
    // becomes A, C.
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        if (!listeners[i])
            listeners.removeAtAndCopy(i);
    }
}
