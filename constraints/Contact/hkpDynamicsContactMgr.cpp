/*
 * Sends contact events to the world's collision listeners and to those of the two entities, and
 * builds the added event for a time-of-impact point. The four fire functions share one template
 * helper and differ just in the event type and the pair of callbacks they pass. One event object
 * travels by reference through the whole chain, so a listener's change to it can be seen by later
 * listeners and by the calling manager, which reads fields such as the status back afterwards.
 */
#include "constraints/Contact/hkpDynamicsContactMgr.h"

#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"

#include <initializer_list>

namespace {

// The status is not looked at between the calls, so the entities' listeners still hear of a point
// that a world listener has rejected. A null world or a null entity is skipped.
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

bool hkpFireToiPointAdded(hkpDynamicsContactMgr* mgr, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                          const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output, hkReal time,
                          hkContactPoint& point, const hkpGskCache* gskCache, hkReal& separatingVelocity,
                          hkpContactPointPropertiesEntry& properties, hkpEntity* first, hkpEntity* second) {
    hkpContactPointAddedEvent event{};
    event.bodyA = &bodyA;
    event.bodyB = &bodyB;
    event.type = HK_CONTACT_POINT_TOI;
    event.contactPoint = &point;
    event.agentCache = gskCache;
    event.contactPointProperties = &properties;
    event.projectedVelocity = separatingVelocity;
    event.contactMgr = mgr;
    event.collisionInput = &input;
    event.collisionOutput = &output;
    event.toi = time;
    hkpFireContactPointAdded(mgr->world, event, first, second);
    // On a rejection the caller's separatingVelocity keeps the value it came in with, and the
    // addToi methods that call this then send the matching removed event.
    if (event.status == hkpContactPointAddedEvent::REJECT)
        return true;
    separatingVelocity = event.projectedVelocity;
    return false;
}
