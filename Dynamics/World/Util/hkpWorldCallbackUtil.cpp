/*
 * Calls the listeners registered on a world, an entity or an island's entities when something
 * happens to them. The world firings run through worldCallbackFireAndCompact: call the array from
 * the back, then squeeze out the slots that became null. Firings on an entity go either to its
 * extendedListeners, which may be absent, or to its collisionListeners for contact events. Island
 * activation combines both levels under the world's critical-operations lock. The two default
 * shape callbacks at the class level turn a shape change into a removal followed by an addition.
 */
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"

#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Action/hkpActionListener.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/World/Listener/hkpIslandActivationListener.h"
#include "Dynamics/World/Listener/hkpWorldDeletionListener.h"
#include "Dynamics/World/Listener/hkpWorldPostCollideListener.h"
#include "Dynamics/World/Listener/hkpWorldPostIntegrateListener.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

namespace {

// Last to first over the size at entry, so that removal (a null slot) and addition during a call are safe.
template <typename A, typename Call> void worldCallbackFireEach(A& listeners, const char* marker, Call call) {
    // With three entries the order is 2, 1, 0; an entry that a callback appends lands at index 3
    // and is not reached in this firing. The slot is read through the array at each step, so
    // storage that moved while growing does no harm.
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        auto* listener = listeners[i];
        if (!listener)
            continue;
        // The timer starts after the null check, so each start has its matching "Et" and skipped
        // slots leave no mark in the monitor stream.
        hkMonitorStream::timerCommand(marker);
        call(listener);
        hkMonitorStream::timerCommand("Et");
    }
}

// Compaction has to wait for the whole loop: removing a slot earlier would shift the entries
// behind it while the index still counts on their places. An array [A, null, B] ends as [A, B].
template <typename T, typename Call>
void worldCallbackFireAndCompact(hkArray<T*>& listeners, const char* marker, Call call) {
    worldCallbackFireEach(listeners, marker, call);
    hkpCompactListenerArray(listeners);
}

// An entity without extendedListeners has nothing to call, so the missing block simply ends the
// firing. No compaction follows: once the callback for index 0 returns, the listener array is not
// read again.
template <typename Call> void worldCallbackFireEntityListeners(hkpEntity* entity, const char* marker, Call call) {
    if (entity->extendedListeners)
        worldCallbackFireEach(entity->extendedListeners->entityListeners, marker, call);
}

// Serves both directions, so activation and deactivation keep the same order: the world's island
// listeners first, then the activation listeners entity by entity. The flag picks the callback and
// the timer name.
void worldCallbackFireIsland(hkpWorld* world, hkpSimulationIsland* island, bool activated) {
    // The loop further down walks island->entities by index, so the entity list must hold still
    // while listeners run. A listener that adds or removes an entity has its change queued by this
    // lock.
    world->lockCriticalOperations();
    worldCallbackFireAndCompact(world->islandActivationListeners, activated ? "TtislActCb" : "TtislDeacCb",
                                [&](hkpIslandActivationListener* l) {
                                    if (activated)
                                        l->islandActivatedCallback(island);
                                    else
                                        l->islandDeactivatedCallback(island);
                                });
    for (int i = 0; i < island->entities.getSize(); ++i) {
        hkpEntity* entity = island->entities[i];
        if (!entity->extendedListeners)
            continue;
        // A reference to the entity's own array, not a copy, so that a listener removing itself
        // shows up as a null slot here and the compaction below works on the real list.
        hkSmallArray<hkpEntityActivationListener*>& listeners = entity->extendedListeners->activationListeners;
        worldCallbackFireEach(listeners, activated ? "TtentActCb" : "TtentDeacCb", [&](hkpEntityActivationListener* l) {
            if (activated)
                l->entityActivatedCallback(entity);
            else
                l->entityDeactivatedCallback(entity);
        });
        // Done per entity, as soon as its own listeners have all been called.
        hkpCompactSmallListenerArray(listeners);
    }
    // This must come last: the queued operations run from here and may change the island, so
    // neither the island nor its entities are read after it.
    world->unlockAndAttemptToExecutePendingOperations();
}

} // namespace

void hkpFireActionAddedOnWorld(hkpWorld* world, hkpAction* action) {
    worldCallbackFireAndCompact(world->actionListeners, "TtactAddCb",
                                [&](hkpActionListener* l) { l->actionAddedCallback(action); });
}

