#pragma once
// The function table of a stream agent, whose state lives inside an entry of an agent track.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Math/Matrix/hkTransform.h"

class hkpCdBody;
class hkpCollisionDispatcher;
class hkpConstraintOwner;
class hkStatisticsCollector;
struct hkpCollisionInput;
struct hkpProcessCollisionInput;
struct hkpProcessCollisionOutput;

// The header every track entry starts with; the tracks extend it with the pair's bookkeeping.
struct hkpAgentEntry {
    // Entry kind; bit 3 marks a pair whose bodies were unwrapped from transform shapes.
    hkUint8 kind;
    // Index of the stream record in the dispatcher.
    hkUint8 agentType;
    // Points the agent holds; 255 when not counted.
    hkUint8 numContactPoints;
    hkUint8 size;
};
// A stream agent's state inside an entry; only its own functions read it.
struct hkpAgentData;

// Built by the tracks on the stack for create and sepNormal.
struct hkpAgent3Input {
    const hkpCdBody* bodyA;
    const hkpCdBody* bodyB;
    // Always null from the tracks.
    const hkpCdBody* overrideBodyA;
    const hkpProcessCollisionInput* input;
    hkpContactMgr* contactMgr;
    // B's transform in A's space.
    hkTransform aTb;
};

struct hkpAgent3ProcessInput : hkpAgent3Input {
    // Separating distance the track predicts for the end of the step (m); -3.40282e38 without a prediction.
    hkReal predictedDistance;
    hkUint32 timFlags;
    // xyz: B's displacement relative to A over the step (m); w: bound of the extra approach from rotation (m).
    hkVector4 timInfo;
};

struct hkpAgent3Funcs {
    using CreateFunc = hkpAgentData* (*)(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
    using DestroyFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                                 hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher* dispatcher);
    using CleanupFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                                 hkpConstraintOwner& constraintOwner);
    using PointFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
    using UpdateFilterFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA,
                                      const hkpCdBody& bodyB, const hkpCollisionInput& input, hkpContactMgr* contactMgr,
                                      hkpConstraintOwner& constraintOwner);
    using CalcStatisticsFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input,
                                        hkStatisticsCollector* collector);
    using InvalidateTimFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input);
    using WarpTimeFunc = void (*)(hkpAgentEntry* entry, hkpAgentData* data, hkReal oldTime, hkReal newTime,
                                  const hkpCollisionInput& input);
    using SepNormalFunc = void (*)(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data,
                                   hkVector4& separatingNormalOut);
    using ProcessFunc = hkpAgentData* (*)(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                          hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

    // Any function may be null; callers skip null functions.
    CreateFunc createFunc = nullptr;
    DestroyFunc destroyFunc = nullptr;
    CleanupFunc cleanupFunc = nullptr;
    PointFunc removePointFunc = nullptr;
    PointFunc commitPotentialFunc = nullptr;
    PointFunc createZombieFunc = nullptr;
    UpdateFilterFunc updateFilterFunc = nullptr;
    CalcStatisticsFunc calcStatisticsFunc = nullptr;
    InvalidateTimFunc invalidateTimFunc = nullptr;
    WarpTimeFunc warpTimeFunc = nullptr;
    SepNormalFunc sepNormalFunc = nullptr;
    ProcessFunc processFunc = nullptr;
    // Also entered in the predictive stream tables.
    hkUint8 isPredictive = 0;
    // Store no swapped twin for the reversed pair.
    hkUint8 noSymmetricTwin = 0;
    // Enter the record stored by the previous registration instead of storing a new one.
    hkUint8 reusePreviousEntry = 0;
    // processFunc never reads the input's timInfo, so a track outside the time-of-impact step need not compute it.
    hkUint8 ignoresTimInfo = 0;
};
