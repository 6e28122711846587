/*
 * Keeps the contact points of one pair of entities in a contact constraint, and puts that
 * constraint into its owner with the first point and takes it out with the last. In a pass, points
 * are added and removed first; processContact then tells the listeners, copies the new contacts
 * over the held points and closes the impulse handover, which needs the old contacts until that
 * copy. An island may refuse the constraint, which constraintRefused remembers so that later calls
 * can ask again. Time-of-impact points are not stored: they just raise events on the caller's
 * property block.
 */
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "constraints/Solver/hkpSolverPrefetch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// ownerOffset is the distance in bytes from the collidable to its owner. For a collidable 16 bytes
// into its entity it would be -16. The cast also drops const, so callers get an entity they may
// change.
hkpEntity* simpleContactMgrOwnerOf(const hkpCollidable& collidable) {
    return reinterpret_cast<hkpEntity*>(const_cast<char*>(reinterpret_cast<const char*>(&collidable)) +
                                        collidable.ownerOffset);
}

// Leaf first along the parent links, at most `count` keys from slot `first` on.
void simpleContactMgrWriteShapeKeys(const hkpCdBody* body, hkUint32* userData, int first, int count) {
    // The root has no parent, so its key is not written. For a leaf with key 5 under a child with
    // key 2 under the root, a count of 4 writes 5 and 2 and leaves the last two slots as they
    // were.
    for (int i = 0; i < count && body && body->parent; ++i, body = body->parent)
        userData[first + i] = body->shapeKey;
}

hkUint16 simpleContactMgrDelayOf(const hkpEntity* a, const hkpEntity* b) {
    return std::min(a->processContactCallbackDelay, b->processContactCallbackDelay);
}

// The island whose solver figures a point of the pair changes: the one holding the constraint. A pair met while its
// islands' merge waits in the queue keeps its constraint in one island and may be walked from the other. A deferring
// owner keeps the figures until its commands are replayed into the island.
hkpConstraintOwner& simpleContactMgrFiguresOwner(hkpConstraintInstance& constraint, hkpConstraintOwner& walked) {
    if (constraint.owner && dynamic_cast<hkpSimulationIsland*>(&walked))
        return *constraint.owner;
    return walked;
}

} // namespace

// Climbs from a child shape's body to the root before using the offset, as ownerOffset belongs to
// the collidable and not to the bodies below it. The root of the chain must therefore be a
// hkpCollidable, which the static_cast does not check.
hkpEntity* hkpGetOwnerEntity(const hkpCdBody& body) {
    const hkpCdBody* root = &body;
    while (root->parent)
        root = root->parent;
    return simpleContactMgrOwnerOf(*static_cast<const hkpCollidable*>(root));
}

// Linear velocity plus angular velocity crossed with the arm from the centre of mass, all in world
// space. Turning at (0,0,2) with an arm of (1,0,0) gives (0,2,0); a linear velocity of (1,0,0)
// makes it (1,2,0).
hkVector4 hkpGetEntityPointVelocity(const hkpEntity* entity, const hkVector4& point) {
    const hkpMotion* motion = entity->getMotion();
    hkVector4 arm, v;
    arm.setSub4(point, motion->getCenterOfMassInWorld());
    v.setCross(motion->getAngularVelocity(), arm);
    v.add4(motion->getLinearVelocity());
    return v;
}

