#pragma once
// The convex object agent with contacts: keeps up to four points in a GSK manifold and gives them to the contact
// manager. The predictive form decides from the motion bound of the step whether the pair needs a search, a cheap
// refresh of the stored points, or nothing.
#include "agents/Convex/Agent/hkpGskBaseAgent.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"

class hkpCollisionDispatcher;

class hkpGskfAgent : public hkpGskBaseAgent {
public:
    hkpGskfAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* contactMgr);

    // An hkpGskfAgent with a contact manager, a query-only hkpGskBaseAgent without one.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // For (convex, convex), neither flipped nor predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
    // Gives every point back to the contact manager, then deletes the agent.
    void cleanup(hkpConstraintOwner& constraintOwner) override;
    void removePoint(hkContactPointId id) override;
    void commitPotential(hkContactPointId newId) override;
    void createZombie(hkContactPointId id) override;

    // The search and manifold update of one step, without the TIM test.
    void processCollisionNoTim(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                               hkpProcessCollisionOutput& output);

    hkpGskManifold manifold;
};

class hkpPredGskfAgent : public hkpGskfAgent {
public:
    using hkpGskfAgent::hkpGskfAgent;

    // An hkpPredGskfAgent with a contact manager, a query-only hkpGskBaseAgent without one.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // For (convex, convex), predictive; later registrations take single pairs from it.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override;
};
