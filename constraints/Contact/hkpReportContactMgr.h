/*
 * Declares a manager that can stand in for one that keeps points, for pairs whose contacts should
 * be heard of but not solved. Its factory builds one manager for two collidables, which then
 * answers the agents' calls by raising events. Getters it does not override keep the base class's
 * answers, so asking it for a point or a constraint gives null.
 */
#pragma once
// The contact manager of reporting pairs: it keeps no points and makes no constraint, it only tells the world's and
// the two entities' collision listeners.
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"

class hkpEntity;
class hkpWorld;

class hkpReportContactMgr : public hkpDynamicsContactMgr {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    class Factory : public hkpContactMgrFactory {
    public:
        HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

        explicit Factory(hkpWorld* w) : world(w) {}
        hkpContactMgr* createContactMgr(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                        const hkpCollisionInput& input) override;

        hkpWorld* world; // not referenced
    };

    hkpReportContactMgr(hkpWorld* world, hkpEntity* entityA, hkpEntity* entityB);

    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* gskCache, hkpProcessCdPoint& point) override;
    // Zero means the room is granted: with no points stored there is no limit to run into.
    int reserveContactPoints(int) override { return 0; }
    void removeContactPoint(hkContactPointId id, hkpConstraintOwner& constraintOwner) override;
    void processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                        const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) override;
    int addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
               hkpProcessCollisionOutput& output, hkReal time, hkContactPoint& point, const hkpGskCache* gskCache,
               hkReal& separatingVelocity, hkpContactPointProperties& properties) override;
    void removeToi(hkpConstraintOwner& constraintOwner, hkpContactPointProperties& properties) override;

    // Plain pointers, taken without adding a reference, so both entities have to outlive the
    // manager.
    hkpEntity* entityA;
    hkpEntity* entityB;
    hkUint16 callbackDelay; // process calls left until the next process event
};