// Fills in the material and the shape keys of a new point and returns the entity that owns bodyA,
// which callers use to order their events. The bodies may come in the opposite order to the
// constraint's entities; the material does not depend on that order, but the keys do.
hkpEntity* hkpSetContactPointMaterial(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpConstraintInstance* instance,
                                      int numUserDatasA, int numUserDatasB, int maxUserDatas,
                                      hkpContactPointPropertiesEntry& properties) {
    const hkpEntity* a = instance->getEntityA();
    const hkpEntity* b = instance->getEntityB();
    hkContactPointMaterial& material = properties.material;
    // The geometric mean lets a zero on either side win: a frictionless entity makes the whole
    // contact frictionless.
    material.friction = hkPackRealToUint8(std::sqrt(a->getMaterial().friction * b->getMaterial().friction));
    // Restitutions past 255/128 would wrap the byte.
    const long restitution =
        std::lround(std::sqrt(a->getMaterial().restitution * b->getMaterial().restitution) * 128.0f);
    // Restitution is stored in steps of 1/128: two entities at 0.5 give 64, while two at 2 give
    // 256, which is held at 255.
    material.restitution = hkUint8(std::clamp(restitution, 0L, 255L));
    material.maxImpulse = 0;
    hkpEntity* ownerA = hkpGetOwnerEntity(bodyA);
    if (numUserDatasA != 0 || numUserDatasB != 0) {
        // The keys follow the constraint's entity order and not the call's, so the slots of one
        // entity stay the same whichever way round the agent passes the bodies.
        const bool aFirst = ownerA == a;
        const hkpCdBody* chainOfA = aFirst ? &bodyA : &bodyB;
        const hkpCdBody* chainOfB = aFirst ? &bodyB : &bodyA;
        // The first entity's keys get the room first and the second gets what is left. With counts
        // of 3 and 6 and a maximum of 7, the first takes slots 0 to 2 and the second slots 3 to 6.
        const int n = std::min(numUserDatasA, maxUserDatas);
        simpleContactMgrWriteShapeKeys(chainOfA, properties.getUserData(), 0, n);
        simpleContactMgrWriteShapeKeys(chainOfB, properties.getUserData(), n,
                                       std::min(numUserDatasB, maxUserDatas - n));
    }
    return ownerA;
}

hkpContactMgr* hkpSimpleConstraintContactMgr::Factory::createContactMgr(const hkpCollidable& collidableA,
                                                                        const hkpCollidable& collidableB,
                                                                        const hkpCollisionInput&) {
    auto* manager = new hkpSimpleConstraintContactMgr(world, simpleContactMgrOwnerOf(collidableA),
                                                      simpleContactMgrOwnerOf(collidableB));
    // A manager without its contact atom could hold no point: the pair is refused instead.
    if (manager && !manager->contactConstraintData.atom) {
        manager->removeReference();
        return nullptr;
    }
    return manager;
}

hkpSimpleConstraintContactMgr::hkpSimpleConstraintContactMgr(hkpWorld* w, hkpEntity* entityA, hkpEntity* entityB)
    : hkpDynamicsContactMgr(TYPE_SIMPLE_CONSTRAINT_CONTACT_MGR, w),
      contactConstraintData(&constraint, entityA, entityB), constraint(hkpConstraintInstance::PRIORITY_PSI) {
    constraint.data = &contactConstraintData;
    constraint.entities[0] = entityA;
    constraint.entities[1] = entityB;
    constraint.uid = 0xFFFFFFFFu;
    // Without a world or a dispatcher, or with a quality type outside the table, the priority
    // stays at the PRIORITY_PSI set above. Otherwise the pair of quality types picks a record, and
    // the record gives the priority.
    if (w && w->collisionDispatcher) {
        const hkpCollisionDispatcher& dispatcher = *w->collisionDispatcher;
        const int qa = entityA->collidable.broadPhaseHandle.objectQualityType;
        const int qb = entityB->collidable.broadPhaseHandle.objectQualityType;
        if (qa >= 0 && qb >= 0 && qa < hkpCollisionDispatcher::NUM_QUALITY_TYPES &&
            qb < hkpCollisionDispatcher::NUM_QUALITY_TYPES) {
            const int record = dispatcher.collisionQualityIndex[qa][qb];
            constraint.priority = hkUint8(dispatcher.collisionQualities[record].constraintPriority);
        }
    }
}

hkpSimpleConstraintContactMgr::~hkpSimpleConstraintContactMgr() {
    // The atom is tested first because the factory also destroys managers that never got one. A
    // constraint that still has points and an owner has to leave that owner now, as it is a member
    // and its memory goes with the manager.
    if (contactConstraintData.atom && contactConstraintData.getNumContactPoints() != 0 && constraint.owner)
        hkpRemoveConstraintImmediately(world, &constraint, true);
    // The constraint's own destructor runs after this body and then finds no entities and no data.
    constraint.entities[0] = constraint.entities[1] = nullptr;
    constraint.data = nullptr;
}

