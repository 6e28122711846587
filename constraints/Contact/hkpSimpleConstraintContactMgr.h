#pragma once
// The contact manager that turns a pair's contact points into one contact constraint: the constraint is in the
// pair's island exactly while it holds at least one point. Every point is told to the world's and the two
// entities' collision listeners.
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "constraints/Contact/hkpContactImpulseHandover.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

class hkpEntity;
class hkpWorld;

class hkpSimpleConstraintContactMgr : public hkpDynamicsContactMgr {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    class Factory : public hkpContactMgrFactory {
    public:
        HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

        explicit Factory(hkpWorld* w) : world(w) {}
        // The managed objects are the entities owning the two collidables.
        hkpContactMgr* createContactMgr(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                                        const hkpCollisionInput& input) override;

        hkpWorld* world; // not referenced
    };

    hkpSimpleConstraintContactMgr(hkpWorld* world, hkpEntity* entityA, hkpEntity* entityB);
    // A constraint still holding points leaves the world at once, with its listeners told.
    ~hkpSimpleConstraintContactMgr() override;
    hkpSimpleConstraintContactMgr(const hkpSimpleConstraintContactMgr&) = delete;
    hkpSimpleConstraintContactMgr& operator=(const hkpSimpleConstraintContactMgr&) = delete;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* gskCache, hkpProcessCdPoint& point) override;
    int reserveContactPoints(int numPoints) override;
    // An id that names no point is told to the listeners with null properties and changes nothing else.
    void removeContactPoint(hkContactPointId id, hkpConstraintOwner& constraintOwner) override;
    // Points of the output whose ids name no point are left out.
    void processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                        const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) override;
    int addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
               hkpProcessCollisionOutput& output, hkReal time, hkContactPoint& point, const hkpGskCache* gskCache,
               hkReal& separatingVelocity, hkpContactPointProperties& properties) override;
    void removeToi(hkpConstraintOwner& constraintOwner, hkpContactPointProperties& properties) override;

    hkpContactPointPropertiesEntry* getContactPointProperties(hkContactPointId id) override;
    hkContactPoint* getContactPoint(hkContactPointId id) override;
    void getAllContactPointIds(hkArray<hkContactPointId>& idsOut) const override;
    void toiResponseBegin(const hkContactPoint& point, hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                          hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                          hkpResponseModifierScratch& scratch) override;
    void toiResponseEnd(const hkContactPoint& point, hkReal impulse, hkpSingleContactBody& bodyA,
                        hkpSingleContactVelocity& velocityA, hkpSingleContactBody& bodyB,
                        hkpSingleContactVelocity& velocityB, const hkpResponseModifierScratch& scratch) override;
    hkpConstraintInstance* getConstraintInstance() override { return &constraint; }

    // The manager that embeds a contact data.
    static hkpSimpleConstraintContactMgr* getContactMgr(hkpSimpleContactConstraintData* data);

    hkUint16 reservedContactPoints = 0; // points held for potential contacts, never below 0
    hkUint16 callbackDelay = 0;         // process calls left until the next process event
    // The island refused the constraint at the last addition (its master or slave entity was full); set at once on
    // one thread, by the replay of the narrow phase's commands on several.
    bool constraintRefused = false;
    hkpSimpleContactConstraintData contactConstraintData;
    hkpConstraintInstance constraint;

private:
    // Adds the constraint through the owner; false when the island refuses it.
    bool addConstraintToOwner(hkpConstraintOwner& owner);
    // The collide pass a point is added or removed in; negative outside a world, where nothing is handed over.
    hkReal passStamp() const;

    hkpContactImpulseHandover handover;
};

// The friction, restitution and maximum-impulse bytes of a new point from the two entities' materials, and the
// shape keys of both bodies' chains into its user datas (at most maxUserDatas). Returns the entity owning bodyA.
hkpEntity* hkpSetContactPointMaterial(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpConstraintInstance* instance,
                                      int numUserDatasA, int numUserDatasB, int maxUserDatas,
                                      hkpContactPointPropertiesEntry& properties);
// The entity owning the root of a body's chain.
hkpEntity* hkpGetOwnerEntity(const hkpCdBody& body);
// Linear plus angular velocity of the entity at a world point (m/s).
hkVector4 hkpGetEntityPointVelocity(const hkpEntity* entity, const hkVector4& point);
