/*
 * Supplies an agent and a function record for pairs that need no collision work: the queries
 * return without touching their collectors, so the caller sees no hits. Creation and lookup both
 * hand out the address of the same global object, whatever bodies or contact manager are passed
 * in.
 */
#include "Collide/Dispatch/hkpNullAgent.h"

namespace {
void nullAgentGetPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdBodyPairCollector&) {}
void nullAgentGetClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) {}
void nullAgentLinearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                         hkpCdPointCollector*) {}
} // namespace

hkpNullAgent::hkpNullAgent() : hkpCollisionAgent(nullptr) {}

hkpNullAgent* hkpNullAgent::getNullAgent() {
    return &hkpNullAgentInstance;
}

hkpCollisionAgent* hkpNullAgent::createNullAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                                 hkpContactMgr*) {
    return &hkpNullAgentInstance;
}

// The query entries are free functions with empty bodies, not the agent's virtual methods, so they
// can be called through the record with no agent object at hand.
hkpCollisionAgentFuncs hkpNullAgent::getNullAgentFuncs() {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = createNullAgent;
    funcs.getPenetrationsFunc = nullAgentGetPenetrations;
    funcs.getClosestPointsFunc = nullAgentGetClosestPoints;
    funcs.linearCastFunc = nullAgentLinearCast;
    funcs.isFlipped = 0;
    funcs.isPredictive = 1;
    return funcs;
}