void hkpFireActionRemovedOnWorld(hkpWorld* world, hkpAction* action) {
    worldCallbackFireAndCompact(world->actionListeners, "TtactRemCb",
                                [&](hkpActionListener* l) { l->actionRemovedCallback(action); });
}

// Reaches the listeners registered on the world; those registered on the entity itself are called
// by hkpFireEntityAddedOnEntity, and neither function calls the other.
void hkpFireEntityAddedOnWorld(hkpWorld* world, hkpEntity* entity) {
    worldCallbackFireAndCompact(world->entityListeners, "TtentAddCb",
                                [&](hkpEntityListener* l) { l->entityAddedCallback(entity); });
}

void hkpFireEntityRemovedOnWorld(hkpWorld* world, hkpEntity* entity) {
    worldCallbackFireAndCompact(world->entityListeners, "TtentRemCb",
                                [&](hkpEntityListener* l) { l->entityRemovedCallback(entity); });
}

// A listener that does not override entityShapeSetCallback gets the default further down, which
// calls its removed and added callbacks instead.
void hkpFireEntityShapeSetOnWorld(hkpWorld* world, hkpEntity* entity) {
    worldCallbackFireAndCompact(world->entityListeners, "TtsetShapeCb",
                                [&](hkpEntityListener* l) { l->entityShapeSetCallback(entity); });
}

void hkpFireEntitySetMotionTypeOnWorld(hkpWorld* world, hkpEntity* entity) {
    worldCallbackFireAndCompact(world->entityListeners, "TtsetMotionTypeCb",
                                [&](hkpEntityListener* l) { l->entitySetMotionTypeCallback(entity); });
}

void hkpFirePhantomAddedOnWorld(hkpWorld* world, hkpPhantom* phantom) {
    worldCallbackFireAndCompact(world->phantomListeners, "TtphntAddCb",
                                [&](hkpPhantomListener* l) { l->phantomAddedCallback(phantom); });
}

void hkpFirePhantomRemovedOnWorld(hkpWorld* world, hkpPhantom* phantom) {
    worldCallbackFireAndCompact(world->phantomListeners, "TtphntRemCb",
                                [&](hkpPhantomListener* l) { l->phantomRemovedCallback(phantom); });
}

// As with entities, a listener without its own phantomShapeSetCallback sees a removal and an
// addition.
void hkpFirePhantomShapeSetOnWorld(hkpWorld* world, hkpPhantom* phantom) {
    worldCallbackFireAndCompact(world->phantomListeners, "TtsetShapeCb",
                                [&](hkpPhantomListener* l) { l->phantomShapeSetCallback(phantom); });
}

void hkpFireConstraintAddedOnWorld(hkpWorld* world, hkpConstraintInstance* constraint) {
    worldCallbackFireAndCompact(world->constraintListeners, "TtconAddCb",
                                [&](hkpConstraintListener* l) { l->constraintAdded(constraint); });
}

void hkpFireConstraintRemovedOnWorld(hkpWorld* world, hkpConstraintInstance* constraint) {
    worldCallbackFireAndCompact(world->constraintListeners, "TtconRemCb",
                                [&](hkpConstraintListener* l) { l->constraintRemoved(constraint); });
}

// Breaking and repairing share one event type and one listener array; the callback alone tells the
// two apart. The event is const, so a listener cannot pass changes on to the next one.
void hkpFireConstraintBroken(hkpWorld* world, const hkpConstraintBrokenEvent& event) {
    worldCallbackFireAndCompact(world->constraintListeners, "TtconBrokenCb",
                                [&](hkpConstraintListener* l) { l->constraintBroken(event); });
}

void hkpFireConstraintRepaired(hkpWorld* world, const hkpConstraintBrokenEvent& event) {
    worldCallbackFireAndCompact(world->constraintListeners, "TtconRepairedCb",
                                [&](hkpConstraintListener* l) { l->constraintRepaired(event); });
}

void hkpFireWorldDeleted(hkpWorld* world) {
    worldCallbackFireAndCompact(world->worldDeletionListeners, "TtworldDelCb",
                                [&](hkpWorldDeletionListener* l) { l->worldDeletedCallback(world); });
}

