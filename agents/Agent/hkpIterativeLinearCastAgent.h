#pragma once
// A linear cast built from closest-point queries: body A is moved along the path by conservative advancement until
// it comes within the early-out distance of B. The static form (in registration records) asks the dispatcher's
// closest-point function of the pair; the member form the agent's own, which keeps the agent's cache warm.
#include "Collide/Agent/hkpCollisionAgent.h"

class hkpIterativeLinearCastAgent : public hkpCollisionAgent {
public:
    using hkpCollisionAgent::hkpCollisionAgent;

    // Reports the first touch of A moving along input.path with the fraction of the path in the distance slot;
    // a start within the input's tolerance also goes to startCollector when it is given.
    static void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);

    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
};
