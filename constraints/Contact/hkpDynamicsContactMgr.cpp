#include "constraints/Contact/hkpDynamicsContactMgr.h"

#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"

namespace {

template <typename Event>
void dynamicsContactMgrFire(hkpWorld* world, Event& event, hkpEntity* first, hkpEntity* second,
                            void (*onWorld)(hkpWorld*, Event&), void (*onEntity)(hkpEntity*, Event&)) {
    if (world)
        onWorld(world, event);
    for (hkpEntity* entity : {first, second})
        if (entity && !entity->collisionListeners.isEmpty())
            onEntity(entity, event);
}

} // namespace

void hkpFireContactPointAdded(hkpWorld* world, hkpContactPointAddedEvent& event, hkpEntity* first, hkpEntity* second) {
    dynamicsContactMgrFire(world, event, first, second, hkpFireContactPointAddedOnWorld,
                           hkpFireContactPointAddedOnEntity);
}

void hkpFireContactPointConfirmed(hkpWorld* world, hkpContactPointConfirmedEvent& event, hkpEntity* first,
                                  hkpEntity* second) {
    dynamicsContactMgrFire(world, event, first, second, hkpFireContactPointConfirmedOnWorld,
                           hkpFireContactPointConfirmedOnEntity);
}

void hkpFireContactPointRemoved(hkpWorld* world, hkpContactPointRemovedEvent& event, hkpEntity* first,
                                hkpEntity* second) {
    dynamicsContactMgrFire(world, event, first, second, hkpFireContactPointRemovedOnWorld,
                           hkpFireContactPointRemovedOnEntity);
}

void hkpFireContactProcess(hkpWorld* world, hkpContactProcessEvent& event, hkpEntity* first, hkpEntity* second) {
    dynamicsContactMgrFire(world, event, first, second, hkpFireContactProcessOnWorld, hkpFireContactProcessOnEntity);
}