// Uses the same listeners and the same timer name as hkpFireWorldDeleted, so the two add up under
// one entry in the monitor stream.
void hkpFireWorldRemoveAll(hkpWorld* world) {
    worldCallbackFireAndCompact(world->worldDeletionListeners, "TtworldDelCb",
                                [&](hkpWorldDeletionListener* l) { l->worldRemoveAllCallback(world); });
}

void hkpFirePostSimulation(hkpWorld* world) {
    worldCallbackFireAndCompact(world->worldPostSimulationListeners, "TtpostSimCb",
                                [&](hkpWorldPostSimulationListener* l) { l->postSimulationCallback(world); });
}

// The moved callback belongs to the post-simulation listener interface, so registering for
// post-simulation also brings a call for each entity reported here.
void hkpFireEntityMoved(hkpWorld* world, hkpEntity* entity) {
    worldCallbackFireAndCompact(world->worldPostSimulationListeners, "TtentMvdCb",
                                [&](hkpWorldPostSimulationListener* l) { l->entityMovedCallback(entity); });
}

void hkpFirePostIntegrate(hkpWorld* world, const hkpStepInfo& stepInfo) {
    worldCallbackFireAndCompact(world->worldPostIntegrateListeners, "TtpostIntCb",
                                [&](hkpWorldPostIntegrateListener* l) { l->postIntegrateCallback(world, stepInfo); });
}

void hkpFirePostCollide(hkpWorld* world, const hkpStepInfo& stepInfo) {
    worldCallbackFireAndCompact(world->worldPostCollideListeners, "TtpostCollCb",
                                [&](hkpWorldPostCollideListener* l) { l->postCollideCallback(world, stepInfo); });
}

// Listeners per island are kept in an array of their own, apart from the world-wide ones of
// hkpFirePostIntegrate, though both report under the same timer name.
void hkpFireIslandPostIntegrate(hkpWorld* world, hkpSimulationIsland* island, const hkpStepInfo& stepInfo) {
    worldCallbackFireAndCompact(world->islandPostIntegrateListeners, "TtpostIntCb",
                                [&](hkpIslandPostIntegrateListener* l) { l->postIntegrateCallback(island, stepInfo); });
}

void hkpFireIslandPostCollide(hkpWorld* world, hkpSimulationIsland* island, const hkpStepInfo& stepInfo) {
    worldCallbackFireAndCompact(world->islandPostCollideListeners, "TtpostCollCb",
                                [&](hkpIslandPostCollideListener* l) { l->postCollideCallback(island, stepInfo); });
}

// Each listener gets the whole array of breached contacts in one call, not one call per contact.
// The pointer and count are passed through unchanged.
void hkpFireContactImpulseLimitBreached(hkpWorld* world,
                                        const hkpContactImpulseLimitBreachedListenerInfo* breachedContacts,
                                        int numBreachedContacts) {
    worldCallbackFireAndCompact(world->contactImpulseLimitBreachedListeners, "TtimpLimitCb",
                                [&](hkpContactImpulseLimitBreachedListener* l) {
                                    l->contactImpulseLimitBreachedCallback(breachedContacts, numBreachedContacts);
                                });
}

void hkpFireIslandActivated(hkpWorld* world, hkpSimulationIsland* island) {
    worldCallbackFireIsland(world, island, true);
}

void hkpFireIslandDeactivated(hkpWorld* world, hkpSimulationIsland* island) {
    worldCallbackFireIsland(world, island, false);
}

void hkpFireEntityAddedOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, "TtentAddCb",
                                     [&](hkpEntityListener* l) { l->entityAddedCallback(entity); });
}

// Listeners run while the entity still has its constraints and actions, so they can inspect them
// here.
void hkpFireEntityRemovedOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, "TtentRemCb",
                                     [&](hkpEntityListener* l) { l->entityRemovedCallback(entity); });
    // The world takes the entity's constraints and actions out right after this firing.
}

void hkpFireEntityShapeSetOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, "TtsetShapeCb",
                                     [&](hkpEntityListener* l) { l->entityShapeSetCallback(entity); });
}

void hkpFireEntitySetMotionTypeOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, "TtsetMotionTypeCb",
                                     [&](hkpEntityListener* l) { l->entitySetMotionTypeCallback(entity); });
}

void hkpFireEntityDeletedOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, "TtentDelCb",
                                     [&](hkpEntityListener* l) { l->entityDeletedCallback(entity); });
}

