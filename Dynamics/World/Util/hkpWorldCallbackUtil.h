#pragma once
// The firing of every listener event of the world and of its entities. Each listener array is called from its
// last entry to its first, so a listener may remove itself (its slot becomes null and is skipped); listeners added
// meanwhile wait for the next firing. Firings from the world's arrays compact them afterwards.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/Array/hkSmallArray.h"

class hkpAction;
class hkpConstraintInstance;
class hkpEntity;
class hkpPhantom;
class hkpSimulationIsland;
class hkpWorld;
struct hkpConstraintBrokenEvent;
struct hkpContactImpulseLimitBreachedListenerInfo;
struct hkpStepInfo;

void hkpFireActionAddedOnWorld(hkpWorld* world, hkpAction* action);
void hkpFireActionRemovedOnWorld(hkpWorld* world, hkpAction* action);
void hkpFireEntityAddedOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFireEntityRemovedOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFireEntityShapeSetOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFireEntitySetMotionTypeOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFirePhantomAddedOnWorld(hkpWorld* world, hkpPhantom* phantom);
void hkpFirePhantomRemovedOnWorld(hkpWorld* world, hkpPhantom* phantom);
void hkpFirePhantomShapeSetOnWorld(hkpWorld* world, hkpPhantom* phantom);
void hkpFireConstraintAddedOnWorld(hkpWorld* world, hkpConstraintInstance* constraint);
void hkpFireConstraintRemovedOnWorld(hkpWorld* world, hkpConstraintInstance* constraint);
void hkpFireConstraintBroken(hkpWorld* world, const hkpConstraintBrokenEvent& event);
void hkpFireConstraintRepaired(hkpWorld* world, const hkpConstraintBrokenEvent& event);
void hkpFireWorldDeleted(hkpWorld* world);
void hkpFireWorldRemoveAll(hkpWorld* world);
void hkpFirePostSimulation(hkpWorld* world);
void hkpFireEntityMoved(hkpWorld* world, hkpEntity* entity);
void hkpFirePostIntegrate(hkpWorld* world, const hkpStepInfo& stepInfo);
void hkpFirePostCollide(hkpWorld* world, const hkpStepInfo& stepInfo);
void hkpFireIslandPostIntegrate(hkpWorld* world, hkpSimulationIsland* island, const hkpStepInfo& stepInfo);
void hkpFireIslandPostCollide(hkpWorld* world, hkpSimulationIsland* island, const hkpStepInfo& stepInfo);
void hkpFireContactImpulseLimitBreached(hkpWorld* world,
                                        const hkpContactImpulseLimitBreachedListenerInfo* breachedContacts,
                                        int numBreachedContacts);
// The island's listeners, then each entity's activation listeners, under the world's critical-operations lock:
// what the listeners change is queued until they are all done.
void hkpFireIslandActivated(hkpWorld* world, hkpSimulationIsland* island);
void hkpFireIslandDeactivated(hkpWorld* world, hkpSimulationIsland* island);

// An entity's own listeners; these leave null slots in place.
void hkpFireEntityAddedOnEntity(hkpEntity* entity);
// The entity's listeners, then the entity's removal from its constraints and actions.
void hkpFireEntityRemovedOnEntity(hkpEntity* entity);
void hkpFireEntityShapeSetOnEntity(hkpEntity* entity);
void hkpFireEntitySetMotionTypeOnEntity(hkpEntity* entity);
void hkpFireEntityDeletedOnEntity(hkpEntity* entity);

// A pair's contact events: the world's collision listeners with firedFromEntity null, or one entity's with
// firedFromEntity that entity; both compact their arrays afterwards.
struct hkpContactPointAddedEvent;
struct hkpContactPointConfirmedEvent;
struct hkpContactPointRemovedEvent;
struct hkpContactProcessEvent;
void hkpFireContactPointAddedOnWorld(hkpWorld* world, hkpContactPointAddedEvent& event);
void hkpFireContactPointConfirmedOnWorld(hkpWorld* world, hkpContactPointConfirmedEvent& event);
void hkpFireContactPointRemovedOnWorld(hkpWorld* world, hkpContactPointRemovedEvent& event);
void hkpFireContactProcessOnWorld(hkpWorld* world, hkpContactProcessEvent& event);
void hkpFireContactPointAddedOnEntity(hkpEntity* entity, hkpContactPointAddedEvent& event);
void hkpFireContactPointConfirmedOnEntity(hkpEntity* entity, hkpContactPointConfirmedEvent& event);
void hkpFireContactPointRemovedOnEntity(hkpEntity* entity, hkpContactPointRemovedEvent& event);
void hkpFireContactProcessOnEntity(hkpEntity* entity, hkpContactProcessEvent& event);

// Remove the null slots, keeping the order of the others.
template <typename A> void hkpCompactListenersOf(A& listeners) {
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        if (!listeners[i])
            listeners.removeAtAndCopy(i);
    }
}
template <typename T> void hkpCompactListenerArray(hkArray<T*>& listeners) {
    hkpCompactListenersOf(listeners);
}
template <typename T> void hkpCompactSmallListenerArray(hkSmallArray<T*>& listeners) {
    hkpCompactListenersOf(listeners);
}
