#pragma once
// The bounding-volume tree agent for MOPP trees: the same object and child bookkeeping. Its linear cast sweeps A's
// box through the tree's code and casts the body against each child the swept box can reach, so only children
// near the path are visited and a hit cuts the rest of the walk short.
#include "agents/Collections/hkpBvTreeAgent.h"

class hkpMoppAgent : public hkpBvTreeAgent {
public:
    using hkpBvTreeAgent::hkpBvTreeAgent;

    // Two MOPP trees: the one with the larger code is queried; a tie queries A.
    static hkpCollisionAgent* createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    // (MOPP, any) flipped, (any, MOPP), neither predictive; (MOPP, MOPP) predictive.
    static void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
    // The tree is A: the bodies exchanged, the path reversed and the hits turned back.
    static void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startCollector);
};
