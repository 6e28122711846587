// Physics systems in and out of the world: a system's objects are added and removed in one call, and the world's
// contents are exported as systems.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpBroadPhaseBorder.h"
#include "Dynamics/World/hkpPhysicsSystem.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <initializer_list>
#include <type_traits>

namespace {

// One null entry is enough to send a whole list down the one-by-one path, because a batch call
// reads its entries without a null check: the phantom batches look at each phantom's world
// straight away.
template <typename T> bool worldSystemsHasNull(const hkArray<T*>& array) {
    for (const T* object : array) {
        if (!object)
            return true;
    }
    return false;
}

// A list holding a null entry goes one by one, the others as one batch (bodies handed over as entities).
template <typename T, typename One, typename Batch>
void worldSystemsOneByOneOrBatch(const hkArray<T*>& objects, One one, Batch batch) {
    // With a body, a null and a body in the list, the single call runs twice and the batch call
    // not at all.
    if (worldSystemsHasNull(objects)) {
        for (T* object : objects) {
            if (object)
                one(object);
        }
        return;
    }
    if (objects.isEmpty())
        return;
    if constexpr (std::is_same_v<T, hkpRigidBody>) {
        // An array of body pointers cannot be passed as an array of entity pointers, so each
        // pointer is converted into a temporary list. The list dies when the batch call returns; a
        // deferred batch survives that because the operation queue keeps its own copy of the
        // array.
        hkArray<hkpEntity*> entities;
        entities.reserve(objects.getSize());
        for (T* object : objects)
            entities.pushBack(object);
        batch(entities.begin(), entities.getSize());
    } else {
        batch(objects.begin(), objects.getSize());
    }
}

// Contacts belong to their contact managers, not to a system: a chain ending in a contact atom is left out.
bool worldSystemsIsContact(const hkpConstraintInternal& record) {
    // Modifier atoms wrap another atom, so the type that counts is the one at the end of the
    // chain: two modifiers around a contact atom still make a contact. A chain that ends in null
    // is not a contact, and its constraint is exported.
    const hkpConstraintAtom* atom = record.atoms;
    while (atom && atom->isModifierType())
        atom = static_cast<const hkpModifierConstraintAtom*>(atom)->child;
    return atom && atom->type == hkpConstraintAtom::TYPE_CONTACT;
}

// The skip applies to entry 0 alone, and only if it has no shape; a first body with a shape is
// exported like the others. The cast relies on every entity in an island being a rigid body.
void worldSystemsAddEntities(hkpPhysicsSystem* system, const hkpSimulationIsland* island, bool skipShapelessFirst) {
    for (int i = 0; i < island->entities.getSize(); ++i) {
        hkpEntity* entity = island->entities[i];
        // The world's fixed body stands for the world itself.
        if (i == 0 && skipShapelessFirst && !entity->collidable.shape)
            continue;
        system->addRigidBody(static_cast<hkpRigidBody*>(entity));
    }
}

void worldSystemsAddFixedAndInactive(const hkpWorld* world, hkpPhysicsSystem* system) {
    worldSystemsAddEntities(system, world->fixedIsland, true);
    for (const hkpSimulationIsland* island : world->inactiveSimulationIslands)
        worldSystemsAddEntities(system, island, false);
}

void worldSystemsAddPhantoms(const hkpWorld* world, hkpPhysicsSystem* system) {
    // Without a border the inner loop never runs and every phantom is exported. With one, its six
    // phantoms are left out, since they belong to the border and not to the contents.
    const hkpBroadPhaseBorder* border = world->broadPhaseBorder;
    for (hkpPhantom* phantom : world->phantoms) {
        bool isBorder = false;
        for (int i = 0; border && i < 6; ++i)
            isBorder = isBorder || border->phantoms[i] == phantom;
        if (!isBorder)
            system->addPhantom(phantom);
    }
}

// Constraints are reached through the master lists of the entities, so this needs no list of
// constraints in the world. All constraints go in before the first action, and active islands come
// before inactive ones in both passes.
void worldSystemsAddConstraintsAndActions(const hkpWorld* world, hkpPhysicsSystem* system) {
    for (const hkArray<hkpSimulationIsland*>* list :
         {&world->activeSimulationIslands, &world->inactiveSimulationIslands}) {
        for (const hkpSimulationIsland* island : *list) {
            for (const hkpEntity* entity : island->entities) {
                for (const hkpConstraintInternal& record : entity->getConstraintMasters()) {
                    if (!worldSystemsIsContact(record))
                        system->addConstraint(record.constraint);
                }
            }
        }
    }
    for (const hkArray<hkpSimulationIsland*>* list :
         {&world->activeSimulationIslands, &world->inactiveSimulationIslands}) {
        for (const hkpSimulationIsland* island : *list) {
            for (hkpAction* action : island->actions)
                system->addAction(action);
        }
    }
    // An action naming no moving entity is filed in the fixed island; it is still the world's.
    for (hkpAction* action : world->fixedIsland->actions)
        system->addAction(action);
}

} // namespace

