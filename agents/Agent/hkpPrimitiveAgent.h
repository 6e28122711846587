#pragma once
// What every small closed-form pair agent shares: a fixed row of id slots (all empty at creation), creation in both
// body orders, the static names the symmetric wrappers and registration records call, and a cleanup that hands
// every held id back. Derived supplies a constructor (bodyA, bodyB, contactMgr), getClosestPointsFunc,
// getPenetrationsFunc and processCollision.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "agents/Agent/hkpIterativeLinearCastAgent.h"
#include "agents/Agent/hkpPairAgentFuncs.h"
#include "agents/Agent/hkpPrimitiveAgentPoint.h"
#include "agents/Agent/hkpSymmetricAgent.h"

template <typename Derived, int NumIds> class hkpPrimitiveAgent : public hkpIterativeLinearCastAgent {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_COLLECTOR)

    explicit hkpPrimitiveAgent(hkpContactMgr* mgr) : hkpIterativeLinearCastAgent(mgr) {
        for (hkContactPointId& id : contactPointIds)
            id = HK_INVALID_CONTACT_POINT;
    }

    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                          hkpContactMgr* contactMgr) {
        return new Derived(bodyA, bodyB, contactMgr);
    }
    // The agent's own first shape arrives as body B: built with the bodies exchanged.
    static hkpCollisionAgent* createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput&, hkpContactMgr* contactMgr) {
        return new hkpSymmetricAgent<Derived>(bodyB, bodyA, contactMgr);
    }

    static void staticGetClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpCdPointCollector& collector) {
        Derived::getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    static void staticGetPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdBodyPairCollector& collector) {
        Derived::getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
        linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
    }

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override {
        Derived::getPenetrationsFunc(bodyA, bodyB, input, collector);
    }
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        Derived::getClosestPointsFunc(bodyA, bodyB, input, collector);
    }
    // Removes every point still held, then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override {
        if (contactMgr) {
            for (hkContactPointId& id : contactPointIds)
                hkpPrimitiveAgentDropPoint(id, *contactMgr, constraintOwner);
        }
        delete this;
    }
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    // One per point the agent can produce; HK_INVALID_CONTACT_POINT where the slot holds none.
    hkContactPointId contactPointIds[NumIds];

protected:
    // One slot's step: keeps or adds the point while in contact, removes it when it leaves.
    void updateSlot(int slot, bool inContact, const hkContactPoint& point, const hkpCdBody& bodyA,
                    const hkpCdBody& bodyB, const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
        if (inContact)
            hkpPrimitiveAgentKeepPoint(contactPointIds[slot], point, *contactMgr, bodyA, bodyB, input, output);
        else
            hkpPrimitiveAgentDropPoint(contactPointIds[slot], *contactMgr, *output.constraintOwner);
    }

    // The flipped record for (typeB, typeA), then the plain one for (typeA, typeB); none of these is predictive.
    static void registerPair(hkpCollisionDispatcher* dispatcher, hkpShapeType typeA, hkpShapeType typeB,
                             bool keepStreamAgents) {
        const auto add = [&](const hkpCollisionAgentFuncs& f, hkpShapeType a, hkpShapeType b) {
            if (keepStreamAgents)
                dispatcher->registerCollisionAgentNoDebugTable(&f, a, b);
            else
                dispatcher->registerCollisionAgent(&f, a, b);
        };
        if (typeA != typeB)
            add(hkpPairAgentFuncs<Derived>(true, false), typeB, typeA);
        add(hkpPairAgentFuncs<Derived>(false, false), typeA, typeB);
    }
};
