// What the collision layer reads of entities through its installed functions: the collision library cannot
// include this one, so the functions are installed here, before main, in every program that links the dynamics.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

// Named in the link options of the dynamics library, so that every program that links it links this file.
extern "C" const int hkpEntityLayerAccessAnchor = 1;

namespace {

// A collidable's owner is an entity when its handle says so; the owner lies at the collidable's owner offset.
bool entityLayerAccessIsOwnerFixed(const hkpLinkedCollidable& collidable) {
    // The owner may be read as an entity after this test alone. Any other owner, a phantom for
    // instance, answers false here, before a motion is looked for in an object that is laid out
    // differently.
    if (collidable.broadPhaseHandle.getType() != hkpWorldObject::BROAD_PHASE_ENTITY)
        return false;
    // The owner offset counts bytes from the collidable to its owner and is added as it stands, so
    // it is negative for a collidable inside its owner: one lying 16 bytes in has an offset of
    // -16.
    const hkpEntity* entity = static_cast<const hkpEntity*>(
        reinterpret_cast<const hkpWorldObject*>(reinterpret_cast<const char*>(&collidable) + collidable.ownerOffset));
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Takes the same step as above but without a look at the handle. The result may be used as a world
// object; a caller that needs an entity or a phantom has to test the handle's type first.
hkpWorldObject* entityLayerAccessOwner(const hkpCollidable* collidable) {
    return const_cast<hkpWorldObject*>(
        reinterpret_cast<const hkpWorldObject*>(reinterpret_cast<const char*>(collidable) + collidable->ownerOffset));
}

// The kd-tree mediator's box refresh: an entity's box by the batch update for one entity, a phantom's by its own
// box operation.
void entityLayerAccessRefreshBox(hkpWorld* world, hkpCollidable* collidable) {
    hkpWorldObject* owner = entityLayerAccessOwner(collidable);
    if (collidable->broadPhaseHandle.getType() == hkpWorldObject::BROAD_PHASE_ENTITY) {
        hkpEntity* entity = static_cast<hkpEntity*>(owner);
        // The batch call wants an array of entities, so the address of the local pointer serves as
        // an array of one.
        hkpRecalcEntityAabbsBatch(*world->getCollisionInput(), &entity, 1);
    } else if (collidable->broadPhaseHandle.getType() == hkpWorldObject::BROAD_PHASE_PHANTOM) {
        // A phantom's box is computed into a local first and then stored as the collidable's
        // bounding volume. An owner of neither type keeps the volume it has.
        hkAabb box;
        static_cast<hkpPhantom*>(owner)->calcAabb(box);
        owner->setBoundingVolumeDataFromAabb(box);
    }
}

// Fills the function tables of the collision layer. The lambdas capture nothing, so each depends
// on its arguments alone. The result exists so that a constant's initialiser can make the call.
bool entityLayerAccessInstall() {
    hkpCollidableMediatorWorldAccess& mediatorAccess = hkpCollidableMediatorWorldAccess::get();
    mediatorAccess.refreshBoundingVolume = entityLayerAccessRefreshBox;
    mediatorAccess.getOwnerCollisionInput = [](const hkpCollidable* collidable) -> const hkpCollisionInput* {
        // An owner outside a world has no collision input, so the mediator must be ready for null.
        const hkpWorld* world = entityLayerAccessOwner(collidable)->getWorld();
        return world ? world->getCollisionInput() : nullptr;
    };
    hkpLinkedCollidable::s_isOwnerFixed = entityLayerAccessIsOwnerFixed;
    hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    access.getCollidable = [](const hkpEntity* entity) { return entity->getCollidable(); };
    access.getWorld = [](const hkpEntity* entity) { return entity->getWorld(); };
    access.getNumConstraints = [](const hkpEntity* entity) { return entity->getNumConstraints(); };
    access.getConstraint = [](const hkpEntity* entity, int index) { return entity->getConstraint(index); };
    access.getConstraintType = [](const hkpConstraintInstance* constraint) {
        return static_cast<int>(constraint->getData()->getType());
    };
    access.getConstraintEntity = [](const hkpConstraintInstance* constraint, int index) {
        // Index 0 gives entity A and any other index gives entity B; the index is not
        // range-checked.
        return index == 0 ? constraint->getEntityA() : constraint->getEntityB();
    };
    access.getIslandEntities = [](const hkpWorld* world, hkArray<hkpEntity*>& entitiesOut) {
        // Active islands come first, then inactive ones. The entities are appended and the array
        // is not cleared: active islands of 3 and 2 entities and an inactive one of 4 add 9
        // pointers behind what was there.
        const hkArray<hkpSimulationIsland*>* lists[] = {&world->getActiveSimulationIslands(),
                                                        &world->getInactiveSimulationIslands()};
        for (const hkArray<hkpSimulationIsland*>* islands : lists)
            for (const hkpSimulationIsland* island : *islands)
                for (hkpEntity* entity : island->entities)
                    entitiesOut.pushBack(entity);
    };
    access.getCriticalOperationsLockCount = [](const hkpWorld* world) { return world->criticalOperationsLockCount; };
    access.lockCriticalOperations = [](hkpWorld* world) { world->lockCriticalOperations(); };
    // Unlocking also tries to run the operations queued under the lock, so a caller must expect
    // the world to have changed when this returns.
    access.unlockCriticalOperations = [](hkpWorld* world) { world->unlockAndAttemptToExecutePendingOperations(); };
    access.queueConstraintFilterOperation = [](hkpWorld* world, hkpConstraintCollisionFilter* filter,
                                               hkpConstraintInstance* constraint, hkBool flag) {
        // The flag travels as 1 or 0 in byte 0, the filter in the first object slot and the
        // constraint in the second. Whatever carries out this operation type must read them back
        // from the same places.
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_CONSTRAINT_FILTER_CALLBACK);
        op.bytes[0] = flag ? 1 : 0;
        op.objects.object = filter;
        op.objects.second = constraint;
        world->queueOperation(op);
    };
    access.removeCollisionAgentAndToiEvents = hkpRemoveCollisionAgentAndToiEvents;
    access.updateCollisionFilterOnEntityPair = [](hkpWorld* world, hkpEntity* a, hkpEntity* b) {
        world->updateCollisionFilterOnEntityPair(a, b);
    };
    return true;
}

// The initialiser does the installing. The language sets no order between initialisers of
// different translation units, so one elsewhere must not count on these functions being there.
const bool entityLayerAccessInstalled = entityLayerAccessInstall();

} // namespace