void hkpSimpleConstraintContactMgr::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    collector->addOwnObjectChunk("hkpSimpleConstraintContactMgr", this, 0);
    const hkpSimpleContactConstraintAtom* atom = contactConstraintData.atom;
    collector->addChunk("ContactAtom", atom, atom->sizeOfAllAtoms, atom->sizeOfAllAtoms);
    const hkArray<hkUint8>& ids = contactConstraintData.contactPointIds;
    // An array that does not own its storage has no heap block of its own to count.
    if (ids.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ContactIds", ids.begin(), ids.getSize(),
                            ids.getCapacity());
}

hkContactPointId hkpSimpleConstraintContactMgr::addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                const hkpProcessCollisionInput& input,
                                                                hkpProcessCollisionOutput& output,
                                                                const hkpGskCache* gskCache, hkpProcessCdPoint& point) {
    const hkpSimpleContactConstraintAtom* atom = contactConstraintData.atom;
    // The test runs before the new point is counted, and reserved places count as taken. With a
    // maximum of 16, a sum of 14 still lets the point in and a sum of 15 turns it away.
    if (atom->numContactPoints + reservedContactPoints > atom->maxNumContactPoints - 2)
        return HK_INVALID_CONTACT_POINT;
    hkpConstraintOwner& walked = *output.constraintOwner;
    // The pair keeps no point while its constraint is refused, so the next point asks again.
    if (atom->numContactPoints == 0 && !addConstraintToOwner(walked))
        return HK_INVALID_CONTACT_POINT;
    // This has to come after the constraint was offered, since an island's acceptance is what sets
    // constraint.owner, and that decides which owner is picked.
    hkpConstraintOwner& owner = simpleContactMgrFiguresOwner(constraint, walked);

    hkContactPoint* contact;
    hkpContactPointPropertiesEntry* properties;
    const hkContactPointId id = contactConstraintData.addContactPoint(owner, contact, properties);
    if (id == HK_INVALID_CONTACT_POINT) {
        // The constraint may have gone in just above for this very point. With no point stored it
        // would stay behind empty, so it is taken out again.
        if (contactConstraintData.getNumContactPoints() == 0)
            owner.removeConstraintFromLockedIsland(&constraint);
        return HK_INVALID_CONTACT_POINT;
    }
    *contact = point.contact;
    // Read again so that the user data counts come from the atom in place after the add, not from
    // the pointer taken at the top.
    atom = contactConstraintData.atom;
    hkpEntity* e = hkpSetContactPointMaterial(bodyA, bodyB, &constraint, atom->numUserDatasForBodyA,
                                              atom->numUserDatasForBodyB, 10000, *properties);
    hkpEntity* f = e == constraint.getEntityA() ? constraint.getEntityB() : constraint.getEntityA();
    hkVector4 relative;
    relative.setSub4(hkpGetEntityPointVelocity(e, contact->position), hkpGetEntityPointVelocity(f, contact->position));
    const hkReal projectedVelocity = relative.dot3(contact->getNormal());
    // Starting from zero also keeps a point rejected below out of the handover, which records a
    // lost point just when its impulse is positive.
    properties->result.impulseApplied = 0.0f;
    properties->material.userData = 0;

    hkpContactPointAddedEvent event{};
    event.bodyA = &bodyA;
    event.bodyB = &bodyB;
    event.type = HK_CONTACT_POINT_MANIFOLD;
    event.contactPoint = contact;
    event.agentCache = gskCache;
    event.contactPointProperties = properties;
    event.projectedVelocity = projectedVelocity;
    event.status = hkpContactPointAddedEvent::ACCEPT;
    event.contactMgr = this;
    event.collisionInput = &input;
    event.collisionOutput = &output;
    event.contactPointId = id;
    hkpFireContactPointAdded(world, event, e, f);
    if (event.status == hkpContactPointAddedEvent::REJECT) {
        // Removing it the normal way sends the removed event that answers the added one, and takes
        // the constraint out too if this was its first point.
        removeContactPoint(id, owner);
        return HK_INVALID_CONTACT_POINT;
    }
    callbackDelay = event.callbackDelay;
    // A point passes from one child of a container (a mesh's triangle) to the next; within one convex pair the
    // manifold keeps a point as long as its features hold, and a point it drops carries nothing on.
    if (world && (bodyA.parent || bodyB.parent))
        handover.pointAdded(passStamp(), id);

    // Points that cannot bounce need no confirmation pass: seed the solver now.
    const hkpEntity* a = constraint.getEntityA();
    const hkpEntity* b = constraint.getEntityB();
    // The point is seeded here only if the option is on, its packed restitution is zero and
    // neither entity has listeners. Otherwise the owner is asked for a new-contact-point callback
    // and the point is left unseeded.
    if (input.contactMgrOption && properties->material.restitution == 0 && a->collisionListeners.isEmpty() &&
        b->collisionListeners.isEmpty()) {
        const hkReal invMasses = a->getMotion()->getMassInv() + b->getMotion()->getMassInv();
        // The minus sign makes a negative projected velocity give a positive impulse: -2 m/s with
        // inverse masses adding up to 1 gives 0.4. The tiny term keeps the division defined when
        // both inverse masses are zero.
        properties->result.impulseApplied =
            hkpNewContactPointSeedImpulse(-0.2f * projectedVelocity / (invMasses + 1e-10f), contact->getDistance(),
                                          projectedVelocity, input.stepInfo.deltaTime);
        properties->result.internalSolverData = 0.0f;
        properties->allowedPenetration = hkpNewContactPointAllowedPenetration(contact->getDistance());
        return id;
    }
    owner.addCallbackRequest(&constraint, hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT);
    return id;
}