// Bodies enter before the actions and constraints that may name them. The system's active flag
// decides the activation of all its bodies alike, on the single and the batch path.
void hkpWorld::addPhysicsSystem(const hkpPhysicsSystem* system) {
    const hkpEntityActivation activation =
        system->active ? HK_ENTITY_ACTIVATION_DO_ACTIVATE : HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE;
    worldSystemsOneByOneOrBatch(
        system->rigidBodies, [&](hkpRigidBody* body) { addEntity(body, activation); },
        [&](hkpEntity* const* entities, int n) { addEntityBatch(entities, n, activation); });
    worldSystemsOneByOneOrBatch(
        system->phantoms, [&](hkpPhantom* phantom) { addPhantom(phantom); },
        [&](hkpPhantom* const* phantoms, int n) { addPhantomBatch(phantoms, n); });
    for (hkpAction* action : system->actions) {
        if (action)
            addAction(action);
    }
    for (hkpConstraintInstance* constraint : system->constraints) {
        // One entity is enough for a constraint to be added; one with both entries null has
        // nothing to hold on to and is passed over.
        if (constraint && (constraint->entities[0] || constraint->entities[1]))
            addConstraint(constraint);
    }
}

// Constraints and actions leave first, while the bodies they name are still in the world. Phantoms
// that are not in this world are ignored by the removal calls.
void hkpWorld::removePhysicsSystem(const hkpPhysicsSystem* system) {
    for (hkpConstraintInstance* constraint : system->constraints) {
        if (constraint)
            removeConstraint(constraint);
    }
    for (hkpAction* action : system->actions) {
        if (action)
            removeAction(action);
    }
    worldSystemsOneByOneOrBatch(
        system->rigidBodies, [&](hkpRigidBody* body) { removeEntity(body); },
        [&](hkpEntity* const* entities, int n) { removeEntityBatch(entities, n); });
    worldSystemsOneByOneOrBatch(
        system->phantoms, [&](hkpPhantom* phantom) { removePhantom(phantom); },
        [&](hkpPhantom* const* phantoms, int n) { removePhantomBatch(phantoms, n); });
}

// The caller receives a newly allocated system and has to release it.
hkpPhysicsSystem* hkpWorld::getWorldAsOneSystem() const {
    auto* system = new hkpPhysicsSystem();
    worldSystemsAddFixedAndInactive(this, system);
    for (const hkpSimulationIsland* island : activeSimulationIslands)
        worldSystemsAddEntities(system, island, false);
    // One flag covers the whole system: with one active island and five inactive ones it is true,
    // and adding the system to a world then asks for activation of the resting bodies too.
    system->active = !activeSimulationIslands.isEmpty();
    worldSystemsAddPhantoms(this, system);
    worldSystemsAddConstraintsAndActions(this, system);
    return system;
}

// Appends exactly two new systems without clearing the list, resting bodies first and moving ones
// second, even when either is empty. The caller has to release both.
void hkpWorld::getWorldAsSystems(hkArray<hkpPhysicsSystem*>& systemsOut) const {
    auto* resting = new hkpPhysicsSystem();
    worldSystemsAddFixedAndInactive(this, resting);
    resting->active = false;
    systemsOut.pushBack(resting);
    auto* moving = new hkpPhysicsSystem();
    for (const hkpSimulationIsland* island : activeSimulationIslands)
        worldSystemsAddEntities(moving, island, false);
    worldSystemsAddPhantoms(this, moving);
    // This also walks the inactive islands, so a constraint between two resting bodies lands in
    // the moving system. Adding the systems back in list order puts those bodies in the world
    // before their constraints.
    worldSystemsAddConstraintsAndActions(this, moving);
    systemsOut.pushBack(moving);
}
