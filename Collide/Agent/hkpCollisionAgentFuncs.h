#pragma once
// The registration record of an object agent class: its create function and its static queries.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpCdBody;
class hkpCdBodyPairCollector;
class hkpCdPointCollector;
class hkpCollisionAgent;
class hkpContactMgr;
struct hkpCollisionInput;
struct hkpLinearCastAgentInput;

struct hkpCollisionAgentFuncs {
    using CreateFunc = hkpCollisionAgent* (*)(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpContactMgr* contactMgr);
    using GetPenetrationsFunc = void (*)(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                         hkpCdBodyPairCollector& collector);
    using GetClosestPointsFunc = void (*)(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpCdPointCollector& collector);
    using LinearCastFunc = void (*)(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                    const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                    hkpCdPointCollector* startCollector);

    CreateFunc createFunc = nullptr;
    GetPenetrationsFunc getPenetrationsFunc = nullptr;
    GetClosestPointsFunc getClosestPointsFunc = nullptr;
    LinearCastFunc linearCastFunc = nullptr;
    // The functions are the body-exchanged versions of another agent's.
    hkUint8 isFlipped = 0;
    // Also entered in the dispatcher's predictive tables.
    hkUint8 isPredictive = 0;
};