// Returns 0 when the places are granted and 1 when they are not; a refusal leaves the count
// unchanged. Negative numbers give places back, so releasing 3 of 2 reserved places ends at 0.
int hkpSimpleConstraintContactMgr::reserveContactPoints(int numPoints) {
    // A release always succeeds and stops at none: a count wrapped below zero would read as a full reservation and
    // refuse every later point of the pair.
    if (numPoints <= 0) {
        reservedContactPoints = hkUint16(std::max(reservedContactPoints + numPoints, 0));
        return 0;
    }
    const hkpSimpleContactConstraintAtom* atom = contactConstraintData.atom;
    // With a maximum of 16, 10 points and 3 places reserved, one more place makes 14 and is
    // granted, while two make 15 and are refused.
    if (atom->numContactPoints + reservedContactPoints + numPoints > atom->maxNumContactPoints - 2)
        return 1;
    reservedContactPoints = hkUint16(reservedContactPoints + numPoints);
    return 0;
}

// The order matters: listeners and the handover both read the point's properties, so they run
// before the data lets go of it. An id without properties still raises the event, with a null
// pointer in it, and then nothing more is done.
void hkpSimpleConstraintContactMgr::removeContactPoint(hkContactPointId id, hkpConstraintOwner& walked) {
    hkpConstraintOwner& constraintOwner = simpleContactMgrFiguresOwner(constraint, walked);
    hkpContactPointRemovedEvent event{};
    event.contactPointId = id;
    event.contactPointProperties = contactConstraintData.getContactPointProperties(id);
    event.entityA = constraint.getEntityA();
    event.entityB = constraint.getEntityB();
    event.contactMgr = this;
    event.constraintOwner = &constraintOwner;
    hkpFireContactPointRemoved(world, event, event.entityA, event.entityB);
    if (!event.contactPointProperties)
        return;
    // If the point was gained in this same pass the handover merely forgets it; otherwise its
    // impulse may pass on to a gained point when the pass ends.
    if (world)
        handover.pointRemoved(passStamp(), id, contactConstraintData, *constraint.getEntityA(), *constraint.getEntityB());
    // An island cannot take out a constraint it refused; a deferring owner always hears of the change, since its
    // replay knows whether the addition went in.
    if (contactConstraintData.removeContactPoint(constraintOwner, id) == 0 &&
        (constraint.owner || !dynamic_cast<hkpSimulationIsland*>(&constraintOwner)))
        constraintOwner.removeConstraintFromLockedIsland(&constraint);
}

