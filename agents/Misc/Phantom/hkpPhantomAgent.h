#pragma once
// A pair in which a body's shape is a phantom-callback shape: no contacts, only the enter event when the pair is
// made and the leave event when it is removed, for each side that has such a shape.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Shape/hkpShapeType.h"

class hkpCollidable;
class hkpCollisionDispatcher;
class hkpPhantomCallbackShape;

class hkpPhantomAgent : public hkpCollisionAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    hkpPhantomAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                    hkpContactMgr* contactMgr);

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (phantom callback, any) and (any, phantom callback) with the same record; predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // Any overlap of the boxes counts: the pair is always reported.
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    static void getClosestPointsFunc(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpCdPointCollector&) {}
    static void linearCastFunc(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                               hkpCdPointCollector*) {}

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {}
    // The leave events, then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    const hkpCollidable* collidableA;
    const hkpCollidable* collidableB;
    // Meaningful only where the type is the phantom-callback type.
    hkpPhantomCallbackShape* phantomShapeA;
    hkpPhantomCallbackShape* phantomShapeB;
    hkpShapeType shapeTypeA;
    hkpShapeType shapeTypeB;
};
