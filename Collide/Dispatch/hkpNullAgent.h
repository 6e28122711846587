#pragma once
// The agent of every pair of shape types nobody registered an agent for: it finds nothing. One shared instance
// serves all such pairs, so creating it allocates nothing.
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"

class hkpNullAgent : public hkpCollisionAgent {
public:
    hkpNullAgent();

    void getPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                         hkpCdBodyPairCollector&) override {}
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {}
    // The shared instance is never deleted.
    void cleanup(hkpConstraintOwner&) override {}
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    // The process-wide instance: reference count 1, no contact manager.
    static hkpNullAgent* getNullAgent();
    // Returns the shared instance without adding a reference.
    static hkpCollisionAgent* createNullAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // The dispatcher's agent record 0: the shared agent and queries that find nothing; predictive.
    static hkpCollisionAgentFuncs getNullAgentFuncs();
};

// The one null agent, built with the physics classes' records during static construction.
extern hkpNullAgent hkpNullAgentInstance;