// Calls within one step get the same time, and a new time tells the handover to drop lists left
// from an earlier pass. There must be a world, so the callers test for one first.
hkReal hkpSimpleConstraintContactMgr::passStamp() const {
    return world->getCurrentPsiTime();
}

// Returns false only when an island has refused the constraint, and the caller must then store no
// point. From a deferring owner true just means that the request was passed on.
bool hkpSimpleConstraintContactMgr::addConstraintToOwner(hkpConstraintOwner& owner) {
    // An island decides at once; a deferring owner of a multithreaded narrow phase only when its commands are
    // replayed, which then sets constraintRefused: the points are taken meanwhile.
    if (!dynamic_cast<hkpSimulationIsland*>(&owner)) {
        owner.addConstraintToLockedIsland(&constraint);
        return true;
    }
    // Asking again while the entity is still full would repeat the island's Warning at every step.
    if (constraintRefused && hkpConstraintIslandRefusal(&constraint))
        return false;
    owner.addConstraintToLockedIsland(&constraint);
    // The island reports nothing back: an owner still missing after the call is the sign of a
    // refusal.
    constraintRefused = !constraint.owner;
    return !constraintRefused;
}

void hkpSimpleConstraintContactMgr::processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                                   const hkpProcessCollisionInput&, hkpProcessCollisionOutput& output) {
    // The atom and the id map lie apart from the manager on the heap and are read last, by the point copy below: asked
    // for now, their lines arrive while the events and the impulse handover run.
    hkpPrefetchLine(contactConstraintData.atom);
    hkpPrefetchLine(contactConstraintData.contactPointIds.begin());
    // A replay refuses the constraint after the points were taken, and a resting pair brings no new point that
    // would ask again: it asks at every step it holds points until there is room.
    hkpConstraintOwner* owner = output.constraintOwner;
    // The tests run from cheap to costly, and the island is asked only when all the others hold.
    // Once the constraint is in, the callback is requested for the points taken while it was out.
    if (constraintRefused && owner && contactConstraintData.getNumContactPoints() != 0 && addConstraintToOwner(*owner))
        owner->addCallbackRequest(&constraint, hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT);
    const int numPoints = output.getNumContactPoints();
    // A delay of 2 lets two calls pass and fires on the third, which then loads the smaller of the
    // entities' delays for the next round.
    if (callbackDelay != 0) {
        --callbackDelay;
    } else {
        callbackDelay = simpleContactMgrDelayOf(constraint.getEntityA(), constraint.getEntityB());
        hkpContactProcessEvent event{};
        event.bodyA = &collidableA;
        event.bodyB = &collidableB;
        event.collisionOutput = &output;
        event.contactMgr = this;
        // The properties are listed in the order of the output's points, so a listener can match
        // the two by index. The held contacts are still those from before this pass, as the copy
        // comes further down.
        for (int i = 0; i < numPoints; ++i)
            event.contactPointProperties[i] = contactConstraintData.getContactPointProperties(
                hkContactPointId(output.contactPoints[i].contactPointId));
        hkpEntity* first = simpleContactMgrOwnerOf(collidableA);
        hkpFireContactProcess(world, event, first,
                              first == constraint.getEntityA() ? constraint.getEntityB() : constraint.getEntityA());
    }
    // This compares the held contacts with the new records to find points that have come off, so
    // it has to run before the loop below overwrites them.
    if (world)
        handover.pointsWritten(passStamp(), output, contactConstraintData, *constraint.getEntityA(),
                               *constraint.getEntityB());
    for (int i = 0; i < numPoints; ++i) {
        const hkpProcessCdPoint& record = output.contactPoints[i];
        // A record whose id no longer names a point is passed over.
        if (hkContactPoint* contact = contactConstraintData.getContactPoint(hkContactPointId(record.contactPointId)))
            *contact = record.contact;
    }
    // This comes after the copy, so gained points are matched at the places just written. Without
    // a world nothing was recorded and the call finds empty lists.
    handover.endPass(contactConstraintData);
}

