/*
 * Turns the agents' calls for a pair into events for listeners, without storing any contact point.
 * An added point is announced and then forgotten, so removal has nothing to look up and just
 * announces the id it is given. The one state that changes between calls is callbackDelay, which
 * spaces out the process events: adding a point takes it from the event, and processContact counts
 * it down and reloads it. Time-of-impact points work on the caller's property block instead of one
 * of the manager's own.
 */
#include "constraints/Contact/hkpReportContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"

#include <algorithm>

hkpContactMgr* hkpReportContactMgr::Factory::createContactMgr(const hkpCollidable& collidableA,
                                                               const hkpCollidable& collidableB,
                                                               const hkpCollisionInput&) {
    return new hkpReportContactMgr(world, hkpGetOwnerEntity(collidableA), hkpGetOwnerEntity(collidableB));
}

// Both entities are read here, so neither may be null. The smaller delay wins: with 4 and 1 the
// pair starts at 1, as often as the more demanding entity asks.
hkpReportContactMgr::hkpReportContactMgr(hkpWorld* w, hkpEntity* a, hkpEntity* b)
    : hkpDynamicsContactMgr(TYPE_REPORT_CONTACT_MGR, w), entityA(a), entityB(b),
      callbackDelay(std::min(a->processContactCallbackDelay, b->processContactCallbackDelay)) {}

hkContactPointId hkpReportContactMgr::addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                      const hkpProcessCollisionInput& input,
                                                      hkpProcessCollisionOutput& output, const hkpGskCache* gskCache,
                                                      hkpProcessCdPoint& point) {
    hkVector4 relative;
    relative.setSub4(hkpGetEntityPointVelocity(entityB, point.contact.position),
                     hkpGetEntityPointVelocity(entityA, point.contact.position));
    hkpContactPointAddedEvent event{};
    event.bodyA = &bodyA;
    event.bodyB = &bodyB;
    event.type = HK_CONTACT_POINT_MANIFOLD;
    event.contactPoint = &point.contact;
    event.agentCache = gskCache;
    event.projectedVelocity = relative.dot3(point.contact.getNormal());
    event.contactMgr = this;
    event.collisionInput = &input;
    event.collisionOutput = &output;
    hkpEntity* first = hkpGetOwnerEntity(bodyA);
    // The listeners of the entity that owns bodyA go first, whichever way round the manager was
    // built with the two.
    hkpFireContactPointAdded(world, event, first, first == entityA ? entityB : entityA);
    if (event.status == hkpContactPointAddedEvent::REJECT) {
        // Listeners have already heard of the point as added, so a rejected one is announced as
        // removed too, which keeps their adds and removes in balance.
        removeContactPoint(0, *output.constraintOwner);
        return HK_INVALID_CONTACT_POINT;
    }
    callbackDelay = event.callbackDelay;
    // Accepted points share the id 0, since nothing is stored that an id could tell apart.
    return 0;
}

void hkpReportContactMgr::removeContactPoint(hkContactPointId id, hkpConstraintOwner& constraintOwner) {
    hkpContactPointRemovedEvent event{};
    event.contactPointId = id;
    event.entityA = entityA;
    event.entityB = entityB;
    event.contactMgr = this;
    event.constraintOwner = &constraintOwner;
    hkpFireContactPointRemoved(world, event, entityA, entityB);
}

void hkpReportContactMgr::processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                         const hkpProcessCollisionInput&, hkpProcessCollisionOutput& output) {
    const hkUint16 before = callbackDelay;
    // At zero the subtraction wraps to 65535, which does no harm because the reload below replaces
    // it before the event goes out. With a delay of 2, two calls return early (2 to 1, 1 to 0) and
    // the third one fires.
    callbackDelay = hkUint16(before - 1);
    if (before != 0)
        return;
    callbackDelay = std::min(entityA->processContactCallbackDelay, entityB->processContactCallbackDelay);
    hkpContactProcessEvent event{};
    event.bodyA = &collidableA;
    event.bodyB = &collidableB;
    event.collisionOutput = &output;
    event.contactMgr = this;
    hkpEntity* first = hkpGetOwnerEntity(collidableA);
    hkpFireContactProcess(world, event, first, first == entityA ? entityB : entityA);
}

int hkpReportContactMgr::addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                                hkpProcessCollisionOutput& output, hkReal time, hkContactPoint& point,
                                const hkpGskCache* gskCache, hkReal& separatingVelocity,
                                hkpContactPointProperties& properties) {
    auto& entry = reinterpret_cast<hkpContactPointPropertiesEntry&>(properties);
    // The material is filled in before the event, so listeners find defined values, and what they
    // change stays in the caller's block.
    entry.material.friction = 0;
    entry.material.restitution = 0;
    entry.material.maxImpulse = 0;
    entry.material.flags = 1;
    hkpEntity* first = hkpGetOwnerEntity(bodyA);
    if (hkpFireToiPointAdded(this, bodyA, bodyB, input, output, time, point, gskCache, separatingVelocity, entry, first,
                             first == entityA ? entityB : entityA)) {
        removeToi(*output.constraintOwner, properties);
        return 1;
    }
    return 0;
}

void hkpReportContactMgr::removeToi(hkpConstraintOwner& constraintOwner, hkpContactPointProperties& properties) {
    hkpContactPointRemovedEvent event{};
    event.contactPointId = hkpContactPointRemovedEvent::TOI_POINT_ID;
    event.contactPointProperties = reinterpret_cast<hkpContactPointPropertiesEntry*>(&properties);
    event.entityA = entityA;
    event.entityB = entityB;
    event.contactMgr = this;
    event.constraintOwner = &constraintOwner;
    hkpFireContactPointRemoved(world, event, entityA, entityB);
}