// A shape change reads as leaving the world and coming back.
void hkpEntityListener::entityShapeSetCallback(hkpEntity* entity) {
    // Outside a world there is nothing to leave or rejoin, so a shape set before the entity is
    // added produces no callbacks.
    if (entity->world) {
        // The removal must come first: a listener that keeps data per entity drops what it built
        // for the old shape before it builds for the new one.
        entityRemovedCallback(entity);
        entityAddedCallback(entity);
    }
}

void hkpPhantomListener::phantomShapeSetCallback(hkpPhantom* phantom) {
    // The same rule as for entities: a phantom that is in no world raises neither callback.
    if (phantom->world) {
        phantomRemovedCallback(phantom);
        phantomAddedCallback(phantom);
    }
}

namespace {

// One body for the four contact events; the pointer to member selects the callback and its event
// type must match the event passed in.
template <typename Event>
void worldCallbackFireContactOnWorld(hkpWorld* world, Event& event, const char* marker,
                                     void (hkpCollisionListener::*callback)(Event&)) {
    // Written at each firing because the same event object can be sent to the world and then to an
    // entity, and would otherwise keep the source of the previous firing.
    event.firedFromEntity = nullptr;
    worldCallbackFireAndCompact(world->collisionListeners, marker,
                                [&](hkpCollisionListener* l) { (l->*callback)(event); });
}

template <typename Event>
void worldCallbackFireContactOnEntity(hkpEntity* entity, Event& event, const char* marker,
                                      void (hkpCollisionListener::*callback)(Event&)) {
    // Lets a listener registered on several entities tell whose list this call came from.
    event.firedFromEntity = entity;
    // Unlike the other entity listeners, these sit directly in the entity, so no check for
    // extendedListeners is needed.
    worldCallbackFireEach(entity->collisionListeners, marker, [&](hkpCollisionListener* l) { (l->*callback)(event); });
    hkpCompactSmallListenerArray(entity->collisionListeners);
}

} // namespace

// The event is passed by non-const reference through all listeners, so a change made by the entry
// at index 2 is seen by those at 1 and 0 and by the caller afterwards.
void hkpFireContactPointAddedOnWorld(hkpWorld* world, hkpContactPointAddedEvent& event) {
    worldCallbackFireContactOnWorld(world, event, "TtcpAddCb", &hkpCollisionListener::contactPointAddedCallback);
}

void hkpFireContactPointConfirmedOnWorld(hkpWorld* world, hkpContactPointConfirmedEvent& event) {
    worldCallbackFireContactOnWorld(world, event, "TtcpConfCb", &hkpCollisionListener::contactPointConfirmedCallback);
}

void hkpFireContactPointRemovedOnWorld(hkpWorld* world, hkpContactPointRemovedEvent& event) {
    worldCallbackFireContactOnWorld(world, event, "TtcpRemCb", &hkpCollisionListener::contactPointRemovedCallback);
}

void hkpFireContactProcessOnWorld(hkpWorld* world, hkpContactProcessEvent& event) {
    worldCallbackFireContactOnWorld(world, event, "TtcpProcCb", &hkpCollisionListener::contactProcessCallback);
}

// Fires for one entity; a caller that wants both bodies of a pair informed calls it once for each,
// and firedFromEntity is rewritten each time.
void hkpFireContactPointAddedOnEntity(hkpEntity* entity, hkpContactPointAddedEvent& event) {
    worldCallbackFireContactOnEntity(entity, event, "TtcpAddCb", &hkpCollisionListener::contactPointAddedCallback);
}

void hkpFireContactPointConfirmedOnEntity(hkpEntity* entity, hkpContactPointConfirmedEvent& event) {
    worldCallbackFireContactOnEntity(entity, event, "TtcpConfCb", &hkpCollisionListener::contactPointConfirmedCallback);
}

void hkpFireContactPointRemovedOnEntity(hkpEntity* entity, hkpContactPointRemovedEvent& event) {
    worldCallbackFireContactOnEntity(entity, event, "TtcpRemCb", &hkpCollisionListener::contactPointRemovedCallback);
}

void hkpFireContactProcessOnEntity(hkpEntity* entity, hkpContactProcessEvent& event) {
    worldCallbackFireContactOnEntity(entity, event, "TtcpProCb", &hkpCollisionListener::contactProcessCallback);
}