int hkpSimpleConstraintContactMgr::addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                          hkReal time, hkContactPoint& point, const hkpGskCache* gskCache,
                                          hkReal& separatingVelocity, hkpContactPointProperties& properties) {
    // The time-of-impact block has the layout of a point's properties with at most 7 user datas.
    auto& entry = reinterpret_cast<hkpContactPointPropertiesEntry&>(properties);
    const hkpSimpleContactConstraintAtom* atom = contactConstraintData.atom;
    hkpEntity* e = hkpSetContactPointMaterial(bodyA, bodyB, &constraint, atom->numUserDatasForBodyA,
                                              atom->numUserDatasForBodyB, 7, entry);
    hkpEntity* f = e == constraint.getEntityA() ? constraint.getEntityB() : constraint.getEntityA();
    // Returns 1 for a rejected point and 0 for an accepted one. The constraint data is only read
    // here, so an accepted point lives in the caller's point and properties alone.
    if (hkpFireToiPointAdded(this, bodyA, bodyB, input, output, time, point, gskCache, separatingVelocity, entry, e,
                             f)) {
        removeToi(*output.constraintOwner, properties);
        return 1;
    }
    return 0;
}

// There is no stored point to take out, so this just raises the event. TOI_POINT_ID stands in for
// the id, and the properties are the caller's own block.
void hkpSimpleConstraintContactMgr::removeToi(hkpConstraintOwner& constraintOwner,
                                              hkpContactPointProperties& properties) {
    hkpContactPointRemovedEvent event{};
    event.contactPointId = hkpContactPointRemovedEvent::TOI_POINT_ID;
    event.contactPointProperties = reinterpret_cast<hkpContactPointPropertiesEntry*>(&properties);
    event.entityA = constraint.getEntityA();
    event.entityB = constraint.getEntityB();
    event.contactMgr = this;
    event.constraintOwner = &constraintOwner;
    hkpFireContactPointRemoved(world, event, event.entityA, event.entityB);
}

hkpContactPointPropertiesEntry* hkpSimpleConstraintContactMgr::getContactPointProperties(hkContactPointId id) {
    return contactConstraintData.getContactPointProperties(id);
}

hkContactPoint* hkpSimpleConstraintContactMgr::getContactPoint(hkContactPointId id) {
    return contactConstraintData.getContactPoint(id);
}

void hkpSimpleConstraintContactMgr::getAllContactPointIds(hkArray<hkContactPointId>& idsOut) const {
    const hkArray<hkUint8>& ids = contactConstraintData.contactPointIds;
    // The index into the map is the id, and an entry other than FREE_ID marks it as in use. If
    // only entry 1 of three is free, ids 0 and 2 are appended after whatever idsOut already holds.
    for (int id = 0; id < ids.getSize(); ++id)
        if (ids[id] != hkpSimpleContactConstraintData::FREE_ID)
            idsOut.pushBack(hkContactPointId(id));
}

void hkpSimpleConstraintContactMgr::toiResponseBegin(const hkContactPoint& point, hkpSingleContactBody& bodyA,
                                                     hkpSingleContactVelocity& velocityA, hkpSingleContactBody& bodyB,
                                                     hkpSingleContactVelocity& velocityB,
                                                     hkpResponseModifierScratch& scratch) {
    contactConstraintData.collisionResponseBeginCallback(point, bodyA, velocityA, bodyB, velocityB, scratch);
}

// Takes the scratch that toiResponseBegin was given for the same response, now read-only, so the
// two calls have to be paired.
void hkpSimpleConstraintContactMgr::toiResponseEnd(const hkContactPoint& point, hkReal impulse,
                                                   hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                                                   hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                                                   const hkpResponseModifierScratch& scratch) {
    contactConstraintData.collisionResponseEndCallback(point, impulse, bodyA, velocityA, bodyB, velocityB, scratch);
}

// Steps back from the member to the manager around it, so the data must be the
// contactConstraintData of a living manager. Data that stands alone, or a null pointer, would give
// a meaningless address and not null.
hkpSimpleConstraintContactMgr* hkpSimpleConstraintContactMgr::getContactMgr(hkpSimpleContactConstraintData* data) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return reinterpret_cast<hkpSimpleConstraintContactMgr*>(
        reinterpret_cast<char*>(data) - offsetof(hkpSimpleConstraintContactMgr, contactConstraintData));
#pragma GCC diagnostic pop
}
