/*
 * Adapts a pair with a wrapped child shape to the agent for the child itself. There are two ways
 * in: static functions for queries without an agent, and virtual functions that go through the
 * child agent held by the object. Functions that receive bodies replace A by a child body first,
 * whereas those that receive only ids, times or the input pass straight through. The object must
 * be ended through cleanup, which also ends its child.
 */
#pragma once
// A transform shape (body A) against any shape: its child, moved by the shape's transform, meets B through one
// child agent, to which everything is forwarded.
#include "Collide/Agent/hkpCollisionAgent.h"

class hkpCollisionDispatcher;

class hkpTransformAgent : public hkpCollisionAgent {
public:
    // Supplies the class's own new and delete, which createAgent and the delete in cleanup go
    // through.
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    hkpTransformAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                      hkpContactMgr* contactMgr);

    // Body A must carry the transform shape, because the constructor casts it without a check.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // For pairs in which body B carries the transform shape; the bodies are swapped before the
    // wrapped agent sees them.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (any, transform) flipped, then (transform, any); both predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    // The child body, then the discrete record of (child type, B type).
    static void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdBodyPairCollector& collector);
    // The child's function receives the temporary child body in place of A. A collector must
    // therefore not keep the address of that body after the call, as it is a local of this
    // function.
    static void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdPointCollector& collector);
    // The cast input and both collectors are passed on untouched; only body A is replaced.
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    // The three static-prefixed functions forward to the Func versions with the same arguments, so
    // a change made there reaches both names.
    static void staticGetPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdBodyPairCollector& collector) {
        getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    static void staticGetClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpCdPointCollector& collector) {
        getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
        linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
    }

    // The member queries give the child agent the same child body that the static ones would
    // build, but skip the dispatcher lookup.
    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override;
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override;
    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    // The child sees A's whole motion state moved into its frame.
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    // Ends the child agent, then deletes this object, so the pointer is dead for the caller
    // afterwards.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    // The child agent is the only thing the agent owns.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override;
    // No body is involved from here on, so there is no child transform to build and the arguments
    // are forwarded as they are.
    void invalidateTim(const hkpCollisionInput& input) override { childAgent->invalidateTim(input); }
    void warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) override {
        childAgent->warpTime(oldTime, newTime, input);
    }
    // Contact ids belong to the child agent. This object stores none, so it has nothing of its own
    // to update.
    void removePoint(hkContactPointId id) override { childAgent->removePoint(id); }
    void commitPotential(hkContactPointId newId) override { childAgent->commitPotential(newId); }
    void createZombie(hkContactPointId id) override { childAgent->createZombie(id); }

    // Set once in the constructor and used without a null check by every member that forwards, so
    // creating the child must yield an agent.
    hkpCollisionAgent* childAgent;
};
